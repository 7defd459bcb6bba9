/*
 * Exercises the page bitmap functions and the DIB exchange against blocks built and read back by
 * the dibtest helpers. Allocation failures are forced with alloc_fail_at and switched off with
 * alloc_fail_at(0), and alloc_outstanding is sampled before and after so each failing or refused
 * path is shown to leave nothing allocated. Import tests also check lock_count, so a refused or
 * failed import leaves the caller's block locked exactly as before.
 */
#include "frame/page_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "frame/allocator.h"
#include "frame/testing/dib_block.h"

namespace {

using dibtest::DibFields;
using dibtest::DibSpec;
using dibtest::lock_count;
using dibtest::make_dib;
using dibtest::read_dib;

// Fixed seeds make every run fill the same bytes, so a failing case reproduces; each byte is the
// low eight bits of one generator output.
std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
  return bytes;
}

// Frees an imported page record.
void release(PageBitmap* page) {
  // The pixels go first: freeing the record before clearing it would read freed memory.
  page_bitmap_clear(page);
  zero_free(page);
}

TEST(PageBitmapStride, PadsRowsToWholeWords) {
  struct Case {
    int32_t width, stride;
  };
  // Traced through the formula: width 33 gives (33 + 31) >> 3 = 8, already a multiple of 4; 65
  // gives 96 >> 3 = 12; 2480 gives 2511 >> 3 = 313, masked down to 312.
  const Case cases[] = {{0, 0},  {1, 4},  {10, 4},   {31, 4},   {32, 4},
                        {33, 8}, {64, 8}, {65, 12}, {2480, 312}, {4961, 624}};
  for (const Case& c : cases) EXPECT_EQ(page_bitmap_stride(c.width), c.stride) << c.width;
}

TEST(PageBitmapInit, NewBitmapIsBlankPaperForEitherInk) {
  for (int32_t ink_is_zero : {0, 1}) {
    PageBitmap page{};
    ASSERT_EQ(page_bitmap_init(3, 10, 4, ink_is_zero, &page), 0);
    EXPECT_EQ(page.record_size, static_cast<int32_t>(sizeof(PageBitmap)));
    EXPECT_EQ(page.rows, 3);
    EXPECT_EQ(page.width, 10);
    EXPECT_EQ(page.byte_size, 12);
    EXPECT_EQ(page.bottom_up, 0);
    EXPECT_EQ(page.first_row, page.pixels);
    // Paper is 1 bits when ink is 0 bits, so that case is filled with 0xFF; otherwise the zero
    // fill of the allocation is the paper.
    const uint8_t fill = ink_is_zero ? 0xFF : 0x00;
    for (int32_t k = 0; k < page.byte_size; ++k) EXPECT_EQ(page.pixels[k], fill) << k;
    page_bitmap_clear(&page);
  }
}

TEST(PageBitmapInit, NegativeStrideRunsBackwardsFromTheLastRowOfStorage) {
  PageBitmap page{};
  // With 5 rows and stride -8 the storage is 40 bytes and row 0 starts at the last row, offset (5
  // − 1) × 8 = 32, so row 4 lands on the start of storage.
  ASSERT_EQ(page_bitmap_init(5, 40, -8, 0, &page), 0);
  EXPECT_EQ(page.bottom_up, 1);
  EXPECT_EQ(page.byte_size, 40);
  EXPECT_EQ(page.first_row, page.pixels + 32);
  EXPECT_EQ(page.first_row + 4 * page.stride, page.pixels);
  page_bitmap_clear(&page);
}

TEST(PageBitmapInit, OutOfMemoryKeepsSizesAndNoStorage) {
  const int64_t outstanding = alloc_outstanding();
  PageBitmap page{};
  // The pixel storage is the only allocation page_bitmap_init makes here, so failing the first one
  // fails it.
  alloc_fail_at(1);
  EXPECT_EQ(page_bitmap_init(4, 33, 8, 1, &page), 1);
  alloc_fail_at(0);
  EXPECT_EQ(page.rows, 4);
  EXPECT_EQ(page.width, 33);
  EXPECT_EQ(page.stride, 8);
  // byte_size is set before the allocation is tried: 4 rows × 8 bytes = 32.
  EXPECT_EQ(page.byte_size, 32);
  EXPECT_EQ(page.pixels, nullptr);
  // Clearing a record whose storage failed must still be allowed and must not change the
  // outstanding count.
  page_bitmap_clear(&page);
  EXPECT_EQ(alloc_outstanding(), outstanding);
}

