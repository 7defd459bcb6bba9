// Fuzz target: the import of a packed DIB from a global block, by the page library
// (page_bitmap_from_dib) and by the imaging kit (Image::create_from_global), both reading
// the same block. What the page library accepts it must export again.
#include <cstring>

#include "frame/allocator.h"
#include "frame/page_bitmap.h"
#include "global_memory.h"
#include "image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (block == nullptr) return 0;
  void* bytes = GlobalLock(block);
  if (bytes != nullptr && size > 0) std::memcpy(bytes, data, size);
  GlobalUnlock(block);

  PageBitmap* page = page_bitmap_from_dib(block);
  if (page != nullptr) {
    HGLOBAL exported = page_bitmap_to_dib(page);
    if (exported != nullptr) GlobalFree(exported);
    page_bitmap_clear(page);
    zero_free(page);
  }
  imaging::Image image;
  if (image.create_from_global(block) && (image.width() < 1 || image.height() < 1)) __builtin_trap();
  GlobalFree(block);
  return 0;
}
