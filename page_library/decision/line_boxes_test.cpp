/*
 * Checks count_text_lines and measure_line_boxes on a hand-made component list: each line's box,
 * member count and median member height, including lines with none, one or two members and a
 * component on no line. It also checks that only as many lines as the count passed in are
 * measured, and that an allocation failing at any point is reported and leaves the outstanding
 * allocation count unchanged.
 */
#include "decision/line_boxes.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame/allocator.h"
#include "frame/status.h"

namespace {

// Line 0: three members of heights 10, 30, 20 (median 20) spread over a box; line 1: two
// members (too few for a median); line 2: none; line 3: one member; plus a component on no
// line, which must change nothing.
std::vector<Component> mixed_lines() {
  return {
      {10, 20, 100, 109, 0}, {40, 50, 90, 119, 0}, {25, 35, 95, 114, 0},
      {5, 9, 200, 211, 1},   {60, 70, 205, 215, 1}, {0, 500, 0, 900, kNoLine},
      {300, 320, 400, 440, 3},
  };
}

TEST(LineBoxes, BoxMembersAndMedianHeightOfEveryLine) {
  std::vector<Component> items = mixed_lines();
  ComponentList list{static_cast<int32_t>(items.size()), items.data()};
  ASSERT_EQ(count_text_lines(&list), 4);
  std::vector<LineBox> boxes(4);
  ASSERT_EQ(measure_line_boxes(&list, 4, boxes.data()), STATUS_OK);
  struct Expected {
    int32_t left, right, first_row, last_row, members, median_height;
  };
  // An empty line keeps kEmptyBoxMin as its left and first row and 0 as its right and last row;
  // lines of one or two members get a median height of 0.
  const Expected expected[] = {
      {10, 50, 90, 119, 3, 20},
      {5, 70, 200, 215, 2, 0},
      {kEmptyBoxMin, 0, kEmptyBoxMin, 0, 0, 0},
      {300, 320, 400, 440, 1, 0},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boxes[i].left, expected[i].left);
    EXPECT_EQ(boxes[i].right, expected[i].right);
    EXPECT_EQ(boxes[i].first_row, expected[i].first_row);
    EXPECT_EQ(boxes[i].last_row, expected[i].last_row);
    EXPECT_EQ(boxes[i].members, expected[i].members);
    EXPECT_EQ(boxes[i].median_height, expected[i].median_height);
  }
}

TEST(LineBoxes, LinesPastTheCountAreLeftOutAndNoLinesNeedNoMemory) {
  std::vector<Component> items = mixed_lines();
  ComponentList list{static_cast<int32_t>(items.size()), items.data()};
  std::vector<LineBox> boxes(1);
  ASSERT_EQ(measure_line_boxes(&list, 1, boxes.data()), STATUS_OK);
  EXPECT_EQ(boxes[0].members, 3);
  EXPECT_EQ(boxes[0].median_height, 20);

  // A page whose only component is on no line counts zero lines.
  std::vector<Component> loose = {{0, 5, 0, 5, kNoLine}};
  ComponentList none{1, loose.data()};
  EXPECT_EQ(count_text_lines(&none), 0);
}

TEST(LineBoxes, EveryFailedAllocationIsReportedAndReleased) {
  std::vector<Component> items = mixed_lines();
  ComponentList list{static_cast<int32_t>(items.size()), items.data()};
  std::vector<LineBox> boxes(4);
  int failures = 0;
  // Fails the n-th allocation for n = 1, 2, ... until a run succeeds; every run, failed or not,
  // must leave the outstanding count as it found it.
  for (int n = 1; n < 10; ++n) {
    const int64_t before = alloc_outstanding();
    alloc_fail_at(n);
    const int32_t status = measure_line_boxes(&list, 4, boxes.data());
    // Failure injection is switched off before the check and before the next iteration reads its
    // baseline.
    alloc_fail_at(0);
    EXPECT_EQ(alloc_outstanding(), before);
    if (status == STATUS_OK) break;
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    ++failures;
  }
  EXPECT_EQ(failures, 2);  // the heights and their fill positions
}

}  // namespace
