#include "decision/rotation_decision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decision/quarter_turn.h"
#include "frame/allocator.h"
#include "frame/half_turn.h"
#include "frame/library_lock.h"
#include "frame/status.h"
#include "decision/testing/library_pages.h"
#include "text_page.h"

namespace {

AxisLines lines(int32_t letters, int32_t first, int32_t last, int32_t verdict = CUE_NO_DECISION) {
  return AxisLines{letters, OrientationVote{last < first ? 1 : 0, first, last}, verdict};
}

TextAxisCue cue_reading(int32_t axis) {
  TextAxisCue cue{};
  cue.axis = axis;
  return cue;
}

TEST(RotationDecision, AxisChoicesInTheirOrder) {
  struct Case {
    const char* what;
    int32_t cue_axis;
    AxisLines rows, columns;
    int32_t axis, choice;
  };
  const Case cases[] = {
      {"profiles read rows: the lines are not asked", AXIS_ROWS, lines(10, 50, 50), lines(-1, 0, 0), AXIS_ROWS,
       AXIS_CHOICE_PROFILE_ROWS},
      {"profiles read columns, lines agree", AXIS_COLUMNS, lines(400, 500, 520), lines(500, 200, 800), AXIS_COLUMNS,
       AXIS_CHOICE_COLUMNS_CONFIRMED},
      {"profiles read columns, lines disagree: unsure, never rows", AXIS_COLUMNS, lines(500, 200, 800),
       lines(400, 500, 520), AXIS_UNSURE, AXIS_CHOICE_NONE},
      {"unsure profiles, lines along the rows", AXIS_UNSURE, lines(500, 200, 800), lines(450, 500, 520), AXIS_ROWS,
       AXIS_CHOICE_LINES_ALONG_ROWS},
      {"unsure profiles, lines along the columns", AXIS_UNSURE, lines(450, 500, 520), lines(500, 800, 200),
       AXIS_COLUMNS, AXIS_CHOICE_LINES_ALONG_COLUMNS},
      // 0.6 against 0.4: both margins clear, neither twice the other.
      {"both axes part their counters", AXIS_UNSURE, lines(500, 200, 800), lines(500, 300, 700), AXIS_UNSURE,
       AXIS_CHOICE_NONE},
      {"a clear margin on too few letters", AXIS_UNSURE, lines(30, 10, 40), lines(20, 20, 20), AXIS_UNSURE,
       AXIS_CHOICE_NONE},
      {"a clear margin on far fewer letters than the other axis", AXIS_UNSURE, lines(100, 20, 80),
       lines(400, 300, 300), AXIS_UNSURE, AXIS_CHOICE_NONE},
      {"decided along the rows alone, the clearer margin there", AXIS_UNSURE,
       lines(300, 460, 540, CUE_UPRIGHT), lines(300, 480, 520), AXIS_ROWS, AXIS_CHOICE_DECIDED_ALONG_ROWS},
      {"decided along both axes", AXIS_UNSURE, lines(300, 460, 540, CUE_UPRIGHT),
       lines(300, 480, 520, CUE_UPSIDE_DOWN), AXIS_UNSURE, AXIS_CHOICE_NONE},
      {"decided along the rows with the weaker margin", AXIS_UNSURE, lines(300, 490, 510, CUE_UPRIGHT),
       lines(300, 460, 540), AXIS_UNSURE, AXIS_CHOICE_NONE},
      {"decided along the rows, the columns not asked yet", AXIS_UNSURE,
       lines(300, 460, 540, CUE_UPRIGHT), lines(300, 480, 520, kVerdictNotAsked), AXIS_UNSURE, AXIS_CHOICE_NONE},
  };
  for (const Case& c : cases) {
    int32_t axis = -1;
    int32_t choice = -1;
    choose_axis(cue_reading(c.cue_axis), c.rows, c.columns, &axis, &choice);
    EXPECT_EQ(axis, c.axis) << c.what;
    EXPECT_EQ(choice, c.choice) << c.what;
  }
  EXPECT_STREQ(axis_choice_name(AXIS_CHOICE_NONE), "");
}

TEST(RotationDecision, SquareLettersAreVerticalWriting) {
  struct Case {
    int32_t reason, letters, reach_last, reach_first;
    bool square;
  };
  const Case cases[] = {
      {MARKS_LETTER_PIECES, 400, 200, 100, true},  // broken into strokes, whatever they reach
      {MARKS_TOO_FEW, 1000, 40, 40, true},         // 8 per cent reach beyond the band
      {MARKS_TOO_FEW, 1000, 41, 40, false},
      {MARKS_DECIDED, 1000, 250, 120, false},      // an alphabet's ascenders and descenders
      {MARKS_NO_LINE, 0, 0, 0, false},             // no letters: nothing to call square
  };
  for (const Case& c : cases) {
    MarksCue marks{};
    marks.reason = c.reason;
    marks.letters = c.letters;
    marks.reach_last = c.reach_last;
    marks.reach_first = c.reach_first;
    EXPECT_EQ(lines_of_square_letters(marks), c.square) << c.letters << " " << c.reach_last << " " << c.reach_first;
  }
}

// After the lines, the letters' shapes decide pages the lines left undecided, with enough
// letters and the lead their size asks for, never across an axis the lines chose.
TEST(RotationDecision, LetterShapesDecideWhatTheLinesLeft) {
  struct Case {
    const char* what;
    int32_t reason, axis, rotation;  // what the lines gave (rotation -1: no verdict)
    int32_t letters, size, reading, margin;
    int32_t verdict, degrees;
    int32_t votes = -1;  // letters reading the rotation by themselves; -1: half of them
  };
  const int32_t fill = kLetterShapesMargins[0].margin_milli;
  // The smallest letters that may decide, and the lead they need: more than the largest
  // ones need.
  const int32_t small = std::end(kLetterShapesMargins)[-1].min_typical_size;
  const int32_t small_need = letter_shapes_margin_needed(small);
  ASSERT_GT(small_need, fill);
  const Case cases[] = {
      {"axis unsure: any rotation", ROTATION_AXIS_UNSURE, AXIS_UNSURE, -1, 200, 20, 1, fill, ROTATION_TURNED_LEFT, 90},
      {"lines like vertical writing: upright is not taken", ROTATION_SQUARE_LETTERS, AXIS_COLUMNS, -1, 200, 20, 0,
       500, ROTATION_NO_DECISION, 0},
      {"lines like vertical writing: turned left", ROTATION_SQUARE_LETTERS, AXIS_COLUMNS, -1, 200, 20, 1, 500,
       ROTATION_TURNED_LEFT, 90},
      {"rows chosen, up unsure: upside down", ROTATION_UP_UNSURE, AXIS_ROWS, -1, 200, 20, 2, 500, ROTATION_UPSIDE_DOWN,
       180},
      {"rows chosen: a quarter turn is not taken", ROTATION_UP_UNSURE, AXIS_ROWS, -1, 200, 20, 3, 500,
       ROTATION_NO_DECISION, 0},
      {"columns chosen: turned right", ROTATION_UP_UNSURE, AXIS_COLUMNS, -1, 200, 20, 3, 500, ROTATION_TURNED_RIGHT,
       270},
      {"columns chosen: upright is not taken", ROTATION_UP_UNSURE, AXIS_COLUMNS, -1, 200, 20, 0, 500,
       ROTATION_NO_DECISION, 0},
      {"lead under the margin", ROTATION_AXIS_UNSURE, AXIS_UNSURE, -1, 200, 20, 2, fill - 1, ROTATION_NO_DECISION, 0},
      {"too few letters", ROTATION_AXIS_UNSURE, AXIS_UNSURE, -1, kLetterShapesMinLetters - 1, 20, 2, 500,
       ROTATION_NO_DECISION, 0},
      {"small letters need more", ROTATION_AXIS_UNSURE, AXIS_UNSURE, -1, 200, small, 2, small_need - 1,
       ROTATION_NO_DECISION, 0},
      {"small letters with the lead they need", ROTATION_AXIS_UNSURE, AXIS_UNSURE, -1, 200, small, 2, small_need,
       ROTATION_UPSIDE_DOWN, 180},
      {"letters too small to decide", ROTATION_AXIS_UNSURE, AXIS_UNSURE, -1, 200, small - 1, 2, 9000,
       ROTATION_NO_DECISION, 0},
      {"a verdict of the lines stands", ROTATION_DECIDED, AXIS_ROWS, 0, 200, 20, 2, 500, ROTATION_UPRIGHT, 0},
      {"a lead carried by few letters", ROTATION_AXIS_UNSURE, AXIS_UNSURE, -1, 200, 20, 2, 500, ROTATION_NO_DECISION, 0,
       kLetterShapesMinVotePermille * 200 / 1000 - 1},
      {"a lead carried by enough letters", ROTATION_AXIS_UNSURE, AXIS_UNSURE, -1, 200, 20, 2, 500,
       ROTATION_UPSIDE_DOWN, 180, kLetterShapesMinVotePermille * 200 / 1000},
  };
  constexpr int32_t kVerdictOf[4] = {ROTATION_UPRIGHT, ROTATION_TURNED_LEFT, ROTATION_UPSIDE_DOWN,
                                     ROTATION_TURNED_RIGHT};
  for (const Case& c : cases) {
    RotationDecision decision{};
    decision.reason = c.reason;
    decision.axis = c.axis;
    if (c.rotation >= 0) {
      decision.rotation = c.rotation;
      decision.verdict = kVerdictOf[c.rotation / 90];
    }
    decision.letter_shapes.letters = c.letters;
    decision.letter_shapes.typical_size = c.size;
    decision.letter_shapes.rotation = c.reading;
    decision.letter_shapes.margin_milli = c.margin;
    // The letters behind the reading: a plurality unless the case says otherwise.
    decision.letter_shapes.votes[c.reading] = c.votes >= 0 ? c.votes : c.letters / 2;
    decide_by_letter_shapes(&decision);
    EXPECT_EQ(decision.verdict, c.verdict) << c.what;
    EXPECT_EQ(decision.rotation, c.degrees) << c.what;
    const bool letters_decided = c.verdict != ROTATION_NO_DECISION && c.rotation < 0;
    EXPECT_EQ(decision.by_letter_shapes, letters_decided ? 1 : 0) << c.what;
    EXPECT_EQ(decision.reason, c.verdict == ROTATION_NO_DECISION ? c.reason : ROTATION_DECIDED) << c.what;
  }
}

using decisiontest::library_page;
using decisiontest::release;
using decisiontest::turned_by;

// A page of English prose (DejaVu Serif, 150 dpi) lying each of the four ways: the rotation
// that makes it upright is found every time, by the letters at once and by the lines
// alone, and a sideways page is never called upright or upside down.
TEST(RotationDecision, RenderedPageEachQuarterTurn) {
  const std::string font = textpage::find_font("DejaVuSerif.ttf");
  if (font.empty()) GTEST_SKIP() << "DejaVu Serif is not installed";
  textpage::TextPageSpec spec;
  spec.font_path = font;
  spec.width = 1240;
  spec.height = 1754;
  spec.dpi = 150;
  spec.margin = 120;
  PageBitmap* upright = library_page(textpage::render_text_page(spec));
  ASSERT_NE(upright, nullptr);
  struct Case {
    int32_t quarters;  // the page as it lies: turned this many quarters clockwise
    int32_t rotation;  // the clockwise turn that makes it upright
    int32_t verdict;
  };
  const Case cases[] = {{0, 0, ROTATION_UPRIGHT},
                        {1, 270, ROTATION_TURNED_RIGHT},
                        {2, 180, ROTATION_UPSIDE_DOWN},
                        {3, 90, ROTATION_TURNED_LEFT}};
  const LetterShapeNetwork no_letters{};
  for (const Case& c : cases) {
    for (const bool lines_alone : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "turned " << 90 * c.quarters << (lines_alone ? ", lines alone" : ""));
      PageBitmap page = turned_by(*upright, c.quarters);
      RotationDecision decision{};
      {
        RunLockGuard lock;
        ASSERT_EQ(decide_page_rotation(&page, &decision, lines_alone ? &no_letters : nullptr), STATUS_OK);
      }
      EXPECT_EQ(decision.rotation, c.rotation);
      EXPECT_EQ(decision.verdict, c.verdict);
      EXPECT_EQ(decision.reason, ROTATION_DECIDED);
      EXPECT_EQ(decision.axis, c.quarters % 2 == 0 ? AXIS_ROWS : AXIS_COLUMNS);
      EXPECT_EQ(rotation_verdict_name(decision.verdict),
                std::string(c.quarters == 0   ? "upright"
                            : c.quarters == 1 ? "turned-right"
                            : c.quarters == 2 ? "upside-down"
                                              : "turned-left"));
      if (lines_alone) {
        EXPECT_EQ(decision.by_letter_shapes, 0);
        EXPECT_EQ(decision.letter_shapes.letters, 0);
        // An upright page the profiles read is analysed once; a sideways one both ways.
        if (decision.cue.axis == AXIS_ROWS) {
          EXPECT_EQ(decision.turned_analysed, 0);
        }
        if (c.quarters % 2 == 1) {
          EXPECT_EQ(decision.turned_analysed, 1);
        }
      } else {
        // Clear letters settle the page without the lines: no quarter turn is analysed.
        EXPECT_EQ(decision.axis_choice, AXIS_CHOICE_LETTERS);
        EXPECT_EQ(decision.by_letter_shapes, 1);
        EXPECT_EQ(decision.turned_analysed, 0);
        EXPECT_GE(decision.letter_shapes.margin_milli, kLetterShapesSettleMarginMilli);
        EXPECT_EQ(decision.on_a_line, 1);
        EXPECT_NE(decision.row_vote.first_row_disagreements, decision.row_vote.last_row_disagreements);
      }
      page_bitmap_clear(&page);
    }
  }
  release(upright);
}

