#include "decision/quarter_turn.h"

#include "frame/status.h"

namespace {

// Transposes an 8 x 8 bit block held as eight bytes, most significant bit first: bit j of
// byte i becomes bit i of byte j. The three exchange steps of the classic bit transpose.
void transpose_block(uint8_t block[8]) {
  uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x |= static_cast<uint64_t>(block[i]) << (56 - 8 * i);
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(x >> (56 - 8 * i));
}

}  // namespace

int32_t turn_page_quarter_clockwise(const PageBitmap* source, PageBitmap* turned) {
  page_bitmap_clear(turned);
  if (source == nullptr || turned == nullptr || source->first_row == nullptr || source->width <= 0 ||
      source->rows <= 0) {
    return STATUS_MISSING_ARGUMENT;
  }
  const int32_t width = source->width;
  const int32_t rows = source->rows;
  if (page_bitmap_init(width, rows, page_bitmap_stride(rows), source->ink_is_zero, turned) != STATUS_OK) {
    page_bitmap_clear(turned);
    return STATUS_OUT_OF_MEMORY;
  }
  const uint8_t blank = source->ink_is_zero ? 0xFF : 0x00;
  const int32_t data_bytes = (width + 7) / 8;
  // Blocks of eight source rows by eight columns become blocks of eight turned rows by eight
  // columns: source rows r0 .. r0 + 7 are turned columns r0 .. r0 + 7 (one byte), source
  // column x is turned row width - 1 - x.
  for (int32_t r0 = 0; r0 < rows; r0 += 8) {
    const uint8_t* source_rows[8];
    for (int32_t i = 0; i < 8; ++i) {
      source_rows[i] = r0 + i < rows ? source->first_row + static_cast<int64_t>(r0 + i) * source->stride : nullptr;
    }
    for (int32_t bx = 0; bx < data_bytes; ++bx) {
      uint8_t block[8];
      bool all_blank = true;
      for (int32_t i = 0; i < 8; ++i) {
        block[i] = source_rows[i] != nullptr ? source_rows[i][bx] : blank;
        all_blank = all_blank && block[i] == blank;
      }
      // Blank paper stays blank: the turned page starts as paper.
      if (all_blank) continue;
      transpose_block(block);
      for (int32_t j = 0; j < 8; ++j) {
        const int32_t x = bx * 8 + j;
        if (x >= width) break;
        turned->first_row[static_cast<int64_t>(width - 1 - x) * turned->stride + r0 / 8] = block[j];
      }
    }
  }
  return STATUS_OK;
}
