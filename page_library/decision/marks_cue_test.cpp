#include "decision/marks_cue.h"

#include <gtest/gtest.h>

#include <vector>

#include "components/component_stage.h"
#include "frame/analysis_driver.h"
#include "frame/library_lock.h"
#include "frame/status.h"
#include "frame/testing/drawn_page.h"

namespace {

using drawtest::draw_page;
using drawtest::InkBox;
using drawtest::letter_line;
using drawtest::turn_boxes;

constexpr int32_t kWidth = 720;
constexpr int32_t kRows = 160;
constexpr int32_t kBase = 60;  // first row of the letters

// A line of 60 solid letters 8 columns wide standing on kBase, x-height letters of
// letter_height rows with every fifth one an ascender half as high again, and dots of
// dot_size pixels over the letters (at most 48): `above` of them a few rows beyond the letters' core,
// `below` a few rows under it, `periods` on the baseline inside the core (at most 59).
std::vector<InkBox> marked_line(int32_t letter_height, int32_t dot_size, int32_t above, int32_t below,
                                int32_t periods) {
  std::vector<int32_t> heights;
  for (int32_t i = 0; i < 60; ++i) heights.push_back(i % 5 == 2 ? letter_height * 3 / 2 : letter_height);
  std::vector<InkBox> boxes = letter_line(20, kBase, heights);
  const int32_t gap = letter_height / 5;
  // Dots stand over the x-height letters only (one over an ascender would touch it).
  int32_t letter = 0;
  auto next_x = [&]() {
    if (letter % 5 == 2) ++letter;
    return 20 + 11 * (letter++ % 60) + 2;
  };
  for (int32_t i = 0; i < above; ++i) {
    const int32_t x = next_x();
    const int32_t first = kBase + letter_height + gap;
    boxes.push_back({x, x + dot_size, first, first + dot_size - 1});
  }
  for (int32_t i = 0; i < below; ++i) {
    const int32_t x = next_x();
    const int32_t last = kBase - 1 - gap;
    boxes.push_back({x, x + dot_size, last - dot_size + 1, last});
  }
  for (int32_t i = 0; i < periods; ++i) {
    // In the middle of the 3 blank columns between two letters, on the baseline.
    const int32_t x = 20 + 11 * i + 9;
    boxes.push_back({x, x + 1, kBase, kBase + 1});
  }
  return boxes;
}

struct Measured {
  int32_t status;
  MarksCue cue;
};

Measured measure_page(const std::vector<InkBox>& boxes, MarksEvidence* evidence = nullptr) {
  PageBitmap page = draw_page(kWidth, kRows, boxes);
  ComponentList components{};
  AnalysisParams params{};
  Measured result{};
  {
    RunLockGuard lock;
    EXPECT_EQ(analyse_page(&page, 5, &components, &params), STATUS_OK);
  }
  result.status = measure_marks(&params.runs, &components, &result.cue, evidence);
  free_component_list(&components);
  free_kept_runs(&params);
  page_bitmap_clear(&page);
  return result;
}

TEST(MarksCue, CountsMarksOnEitherSideOfTheCoreBandAndDecidesOrAbstains) {
  struct Case {
    const char* what;
    int32_t letter_height, dot_size, above, below, periods;
    int32_t verdict, reason;
  };
  const Case cases[] = {
      {"dots above", 20, 4, 30, 2, 0, CUE_UPRIGHT, MARKS_DECIDED},
      {"dots below", 20, 4, 2, 30, 0, CUE_UPSIDE_DOWN, MARKS_DECIDED},
      {"too few marks", 20, 4, 12, 0, 0, CUE_NO_DECISION, MARKS_TOO_FEW},
      {"too balanced", 20, 4, 16, 14, 0, CUE_NO_DECISION, MARKS_TOO_BALANCED},
      {"letters too small for marks", 6, 2, 30, 0, 0, CUE_NO_DECISION, MARKS_NO_LINE},
      {"small letters: marks counted apart", 10, 2, 30, 0, 0, CUE_NO_DECISION, MARKS_NO_LINE},
      {"periods do not vote", 20, 4, 12, 0, 20, CUE_NO_DECISION, MARKS_TOO_FEW},
      {"two dots inside for every mark", 20, 4, 25, 0, 50, CUE_UPRIGHT, MARKS_DECIDED},
      {"more than two dots inside for every mark", 20, 4, 25, 0, 51, CUE_NO_DECISION, MARKS_LETTER_PIECES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Measured m = measure_page(marked_line(c.letter_height, c.dot_size, c.above, c.below, c.periods));
    ASSERT_EQ(m.status, STATUS_OK);
    EXPECT_EQ(m.cue.verdict, c.verdict);
    EXPECT_EQ(m.cue.reason, c.reason);
    if (c.reason == MARKS_NO_LINE) {
      EXPECT_EQ(m.cue.lines_used, 0);
      EXPECT_EQ(m.cue.beyond_last + m.cue.beyond_first, 0);
      // Lines of 8 rows and more count their marks apart; lower ones none at all.
      const bool counted_apart = c.letter_height >= 8;
      EXPECT_EQ(m.cue.small_lines_used, counted_apart ? 1 : 0);
      EXPECT_EQ(m.cue.small_beyond_last, counted_apart ? c.above : 0);
      EXPECT_EQ(m.cue.small_beyond_first, counted_apart ? c.below : 0);
      continue;
    }
    EXPECT_EQ(m.cue.small_lines_used, 0);
    EXPECT_EQ(m.cue.lines_used, 1);
    EXPECT_EQ(m.cue.char_height, c.letter_height);
    EXPECT_EQ(m.cue.beyond_last, c.above);
    EXPECT_EQ(m.cue.beyond_first, c.below);
    EXPECT_EQ(m.cue.inside_first, c.periods);
    EXPECT_EQ(m.cue.inside_last, 0);
  }
}

TEST(MarksCue, HalfATurnSwapsTheSides) {
  const std::vector<InkBox> upright = marked_line(20, 4, 30, 3, 10);
  const Measured a = measure_page(upright);
  const Measured b = measure_page(turn_boxes(upright, kWidth, kRows));
  ASSERT_EQ(a.status, STATUS_OK);
  ASSERT_EQ(b.status, STATUS_OK);
  EXPECT_EQ(a.cue.verdict, CUE_UPRIGHT);
  EXPECT_EQ(b.cue.verdict, CUE_UPSIDE_DOWN);
  EXPECT_EQ(b.cue.beyond_first, a.cue.beyond_last);
  EXPECT_EQ(b.cue.beyond_last, a.cue.beyond_first);
  EXPECT_EQ(b.cue.inside_last, a.cue.inside_first);
}

TEST(MarksCue, MarksTooFarFromTheBandOrTooLargeDoNotCount) {
  std::vector<int32_t> heights(60, 20);
  std::vector<InkBox> boxes = letter_line(20, kBase, heights);
  // A row of dots two character heights over the letters, and blocks as high as the letters
  // (dropped by nothing: they are letters of a line of their own) just under them.
  for (int32_t i = 0; i < 30; ++i) boxes.push_back({22 + 11 * i, 26 + 11 * i, kBase + 60, kBase + 63});
  const Measured m = measure_page(boxes);
  ASSERT_EQ(m.status, STATUS_OK);
  EXPECT_EQ(m.cue.beyond_last + m.cue.beyond_first, 0);
  EXPECT_EQ(m.cue.reason, MARKS_TOO_FEW);
}

TEST(MarksCue, EvidenceListsTheCoreBandsAndTheCountedMarks) {
  MarksEvidence evidence{};
  const Measured m = measure_page(marked_line(20, 4, 30, 2, 3), &evidence);
  ASSERT_EQ(m.status, STATUS_OK);
  // 660 columns of letters at 16 character heights (320 columns) a segment: 2 segments.
  ASSERT_EQ(evidence.band_count, 2);
  for (int32_t i = 0; i < evidence.band_count; ++i) {
    EXPECT_EQ(evidence.bands[i].first_row, kBase);
    EXPECT_EQ(evidence.bands[i].last_row, kBase + 19);
  }
  EXPECT_EQ(evidence.bands[0].left, 20);
  EXPECT_EQ(evidence.bands[1].right, 20 + 11 * 59 + 8);
  ASSERT_EQ(evidence.mark_count, 35);
  int32_t by_kind[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < evidence.mark_count; ++i) ++by_kind[evidence.marks[i].kind];
  EXPECT_EQ(by_kind[MARK_BEYOND_LAST_ROWS], 30);
  EXPECT_EQ(by_kind[MARK_BEYOND_FIRST_ROWS], 2);
  EXPECT_EQ(by_kind[MARK_INSIDE_FIRST_EDGE], 3);
  release_marks_evidence(&evidence);
  EXPECT_EQ(evidence.bands, nullptr);
  EXPECT_EQ(evidence.marks, nullptr);
  release_marks_evidence(&evidence);
}

TEST(MarksCue, MissingArgumentsAndAPageWithoutLines) {
  MarksCue cue{};
  RunTable runs{};
  ComponentList components{};
  EXPECT_EQ(measure_marks(nullptr, &components, &cue, nullptr), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(measure_marks(&runs, nullptr, &cue, nullptr), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(measure_marks(&runs, &components, nullptr, nullptr), STATUS_MISSING_ARGUMENT);
  ASSERT_EQ(measure_marks(&runs, &components, &cue, nullptr), STATUS_OK);
  EXPECT_EQ(cue.verdict, CUE_NO_DECISION);
  EXPECT_EQ(cue.reason, MARKS_NO_LINE);
}

}  // namespace
