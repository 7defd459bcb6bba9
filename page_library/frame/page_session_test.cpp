// The session through the exports, linked from the static core so that the allocator can
// be made to fail and the session record can be inspected.
#include "frame/page_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/allocator.h"
#include "frame/library_lock.h"
#include "frame/testing/dib_block.h"
#include "frame/testing/drawn_page.h"
#include "orvane.h"

namespace {

using drawtest::draw_page;
using drawtest::InkBox;
using drawtest::letter_line;
using drawtest::turn_boxes;

constexpr int32_t kWidth = 200, kRows = 60;

std::vector<InkBox> text_boxes() {
  std::vector<InkBox> boxes = letter_line(10, 10, {10, 16, 10, 10, 16, 10});
  std::vector<InkBox> second = letter_line(15, 35, {16, 10, 16, 10, 10});
  boxes.insert(boxes.end(), second.begin(), second.end());
  return boxes;
}

HGLOBAL dib_of(const std::vector<InkBox>& boxes) {
  PageBitmap page = draw_page(kWidth, kRows, boxes);
  HGLOBAL block = page_bitmap_to_dib(&page);
  page_bitmap_clear(&page);
  return block;
}

// What a session holds after a run that failed, and what it then exports.
enum class Holding { kNothing, kPageOnly, kEmptyResult, kResultWithoutPixels };

Holding holding(const PageSession* session) {
  if (session->page == nullptr) return Holding::kNothing;
  if (session->result == nullptr) return Holding::kPageOnly;
  const PageBitmap empty{};
  if (std::memcmp(session->result, &empty, sizeof empty) == 0) return Holding::kEmptyResult;
  EXPECT_EQ(session->result->pixels, nullptr);
  EXPECT_EQ(session->result->width, kWidth);
  return Holding::kResultWithoutPixels;
}

// Makes every allocation of a run fail in turn, for an upright page and a turned one: the
// run reports the failure, the session holds what the failure table says, the exported
// block matches it, and ending the session releases everything.
TEST(PageSessionOutOfMemory, EveryFailedAllocationOfARunIsReportedAndReleased) {
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned page" : "upright page");
    HGLOBAL block = dib_of(turned ? turn_boxes(text_boxes(), kWidth, kRows) : text_boxes());
    const int64_t outstanding = alloc_outstanding();

    PageSession* probe = Orvane_Init(nullptr, nullptr);
    const int64_t before = alloc_call_count();
    ASSERT_EQ(Orvane_Run(probe, block), 0);
    const int64_t calls = alloc_call_count() - before;
    Orvane_Done(probe);

    for (int64_t nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(nth);
      PageSession* session = Orvane_Init(nullptr, nullptr);
      ASSERT_NE(session, nullptr);
      alloc_fail_at(nth);
      const int32_t status = Orvane_Run(session, block);
      alloc_fail_at(0);
      EXPECT_EQ(session->input, block);
      const Holding held = holding(session);
      if (nth <= 2) {  // the imported page's record, then its pixels
        EXPECT_EQ(status, 2);
        EXPECT_EQ(held, Holding::kNothing);
      } else if (nth == 3) {  // the result record
        EXPECT_EQ(status, 1);
        EXPECT_EQ(held, Holding::kPageOnly);
      } else if (nth < calls) {  // the analysis
        EXPECT_TRUE(status == 1 || status == 2) << status;
        EXPECT_EQ(held, Holding::kEmptyResult);
      } else {  // the pixels of the copy or of the turned page
        EXPECT_EQ(status, 1);
        EXPECT_EQ(held, Holding::kResultWithoutPixels);
      }
      HGLOBAL exported = Orvane_GetPortretImage(session);
      if (held == Holding::kEmptyResult) {
        EXPECT_EQ(GlobalSize(exported), 48u);
        EXPECT_EQ(Orvane_DestroyPortretImage(exported), nullptr);
      } else {
        EXPECT_EQ(exported, nullptr);
      }
      Orvane_Done(session);
      EXPECT_EQ(alloc_outstanding(), outstanding);
      EXPECT_EQ(dibtest::lock_count(block), 0u);
    }
    GlobalFree(block);
  }
}

TEST(PageSessionOutOfMemory, NoMemoryForTheSessionGivesNull) {
  alloc_fail_at(1);
  EXPECT_EQ(Orvane_Init(nullptr, nullptr), nullptr);
  alloc_fail_at(0);
}

TEST(PageSession, SecondRunReleasesWhatTheFirstHeld) {
  HGLOBAL first = dib_of(text_boxes());
  HGLOBAL second = dib_of(turn_boxes(text_boxes(), kWidth, kRows));
  const int64_t outstanding = alloc_outstanding();
  PageSession* session = Orvane_Init("ignored", nullptr);
  ASSERT_EQ(Orvane_Run(session, first), 0);
  const int64_t after_one_run = alloc_outstanding_bytes();
  ASSERT_EQ(Orvane_Run(session, second), 0);
  // From its second run on, the session keeps the analysis tables for the next one; beyond
  // them it holds what it held after the first run.
  EXPECT_EQ(alloc_outstanding_bytes(),
            after_one_run + analysis_workspace_bytes(&session->workspace));
  EXPECT_EQ(session->input, second);
  EXPECT_EQ(Orvane_Run(session, nullptr), 2);
  EXPECT_EQ(session->page, nullptr);
  EXPECT_EQ(session->result, nullptr);
  Orvane_Done(session);
  EXPECT_EQ(alloc_outstanding(), outstanding);
  GlobalFree(first);
  GlobalFree(second);
}

// The analysis shares process-wide storage: without the run lock (not created, or already
// deleted while the library is being unloaded) a run is refused rather than run unguarded.
TEST(PageSession, RunWithoutTheRunLockIsRefused) {
  HGLOBAL block = dib_of(text_boxes());
  PageSession* session = Orvane_Init(nullptr, nullptr);
  library_run_lock_delete();
  EXPECT_EQ(Orvane_Run(session, block), 1);
  library_run_lock_create();
  ASSERT_NE(library_run_lock(), nullptr);
  EXPECT_EQ(Orvane_Run(session, block), 0);
  Orvane_Done(session);
  GlobalFree(block);
}

}  // namespace
