#include "frame/half_turn.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frame/page_bitmap.h"

namespace {

bool pixel(const PageBitmap& page, int32_t x, int32_t y) {
  return (page.first_row[y * page.stride + x / 8] >> (7 - x % 8)) & 1;
}

// A page of random bytes, padding included, so that stray padding bits would show. A
// patchy page is mostly stretches of bytes 0x00 and 0xFF, like paper and solid ink, with a
// random byte here and there: the turn takes a shortcut over uniform stretches.
PageBitmap random_page(int32_t width, int32_t rows, int32_t ink_is_zero, uint32_t seed,
                       bool patchy = false) {
  PageBitmap page{};
  page_bitmap_init(rows, width, page_bitmap_stride(width), ink_is_zero, &page);
  std::mt19937 generator(seed);
  uint8_t stretch = 0x00;
  for (int32_t k = 0; k < page.byte_size; ++k) {
    const uint32_t draw = generator();
    if (!patchy) {
      page.pixels[k] = static_cast<uint8_t>(draw);
      continue;
    }
    if (draw % 16 == 0) stretch = static_cast<uint8_t>(~stretch);
    page.pixels[k] = draw % 16 == 1 ? static_cast<uint8_t>(draw >> 8) : stretch;
  }
  return page;
}

PageBitmap turned(const PageBitmap& source) {
  PageBitmap target{};
  page_bitmap_init(source.rows, source.width, page_bitmap_stride(source.width), source.ink_is_zero,
                   &target);
  EXPECT_EQ(turn_half(&source, &target), 0);
  return target;
}

TEST(TurnedSize, QuarterTurnsAreExact) {
  struct Case {
    int32_t width, rows;
    double angle;
    int32_t turned_width, turned_rows;
  };
  const Case cases[] = {
      {2480, 3508, 180, 2480, 3508}, {2480, 3508, -180, 2480, 3508}, {2480, 3508, 540, 2480, 3508},
      {4961, 7016, 180, 4961, 7016}, {2480, 3508, 0, 2480, 3508},    {2480, 3508, 90, 3508, 2480},
      {2480, 3508, 270, 3508, 2480}, {10, 20, 45, 22, 22},           {100, 0, 30, 87, 50},
  };
  for (const Case& c : cases) {
    int32_t w = -1, r = -1;
    turned_size(c.width, c.rows, c.angle, &w, &r);
    EXPECT_EQ(w, c.turned_width) << c.angle;
    EXPECT_EQ(r, c.turned_rows) << c.angle;
  }
}

TEST(TurnHalf, WorkedExample) {
  PageBitmap source{};
  ASSERT_EQ(page_bitmap_init(2, 10, 4, 1, &source), 0);
  const uint8_t source_bytes[8] = {0xD0, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00};
  std::copy(source_bytes, source_bytes + 8, source.pixels);
  PageBitmap target = turned(source);
  const std::vector<uint8_t> expected = {0xC0, 0x00, 0xFF, 0xFF, 0x82, 0xC0, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(target.pixels, target.pixels + 8), expected);
  page_bitmap_clear(&source);
  page_bitmap_clear(&target);
}

// Every width up to 200 covers every bit alignment both in the byte-at-a-time tail and in
// the eight-byte groups (rows of 8 data bytes or more start at width 57).
TEST(TurnHalf, MovesEveryPixelToItsTurnedPlaceAndBackAgain) {
  for (int32_t width = 1; width <= 200; ++width) {
    for (int32_t rows : {1, 2, 3, 7}) {
      for (int32_t ink_is_zero : {0, 1}) {
        for (bool patchy : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "width " << width << " rows " << rows << " ink_is_zero "
                                            << ink_is_zero << (patchy ? " patchy" : ""));
          PageBitmap source = random_page(width, rows, ink_is_zero, width * 31 + rows, patchy);
          PageBitmap once = turned(source);
          PageBitmap twice = turned(once);
          ASSERT_EQ(once.width, width);
          ASSERT_EQ(once.rows, rows);
          ASSERT_EQ(once.stride, source.stride);
          int32_t misplaced = 0, not_back = 0;
          for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < width; ++x) {
              misplaced += pixel(once, width - 1 - x, rows - 1 - y) != pixel(source, x, y);
              not_back += pixel(twice, x, y) != pixel(source, x, y);
            }
          }
          EXPECT_EQ(misplaced, 0);
          EXPECT_EQ(not_back, 0);
          // Beyond the width: zero bits in the last data byte, the fill after it.
          const int32_t data_bytes = (width + 7) / 8;
          const uint8_t fill = ink_is_zero ? 0xFF : 0x00;
          for (int32_t y = 0; y < rows; ++y) {
            const uint8_t* row = once.first_row + y * once.stride;
            if (width % 8 != 0) {
              EXPECT_EQ(row[data_bytes - 1] & (0xFF >> (width % 8)), 0) << y;
            }
            for (int32_t k = data_bytes; k < once.stride; ++k) EXPECT_EQ(row[k], fill) << y << " " << k;
          }
          page_bitmap_clear(&source);
          page_bitmap_clear(&once);
          page_bitmap_clear(&twice);
        }
      }
    }
  }
}

TEST(TurnHalf, WholeBytesAreReversedAndMirrored) {
  PageBitmap source{};
  ASSERT_EQ(page_bitmap_init(1, 16, 4, 0, &source), 0);
  source.pixels[0] = 0x01;
  source.pixels[1] = 0xC2;
  PageBitmap target = turned(source);
  EXPECT_EQ(target.pixels[0], 0x43);
  EXPECT_EQ(target.pixels[1], 0x80);
  page_bitmap_clear(&source);
  page_bitmap_clear(&target);
}

TEST(TurnHalf, BlankPaperStaysBlank) {
  for (int32_t ink_is_zero : {0, 1}) {
    PageBitmap source{};
    ASSERT_EQ(page_bitmap_init(9, 2480, 312, ink_is_zero, &source), 0);
    PageBitmap target = turned(source);
    // Blank paper is all ink-free bits within the width; the last byte's padding is 0 and
    // the padding bytes keep the fill.
    const uint8_t paper = ink_is_zero ? 0xFF : 0x00;
    for (int32_t y = 0; y < 9; ++y) {
      for (int32_t k = 0; k < 312; ++k) EXPECT_EQ(target.first_row[y * 312 + k], paper);
    }
    page_bitmap_clear(&source);
    page_bitmap_clear(&target);
  }
}

}  // namespace
