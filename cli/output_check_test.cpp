/*
 * Tests output_reads_back by building small pages, encoding them through the imaging library, and
 * checking that each output passes or is refused with the expected opening words of the error. The
 * helpers make pages that cannot be mistaken for one another (pattern_page) or that are soft
 * enough for JPEG (grey_page, colour_page), encode them singly or as one multi-page TIFF, and turn
 * them by half or quarter turns. Each test runs a table of cases. An empty error string means the
 * output must pass. Any other error string is checked as a prefix, so text the check adds after it
 * does not matter.
 */
#include "output_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "image_io.h"
#include "jpeg_turn.h"

namespace cli {
namespace {

// A small page whose rows all differ, so that pages swapped, turned or shifted never match.
imaging::Image pattern_page(int width, int height, int bits_per_pixel, int seed) {
  imaging::Image image;
  EXPECT_TRUE(image.create(width, height, bits_per_pixel)) << image.last_error();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.row(y);
    for (int i = 0; i < image.row_stride(); ++i) {
      // The whole stride is filled, padding bytes included. Byte 0 of a row is y * 37 + seed * 101
      // mod 256, which differs for every row below 256 since 37 is odd. Seeds 1 and 2 give 101 and
      // 202 there, so a_ and b_ already differ in row 0.
      row[i] = static_cast<uint8_t>((y * 37 + i * 11 + seed * 101) ^ (y * i));
    }
  }
  return image;
}

// A page with soft edges, as a JPEG holds them: stripes of grey blurred over a few pixels.
imaging::Image grey_page(int width, int height, int seed) {
  imaging::Image image;
  EXPECT_TRUE(image.create(width, height, 8)) << image.last_error();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // phase runs from 0 to 23 along a diagonal. Levels rise from 40 to 205 over phases 0 to 11
      // and fall from 220 to 55 over 12 to 23, so edges are steps of 15 levels and no pixel is
      // pure black or white. Each seed shifts the stripes by 7 pixels.
      const int phase = (x + 2 * y + seed * 7) % 24;
      image.row(y)[x] = static_cast<uint8_t>(phase < 12 ? 40 + phase * 15 : 220 - (phase - 12) * 15);
    }
  }
  return image;
}

// The grey page in colours, for a JPEG whose colour is stored at half resolution.
imaging::Image colour_page(int width, int height, int seed) {
  const imaging::Image grey = grey_page(width, height, seed);
  imaging::Image image;
  EXPECT_TRUE(image.create(width, height, 24)) << image.last_error();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t level = grey.row(y)[x];
      uint8_t* bgr = image.row(y) + 3 * x;
      bgr[0] = level;
      bgr[1] = static_cast<uint8_t>(255 - level);
      // The channels carry the level, its inverse and a ramp across x, so the colours change
      // across the page and not only its grey.
      bgr[2] = static_cast<uint8_t>(level / 2 + (x * 4) % 128);
    }
  }
  return image;
}

// Quality 95 by default, the quality at which kReencodedJpegMeanTolerance was measured.
std::vector<uint8_t> encode(const imaging::Image& image, int format, int quality = 95) {
  imaging::WriteOptions options;
  options.format = format;
  options.jpeg_quality = quality;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(imaging::encode_image(image, options, &bytes, &error)) << error;
  return bytes;
}

std::vector<uint8_t> encode_pages(const std::vector<const imaging::Image*>& pages) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(imaging::encode_tiff_file(pages, imaging::WriteOptions{}, &bytes, &error)) << error;
  return bytes;
}

imaging::Image decoded(const std::vector<uint8_t>& bytes) {
  imaging::Image image;
  // kFormatUnknown lets the loader tell the file type from the bytes.
  EXPECT_TRUE(image.load_from_memory(bytes, imaging::kFormatUnknown)) << image.last_error();
  return image;
}

imaging::Image turned(imaging::Image image) {
  image.turn_half();
  return image;
}

