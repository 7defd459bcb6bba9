/*
 * Tests find_components without a workspace: with and without ANALYSIS_KEEP_RUNS in both
 * polarities, on a page with no ink, with missing arguments, and with each allocation made to fail
 * in turn. Each test checks that the caller's list and run table are left as the header promises
 * and that every allocation is released.
 */
#include "components/component_stage.h"

#include <gtest/gtest.h>

#include <vector>

#include "components/component_test_support.h"
#include "components/run_extraction.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

using component_test::PackedPage;

// Holds three components: the 2×2 block, the diagonal stroke from column 8 of row 0 down to column
// 7 of row 2, and the bar in row 3, which touches neither.
const std::vector<std::string> kGrid = {
    "..##....#.",
    "..##...##.",
    ".......#..",
    "#####.....",
};

struct Summary {
  int32_t left, right, first_row, last_row, line_index;
  bool operator==(const Summary&) const = default;
};

std::vector<Summary> summarise(const ComponentList& list) {
  std::vector<Summary> out;
  for (int32_t i = 0; i < list.count; ++i) {
    const Component& c = list.items[i];
    out.push_back({c.left, c.right, c.first_row, c.last_row, c.line_index});
  }
  return out;
}

const std::vector<Summary> kGridComponents = {
    {2, 4, 0, 1, -1}, {7, 9, 0, 2, -1}, {0, 5, 3, 3, -1}};

TEST(FindComponents, KeepsTheLabelledRunsOnlyWhenAsked) {
  for (bool ink_is_zero : {false, true}) {
    const PackedPage page = component_test::page_from_grid(kGrid, ink_is_zero);
    // The blank byte follows the page's polarity, whatever it was before.
    set_blank_byte(ink_is_zero ? 0 : 255);

    AnalysisParams keep = page.params(ANALYSIS_KEEP_RUNS);
    ComponentList kept_list{};
    ASSERT_EQ(find_components(&keep, &kept_list), STATUS_OK);
    EXPECT_EQ(blank_byte(), ink_is_zero ? 255 : 0);
    EXPECT_EQ(summarise(kept_list), kGridComponents);
    ASSERT_EQ(keep.runs.row_count, page.rows);
    // Lists the labels of each row's runs in order; -1 marks a slot with no run, because rows 2
    // and 3 hold only one run each.
    const int32_t expected_labels[4][2] = {{0, 1}, {0, 1}, {1, -1}, {2, -1}};
    for (int32_t r = 0; r < page.rows; ++r) {
      for (int32_t k = 0; k < keep.runs.rows[r].run_count; ++k) {
        EXPECT_EQ(keep.runs.rows[r].runs[k].label, expected_labels[r][k]) << r << "," << k;
      }
    }

    // Sets every flag except ANALYSIS_KEEP_RUNS, so no other flag can make the stage keep the
    // runs.
    AnalysisParams discard = page.params(0xFFFFFFFFu & ~ANALYSIS_KEEP_RUNS);
    ComponentList list{};
    ASSERT_EQ(find_components(&discard, &list), STATUS_OK);
    EXPECT_EQ(summarise(list), kGridComponents);
    EXPECT_EQ(discard.runs.row_count, 0);
    EXPECT_EQ(discard.runs.rows, nullptr);

    free_kept_runs(&keep);
    EXPECT_EQ(keep.runs.rows, nullptr);
    free_kept_runs(&keep);
    free_kept_runs(nullptr);
    free_component_list(&kept_list);
    free_component_list(&list);
  }
  EXPECT_EQ(alloc_outstanding(), 0);
}

TEST(FindComponents, NoInkAndMissingArgumentsLeaveNothingBehind) {
  // The padding bits of this blank page are ink, so getting "nothing to analyse" shows that the
  // padding is never read as ink.
  const PackedPage blank = component_test::blank_page(40, 8, true);
  AnalysisParams params = blank.params(ANALYSIS_KEEP_RUNS);
  ComponentList list{};
  EXPECT_EQ(find_components(&params, &list), STATUS_NOTHING_TO_ANALYSE);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(params.runs.row_count, 0);
  EXPECT_EQ(params.runs.rows, nullptr);

  const PackedPage page = component_test::page_from_grid(kGrid, false);
  AnalysisParams untouched = page.params(ANALYSIS_KEEP_RUNS);
  const uint8_t blank_before = blank_byte();
  // Missing arguments return before the blank byte is set, so the byte stays as it was.
  EXPECT_EQ(find_components(&untouched, nullptr), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(find_components(nullptr, &list), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(blank_byte(), blank_before);
  EXPECT_EQ(untouched.runs.rows, nullptr);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(alloc_outstanding(), 0);
}

TEST(FindComponents, EveryOutOfMemoryPathLeavesTheCallerAsItWas) {
  const PackedPage page = component_test::page_from_grid(kGrid, true);
  const int64_t before = alloc_outstanding();
  // Row array, one chunk of runs, label table, renumbering scratch (status 2), components.
  const int32_t expected[] = {1, 1, 1, 2, 1, 0};
  for (int64_t n = 1; n <= 6; ++n) {
    AnalysisParams params = page.params(ANALYSIS_KEEP_RUNS);
    ComponentList list{};
    alloc_fail_at(n);
    const int32_t status = find_components(&params, &list);
    alloc_fail_at(0);
    ASSERT_EQ(status, expected[n - 1]) << "failing call " << n;
    if (status != STATUS_OK) {
      EXPECT_EQ(list.count, 0) << "failing call " << n;
      EXPECT_EQ(list.items, nullptr) << "failing call " << n;
      EXPECT_EQ(params.runs.row_count, 0) << "failing call " << n;
      EXPECT_EQ(params.runs.rows, nullptr) << "failing call " << n;
      // The before value is taken outside the loop, so each failing run must release exactly what
      // it took.
      EXPECT_EQ(alloc_outstanding(), before) << "failing call " << n;
    } else {
      EXPECT_EQ(summarise(list), kGridComponents);
      free_kept_runs(&params);
      free_component_list(&list);
    }
  }
  EXPECT_EQ(alloc_outstanding(), before);
}

}  // namespace
