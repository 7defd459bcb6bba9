// Pages with alpha come back with plain (not premultiplied) colours on both of the TIFF
// reader's paths: its own for contiguous 8- and 16-bit RGB, libtiff's RGBA reader for the
// rest, which premultiplies some layouts and not others.
#include "tiff_alpha.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "image.h"

namespace imaging {
namespace {

TEST(Unpremultiplied, RoundsToTheNearestAndClamps) {
  struct Case { int sample, alpha, colour; };
  const Case cases[] = {
      {33, 52, 162},   // 161.8: truncating gave 161
      {26, 52, 128},   // 127.5 rounds up
      {10, 52, 49},    // 49.04
      {60, 52, 255},   // more colour than alpha: clamped
      {255, 255, 255},
      {1, 255, 1},
      {7, 0, 7},       // nothing to recover without alpha
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unpremultiplied(static_cast<uint8_t>(c.sample), static_cast<uint8_t>(c.alpha)), c.colour)
        << c.sample << " / " << c.alpha;
  }
}

struct AlphaPage {
  const char* name;
  uint16_t photometric;
  uint16_t samples;       // colour samples and one alpha
  uint16_t planar;
  uint16_t extra_sample;  // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
  uint8_t stored[3];      // colour samples of the first pixel as stored (grey: one)
  uint8_t alpha;          // its alpha; the second pixel is opaque white
  uint8_t expected[3];    // plain colour expected
  int tolerance;
};

// 2 x 1 pages written with libtiff: one half-transparent pixel, one opaque.
const AlphaPage kPages[] = {
    // Like libtiff's minisblack-2c-8b-alpha.tiff: the RGBA reader passes grey through premultiplied.
    {"grey, associated, separate planes", PHOTOMETRIC_MINISBLACK, 2, PLANARCONFIG_SEPARATE,
     EXTRASAMPLE_ASSOCALPHA, {33}, 52, {162, 162, 162}, 0},
    {"grey, associated, contiguous", PHOTOMETRIC_MINISBLACK, 2, PLANARCONFIG_CONTIG,
     EXTRASAMPLE_ASSOCALPHA, {33}, 52, {162, 162, 162}, 0},
    // In one plane the RGBA reader passes unassociated grey through as stored.
    {"grey, unassociated, contiguous", PHOTOMETRIC_MINISBLACK, 2, PLANARCONFIG_CONTIG,
     EXTRASAMPLE_UNASSALPHA, {8}, 8, {8, 8, 8}, 0},
    // The RGBA reader premultiplies these itself; undoing it loses what 8 bits cannot keep.
    {"grey, unassociated, separate planes", PHOTOMETRIC_MINISBLACK, 2, PLANARCONFIG_SEPARATE,
     EXTRASAMPLE_UNASSALPHA, {100}, 52, {100, 100, 100}, 3},
    // The kit's own path (like 32bpp-None.tiff): rounded, not truncated.
    {"RGB, associated, contiguous", PHOTOMETRIC_RGB, 4, PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA,
     {33, 26, 10}, 52, {162, 128, 49}, 0},
    {"RGB, associated, separate planes", PHOTOMETRIC_RGB, 4, PLANARCONFIG_SEPARATE,
     EXTRASAMPLE_ASSOCALPHA, {33, 26, 10}, 52, {162, 128, 49}, 0},
    {"RGB, unassociated, separate planes", PHOTOMETRIC_RGB, 4, PLANARCONFIG_SEPARATE,
     EXTRASAMPLE_UNASSALPHA, {200, 100, 10}, 52, {200, 100, 10}, 3},
};

std::string write_alpha_page(const testing::ScratchFolder& folder, const AlphaPage& page) {
  const std::string path = folder.path("alpha.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return "";
  const int colours = page.samples - 1;
  const uint16_t extra[] = {page.extra_sample};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, page.planar);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  uint8_t samples[2][4];  // [pixel][sample]
  for (int c = 0; c < colours; ++c) {
    samples[0][c] = page.stored[c];
    samples[1][c] = 255;
  }
  samples[0][colours] = page.alpha;
  samples[1][colours] = 255;
  if (page.planar == PLANARCONFIG_CONTIG) {
    uint8_t row[8];
    for (int x = 0; x < 2; ++x) {
      for (int s = 0; s < page.samples; ++s) row[x * page.samples + s] = samples[x][s];
    }
    TIFFWriteScanline(tif, row, 0, 0);
  } else {
    for (int s = 0; s < page.samples; ++s) {
      uint8_t plane[2] = {samples[0][s], samples[1][s]};
      TIFFWriteScanline(tif, plane, 0, static_cast<uint16_t>(s));
    }
  }
  TIFFClose(tif);
  return path;
}

TEST(TiffAlpha, ColoursComeBackPlainOnEveryPath) {
  testing::ScratchFolder folder;
  for (const AlphaPage& page : kPages) {
    SCOPED_TRACE(page.name);
    const std::string path = write_alpha_page(folder, page);
    ASSERT_FALSE(path.empty());
    Image image(path, 0);
    ASSERT_TRUE(image.is_valid()) << image.last_error();
    ASSERT_TRUE(image.has_alpha());
    EXPECT_EQ(image.alpha()[0], page.alpha);
    EXPECT_EQ(image.alpha()[1], 255);
    const Rgb colour = image.pixel_color(0, 0);
    EXPECT_NEAR(colour.red, page.expected[0], page.tolerance);
    EXPECT_NEAR(colour.green, page.expected[1], page.tolerance);
    EXPECT_NEAR(colour.blue, page.expected[2], page.tolerance);
    EXPECT_EQ(image.pixel_color(1, 0), (Rgb{255, 255, 255}));
  }
}

// libtiff's RGBA reader takes RGB of 2 and 4 bits a sample (like the flower-rgb-*-02 and
// -04 files) as fit and then fails as if the data were damaged: the refusal names the layout.
TEST(TiffAlpha, RgbOfFewBitsASampleIsRefusedAsALayout) {
  testing::ScratchFolder folder;
  for (const uint16_t bits : {uint16_t{2}, uint16_t{4}}) {
    for (const uint16_t planar : {uint16_t{PLANARCONFIG_CONTIG}, uint16_t{PLANARCONFIG_SEPARATE}}) {
      const std::string path = folder.path("few.tif");
      TIFF* tif = TIFFOpen(path.c_str(), "w");
      ASSERT_NE(tif, nullptr);
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
      uint8_t row[8] = {0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0, 0};
      if (planar == PLANARCONFIG_CONTIG) {
        TIFFWriteScanline(tif, row, 0, 0);
      } else {
        for (uint16_t s = 0; s < 3; ++s) TIFFWriteScanline(tif, row, 0, s);
      }
      TIFFClose(tif);
      Image image(path, 0);
      EXPECT_FALSE(image.is_valid());
      EXPECT_EQ(image.last_error(), "unsupported TIFF layout: RGB with " + std::to_string(bits) +
                                        " bits per sample");
    }
  }
}

}  // namespace
}  // namespace imaging
