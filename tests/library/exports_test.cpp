// The failure table and the block ownership of the five exports, with real global blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "frame/testing/dib_block.h"
#include "orvane.h"
#include "text_page.h"

namespace {

using dibtest::DibFields;
using dibtest::DibSpec;
using dibtest::lock_count;
using dibtest::make_dib;
using dibtest::read_dib;

// A small page of real text: three lines of 14-point DejaVu Serif.
textpage::BilevelPage small_text_page() {
  textpage::TextPageSpec spec;
  spec.width = 900;
  spec.height = 300;
  spec.margin = 40;
  spec.point_size = 14;
  spec.paragraphs = {"Every quiet harbour keeps a lantern lit for the boats that come home late."};
  return textpage::render_text_page(spec);
}

// Runs one session on block and returns its status and, when there is one, the exported page.
struct Outcome {
  // status stays -1 until a run sets it; page is filled only when exported is true.
  int32_t status = -1;
  bool exported = false;
  DibFields page;
};

// A fresh session per call, so no earlier result can be fetched. Orvane_DestroyPortretImage gives
// nullptr when it frees the block, and the block it was given when it refuses one.
Outcome run_once(HGLOBAL block) {
  Outcome outcome;
  PageSession* session = Orvane_Init(nullptr, nullptr);
  EXPECT_NE(session, nullptr);
  outcome.status = Orvane_Run(session, block);
  HGLOBAL result = Orvane_GetPortretImage(session);
  if (result != nullptr) {
    outcome.exported = true;
    outcome.page = read_dib(result);
    EXPECT_EQ(Orvane_DestroyPortretImage(result), nullptr);
  }
  Orvane_Done(session);
  return outcome;
}

class LibraryExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Rendered once and shared by every test of the suite; a width of 0 means render_text_page
    // could not load its font.
    page_ = new textpage::BilevelPage(small_text_page());
    ASSERT_GT(page_->width, 0) << "DejaVu Serif is not installed (fonts-dejavu-core)";
  }
  static void TearDownTestSuite() {
    delete page_;
    page_ = nullptr;
  }
  static textpage::BilevelPage* page_;
};
textpage::BilevelPage* LibraryExports::page_ = nullptr;

TEST_F(LibraryExports, SessionWithoutARunEndsCleanly) {
  // Init must accept any two strings; fetching before any run gives nothing, and Done must take
  // nullptr.
  PageSession* session = Orvane_Init("reserved", "reserved");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(Orvane_GetPortretImage(session), nullptr);
  Orvane_Done(session);
  Orvane_Done(nullptr);
}

TEST_F(LibraryExports, NullSessionIsAMissingArgument) {
  HGLOBAL block = textpage::to_dib(*page_);
  // A null session gives status 3, and the block must not be left locked.
  EXPECT_EQ(Orvane_Run(nullptr, block), 3);
  EXPECT_EQ(Orvane_GetPortretImage(nullptr), nullptr);
  EXPECT_EQ(lock_count(block), 0u);
  GlobalFree(block);
}

