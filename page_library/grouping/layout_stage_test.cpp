#include "grouping/layout_stage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/component_stage.h"
#include "frame/allocator.h"
#include "frame/status.h"
#include "grouping/grouping_test_support.h"
#include "grouping/rendered_page_params.h"
#include "text_page.h"

namespace {

using grouping_test::LabelGrid;

LayoutParams layout_with_threshold(int32_t size_threshold) {
  return LayoutParams{0, 0, 0, 1, 0, size_threshold, 0};
}

// A 3 x 3 mark (component 0) beside a word of two 20-row letters (components 1 and 2).
LabelGrid mark_and_word() {
  LabelGrid grid(200, 60);
  grid.box(0, 0, 3, 0, 2);
  grid.box(1, 100, 112, 30, 49).box(2, 116, 128, 30, 49);
  grid.build();
  return grid;
}

struct ThresholdCase {
  int32_t size_threshold;
  bool mark_kept;
};

TEST(LayoutStage, SizeThresholdOfZeroOrLessStandsForFive) {
  const ThresholdCase cases[] = {{0, false}, {-7, false}, {1, true}, {2, true}, {3, false}};
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.size_threshold);
    LabelGrid grid = mark_and_word();
    ComponentList components = grid.components();
    AnalysisParams params{};
    params.runs = grid.runs();
    const LayoutParams layout = layout_with_threshold(c.size_threshold);
    ASSERT_EQ(run_layout_stage(&params, &components, &layout), STATUS_OK);
    // The word is line 0 (its chain comes first) unless the mark, kept, is line 0.
    const std::vector<Component>& items = grid.component_items();
    EXPECT_EQ(items[0].line_index, c.mark_kept ? 0 : -1);
    EXPECT_EQ(items[1].line_index, c.mark_kept ? 1 : 0);
    EXPECT_EQ(items[2].line_index, items[1].line_index);
  }
}

