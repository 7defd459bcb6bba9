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
constexpr int32_t kLines = 16;
constexpr int32_t kPitch = 64;  // rows from one line's base to the next
constexpr int32_t kBase = 40;   // first row of the letters of the first line
constexpr int32_t kRows = kBase + kLines * kPitch + 20;

int32_t base_of(int32_t line) { return kBase + line * kPitch; }

// kLines lines of 60 solid letters 8 columns wide, x-height letters of letter_height rows
// with every fifth one an ascender half as high again, and dots of dot_size pixels handed
// out to the lines in turn: `above` of them a few rows beyond the letters' core, `below` a
// few rows under it, both over x-height letters (at most 48 a line), and `periods` on the
// baseline inside the core, between two letters (at most 59 a line).
std::vector<InkBox> marked_page(int32_t letter_height, int32_t dot_size, int32_t above, int32_t below,
                                int32_t periods) {
  std::vector<int32_t> heights;
  for (int32_t i = 0; i < 60; ++i) heights.push_back(i % 5 == 2 ? letter_height * 3 / 2 : letter_height);
  std::vector<InkBox> boxes;
  for (int32_t line = 0; line < kLines; ++line) {
    const std::vector<InkBox> letters = letter_line(20, base_of(line), heights);
    boxes.insert(boxes.end(), letters.begin(), letters.end());
  }
  const int32_t gap = letter_height / 5;
  // The next x-height letter of a line (a dot over an ascender would touch it).
  std::vector<int32_t> next_letter(kLines, 0);
  auto dot_x = [&](int32_t line) {
    int32_t& letter = next_letter[line];
    if (letter % 5 == 2) ++letter;
    return 20 + 11 * (letter++ % 60) + 2;
  };
  for (int32_t i = 0; i < above; ++i) {
    const int32_t line = i % kLines;
    const int32_t x = dot_x(line);
    const int32_t first = base_of(line) + letter_height + gap;
    boxes.push_back({x, x + dot_size, first, first + dot_size - 1});
  }
  for (int32_t i = 0; i < below; ++i) {
    const int32_t line = (above + i) % kLines;
    const int32_t x = dot_x(line);
    const int32_t last = base_of(line) - 1 - gap;
    boxes.push_back({x, x + dot_size, last - dot_size + 1, last});
  }
  for (int32_t i = 0; i < periods; ++i) {
    // In the middle of the 3 blank columns between two letters.
    const int32_t line = i % kLines;
    const int32_t x = 20 + 11 * (i / kLines) + 9;
    boxes.push_back({x, x + 1, base_of(line), base_of(line) + 1});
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
      {"dots above", 20, 4, 40, 2, 0, CUE_UPRIGHT, MARKS_DECIDED},
      {"dots below", 20, 4, 2, 40, 0, CUE_UPSIDE_DOWN, MARKS_DECIDED},
      {"too few marks", 20, 4, 12, 0, 0, CUE_NO_DECISION, MARKS_TOO_FEW},
      {"too balanced", 20, 4, 16, 14, 0, CUE_NO_DECISION, MARKS_TOO_BALANCED},
      {"letters too small for marks", 6, 2, 30, 0, 0, CUE_NO_DECISION, MARKS_NO_LINE},
      {"small letters: marks counted apart", 10, 2, 30, 0, 0, CUE_NO_DECISION, MARKS_NO_LINE},
      {"periods do not vote", 20, 4, 12, 0, 20, CUE_NO_DECISION, MARKS_TOO_FEW},
      {"two dots inside for every mark", 20, 4, 25, 0, 50, CUE_UPRIGHT, MARKS_DECIDED},
      {"more than two dots inside for every mark", 20, 4, 25, 0, 51, CUE_NO_DECISION,
       MARKS_LETTER_PIECES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Measured m = measure_page(marked_page(c.letter_height, c.dot_size, c.above, c.below, c.periods));
    ASSERT_EQ(m.status, STATUS_OK);
    EXPECT_EQ(m.cue.verdict, c.verdict);
    EXPECT_EQ(m.cue.reason, c.reason);
    if (c.reason == MARKS_NO_LINE) {
      EXPECT_EQ(m.cue.lines_used, 0);
      EXPECT_EQ(m.cue.beyond_last + m.cue.beyond_first, 0);
      // Lines of 8 rows and more count their marks apart; lower ones none at all.
      const bool counted_apart = c.letter_height >= 8;
      EXPECT_EQ(m.cue.small_lines_used, counted_apart ? kLines : 0);
      EXPECT_EQ(m.cue.small_beyond_last, counted_apart ? c.above : 0);
      EXPECT_EQ(m.cue.small_beyond_first, counted_apart ? c.below : 0);
      EXPECT_EQ(m.cue.small_letters, counted_apart ? kLines * 60 : 0);
      continue;
    }
    EXPECT_EQ(m.cue.small_lines_used, 0);
    EXPECT_EQ(m.cue.small_letters, 0);
    EXPECT_EQ(m.cue.lines_used, kLines);
    EXPECT_EQ(m.cue.char_height, c.letter_height);
    EXPECT_EQ(m.cue.beyond_last, c.above);
    EXPECT_EQ(m.cue.beyond_first, c.below);
    EXPECT_EQ(m.cue.inside_first, c.periods);
    EXPECT_EQ(m.cue.inside_last, 0);
  }
}

TEST(MarksCue, HalfATurnSwapsTheSides) {
  const std::vector<InkBox> upright = marked_page(20, 4, 40, 3, 10);
  const Measured a = measure_page(upright);
  const Measured b = measure_page(turn_boxes(upright, kWidth, kRows));
  ASSERT_EQ(a.status, STATUS_OK);
  ASSERT_EQ(b.status, STATUS_OK);
  EXPECT_EQ(a.cue.verdict, CUE_UPRIGHT);
  EXPECT_EQ(b.cue.verdict, CUE_UPSIDE_DOWN);
  EXPECT_EQ(b.cue.beyond_first, a.cue.beyond_last);
  EXPECT_EQ(b.cue.beyond_last, a.cue.beyond_first);
  EXPECT_EQ(b.cue.inside_last, a.cue.inside_first);
  // Every fifth letter rises half its height again above the others: beyond the core band.
  EXPECT_EQ(a.cue.letters, 60 * kLines);
  EXPECT_EQ(a.cue.reach_last, 12 * kLines);
  EXPECT_EQ(a.cue.reach_first, 0);
  EXPECT_EQ(b.cue.letters, a.cue.letters);
  EXPECT_EQ(b.cue.reach_first, a.cue.reach_last);
  EXPECT_EQ(b.cue.reach_last, 0);
}

// Letters 8 columns wide and 20 rows high, drawn as a bar of 4 rows at their top (last rows)
// on a stem 2 columns wide: the bands' ink and densest rows lie on the last-row side.
TEST(MarksCue, WeighsWhereTheInkOfTheBandsLies) {
  std::vector<InkBox> heavy_tops;
  for (int32_t line = 0; line < kLines; ++line) {
    for (int32_t i = 0; i < 60; ++i) {
      const int32_t x = 20 + 11 * i;
      heavy_tops.push_back({x, x + 8, base_of(line) + 16, base_of(line) + 19});
      heavy_tops.push_back({x, x + 2, base_of(line), base_of(line) + 15});
    }
  }
  const Measured a = measure_page(heavy_tops);
  const Measured b = measure_page(turn_boxes(heavy_tops, kWidth, kRows));
  ASSERT_EQ(a.status, STATUS_OK);
  ASSERT_EQ(b.status, STATUS_OK);
  ASSERT_EQ(a.cue.lines_used, kLines);
  // Outer thirds of 6 rows: 4 bar rows and 2 stem rows against 6 stem rows, 60 letters a
  // line. Two segments a line, each with its densest row in the bar.
  EXPECT_EQ(a.cue.band_ink_last, int64_t{kLines} * 60 * (4 * 8 + 2 * 2));
  EXPECT_EQ(a.cue.band_ink_first, int64_t{kLines} * 60 * (6 * 2));
  EXPECT_EQ(a.cue.band_peaks_last, 2 * kLines);
  EXPECT_EQ(a.cue.band_peaks_first, 0);
  EXPECT_EQ(b.cue.band_ink_first, a.cue.band_ink_last);
  EXPECT_EQ(b.cue.band_ink_last, a.cue.band_ink_first);
  EXPECT_EQ(b.cue.band_peaks_first, a.cue.band_peaks_last);
  EXPECT_EQ(b.cue.band_peaks_last, 0);
  // Solid letters weigh both sides alike.
  const Measured solid = measure_page(marked_page(20, 4, 0, 0, 0));
  ASSERT_EQ(solid.status, STATUS_OK);
  EXPECT_GT(solid.cue.band_ink_first, 0);
  EXPECT_EQ(solid.cue.band_ink_first, solid.cue.band_ink_last);
}

// Print too small for marks (lines of 4 to 7 rows): on a page without taller text to speak of
// its lines still give the line shape (their letters' edges, the ink, the places of the
// dots), but none of its dots is counted as a mark and none of its letters among those the
// rules read. A page with enough taller text leaves such lines out, as before.
TEST(MarksCue, TinyPrintGivesTheLineShapeOnlyOnAPageWithoutTallerText) {
  struct Case {
    const char* what;
    int32_t tall_lines;    // lines of 20-row letters below the tiny print
    int32_t tall_letters;  // letters on each of them
    bool tiny_take_part;
  };
  const Case cases[] = {
      {"tiny print alone", 0, 0, true},
      {"tiny print under a short heading", 1, 10, true},
      {"tiny print beside enough taller text", 2, 60, false},
  };
  constexpr int32_t kTinyHeight = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tiny lines with 30 dots above them, then the tall lines on rows added beyond them.
    std::vector<InkBox> boxes = marked_page(kTinyHeight, 2, 30, 0, 0);
    const int32_t rows = kRows + c.tall_lines * kPitch;
    for (int32_t line = 0; line < c.tall_lines; ++line) {
      const std::vector<InkBox> letters =
          letter_line(20, kRows + line * kPitch, std::vector<int32_t>(c.tall_letters, 20));
      boxes.insert(boxes.end(), letters.begin(), letters.end());
    }
    PageBitmap page = draw_page(kWidth, rows, boxes);
    ComponentList components{};
    AnalysisParams params{};
    {
      RunLockGuard lock;
      ASSERT_EQ(analyse_page(&page, 5, &components, &params), STATUS_OK);
    }
    MarksCue cue{};
    ASSERT_EQ(measure_marks(&params.runs, &components, &cue, nullptr), STATUS_OK);
    free_component_list(&components);
    free_kept_runs(&params);
    page_bitmap_clear(&page);

    EXPECT_EQ(cue.tiny_lines_used, c.tiny_take_part ? kLines : 0);
    EXPECT_EQ(cue.tiny_letters, c.tiny_take_part ? kLines * 60 : 0);
    EXPECT_EQ(cue.shape.letters, (c.tiny_take_part ? kLines * 60 : 0) + c.tall_lines * c.tall_letters);
    // The dots of tiny print lie in the line shape, above the band, and count nowhere else.
    double marks_above = 0;
    double marks_elsewhere = 0;
    for (int32_t b = 0; b < kShapeBins; ++b) (b >= 2 * kShapeBinsPerBand ? marks_above : marks_elsewhere) += cue.shape.marks[b];
    EXPECT_DOUBLE_EQ(marks_above, c.tiny_take_part ? 30.0 : 0.0);
    EXPECT_DOUBLE_EQ(marks_elsewhere, 0.0);
    EXPECT_EQ(cue.beyond_last + cue.beyond_first + cue.small_beyond_last + cue.small_beyond_first, 0);
    EXPECT_EQ(cue.small_lines_used + cue.small_letters, 0);
    EXPECT_EQ(cue.lines_used, c.tall_lines);
    EXPECT_EQ(cue.letters, c.tall_lines * c.tall_letters);
    EXPECT_EQ(cue.verdict, CUE_NO_DECISION);
  }
}

