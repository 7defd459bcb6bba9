/*
 * Tests turn_page_quarter_clockwise on patterned pages of several sizes and both ink polarities,
 * checking the turned size, stride, polarity, every pixel's new place and blank padding bits. Four
 * turns in a row must give back the original bytes. A second test covers missing arguments, an
 * empty source, and a failed allocation that must leave turned without pixels and no memory
 * outstanding.
 */
#include "decision/quarter_turn.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame/allocator.h"
#include "frame/status.h"
#include "frame/testing/drawn_page.h"

namespace {

// Bits are read most significant first, and the row offset is computed in 64 bits so a negative
// stride also works; for example, x = 10 reads byte 1 shifted right by 5.
bool ink_at(const PageBitmap& page, int32_t x, int32_t row) {
  const uint8_t byte = page.first_row[static_cast<int64_t>(row) * page.stride + x / 8];
  const bool bit = (byte >> (7 - x % 8)) & 1;
  return page.ink_is_zero ? !bit : bit;
}

// A page with ink in a pattern that no symmetry maps onto itself.
PageBitmap patterned_page(int32_t width, int32_t rows, int32_t ink_is_zero) {
  std::vector<drawtest::InkBox> boxes;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t x = 0; x < width; ++x) {
      if ((x * 7 + row * 3 + x * row) % 5 < 2) boxes.push_back({x, x + 1, row, row});
    }
  }
  return drawtest::draw_page(width, rows, boxes, ink_is_zero);
}

TEST(QuarterTurn, EveryPixelMovesAQuarterClockwise) {
  struct Case {
    int32_t width, rows;
  };
  // Sizes on both sides of whole bytes and of the eight-row blocks, and a single pixel.
  const Case cases[] = {{1, 1}, {7, 5}, {8, 8}, {9, 17}, {33, 3}, {16, 9}, {3, 40}};
  for (const Case& c : cases) {
    for (const int32_t ink_is_zero : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << c.width << " x " << c.rows << " ink_is_zero " << ink_is_zero);
      PageBitmap page = patterned_page(c.width, c.rows, ink_is_zero);
      PageBitmap turned{};
      ASSERT_EQ(turn_page_quarter_clockwise(&page, &turned), STATUS_OK);
      ASSERT_EQ(turned.width, c.rows);
      ASSERT_EQ(turned.rows, c.width);
      EXPECT_EQ(turned.ink_is_zero, ink_is_zero);
      EXPECT_EQ(turned.stride, page_bitmap_stride(c.rows));
      for (int32_t row = 0; row < c.rows; ++row) {
        for (int32_t x = 0; x < c.width; ++x) {
          // Checks the header's mapping, where source pixel (x, row) lands at turned pixel (row,
          // width - 1 - x).
          ASSERT_EQ(ink_at(turned, row, c.width - 1 - x), ink_at(page, x, row)) << "at " << x << ", " << row;
        }
      }
      // The bits beyond the width of a turned row are paper.
      for (int32_t row = 0; row < turned.rows; ++row) {
        for (int32_t x = turned.width; x < turned.stride * 8; ++x) ASSERT_FALSE(ink_at(turned, x, row));
      }
      // Four quarter turns give the very bytes back.
      PageBitmap again{};
      PageBitmap current{};
      ASSERT_EQ(page_bitmap_copy(&turned, &current), STATUS_OK);
      // Three more turns make four in total. again must be reset after current takes over its
      // pixels, because the turn clears its output first and would otherwise free the very pixels
      // it is about to read.
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(turn_page_quarter_clockwise(&current, &again), STATUS_OK);
        page_bitmap_clear(&current);
        current = again;
        again = PageBitmap{};
      }
      EXPECT_EQ(drawtest::bytes_of(current), drawtest::bytes_of(page));
      page_bitmap_clear(&current);
      page_bitmap_clear(&turned);
      page_bitmap_clear(&page);
    }
  }
}

TEST(QuarterTurn, MissingArgumentsAndShortMemory) {
  PageBitmap page = patterned_page(12, 6, 1);
  PageBitmap turned{};
  EXPECT_EQ(turn_page_quarter_clockwise(nullptr, &turned), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(turn_page_quarter_clockwise(&page, nullptr), STATUS_MISSING_ARGUMENT);
  PageBitmap empty{};
  // A source without pixels is refused with the same status as a null pointer.
  EXPECT_EQ(turn_page_quarter_clockwise(&empty, &turned), STATUS_MISSING_ARGUMENT);
  const int64_t outstanding = alloc_outstanding();
  // The turn's allocation is made to fail; afterwards turned must hold no pixels and the
  // outstanding count must be unchanged.
  alloc_fail_at(1);
  EXPECT_EQ(turn_page_quarter_clockwise(&page, &turned), STATUS_OUT_OF_MEMORY);
  alloc_fail_at(0);
  EXPECT_EQ(turned.pixels, nullptr);
  EXPECT_EQ(alloc_outstanding(), outstanding);
  page_bitmap_clear(&page);
}

}  // namespace
