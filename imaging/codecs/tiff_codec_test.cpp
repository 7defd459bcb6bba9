// TIFF decoding of files written by ImageMagick and libtiff's tools; the TIFF writer.
#include <gtest/gtest.h>

#include <functional>

#include "image_io.h"
#include "picture_checks.h"

namespace imaging {
namespace {

using testing::ScratchFolder;

// A colour picture four times the known one (tiles of 16 x 16 need more than one tile).
Rgb big_colour_picture(int x, int y) { return testing::colour_picture(x / 4, y / 4); }

// One TIFF made by a shell command, with what decoding it must give: the tags read back, the
// decoded depth, and the picture its pixels must match.
struct TiffVariant {
  const char* name;
  const char* command;  // makes out.tif
  int compression;      // TIFF Compression tag
  int photometric;      // TIFF Photometric tag
  // Bits per pixel of the decoded Image rather than of the file: the 16-bit variants expect 24 or
  // 8, and the sixteen-colour palette expects 4.
  int decoded_bpp;
  std::function<Rgb(int, int)> picture;
  // Used only when width_factor is 1; only the CMYK entry allows any difference.
  int tolerance;
  // With any value other than 1, scaled_match compares every pixel exactly and tolerance is
  // ignored.
  int width_factor;  // 4 for the big picture
};

// Every entry runs in order in one test and in one scratch folder, so each command overwrites
// out.tif and its helper files. Photometric 0 is min-is-white, 1 min-is-black, 2 RGB, 3 palette
// and 5 CMYK (separated). tiffcp writes the tiles (-t -w 16 -l 16) and the one-row strips (-r 1).
// The bottom-up entry expects decoded row 0 to hold the picture's last row.
const TiffVariant kVariants[] = {
    {"G4 min-is-white", "convert bilevel.pbm -compress Group4 out.tif", 4, 0, 1,
     testing::bilevel_colour, 0, 1},
    {"G3", "convert bilevel.pbm -compress Fax out.tif", 3, 0, 1, testing::bilevel_colour, 0, 1},
    {"min-is-black", "convert bilevel.pbm -compress None -define quantum:polarity=min-is-black out.tif",
     1, 1, 1, testing::bilevel_colour, 0, 1},
    {"PackBits bilevel", "convert bilevel.pbm -compress RLE out.tif", 32773, 1, 1,
     testing::bilevel_colour, 0, 1},
    {"LZW grey", "convert grey.pgm -compress LZW out.tif", 5, 1, 8, testing::grey_colour, 0, 1},
    {"Deflate RGB", "convert colour.ppm -compress Zip out.tif", 8, 2, 24, testing::colour_picture, 0, 1},
    {"16-bit RGB", "convert colour.ppm -depth 16 -compress None out.tif", 1, 2, 24,
     testing::colour_picture, 0, 1},
    {"16-bit RGB big-endian", "convert colour.ppm -depth 16 -define tiff:endian=msb -compress None out.tif",
     1, 2, 24, testing::colour_picture, 0, 1},
    {"16-bit grey big-endian", "convert grey.pgm -depth 16 -define tiff:endian=msb -compress LZW out.tif",
     5, 1, 8, testing::grey_colour, 0, 1},
    {"rows stored bottom-up", "convert colour.ppm -orient bottom-left -compress None out.tif", 1, 2, 24,
     [](int x, int y) { return testing::colour_picture(x, testing::kPictureHeight - 1 - y); }, 0, 1},
    {"palette", "convert sixteen.ppm -type Palette -compress LZW out.tif", 5, 3, 4,
     testing::sixteen_colour_picture, 0, 1},
    {"separate planes", "convert colour.ppm -interlace Plane -compress None out.tif", 1, 2, 24,
     testing::colour_picture, 0, 1},
    {"CMYK", "convert colour.ppm -colorspace CMYK -compress None out.tif", 1, 5, 24,
     testing::colour_picture, 2, 1},
    {"tiled RGB", "convert colour.ppm -scale 400% -compress None big.tif && tiffcp -t -w 16 -l 16 big.tif out.tif",
     1, 2, 24, big_colour_picture, 0, 4},
    {"tiled G4", "convert bilevel.pbm -compress None small.tif && tiffcp -c g4 -t -w 16 -l 16 small.tif out.tif",
     4, 1, 1, testing::bilevel_colour, 0, 1},
    {"strips of one row", "convert colour.ppm -compress None big.tif && tiffcp -r 1 -c lzw big.tif out.tif",
     5, 2, 24, testing::colour_picture, 0, 1},
};

// SetUp writes the known pictures into the fixture's folder before each test, so the commands can
// name bilevel.pbm, grey.pgm, colour.ppm and sixteen.ppm bare; gtest builds a new fixture for each
// test.
class TiffFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_known_pictures(folder_);
  }
  ScratchFolder folder_;
};