// When the letters settle a page: enough of them, and a lead both wide and enough for their
// size.
TEST(RotationDecision, LetterShapesSettleOnlyAWideLead) {
  struct Case {
    int32_t letters, size, margin;
    bool settles;
  };
  const int32_t small = std::end(kLetterShapesMargins)[-1].min_typical_size;
  const Case cases[] = {
      {200, 20, kLetterShapesSettleMarginMilli, true},
      {200, 20, kLetterShapesSettleMarginMilli - 1, false},
      {kLetterShapesMinLetters - 1, 20, 3000, false},
      {200, small, letter_shapes_margin_needed(small) - 1, false},  // small letters need more
      {200, small, std::max(kLetterShapesSettleMarginMilli, letter_shapes_margin_needed(small)), true},
      {200, small - 1, 9000, false},  // letters too small to decide
  };
  for (const Case& c : cases) {
    LetterShapeCue cue{};
    cue.letters = c.letters;
    cue.typical_size = c.size;
    cue.margin_milli = c.margin;
    EXPECT_EQ(letter_shapes_settle(cue), c.settles) << c.letters << " letters of " << c.size << ", " << c.margin;
  }
}

// The letters' axis: clear enough for their size, either way; small letters only where the
// letters on lines agree.
TEST(RotationDecision, LettersAxis) {
  struct Case {
    int32_t letters, size, columns_milli, row_letters, column_letters, axis;
  };
  const LettersAxisRule large = kLettersAxisRules[0];
  const LettersAxisRule small = kLettersAxisRules[1];
  const int32_t small_size = large.min_typical_size - 1;
  const Case cases[] = {
      {200, 20, large.min_milli, 100, 300, AXIS_COLUMNS},
      {200, 20, -large.min_milli, 100, 300, AXIS_ROWS},  // large letters need no agreement
      {200, 20, large.min_milli - 1, 100, 300, AXIS_UNSURE},
      {200, 20, 1 - large.min_milli, 300, 100, AXIS_UNSURE},
      {kLetterShapesMinLetters - 1, 20, 3000, 100, 300, AXIS_UNSURE},
      {200, small_size, small.min_milli, 100, 300, AXIS_COLUMNS},
      {200, small_size, -small.min_milli, 300, 100, AXIS_ROWS},
      {200, small_size, small.min_milli - 1, 100, 300, AXIS_UNSURE},
      {200, small_size, small.min_milli, 300, 100, AXIS_UNSURE},  // the lines run along the rows
      {200, small_size, -small.min_milli, 100, 300, AXIS_UNSURE},
      {200, small_size, 3000, 200, 200, AXIS_UNSURE},  // the lines do not tell
      {200, small_size, 3000, 0, -1, AXIS_UNSURE},     // the quarter turn was never read
      {200, kLetterMinPixels - 1, 3000, 100, 300, AXIS_UNSURE},  // no page has letters this small
  };
  for (const Case& c : cases) {
    LetterShapeCue cue{};
    cue.letters = c.letters;
    cue.typical_size = c.size;
    cue.columns_milli = c.columns_milli;
    EXPECT_EQ(letters_axis(cue, c.row_letters, c.column_letters), c.axis)
        << c.letters << " letters of " << c.size << ", " << c.columns_milli << ", lines " << c.row_letters << "/"
        << c.column_letters;
  }
}