TEST(PageBitmapClear, ZeroesEveryFieldAndIsSafeToRepeat) {
  PageBitmap page{};
  ASSERT_EQ(page_bitmap_init(2, 8, 4, 1, &page), 0);
  page_bitmap_clear(&page);
  const PageBitmap zero{};
  EXPECT_EQ(std::memcmp(&page, &zero, sizeof page), 0);
  page_bitmap_clear(&page);
  page_bitmap_clear(nullptr);
}

TEST(PageBitmapCopy, CopiesEveryByteIntoIndependentStorage) {
  PageBitmap source{};
  ASSERT_EQ(page_bitmap_init(7, 45, 8, 1, &source), 0);
  // 7 rows × stride 8 gives 56 random bytes, overwriting the 0xFF fill so a copy of blank paper
  // cannot pass by chance.
  const std::vector<uint8_t> bytes = random_bytes(source.byte_size, 7);
  std::memcpy(source.pixels, bytes.data(), bytes.size());
  PageBitmap target{};
  ASSERT_EQ(page_bitmap_copy(&source, &target), 0);
  EXPECT_NE(target.pixels, source.pixels);
  EXPECT_EQ(target.rows, 7);
  EXPECT_EQ(target.width, 45);
  EXPECT_EQ(target.stride, 8);
  EXPECT_EQ(target.ink_is_zero, 1);
  EXPECT_EQ(std::vector<uint8_t>(target.pixels, target.pixels + target.byte_size), bytes);
  page_bitmap_clear(&source);
  page_bitmap_clear(&target);
}

TEST(PageBitmapCopy, OutOfMemoryLeavesTargetWithoutStorage) {
  PageBitmap source{};
  ASSERT_EQ(page_bitmap_init(2, 8, 4, 0, &source), 0);
  const int64_t outstanding = alloc_outstanding();
  PageBitmap target{};
  // The target's storage is the only allocation the copy makes; the sizes set before it stay in
  // the target.
  alloc_fail_at(1);
  EXPECT_EQ(page_bitmap_copy(&source, &target), 1);
  alloc_fail_at(0);
  EXPECT_EQ(target.pixels, nullptr);
  EXPECT_EQ(target.rows, 2);
  EXPECT_EQ(alloc_outstanding(), outstanding);
  page_bitmap_clear(&source);
}

// Import then export: pixel rows come back byte for byte, the header is rewritten, and
// the palette is pure black and white in the order set by palette entry 0.
TEST(PageBitmapExchange, RoundTripKeepsRowsAndRewritesHeaderAndPalette) {
  struct Case {
    int32_t width, height;
    std::array<uint8_t, 4> entry0, entry1;
    int32_t ink_is_zero;
  };
  const std::array<uint8_t, 4> black{0, 0, 0, 0}, white{255, 255, 255, 0};
  const std::array<uint8_t, 4> dark_red{0, 0, 1, 0}, odd_reserved{0, 0, 0, 77};
  const Case cases[] = {
      {10, 3, black, white, 1},        // ink stored as 0 bits
      {33, 5, white, black, 0},        // ink stored as 1 bits
      {64, 2, dark_red, black, 0},     // dark red is not black: entry 0 comes back white
      {1, 1, odd_reserved, black, 1},  // only blue, green and red decide
      {-17, 4, black, black, 1},       // negative width taken as its absolute value
      {2480, 6, black, white, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The import takes the absolute value of a negative width, so the expected width and stride
    // are worked from it.
    const int32_t width = c.width < 0 ? -c.width : c.width;
    const int32_t stride = dibtest::dib_stride(width);
    DibSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    // Non-zero resolutions go in so that the zero resolutions checked after export show the header
    // is written afresh, not copied.
    spec.x_resolution = spec.y_resolution = 11811;
    spec.colours_used = 0;
    spec.entry0 = c.entry0;
    spec.entry1 = c.entry1;
    // The width doubles as the seed, giving each case different rows; 2480 wide gives 312 × 6
    // bytes.
    spec.pixels = random_bytes(static_cast<size_t>(stride) * c.height, width);
    HGLOBAL block = make_dib(spec);

    PageBitmap* page = page_bitmap_from_dib(block);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width, width);
    EXPECT_EQ(page->rows, c.height);
    EXPECT_EQ(page->stride, stride);
    // Only the blue, green and red bytes of entry 0 decide: dark_red has a red of 1 and so counts
    // as not black, while odd_reserved differs only in the reserved byte and counts as black.
    EXPECT_EQ(page->ink_is_zero, c.ink_is_zero);

    HGLOBAL exported = page_bitmap_to_dib(page);
    ASSERT_NE(exported, nullptr);
    const DibFields out = read_dib(exported);
    // The exported block is the 48 bytes of header and palette plus the rows, with nothing after
    // them.
    EXPECT_EQ(out.block_size, 48 + static_cast<int64_t>(spec.pixels.size()));
    EXPECT_EQ(out.header_size, 40u);
    EXPECT_EQ(out.width, width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.planes, 1);
    EXPECT_EQ(out.bits_per_pixel, 1);
    EXPECT_EQ(out.compression, 0u);
    EXPECT_EQ(out.image_size, spec.pixels.size());
    EXPECT_EQ(out.x_resolution, 0);
    EXPECT_EQ(out.y_resolution, 0);
    EXPECT_EQ(out.colours_used, 2u);
    EXPECT_EQ(out.important_colours, 2u);
    // Entry 0 is black for ink stored as 0 bits and white otherwise, and entry 1 is its
    // complement, whatever the input palette held.
    EXPECT_EQ(out.entry0, c.ink_is_zero ? black : white);
    EXPECT_EQ(out.entry1, c.ink_is_zero ? white : black);
    // A positive height is imported and exported as one whole copy each way, so the rows come back
    // byte for byte.
    EXPECT_EQ(out.pixels, spec.pixels);

    EXPECT_EQ(GlobalFree(exported), nullptr);
    EXPECT_EQ(GlobalFree(block), nullptr);
    release(page);
  }
}