TEST(LayoutStage, NothingPassingTheScreenEndsWithStatus4) {
  LabelGrid grid(40, 40);
  grid.box(0, 0, 5, 0, 4).box(1, 20, 23, 20, 22);
  grid.build();
  ComponentList components = grid.components();
  AnalysisParams params{};
  params.runs = grid.runs();
  const LayoutParams layout = layout_with_threshold(5);
  const int64_t before = alloc_outstanding();
  EXPECT_EQ(run_layout_stage(&params, &components, &layout), STATUS_NOTHING_TO_ANALYSE);
  EXPECT_EQ(alloc_outstanding(), before);
  EXPECT_EQ(grid.component_items()[0].line_index, -1);
  EXPECT_EQ(grid.component_items()[1].line_index, -1);
  EXPECT_EQ(run_layout_stage(nullptr, &components, &layout), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(run_layout_stage(&params, nullptr, &layout), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(run_layout_stage(&params, &components, nullptr), STATUS_MISSING_ARGUMENT);
}

TEST(LayoutStage, EveryAllocationFailureIsPassedUpAndReleasesEverything) {
  int32_t failures = 0;
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    LabelGrid grid = mark_and_word();
    ComponentList components = grid.components();
    AnalysisParams params{};
    params.runs = grid.runs();
    const LayoutParams layout = layout_with_threshold(5);
    const int64_t before = alloc_outstanding();
    alloc_fail_at(n);
    const int32_t status = run_layout_stage(&params, &components, &layout);
    alloc_fail_at(0);
    EXPECT_EQ(alloc_outstanding(), before);
    if (status == STATUS_OK) break;
    ++failures;
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
  }
  // Grouping: map, nodes, neighbour search, parent table, renumbering scratch.
  // Chain records: record array, tally, one members array. Merging: parent table, the
  // scan's two tables, renumbering scratch, record array, tally, one members array.
  // Line pass: two working lists.
  EXPECT_EQ(failures, 5 + 3 + 7 + 2);
}

// A page of real text: every printed line's components share one line index of their own.
// A speck carries -1. A lone horizontal rule forms a line of one member, which the spacing
// test passes, so it carries a line index of its own.
TEST(LayoutStage, LinesOfRenderedTextCarryOneLineIndexEach) {
  if (textpage::find_font("DejaVuSerif.ttf").empty()) GTEST_SKIP() << "no DejaVu font";
  textpage::TextPageSpec spec;
  spec.fill_page = false;
  // Words whose every glyph is one component (no i, j or punctuation): dots and commas
  // form small chains of their own, which the text of this test leaves out.
  spec.paragraphs = {
      "Every sheet was fed through the scanner by hand and some of the pages went through "
      "the wrong way round so the clerks now check each page",
      "Strong sun falls on the old desks where the names and dates of every record are held "
      "up to the catalogue",
      "Letters of a typed form stand on a common floor and grow upward from there",
  };
  std::vector<textpage::LineBox> boxes;
  textpage::BilevelPage page = textpage::render_text_page(spec, &boxes);
  ASSERT_GT(page.width, 0);
  ASSERT_GE(boxes.size(), 4u);
  // A 3 x 3 speck and a 900 x 4 rule below the text.
  const int32_t speck_top = boxes.back().bottom + 150;
  const int32_t rule_top = speck_top + 150;
  for (int y = speck_top; y < speck_top + 3; ++y)
    for (int x = 600; x < 603; ++x) page.set_ink(x, y);
  for (int y = rule_top; y < rule_top + 4; ++y)
    for (int x = 400; x < 1300; ++x) page.set_ink(x, y);

  AnalysisParams params = params_keeping_runs(page);
  ComponentList components{};
  ASSERT_EQ(find_components(&params, &components), STATUS_OK);
  const LayoutParams layout = layout_with_threshold(5);
  ASSERT_EQ(run_layout_stage(&params, &components, &layout), STATUS_OK);

  std::map<size_t, std::set<int32_t>> indices_of_line;  // printed line -> indices seen
  int32_t speck_index = -2, rule_index = -2, unplaced = 0;
  for (int32_t k = 0; k < components.count; ++k) {
    const Component& c = components.items[k];
    if (c.first_row == speck_top) {
      speck_index = c.line_index;
      continue;
    }
    if (c.first_row == rule_top) {
      rule_index = c.line_index;
      continue;
    }
    bool placed = false;
    for (size_t l = 0; l < boxes.size() && !placed; ++l) {
      const textpage::LineBox& b = boxes[l];
      if (c.left >= b.left && c.right <= b.right && c.first_row >= b.top &&
          c.last_row <= b.bottom) {
        indices_of_line[l].insert(c.line_index);
        placed = true;
      }
    }
    if (!placed) ++unplaced;
  }
  EXPECT_EQ(unplaced, 0);
  EXPECT_EQ(speck_index, -1);
  std::set<int32_t> seen;
  for (size_t l = 0; l < boxes.size(); ++l) {
    SCOPED_TRACE(testing::Message() << "printed line " << l);
    ASSERT_EQ(indices_of_line[l].size(), 1u);
    const int32_t index = *indices_of_line[l].begin();
    EXPECT_GE(index, 0);
    EXPECT_TRUE(seen.insert(index).second) << "index " << index << " shared with another line";
  }
  EXPECT_GE(rule_index, 0);
  EXPECT_EQ(seen.count(rule_index), 0u);

  free_kept_runs(&params);
  free_component_list(&components);
}

// Ordinary prose: the letters of every printed line still share one index of their own,
// but a kept mark whose rows overlap the letters too little to be anyone's neighbour (a
// period of 6 x 6 pixels, a comma of 8 x 11 at 11 pt) forms a chain and then a line of its
// own; a line of one member passes the spacing test, so it carries an index no other
// component carries. Marks of at most 5 x 5 (the dots of i) carry -1.
TEST(LayoutStage, PunctuationOfRenderedProseFormsLinesOfItsOwn) {
  if (textpage::find_font("DejaVuSerif.ttf").empty()) GTEST_SKIP() << "no DejaVu font";
  textpage::TextPageSpec spec;
  spec.fill_page = false;  // the built-in prose, with commas, periods and dotted letters
  std::vector<textpage::LineBox> boxes;
  textpage::BilevelPage page = textpage::render_text_page(spec, &boxes);
  ASSERT_GT(page.width, 0);
  AnalysisParams params = params_keeping_runs(page);
  ComponentList components{};
  ASSERT_EQ(find_components(&params, &components), STATUS_OK);
  const LayoutParams layout = layout_with_threshold(5);
  ASSERT_EQ(run_layout_stage(&params, &components, &layout), STATUS_OK);

  std::map<int32_t, int32_t> carriers;  // line index -> components carrying it
  for (int32_t k = 0; k < components.count; ++k) ++carriers[components.items[k].line_index];
  std::set<int32_t> letter_indices;
  int32_t lone_marks = 0;
  for (size_t l = 0; l < boxes.size(); ++l) {
    SCOPED_TRACE(testing::Message() << "printed line " << l);
    auto in_line = [&](const Component& c) {
      return c.first_row >= boxes[l].top && c.last_row <= boxes[l].bottom;
    };
    // Letters: taller than any punctuation mark.
    std::set<int32_t> letters_here;
    for (int32_t k = 0; k < components.count; ++k) {
      const Component& c = components.items[k];
      if (in_line(c) && c.last_row - c.first_row + 1 > 12) letters_here.insert(c.line_index);
    }
    ASSERT_EQ(letters_here.size(), 1u);
    const int32_t line_index = *letters_here.begin();
    EXPECT_GE(line_index, 0);
    EXPECT_TRUE(letter_indices.insert(line_index).second);
    for (int32_t k = 0; k < components.count; ++k) {
      const Component& c = components.items[k];
      if (!in_line(c) || c.line_index == line_index) continue;
      if (c.right - c.left <= 5 && c.last_row - c.first_row + 1 <= 5) {
        EXPECT_EQ(c.line_index, -1);
      } else {
        EXPECT_GE(c.line_index, 0);
        EXPECT_EQ(carriers[c.line_index], 1);
        ++lone_marks;
      }
    }
  }
  EXPECT_GT(lone_marks, 0);
  free_kept_runs(&params);
  free_component_list(&components);
}

}  // namespace
