// The component stage on a rendered A4 page of real text, checked against a pixel-by-pixel
// reference: the same runs, the same components as an 8-connected flood fill, boxes that
// match the runs, and component indices in raster order.
#include <gtest/gtest.h>

#include <vector>

#include "components/component_stage.h"
#include "components/component_test_support.h"
#include "frame/allocator.h"
#include "frame/status.h"
#include "text_page.h"

namespace {

using component_test::PackedPage;

// The rendered page as the stage's reference sees it, rows in the order given.
PackedPage packed_from(const textpage::BilevelPage& page, bool reversed_rows) {
  PackedPage packed;
  packed.width = page.width;
  packed.rows = page.height;
  packed.stride = page.stride;
  packed.ink_is_zero = false;
  packed.bytes.resize(page.bits.size());
  for (int32_t r = 0; r < page.height; ++r) {
    const int32_t from = reversed_rows ? page.height - 1 - r : r;
    std::copy_n(page.bits.begin() + size_t(from) * page.stride, page.stride,
                packed.bytes.begin() + size_t(r) * page.stride);
  }
  return packed;
}

void check_against_reference(AnalysisParams params, const PackedPage& reference,
                             const char* what) {
  SCOPED_TRACE(what);
  params.flags = ANALYSIS_KEEP_RUNS;
  ComponentList list{};
  ASSERT_EQ(find_components(&params, &list), STATUS_OK);
  const RunTable& runs = params.runs;
  ASSERT_EQ(runs.row_count, reference.rows);

  int32_t expected_count = 0;
  const std::vector<int32_t> id = component_test::flood_fill_components(reference, &expected_count);
  EXPECT_EQ(list.count, expected_count);
  EXPECT_GT(list.count, 1000) << "a full page of text has thousands of glyph parts";

  std::vector<Component> boxes(list.count, Component{kEmptyBoxMin, 0, kEmptyBoxMin, 0, kNoLine});
  std::vector<int32_t> last_row_seen(list.count, -1);
  int32_t next_new = 0;  // raster order: components are first met as 0, 1, 2, ...
  for (int32_t r = 0; r < runs.row_count; ++r) {
    const std::vector<component_test::RefRun> expected = component_test::reference_runs(reference, r);
    const RunRow& row = runs.rows[r];
    ASSERT_EQ(row.run_count, int32_t(expected.size())) << "row " << r;
    for (int32_t k = 0; k < row.run_count; ++k) {
      const InkRun& run = row.runs[k];
      ASSERT_EQ(run.start, expected[k].start) << "row " << r;
      ASSERT_EQ(run.end, expected[k].end) << "row " << r;
      const int32_t c = run.label;
      ASSERT_GE(c, 0);
      ASSERT_LT(c, list.count);
      ASSERT_EQ(c, id[size_t(r) * reference.width + run.start]) << "row " << r;
      if (c == next_new) ++next_new;
      ASSERT_LT(c, next_new) << "component " << c << " met before a smaller new one, row " << r;
      // The runs of one component cover every row of its box.
      if (last_row_seen[c] >= 0) {
        ASSERT_LE(r - last_row_seen[c], 1) << "component " << c;
      }
      last_row_seen[c] = r;
      Component& box = boxes[c];
      box.left = std::min(box.left, run.start);
      box.right = std::max(box.right, run.end);
      box.first_row = std::min(box.first_row, r);
      box.last_row = std::max(box.last_row, r);
    }
  }
  EXPECT_EQ(next_new, list.count);
  for (int32_t c = 0; c < list.count; ++c) {
    const Component& got = list.items[c];
    ASSERT_EQ(got.left, boxes[c].left) << c;
    ASSERT_EQ(got.right, boxes[c].right) << c;
    ASSERT_EQ(got.first_row, boxes[c].first_row) << c;
    ASSERT_EQ(got.last_row, boxes[c].last_row) << c;
    ASSERT_EQ(got.line_index, kNoLine) << c;
    ASSERT_LT(got.left, got.right) << c;
    if (c > 0) {
      ASSERT_LE(list.items[c - 1].first_row, got.first_row) << c;
    }
  }
  free_kept_runs(&params);
  free_component_list(&list);
}

TEST(ComponentStageOnText, A4PageAgreesWithAFloodFillInBothPolaritiesAndRowOrders) {
  textpage::TextPageSpec spec;  // A4 at 300 dpi, 11 pt serif, full page
  const textpage::BilevelPage page = textpage::render_text_page(spec);
  ASSERT_GT(page.width, 0) << "the DejaVu fonts are missing (fonts-dejavu-core)";

  // Top row first, ink stored as 1 bits.
  const PackedPage top_down = packed_from(page, false);
  check_against_reference(top_down.params(), top_down, "ink as 1 bits, rows top down");

  // As a bottom-up bitmap with ink stored as 0 bits, read through a negative stride: row 0
  // is the page's bottom line.
  std::vector<uint8_t> inverted(page.bits);
  for (uint8_t& byte : inverted) byte = uint8_t(~byte);
  AnalysisParams upward{};
  upward.rows = page.height;
  upward.width = page.width;
  upward.stride = -page.stride;
  upward.ink_is_zero = 1;
  upward.first_row = inverted.data() + size_t(page.height - 1) * page.stride;
  check_against_reference(upward, packed_from(page, true), "ink as 0 bits, rows bottom up");
  EXPECT_EQ(alloc_outstanding(), 0);
}

}  // namespace