TEST(PageBitmapExchange, TopDownPageIsBroughtIntoBottomUpOrder) {
  const int32_t width = 20, rows = 4, stride = 4;
  DibSpec spec;
  spec.width = width;
  spec.height = -rows;
  // 4 rows of stride 4 (width 20 fits one word) with a negative height make a top-down block.
  spec.pixels = random_bytes(stride * rows, 99);
  HGLOBAL block = make_dib(spec);

  PageBitmap* page = page_bitmap_from_dib(block);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->rows, rows);
  // Memory row 0 of a top-down DIB is the top line of the page; in the library row 0 is
  // the bottom line.
  for (int32_t r = 0; r < rows; ++r) {
    // Page row r must hold input row rows − 1 − r: the top line, first in a top-down block,
    // becomes the last row.
    EXPECT_EQ(std::memcmp(page->first_row + r * stride, spec.pixels.data() + (rows - 1 - r) * stride,
                          stride),
              0)
        << r;
  }
  // Exported bottom-up, it shows the same picture the caller handed in.
  HGLOBAL exported = page_bitmap_to_dib(page);
  const DibFields out = read_dib(exported);
  // The export always writes the row count as a positive height, a bottom-up DIB.
  EXPECT_EQ(out.height, rows);
  for (int32_t line = 0; line < rows; ++line) {  // line 0 = top of the page
    EXPECT_EQ(std::memcmp(out.pixels.data() + (rows - 1 - line) * stride,
                          spec.pixels.data() + line * stride, stride),
              0)
        << line;
  }
  GlobalFree(exported);
  GlobalFree(block);
  release(page);
}

TEST(PageBitmapExchange, RefusesBlocksThatAreNotWholeOneBitPages) {
  struct Case {
    const char* what;
    int32_t width, height;
    uint16_t bits_per_pixel;
    int64_t size_change;
    size_t pixel_bytes;  // bytes actually present after the header
  };
  // Going by the case names, size_change shifts the block size away from what the header needs. A
  // bits_per_pixel of 257 fails because both bytes of the field are read. For width 2000000000 the
  // stride is 250000000, and 9 rows make 2.25e9 bytes, above INT32_MAX. For width 524288 the
  // stride is 65536, and 65537 rows make 2^32 + 65536 bytes, which 32-bit arithmetic would wrap to
  // the 65536 present. INT32_MIN as height or width has an absolute value of 2^31, too large.
  const Case cases[] = {
      {"4 bits per pixel", 8, 2, 4, 0, 8},
      {"8 bits per pixel", 8, 2, 8, 0, 8},
      {"24 bits per pixel", 8, 2, 24, 0, 8},
      {"0 bits per pixel", 8, 2, 0, 0, 8},
      {"257 bits per pixel (low byte 1)", 8, 2, 257, 0, 8},
      {"one byte short", 40, 3, 1, -1, 24},
      {"one row short", 40, 3, 1, 0, 16},
      {"shorter than the header", 8, 1, 1, -20, 0},
      {"stride times rows beyond 2^31", 2000000000, 9, 1, 0, 0},
      {"stride times rows wraps to what the block holds", 524288, 65537, 1, 0, 65536},
      {"largest negative height", 8, INT32_MIN, 1, 0, 0},
      {"largest negative width", INT32_MIN, 1, 1, 0, 0},
  };
  // Sampled once before all cases, so any case that left an allocation behind shows up at the end.
  const int64_t outstanding = alloc_outstanding();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DibSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.bits_per_pixel = c.bits_per_pixel;
    spec.pixels.assign(c.pixel_bytes, 0x5A);
    spec.size_change = c.size_change;
    HGLOBAL block = make_dib(spec);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(page_bitmap_from_dib(block), nullptr);
    EXPECT_EQ(lock_count(block), 0u);
    GlobalFree(block);
  }
  EXPECT_EQ(alloc_outstanding(), outstanding);
}

