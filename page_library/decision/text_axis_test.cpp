#include "decision/text_axis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "decision/quarter_turn.h"
#include "frame/allocator.h"
#include "frame/status.h"
#include "frame/testing/drawn_page.h"

namespace {

using drawtest::InkBox;

// Justified lines of letter-like blocks, 20 rows apart, from column 10 to about `length`
// further, of varied widths and spacing (as letters of text have), so that the gaps between
// letters fall at other places on every line.
std::vector<InkBox> text_lines(int32_t lines_count, int32_t length, int32_t first_base = 10) {
  std::vector<InkBox> boxes;
  uint32_t draw = 12345;  // a small linear congruential draw: the same page every run
  const auto next = [&draw](uint32_t range) {
    draw = draw * 1103515245u + 12345u;
    return static_cast<int32_t>((draw >> 16) % range);
  };
  for (int32_t i = 0; i < lines_count; ++i) {
    int32_t x = 10;
    const int32_t base = first_base + 20 * i;
    while (x < 10 + length) {
      const int32_t width = std::min(4 + next(6), 10 + length - x);
      const int32_t height = next(4) == 0 ? 12 : 8;
      boxes.push_back({x, x + width, base, base + height - 1});
      x += width + 2 + next(3);
    }
  }
  return boxes;
}

TextAxisCue axis_of(const PageBitmap& page) {
  TextAxisCue cue{};
  EXPECT_EQ(read_text_axis(&page, &cue), STATUS_OK);
  return cue;
}

TEST(TextAxis, LinesReadAlongTheRowsAndTurnedAlongTheColumns) {
  struct Case {
    const char* what;
    std::vector<InkBox> boxes;
    int32_t width, rows;
  };
  std::vector<InkBox> with_border = text_lines(100, 320);
  // A dark scanner border down the left edge adds the same ink to every row.
  with_border.push_back({0, 6, 0, 2029});
  const Case cases[] = {
      {"a hundred lines", text_lines(100, 320), 360, 2030},
      {"a hundred lines beside a dark border", with_border, 360, 2030},
      {"thirty short lines", text_lines(30, 90), 120, 620},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageBitmap page = drawtest::draw_page(c.width, c.rows, c.boxes);
    const TextAxisCue upright = axis_of(page);
    EXPECT_EQ(upright.axis, AXIS_ROWS) << upright.rows.low_permille << "/" << upright.rows.peaks << " " << upright.columns.low_permille << "/" << upright.columns.peaks;
    EXPECT_GE(upright.rule, 0);
    EXPECT_GE(upright.rows.peaks, 30);
    PageBitmap turned{};
    ASSERT_EQ(turn_page_quarter_clockwise(&page, &turned), STATUS_OK);
    const TextAxisCue sideways = axis_of(turned);
    EXPECT_EQ(sideways.axis, AXIS_COLUMNS);
    // The profiles exchange places (the columns summed over a sample of the rows).
    EXPECT_GE(sideways.rule, 0);
    EXPECT_GE(sideways.columns.peaks, 30);
    page_bitmap_clear(&turned);
    page_bitmap_clear(&page);
  }
}

TEST(TextAxis, PagesWithoutClearLinesAreUnsure) {
  struct Case {
    const char* what;
    std::vector<InkBox> boxes;
  };
  const Case cases[] = {
      {"blank paper", {}},
      {"one picture", {{40, 200, 30, 180}}},
      {"two lines of a title", text_lines(2, 120, 100)},
      // A grid of equal squares: as many gaps along the rows as along the columns.
      {"a chequer of squares", [] {
         std::vector<InkBox> boxes;
         for (int32_t y = 0; y < 10; ++y) {
           for (int32_t x = 0; x < 10; ++x) boxes.push_back({10 + 20 * x, 22 + 20 * x, 10 + 20 * y, 21 + 20 * y});
         }
         return boxes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageBitmap page = drawtest::draw_page(240, 240, c.boxes);
    const TextAxisCue cue = axis_of(page);
    EXPECT_EQ(cue.axis, AXIS_UNSURE);
    EXPECT_EQ(cue.rule, -1);
    page_bitmap_clear(&page);
  }
}

TEST(TextAxis, RulesReadEachAxisOnlyWhenTheyReadOneWay) {
  struct Case {
    InkProfileShape rows, columns;
    int32_t axis;
  };
  const Case cases[] = {
      // Body text: many peaks and gaps across the lines, an even profile along them.
      {{2000, 400, 40}, {1500, 100, 3}, AXIS_ROWS},
      {{1500, 100, 3}, {2000, 400, 40}, AXIS_COLUMNS},
      // Two columns of text: the gutter is low along the lines, but far less than across.
      {{2000, 500, 40}, {1500, 220, 3}, AXIS_ROWS},
      // Too few peaks across to be lines.
      {{2000, 500, 4}, {1500, 50, 1}, AXIS_UNSURE},
      // As many peaks along as across: a table or a picture.
      {{2000, 400, 40}, {1500, 300, 30}, AXIS_UNSURE},
      // Both low shares high and close, and not three times the peaks: no axis.
      {{2000, 400, 40}, {1500, 350, 20}, AXIS_UNSURE},
      // Many lines: three times the peaks across, a low share at least as large.
      {{2000, 300, 45}, {1500, 250, 5}, AXIS_ROWS},
      {{2000, 240, 45}, {1500, 250, 5}, AXIS_UNSURE},
  };
  for (const Case& c : cases) {
    TextAxisCue cue{};
    cue.rows = c.rows;
    cue.columns = c.columns;
    read_axis_rules(&cue);
    EXPECT_EQ(cue.axis, c.axis) << c.rows.low_permille << "/" << c.rows.peaks << " against "
                                << c.columns.low_permille << "/" << c.columns.peaks;
    EXPECT_EQ(cue.rule >= 0, c.axis != AXIS_UNSURE);
  }
  EXPECT_STREQ(axis_rule_name(axis_rule_count()), "");
  EXPECT_STREQ(text_axis_name(AXIS_COLUMNS), "columns");
}

TEST(TextAxis, MissingArgumentsAndShortMemoryLeaveNothingBehind) {
  PageBitmap page = drawtest::draw_page(64, 64, text_lines(3, 40));
  TextAxisCue cue{};
  EXPECT_EQ(read_text_axis(nullptr, &cue), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(read_text_axis(&page, nullptr), STATUS_MISSING_ARGUMENT);
  const int64_t outstanding = alloc_outstanding();
  for (int64_t nth = 1; nth <= 3; ++nth) {
    alloc_fail_at(nth);
    EXPECT_EQ(read_text_axis(&page, &cue), STATUS_OUT_OF_MEMORY) << nth;
    alloc_fail_at(0);
    EXPECT_EQ(alloc_outstanding(), outstanding);
  }
  page_bitmap_clear(&page);
}

}  // namespace