TEST_F(LibraryExports, PagesThatAreNotAcceptedGiveStatusTwoAndNoBlock) {
  struct Case {
    const char* what;
    int32_t width, height;
    uint16_t bits_per_pixel;
    int32_t stride;
    int64_t size_change;
    uint32_t header_size;
    uint32_t compression;
  };
  const Case cases[] = {
      {"8 bits per pixel", 64, 16, 8, 64, 0, 40, 0},
      {"24 bits per pixel", 64, 16, 24, 192, 0, 40, 0},
      {"block one byte short", 64, 16, 1, 8, -1, 40, 0},
      {"rows times stride beyond 32 bits", 1 << 20, 1 << 14, 1, 8, 0, 40, 0},
      {"12-byte core header", 64, 16, 1, 8, 0, 12, 0},
      {"V5 header", 64, 16, 1, 8, 128, 124, 0},
      {"run-length encoded rows", 64, 16, 1, 8, 0, 40, 1},
      {"bit-field rows", 64, 16, 1, 8, 0, 40, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DibSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.bits_per_pixel = c.bits_per_pixel;
    // The pixel buffer is sized from the case's own stride, not from the header's width and
    // height, so several cases claim more pixels than the block holds.
    spec.pixels.assign(static_cast<size_t>(c.stride) * c.height, 0x0F);
    spec.size_change = c.size_change;
    spec.header_size = c.header_size;
    spec.compression = c.compression;
    HGLOBAL block = make_dib(spec);
    const Outcome outcome = run_once(block);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_FALSE(outcome.exported);
    GlobalFree(block);
  }
  HGLOBAL freed = textpage::to_dib(*page_);
  GlobalFree(freed);
  // A null handle, one already freed, and a value that was never allocated.
  const HGLOBAL bad_handles[] = {nullptr, freed, reinterpret_cast<HGLOBAL>(uintptr_t{0xBAD5})};
  for (HGLOBAL handle : bad_handles) {
    const Outcome outcome = run_once(handle);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_FALSE(outcome.exported);
  }
}

TEST_F(LibraryExports, BlankPageGivesStatusFourAndAHeaderOnlyBlock) {
  struct Case {
    int width, height;
    bool ink_is_zero;
  };
  // Blank pages in both polarities, including empty and zero-sized ones, all give status 4.
  const Case cases[] = {{900, 300, true}, {900, 300, false}, {0, 0, true}, {0, 5, true}, {5, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    textpage::BilevelPage blank;
    blank.width = c.width;
    blank.height = c.height;
    blank.stride = dibtest::dib_stride(c.width);
    // All-zero bits mean no ink whatever the polarity, since to_dib inverts them itself when ink
    // is 0.
    blank.bits.assign(static_cast<size_t>(blank.stride) * c.height, 0);
    HGLOBAL block = textpage::to_dib(blank, c.ink_is_zero);
    const Outcome outcome = run_once(block);
    EXPECT_EQ(outcome.status, 4);
    ASSERT_TRUE(outcome.exported);
    // 48 bytes are the 40-byte header plus two 4-byte palette entries with no pixel rows: a 0 x 0
    // page, entry 0 white and entry 1 black.
    EXPECT_EQ(outcome.page.block_size, 48);
    EXPECT_EQ(outcome.page.header_size, 40u);
    EXPECT_EQ(outcome.page.width, 0);
    EXPECT_EQ(outcome.page.height, 0);
    EXPECT_EQ(outcome.page.planes, 1);
    EXPECT_EQ(outcome.page.bits_per_pixel, 1);
    EXPECT_EQ(outcome.page.image_size, 0u);
    EXPECT_EQ(outcome.page.colours_used, 2u);
    EXPECT_EQ(outcome.page.entry0, (std::array<uint8_t, 4>{255, 255, 255, 0}));
    EXPECT_EQ(outcome.page.entry1, (std::array<uint8_t, 4>{0, 0, 0, 0}));
    GlobalFree(block);
  }
}

TEST_F(LibraryExports, CallersBlockIsUnchangedWithItsLockCountAndCanBeFreedAtOnce) {
  // Written at 300 dpi so the resolution field carries a value the run must not change.
  HGLOBAL block = textpage::to_dib(*page_, true, 300);
  const DibFields before = read_dib(block);
  // With 0 and then 2 locks held by the caller, the run must leave the lock count exactly as it
  // found it.
  for (unsigned held : {0u, 2u}) {
    SCOPED_TRACE(held);
    for (unsigned k = 0; k < held; ++k) GlobalLock(block);
    PageSession* session = Orvane_Init(nullptr, nullptr);
    EXPECT_EQ(Orvane_Run(session, block), 0);
    EXPECT_EQ(lock_count(block), held);
    for (unsigned k = 0; k < held; ++k) GlobalUnlock(block);
    const DibFields after = read_dib(block);
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_EQ(after.x_resolution, before.x_resolution);
    EXPECT_EQ(after.entry0, before.entry0);
    Orvane_Done(session);
    // The session never frees the caller's block.
    EXPECT_EQ(GlobalSize(block), static_cast<SIZE_T>(before.block_size));
  }
  // The caller frees its block as soon as the run returns; the result does not need it.
  PageSession* session = Orvane_Init(nullptr, nullptr);
  ASSERT_EQ(Orvane_Run(session, block), 0);
  // GlobalFree returns nullptr on success; the result fetched after that still holds the pixels,
  // so the run keeps its own copy.
  EXPECT_EQ(GlobalFree(block), nullptr);
  HGLOBAL result = Orvane_GetPortretImage(session);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(read_dib(result).pixels, before.pixels);
  Orvane_DestroyPortretImage(result);
  Orvane_Done(session);
}

TEST_F(LibraryExports, FetchedBlocksAreIdenticalIndependentAndOutliveTheSession) {
  HGLOBAL block = textpage::to_dib(*page_);
  PageSession* session = Orvane_Init(nullptr, nullptr);
  ASSERT_EQ(Orvane_Run(session, block), 0);
  HGLOBAL first = Orvane_GetPortretImage(session);
  HGLOBAL second = Orvane_GetPortretImage(session);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each fetch makes a new block, and both stay valid after Done.
  EXPECT_NE(first, second);
  Orvane_Done(session);

  const DibFields a = read_dib(first);
  const DibFields b = read_dib(second);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.pixels, read_dib(block).pixels);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(first));
  // Offset 48 is past the header and palette, so this changes pixels of first only; second must
  // not see it.
  std::memset(bytes + 48, 0x55, 16);
  GlobalUnlock(first);
  EXPECT_EQ(read_dib(second).pixels, b.pixels);
  EXPECT_EQ(lock_count(first), 0u);
  EXPECT_EQ(lock_count(second), 0u);

  EXPECT_EQ(Orvane_DestroyPortretImage(first), nullptr);
  EXPECT_EQ(Orvane_DestroyPortretImage(second), nullptr);
  // The second free of the same block is refused, and the block is handed back.
  EXPECT_EQ(Orvane_DestroyPortretImage(second), second);  // a freed block is refused
  GlobalFree(block);
}