// The palette and the rows are where a 40-byte header puts them only under that header,
// and only plain rows (BI_RGB) can be analysed: any other header or compression is refused
// even when the block is long enough and every other field reads well.
TEST(PageBitmapExchange, RefusesOtherHeadersAndCompressedRows) {
  struct Case {
    const char* what;
    uint32_t header_size;
    uint32_t compression;
  };
  const Case cases[] = {
      {"12-byte core header", 12, 0},     {"64-byte OS/2 header", 64, 0},
      {"V4 header", 108, 0},              {"V5 header", 124, 0},
      {"header size 0", 0, 0},            {"run-length encoded (BI_RLE8)", 40, 1},
      {"run-length encoded (BI_RLE4)", 40, 2}, {"bit fields (BI_BITFIELDS)", 40, 3},
      {"JPEG rows (BI_JPEG)", 40, 4},     {"PNG rows (BI_PNG)", 40, 5},
      {"compression with high bits only", 40, 0x80000000u},
  };
  const int64_t outstanding = alloc_outstanding();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DibSpec spec;
    spec.width = 32;
    spec.height = 4;
    spec.header_size = c.header_size;
    spec.compression = c.compression;
    spec.pixels.assign(16, 0x3C);
    // The header size is checked before compression, so the compression cases keep the 40-byte
    // header and each case fails on one field only.
    spec.size_change = 128;  // room for the longest header's fields and palette
    HGLOBAL block = make_dib(spec);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(page_bitmap_from_dib(block), nullptr);
    EXPECT_EQ(lock_count(block), 0u);
    GlobalFree(block);
  }
  EXPECT_EQ(alloc_outstanding(), outstanding);

  // The same block with the 40-byte header and plain rows is a page.
  DibSpec plain;
  plain.width = 32;
  plain.height = 4;
  plain.pixels.assign(16, 0x3C);
  HGLOBAL block = make_dib(plain);
  PageBitmap* page = page_bitmap_from_dib(block);
  EXPECT_NE(page, nullptr);
  release(page);
  GlobalFree(block);
}

TEST(PageBitmapExchange, RefusesHandlesThatNameNoBlock) {
  DibSpec spec;
  spec.width = 8;
  spec.height = 1;
  spec.pixels.assign(4, 0);
  HGLOBAL freed = make_dib(spec);
  GlobalFree(freed);
  // A null handle, a freed one and an arbitrary value are all expected to fail at the lock, before
  // any byte is read.
  const HGLOBAL handles[] = {nullptr, freed, reinterpret_cast<HGLOBAL>(uintptr_t{0x1234})};
  for (HGLOBAL handle : handles) EXPECT_EQ(page_bitmap_from_dib(handle), nullptr);
}

TEST(PageBitmapExchange, ImportLeavesTheCallersLockCountAsItWas) {
  DibSpec spec;
  spec.width = 8;
  spec.height = 2;
  spec.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  HGLOBAL block = make_dib(spec);
  for (unsigned held : {0u, 1u, 2u}) {
    // The caller's own locks are taken first; the import locks once and unlocks once, so the count
    // must come back to held.
    for (unsigned k = 0; k < held; ++k) GlobalLock(block);
    PageBitmap* page = page_bitmap_from_dib(block);
    EXPECT_NE(page, nullptr);
    EXPECT_EQ(lock_count(block), held);
    release(page);
    for (unsigned k = 0; k < held; ++k) GlobalUnlock(block);
  }
  GlobalFree(block);
}