// The letters doubt a verdict of the lines they contradict clearly, whatever their size; a
// reading that agrees, an unclear one or one carried by few letters does not.
TEST(RotationDecision, LettersDoubtTheLines) {
  struct Case {
    const char* what;
    int32_t size, reading, margin, votes, lines_rotation;  // lines_rotation in degrees
    bool doubts;
  };
  const int32_t clear = kLettersDoubtMarginMilli;
  const int32_t enough = kLetterShapesMinVotePermille * 200 / 1000;
  const Case cases[] = {
      {"upside down against upright", 20, 2, clear, enough, 0, true},
      {"a quarter turn against upside down", 20, 1, clear, enough, 180, true},
      {"letters too small to decide alone", 9, 2, clear, enough, 0, true},
      {"the same rotation", 20, 2, 5000, 150, 180, false},
      {"under the margin", 20, 2, clear - 1, enough, 0, false},
      {"carried by few letters", 20, 2, clear, enough - 1, 0, false},
  };
  for (const Case& c : cases) {
    LetterShapeCue cue{};
    cue.letters = 200;
    cue.typical_size = c.size;
    cue.rotation = c.reading;
    cue.margin_milli = c.margin;
    cue.votes[c.reading] = c.votes;
    EXPECT_EQ(letters_doubt_lines(cue, c.lines_rotation / 90), c.doubts) << c.what;
  }
  LetterShapeCue few{};
  few.letters = kLetterShapesMinLetters - 1;
  few.typical_size = 20;
  few.rotation = 2;
  few.margin_milli = 5000;
  few.votes[2] = few.letters;
  EXPECT_FALSE(letters_doubt_lines(few, 0)) << "too few letters";
}

