#include "frame/analysis_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "components/component_stage.h"
#include "frame/allocator.h"
#include "frame/library_lock.h"
#include "frame/testing/component_match.h"
#include "frame/testing/drawn_page.h"

namespace {

using drawtest::draw_page;
using drawtest::InkBox;
using drawtest::letter_line;

class AnalysePage : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 160, kRows = 60;
  RunLockGuard hold_run_lock_;
  int64_t outstanding_ = alloc_outstanding();

  void TearDown() override { EXPECT_EQ(alloc_outstanding(), outstanding_); }

  static void release(ComponentList* components, AnalysisParams* params) {
    free_component_list(components);
    free_kept_runs(params);
  }

  // A row of square specks of the given side, 4 columns apart, on one baseline.
  static std::vector<InkBox> specks(int32_t side) {
    std::vector<InkBox> boxes;
    for (int32_t x = 10; x + side < kWidth - 10; x += side + 4) boxes.push_back({x, x + side, 20, 20 + side - 1});
    return boxes;
  }
};

TEST_F(AnalysePage, HandsBackEveryComponentWithItsLineAndOneRunRowPerPageRow) {
  std::vector<InkBox> boxes = letter_line(10, 10, {10, 16, 10, 16});
  boxes.push_back({120, 122, 50, 51});  // a speck: a component, but on no line
  PageBitmap page = draw_page(kWidth, kRows, boxes, 0);
  ComponentList components{};
  AnalysisParams params{};
  ASSERT_EQ(analyse_page(&page, 5, &components, &params), 0);
  EXPECT_EQ(params.rows, kRows);
  EXPECT_EQ(params.width, kWidth);
  EXPECT_EQ(params.stride, page.stride);
  EXPECT_EQ(params.flags, ANALYSIS_KEEP_RUNS);
  EXPECT_EQ(params.ink_is_zero, 0);
  EXPECT_EQ(params.first_row, page.first_row);
  EXPECT_EQ(params.runs.row_count, kRows);
  ASSERT_EQ(components.count, 5);
  int32_t on_line = 0, on_no_line = 0;
  for (int32_t k = 0; k < components.count; ++k) {
    const Component& c = components.items[k];
    if (c.line_index >= 0) {
      ++on_line;
      EXPECT_EQ(c.first_row, 10);
    } else {
      ++on_no_line;
      EXPECT_EQ(c.first_row, 50);
    }
  }
  EXPECT_EQ(on_line, 4);
  EXPECT_EQ(on_no_line, 1);
  release(&components, &params);
  page_bitmap_clear(&page);
}

TEST_F(AnalysePage, PageWithoutInkGivesEmptyProducts) {
  PageBitmap page = draw_page(kWidth, kRows, {});
  ComponentList components{};
  AnalysisParams params{};
  EXPECT_EQ(analyse_page(&page, 5, &components, &params), 4);
  EXPECT_EQ(components.count, 0);
  EXPECT_EQ(components.items, nullptr);
  EXPECT_EQ(params.runs.row_count, 0);
  EXPECT_EQ(params.runs.rows, nullptr);
  EXPECT_EQ(params.rows, kRows);
  release(&components, &params);
  page_bitmap_clear(&page);
}

TEST_F(AnalysePage, ComponentsTooSmallForTheScreenAreHandedBackAllTheSame) {
  PageBitmap page = draw_page(kWidth, kRows, specks(5));
  ComponentList components{};
  AnalysisParams params{};
  EXPECT_EQ(analyse_page(&page, 5, &components, &params), 4);
  EXPECT_EQ(components.count, static_cast<int32_t>(specks(5).size()));
  EXPECT_EQ(params.runs.row_count, kRows);
  for (int32_t k = 0; k < components.count; ++k) EXPECT_EQ(components.items[k].line_index, -1);
  release(&components, &params);
  page_bitmap_clear(&page);
}

// The size threshold reaches the grouping's screen, raised to 2 when smaller: specks of
// 2 × 2 never pass; specks of 3 × 3 pass under every threshold below 3.
TEST_F(AnalysePage, SizeThresholdBelowTwoStandsForTwo) {
  struct Case {
    int32_t side, threshold, status;
  };
  const Case cases[] = {
      {2, 2, 4}, {2, 1, 4}, {2, 0, 4}, {2, -7, 4},
      {3, 2, 0}, {3, 1, 0}, {3, 0, 0}, {3, -7, 0}, {3, 3, 4}, {3, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "side " << c.side << " threshold " << c.threshold);
    PageBitmap page = draw_page(kWidth, kRows, specks(c.side));
    ComponentList components{};
    AnalysisParams params{};
    EXPECT_EQ(analyse_page(&page, c.threshold, &components, &params), c.status);
    release(&components, &params);
    page_bitmap_clear(&page);
  }
}

// A session's workspace keeps the label table for the next page, unless the page's tables
// come near its memory budget (a page of specks: a component for every three runs), where the
// table goes as soon as the components are built. Either way the products are those of an
// analysis without a workspace.
TEST_F(AnalysePage, AWorkspaceGivesTheLabelTableBackOnAPageNearItsMemoryBudget) {
  struct Case {
    const char* name;
    int32_t width, rows;
    bool specks;  // a speck of 1 x 3 pixels every 2 columns and 4 rows; else one square of 10 x 10
    bool keeps_labels;
  };
  const Case cases[] = {{"specks", 400, 400, true, false}, {"one square on a large page", 2000, 2000, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<InkBox> boxes;
    if (c.specks) {
      for (int32_t r = 0; r + 2 < c.rows; r += 4)
        for (int32_t x = 0; x < c.width; x += 2) boxes.push_back({x, x + 1, r, r + 2});
    } else {
      boxes.push_back({100, 110, 100, 109});
    }
    PageBitmap page = draw_page(c.width, c.rows, boxes, 0);
    ComponentList expected{};
    AnalysisParams expected_params{};
    // The smallest size screen, which specks 3 rows high pass.
    ASSERT_EQ(analyse_page(&page, 2, &expected, &expected_params), 0);

    AnalysisWorkspace workspace{};
    prepare_analysis_workspace(&workspace, page.byte_size);
    ComponentList components{};
    AnalysisParams params{};
    ASSERT_EQ(analyse_page(&page, 2, &components, &params, &workspace), 0);
    EXPECT_EQ(workspace.labels.data != nullptr, c.keeps_labels);
    EXPECT_NE(workspace.components.data, nullptr);
    EXPECT_NE(workspace.run_rows.data, nullptr);
    ASSERT_TRUE(drawtest::same_components(components, expected));

    release_analysis_workspace(&workspace);
    release(&expected, &expected_params);
    page_bitmap_clear(&page);
  }
}

TEST_F(AnalysePage, MissingBitmapWritesNothing) {
  ComponentList components{7, nullptr};
  AnalysisParams params{};
  params.rows = 9;
  EXPECT_EQ(analyse_page(nullptr, 5, &components, &params), 3);
  EXPECT_EQ(components.count, 7);
  EXPECT_EQ(params.rows, 9);
}

}  // namespace
