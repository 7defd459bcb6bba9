// The packed DIB in a global block: copy_to_global and create_from_global.
#include <gtest/gtest.h>

#include <cstring>

#include "image.h"
#include "picture_checks.h"

namespace imaging {
namespace {

// Reads a 32-bit little-endian value, the byte order of DIB headers. The top byte is widened to
// uint32_t before the shift, so shifting it by 24 cannot reach the sign bit of an int.
uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
// Stores v low byte first, the inverse of u32.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A global block holding a copy of bytes.
HGLOBAL block_of(const std::vector<uint8_t>& bytes) {
  // GHND asks for a movable, zero-filled block of exactly bytes.size() bytes. Each test frees it
  // with GlobalFree.
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  // The block is left unlocked, so a test can check that create_from_global leaves the lock count
  // at zero.
  GlobalUnlock(block);
  return block;
}

std::vector<uint8_t> bytes_of(HGLOBAL block) {
  const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
  // The copy covers GlobalSize(block), so the checks see the whole block as it was sized.
  std::vector<uint8_t> bytes(p, p + GlobalSize(block));
  GlobalUnlock(block);
  return bytes;
}

Image colour_image() {
  Image image;
  image.create(testing::kPictureWidth, testing::kPictureHeight, 24);
  for (int y = 0; y < testing::kPictureHeight; ++y) {
    for (int x = 0; x < testing::kPictureWidth; ++x) {
      const Rgb c = testing::colour_picture(x, y);
      // Rows of 24 bpp hold blue, green, red per pixel, hence the reversed order below.
      uint8_t* p = image.row(y) + 3 * x;
      p[0] = c.blue;
      p[1] = c.green;
      p[2] = c.red;
    }
  }
  return image;
}

TEST(ImageGlobalTest, RoundTripKeepsPixelsPaletteAndResolutionAtEveryDepth) {
  // Each depth gets its own picture: the bilevel test image at 1 bpp, the colour picture at 24
  // bpp, and an index ramp at 4 and 8 bpp.
  for (int bpp : {1, 4, 8, 24}) {
    Image image = colour_image();
    if (bpp == 1) {
      image = testing::bilevel_image(testing::kPictureWidth, testing::kPictureHeight);
    } else if (bpp != 24) {
      Image indexed;
      indexed.create(testing::kPictureWidth, testing::kPictureHeight, bpp);
      for (int y = 0; y < testing::kPictureHeight; ++y) {
        for (int x = 0; x < testing::kPictureWidth; ++x) {
          // The ramp wraps at the palette size. At 4 bpp, pixel (3, 0) gets 3 and pixel (15, 2)
          // gets 17 % 16 = 1.
          const int v = (x + y) % (1 << bpp);
          uint8_t* r = indexed.row(y);
          // create zeroes the pixels, so OR-ing a nibble in is enough. An even x fills the high
          // nibble of byte x >> 1 and an odd x fills the low one.
          if (bpp == 8) r[x] = static_cast<uint8_t>(v);
          else r[x >> 1] |= static_cast<uint8_t>(v << ((x & 1) ? 0 : 4));
        }
      }
      // One entry is moved off the grey ramp, so the round trip must carry the palette itself and
      // not just the indices.
      indexed.set_palette_color(3, Rgb{10, 20, 30});
      image = indexed;
    }
    // 300 x 150 dpi become 11811 and 5906 pixels per metre (300 / 0.0254 = 11811.02; 150 / 0.0254
    // = 5905.5, rounded up). They are checked at header offsets 24 and 28.
    image.set_resolution(300, 150);
    HGLOBAL block = image.copy_to_global();
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> dib = bytes_of(block);
    // Two, 16 or 256 four-byte palette entries follow the 40-byte header; 24 bpp has none.
    const size_t palette_entries = bpp == 24 ? 0 : size_t{1} << bpp;
    EXPECT_EQ(u32(&dib[0]), 40u);
    EXPECT_EQ(u32(&dib[4]), 13u);
    EXPECT_EQ(u32(&dib[8]), 7u);  // positive: bottom-up
    // Offset 14 holds the bit count, 16 the compression (0, none) and 32 the number of palette
    // entries used.
    EXPECT_EQ(dib[14], bpp);
    EXPECT_EQ(u32(&dib[16]), 0u);
    EXPECT_EQ(u32(&dib[24]), 11811u);  // 300 dpi in pixels per metre
    EXPECT_EQ(u32(&dib[28]), 5906u);
    EXPECT_EQ(u32(&dib[32]), palette_entries);
    // For the 13 x 7 picture at 24 bpp the stride is 40 bytes, so the block is 40 + 0 + 7 × 40 =
    // 320 bytes.
    EXPECT_EQ(dib.size(), 40 + 4 * palette_entries + image.row_stride() * 7u);
    // The bottom row of the image comes first.
    EXPECT_EQ(0, std::memcmp(&dib[40 + 4 * palette_entries], image.row(6), image.row_stride()));

    Image back;
    ASSERT_TRUE(back.create_from_global(block)) << back.last_error();
    EXPECT_TRUE(testing::same_image(back, image)) << bpp;
    // A lock count of zero shows that create_from_global released every lock it took.
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(bytes_of(block), dib);  // only read
    GlobalFree(block);
  }
}

TEST(ImageGlobalTest, OneBitBlockHasThePageLibraryLayout) {
  Image page = testing::bilevel_image(40, 3);
  HGLOBAL block = page.copy_to_global();
  const std::vector<uint8_t> dib = bytes_of(block);
  ASSERT_EQ(dib.size(), 48u + 8 * 3);
  // A 40-pixel row at 1 bpp is 8 bytes, so 3 rows plus a two-entry palette make 40 + 8 + 24 bytes.
  // Entry 0 sits at offset 40 and entry 1 at offset 44.
  EXPECT_EQ(dib[40] | dib[41] | dib[42], 0);  // entry 0 black
  EXPECT_EQ(dib[44] & dib[45] & dib[46], 255);
  // The first stored row, at offset 48, is the image's bottom row.
  EXPECT_EQ(0, std::memcmp(&dib[48], page.row(2), 8));
  GlobalFree(block);
}

// A 2 x 2 8-bpp DIB with the given resolution and height sign.
std::vector<uint8_t> small_dib(int32_t x_ppm, int32_t y_ppm, bool top_down) {
  // The buffer holds the header, 256 palette entries and two rows of 4 bytes each: two 8-bpp
  // pixels padded to the 4-byte row boundary.
  std::vector<uint8_t> dib(40 + 4 * 256 + 2 * 4, 0);
  put32(&dib[0], 40);
  put32(&dib[4], 2);
  // A negative height marks rows stored top row first.
  put32(&dib[8], top_down ? static_cast<uint32_t>(-2) : 2);
  // One plane; the compression at offset 16 stays 0 from the zero fill.
  dib[12] = 1;
  dib[14] = 8;
  put32(&dib[24], static_cast<uint32_t>(x_ppm));
  put32(&dib[28], static_cast<uint32_t>(y_ppm));
  for (int i = 0; i < 256; ++i) dib[40 + 4 * i] = dib[41 + 4 * i] = dib[42 + 4 * i] = static_cast<uint8_t>(i);
  const size_t rows = 40 + 4 * 256;
  // Each stored row holds two pixels, so the second row starts 4 bytes later, at rows + 4.
  dib[rows] = 1;  // first stored row
  dib[rows + 1] = 2;
  dib[rows + 4] = 3;  // second stored row
  dib[rows + 5] = 4;
  return dib;
}

TEST(ImageGlobalTest, ResolutionIsPixelsPerMetreTimes0254RoundedOr96) {
  struct Case {
    int32_t ppm;
    int dpi;
  };
  // 11811 × 0.0254 = 299.9994, which rounds to 300. 19 gives 0.48, which rounds to 0 and so reads
  // as 96, while 20 gives 0.508, which rounds to 1.
  const Case cases[] = {{0, 96}, {3780, 96}, {11811, 300}, {2835, 72}, {23622, 600}, {19, 0 + 96}, {20, 1}};
  for (const Case& c : cases) {
    HGLOBAL block = block_of(small_dib(c.ppm, c.ppm, false));
    Image image;
    ASSERT_TRUE(image.create_from_global(block)) << image.last_error();
    EXPECT_EQ(image.x_resolution(), c.dpi) << c.ppm;
    EXPECT_EQ(image.y_resolution(), c.dpi) << c.ppm;
    GlobalFree(block);
  }
}

TEST(ImageGlobalTest, TopDownAndBottomUpBlocksGiveTheSamePicture) {
  for (bool top_down : {false, true}) {
    HGLOBAL block = block_of(small_dib(0, 0, top_down));
    Image image;
    ASSERT_TRUE(image.create_from_global(block)) << image.last_error();
    // Bottom-up storage puts the first stored row at the image's row 1 (the lower of the two);
    // top-down storage puts it at row 0.
    const int first_stored = top_down ? 0 : 1;
    EXPECT_EQ(image.row(first_stored)[0], 1);
    EXPECT_EQ(image.row(first_stored)[1], 2);
    EXPECT_EQ(image.row(1 - first_stored)[0], 3);
    GlobalFree(block);
  }
}

TEST(ImageGlobalTest, ShortOrBadBlocksAreRefusedWithoutReadingPastTheirEnd) {
  std::vector<uint8_t> dib = small_dib(0, 0, false);
  struct Case {
    size_t size;
    const char* error;
  };
  // The full block is 40 + 1024 + 8 = 1072 bytes. Three bytes short cuts into the last row, 440
  // bytes hold only 100 of the 256 palette entries, and 30 or 2 bytes cannot hold the 40-byte
  // header.
  const Case cases[] = {
      {dib.size() - 3, "truncated DIB pixel data"},
      {40 + 4 * 100, "truncated DIB palette"},
      {30, "truncated DIB header"},
      {2, "truncated DIB header"},
  };
  for (const Case& c : cases) {
    HGLOBAL block = block_of(std::vector<uint8_t>(dib.begin(), dib.begin() + c.size));
    Image image;
    // The image is valid first, to show that a refused block leaves it empty rather than
    // unchanged.
    image.create(3, 3, 8);
    EXPECT_FALSE(image.create_from_global(block));
    EXPECT_FALSE(image.is_valid());
    EXPECT_EQ(image.last_error(), c.error) << c.size;
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
    GlobalFree(block);
  }
  Image image;
  EXPECT_FALSE(image.create_from_global(nullptr));
  EXPECT_EQ(image.last_error(), "not a memory block");

  // 60000 rows of 4 bytes are far more than the 1072-byte block holds, so the block is refused as
  // truncated.
  put32(&dib[8], 60000);  // a height the block cannot hold
  HGLOBAL block = block_of(dib);
  EXPECT_FALSE(image.create_from_global(block));
  EXPECT_EQ(image.last_error(), "truncated DIB pixel data");
  GlobalFree(block);
}

}  // namespace
}  // namespace imaging
