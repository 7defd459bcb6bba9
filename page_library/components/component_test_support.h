// Test fixtures of the component stage: small pages drawn as text grids, packed the way
// the library reads them, and a pixel-by-pixel reference (runs and 8-connected flood fill)
// to check the stage against.
#ifndef ORVANE_COMPONENTS_COMPONENT_TEST_SUPPORT_H
#define ORVANE_COMPONENTS_COMPONENT_TEST_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/analysis_params.h"

namespace component_test {

// A packed bilevel page, row 0 first, rows padded to 32-bit words, first pixel in the most
// significant bit. Padding bits hold ink on purpose: the stage must never read them as ink.
struct PackedPage {
  int32_t width = 0;
  int32_t rows = 0;
  int32_t stride = 0;
  bool ink_is_zero = false;
  std::vector<uint8_t> bytes;

  bool ink(int32_t x, int32_t r) const {
    const int bit = (bytes[size_t(r) * stride + x / 8] >> (7 - x % 8)) & 1;
    return ink_is_zero ? bit == 0 : bit == 1;
  }
  void set(int32_t x, int32_t r, bool ink) {
    uint8_t& byte = bytes[size_t(r) * stride + x / 8];
    const uint8_t bit = uint8_t(0x80 >> (x % 8));
    if (ink != ink_is_zero) byte |= bit; else byte &= uint8_t(~bit);
  }
  // Parameters over this page's bytes (the page must outlive them).
  AnalysisParams params(uint32_t flags = 0) const {
    AnalysisParams p{};
    p.rows = rows;
    p.width = width;
    p.stride = stride;
    p.flags = flags;
    p.ink_is_zero = ink_is_zero ? 1 : 0;
    p.first_row = bytes.empty() ? nullptr : bytes.data();
    return p;
  }
};

inline int32_t packed_stride(int32_t width) { return ((width + 31) / 32) * 4; }

// A blank page whose padding bits are all ink.
inline PackedPage blank_page(int32_t width, int32_t rows, bool ink_is_zero) {
  PackedPage page;
  page.width = width;
  page.rows = rows;
  page.stride = packed_stride(width);
  page.ink_is_zero = ink_is_zero;
  const uint8_t ink_byte = ink_is_zero ? 0x00 : 0xFF;
  page.bytes.assign(size_t(page.stride) * rows, ink_byte);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t x = 0; x < width; ++x) page.set(x, r, false);
  }
  return page;
}

// A page drawn as text, one string per row (row 0 first): '.' or ' ' is paper, any other
// character is ink. All rows are as wide as the longest.
inline PackedPage page_from_grid(const std::vector<std::string>& grid, bool ink_is_zero) {
  int32_t width = 0;
  for (const std::string& line : grid) width = std::max(width, int32_t(line.size()));
  PackedPage page = blank_page(width, int32_t(grid.size()), ink_is_zero);
  for (int32_t r = 0; r < page.rows; ++r) {
    for (int32_t x = 0; x < int32_t(grid[r].size()); ++x) {
      const char c = grid[r][x];
      if (c != '.' && c != ' ') page.set(x, r, true);
    }
  }
  return page;
}

struct RefRun {
  int32_t start, end;
  bool operator==(const RefRun&) const = default;
};

// The runs of one row, found pixel by pixel.
inline std::vector<RefRun> reference_runs(const PackedPage& page, int32_t r) {
  std::vector<RefRun> runs;
  for (int32_t x = 0; x < page.width;) {
    if (!page.ink(x, r)) { ++x; continue; }
    const int32_t start = x;
    while (x < page.width && page.ink(x, r)) ++x;
    runs.push_back({start, x});
  }
  return runs;
}

// 8-connected components by flood fill, numbered in the raster order of their first
// pixels. Returns the component of every pixel (-1 for paper), row-major; count receives
// the number of components.
inline std::vector<int32_t> flood_fill_components(const PackedPage& page, int32_t* count) {
  std::vector<int32_t> id(size_t(page.width) * page.rows, -1);
  std::vector<std::pair<int32_t, int32_t>> stack;
  int32_t next = 0;
  for (int32_t r = 0; r < page.rows; ++r) {
    for (int32_t x = 0; x < page.width; ++x) {
      if (!page.ink(x, r) || id[size_t(r) * page.width + x] >= 0) continue;
      id[size_t(r) * page.width + x] = next;
      stack.push_back({x, r});
      while (!stack.empty()) {
        const auto [cx, cr] = stack.back();
        stack.pop_back();
        for (int32_t dr = -1; dr <= 1; ++dr) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t nx = cx + dx, nr = cr + dr;
            if (nx < 0 || nr < 0 || nx >= page.width || nr >= page.rows) continue;
            int32_t& slot = id[size_t(nr) * page.width + nx];
            if (slot >= 0 || !page.ink(nx, nr)) continue;
            slot = next;
            stack.push_back({nx, nr});
          }
        }
      }
      ++next;
    }
  }
  *count = next;
  return id;
}

}  // namespace component_test

#endif  // ORVANE_COMPONENTS_COMPONENT_TEST_SUPPORT_H
