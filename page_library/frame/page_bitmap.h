// The library's bilevel page and its exchange with packed device-independent bitmaps
// (40-byte header, two palette entries, pixel rows from byte 48) in global memory blocks.
#ifndef ORVANE_FRAME_PAGE_BITMAP_H
#define ORVANE_FRAME_PAGE_BITMAP_H

#include <cstdint>

#include "global_memory.h"

struct KeptBlock;

// One bilevel page. Rows are padded to 32-bit words, the first pixel of a row is the most
// significant bit of its first byte, and rows keep the memory order of the bitmap they
// came from (for the usual bottom-up DIB, row 0 is the bottom line of the page).
struct PageBitmap {
  int32_t record_size;  // size of this record once initialised; nothing reads it
  int32_t rows;
  int32_t width;
  int32_t stride;       // bytes from one row to the next; negative runs backwards
  int32_t ink_is_zero;  // 1: ink pixels are 0 bits; 0: ink pixels are 1 bits
  int32_t bottom_up;    // 1 when stride is negative
  int32_t byte_size;    // rows × |stride|
  uint8_t* first_row;   // start of row 0
  uint8_t* pixels;      // owned storage of byte_size bytes
};

// Size of the DIB header plus its two palette entries: pixel rows start here.
constexpr int32_t kDibPixelOffset = 48;

// The stride of every PageBitmap the library builds: rows padded to whole 32-bit words,
// 4 × floor((width + 31) / 32). Width 0 gives 0.
int32_t page_bitmap_stride(int32_t width);

// Sets the size fields and allocates zero-filled storage; with ink_is_zero the storage is
// filled with 0xFF, so a new bitmap is blank paper either way. A negative stride makes
// the rows run backwards through memory (bottom_up 1).
// Returns 0, or 1 when the storage cannot be allocated (the size fields stay set and
// pixels is null; release the record with page_bitmap_clear all the same).
// With spare (pixel storage a session kept from its last run), the storage is taken from it
// when it is of the same size (see take_kept_block in frame/analysis_workspace.h) and
// filled the same way.
int32_t page_bitmap_init(int32_t rows, int32_t width, int32_t stride, int32_t ink_is_zero,
                         PageBitmap* bitmap, KeptBlock* spare = nullptr);

// Frees the pixels and zeroes every field. The record itself is not freed. Null is fine.
void page_bitmap_clear(PageBitmap* bitmap);

// Makes target an exact copy of source (target's old pixels are not freed: pass a cleared
// or zero-filled record). Returns the status of page_bitmap_init. spare as there.
int32_t page_bitmap_copy(const PageBitmap* source, PageBitmap* target,
                         KeptBlock* spare = nullptr);

// Imports a packed 1-bit DIB from a global block into a new PageBitmap record (allocated
// through the library's allocator; free it with page_bitmap_clear and zero_free). The rows
// of a top-down DIB (negative height) are brought into bottom-up order, so that row 0 is
// always the bottom line of the page and the export shows the picture handed in.
// Returns null when the block cannot be locked, its header is not the 40-byte one (a 12-byte
// core header, a 108 or 124-byte V4 or V5 header), its rows are compressed (compression
// other than 0, BI_RGB), it is not 1 bit per pixel, is shorter than its header says, has
// sizes that overflow, or when memory is short. The block is only read;
// its lock count is as before. spare as for page_bitmap_init.
PageBitmap* page_bitmap_from_dib(HGLOBAL block, KeptBlock* spare = nullptr);

// Exports a PageBitmap as a new movable global block holding a packed bottom-up DIB.
// Returns null when the block cannot be allocated or the bitmap has a size but no pixels.
// The caller owns the block.
HGLOBAL page_bitmap_to_dib(const PageBitmap* bitmap);

#endif  // ORVANE_FRAME_PAGE_BITMAP_H