::testing::AssertionResult scaled_match(const Image& image, const std::function<Rgb(int, int)>& picture,
                                        int factor, int tolerance) {
  // At factor 1, pixels_match decides with the tolerance. Any other factor checks the width
  // against kPictureWidth times the factor, then compares every pixel exactly.
  if (factor == 1) return testing::pixels_match(image, picture, tolerance);
  if (image.width() != testing::kPictureWidth * factor) return ::testing::AssertionFailure() << "width";
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // With big_colour_picture, pixel (13, 6) must equal colour_picture(3, 1), through x / 4 and
      // y / 4.
      if (!(image.pixel_color(x, y) == picture(x, y))) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// An ASSERT inside the loop ends the whole test, so a failing command or an invalid image stops
// the remaining variants; SCOPED_TRACE labels each failure with the variant's name.
TEST_F(TiffFixtures, DecodesCompressionsPhotometricsStripsAndTiles) {
  for (const TiffVariant& v : kVariants) {
    SCOPED_TRACE(v.name);
    ASSERT_EQ(testing::run_in(folder_, v.command), 0);
    Image image(folder_.path("out.tif"), kFormatTiff);
    ASSERT_TRUE(image.is_valid()) << image.last_error();
    EXPECT_TRUE(scaled_match(image, v.picture, v.width_factor, v.tolerance));
    EXPECT_EQ(image.bits_per_pixel(), v.decoded_bpp);
    EXPECT_EQ(image.source().format, kFormatTiff);
    EXPECT_EQ(image.source().tiff_compression, v.compression);
    EXPECT_EQ(image.source().tiff_photometric, v.photometric);
    // Each variant is a single-page file.
    EXPECT_EQ(image.source().page_count, 1);
  }
}

// JPEG is lossy, so this test checks the mean absolute difference per channel against the
// 4x-scaled picture rather than exact pixels.
TEST_F(TiffFixtures, JpegCompressedRgbDecodesCloseToThePicture) {
  ASSERT_EQ(testing::run_in(folder_, "convert colour.ppm -scale 400% -compress JPEG -quality 98 out.tif"), 0);
  Image image(folder_.path("out.tif"), kFormatTiff);
  ASSERT_TRUE(image.is_valid()) << image.last_error();
  // 7 is the TIFF Compression value for JPEG.
  EXPECT_EQ(image.source().tiff_compression, 7);
  ASSERT_EQ(image.width(), testing::kPictureWidth * 4);
  int64_t error = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Rgb got = image.pixel_color(x, y), want = big_colour_picture(x, y);
      error += std::abs(got.red - want.red) + std::abs(got.green - want.green) + std::abs(got.blue - want.blue);
    }
  }
  // The mean is taken over every channel of every pixel and truncated by integer division, so a
  // true mean of 7.9 counts as 7 and passes.
  EXPECT_LT(error / (image.width() * image.height() * 3), 8);
}

