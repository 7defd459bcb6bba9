/*
 * Unit tests for Image covering creation limits, default palettes and resolution, reduction to 1
 * bpp, half and quarter turns, copying, transparency and alpha. Each test builds images through
 * the two helpers, which write pixels straight into row bytes rather than through Image setters. A
 * snapshot taken with copy_from serves as the reference for pixel-by-pixel and byte-by-byte
 * comparison after an operation. The turn tests also apply the reverse turn and check that the
 * used bytes of each row come back unchanged.
 */
#include "image.h"

#include <gtest/gtest.h>

#include "image_io.h"
#include "picture_checks.h"

namespace imaging {
namespace {

// Sets pixel (x, y) of a palette image to index v, or of a 24-bpp image to grey v.
void put(Image& image, int x, int y, int v) {
  // Packs the pixel into the row's bytes the way Image lays it out, so that tests can set pixels
  // without an Image setter.
  uint8_t* r = image.row(y);
  switch (image.bits_per_pixel()) {
    case 1:
      // 1 bpp stores the leftmost pixel in the top bit. For example, x = 10 goes to byte 1 under
      // mask 0x20, and v's low bit is shifted up by 5.
      r[x >> 3] = static_cast<uint8_t>((r[x >> 3] & ~(0x80 >> (x & 7))) | ((v & 1) << (7 - (x & 7))));
      break;
    case 4: {
      // 4 bpp stores an even x in the high nibble and an odd x in the low nibble of byte x / 2.
      const int shift = (x & 1) ? 0 : 4;
      r[x >> 1] = static_cast<uint8_t>((r[x >> 1] & ~(0x0F << shift)) | ((v & 0x0F) << shift));
      break;
    }
    case 8:
      r[x] = static_cast<uint8_t>(v);
      break;
    default:
      r[3 * x] = static_cast<uint8_t>(v);
      r[3 * x + 1] = static_cast<uint8_t>(v * 3);
      r[3 * x + 2] = static_cast<uint8_t>(v * 7);
  }
}

Image patterned(int width, int height, int bpp) {
  Image image;
  EXPECT_TRUE(image.create(width, height, bpp)) << image.last_error();
  if (bpp <= 8) {
    // Holds 2^bpp entries. The channel formulas wrap modulo 256, and the blue channel 255 - i
    // differs for every index.
    std::vector<Rgb> palette(size_t{1} << bpp);
    for (size_t i = 0; i < palette.size(); ++i) {
      palette[i] = Rgb{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(255 - i)};
    }
    image.set_palette(palette);
  }
  for (int y = 0; y < height; ++y) {
    // The value mixes x and y so that neighbouring pixels differ. For example, x = 2, y = 1 gives
    // 10 + 3 + 2 = 15, and put then keeps only the bits that the depth holds.
    for (int x = 0; x < width; ++x) put(image, x, y, x * 5 + y * 3 + x * y);
  }
  return image;
}

TEST(ImageTest, EmptyImageHasNoPixelsAndReadsAs96Dpi) {
  Image image;
  EXPECT_FALSE(image.is_valid());
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.bits_per_pixel(), 0);
  EXPECT_EQ(image.x_resolution(), 96);
  EXPECT_EQ(image.y_resolution(), 96);
  EXPECT_EQ(image.transparent_index(), -1);
  EXPECT_EQ(image.copy_to_global(), nullptr);
}

// Zero and negative values read back as 96, while 1 is kept as given.
TEST(ImageTest, ResolutionBelowOneReadsAs96) {
  Image image;
  ASSERT_TRUE(image.create(2, 2, 8));
  image.set_resolution(0, -5);
  EXPECT_EQ(image.x_resolution(), 96);
  EXPECT_EQ(image.y_resolution(), 96);
  image.set_resolution(300, 1);
  EXPECT_EQ(image.x_resolution(), 300);
  EXPECT_EQ(image.y_resolution(), 1);
}

TEST(ImageTest, CreateRefusesBadDepthsAndSizesWithAClearText) {
  struct Case {
    int width, height, bpp;
    const char* error;
  };
  const Case cases[] = {
      {10, 10, 2, "unsupported bit depth: 2"},
      {10, 10, 32, "unsupported bit depth: 32"},
      {0, 10, 1, "bad image size: 0 x 10"},
      {90000, 90000, 1, "image too large: 90000 x 90000"},
      {20000, 20000, 8, "image too large: 20000 x 20000"},  // over the pixel limit
  };
  for (const Case& c : cases) {
    Image image;
    EXPECT_FALSE(image.create(c.width, c.height, c.bpp));
    EXPECT_FALSE(image.is_valid());
    EXPECT_EQ(image.last_error(), c.error);
  }
}

TEST(ImageTest, CreateGivesBlackWhiteAndGreyRampPalettes) {
  Image one, four, eight, rgb;
  ASSERT_TRUE(one.create(3, 2, 1));
  ASSERT_TRUE(four.create(3, 2, 4));
  ASSERT_TRUE(eight.create(3, 2, 8));
  ASSERT_TRUE(rgb.create(3, 2, 24));
  EXPECT_EQ(one.palette(), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
  ASSERT_EQ(four.palette().size(), 16u);
  EXPECT_EQ(four.palette()[15], (Rgb{255, 255, 255}));
  // The 4 bpp ramp steps by 17, so entry 15 is 255. The 8 bpp ramp uses the index itself.
  EXPECT_EQ(four.palette()[1], (Rgb{17, 17, 17}));
  ASSERT_EQ(eight.palette().size(), 256u);
  EXPECT_EQ(eight.palette()[200], (Rgb{200, 200, 200}));
  EXPECT_TRUE(rgb.palette().empty());
  // Three 1 bpp pixels fill one byte, and rows are padded to a multiple of 4 bytes.
  EXPECT_EQ(one.row_stride(), 4);
  EXPECT_EQ(rgb.row_stride(), 12);  // 9 bytes padded to 4
}

TEST(ImageTest, DecreaseTo1BppIsBlackExactlyUpTo382) {
  struct Case {
    Rgb colour;
    bool black;
  };
  // Each case sits beside the 382 threshold on the channel sum: 127 × 3 = 381 and 255 + 127 = 382
  // are black, while 384 and 383 are white.
  const Case cases[] = {
      {{127, 127, 127}, true}, {{128, 128, 128}, false}, {{255, 127, 0}, true},
      {{255, 128, 0}, false},  {{0, 0, 0}, true},        {{255, 255, 255}, false},
      {{0, 0, 255}, true},     {{128, 128, 127}, false}, {{128, 127, 127}, true},
  };
  const int n = static_cast<int>(std::size(cases));
  Image rgb, indexed;
  ASSERT_TRUE(rgb.create(n, 1, 24));
  ASSERT_TRUE(indexed.create(n, 1, 8));
  std::vector<Rgb> palette(256);
  for (int i = 0; i < n; ++i) {
    uint8_t* p = rgb.row(0) + 3 * i;
    p[0] = cases[i].colour.blue;
    p[1] = cases[i].colour.green;
    p[2] = cases[i].colour.red;
    palette[i] = cases[i].colour;
    indexed.row(0)[i] = static_cast<uint8_t>(i);
  }
  indexed.set_palette(palette);
  // The same colours go through the 24-bit path and the palette path, and both must give identical
  // bits and keep the resolution.
  for (Image* image : {&rgb, &indexed}) {
    image->set_resolution(300, 200);
    ASSERT_TRUE(image->decrease_to_1bpp());
    EXPECT_EQ(image->bits_per_pixel(), 1);
    EXPECT_EQ(image->palette(), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
    EXPECT_EQ(image->x_resolution(), 300);
    EXPECT_EQ(image->y_resolution(), 200);
    EXPECT_EQ(image->width(), n);
    for (int i = 0; i < n; ++i) {
      // The bit is read most significant first. Palette entry 1 is white, so a set bit means
      // white.
      const bool bit = (image->row(0)[i >> 3] >> (7 - (i & 7))) & 1;
      EXPECT_EQ(bit, !cases[i].black) << testing::describe(cases[i].colour);
    }
  }
}

TEST(ImageTest, DecreaseTo1BppOfA4BppImageAndOfAnEmptyImage) {
  Image image = patterned(13, 5, 4);
  Image before;
  before.copy_from(image);
  ASSERT_TRUE(image.decrease_to_1bpp());
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 13; ++x) {
      const Rgb c = before.pixel_color(x, y);
      // The expected value comes from the palette colour of the original 4 bpp pixel, using the
      // same threshold of 382.
      const Rgb want = c.red + c.green + c.blue <= 382 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
      EXPECT_EQ(image.pixel_color(x, y), want) << x << "," << y;
    }
  }
  Image empty;
  EXPECT_FALSE(empty.decrease_to_1bpp());
  EXPECT_EQ(empty.last_error(), "image is empty");
}

TEST(ImageTest, TurnHalfMovesEveryPixelToTheOppositeCorner) {
  struct Case {
    int width, height, bpp;
  };
  // Widths such as 13 and 33 are not multiples of 8, so a 1 bpp row ends partway through a byte.
  const Case cases[] = {{13, 5, 1}, {16, 3, 1}, {1, 1, 1}, {33, 4, 1}, {13, 5, 4},
                        {8, 2, 4},  {13, 5, 8}, {13, 5, 24}, {4, 1, 24}};
  for (const Case& c : cases) {
    Image image = patterned(c.width, c.height, c.bpp);
    std::vector<uint8_t> alpha(static_cast<size_t>(c.width) * c.height);
    // The alpha holds one byte per pixel, indexed y × width + x, with values that wrap after 255.
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i);
    image.set_alpha(alpha);
    Image before;
    before.copy_from(image);
    image.turn_half();
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int tx = c.width - 1 - x, ty = c.height - 1 - y;
        ASSERT_EQ(image.pixel_color(tx, ty), before.pixel_color(x, y))
            << c.width << "x" << c.height << "x" << c.bpp << " at " << x << "," << y;
        ASSERT_EQ(image.alpha()[static_cast<size_t>(ty) * c.width + tx],
                  before.alpha()[static_cast<size_t>(y) * c.width + x]);
      }
    }
    // Padding bits stay clear, so two turns give back the very bytes.
    image.turn_half();
    for (int y = 0; y < c.height; ++y) {
      // Only the bytes that carry pixels are compared. For example, 13 pixels at 1 bpp use 2
      // bytes, and the rest of the stride is left out.
      const int used = (c.width * c.bpp + 7) / 8;
      ASSERT_TRUE(std::equal(image.row(y), image.row(y) + used, before.row(y)));
    }
  }
}

