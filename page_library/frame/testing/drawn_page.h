// Test helpers: small pages drawn from rectangles of ink, in the library's row numbering
// (row 0 is the first row in memory, the bottom line of a bottom-up page).
#ifndef ORVANE_FRAME_TESTING_DRAWN_PAGE_H
#define ORVANE_FRAME_TESTING_DRAWN_PAGE_H

#include <cstdint>
#include <vector>

#include "frame/page_bitmap.h"

namespace drawtest {

// Columns [left, right), rows [first_row, last_row], both in the library's numbering.
struct InkBox {
  int32_t left, right, first_row, last_row;
};

// A blank page with the boxes inked. ink_is_zero picks how ink is stored.
inline PageBitmap draw_page(int32_t width, int32_t rows, const std::vector<InkBox>& boxes,
                            int32_t ink_is_zero = 1) {
  PageBitmap page{};
  page_bitmap_init(rows, width, page_bitmap_stride(width), ink_is_zero, &page);
  for (const InkBox& box : boxes) {
    for (int32_t y = box.first_row; y <= box.last_row; ++y) {
      for (int32_t x = box.left; x < box.right; ++x) {
        uint8_t& byte = page.first_row[y * page.stride + x / 8];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        byte = ink_is_zero ? static_cast<uint8_t>(byte & ~bit) : static_cast<uint8_t>(byte | bit);
      }
    }
  }
  return page;
}

// The boxes turned by half a turn on a width × rows page.
inline std::vector<InkBox> turn_boxes(const std::vector<InkBox>& boxes, int32_t width, int32_t rows) {
  std::vector<InkBox> turned;
  for (const InkBox& b : boxes) {
    turned.push_back({width - b.right, width - b.left, rows - 1 - b.last_row, rows - 1 - b.first_row});
  }
  return turned;
}

// One line of letter-like blocks 8 columns wide and 3 apart, standing on base_row. Each
// entry of heights is one letter's number of rows above base_row (its last row is
// base_row + height - 1).
inline std::vector<InkBox> letter_line(int32_t left, int32_t base_row, const std::vector<int32_t>& heights) {
  std::vector<InkBox> boxes;
  int32_t x = left;
  for (int32_t h : heights) {
    boxes.push_back({x, x + 8, base_row, base_row + h - 1});
    x += 11;
  }
  return boxes;
}

inline std::vector<uint8_t> bytes_of(const PageBitmap& page) {
  return std::vector<uint8_t>(page.pixels, page.pixels + page.byte_size);
}

}  // namespace drawtest

#endif  // ORVANE_FRAME_TESTING_DRAWN_PAGE_H