TEST_F(TiffFixtures, ReadsResolutionInInchesAndCentimetres) {
  ASSERT_EQ(testing::run_in(folder_, "convert bilevel.pbm -units PixelsPerInch -density 300x200 "
                                     "-compress Group4 inch.tif && "
                                     "convert bilevel.pbm -units PixelsPerCentimeter -density 118.11 "
                                     "-compress Group4 cm.tif && convert bilevel.pbm -compress Group4 none.tif"),
            0);
  Image inch(folder_.path("inch.tif"), 0);
  EXPECT_EQ(inch.x_resolution(), 300);
  EXPECT_EQ(inch.y_resolution(), 200);
  Image cm(folder_.path("cm.tif"), 0);
  // 118.11 pixels per centimetre times 2.54 is 299.9994 per inch, so 300 is expected. This shows
  // that centimetres are converted to inches and the result rounded.
  EXPECT_EQ(cm.x_resolution(), 300);
  Image none(folder_.path("none.tif"), 0);
  // With no density written, only a usable value of at least 1 is required.
  EXPECT_GE(none.x_resolution(), 1);
}

TEST_F(TiffFixtures, EveryPageOfAMultiPageFile) {
  // tiffcp joins three one-page files of different depth and compression into one three-page file.
  ASSERT_EQ(testing::run_in(folder_, "convert bilevel.pbm -compress Group4 a.tif && "
                                     "convert grey.pgm -compress LZW b.tif && "
                                     "convert colour.ppm -compress Zip c.tif && tiffcp a.tif b.tif c.tif out.tif"),
            0);
  const std::string path = folder_.path("out.tif");
  std::string error;
  EXPECT_EQ(count_pages(path, kFormatTiff, &error), 3) << error;
  const std::function<Rgb(int, int)> pictures[] = {testing::bilevel_colour, testing::grey_colour,
                                                   testing::colour_picture};
  for (int page = 0; page < 3; ++page) {
    Image image;
    // Page indexes passed to load count from 0.
    ASSERT_TRUE(image.load(path, kFormatTiff, page)) << image.last_error();
    EXPECT_TRUE(testing::pixels_match(image, pictures[page])) << page;
    EXPECT_EQ(image.source().page_index, page);
    EXPECT_EQ(image.source().page_count, 3);
  }
  Image first(path, kFormatTiff);  // the viewer's constructor reads the first page
  EXPECT_EQ(first.bits_per_pixel(), 1);
  Image beyond;
  EXPECT_FALSE(beyond.load(path, kFormatTiff, 3));
  // Index 3 is the fourth page: the message counts pages from 1.
  EXPECT_EQ(beyond.last_error(), "no page 4 in TIFF file of 3 pages");
}

// With default options, a 1-bit page is written as G4 (compression 4) and min-is-white
// (photometric 0). tiffinfo and grep check how libtiff itself reads the tags; the && chain exits 0
// only if all three strings are found.
TEST_F(TiffFixtures, WriterKeepsG4BilevelResolutionAndLibtiffAgrees) {
  Image page = testing::bilevel_image(200, 90);
  page.set_resolution(300, 300);
  std::string error;
  ASSERT_TRUE(write_image_file(page, folder_.path("w.tif"), WriteOptions{}, &error)) << error;
  Image back(folder_.path("w.tif"), 0);
  EXPECT_TRUE(testing::same_image(back, page));
  EXPECT_EQ(back.source().tiff_compression, 4);
  EXPECT_EQ(back.source().tiff_photometric, 0);
  ASSERT_EQ(testing::run_in(folder_, "tiffinfo w.tif | grep -q 'CCITT Group 4' && "
                                     "tiffinfo w.tif | grep -q 'min-is-white' && "
                                     "tiffinfo w.tif | grep -q '300, 300 pixels/inch'"),
            0);
  // ImageMagick reads the same pixels: its plain PBM of our file is the page.
  ASSERT_EQ(testing::run_in(folder_, "convert w.tif -compress None pbm:w.pbm"), 0);
  // A second decoder, reading through the PBM that convert made, must see the same pixels.
  EXPECT_TRUE(testing::same_pixels(Image(folder_.path("w.pbm"), 0), page));
}