TEST(MarksCue, MarksTooFarFromTheBandOrTooLargeDoNotCount) {
  std::vector<int32_t> heights(60, 20);
  std::vector<InkBox> boxes = letter_line(20, kBase, heights);
  // A row of dots two character heights clear of the letters: too far to be their marks.
  for (int32_t i = 0; i < 30; ++i) boxes.push_back({22 + 11 * i, 26 + 11 * i, kBase + 60, kBase + 63});
  const Measured m = measure_page(boxes);
  ASSERT_EQ(m.status, STATUS_OK);
  EXPECT_EQ(m.cue.beyond_last + m.cue.beyond_first, 0);
  EXPECT_EQ(m.cue.reason, MARKS_TOO_FEW);
}

// Strokes much higher than wide beside the band (the detached leg of a Hebrew qof, quotes)
// are pieces of letters, not marks: they do not vote, on either side.
TEST(MarksCue, StrokesBesideTheBandDoNotVote) {
  for (const int32_t stroke_width : {2, 4}) {
    SCOPED_TRACE(stroke_width);
    std::vector<InkBox> boxes = marked_page(20, 4, 40, 0, 0);
    for (int32_t line = 0; line < kLines; ++line) {
      for (int32_t letter = 0; letter < 60; letter += 5) {
        const int32_t x = 20 + 11 * letter + 3;
        const int32_t last = base_of(line) - 1 - 4;
        boxes.push_back({x, x + stroke_width, last - 7, last});
      }
    }
    const Measured m = measure_page(boxes);
    ASSERT_EQ(m.status, STATUS_OK);
    EXPECT_EQ(m.cue.beyond_last, 40);
    if (stroke_width == 2) {
      // 8 rows high, 2 wide: strokes.
      EXPECT_EQ(m.cue.beyond_first, 0);
      EXPECT_EQ(m.cue.verdict, CUE_UPRIGHT);
    } else {
      // 8 rows high, 4 wide: marks, and they outnumber those above.
      EXPECT_EQ(m.cue.beyond_first, kLines * 12);
      EXPECT_EQ(m.cue.verdict, CUE_UPSIDE_DOWN);
    }
  }
}