imaging::Image turned_clockwise(imaging::Image image, int degrees) {
  EXPECT_TRUE(image.turn_clockwise(degrees));
  return image;
}

class OutputCheck : public testing::Test {
 protected:
  // 61 pixels at 1 bit leave 3 padding bits in each row's last byte, and 19 pixels at 4 bits leave
  // half a byte, so the cases also exercise row padding.
  const imaging::Image a_ = pattern_page(61, 23, 1, 1);
  const imaging::Image b_ = pattern_page(61, 23, 1, 2);
  const imaging::Image palette_ = pattern_page(19, 11, 4, 3);
  const imaging::Image colour_ = pattern_page(19, 11, 24, 4);
};

// A lossless output that holds what was meant passes; one that lost, reordered, resized or
// changed anything is refused with the first difference.
TEST_F(OutputCheck, LosslessOutputsMustHoldEveryPageExactly) {
  imaging::Image a_changed = a_;
  // Bit 0x10 of byte 3 is pixel 27 of row 7, inside the width of 61, so only row 7 differs.
  a_changed.row(7)[3] ^= 0x10;
  // The same seed and the same 8-byte stride, so the rows hold the same bytes as a_ but the page
  // is one pixel narrower: the size must be reported before any pixel difference.
  const imaging::Image a_cropped = pattern_page(60, 23, 1, 1);
  imaging::Image colour_alpha = colour_;
  colour_alpha.set_alpha(std::vector<uint8_t>(19 * 11, 200));
  imaging::Image colour_other_alpha = colour_alpha;
  std::vector<uint8_t> alpha = colour_alpha.alpha();
  // Offset 19 * 5 + 4 is the pixel at x 4 of row 5. Only its alpha changes, so the colour
  // comparison must cover alpha too.
  alpha[19 * 5 + 4] = 201;
  colour_other_alpha.set_alpha(alpha);
  std::vector<uint8_t> flipped = encode(a_, imaging::kFormatBmp);
  // A BMP row of 61 one-bit pixels takes 8 bytes, and rows are stored bottom up. The bytes from 40
  // to 31 before the end therefore lie in rows 4 and 3, and row 3 is the first difference met from
  // the top.
  for (size_t i = flipped.size() - 40; i < flipped.size() - 30; ++i) flipped[i] ^= 0xFF;
  const imaging::Image a_turned = turned(a_);
  const imaging::Image b_turned = turned(b_);
  const imaging::Image a_quarter = turned_clockwise(a_, 90);
  const imaging::Image b_quarter = turned_clockwise(b_, 90);
  const imaging::Image a_three_quarters = turned_clockwise(a_, 270);
  std::vector<uint8_t> truncated = encode_pages({&a_, &b_, &a_});
  truncated.resize(truncated.size() / 2);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ExpectedOutput expected;
    const char* error;  // empty: the output passes
  };
  // A 270-degree turn makes the 19 x 11 page 11 x 19 and moves the pixel at (4, 5) to row 18 - 4 =
  // 14, the row the last case reports. The half turn keeps it in row 10 - 5 = 5.
  const Case cases[] = {
      {"TIFF pages in order", encode_pages({&a_, &b_, &a_}),
       {imaging::kFormatTiff, {&a_, &b_, &a_}, PixelMatch::kExact}, ""},
      {"TIFF pages swapped", encode_pages({&b_, &a_, &a_}),
       {imaging::kFormatTiff, {&a_, &b_, &a_}, PixelMatch::kExact},
       "page 1 of 3: the pixels differ from row 0"},
      {"TIFF page dropped", encode_pages({&a_, &b_}),
       {imaging::kFormatTiff, {&a_, &b_, &a_}, PixelMatch::kExact}, "2 pages, expected 3"},
      // The directories of the pages after the cut are lost.
      {"TIFF cut short", truncated, {imaging::kFormatTiff, {&a_, &b_, &a_}, PixelMatch::kExact},
       "1 page, expected 3"},
      {"one bit changed", encode(a_changed, imaging::kFormatPng),
       {imaging::kFormatPng, {&a_}, PixelMatch::kExact}, "the pixels differ from row 7"},
      {"another size", encode(a_cropped, imaging::kFormatPng),
       {imaging::kFormatPng, {&a_}, PixelMatch::kExact}, "60 x 23, expected 61 x 23"},
      {"another file type", encode(a_, imaging::kFormatPng),
       {imaging::kFormatTiff, {&a_}, PixelMatch::kExact}, "the file type is PNG, expected TIFF"},
      {"no bytes", {}, {imaging::kFormatPng, {&a_}, PixelMatch::kExact},
       "the file type is unknown, expected PNG"},
      {"bytes flipped near the end", flipped, {imaging::kFormatBmp, {&a_}, PixelMatch::kExact},
       "the pixels differ from row 3"},  // BMP rows are stored bottom up
      // PNM stores a 4-bit palette page as colour: another depth, the same colours.
      {"palette page as colour", encode(palette_, imaging::kFormatPnm),
       {imaging::kFormatPnm, {&palette_}, PixelMatch::kExact}, ""},
      {"palette page in BMP", encode(palette_, imaging::kFormatBmp),
       {imaging::kFormatBmp, {&palette_}, PixelMatch::kExact}, ""},
      {"alpha kept", encode(colour_alpha, imaging::kFormatPng),
       {imaging::kFormatPng, {&colour_alpha}, PixelMatch::kExact}, ""},
      {"alpha changed", encode(colour_other_alpha, imaging::kFormatPng),
       {imaging::kFormatPng, {&colour_alpha}, PixelMatch::kExact}, "the pixels differ from row 5"},
      // Pages given as they were read, to be found turned in the output.
      {"turned pages", encode_pages({&b_turned, &a_turned}),
       {imaging::kFormatTiff, {&b_, &a_}, PixelMatch::kExact, 180}, ""},
      {"turned pages, one not turned", encode_pages({&b_turned, &a_}),
       {imaging::kFormatTiff, {&b_, &a_}, PixelMatch::kExact, 180},
       "page 2 of 2: the pixels differ from row 0"},
      {"turned colour and alpha", encode(turned(colour_alpha), imaging::kFormatPng),
       {imaging::kFormatPng, {&colour_alpha}, PixelMatch::kExact, 180}, ""},
      {"turned colour, alpha changed", encode(turned(colour_other_alpha), imaging::kFormatPng),
       {imaging::kFormatPng, {&colour_alpha}, PixelMatch::kExact, 180},
       "the pixels differ from row 5"},
      // Pages given as read, to be found turned a quarter: their width and height change
      // places.
      {"quarter-turned pages", encode_pages({&b_quarter, &a_quarter}),
       {imaging::kFormatTiff, {&b_, &a_}, PixelMatch::kExact, 90}, ""},
      {"three quarters", encode(a_three_quarters, imaging::kFormatPng),
       {imaging::kFormatPng, {&a_}, PixelMatch::kExact, 270}, ""},
      {"turned the other way", encode(a_three_quarters, imaging::kFormatPng),
       {imaging::kFormatPng, {&a_}, PixelMatch::kExact, 90}, "the pixels differ from row 0"},
      {"a quarter meant, not turned", encode(a_, imaging::kFormatPng),
       {imaging::kFormatPng, {&a_}, PixelMatch::kExact, 90}, "61 x 23, expected 23 x 61"},
      {"quarter-turned colour and alpha", encode(turned_clockwise(colour_alpha, 90), imaging::kFormatPng),
       {imaging::kFormatPng, {&colour_alpha}, PixelMatch::kExact, 90}, ""},
      {"quarter-turned colour, alpha changed", encode(turned_clockwise(colour_other_alpha, 270), imaging::kFormatPng),
       {imaging::kFormatPng, {&colour_alpha}, PixelMatch::kExact, 270}, "the pixels differ from row 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const bool passed = output_reads_back(c.bytes, c.expected, &error);
    EXPECT_EQ(passed, *c.error == '\0') << error;
    if (!passed) {
      // rfind with position 0 matches only at the start, so the error need only begin with the
      // expected words.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
}

// Bits after a row's last pixel are padding: a page whose padding the writer did not keep
// is the same page.
TEST_F(OutputCheck, PaddingBitsAfterTheLastPixelDoNotCount) {
  struct Case {
    int bits_per_pixel;
    uint8_t padding_of_last_byte;  // the bits after pixel 12 in the byte holding it
    uint8_t last_pixel;            // the bits of pixel 12
  };
  // Width 13 makes pixel 12 the last one. At 1 bit it is bit 0x08 of byte 1, with 0x07 after it.
  // At 4 bits it is the high half of byte 6, with 0x0F after it.
  const Case cases[] = {{1, 0x07, 0x08}, {4, 0x0F, 0xF0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits_per_pixel);
    imaging::Image page = pattern_page(13, 9, c.bits_per_pixel, 5);
    // The page is encoded before its padding is set, so the file holds clean padding while the
    // expected page carries set bits.
    const std::vector<uint8_t> bytes = encode(page, imaging::kFormatPng);
    const int last_byte = 12 * c.bits_per_pixel / 8;
    for (int y = 0; y < page.height(); ++y) {
      page.row(y)[last_byte] |= c.padding_of_last_byte;
      for (int i = last_byte + 1; i < page.row_stride(); ++i) page.row(y)[i] = 0xFF;
    }
    // expected keeps a pointer to page, so the bit flipped below is seen by the second check
    // without building expected again.
    const ExpectedOutput expected{imaging::kFormatPng, {&page}, PixelMatch::kExact};
    std::string error;
    EXPECT_TRUE(output_reads_back(bytes, expected, &error)) << error;
    // Only pixel 12 of row 4 differs now, so the first difference reported must be row 4.
    page.row(4)[last_byte] ^= c.last_pixel;
    EXPECT_FALSE(output_reads_back(bytes, expected, &error));
    EXPECT_EQ(error.rfind("the pixels differ from row 4 ", 0), 0u) << error;
  }
}

// A JPEG turned by moving its blocks reads back as the decoded original turned, within the
// decoder's rounding; a re-encoded one as the page meant on average. Either refuses
// another page or the page not turned.
TEST_F(OutputCheck, JpegOutputsMatchWithinTheirCodecsRounding) {
  // 64 and 48 are multiples of 16, so the blocks tile the page and the lossless turn reports
  // kTurned. Quality 85 gives the block rounding that the kNear cases must tolerate.
  const std::vector<uint8_t> grey = encode(grey_page(64, 48, 0), imaging::kFormatJpeg, 85);
  std::vector<uint8_t> grey_turned;
  std::string error;
  ASSERT_EQ(turn_jpeg_losslessly(grey, &grey_turned, &error), JpegTurnResult::kTurned) << error;
  const imaging::Image original = decoded(grey);
  const imaging::Image meant = turned(original);
  // Another seed, encoded, decoded and turned the same way, so only the picture differs from
  // meant.
  const imaging::Image other = turned(decoded(encode(grey_page(64, 48, 1), imaging::kFormatJpeg, 85)));
  // 61 x 45 does not tile into whole blocks, so this page is turned in pixels and encoded anew at
  // quality 95: the kClose cases.
  const imaging::Image odd = turned(grey_page(61, 45, 2));
  const imaging::Image odd_other = grey_page(61, 45, 2);
  const std::vector<uint8_t> odd_bytes = encode(odd, imaging::kFormatJpeg);
  const std::vector<uint8_t> colour = encode(colour_page(64, 48, 3), imaging::kFormatJpeg, 85);
  std::vector<uint8_t> colour_turned;
  ASSERT_EQ(turn_jpeg_losslessly(colour, &colour_turned, &error), JpegTurnResult::kTurned) << error;
  const imaging::Image colour_meant = turned(decoded(colour));
  std::vector<uint8_t> damaged = grey_turned;
  // Eight bytes in the middle of the turned file are xored with 0x5A, and both kNear cases must
  // then refuse it.
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 8; ++i) damaged[i] ^= 0x5A;

  const imaging::Image colour_original = decoded(colour);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    const imaging::Image* page;
    PixelMatch match;
    bool page_turned;  // the page is given as it was read
    bool passes;
  };
  const Case cases[] = {
      {"turned losslessly", &grey_turned, &meant, PixelMatch::kNear, false, true},
      {"turned losslessly, the page as read", &grey_turned, &original, PixelMatch::kNear, true,
       true},
      {"colour turned losslessly", &colour_turned, &colour_meant, PixelMatch::kNear, false, true},
      {"colour turned losslessly, the page as read", &colour_turned, &colour_original,
       PixelMatch::kNear, true, true},
      {"turned, against the original", &grey_turned, &original, PixelMatch::kNear, false, false},
      {"not turned, the page as read", &grey, &original, PixelMatch::kNear, true, false},
      {"turned, against another page", &grey_turned, &other, PixelMatch::kNear, false, false},
      {"turned, then damaged", &damaged, &meant, PixelMatch::kNear, false, false},
      {"turned, then damaged, the page as read", &damaged, &original, PixelMatch::kNear, true,
       false},
      {"re-encoded", &odd_bytes, &odd, PixelMatch::kClose, false, true},
      {"re-encoded, against the page not turned", &odd_bytes, &odd_other, PixelMatch::kClose,
       false, false},
      {"re-encoded, the page as read", &odd_bytes, &odd_other, PixelMatch::kClose, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that give the page as read ask the check to expect a 180-degree turn; the others give
    // the turned page and expect 0.
    const ExpectedOutput expected{imaging::kFormatJpeg, {c.page}, c.match, c.page_turned ? 180 : 0};
    EXPECT_EQ(output_reads_back(*c.bytes, expected, &error), c.passes) << error;
  }
}

// The TIFF writer keeps a page's JPEG compression: such a page can only match on average,
// while the other pages of the file must still match exactly.
TEST_F(OutputCheck, TiffPagesStoredAsJpegMatchOnAverage) {
  const imaging::Image grey = grey_page(64, 48, 0);
  const imaging::Image other = grey_page(64, 48, 5);
  const imaging::Image grey_turned = turned(grey);
  imaging::WriteOptions jpeg;
  // Compression 7 is the TIFF code for JPEG, so this page is stored lossy.
  jpeg.tiff_compression = 7;
  std::vector<uint8_t> lossy;
  std::string error;
  ASSERT_TRUE(imaging::encode_tiff_file({&grey}, jpeg, &lossy, &error)) << error;
  // The same pixels given no source: stored without loss.
  imaging::Image lossless_page = decoded(lossy);
  lossless_page.set_source(imaging::SourceInfo{});
  // Page 1 of mixed is the decoded JPEG pixels stored without loss, so it matches those pixels
  // exactly but not grey.
  const std::vector<uint8_t> mixed = encode_pages({&lossless_page, &a_});

  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    std::vector<const imaging::Image*> pages;
    const char* error;  // empty: the output passes
  };
  const Case cases[] = {
      {"the page meant", &lossy, {&grey}, ""},
      {"another page", &lossy, {&other}, "the brightness differs by "},
      {"the page meant, turned", &lossy, {&grey_turned}, "the brightness differs by "},
      {"stored without loss", &mixed, {&grey, &a_}, "page 1 of 2: the pixels differ from row "},
      {"lossless pages", &mixed, {&lossless_page, &a_}, ""},
      {"lossless pages, the second another", &mixed, {&lossless_page, &b_},
       "page 2 of 2: the pixels differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool passed =
        output_reads_back(*c.bytes, {imaging::kFormatTiff, c.pages, PixelMatch::kExact}, &error);
    EXPECT_EQ(passed, *c.error == '\0') << error;
    if (!passed) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
}

}  // namespace
}  // namespace cli