TEST(ImageTest, TurnQuarterMovesEveryPixelAndSwapsSizeAndResolution) {
  struct Case {
    int width, height, bpp;
  };
  // Odd sizes put packed pixels at every position inside their bytes on both sides.
  const Case cases[] = {{13, 5, 1}, {16, 3, 1}, {1, 1, 1}, {33, 9, 1}, {13, 5, 4},
                        {8, 3, 4},  {13, 5, 8}, {13, 5, 24}, {4, 1, 24}};
  for (const Case& c : cases) {
    for (const bool clockwise : {true, false}) {
      Image image = patterned(c.width, c.height, c.bpp);
      std::vector<uint8_t> alpha(static_cast<size_t>(c.width) * c.height);
      for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i * 7);
      image.set_alpha(alpha);
      image.set_resolution(300, 150);
      Image before;
      before.copy_from(image);
      ASSERT_TRUE(image.turn_quarter(clockwise));
      ASSERT_EQ(image.width(), c.height);
      ASSERT_EQ(image.height(), c.width);
      EXPECT_EQ(image.x_resolution(), 150);
      EXPECT_EQ(image.y_resolution(), 300);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          // Clockwise sends (x, y) to (height − 1 − y, x), and counter-clockwise sends it to (y,
          // width − 1 − x). For example, on 13 × 5 the pixel (0, 0) goes to (4, 0) and (0, 12)
          // respectively.
          const int tx = clockwise ? c.height - 1 - y : y;
          const int ty = clockwise ? x : c.width - 1 - x;
          ASSERT_EQ(image.pixel_color(tx, ty), before.pixel_color(x, y))
              << c.width << "x" << c.height << "x" << c.bpp << (clockwise ? " cw" : " ccw") << " at " << x << "," << y;
          // After the turn, the alpha is indexed with the new width, which equals the old height.
          ASSERT_EQ(image.alpha()[static_cast<size_t>(ty) * image.width() + tx],
                    before.alpha()[static_cast<size_t>(y) * c.width + x]);
        }
      }
      // Padding bits stay clear: the other way round gives back the very bytes.
      ASSERT_TRUE(image.turn_quarter(!clockwise));
      for (int y = 0; y < c.height; ++y) {
        const int used = (c.width * c.bpp + 7) / 8;
        ASSERT_TRUE(std::equal(image.row(y), image.row(y) + used, before.row(y)));
      }
    }
  }
}

