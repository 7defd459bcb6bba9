/*
 * Checks turn_png_samples, which takes an encoded PNG and a rotation and writes a turned PNG. A
 * seeded noise picture is made at each depth the tests cover, encoded with encode_image and turned
 * by 90, 180 and 270. Both the source and the turned file are decoded again, so each output pixel,
 * and its alpha where there is one, can be compared with the source pixel that the turn maps onto
 * it. A second test cuts a file short and expects false, an empty output and a reason.
 */
#include "png_turn.h"

#include <gtest/gtest.h>

#include "image_io.h"

namespace imaging {
namespace {

// A picture of noise at a depth, with a palette where it has one and alpha when asked.
Image noise_image(int width, int height, int bits_per_pixel, bool alpha) {
  Image image;
  EXPECT_TRUE(image.create(width, height, bits_per_pixel));
  // A fixed seed and a linear congruential step give the same noise on every run; the top byte of
  // each state becomes the sample. Rows are filled up to row_stride, so padding bytes are noise
  // too.
  uint32_t state = 7;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < image.row_stride(); ++x) {
      state = state * 1664525u + 1013904223u;
      image.row(y)[x] = static_cast<uint8_t>(state >> 24);
    }
  }
  // Only the 4-bit picture gets a palette: 16 entries, each different, so index noise decodes to
  // different colours.
  if (bits_per_pixel == 4) {
    for (int i = 0; i < 16; ++i) image.set_palette_color(i, Rgb{static_cast<uint8_t>(i * 13), 7, static_cast<uint8_t>(255 - i)});
  }
  if (alpha) {
    std::vector<uint8_t> a(static_cast<size_t>(width) * height);
    // i * 37 wraps at 256, so alpha takes many levels; for example, i = 7 gives 259, stored as 3.
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 37);
    image.set_alpha(std::move(a));
  }
  return image;
}

// Every pixel (and its alpha) lands where the turn puts it, at the depth it had.
TEST(TurnPngSamples, TurnsEveryLayoutTheKitWrites) {
  struct Case {
    const char* name;
    int bits_per_pixel;
    bool alpha;
  };
  const Case cases[] = {{"bilevel", 1, false}, {"16-colour palette", 4, false},
                        {"grey", 8, false}, {"colour", 24, false}, {"colour and alpha", 24, true}};
  for (const Case& c : cases) {
    const Image source = noise_image(37, 23, c.bits_per_pixel, c.alpha);
    WriteOptions options;
    options.format = kFormatPng;
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(encode_image(source, options, &file, &error)) << error;
    for (const int rotation : {90, 180, 270}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(rotation));
      std::vector<uint8_t> turned;
      ASSERT_TRUE(turn_png_samples(file, rotation, &turned, &error)) << error;
      Image in, out;
      ASSERT_TRUE(in.load_from_memory(file, kFormatPng));
      ASSERT_TRUE(out.load_from_memory(turned, kFormatPng)) << out.last_error();
      ASSERT_EQ(out.bits_per_pixel(), in.bits_per_pixel());
      // A quarter turn swaps the sides, so the 37 x 23 source comes back 23 x 37.
      ASSERT_EQ(out.width(), rotation == 180 ? in.width() : in.height());
      ASSERT_EQ(out.height(), rotation == 180 ? in.height() : in.width());
      for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
          // The source of out(x, y) for 90 is (y, h - 1 - x): out(0, 0) is in(0, 22), the
          // bottom-left corner, which is a clockwise turn. For 270 it is (w - 1 - y, x), so out(0,
          // 0) is in(36, 0). For 180 both axes are mirrored.
          const int sx = rotation == 90 ? y : rotation == 270 ? in.width() - 1 - y : in.width() - 1 - x;
          const int sy = rotation == 90 ? in.height() - 1 - x : rotation == 270 ? x : in.height() - 1 - y;
          ASSERT_EQ(out.pixel_color(x, y), in.pixel_color(sx, sy)) << x << ", " << y;
          if (c.alpha) {
            // Alpha is one byte a pixel, row after row with no padding, so the index is y * width
            // + x.
            ASSERT_EQ(out.alpha()[static_cast<size_t>(y) * out.width() + x],
                      in.alpha()[static_cast<size_t>(sy) * in.width() + sx]);
          }
        }
      }
    }
  }
}

TEST(TurnPngSamples, RefusesWhatDoesNotDecode) {
  const Image source = noise_image(20, 20, 8, false);
  WriteOptions options;
  options.format = kFormatPng;
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(encode_image(source, options, &file, &error)) << error;
  // Halving the encoded file leaves it ending partway, so decoding the samples must fail.
  file.resize(file.size() / 2);
  std::vector<uint8_t> turned;
  EXPECT_FALSE(turn_png_samples(file, 180, &turned, &error));
  // On failure the output stays empty rather than half written.
  EXPECT_TRUE(turned.empty());
  EXPECT_NE(error.find("cannot read the PNG's samples"), std::string::npos) << error;
}

}  // namespace
}  // namespace imaging