TEST(PageBitmapExchange, ImportOutOfMemoryLeavesNothingBehind) {
  DibSpec spec;
  spec.width = 16;
  spec.height = 3;
  spec.pixels.assign(12, 0xF0);
  HGLOBAL block = make_dib(spec);
  const int64_t outstanding = alloc_outstanding();
  // The first allocation is the record and the second its pixels; when the second fails, the
  // record already made must be freed again.
  for (int64_t nth : {1, 2}) {  // the record, then its pixels
    alloc_fail_at(nth);
    EXPECT_EQ(page_bitmap_from_dib(block), nullptr) << nth;
    alloc_fail_at(0);
    EXPECT_EQ(alloc_outstanding(), outstanding);
    EXPECT_EQ(lock_count(block), 0u);
  }
  GlobalFree(block);
}

TEST(PageBitmapExchange, EmptyBitmapExportsAHeaderOnlyBlock) {
  // A value-initialised record has ink_is_zero 0, so entry 0 comes out white and entry 1 black,
  // with no rows after the 48 bytes.
  const PageBitmap empty{};
  HGLOBAL block = page_bitmap_to_dib(&empty);
  ASSERT_NE(block, nullptr);
  const DibFields out = read_dib(block);
  EXPECT_EQ(out.block_size, 48);
  EXPECT_EQ(out.header_size, 40u);
  EXPECT_EQ(out.width, 0);
  EXPECT_EQ(out.height, 0);
  EXPECT_EQ(out.planes, 1);
  EXPECT_EQ(out.bits_per_pixel, 1);
  EXPECT_EQ(out.image_size, 0u);
  EXPECT_EQ(out.colours_used, 2u);
  EXPECT_EQ(out.important_colours, 2u);
  EXPECT_EQ(out.entry0, (std::array<uint8_t, 4>{255, 255, 255, 0}));
  EXPECT_EQ(out.entry1, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  GlobalFree(block);
}

TEST(PageBitmapExchange, BitmapWithSizeButNoPixelsExportsNothing) {
  PageBitmap page{};
  page.rows = 3;
  page.width = 8;
  page.stride = 4;
  // 3 rows of stride 4 claim 12 bytes while pixels is null, so the export refuses rather than copy
  // from null.
  EXPECT_EQ(page_bitmap_to_dib(&page), nullptr);
  EXPECT_EQ(page_bitmap_to_dib(nullptr), nullptr);
}

TEST(PageBitmapExchange, TwoExportsAreIndependentBlocksWithEqualContent) {
  PageBitmap page{};
  ASSERT_EQ(page_bitmap_init(3, 12, 4, 1, &page), 0);
  // With ink_is_zero 1 every other byte stays 0xFF, and byte 5 makes the content non-uniform.
  page.pixels[5] = 0x3C;
  HGLOBAL first = page_bitmap_to_dib(&page);
  HGLOBAL second = page_bitmap_to_dib(&page);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(read_dib(first).pixels, read_dib(second).pixels);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(first));
  // Byte 48 is the first pixel byte of the first block; flipping it must leave the second block's
  // first byte at 0xFF, proving the two blocks share no storage.
  bytes[48] ^= 0xFF;
  GlobalUnlock(first);
  EXPECT_EQ(read_dib(second).pixels[0], 0xFF);
  EXPECT_EQ(GlobalFree(first), nullptr);
  EXPECT_EQ(lock_count(second), 0u);
  EXPECT_EQ(GlobalFree(second), nullptr);
  page_bitmap_clear(&page);
}

TEST(PageBitmapExchange, BackwardsRunningRowsExportInRowOrder) {
  PageBitmap page{};
  ASSERT_EQ(page_bitmap_init(3, 8, -4, 0, &page), 0);
  // With stride -4, row 0 sits at offset 8 of storage and row 2 at offset 0, so marking each row
  // with r + 1 shows which row the export writes first.
  for (int32_t r = 0; r < 3; ++r) page.first_row[r * page.stride] = static_cast<uint8_t>(r + 1);
  HGLOBAL block = page_bitmap_to_dib(&page);
  const DibFields out = read_dib(block);
  // The rows are written in row order, not memory order: 1, 2, 3, each padded to its 4-byte
  // stride.
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
  GlobalFree(block);
  page_bitmap_clear(&page);
}

}  // namespace