TEST_F(LibraryExports, SecondRunReplacesTheFirstRunsResult) {
  textpage::BilevelPage other = *page_;
  // Rows 40 to 129 are cleared, so the two pages differ and the result shows which run it came
  // from.
  std::fill(other.bits.begin() + other.stride * 40, other.bits.begin() + other.stride * 130, 0);  // drop the top line
  HGLOBAL first = textpage::to_dib(*page_);
  HGLOBAL second = textpage::to_dib(other);
  ASSERT_NE(read_dib(first).pixels, read_dib(second).pixels);
  PageSession* session = Orvane_Init(nullptr, nullptr);
  ASSERT_EQ(Orvane_Run(session, first), 0);
  ASSERT_EQ(Orvane_Run(session, second), 0);
  HGLOBAL result = Orvane_GetPortretImage(session);
  EXPECT_EQ(read_dib(result).pixels, read_dib(second).pixels);
  Orvane_DestroyPortretImage(result);
  // A failed run after a good one leaves nothing to fetch.
  EXPECT_EQ(Orvane_Run(session, nullptr), 2);
  EXPECT_EQ(Orvane_GetPortretImage(session), nullptr);
  Orvane_Done(session);
  GlobalFree(first);
  GlobalFree(second);
}

// A top-down DIB (negative height) comes back bottom-up with the same picture.
TEST_F(LibraryExports, TopDownPageComesBackAsTheSamePicture) {
  HGLOBAL bottom_up = textpage::to_dib(*page_);
  DibFields fields = read_dib(bottom_up);
  const int32_t rows = fields.height;
  // Bytes per row, taken from the pixel data of the bottom-up block.
  const size_t stride = fields.pixels.size() / rows;
  DibSpec spec;
  spec.width = fields.width;
  spec.height = -rows;
  // Rows are copied last first, so the top-down block holds the same picture as the bottom-up one.
  for (int32_t r = rows - 1; r >= 0; --r) {
    spec.pixels.insert(spec.pixels.end(), fields.pixels.begin() + r * stride,
                       fields.pixels.begin() + (r + 1) * stride);
  }
  HGLOBAL top_down = make_dib(spec);
  const Outcome outcome = run_once(top_down);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.page.height, rows);
  // The result comes back bottom-up, so its rows match those of the original block.
  EXPECT_EQ(outcome.page.pixels, fields.pixels);
  GlobalFree(bottom_up);
  GlobalFree(top_down);
}

}  // namespace
