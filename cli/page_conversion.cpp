/*
 * Copies a decoded image into a PageBitmap. Depths other than 1 bit are reduced first, rows are
 * flipped so the bottom line comes first, and padding bits are forced to paper. page_has_ink then
 * scans only the bits within the width.
 */
#include "page_conversion.h"

#include <cstring>

#include "frame/status.h"

namespace cli {
namespace {

// The Rec. 601 weights scaled by 1000; the result is only compared, never scaled back.
int luminance(const imaging::Rgb& c) { return 299 * c.red + 587 * c.green + 114 * c.blue; }

// Mask of the data bits of the last byte of a row: the first (width mod 8) pixels, or all 8.
uint8_t last_byte_mask(int32_t width) {
  int32_t used = width % 8;
  // Width 13 leaves 5 used bits, and 0xFF << 3 gives 0xF8 once cast to a byte.
  return used == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF << (8 - used));
}

}  // namespace

int32_t page_from_image(const imaging::Image& image, PageBitmap* page) {
  if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) {
    return STATUS_MISSING_ARGUMENT;
  }
  const imaging::Image* bilevel = &image;
  imaging::Image reduced;
  if (image.bits_per_pixel() != 1) {
    // Any failure to copy or reduce is reported as short memory.
    if (!reduced.copy_from(image) || !reduced.decrease_to_1bpp()) return STATUS_OUT_OF_MEMORY;
    bilevel = &reduced;
  }
  // Ink is the darker palette entry; with two equal entries the 1 bits are taken as ink.
  int32_t ink_is_zero =
      luminance(bilevel->palette_color(0)) < luminance(bilevel->palette_color(1)) ? 1 : 0;

  const int32_t width = bilevel->width();
  const int32_t rows = bilevel->height();
  if (page_bitmap_init(rows, width, page_bitmap_stride(width), ink_is_zero, page) != 0) {
    return STATUS_OUT_OF_MEMORY;
  }
  const size_t data_bytes = static_cast<size_t>((width + 7) / 8);
  const uint8_t mask = last_byte_mask(width);
  const uint8_t blank = ink_is_zero ? 0xFF : 0x00;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* target = page->first_row + static_cast<size_t>(r) * page->stride;
    std::memcpy(target, bilevel->row(rows - 1 - r), data_bytes);
    uint8_t& last = target[data_bytes - 1];
    // Width 13 with ink as 0 bits gives data_bytes 2, mask 0xF8 and blank 0xFF, so the last 3 bits
    // of byte 1 become 1, which is paper.
    last = static_cast<uint8_t>((last & mask) | (blank & ~mask));
  }
  return STATUS_OK;
}

bool page_has_ink(const PageBitmap& page) {
  if (page.first_row == nullptr || page.width <= 0) return false;
  const size_t data_bytes = static_cast<size_t>((page.width + 7) / 8);
  const uint8_t mask = last_byte_mask(page.width);
  const uint8_t blank = page.ink_is_zero ? 0xFF : 0x00;
  for (int32_t r = 0; r < page.rows; ++r) {
    const uint8_t* row = page.first_row + static_cast<ptrdiff_t>(r) * page.stride;
    for (size_t k = 0; k + 1 < data_bytes; ++k) {
      if (row[k] != blank) return true;
    }
    // Only the masked bits of the last byte count, so padding left set never reads as ink.
    if (((row[data_bytes - 1] ^ blank) & mask) != 0) return true;
  }
  return false;
}

}  // namespace cli
