#include "decision/line_ends_cue.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame/status.h"

namespace {

constexpr int32_t kLetterHeight = 20;
constexpr int32_t kPitch = 40;  // rows from one line's first row to the next

// One text line: letters 10 columns wide with 2 blank between, from left to about right,
// kLetterHeight rows from first_row.
struct LineSpec {
  int32_t left, right, first_row;
};

// The components of the lines, each marked with its line's index.
std::vector<Component> line_components(const std::vector<LineSpec>& lines) {
  std::vector<Component> components;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (int32_t x = lines[i].left; x + 10 <= lines[i].right; x += 12) {
      components.push_back({x, x + 10, lines[i].first_row, lines[i].first_row + kLetterHeight - 1,
                            static_cast<int32_t>(i)});
    }
  }
  return components;
}

LineEndsCue measure(const std::vector<LineSpec>& lines) {
  std::vector<Component> items = line_components(lines);
  ComponentList list{static_cast<int32_t>(items.size()), items.data()};
  LineEndsCue cue{};
  EXPECT_EQ(measure_line_ends(&list, &cue), STATUS_OK);
  return cue;
}

TEST(LineEndsCue, CountsLinesFlushOnOneSideAndShortOnTheOther) {
  struct Case {
    const char* what;
    std::vector<LineSpec> lines;
    int32_t pairs, ragged_right, ragged_left;
  };
  // Full lines span columns 20 to 620 (600 columns, 30 letter heights).
  const Case cases[] = {
      {"a short last line flush at the left", {{20, 620, 0}, {20, 620, kPitch}, {20, 308, 2 * kPitch}}, 2, 1, 0},
      {"a short line flush at the right", {{20, 620, 0}, {332, 620, kPitch}}, 1, 0, 1},
      {"an indent of three letter heights is no short line", {{20, 620, 0}, {80, 620, kPitch}}, 1, 0, 0},
      {"a centred heading is flush on neither side", {{200, 440, 0}, {20, 620, kPitch}}, 1, 0, 0},
      {"justified lines", {{20, 620, 0}, {20, 620, kPitch}, {20, 620, 2 * kPitch}}, 2, 0, 0},
      {"two columns side by side pair with nothing", {{20, 308, 0}, {332, 620, 0}}, 0, 0, 0},
      {"lines too far apart pair with nothing", {{20, 620, 0}, {20, 308, 5 * kPitch}}, 0, 0, 0},
      {"each line pairs only with the next in its column",
       {{20, 620, 0}, {20, 308, kPitch}, {20, 620, 2 * kPitch}, {332, 620, 3 * kPitch}}, 3, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LineEndsCue cue = measure(c.lines);
    EXPECT_EQ(cue.lines_used, static_cast<int32_t>(c.lines.size()));
    EXPECT_EQ(cue.pairs, c.pairs);
    EXPECT_EQ(cue.ragged_right, c.ragged_right);
    EXPECT_EQ(cue.ragged_left, c.ragged_left);
  }
}

TEST(LineEndsCue, LinesOfLowOrFewMembersTakeNoPart) {
  std::vector<Component> items = line_components({{20, 620, 0}, {20, 308, kPitch}});
  // The second line's letters 7 rows high: too low to be letters.
  for (Component& c : items) {
    if (c.line_index == 1) c.last_row = c.first_row + 6;
  }
  // A third line of two members, and a component on no line.
  items.push_back({20, 30, 2 * kPitch, 2 * kPitch + 19, 2});
  items.push_back({40, 50, 2 * kPitch, 2 * kPitch + 19, 2});
  items.push_back({20, 30, 3 * kPitch, 3 * kPitch + 19, -1});
  ComponentList list{static_cast<int32_t>(items.size()), items.data()};
  LineEndsCue cue{};
  ASSERT_EQ(measure_line_ends(&list, &cue), STATUS_OK);
  EXPECT_EQ(cue.lines_used, 1);
  EXPECT_EQ(cue.pairs, 0);
}

TEST(LineEndsCue, MissingArgumentsAndAPageWithoutLines) {
  LineEndsCue cue{1, 2, 3, 4};
  ComponentList empty{};
  EXPECT_EQ(measure_line_ends(nullptr, &cue), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(cue.pairs, 0);
  EXPECT_EQ(measure_line_ends(&empty, nullptr), STATUS_MISSING_ARGUMENT);
  ASSERT_EQ(measure_line_ends(&empty, &cue), STATUS_OK);
  EXPECT_EQ(cue.lines_used, 0);
}

}  // namespace
