#include "codec_test_support.h"

namespace imaging {
namespace {

using testing::convert;
using testing::quadrant_args;
using testing::quadrants;

TEST(GifCodec, InterlacedFourColoursKeepTheirPaletteAt4Bpp) {
  ORVANE_REQUIRE_CONVERT();
  const std::vector<uint8_t> file = convert(std::string(quadrant_args()) + " -interlace GIF",
                                            "interlaced.gif");
  ASSERT_FALSE(file.empty());
  ASSERT_NE(file[10] & 0x80, 0);  // sanity: a global colour map
  Image image;
  ASSERT_TRUE(gif_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.width(), 32);
  EXPECT_EQ(image.height(), 32);
  EXPECT_EQ(image.bits_per_pixel(), 4);
  EXPECT_EQ(image.palette().size(), 16u);
  EXPECT_EQ(image.transparent_index(), -1);
  EXPECT_EQ(image.x_resolution(), 96);
  // Every row, not only the quadrant centres: interlaced rows must land in row order.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; x += 5) {
      const testing::Quadrant& q = quadrants()[(y / 16) * 2 + x / 16];
      ASSERT_EQ(image.pixel_color(x, y), q.color) << x << ", " << y;
    }
  }
}

TEST(GifCodec, TransparentIndexComesFromTheControlExtension) {
  ORVANE_REQUIRE_CONVERT();
  const std::vector<uint8_t> file =
      convert(std::string(quadrant_args()) + " -transparent lime", "transparent.gif");
  ASSERT_FALSE(file.empty());
  Image image;
  ASSERT_TRUE(gif_codec().decode(file, 0, &image)) << image.last_error();
  ASSERT_GE(image.transparent_index(), 0);
  // The transparent entry is the one the green quadrant uses.
  const int x = 24, y = 8;
  const int bpp = image.bits_per_pixel();
  const int shift = 8 - bpp - (x % (8 / bpp)) * bpp;
  const int index = bpp == 8 ? image.row(y)[x] : (image.row(y)[x * bpp / 8] >> shift) & ((1 << bpp) - 1);
  EXPECT_EQ(index, image.transparent_index());
  EXPECT_EQ(image.pixel_color(8, 8), (Rgb{255, 0, 0}));
}

TEST(GifCodec, TwoColourPageStaysBilevel) {
  ORVANE_REQUIRE_CONVERT();
  const std::vector<uint8_t> file =
      convert("-size 50x20 xc:white -fill black -draw \"rectangle 10,5 19,14\" -type Bilevel",
              "bilevel.gif");
  ASSERT_FALSE(file.empty());
  Image image;
  ASSERT_TRUE(gif_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.bits_per_pixel(), 1);
  EXPECT_EQ(image.pixel_color(15, 10), (Rgb{0, 0, 0}));
  EXPECT_EQ(image.pixel_color(30, 10), (Rgb{255, 255, 255}));
  EXPECT_EQ(image.pixel_color(9, 10), (Rgb{255, 255, 255}));
}

TEST(GifCodec, ManyColoursGive8Bpp) {
  ORVANE_REQUIRE_CONVERT();
  const std::vector<uint8_t> file = convert("-size 4x256 gradient:black-white", "ramp.gif");
  ASSERT_FALSE(file.empty());
  Image image;
  ASSERT_TRUE(gif_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.bits_per_pixel(), 8);
  EXPECT_EQ(image.palette().size(), 256u);
  // The gradient runs from the top row (black) to the bottom row (white).
  // ImageMagick's colour reduction may move a level or two.
  EXPECT_TRUE(testing::color_near(image.pixel_color(2, 0), Rgb{0, 0, 0}, 3));
  EXPECT_TRUE(testing::color_near(image.pixel_color(2, 128), Rgb{128, 128, 128}, 3));
  EXPECT_TRUE(testing::color_near(image.pixel_color(2, 255), Rgb{255, 255, 255}, 3));
}

TEST(GifCodec, FrameOffsetOnTheScreenIsFilledWithBackground) {
  // A hand-made GIF: 4 × 3 screen, global map (black, white), one 2 × 1 frame at (1, 1)
  // whose pixels are both index 0, background index 1.
  const std::vector<uint8_t> file = {
      'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0x80, 1, 0,  // screen, map of 2, background 1
      0, 0, 0, 255, 255, 255,                               // map
      0x2C, 1, 0, 1, 0, 2, 0, 1, 0, 0,                      // frame at (1, 1), 2 × 1
      2, 2, 0x04, 0x0A, 0,                                  // LZW: clear, 0, 0, end
      0x3B};
  Image image;
  ASSERT_TRUE(gif_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.width(), 4);
  EXPECT_EQ(image.height(), 3);
  EXPECT_EQ(image.bits_per_pixel(), 1);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool in_frame = y == 1 && (x == 1 || x == 2);
      EXPECT_EQ(image.pixel_color(x, y), in_frame ? (Rgb{0, 0, 0}) : (Rgb{255, 255, 255})) << x << ", " << y;
    }
  }
}

// giflib refuses an LZW code size over 8 (Pillow's issue_2811.gif stores 11) as a failed
// read; the refusal names the code size instead of a truncated header.
TEST(GifCodec, LzwCodeSizeOverEightIsNamed) {
  const std::vector<uint8_t> file = {
      'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0,  // 2 x 2 screen, 2-colour table
      0, 0, 0, 255, 255, 255,                                // black, white
      0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0,                       // image 2 x 2
      11,                                                    // LZW code size
      1, 0x00, 0,                                            // one data byte, end of data
      0x3B};
  Image image;
  EXPECT_FALSE(gif_codec().decode(file, 0, &image));
  EXPECT_EQ(image.last_error(), "unsupported GIF image: LZW code size 11 (at most 8 is read)");
  // The same file with a code size GIF allows is not refused for its header.
  std::vector<uint8_t> allowed = file;
  allowed[29] = 2;
  gif_codec().decode(allowed, 0, &image);
  EXPECT_EQ(image.last_error().find("header"), std::string::npos) << image.last_error();
}

}  // namespace
}  // namespace imaging
