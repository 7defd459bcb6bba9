#include "frame/page_bitmap.h"

#include <cstdlib>
#include <cstring>

#include "frame/allocator.h"
#include "frame/analysis_workspace.h"
#include "frame/status.h"

namespace {

// Offsets of the fields of the packed DIB that the exchange reads or writes.
constexpr int32_t kDibHeaderSize = 40;
constexpr int32_t kOffsetHeaderSize = 0;
constexpr int32_t kOffsetWidth = 4;
constexpr int32_t kOffsetHeight = 8;
constexpr int32_t kOffsetPlanes = 12;
constexpr int32_t kOffsetBitsPerPixel = 14;
constexpr int32_t kOffsetCompression = 16;
constexpr int32_t kOffsetImageSize = 20;
constexpr int32_t kOffsetColoursUsed = 32;
constexpr int32_t kOffsetImportantColours = 36;
constexpr int32_t kOffsetPaletteEntry0 = 40;
constexpr int32_t kOffsetPaletteEntry1 = 44;
constexpr int32_t kPaletteColours = 2;
constexpr int32_t kUncompressed = 0;  // BI_RGB: plain rows, the only layout the import reads
constexpr uint8_t kWhite = 0xFF;

int32_t read_i32(const uint8_t* bytes, int32_t offset) {
  uint32_t value = uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
                   uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
  return static_cast<int32_t>(value);
}

int32_t read_u16(const uint8_t* bytes, int32_t offset) {
  return int32_t{bytes[offset]} | int32_t{bytes[offset + 1]} << 8;
}

void write_u32(uint8_t* bytes, int32_t offset, uint32_t value) {
  for (int32_t k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

void write_u16(uint8_t* bytes, int32_t offset, uint32_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void write_colour(uint8_t* bytes, int32_t offset, uint8_t level) {
  bytes[offset] = level;      // blue
  bytes[offset + 1] = level;  // green
  bytes[offset + 2] = level;  // red
  bytes[offset + 3] = 0;      // reserved
}

// page_bitmap_init without the blank fill, for callers that overwrite every byte.
int32_t init_storage(int32_t rows, int32_t width, int32_t stride, int32_t ink_is_zero,
                     bool blank, PageBitmap* bitmap, KeptBlock* spare) {
  const int64_t row_bytes = stride < 0 ? -static_cast<int64_t>(stride) : stride;
  const int64_t byte_size = rows < 0 ? -1 : rows * row_bytes;
  bitmap->record_size = static_cast<int32_t>(sizeof(PageBitmap));
  bitmap->rows = rows;
  bitmap->width = width;
  bitmap->stride = stride;
  bitmap->ink_is_zero = ink_is_zero;
  bitmap->byte_size = byte_size > INT32_MAX || byte_size < 0 ? 0 : static_cast<int32_t>(byte_size);
  bitmap->pixels = nullptr;
  // A size that does not fit the record (or a negative row count) can never be stored.
  if (byte_size > INT32_MAX || byte_size < 0) return STATUS_OUT_OF_MEMORY;
  if (bitmap->byte_size > 0) {
    bool reused = false;
    bitmap->pixels = static_cast<uint8_t*>(
        spare != nullptr ? take_kept_block(spare, bitmap->byte_size, &reused)
                         : zero_alloc(bitmap->byte_size, 1));
    if (bitmap->pixels == nullptr) return STATUS_OUT_OF_MEMORY;
    if (blank && ink_is_zero == 1) {
      std::memset(bitmap->pixels, kWhite, bitmap->byte_size);
    } else if (blank && reused) {
      std::memset(bitmap->pixels, 0, bitmap->byte_size);
    }
  }
  if (stride < 0) {
    bitmap->bottom_up = 1;
    bitmap->first_row = bitmap->pixels == nullptr
                            ? nullptr
                            : bitmap->pixels + static_cast<int64_t>(rows - 1) * row_bytes;
  } else {
    bitmap->bottom_up = 0;
    bitmap->first_row = bitmap->pixels;
  }
  return STATUS_OK;
}

// The import of page_bitmap_from_dib from the locked bytes of a block of block_size bytes.
// Returns null when the page is refused or memory is short; nothing is left allocated.
PageBitmap* import_locked_dib(const uint8_t* bytes, uint64_t block_size, KeptBlock* spare) {
  if (block_size < static_cast<uint64_t>(kDibPixelOffset)) return nullptr;
  // The palette and the rows are read at the places of a 40-byte header; under a core
  // (12-byte) or a V4 or V5 (108 or 124-byte) header they lie elsewhere, and compressed or
  // bit-field rows are not plain rows: analysing such a block would read the wrong bytes.
  if (read_i32(bytes, kOffsetHeaderSize) != kDibHeaderSize) return nullptr;
  if (read_i32(bytes, kOffsetCompression) != kUncompressed) return nullptr;
  if (read_u16(bytes, kOffsetBitsPerPixel) != 1) return nullptr;
  const int64_t width = std::llabs(static_cast<int64_t>(read_i32(bytes, kOffsetWidth)));
  const int32_t height = read_i32(bytes, kOffsetHeight);
  const int64_t rows = std::llabs(static_cast<int64_t>(height));
  if (width > INT32_MAX || rows > INT32_MAX) return nullptr;
  const int32_t stride = page_bitmap_stride(static_cast<int32_t>(width));
  const int64_t pixel_bytes = static_cast<int64_t>(stride) * rows;
  if (pixel_bytes > INT32_MAX) return nullptr;
  if (block_size < static_cast<uint64_t>(kDibPixelOffset + pixel_bytes)) return nullptr;

  PageBitmap* bitmap = zero_alloc_array<PageBitmap>(1);
  if (bitmap == nullptr) return nullptr;
  const uint8_t* palette0 = bytes + kOffsetPaletteEntry0;
  const int32_t ink_is_zero = palette0[0] == 0 && palette0[1] == 0 && palette0[2] == 0;
  if (init_storage(static_cast<int32_t>(rows), static_cast<int32_t>(width), stride, ink_is_zero,
                   false, bitmap, spare) != STATUS_OK) {
    zero_free(bitmap);
    return nullptr;
  }
  if (pixel_bytes == 0) return bitmap;
  const uint8_t* source = bytes + kDibPixelOffset;
  if (height >= 0) {
    std::memcpy(bitmap->first_row, source, pixel_bytes);
  } else {
    // A top-down DIB: bring its rows into bottom-up order, so that row 0 is the bottom
    // line of the page like in every other page the library sees.
    const int32_t last = static_cast<int32_t>(rows) - 1;
    for (int32_t r = 0; r <= last; ++r) {
      std::memcpy(bitmap->first_row + static_cast<int64_t>(r) * stride,
                  source + static_cast<int64_t>(last - r) * stride, stride);
    }
  }
  return bitmap;
}

}  // namespace

int32_t page_bitmap_stride(int32_t width) {
  return static_cast<int32_t>(((static_cast<int64_t>(width) + 31) >> 3) & ~int64_t{3});
}

int32_t page_bitmap_init(int32_t rows, int32_t width, int32_t stride, int32_t ink_is_zero,
                         PageBitmap* bitmap, KeptBlock* spare) {
  if (bitmap == nullptr) return STATUS_MISSING_ARGUMENT;
  return init_storage(rows, width, stride, ink_is_zero, true, bitmap, spare);
}

void page_bitmap_clear(PageBitmap* bitmap) {
  if (bitmap == nullptr) return;
  zero_free(bitmap->pixels);
  *bitmap = PageBitmap{};
}

int32_t page_bitmap_copy(const PageBitmap* source, PageBitmap* target, KeptBlock* spare) {
  if (source == nullptr || target == nullptr) return STATUS_MISSING_ARGUMENT;
  if (source->pixels == nullptr && source->byte_size > 0) return STATUS_MISSING_ARGUMENT;
  target->pixels = nullptr;
  int32_t status = init_storage(source->rows, source->width, source->stride,
                                source->ink_is_zero, false, target, spare);
  if (status != STATUS_OK) return status;
  // The storage is copied whole, so a backwards-running source keeps its memory layout.
  if (target->byte_size > 0) std::memcpy(target->pixels, source->pixels, target->byte_size);
  return STATUS_OK;
}

PageBitmap* page_bitmap_from_dib(HGLOBAL block, KeptBlock* spare) {
  const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) return nullptr;
  PageBitmap* bitmap = import_locked_dib(bytes, GlobalSize(block), spare);
  GlobalUnlock(block);
  return bitmap;
}

HGLOBAL page_bitmap_to_dib(const PageBitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  const int64_t row_bytes = bitmap->stride < 0 ? -static_cast<int64_t>(bitmap->stride) : bitmap->stride;
  const int64_t pixel_bytes = static_cast<int64_t>(bitmap->rows) * row_bytes;
  if (pixel_bytes < 0 || pixel_bytes > INT32_MAX) return nullptr;
  if (pixel_bytes != 0 && bitmap->pixels == nullptr) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                              static_cast<SIZE_T>(pixel_bytes + kDibPixelOffset));
  if (block == nullptr) return nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  write_u32(bytes, kOffsetHeaderSize, kDibHeaderSize);
  write_u32(bytes, kOffsetWidth, static_cast<uint32_t>(bitmap->width));
  write_u32(bytes, kOffsetHeight, static_cast<uint32_t>(bitmap->rows));
  write_u16(bytes, kOffsetPlanes, 1);
  write_u16(bytes, kOffsetBitsPerPixel, 1);
  write_u32(bytes, kOffsetImageSize, static_cast<uint32_t>(pixel_bytes));
  write_u32(bytes, kOffsetColoursUsed, kPaletteColours);
  write_u32(bytes, kOffsetImportantColours, kPaletteColours);
  const uint8_t entry0 = bitmap->ink_is_zero != 0 ? 0 : kWhite;
  write_colour(bytes, kOffsetPaletteEntry0, entry0);
  write_colour(bytes, kOffsetPaletteEntry1, static_cast<uint8_t>(kWhite - entry0));
  if (pixel_bytes > 0 && bitmap->stride > 0) {
    std::memcpy(bytes + kDibPixelOffset, bitmap->first_row, pixel_bytes);
  } else if (pixel_bytes > 0) {
    // Rows that run backwards through memory are written in row order all the same.
    for (int32_t r = 0; r < bitmap->rows; ++r) {
      std::memcpy(bytes + kDibPixelOffset + r * row_bytes,
                  bitmap->first_row + static_cast<int64_t>(r) * bitmap->stride, row_bytes);
    }
  }
  GlobalUnlock(block);
  return block;
}