TEST(ImageTest, TurnClockwiseByEachQuarter) {
  const Image before = patterned(7, 3, 8);
  struct Case {
    int degrees;
    bool ok;
    int width;
  };
  // Only multiples of a quarter from 0 to 270 are accepted. A refused angle leaves the width, and
  // so the image, as it was.
  const Case cases[] = {{0, true, 7}, {90, true, 3}, {180, true, 7}, {270, true, 3}, {45, false, 7}, {-90, false, 7}};
  for (const Case& c : cases) {
    Image image;
    image.copy_from(before);
    EXPECT_EQ(image.turn_clockwise(c.degrees), c.ok) << c.degrees;
    EXPECT_EQ(image.width(), c.width) << c.degrees;
  }
  // 90 then 270 and three times 90 after 90 come back to the start.
  Image image;
  image.copy_from(before);
  ASSERT_TRUE(image.turn_clockwise(90));
  ASSERT_TRUE(image.turn_clockwise(270));
  // The image is 7 pixels wide at 8 bpp, so 7 bytes per row hold every pixel.
  for (int y = 0; y < 3; ++y) ASSERT_TRUE(std::equal(image.row(y), image.row(y) + 7, before.row(y)));
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(image.turn_clockwise(90));
  for (int y = 0; y < 3; ++y) ASSERT_TRUE(std::equal(image.row(y), image.row(y) + 7, before.row(y)));
}