TEST(MarksCue, EvidenceListsTheCoreBandsAndTheCountedMarks) {
  MarksEvidence evidence{};
  const Measured m = measure_page(marked_page(20, 4, 30, 2, 3), &evidence);
  ASSERT_EQ(m.status, STATUS_OK);
  // 660 columns of letters at 16 character heights (320 columns) a segment: 2 a line.
  ASSERT_EQ(evidence.band_count, 2 * kLines);
  for (int32_t i = 0; i < evidence.band_count; ++i) {
    const CoreBand& band = evidence.bands[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(band.first_row, base_of((band.first_row - kBase) / kPitch));
    EXPECT_EQ(band.last_row, band.first_row + 19);
    EXPECT_EQ(band.left, i % 2 == 0 ? 20 : evidence.bands[i - 1].right);
    if (i % 2 == 1) {
      EXPECT_EQ(band.right, 20 + 11 * 59 + 8);
    }
  }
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

TEST(MarksCue, DecidesOnlyOnMarksSpreadOverEnoughLines) {
  struct Case {
    int32_t lines_upright, lines_upside_down, verdict, reason;
  };
  const Case cases[] = {
      {kMarksMinLines, 0, CUE_UPRIGHT, MARKS_DECIDED},
      {kMarksMinLines - 1, 0, CUE_NO_DECISION, MARKS_FEW_LINES},
      // Lines that lean the losing way do not help.
      {kMarksMinLines - 1, 20, CUE_NO_DECISION, MARKS_FEW_LINES},
  };
  for (const Case& c : cases) {
    MarksCue cue{};
    cue.beyond_last = 60;
    cue.beyond_first = 6;
    cue.lines_used = 30;
    cue.lines_upright = c.lines_upright;
    cue.lines_upside_down = c.lines_upside_down;
    decide_marks(&cue);
    EXPECT_EQ(cue.verdict, c.verdict) << c.lines_upright << " / " << c.lines_upside_down;
    EXPECT_EQ(cue.reason, c.reason);
  }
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