// Default options keep the compression the page was read with: LZW (5) for in.tif, PackBits for
// the RLE grey.tif. Each pass overwrites out.tif.
TEST_F(TiffFixtures, WriterKeepsTheSourceCompressionOfAPageReadFromTiff) {
  ASSERT_EQ(testing::run_in(folder_, "convert bilevel.pbm -compress LZW in.tif && "
                                     "convert grey.pgm -compress RLE grey.tif"),
            0);
  for (const char* name : {"in.tif", "grey.tif"}) {
    Image image(folder_.path(name), 0);
    const int compression = image.source().tiff_compression;
    std::string error;
    ASSERT_TRUE(write_image_file(image, folder_.path("out.tif"), WriteOptions{}, &error)) << error;
    Image back(folder_.path("out.tif"), 0);
    EXPECT_EQ(back.source().tiff_compression, compression) << name;
    EXPECT_TRUE(testing::same_image(back, image)) << name;
  }
  // Asked for explicitly, the option wins.
  Image image(folder_.path("in.tif"), 0);
  WriteOptions deflate;
  // 8 is Deflate; an explicit value overrides the source's LZW.
  deflate.tiff_compression = 8;
  std::string error;
  ASSERT_TRUE(write_image_file(image, folder_.path("out.tif"), deflate, &error)) << error;
  EXPECT_EQ(Image(folder_.path("out.tif"), 0).source().tiff_compression, 8);
}

// A min-is-black source written with default options keeps photometric 1 and G4. Its pixels still
// match the bilevel picture, so polarity is honoured on both read and write.
TEST_F(TiffFixtures, MinIsBlackBilevelPageIsWrittenBackMinIsBlack) {
  ASSERT_EQ(testing::run_in(folder_, "convert bilevel.pbm -compress Group4 "
                                     "-define quantum:polarity=min-is-black in.tif"),
            0);
  Image image(folder_.path("in.tif"), 0);
  ASSERT_EQ(image.source().tiff_photometric, 1);
  std::string error;
  ASSERT_TRUE(write_image_file(image, folder_.path("out.tif"), WriteOptions{}, &error)) << error;
  Image back(folder_.path("out.tif"), 0);
  EXPECT_EQ(back.source().tiff_photometric, 1);
  EXPECT_EQ(back.source().tiff_compression, 4);
  EXPECT_TRUE(testing::pixels_match(back, testing::bilevel_colour));
}

TEST_F(TiffFixtures, WritesSeveralPagesOfDifferentDepths) {
  Image bilevel = testing::bilevel_image(testing::kPictureWidth, testing::kPictureHeight);
  bilevel.set_resolution(200, 200);
  Image grey(folder_.path("grey.pgm"), 0);
  Image palette(folder_.path("colour.ppm"), 0);
  // colour copies the PPM image before palette is reassigned to the 4-bit BMP; the first load only
  // seeds colour.
  Image colour = palette;
  ASSERT_TRUE(testing::run_in(folder_, "convert sixteen.ppm -type Palette bmp3:p.bmp") == 0);
  palette = Image(folder_.path("p.bmp"), 0);
  ASSERT_EQ(palette.bits_per_pixel(), 4);
  // One alpha byte per pixel, all 77; the check after the round trip reads index 5.
  colour.set_alpha(std::vector<uint8_t>(testing::kPictureWidth * testing::kPictureHeight, 77));
  std::string error;
  ASSERT_TRUE(write_tiff_pages({&bilevel, &grey, &palette, &colour}, folder_.path("pages.tif"),
                               WriteOptions{}, &error))
      << error;
  // Each page is compared whole with its original, so depth, palette and alpha must survive the
  // multi-page write.
  EXPECT_EQ(count_pages(folder_.path("pages.tif"), 0, &error), 4);
  const Image* originals[] = {&bilevel, &grey, &palette, &colour};
  for (int page = 0; page < 4; ++page) {
    Image back;
    ASSERT_TRUE(back.load(folder_.path("pages.tif"), 0, page)) << back.last_error();
    EXPECT_TRUE(testing::same_image(back, *originals[page])) << page;
  }
  Image with_alpha;
  with_alpha.load(folder_.path("pages.tif"), 0, 3);
  ASSERT_TRUE(with_alpha.has_alpha());
  EXPECT_EQ(with_alpha.alpha()[5], 77);
  // libtiff's own count of directories must also be 4; stderr is discarded so that warnings do not
  // reach the output.
  ASSERT_EQ(testing::run_in(folder_, "test $(tiffinfo pages.tif 2>/dev/null | grep -c 'TIFF Directory') -eq 4"),
            0);
}

