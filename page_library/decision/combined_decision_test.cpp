#include "decision/combined_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/component_stage.h"
#include "frame/allocator.h"
#include "frame/analysis_driver.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "frame/page_bitmap.h"
#include "frame/status.h"
#include "decision/line_shape_test_support.h"
#include "text_page.h"

namespace {

// The combination rule alone, on the two cues' results.
TEST(CombineCues, AnswersOnlyWhenTheEvidenceIsSufficientAndConsistent) {
  struct Case {
    const char* what;
    int32_t above, below;  // marks beyond the band on either side (page rows upright)
    int32_t first, last;   // the library's counters F and L
    int32_t verdict, reason;
    int32_t reach = 0;     // letters reaching beyond the band, of 1000
    int32_t ragged_right = 0;  // pairs of lines ragged at the right (left-to-right text upright)
  };
  const Case cases[] = {
      {"marks and library agree: upright", 40, 5, 100, 300, CUE_UPRIGHT, COMBINED_DECIDED},
      {"marks and library agree: turned", 5, 40, 300, 100, CUE_UPSIDE_DOWN, COMBINED_DECIDED},
      {"strong marks and the line ends overrule the library", 60, 4, 300, 100, CUE_UPRIGHT, COMBINED_DECIDED, 0, 10},
      {"strong marks alone do not overrule the library", 60, 4, 300, 100, CUE_NO_DECISION, COMBINED_CUES_DISAGREE},
      {"weak marks against the library", 30, 4, 300, 100, CUE_NO_DECISION, COMBINED_CUES_DISAGREE},
      {"many but unbalanced marks against a clear library", 40, 20, 300, 100, CUE_NO_DECISION,
       COMBINED_CUES_DISAGREE},
      {"many but unbalanced marks and the line ends against a weak library (Arabic-like letters)", 40, 20, 210, 190,
       CUE_UPRIGHT, COMBINED_DECIDED, kWeakLibraryMinReachPermille, 10},
      {"many but unbalanced marks alone against a weak library (Arabic-like letters)", 40, 20, 210, 190,
       CUE_NO_DECISION, COMBINED_CUES_DISAGREE, kWeakLibraryMinReachPermille},
      {"many but unbalanced marks against a weak library (Latin-like letters)", 40, 20, 210, 190,
       CUE_NO_DECISION, COMBINED_CUES_DISAGREE, kWeakLibraryMinReachPermille - 1},
      {"marks decide, library ties", 30, 4, 200, 200, CUE_NO_DECISION, COMBINED_CUES_DISAGREE},
      {"marks of tall letters lean with a clear library", 14, 8, 100, 300, CUE_NO_DECISION,
       COMBINED_MARKS_ABSTAIN},
      {"marks lean with an unclear library", 14, 8, 180, 220, CUE_NO_DECISION, COMBINED_MARKS_ABSTAIN},
      {"marks lean against the library", 8, 14, 100, 300, CUE_NO_DECISION, COMBINED_MARKS_ABSTAIN},
      {"too few marks to lean", 12, 6, 100, 300, CUE_NO_DECISION, COMBINED_MARKS_ABSTAIN},
      {"no marks: the library alone is not trusted", 0, 0, 0, 1000, CUE_NO_DECISION, COMBINED_MARKS_ABSTAIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.char_height = 24;  // tall print
    d.marks.beyond_last = c.above;
    d.marks.beyond_first = c.below;
    d.marks.lines_used = 40;
    d.marks.lines_upright = d.marks.lines_upside_down = kMarksMinLines;
    d.marks.letters = 1000;
    d.marks.reach_last = c.reach / 2;
    d.marks.reach_first = c.reach - c.reach / 2;
    decide_marks(&d.marks);
    d.library.first_row_disagreements = c.first;
    d.library.last_row_disagreements = c.last;
    d.library.upside_down = c.last < c.first ? 1 : 0;
    d.line_ends.ragged_right = c.ragged_right;
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.reason, c.reason);
    if (c.verdict == CUE_NO_DECISION) {
      EXPECT_EQ(d.confidence_permille, 0);
    } else {
      EXPECT_GT(d.confidence_permille, 0);
      EXPECT_LE(d.confidence_permille, kMaxConfidencePermille);
    }
  }
}

// The learned model decides the pages the rules leave undecided when it scores clearly,
// withdraws a verdict of the rules that it scores clearly against, and must back few marks
// that agree with the library's rule.
TEST(CombineCues, TheModelDecidesUndecidedPagesAndVetoesVerdictsItScoresAgainst) {
  struct Case {
    const char* what;
    bool rules_decide_upright;  // marks and library agree (rule a), or give nothing
    int32_t model_score_milli;
    int32_t verdict, rule;
    int32_t above = 40;  // marks above the band when the rules decide (5 below)
    int32_t first = 100, last = 300;  // the library's counters (it reads upright)
    int32_t ragged_left = 0;  // pairs of lines ragged at the left (left-to-right text turned)
  };
  const Case cases[] = {
      {"few marks agree with the library, the model unsure", true, 0, CUE_NO_DECISION, 0, 30},
      {"few marks agree with the library, the model leans against", true, -500, CUE_NO_DECISION, 0, 30},
      {"few marks agree with the library, the model leans with them", true, 500, CUE_UPRIGHT, RULE_MARKS_WITH_LIBRARY, 30},
      {"marks enough agree with the library, the model unsure", true, 0, CUE_UPRIGHT, RULE_MARKS_WITH_LIBRARY},
      {"undecided, the library ties, the model reads upright", false, kModelDecideMilli, CUE_UPRIGHT, RULE_MODEL,
       40, 200, 200},
      {"undecided, the library ties, the model reads turned", false, -kModelDecideMilli - 500, CUE_UPSIDE_DOWN,
       RULE_MODEL, 40, 200, 200},
      {"undecided, the library ties, the model short of its threshold", false, kModelDecideMilli - 1,
       CUE_NO_DECISION, 0, 40, 200, 200},
      {"undecided, the library ties, the model unsure", false, 0, CUE_NO_DECISION, 0, 40, 200, 200},
      {"undecided, the model backs the library's reading", false, kModelDecideMilli, CUE_UPRIGHT,
       RULE_LIBRARY_BACKED},
      {"undecided, the model alone against the library's reading", false, -kModelDecideMilli - 500,
       CUE_NO_DECISION, 0},
      {"undecided, the model alone against the library's reading, strongly", false, -kOverruleModelMilli,
       CUE_UPSIDE_DOWN, RULE_MODEL},
      {"undecided, the model alone against the library's reading, just short", false, -kOverruleModelMilli + 1,
       CUE_NO_DECISION, 0},
      {"undecided, the model and the line ends against the library's reading", false, -kModelDecideMilli - 500,
       CUE_UPSIDE_DOWN, RULE_MODEL, 40, 100, 300, 10},
      {"the rules decide and the model agrees", true, 9000, CUE_UPRIGHT, RULE_MARKS_WITH_LIBRARY},
      {"the rules decide, the model leans against without weight", true, -kModelVetoMilli + 1, CUE_UPRIGHT, RULE_MARKS_WITH_LIBRARY},
      {"the rules decide, the model scores clearly against", true, -kModelVetoMilli, CUE_NO_DECISION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.char_height = 24;
    d.marks.letters = 1000;
    if (c.rules_decide_upright) {
      d.marks.beyond_last = c.above;
      d.marks.beyond_first = 5;
      d.marks.lines_used = 40;
      d.marks.lines_upright = d.marks.lines_upside_down = kMarksMinLines;
    }
    decide_marks(&d.marks);
    d.library = OrientationVote{c.last < c.first ? 1 : 0, c.first, c.last};
    d.line_ends.ragged_left = c.ragged_left;
    d.model_score_milli = c.model_score_milli;
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.rule, c.rule);
    if (c.verdict == CUE_NO_DECISION) {
      EXPECT_EQ(d.confidence_permille, 0);
      EXPECT_NE(d.reason, COMBINED_DECIDED);
    } else {
      EXPECT_EQ(d.reason, COMBINED_DECIDED);
      EXPECT_GT(d.confidence_permille, 0);
      EXPECT_LE(d.confidence_permille, kMaxConfidencePermille);
    }
  }
}

// The model decides alone only when the page turned and analysed afresh reads the same side
// of the page; the weaker reading counts.
TEST(CombineCues, TheModelIsConfirmedByThePageTurned) {
  struct Case {
    const char* what;
    int32_t score, turned, confirmed;
  };
  const Case cases[] = {
      {"both read upright, the turned page more weakly", 2500, -1800, 1800},
      {"both read upright, this side more weakly", 1200, -4000, 1200},
      {"both read turned", -2500, 1500, -1500},
      {"the turned page barely agrees", -3200, 400, -400},
      {"the turned page reads the other side", 2500, 300, 0},
      {"the turned page reads the other side strongly", -2500, -2600, 0},
      {"the turned page scores nothing", 2500, 0, 0},
      {"this side scores nothing", 0, -2000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(confirmed_model_score_milli(c.score, c.turned), c.confirmed);
    // Which side is which does not matter, only what each reads of the page.
    EXPECT_EQ(confirmed_model_score_milli(-c.turned, -c.score), c.confirmed);
  }
}

TEST(CombineCues, MarksOfSmallLettersLeanUnlessAllButOneSided) {
  CombinedDecision d{};
  d.marks.small_beyond_last = 30;
  d.marks.small_beyond_first = 2;
  d.marks.small_lines_used = 4;
  d.marks.small_letters = 2000;
  decide_marks(&d.marks);
  ASSERT_EQ(d.marks.verdict, CUE_NO_DECISION);
  d.library = OrientationVote{0, 100, 300};
  // Leaning marks stand only with the model reading the page their way, however faintly.
  d.model_score_milli = 0;
  combine_cues(&d);
  EXPECT_EQ(d.verdict, CUE_NO_DECISION);
  d.model_score_milli = -1;
  combine_cues(&d);
  EXPECT_EQ(d.verdict, CUE_NO_DECISION);
  d.model_score_milli = 500;
  combine_cues(&d);
  EXPECT_EQ(d.verdict, CUE_UPRIGHT);
  // Leaning less clearly than large letters' marks must, they decide nothing.
  d.marks.small_beyond_last = 20;
  d.marks.small_beyond_first = 12;
  decide_marks(&d.marks);
  combine_cues(&d);
  EXPECT_EQ(d.verdict, CUE_NO_DECISION);
  d.marks.small_beyond_first = 10;
  decide_marks(&d.marks);
  combine_cues(&d);
  EXPECT_EQ(d.verdict, CUE_UPRIGHT);
  // ... unless the line ends read the other way for left-to-right text.
  d.line_ends = LineEndsCue{40, 30, 0, kLeanEndsMinPairs};
  combine_cues(&d);
  EXPECT_EQ(d.verdict, CUE_NO_DECISION);
  d.line_ends = LineEndsCue{40, 30, kLeanEndsMinPairs, kLeanEndsMinPairs};
  combine_cues(&d);
  EXPECT_EQ(d.verdict, CUE_UPRIGHT);
  d.line_ends = LineEndsCue{40, 30, kLeanEndsMinPairs, 0};
  combine_cues(&d);
  EXPECT_EQ(d.verdict, CUE_UPRIGHT);
  d.line_ends = LineEndsCue{};
  // Against a clear library reading they decide nothing unless there are enough of them and
  // nearly all stand on one side.
  struct Case {
    int32_t small_above, small_below, tall_above, tall_below, verdict;
    LineEndsCue ends = {};
  };
  const Case cases[] = {
      {30, 10, 0, 0, CUE_NO_DECISION},  // many, balance 500
      {36, 4, 0, 0, CUE_UPRIGHT},       // balance 800: decides alone
      {4, 36, 0, 0, CUE_UPSIDE_DOWN},
      // ... unless the line ends read the other way for left-to-right text (when they read
      // the library's way, the library's reading, backed by them, decides: see below)
      {4, 36, 0, 0, CUE_NO_DECISION, {40, 30, kLeanEndsMinPairs, 0}},
      {36, 4, 0, 0, CUE_UPRIGHT, {40, 30, kLeanEndsMinPairs, 0}},
      {35, 4, 0, 0, CUE_NO_DECISION},   // one short of enough
      {17, 2, 19, 2, CUE_NO_DECISION},  // one-sided, but most beside tall letters
      {21, 2, 17, 2, CUE_UPRIGHT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.small_above << "/" << c.small_below << " " << c.tall_above << "/"
                                    << c.tall_below);
    CombinedDecision against{};
    against.marks.small_beyond_last = c.small_above;
    against.marks.small_beyond_first = c.small_below;
    against.marks.beyond_last = c.tall_above;
    against.marks.beyond_first = c.tall_below;
    against.marks.small_lines_used = 4;
    against.marks.small_letters = 2000;
    against.marks.lines_used = 2;
    decide_marks(&against.marks);
    against.line_ends = c.ends;
    // The model leans the way of the marks.
    const bool marks_up = c.small_above + c.tall_above > c.small_below + c.tall_below;
    against.model_score_milli = marks_up ? 500 : -500;
    ASSERT_EQ(against.marks.verdict, CUE_NO_DECISION);
    against.library = c.verdict == CUE_UPSIDE_DOWN ? OrientationVote{0, 100, 300} : OrientationVote{1, 300, 100};
    combine_cues(&against);
    EXPECT_EQ(against.verdict, c.verdict);
    if (c.verdict == CUE_NO_DECISION) {
      EXPECT_EQ(against.reason, COMBINED_MARKS_ABSTAIN);
    } else {
      // Overruling the library costs confidence.
      CombinedDecision agreeing = against;
      agreeing.library.upside_down = 1 - against.library.upside_down;
      std::swap(agreeing.library.first_row_disagreements, agreeing.library.last_row_disagreements);
      combine_cues(&agreeing);
      EXPECT_EQ(agreeing.verdict, c.verdict);
      EXPECT_GT(agreeing.confidence_permille, against.confidence_permille);
      EXPECT_GT(against.confidence_permille, 0);
    }
  }
  {
    // Small marks nearly all above, against a library that reads the page turned, and line
    // ends that read it turned too: the marks yield, and the library's reading, backed by
    // the line ends, decides.
    CombinedDecision backed{};
    backed.marks.small_beyond_last = 36;
    backed.marks.small_beyond_first = 4;
    backed.marks.small_lines_used = 4;
    backed.marks.small_letters = 2000;
    backed.marks.lines_used = 2;
    decide_marks(&backed.marks);
    backed.line_ends = LineEndsCue{40, 30, 0, kLeanEndsMinPairs};
    backed.model_score_milli = 500;
    backed.library = OrientationVote{1, 300, 100};
    combine_cues(&backed);
    EXPECT_EQ(backed.verdict, CUE_UPSIDE_DOWN);
    EXPECT_EQ(backed.rule, RULE_LIBRARY_BACKED);
  }
  // Beside lines that hold few letters (Arabic-script print at 100 dpi: dots and word
  // pieces), however one-sided, they decide nothing, alone or with the library.
  for (const bool library_agrees : {false, true}) {
    SCOPED_TRACE(library_agrees);
    CombinedDecision few{};
    few.marks.small_beyond_last = 201;
    few.marks.small_beyond_first = 11;
    few.marks.small_lines_used = 20;
    few.marks.small_letters = kSmallMinLetters - 1;
    decide_marks(&few.marks);
    few.library = library_agrees ? OrientationVote{0, 100, 300} : OrientationVote{1, 300, 100};
    few.model_score_milli = 500;
    combine_cues(&few);
    EXPECT_EQ(few.verdict, CUE_NO_DECISION);
    few.marks.small_letters = kSmallMinLetters;
    combine_cues(&few);
    EXPECT_EQ(few.verdict, CUE_UPRIGHT);
  }
}

// Lines of square letters broken into pieces (the marks cue says MARKS_LETTER_PIECES): the
// dots inside the bands, gathered on one edge, read with the library's rule.
TEST(CombineCues, DenseScriptDotsDecideOnlyWithTheLibrary) {
  struct Case {
    const char* what;
    int32_t letters, reach;           // letters on tall lines, those reaching beyond the band
    int32_t dots_first, dots_last;    // dots inside the bands at either edge
    int32_t first, last;              // the library's counters F and L
    int32_t verdict;
  };
  const Case cases[] = {
      {"dots at the top edge, library upright", 1500, 40, 100, 300, 400, 600, CUE_UPRIGHT},
      {"dots at the bottom edge, library turned", 1500, 40, 300, 100, 600, 400, CUE_UPSIDE_DOWN},
      {"library reads the other way", 1500, 40, 100, 300, 600, 400, CUE_NO_DECISION},
      {"library margin under 30 per mille", 1500, 40, 100, 300, 490, 510, CUE_NO_DECISION},
      {"library ties", 1500, 40, 100, 300, 500, 500, CUE_NO_DECISION},
      {"dots on both edges alike", 1500, 40, 200, 270, 400, 600, CUE_NO_DECISION},
      {"ratio 1.4 is enough", 1500, 40, 200, 280, 400, 600, CUE_UPRIGHT},
      {"an alphabet's ascenders and descenders", 1500, 150, 100, 300, 400, 600, CUE_NO_DECISION},
      {"too few dots for the letters", 3000, 40, 100, 250, 400, 600, CUE_NO_DECISION},
      {"too few letters: small print", 60, 0, 100, 300, 400, 600, CUE_NO_DECISION},
      {"too few dots", 500, 10, 20, 70, 400, 600, CUE_NO_DECISION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.char_height = 24;  // tall print
    d.marks.lines_used = 30;
    d.marks.letters = c.letters;
    d.marks.reach_last = c.reach / 2;
    d.marks.reach_first = c.reach - c.reach / 2;
    d.marks.inside_first = c.dots_first;
    d.marks.inside_last = c.dots_last;
    d.marks.beyond_last = 10;
    d.marks.beyond_first = 10;
    decide_marks(&d.marks);
    ASSERT_EQ(d.marks.reason, MARKS_LETTER_PIECES);
    d.library.first_row_disagreements = c.first;
    d.library.last_row_disagreements = c.last;
    d.library.upside_down = c.last < c.first ? 1 : 0;
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    if (c.verdict == CUE_NO_DECISION) {
      EXPECT_EQ(d.reason, COMBINED_MARKS_ABSTAIN);
      EXPECT_EQ(d.confidence_permille, 0);
    } else {
      EXPECT_EQ(d.reason, COMBINED_DECIDED);
      EXPECT_GT(d.confidence_permille, 0);
      EXPECT_LT(d.confidence_permille, 500);
    }
  }
}

// Broken print (more dots inside the bands than marks beyond them): marks many, one-sided and
// spread over enough lines still decide, but only with the library's rule.
TEST(CombineCues, MarksBesideLetterPiecesDecideOnlyWithTheLibrary) {
  struct Case {
    const char* what;
    int32_t above, below, lines;
    bool library_upright;
    int32_t verdict, rule;
  };
  // Where the pieces' marks decide nothing but back the library's reading three to one, the
  // library's rule decides, backed.
  const Case cases[] = {
      {"many, one-sided, library agrees", 60, 6, 20, true, CUE_UPRIGHT, RULE_LETTER_PIECES},
      {"turned", 6, 60, 20, false, CUE_UPSIDE_DOWN, RULE_LETTER_PIECES},
      {"library reads the other way", 60, 6, 20, false, CUE_NO_DECISION, RULE_NONE},
      {"balance 500", 45, 15, 20, true, CUE_UPRIGHT, RULE_LIBRARY_BACKED},
      {"balance 500, under three to one", 44, 15, 20, true, CUE_NO_DECISION, RULE_NONE},
      {"on too few lines", 60, 6, kMarksMinLines - 1, true, CUE_UPRIGHT, RULE_LIBRARY_BACKED},
      {"too few", 35, 4, 20, true, CUE_UPRIGHT, RULE_LIBRARY_BACKED},
      {"too few to back", 20, 4, 20, true, CUE_NO_DECISION, RULE_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.char_height = 24;  // tall print
    d.marks.beyond_last = c.above;
    d.marks.beyond_first = c.below;
    d.marks.inside_first = 150;
    d.marks.inside_last = 150;
    d.marks.lines_used = 40;
    d.marks.lines_upright = c.above > c.below ? c.lines : 0;
    d.marks.lines_upside_down = c.above > c.below ? 0 : c.lines;
    decide_marks(&d.marks);
    ASSERT_EQ(d.marks.reason, MARKS_LETTER_PIECES);
    d.library = c.library_upright ? OrientationVote{0, 100, 300} : OrientationVote{1, 300, 100};
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.rule, c.rule);
  }
  // Marks of small letters beside letters broken into pieces are pieces too: however
  // one-sided, they decide nothing (unpointed Hebrew at 100 dpi: 156 below, none above).
  CombinedDecision small{};
  small.marks.small_beyond_last = 0;
  small.marks.small_beyond_first = 156;
  small.marks.inside_first = 472;
  small.marks.inside_last = 750;
  small.marks.small_lines_used = 30;
  decide_marks(&small.marks);
  ASSERT_EQ(small.marks.reason, MARKS_LETTER_PIECES);
  small.library = OrientationVote{1, 1605, 1014};
  combine_cues(&small);
  EXPECT_EQ(small.verdict, CUE_NO_DECISION);
}

// Marks swamped by specks or pictures (too balanced to count) still decide with a clear
// library reading when most lines lean its way and the page is ascender-rich that way up;
// on a page with as many letters reaching below the band as above (Hebrew), or with an
// unclear library, they decide nothing.
TEST(CombineCues, LinesLeaningWithAClearLibraryOnAscenderRichPages) {
  struct Case {
    const char* what;
    int32_t lines_up, lines_down;  // lines with more marks above, below
    int32_t reach_up, reach_down;  // letters reaching beyond the band above, below
    OrientationVote library;
    int32_t verdict;
  };
  const Case cases[] = {
      {"upright", 48, 15, 547, 141, {0, 7235, 24227}, CUE_UPRIGHT},
      {"turned", 15, 48, 141, 547, {1, 24227, 7235}, CUE_UPSIDE_DOWN},
      {"lines lean against the library", 15, 48, 547, 141, {0, 7235, 24227}, CUE_NO_DECISION},
      {"lines lean less than five to two", 17, 8, 547, 141, {0, 7235, 24227}, CUE_NO_DECISION},
      {"too few lines", kLeanLinesMinLines - 1, 0, 547, 141, {0, 7235, 24227}, CUE_NO_DECISION},
      {"library margin under 0.3", 48, 15, 547, 141, {0, 8000, 12000}, CUE_NO_DECISION},
      {"as many letters reach below as above", 10, 0, 184, 203, {0, 13084, 20469}, CUE_NO_DECISION},
      {"too few letters reach beyond the band", 48, 15, 20, 0, {0, 7235, 24227}, CUE_NO_DECISION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.char_height = 24;  // tall print
    d.marks.beyond_last = 500;  // as many below: only the lines lean
    d.marks.beyond_first = 500;
    d.marks.lines_used = 80;
    d.marks.lines_upright = c.lines_up;
    d.marks.lines_upside_down = c.lines_down;
    d.marks.letters = 2900;
    d.marks.reach_last = c.reach_up;
    d.marks.reach_first = c.reach_down;
    decide_marks(&d.marks);
    ASSERT_EQ(d.marks.reason, MARKS_TOO_BALANCED);
    d.library = c.library;
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    if (c.verdict != CUE_NO_DECISION) {
      EXPECT_GT(d.confidence_permille, 0);
      EXPECT_LT(d.confidence_permille, 400);
    }
  }
}

// On Hebrew-like pages (few letters reaching beyond the band) whose bands have their densest
// rows on one half, no decision reads that half as the bottom, however the marks lean.
TEST(CombineCues, HeavyTopsVetoAgainstTheVerdict) {
  struct Case {
    const char* what;
    int32_t reach;                    // letters reaching beyond the band, of 3000
    int32_t peaks_first, peaks_last;  // bands densest on the first-row, last-row half
    int32_t verdict;
  };
  const Case cases[] = {
      {"bands heavy at the verdict's bottom", 50, 190, 9, CUE_NO_DECISION},
      {"bands heavy at the verdict's top", 50, 9, 190, CUE_UPRIGHT},
      {"many letters reach beyond the band (Arabic)", 600, 190, 9, CUE_UPRIGHT},
      {"too few heavy bands", 50, 45, 0, CUE_UPRIGHT},
      {"bands heavy four to one", 50, 160, 40, CUE_UPRIGHT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.beyond_last = 60;
    d.marks.beyond_first = 4;
    d.marks.lines_used = 40;
    d.marks.lines_upright = 20;
    d.marks.letters = 3000;
    d.marks.reach_first = c.reach;
    d.marks.band_peaks_first = c.peaks_first;
    d.marks.band_peaks_last = c.peaks_last;
    decide_marks(&d.marks);
    ASSERT_EQ(d.marks.verdict, CUE_UPRIGHT);
    d.library = OrientationVote{0, 100, 300};
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    if (c.verdict == CUE_NO_DECISION) {
      EXPECT_EQ(d.reason, COMBINED_CUES_DISAGREE);
      EXPECT_EQ(d.confidence_permille, 0);
    }
  }
}

// Pages no other rule decides: bands heavy on one side, periods at the other edge and lines
// ragged where right-to-left lines end read with the heavy side up, whatever the library's
// rule says.
TEST(CombineCues, HeavyTopsReadOnlyWithPeriodsAndRightToLeftLineEnds) {
  struct Case {
    const char* what;
    int32_t letters, reach;
    int64_t ink_first, ink_last;    // ink of the bands' outer thirds
    int32_t peaks_first, peaks_last;
    int32_t dots_first, dots_last;  // dots inside the bands
    int32_t ragged_right, ragged_left;
    int32_t verdict;                // as read with the last-row side up
  };
  const Case cases[] = {
      {"heavy last-row side", 2000, 60, 1000, 1500, 20, 200, 20, 5, 1, 6, CUE_UPRIGHT},
      {"ink at 540 per mille is enough", 2000, 60, 460, 540, 20, 200, 20, 5, 1, 6, CUE_UPRIGHT},
      {"ink at 530 per mille is not", 2000, 60, 470, 530, 20, 200, 20, 5, 1, 6, CUE_NO_DECISION},
      {"densest rows not clearly on the heavy side", 2000, 60, 1000, 1500, 150, 200, 20, 5, 1, 6,
       CUE_NO_DECISION},
      {"periods on the heavy side: a Latin page read the wrong way", 2000, 60, 1000, 1500, 20, 200, 5, 20, 1, 6,
       CUE_NO_DECISION},
      {"no periods at all", 2000, 60, 1000, 1500, 20, 200, 0, 0, 1, 6, CUE_NO_DECISION},
      {"lines ragged where left-to-right lines end", 2000, 60, 1000, 1500, 20, 200, 20, 5, 6, 1, CUE_NO_DECISION},
      {"too few ragged lines", 2000, 60, 1000, 1500, 20, 200, 20, 5, 0, 1, CUE_NO_DECISION},
      {"ragged on both sides alike", 2000, 60, 1000, 1500, 20, 200, 20, 5, 4, 5, CUE_NO_DECISION},
      {"many letters reaching beyond the band (Arabic)", 2000, 500, 1000, 1500, 20, 200, 20, 5, 1, 6,
       CUE_NO_DECISION},
      {"too few letters", 200, 6, 1000, 1500, 20, 200, 20, 5, 1, 6, CUE_NO_DECISION},
  };
  for (const Case& c : cases) {
    for (int turned = 0; turned < 2; ++turned) {
      SCOPED_TRACE(testing::Message() << c.what << (turned ? " (turned)" : ""));
      CombinedDecision d{};
      MarksCue& m = d.marks;
      // Hebrew-like: a few marks, most below the letters; too few to decide or lean.
      m.beyond_last = turned ? 12 : 3;
      m.beyond_first = turned ? 3 : 12;
      m.lines_used = 40;
      m.letters = c.letters;
      m.reach_last = c.reach / 2;
      m.reach_first = c.reach - c.reach / 2;
      m.band_ink_first = turned ? c.ink_last : c.ink_first;
      m.band_ink_last = turned ? c.ink_first : c.ink_last;
      m.band_peaks_first = turned ? c.peaks_last : c.peaks_first;
      m.band_peaks_last = turned ? c.peaks_first : c.peaks_last;
      m.inside_first = turned ? c.dots_last : c.dots_first;
      m.inside_last = turned ? c.dots_first : c.dots_last;
      d.line_ends.pairs = 40;
      d.line_ends.ragged_right = turned ? c.ragged_left : c.ragged_right;
      d.line_ends.ragged_left = turned ? c.ragged_right : c.ragged_left;
      decide_marks(&m);
      ASSERT_EQ(m.reason, MARKS_TOO_FEW);
      // The library's rule, unclear (margin under kBackedMinMarginPermille), reads the page
      // upside down either way: no say here.
      d.library = OrientationVote{1, 250, 220};
      combine_cues(&d);
      int32_t expected = c.verdict;
      if (turned && expected != CUE_NO_DECISION) expected = expected == CUE_UPRIGHT ? CUE_UPSIDE_DOWN : CUE_UPRIGHT;
      EXPECT_EQ(d.verdict, expected);
      if (expected == CUE_NO_DECISION) {
        EXPECT_EQ(d.reason, COMBINED_MARKS_ABSTAIN);
        EXPECT_EQ(d.confidence_permille, 0);
      } else {
        EXPECT_EQ(d.reason, COMBINED_DECIDED);
        EXPECT_GT(d.confidence_permille, 0);
        EXPECT_LE(d.confidence_permille, 400);
        // A library reading the other way with a margin of 150 stops it; one of 148 does not,
        // nor one the same way.
        const OrientationVote reads_upright_150{0, 425, 575};
        const OrientationVote reads_turned_150{1, 575, 425};
        const OrientationVote reads_upright_148{0, 426, 574};
        const OrientationVote reads_turned_148{1, 574, 426};
        const bool up = expected == CUE_UPRIGHT;
        d.library = up ? reads_turned_150 : reads_upright_150;
        combine_cues(&d);
        EXPECT_EQ(d.verdict, CUE_NO_DECISION);
        d.library = up ? reads_turned_148 : reads_upright_148;
        combine_cues(&d);
        EXPECT_EQ(d.verdict, expected);
        d.library = up ? reads_upright_150 : reads_turned_150;
        combine_cues(&d);
        EXPECT_EQ(d.verdict, expected);
      }
    }
  }
}

TEST(CombineCues, AgreementIsMoreConfidentThanEitherCueAlone) {
  CombinedDecision agree{};
  agree.marks = MarksCue{};
  agree.marks.char_height = 24;  // tall print
  agree.marks.beyond_last = 45;
  agree.marks.beyond_first = 5;
  agree.marks.lines_used = 40;
  agree.marks.lines_upright = kMarksMinLines;
  decide_marks(&agree.marks);
  CombinedDecision overrule = agree;
  agree.library = OrientationVote{0, 100, 300};
  overrule.library = OrientationVote{1, 300, 100};
  // Marks overrule the library only with a second reading against it: the model's.
  overrule.model_score_milli = kFrameModelMilli;
  combine_cues(&agree);
  combine_cues(&overrule);
  ASSERT_EQ(agree.verdict, CUE_UPRIGHT);
  ASSERT_EQ(overrule.verdict, CUE_UPRIGHT);
  EXPECT_GT(agree.confidence_permille, overrule.confidence_permille);
  // Marks all on one side with a library that agrees without a single pair against it: still
  // not certain.
  CombinedDecision unanimous = agree;
  unanimous.marks.beyond_first = 0;
  decide_marks(&unanimous.marks);
  unanimous.library = OrientationVote{0, 0, 300};
  combine_cues(&unanimous);
  EXPECT_EQ(unanimous.confidence_permille, kMaxConfidencePermille);
}

// Pages of real text, rendered with DejaVu Serif at 300 dpi: Cyrillic and Greek, whose
// letters hang below the line more often than they rise above it, fool the library's rule;
// the combined decision reads them right either way up and leaves the rule's own counters
// exactly as they were.
const std::vector<std::string> kRussian = {
    "Городской архив хранит письма, счётные книги и печатные объявления небольшого портового "
    "города более чем за двести лет. Большая часть бумаги сохранилась хорошо, но на многих "
    "старых листах чернила выцвели, а служащие, которые разбирали коробки, не всегда клали "
    "страницы правильной стороной вверх.",
    "Когда началось сканирование, каждый том укладывали на подставку, фотографировали страницу "
    "за страницей и проверяли вручную. Ни у кого не было времени просматривать каждое "
    "изображение дважды, поэтому страницы, попавшие в сканер вверх ногами, так и оставались, "
    "пока читатель не жаловался.",
    "Новый порядок простой: сначала каждую страницу проверяет программа, затем сомнительные "
    "листы смотрит человек. Такой подход экономит время архивистов и бережёт старые документы "
    "от лишних прикосновений; ещё он позволяет быстрее найти пропущенные листы.",
};

const std::vector<std::string> kGreek = {
    "Το δημοτικό αρχείο φυλάσσει τις επιστολές, τα λογιστικά βιβλία και τις έντυπες ανακοινώσεις "
    "μιας μικρής πόλης με λιμάνι για περισσότερα από διακόσια χρόνια. Το μεγαλύτερο μέρος του "
    "χαρτιού είναι σε καλή κατάσταση, αλλά σε πολλά παλιά φύλλα το μελάνι έχει ξεθωριάσει.",
    "Όταν άρχισε η ψηφιοποίηση, κάθε τόμος τοποθετήθηκε στη βάση, φωτογραφήθηκε σελίδα προς "
    "σελίδα και ελέγχθηκε με το χέρι. Κανείς δεν είχε τον χρόνο να κοιτάξει κάθε εικόνα δύο "
    "φορές, κι έτσι οι σελίδες που μπήκαν ανάποδα στον τροφοδότη έμειναν έτσι.",
};

struct PageVerdicts {
  int32_t status = -1;
  CombinedDecision combined{};
  OrientationVote library{};
};

PageVerdicts decide(const textpage::BilevelPage& rendered) {
  PageVerdicts v;
  HGLOBAL block = textpage::to_dib(rendered);
  PageBitmap* page = page_bitmap_from_dib(block);
  GlobalFree(block);
  EXPECT_NE(page, nullptr);
  if (page == nullptr) return v;
  {
    RunLockGuard lock;
    v.status = decide_page_orientation(page, &v.combined, nullptr);
    EXPECT_EQ(page_orientation_vote(page, &v.library), STATUS_OK);
  }
  page_bitmap_clear(page);
  zero_free(page);
  return v;
}

// A rendered upright English page (DejaVu Serif), decided: its measured line shape stands in
// for the line-shape cue in the tests of the combination. Empty when the font is missing.
std::optional<PageVerdicts> upright_english_page() {
  const std::string font = textpage::find_font("DejaVuSerif.ttf");
  if (font.empty()) return std::nullopt;
  textpage::TextPageSpec spec;
  spec.font_path = font;
  return decide(textpage::render_text_page(spec));
}

TEST(CombinedDecision, RenderedCyrillicAndGreekPagesBothWaysUp) {
  const std::string font = textpage::find_font("DejaVuSerif.ttf");
  if (font.empty()) GTEST_SKIP() << "DejaVu Serif is not installed";
  struct Case {
    const char* what;
    const std::vector<std::string>* paragraphs;
    bool library_wrong;  // the library's rule reads the upright page as upside down
  };
  const Case cases[] = {{"Russian", &kRussian, true}, {"Greek", &kGreek, true}, {"English", nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    textpage::TextPageSpec spec;
    spec.font_path = font;
    if (c.paragraphs != nullptr) spec.paragraphs = *c.paragraphs;
    const textpage::BilevelPage upright = textpage::render_text_page(spec);
    ASSERT_GT(upright.width, 0);
    const PageVerdicts a = decide(upright);
    const PageVerdicts b = decide(textpage::turn_half(upright));
    ASSERT_EQ(a.status, STATUS_OK);
    ASSERT_EQ(b.status, STATUS_OK);
    EXPECT_EQ(a.combined.verdict, CUE_UPRIGHT);
    EXPECT_EQ(b.combined.verdict, CUE_UPSIDE_DOWN);
    EXPECT_GT(a.combined.confidence_permille, 0);
    EXPECT_GT(b.combined.confidence_permille, 0);
    // The learned model reads them the right way, clearly, and the turned page as the
    // mirror of the upright one.
    EXPECT_GE(a.combined.model_score_milli, kModelDecideMilli);
    EXPECT_LE(b.combined.model_score_milli, -kModelDecideMilli);
    // The library's rule is computed, unchanged, beside the combined decision.
    for (const PageVerdicts* v : {&a, &b}) {
      EXPECT_EQ(v->combined.library.first_row_disagreements, v->library.first_row_disagreements);
      EXPECT_EQ(v->combined.library.last_row_disagreements, v->library.last_row_disagreements);
      EXPECT_EQ(v->combined.library.upside_down, v->library.upside_down);
    }
    EXPECT_EQ(a.library.upside_down, c.library_wrong ? 1 : 0);
    EXPECT_EQ(b.library.upside_down, c.library_wrong ? 0 : 1);
  }
}

// The same text at 100 dpi: letters too small for the tall lines' rule, whose accents and
// dots, nearly all on one side, decide alone (Greek) or with the library's rule (English).
TEST(CombinedDecision, RenderedPagesAt100DpiBothWaysUp) {
  const std::string font = textpage::find_font("DejaVuSerif.ttf");
  if (font.empty()) GTEST_SKIP() << "DejaVu Serif is not installed";
  struct Case {
    const char* what;
    const std::vector<std::string>* paragraphs;
    bool library_wrong;
  };
  const Case cases[] = {{"Greek", &kGreek, true}, {"English", nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    textpage::TextPageSpec spec;
    spec.font_path = font;
    spec.dpi = 100;
    spec.width = 827;
    spec.height = 1169;
    spec.margin = 100;
    if (c.paragraphs != nullptr) spec.paragraphs = *c.paragraphs;
    const textpage::BilevelPage upright = textpage::render_text_page(spec);
    ASSERT_GT(upright.width, 0);
    const PageVerdicts a = decide(upright);
    const PageVerdicts b = decide(textpage::turn_half(upright));
    ASSERT_EQ(a.status, STATUS_OK);
    ASSERT_EQ(b.status, STATUS_OK);
    EXPECT_EQ(a.combined.verdict, CUE_UPRIGHT);
    EXPECT_EQ(b.combined.verdict, CUE_UPSIDE_DOWN);
    EXPECT_EQ(a.combined.library.upside_down, a.library.upside_down);
    EXPECT_EQ(b.combined.library.upside_down, b.library.upside_down);
    EXPECT_EQ(a.library.upside_down, c.library_wrong ? 1 : 0);
    EXPECT_EQ(b.library.upside_down, c.library_wrong ? 0 : 1);
  }
}

TEST(CombinedDecision, FailedAnalysisAndMissingArguments) {
  CombinedDecision d{};
  EXPECT_EQ(decide_page_orientation(nullptr, &d, nullptr), STATUS_MISSING_ARGUMENT);
  PageBitmap blank{};
  ASSERT_EQ(page_bitmap_init(40, 64, page_bitmap_stride(64), 1, &blank), STATUS_OK);
  MarksEvidence evidence{};
  {
    RunLockGuard lock;
    EXPECT_EQ(decide_page_orientation(&blank, nullptr, nullptr), STATUS_MISSING_ARGUMENT);
    EXPECT_EQ(decide_page_orientation(&blank, &d, &evidence), STATUS_NOTHING_TO_ANALYSE);
  }
  EXPECT_EQ(d.verdict, 0);
  EXPECT_EQ(evidence.band_count, 0);
  EXPECT_EQ(evidence.bands, nullptr);
  page_bitmap_clear(&blank);
}

// The turned page rebuilt from the runs of an analysis scores as the page turned by the
// library's own turn does (the analysis does not depend on the margins), the other way from
// the upright page; memory running short at any allocation fails cleanly (on a small page).
TEST(CombinedDecision, TheTurnedPageIsRebuiltFromTheRuns) {
  const std::string font = textpage::find_font("DejaVuSerif.ttf");
  if (font.empty()) GTEST_SKIP() << "DejaVu Serif is not installed";
  struct Case {
    const char* what;
    const std::vector<std::string>* paragraphs;
    int width, height, margin;
    bool fail_each_allocation;
  };
  const Case cases[] = {
      {"Russian, A4", &kRussian, 2480, 3508, 300, false},
      {"Greek, A4", &kGreek, 2480, 3508, 300, false},
      {"Russian, a few lines", &kRussian, 1200, 700, 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    textpage::TextPageSpec spec;
    spec.font_path = font;
    spec.paragraphs = *c.paragraphs;
    spec.width = c.width;
    spec.height = c.height;
    spec.margin = c.margin;
    const textpage::BilevelPage upright = textpage::render_text_page(spec);
    const PageVerdicts turned = decide(textpage::turn_half(upright));
    ASSERT_EQ(turned.status, STATUS_OK);
    HGLOBAL block = textpage::to_dib(upright);
    PageBitmap* page = page_bitmap_from_dib(block);
    GlobalFree(block);
    ASSERT_NE(page, nullptr);
    {
      RunLockGuard lock;
      ComponentList components{};
      AnalysisParams params{};
      ASSERT_EQ(analyse_page(page, 5, &components, &params), STATUS_OK);
      int32_t score = 1;
      EXPECT_EQ(turned_model_score_milli(&params.runs, &score), STATUS_OK);
      EXPECT_EQ(score, turned.combined.model_score_milli);
      if (!c.fail_each_allocation) {
        EXPECT_LE(score, -kModelDecideMilli);
      }
      const int32_t expected = score;
      for (int64_t nth = 1; c.fail_each_allocation; ++nth) {
        SCOPED_TRACE(nth);
        const int64_t before = alloc_outstanding(), calls = alloc_call_count();
        alloc_fail_at(nth);
        score = 1;
        const int32_t status = turned_model_score_milli(&params.runs, &score);
        alloc_fail_at(0);
        EXPECT_EQ(alloc_outstanding(), before);
        if (alloc_call_count() - calls < nth) {
          // Every allocation was made: the score is whole.
          EXPECT_EQ(status, STATUS_OK);
          EXPECT_EQ(score, expected);
          break;
        }
        // Short of memory: no score, whatever stage it hit.
        EXPECT_TRUE(status == STATUS_OK || status == STATUS_OUT_OF_MEMORY) << status;
        if (status == STATUS_OUT_OF_MEMORY) {
          EXPECT_EQ(score, 0);
        }
        ASSERT_LT(nth, 100000);
      }
      EXPECT_EQ(turned_model_score_milli(nullptr, &score), STATUS_MISSING_ARGUMENT);
      EXPECT_EQ(turned_model_score_milli(&params.runs, nullptr), STATUS_MISSING_ARGUMENT);
      free_component_list(&components);
      free_kept_runs(&params);
    }
    page_bitmap_clear(page);
    zero_free(page);
  }
}

}  // namespace

// The line-shape cue decides pages the rules leave undecided and withdraws a verdict it
// contradicts; the shape measured on a rendered upright English page stands in for it.
TEST(CombineCues, LineShapeDecidesUndecidedPagesAndWithdrawsVerdictsItContradicts) {
  const std::optional<PageVerdicts> page = upright_english_page();
  if (!page) GTEST_SKIP() << "DejaVu Serif is not installed";
  ASSERT_EQ(page->status, STATUS_OK);
  ASSERT_EQ(page->combined.shape.verdict, CUE_UPRIGHT);
  const LineShape upright_shape = page->combined.marks.shape;

  struct Case {
    const char* what;
    int32_t above, below;  // marks beyond the band (the rules' evidence)
    int32_t first, last;   // the library's counters
    int32_t letters;       // letters behind the shape
    int32_t verdict, reason;
    int32_t ragged_right = 0;  // pairs of lines ragged at the right (left-to-right text upright)
  };
  const Case cases[] = {
      {"rules abstain, shape decides", 0, 0, 200, 200, upright_shape.letters, CUE_UPRIGHT, COMBINED_DECIDED},
      {"rules abstain, the shape alone against a clear library reading", 0, 0, 300, 100, upright_shape.letters,
       CUE_NO_DECISION, COMBINED_CUES_DISAGREE},
      {"rules abstain, the shape and the line ends against a clear library reading", 0, 0, 300, 100,
       upright_shape.letters, CUE_UPRIGHT, COMBINED_DECIDED, 10},
      {"rules abstain, too few letters for the shape", 0, 0, 200, 200, kShapeMinLetters - 1, CUE_NO_DECISION,
       COMBINED_MARKS_ABSTAIN},
      {"rules read turned against the shape", 5, 60, 300, 100, upright_shape.letters, CUE_NO_DECISION,
       COMBINED_CUES_DISAGREE},
      {"rules read turned, no shape", 5, 60, 300, 100, kShapeMinLetters - 1, CUE_UPSIDE_DOWN, COMBINED_DECIDED},
      {"rules and shape agree", 60, 5, 100, 300, upright_shape.letters, CUE_UPRIGHT, COMBINED_DECIDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.beyond_last = c.above;
    d.marks.beyond_first = c.below;
    d.marks.lines_used = 40;
    d.marks.lines_upright = d.marks.lines_upside_down = kMarksMinLines;
    d.marks.letters = 1000;
    decide_marks(&d.marks);
    d.marks.shape = upright_shape;
    d.marks.shape.letters = c.letters;
    d.library = OrientationVote{c.last < c.first ? 1 : 0, c.first, c.last};
    d.line_ends.ragged_right = c.ragged_right;
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.reason, c.reason);
    if (c.verdict == CUE_NO_DECISION) {
      EXPECT_EQ(d.confidence_permille, 0);
    } else {
      EXPECT_GT(d.confidence_permille, 0);
    }
  }
}

// The first blend of an upright shape with its mirror image, from weight from up to 1 in
// steps of step, whose line-shape cue accept takes; none when no blend is taken.
template <typename Accept>
std::optional<LineShape> first_blend_where(const LineShape& upright, double from, double step, Accept accept) {
  for (double weight = from; weight <= 1.0; weight += step) {
    const LineShape shape = line_shape_test::blend_with_mirror(upright, weight);
    LineShapeCue cue{};
    decide_line_shape(shape, &cue);
    if (accept(cue)) return shape;
  }
  return std::nullopt;
}

// A cue that leans without deciding still withdraws a verdict against it when its gap is
// wide enough; a page that looks as much upright as turned withdraws nothing.
TEST(CombineCues, LineShapeLeaningAgainstAVerdictWithdrawsIt) {
  const std::optional<PageVerdicts> page = upright_english_page();
  if (!page) GTEST_SKIP() << "DejaVu Serif is not installed";
  ASSERT_EQ(page->status, STATUS_OK);
  const LineShape& upright = page->combined.marks.shape;
  auto blend = [&](double weight) { return line_shape_test::blend_with_mirror(upright, weight); };
  const std::optional<LineShape> found = first_blend_where(upright, 0.5, 0.01, [](const LineShapeCue& cue) {
    return cue.reason == SHAPE_UNCLEAR && cue.gap_permille >= kShapeVetoGapPermille &&
           cue.upright_distance < cue.turned_distance;
  });
  ASSERT_TRUE(found) << "no blend leans upright without deciding";
  const LineShape leaning = *found;

  struct Case {
    const char* what;
    LineShape shape;
    int32_t verdict, reason;
  };
  const Case cases[] = {{"leaning upright against a turned verdict", leaning, CUE_NO_DECISION, COMBINED_CUES_DISAGREE},
                        {"as much upright as turned", blend(0.5), CUE_UPSIDE_DOWN, COMBINED_DECIDED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.beyond_last = 5;
    d.marks.beyond_first = 60;
    d.marks.lines_used = 40;
    d.marks.lines_upright = d.marks.lines_upside_down = kMarksMinLines;
    d.marks.letters = 1000;
    decide_marks(&d.marks);
    d.marks.shape = c.shape;
    d.library = OrientationVote{1, 300, 100};
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.reason, c.reason);
  }
}

// On small print, marks that overrule the library's rule stand only when the line-shape cue
// leans their way by a clear gap on a page like its prototypes; on tall print they stand
// alone. The shape measured on a rendered upright English page, blended with its mirror
// image, stands in for the cue.
TEST(CombineCues, SmallPrintNeedsTheLineShapeBehindMarksOverrulingTheLibrary) {
  const std::optional<PageVerdicts> page = upright_english_page();
  if (!page) GTEST_SKIP() << "DejaVu Serif is not installed";
  ASSERT_EQ(page->status, STATUS_OK);
  const LineShape& upright = page->combined.marks.shape;
  // A shape that leans upright, short of the gap small print needs.
  const std::optional<LineShape> found = first_blend_where(upright, 0.51, 0.005, [](const LineShapeCue& cue) {
    return cue.reason == SHAPE_UNCLEAR && cue.gap_permille > 0 && cue.gap_permille < kSmallPrintShapeGapPermille &&
           cue.upright_distance < cue.turned_distance;
  });
  ASSERT_TRUE(found) << "no blend leans upright by less than the small-print gap";
  const LineShape faint = *found;
  LineShape few = upright;
  few.letters = kShapeMinLetters - 1;

  // Lines ragged at their left ends: a left-to-right page turned; ragged at the right: upright.
  const LineEndsCue ragged_left{40, 30, 0, kLeanEndsMinPairs};
  const LineEndsCue ragged_right{40, 30, kLeanEndsMinPairs, 0};
  struct Case {
    const char* what;
    int32_t char_height;
    int32_t small_letters;  // of 1000 letters on tall lines
    LineShape shape;
    int32_t verdict, reason;
    LineEndsCue ends = {};
  };
  const Case cases[] = {
      {"small print, the shape decides the marks' way", kSmallPrintCharHeight - 1, 0, upright, CUE_UPRIGHT,
       COMBINED_DECIDED},
      {"small print, the shape decides the marks' way, the line ends read the other way",
       kSmallPrintCharHeight - 1, 0, upright, CUE_NO_DECISION, COMBINED_CUES_DISAGREE, ragged_left},
      {"small print, the shape and the line ends read the marks' way", kSmallPrintCharHeight - 1, 0, upright,
       CUE_UPRIGHT, COMBINED_DECIDED, ragged_right},
      {"tall print: the line ends do not count against strong marks", 24, 0, upright, CUE_UPRIGHT,
       COMBINED_DECIDED, ragged_left},
      {"small print, the shape leans the marks' way too faintly", kSmallPrintCharHeight - 1, 0, faint,
       CUE_NO_DECISION, COMBINED_CUES_DISAGREE},
      {"small print, too few letters for the shape", kSmallPrintCharHeight - 1, 0, few, CUE_NO_DECISION,
       COMBINED_CUES_DISAGREE},
      {"mostly small letters under a tall heading, no shape", 24, 1001, few, CUE_NO_DECISION,
       COMBINED_CUES_DISAGREE},
      {"tall print, faint shape: the marks stand", kSmallPrintCharHeight, 0, faint, CUE_UPRIGHT, COMBINED_DECIDED},
      {"tall print, no shape: the marks stand", 24, 1000, few, CUE_UPRIGHT, COMBINED_DECIDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.beyond_last = 60;  // strong marks upright ...
    d.marks.beyond_first = 4;
    d.marks.lines_used = 40;
    d.marks.lines_upright = d.marks.lines_upside_down = kMarksMinLines;
    d.marks.letters = 1000;
    d.marks.small_letters = c.small_letters;
    d.marks.char_height = c.char_height;
    decide_marks(&d.marks);
    d.marks.shape = c.shape;
    d.library = OrientationVote{1, 300, 100};  // ... against a clear library reading turned,
    d.model_score_milli = kFrameModelMilli;     // with the model reading the marks' way: two
    d.line_ends = c.ends;                       // readings against the library's

    combine_cues(&d);
    if (c.verdict == CUE_NO_DECISION) {
      // The marks' verdict is withdrawn; the model, which reads the marks' way, then decides
      // as it would on any undecided page (its caller confirms it on the page turned).
      EXPECT_NE(d.rule, RULE_MARKS_OVER_LIBRARY);
      EXPECT_EQ(d.rule, RULE_MODEL);
    } else {
      EXPECT_EQ(d.verdict, c.verdict);
      EXPECT_EQ(d.reason, c.reason);
      EXPECT_EQ(d.rule, RULE_MARKS_OVER_LIBRARY);
    }
  }
}

// Pieces of letters whose dots gather on one edge of the bands, and lines leaning with the
// library, decide small print only with the line-shape cue behind them.
TEST(CombineCues, SmallPrintNeedsTheLineShapeBehindLetterPiecesAndLeaningLines) {
  struct Case {
    const char* what;
    int32_t rule;
    int32_t char_height;
    int32_t verdict, reason;
  };
  const Case cases[] = {
      {"dense dots with the library, tall print", RULE_LETTER_PIECES, kSmallPrintCharHeight, CUE_UPRIGHT, COMBINED_DECIDED},
      {"dense dots with the library, small print", RULE_LETTER_PIECES, kSmallPrintCharHeight - 1, CUE_NO_DECISION,
       COMBINED_CUES_DISAGREE},
      {"leaning lines with the library, tall print", RULE_LEANING_LINES, kSmallPrintCharHeight, CUE_UPRIGHT, COMBINED_DECIDED},
      {"leaning lines with the library, small print", RULE_LEANING_LINES, kSmallPrintCharHeight - 1, CUE_NO_DECISION,
       COMBINED_CUES_DISAGREE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    MarksCue& m = d.marks;
    m.lines_used = 40;
    m.char_height = c.char_height;
    if (c.rule == RULE_LETTER_PIECES) {
      // Square letters broken into pieces, their dots gathered at the last-row edge.
      m.letters = 1000;
      m.inside_last = 300;
      m.inside_first = 100;
      m.beyond_last = 40;
      m.beyond_first = 40;
      decide_marks(&m);
      ASSERT_EQ(m.reason, MARKS_LETTER_PIECES);
    } else {
      // Noisy marks, most lines leaning upright, ascender-rich that way up.
      m.beyond_last = 500;
      m.beyond_first = 500;
      m.lines_upright = 40;
      m.lines_upside_down = 4;
      m.letters = 1000;
      m.reach_last = 300;
      m.reach_first = 50;
      decide_marks(&m);
      ASSERT_EQ(m.verdict, CUE_NO_DECISION);
    }
    d.library = OrientationVote{0, 100, 300};
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.reason, c.reason);
    EXPECT_EQ(d.rule, c.verdict == CUE_NO_DECISION ? 0 : c.rule);
  }
}

// The line-shape cue deciding alone, on a page like a left-to-right alphabet, gives no verdict
// when the lines end ragged on the side where such lines would start; the shape measured on a
// rendered upright English page stands in for it.
TEST(CombineCues, LineShapeAloneYieldsToLineEndsOfTheOtherWay) {
  const std::optional<PageVerdicts> page = upright_english_page();
  if (!page) GTEST_SKIP() << "DejaVu Serif is not installed";
  ASSERT_EQ(page->status, STATUS_OK);
  ASSERT_EQ(page->combined.shape.verdict, CUE_UPRIGHT);

  struct Case {
    const char* what;
    int32_t ragged_right, ragged_left;  // pairs of lines short at either side
    int32_t verdict, reason;
  };
  const Case cases[] = {
      {"no ragged lines", 0, 0, CUE_UPRIGHT, COMBINED_DECIDED},
      {"ragged at the right, as upright lines end", 8, 0, CUE_UPRIGHT, COMBINED_DECIDED},
      {"ragged at the left", 0, kLeanEndsMinPairs, CUE_NO_DECISION, COMBINED_CUES_DISAGREE},
      {"ragged at the left, twice as often as at the right", 2 * kLeanEndsMinPairs, 4 * kLeanEndsMinPairs,
       CUE_NO_DECISION, COMBINED_CUES_DISAGREE},
      {"ragged at the left, too few pairs", 0, kLeanEndsMinPairs - 1, CUE_UPRIGHT, COMBINED_DECIDED},
      {"ragged on both sides alike", kLeanEndsMinPairs, kLeanEndsMinPairs + 1, CUE_UPRIGHT, COMBINED_DECIDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedDecision d{};
    d.marks.lines_used = 40;
    d.marks.letters = 1000;
    d.marks.char_height = 24;
    decide_marks(&d.marks);
    d.marks.shape = page->combined.marks.shape;
    d.library = OrientationVote{0, 200, 200};  // no reading: the rules abstain
    d.line_ends = LineEndsCue{40, 30, c.ragged_right, c.ragged_left};
    combine_cues(&d);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.reason, c.reason);
    EXPECT_EQ(d.rule, c.verdict == CUE_NO_DECISION ? 0 : RULE_LINE_SHAPE);
  }
}

// The decision says which withdrawals took a verdict of the rules back.
TEST(CombineCues, RecordsTheWithdrawalsThatTookTheVerdictBack) {
  CombinedDecision d{};
  d.marks.char_height = 24;
  d.marks.letters = 1000;
  d.marks.beyond_last = 60;  // marks and library agree: upright
  d.marks.beyond_first = 4;
  d.marks.lines_used = 40;
  d.marks.lines_upright = d.marks.lines_upside_down = kMarksMinLines;
  decide_marks(&d.marks);
  d.library = OrientationVote{0, 100, 300};
  combine_cues(&d);
  ASSERT_EQ(d.rule, RULE_MARKS_WITH_LIBRARY);
  EXPECT_EQ(d.withdrawn_mask, 0u);
  d.model_score_milli = -kModelVetoMilli;
  combine_cues(&d);
  EXPECT_EQ(d.verdict, CUE_NO_DECISION);
  ASSERT_NE(d.withdrawn_mask, 0u);
  std::string names;
  for (int32_t i = 0; i < 32; ++i)
    if (d.withdrawn_mask & (1u << i)) names += std::string(combined_withdrawal_name(i)) + ";";
  EXPECT_EQ(names, "model against;");
  EXPECT_STREQ(combined_withdrawal_name(-1), "");
  EXPECT_STREQ(combined_withdrawal_name(32), "");
}