TEST(ImageTest, CopyIsAnIndependentDuplicate) {
  Image source = patterned(13, 5, 8);
  source.set_resolution(300, 150);
  source.set_transparent_index(7);
  source.set_alpha(std::vector<uint8_t>(13 * 5, 9));
  Image copy;
  ASSERT_TRUE(copy.copy_from(source));
  EXPECT_TRUE(testing::same_image(copy, source));
  EXPECT_EQ(copy.palette(), source.palette());
  EXPECT_EQ(copy.transparent_index(), 7);
  EXPECT_EQ(copy.alpha(), source.alpha());
  // Changing the copy's pixels and palette must leave the source untouched, which shows the copy
  // owns its own buffers.
  copy.row(0)[0] ^= 0xFF;
  copy.set_palette_color(1, Rgb{1, 2, 3});
  EXPECT_NE(copy.row(0)[0], source.row(0)[0]);
  EXPECT_NE(copy.palette_color(1), source.palette_color(1));
}

TEST(ImageTest, TransparencyAndAlphaOperations) {
  Image image = patterned(4, 4, 8);
  image.set_palette_color(5, Rgb{255, 255, 255});
  // 300 lies beyond the 256-entry palette, and afterwards no transparent index is set.
  image.set_transparent_index(300);
  EXPECT_EQ(image.transparent_index(), -1);
  image.set_transparent_index(3);
  EXPECT_EQ(image.transparent_index(), 3);
  // As the printing path does: the transparent entry turns white, white becomes transparent.
  image.set_palette_color(image.transparent_index(), Rgb{255, 255, 255});
  image.set_transparent_color(Rgb{255, 255, 255});
  EXPECT_EQ(image.transparent_index(), 3);  // already white: stays, although 5 is white too
  // Entry 9 is the only one with this colour, so the transparent index moves to it.
  image.set_transparent_color(image.palette_color(9));
  EXPECT_EQ(image.transparent_index(), 9);
  image.set_transparent_color(Rgb{1, 2, 3});  // not in the palette
  EXPECT_EQ(image.transparent_index(), 9);
  EXPECT_EQ(image.palette_color(3), (Rgb{255, 255, 255}));
  // The alpha must hold exactly width × height bytes, here 16.
  image.set_alpha(std::vector<uint8_t>(3));  // wrong size: refused
  EXPECT_FALSE(image.has_alpha());
  image.set_alpha(std::vector<uint8_t>(16, 128));
  EXPECT_TRUE(image.has_alpha());
  image.strip_alpha();
  EXPECT_FALSE(image.has_alpha());
  // An out-of-range palette index or pixel column yields a default Rgb rather than failing.
  EXPECT_EQ(image.palette_color(-1), Rgb{});
  EXPECT_EQ(image.pixel_color(4, 0), Rgb{});
}

TEST(ImageTest, DestroyEmptiesTheImage) {
  Image image = patterned(4, 4, 24);
  image.destroy();
  EXPECT_FALSE(image.is_valid());
  EXPECT_EQ(image.width(), 0);
  EXPECT_TRUE(image.palette().empty());
}

}  // namespace
}  // namespace imaging