// Each writable compression must read back with the same tag and the same depth. Bilevel also
// covers the CCITT values 3 and 4, which colour cannot take (see the last test).
TEST_F(TiffFixtures, EveryWritableCompressionRoundTrips) {
  Image bilevel = testing::bilevel_image(100, 40);
  Image colour(folder_.path("colour.ppm"), 0);
  struct Case {
    const Image* image;
    int compression;
    int tolerance;  // mean difference allowed: JPEG is lossy
  };
  const Case cases[] = {{&bilevel, 1, 0},  {&bilevel, 3, 0},      {&bilevel, 4, 0},  {&bilevel, 5, 0},
                        {&bilevel, 8, 0},  {&bilevel, 32773, 0},  {&bilevel, 32946, 0},
                        {&colour, 1, 0},   {&colour, 5, 0},       {&colour, 8, 0},   {&colour, 32773, 0},
                        {&colour, 7, 16}};
  for (const Case& c : cases) {
    WriteOptions options;
    options.tiff_compression = c.compression;
    std::string error;
    ASSERT_TRUE(write_image_file(*c.image, folder_.path("c.tif"), options, &error)) << error;
    Image back(folder_.path("c.tif"), 0);
    ASSERT_TRUE(back.is_valid()) << back.last_error();
    EXPECT_EQ(back.source().tiff_compression, c.compression);
    EXPECT_EQ(back.bits_per_pixel(), c.image->bits_per_pixel());
    if (c.tolerance == 0) {
      EXPECT_TRUE(testing::same_pixels(back, *c.image)) << c.compression;
    } else {
      // Chroma is subsampled: compare the mean difference, not every pixel.
      int64_t total = 0;
      for (int y = 0; y < back.height(); ++y) {
        for (int x = 0; x < back.width(); ++x) {
          const Rgb got = back.pixel_color(x, y), want = c.image->pixel_color(x, y);
          total += std::abs(got.red - want.red) + std::abs(got.green - want.green) +
                   std::abs(got.blue - want.blue);
        }
      }
      // Truncated mean per channel; tolerance 16 applies only to JPEG.
      EXPECT_LT(total / (3 * back.width() * back.height()), c.tolerance);
    }
    // tiffinfo -D decodes the strip data with libtiff. A failure is only an EXPECT, so the
    // remaining cases still run.
    EXPECT_EQ(testing::run_in(folder_, "tiffinfo -D c.tif > /dev/null"), 0) << c.compression;
  }
}

// An explicit compression that does not suit the depth fails the write, with a message naming
// both.
TEST_F(TiffFixtures, ExplicitCompressionThatDoesNotFitIsRefused) {
  Image colour(folder_.path("colour.ppm"), 0);
  WriteOptions g4;
  g4.tiff_compression = 4;
  std::string error;
  EXPECT_FALSE(write_image_file(colour, folder_.path("x.tif"), g4, &error));
  EXPECT_EQ(error, "TIFF compression 4 cannot be written for a 24-bit image");
}

}  // namespace
}  // namespace imaging