// Up or down alone: the letters' reading along the rows, never a quarter turn.
TEST(RotationDecision, LettersUpOrDown) {
  struct Case {
    int32_t reading, margin, verdict;
  };
  const int32_t clear = kLetterShapesMargins[0].margin_milli;
  const Case cases[] = {
      {0, clear, CUE_UPRIGHT},
      {2, clear, CUE_UPSIDE_DOWN},
      {1, 3000, CUE_NO_DECISION},  // lying on its side: not an answer to up or down
      {2, clear - 1, CUE_NO_DECISION},
  };
  for (const Case& c : cases) {
    LetterShapeCue cue{};
    cue.letters = 200;
    cue.typical_size = 20;
    cue.rotation = c.reading;
    cue.margin_milli = c.margin;
    cue.votes[c.reading] = 150;
    EXPECT_EQ(letters_up_or_down(cue), c.verdict) << c.reading << " " << c.margin;
  }
  CombinedDecision combined{};
  EXPECT_EQ(combine_up_or_down(nullptr, nullptr, &combined, nullptr), STATUS_MISSING_ARGUMENT);
  LetterShapeCue settling{};
  settling.margin_milli = kLetterShapesSettleMarginMilli;
  EXPECT_DOUBLE_EQ(letter_shapes_confidence(settling), 0.5);
}

TEST(RotationDecision, PagesWithoutTextAndMissingArguments) {
  RotationDecision decision{};
  EXPECT_EQ(decide_page_rotation(nullptr, &decision), STATUS_MISSING_ARGUMENT);
  textpage::BilevelPage blank;
  blank.width = 64;
  blank.height = 64;
  blank.stride = 8;
  blank.bits.assign(8 * 64, 0);
  PageBitmap* page = library_page(blank);
  ASSERT_NE(page, nullptr);
  {
    RunLockGuard lock;
    EXPECT_EQ(decide_page_rotation(page, &decision), STATUS_NOTHING_TO_ANALYSE);
  }
  EXPECT_EQ(decision.verdict, ROTATION_NO_DECISION);
  EXPECT_EQ(decision.rotation, 0);
  release(page);
}

}  // namespace
