// The page's rotation: which of the four quarter turns makes it upright. The text axis comes
// first, then the up direction along it:
//   1. the ink profiles (text_axis.h) read whether the lines run along the rows or the
//      columns. A page they read as "rows" whose letters agree along the rows
//      (kProfileRowsMinMarginPermille), or that they leave unsure and whose letters agree
//      clearly along the rows (kClearRowsMarginPermille), is decided as it is, exactly as
//      the combined decision (combined_decision.h) decides it: an ordinary page pays for
//      its profiles only.
//   2. Otherwise the page is analysed as it is and turned by a quarter turn clockwise, and
//      the letters that the analysis finds on text lines along each axis are compared
//      (kAxisChoices in rotation_decision.cpp, tried in order). A page whose lines run along
//      the columns is then decided on the turned page by the combined decision: upright
//      there gives 90 degrees, upside down 270.
//      When neither reads clearly, a page decided along the rows and not along the columns
//      takes the rows' verdict if its counters part at least as clearly along the rows and
//      its lines hold kAxisLettersRatioPermille of the letters of the other axis (receipts
//      and short pages whose profiles and lines are not clear, decided before).
//      When none of these holds and the letters' shapes (step 4) lie clearly along one axis
//      (kLettersAxisRules), that axis is taken and the lines decide up or down along it.
//   3. A page left unsure, one whose axis readings disagree, and one whose turned lines look
//      like square letters without ascenders or descenders (vertical CJK writing is upright
//      as it stands, and horizontal CJK turned on its side looks alike; not when the
//      letters chose the axis) gets no verdict from the lines. Nor does a page whose
//      letters contradict the lines' verdict clearly (kLettersDoubtMarginMilli).
//   4. The letters' shapes (letter_shape_cue.h), read one by one on the page as it is, give
//      a four-way reading that needs no lines. It is read first, right after the page's
//      analysis: a reading clear by a wide margin (kLetterShapesSettleMarginMilli) settles
//      the page at once, and steps 1 to 3 are not taken. Otherwise it decides a page that
//      steps 1 to 3 leave without a verdict when it is clear enough for the letters' size
//      (kLetterShapesMargins), along the axis the lines chose if they chose one. Vertical
//      writing reads upright there, letter by letter.
// The rotation is never guessed: a page whose lines and letters are both unclear gets no
// verdict. The lines come first in the text above because they came first; the letters,
// read on the page as it is, are cheaper than the lines' quarter turn and clearer on most
// pages, so they are asked first.
#ifndef ORVANE_DECISION_ROTATION_DECISION_H
#define ORVANE_DECISION_ROTATION_DECISION_H

#include <cstdint>

#include "decision/combined_decision.h"
#include "decision/letter_shape_cue.h"
#include "decision/text_axis.h"
#include "frame/page_bitmap.h"

// The lines along one axis win over those along the other when the library's counters part
// clearly along it and hardly along the other: letters on true lines agree at their base
// (or, read upside down, at their top), while the "lines" the analysis chains across the
// lines of a page lying on its side agree at neither edge. Its margin |F - L| / (F + L)
// along the winning axis must be at least kAxisMinMarginPermille and at least
// kAxisMarginRatio times that along the other; and the winning axis must hold at least
// kAxisMinLetters letters on lines and at least kAxisLettersRatioPermille per mille of the
// other axis's (a picture or an ornament chained into a short "line" can part the counters
// clearly). Measured with bench/eval/measure_text_axis on the scan-like renders of seed 300
// (23 languages, each page turned by every quarter): these numbers chose the wrong axis on
// 2 of 276 page sides (an Arabic page at 75 dpi), and left 74 unsure.
constexpr int32_t kAxisMinMarginPermille = 100;
constexpr int32_t kAxisMarginRatio = 2;
constexpr int32_t kAxisMinLetters = 50;
constexpr int32_t kAxisLettersRatioPermille = 800;

// The profiles' reading "rows" is taken without analysing the turned page only when the
// library's counters part along the rows by at least this much (per mille): a dark book
// edge or a striped border can give a page lying on its side a profile of many lines
// across its rows, but its letters then agree at neither edge. On the renders of seeds 300
// and 303 and the real scans, every sideways page that the profiles read as rows had a
// margin under 60; below this one such a page is analysed along both axes.
constexpr int32_t kProfileRowsMinMarginPermille = 100;

// ... and a page the profiles leave unsure is taken as lying along its rows without
// analysing the turned page when its letters agree along the rows by at least this much
// (per mille), with at least kAxisMinLetters letters on lines, and its profiles lean to the
// rows (more peaks and more low positions across the rows than across the columns): on
// the renders of seeds 300 and 303 (23 languages, each page each way), no page lying on its
// side reached 300 along its rows with the profiles not reading columns (an Arabic page at
// 75 dpi reached 247); on the fresh seed 307 a Russian page with a ruled table, lying on
// its side, reached 996 along its rows, its profiles leaning the other way.
constexpr int32_t kClearRowsMarginPermille = 300;

// Square letters on the turned page's lines (the vertical-writing guard): its marks cue finds
// letters broken into pieces (CJK strokes), or at most this many per mille of its letters
// reach beyond the core band (an alphabet has ascenders and descenders).
constexpr int32_t kSquareLettersMaxReachPermille = 80;

// The letters' shapes (letter_shape_cue.h) decide a page that the lines leave undecided
// when at least kLetterShapesMinLetters letters were read, the best rotation leads the
// runner-up by the margin kLetterShapesMargins gives for the page's typical letter size
// (the mean log-likelihood ratio a letter gives, times 1000), and, when the lines chose an
// axis, the rotation lies along it. Small letters need more, and letters under 10 pixels
// never decide: a letter of 9 pixels drawn into the grid keeps little of its shape, and
// some alphabets read as another turned at that size, every letter alike, so the margin
// grows as large as on a clear page (Hebrew in 7 point at 150 dpi reads as lying on its
// side by 5,000; Spanish, French and Russian in small print read upside down by 1,000 to
// 2,000; Vietnamese at 12 pixels by 1,516). Measured with bench/eval/measure_text_axis and
// learn_letter_shapes --check on renders never learned from: seeds 410, 411 and 426
// (--scan-like), 412 (--more-faces), 424 and 425 (--more-kinds), and 450 to 455 (small
// print: --small-print, with --more-faces, 453 to 455 also --more-kinds); 23 languages, 6
// pages each, each page turned by every quarter. Reading the letters alone (with
// kLetterShapesMinVotePermille):
//   letters of 16 pixels and more: margin >= 200 gave 2,287 right and none wrong of 2,304
//   sides of the first six seeds (the worst wrong reading had a margin of 132); one wrong
//   side of the small print, at 222, lay against the axis the lines chose and is not taken;
//   13 to 15 pixels: >= 1,000 gave 447 right and none wrong (the worst wrong had 938);
//   10 to 12 pixels: >= 1,000 gave 1,088 right and 5 wrong, >= 1,600 834 and none;
//   8 and 9 pixels: >= 1,000 still 20 wrong of 1,201 sides, >= 1,600 still 7.
// The real scans lose nothing by the small sizes' margins: no reading of letters under 13
// pixels there reached 800.
constexpr int32_t kLetterShapesMinLetters = 40;

// The margins by size, the largest size first; a page of smaller letters is never decided
// by them.
struct LetterShapesMargin {
  int32_t min_typical_size;  // pixels
  int32_t margin_milli;
};
constexpr LetterShapesMargin kLetterShapesMargins[] = {{16, 200}, {13, 1000}, {10, 1600}};

// A reading of at least this margin (and the one the letters' size needs) settles the page
// before the lines are asked: on the renders of seeds 410 to 412 the lines' verdicts that
// the letters contradicted by 600 or more were all wrong (19 sides of Kannada, Korean, Chinese and
// German pages, the letters' margins 764 to 4,388) and the letters right; on the real scans
// no verdict of the lines was contradicted by more than 310. Most pages read far clearer
// (1,000 to 3,000) and so cost the analysis of the page as it is and their letters only.
constexpr int32_t kLetterShapesSettleMarginMilli = 600;

// ... and, after the lines, at least this share of the letters (per mille) must read the
// rotation by themselves: a reading carried by a few letters that are very sure of it, the
// others spread evenly over the four turns (chance is 250), is not taken. On the renders
// every reading the letters gave was carried by more than 280 per mille; on the real scans
// the two readings of a page of vertical Japanese print that passed the margin were wrong,
// with 279 and 291 per mille of the letters behind them (the right ones: 333 and more).
constexpr int32_t kLetterShapesMinVotePermille = 300;

// Letters not clear enough to decide alone can still doubt the lines: a verdict of the lines
// that the letters contradict by kLettersDoubtMarginMilli or more (with
// kLetterShapesMinVotePermille of them behind their reading) is not taken. The lines read
// ascenders, descenders and marks beside the core band; scripts whose letters hang from a
// headline or stand in square blocks (Bengali, Kannada, Korean), and small print of any
// script, give them few such marks and wrong verdicts more often. On the twelve check seeds
// of kLetterShapesMargins the lines' verdicts so contradicted were wrong on 16 sides (Korean,
// Chinese, Greek, Serbian and Bengali) and right on 9, all 9 in small print under 13 pixels;
// on the real scans no verdict of the lines was so contradicted.
constexpr int32_t kLettersDoubtMarginMilli = 500;

// Whether the letters doubt a verdict of the lines (see kLettersDoubtMarginMilli); rotation:
// the verdict's clockwise quarter turns.
bool letters_doubt_lines(const LetterShapeCue& cue, int32_t rotation);

// When no choice of the lines holds, the letters' axis is taken when they lie along it by at
// least the amount kLettersAxisRules gives for their size (columns_milli of the cue, either
// sign): the lines then decide up or down along it. A letter whose up is unclear often still
// shows which way it lies (Fraktur, receipts). Letters under 16 pixels must lie along it far
// more clearly, and the lines must agree: more letters on lines along that axis than along
// the other. A narrow face at 75 dpi (Nimbus Sans Narrow, letters of 9 pixels) reads as wide
// letters lying on their side by 1,794, while its lines run along the rows.
// Measured with bench/eval/measure_text_axis on the six check seeds of kLetterShapesMargins,
// sides that no choice of the lines decided:
//   letters of 16 pixels and more: wrong on none at 300 or more;
//   8 to 15 pixels: wrong on 11 of 86 at 300 or more (Kannada at 150 dpi, 14 pixels, by 603;
//   Arabic at 150 dpi behind salt and pepper by 985; the narrow face above); at 1,000 or more
//   with the lines agreeing, 43 right and none wrong.
struct LettersAxisRule {
  int32_t min_typical_size;  // pixels
  int32_t min_milli;         // |columns_milli|
  bool lines_agree;          // the letters on lines must be more along the axis taken
};
constexpr LettersAxisRule kLettersAxisRules[] = {{16, 300, false}, {10, 1000, true}};

// The axis the letters lie along (AXIS_ROWS, AXIS_COLUMNS) when their rule in
// kLettersAxisRules holds, AXIS_UNSURE otherwise.
//   row_letters, column_letters: the letters on lines along the rows and along the columns
//   (line_letters of the page and of its quarter turn).
int32_t letters_axis(const LetterShapeCue& cue, int32_t row_letters, int32_t column_letters);

// The margin the letters need on a page of this typical letter size (kLetterShapesMargins);
// a value no reading reaches for letters too small to read.
int32_t letter_shapes_margin_needed(int32_t typical_size);

// The verdicts of the rotation. The rotation (clockwise degrees that make the page upright)
// is the authority; the verdict names what the page shows:
//   ROTATION_UPRIGHT       0 degrees.
//   ROTATION_TURNED_LEFT   the content lies turned 90 degrees counter-clockwise (its top at
//                          the left edge); turning the page 90 degrees clockwise fixes it.
//   ROTATION_UPSIDE_DOWN   180 degrees.
//   ROTATION_TURNED_RIGHT  the content lies turned 90 degrees clockwise (its top at the right
//                          edge); turning the page 270 degrees clockwise fixes it.
enum RotationVerdict : int32_t {
  ROTATION_NO_DECISION = 0,
  ROTATION_UPRIGHT,
  ROTATION_TURNED_LEFT,
  ROTATION_UPSIDE_DOWN,
  ROTATION_TURNED_RIGHT,
};

// How the axis was chosen, in the order of kAxisChoices; AXIS_CHOICE_NONE when it was not.
enum AxisChoice : int32_t {
  AXIS_CHOICE_NONE = 0,
  AXIS_CHOICE_PROFILE_ROWS,         // the profiles read rows: decided as it is
  AXIS_CHOICE_COLUMNS_CONFIRMED,    // the profiles read columns and the lines agree
  AXIS_CHOICE_LINES_ALONG_ROWS,     // the profiles were unsure; the lines run along the rows
  AXIS_CHOICE_LINES_ALONG_COLUMNS,  // the profiles were unsure; the lines run along the columns
  AXIS_CHOICE_DECIDED_ALONG_ROWS,   // the profiles and lines were unsure; only the rows were
                                    // decided, with the clearer margin
  AXIS_CHOICE_CLEAR_ROWS,           // the profiles were unsure; the letters agree clearly
                                    // along the rows (kClearRowsMarginPermille): decided
                                    // as it is
  AXIS_CHOICE_LETTERS,              // the letters' shapes settled the page before the lines
                                    // were asked (kLetterShapesSettleMarginMilli)
  AXIS_CHOICE_LETTERS_AXIS,         // no choice of the lines held; the letters lie clearly
                                    // along one axis (kLettersAxisRules), and the lines
                                    // decided up or down along it
};

// Why a page got no rotation, beside the combined decision's own reasons.
enum : int32_t {
  ROTATION_DECIDED = 0,
  ROTATION_AXIS_UNSURE = 1,    // no axis choice held (the readings disagree or are too close)
  ROTATION_SQUARE_LETTERS = 2, // the lines run along the columns and look like vertical writing
  ROTATION_UP_UNSURE = 3,      // the axis is known; the combined decision gave no verdict along it
  ROTATION_LETTERS_DOUBT = 4,  // the lines gave a verdict that the letters contradict
                               // (kLettersDoubtMarginMilli)
};

struct RotationDecision {
  int32_t verdict;           // RotationVerdict
  int32_t rotation;          // 0, 90, 180 or 270; 0 without a verdict
  int32_t reason;            // ROTATION_DECIDED or why there is no verdict
  int32_t axis;              // TextAxis chosen: AXIS_ROWS, AXIS_COLUMNS, AXIS_UNSURE
  int32_t axis_choice;       // AxisChoice
  TextAxisCue cue;           // the profiles' reading
  int32_t row_letters;       // letters on text lines of the page as it is
  int32_t column_letters;    // ... of the page turned a quarter; -1 when it was not analysed
  OrientationVote row_vote;     // the library's counters F and L along the rows
  OrientationVote column_vote;  // ... along the columns (zero when not analysed)
  int32_t row_verdict;          // the combined decision's verdict along the rows (CUE_*)
  int32_t column_verdict;       // ... along the columns (CUE_NO_DECISION when not analysed)
  int32_t turned_analysed;   // 1 when the page turned a quarter was analysed
  int32_t on_a_line;         // 1 when a component of the page read stands on a text line
  CombinedDecision combined;  // the combined decision of the page along its axis (turned a
                              // quarter when the lines run along the columns); of the page
                              // as it is when the axis is unsure
  LetterShapeCue letter_shapes;  // the letters' shapes, read on the page as it is
  int32_t by_letter_shapes;      // 1 when the letters' shapes decided (settled at once, or
                                 // after the lines gave no verdict)
};

// The letters that a combined decision's analysis found on text lines (tall, small and tiny
// lines together).
int32_t line_letters(const CombinedDecision& decision);

// What the analysis found along one axis: the letters on its lines and the library's
// counters F and L.
// The verdict of an axis whose combined decision was not asked for (yet).
constexpr int32_t kVerdictNotAsked = -2;

struct AxisLines {
  int32_t letters;  // -1: that axis was not analysed
  OrientationVote vote;
  int32_t verdict;  // the combined decision along that axis (CUE_*), or kVerdictNotAsked
};

// The axis choice alone, from the profiles' reading and the lines along each axis; sets
// axis and axis_choice.
void choose_axis(const TextAxisCue& cue, const AxisLines& rows, const AxisLines& columns, int32_t* axis,
                 int32_t* axis_choice);

// Whether the lines of a page (its marks cue) look like square letters (see
// kSquareLettersMaxReachPermille).
bool lines_of_square_letters(const MarksCue& marks);

// Whether the letters' shapes decide (see kLetterShapesMinLetters); axis: the axis the lines
// chose, or AXIS_UNSURE.
bool letter_shapes_decide(const LetterShapeCue& cue, int32_t axis);

// Whether the letters' shapes settle the page before the lines are asked (see
// kLetterShapesSettleMarginMilli).
bool letter_shapes_settle(const LetterShapeCue& cue);

// Gives a page without a verdict the letters' reading when letter_shapes_decide holds.
void decide_by_letter_shapes(RotationDecision* decision);

// The confidence of a verdict of the letters' shapes: their margin m as
// m / (m + kLetterShapesSettleMarginMilli), one half where they settle a page at once, under
// 1 however clear.
double letter_shapes_confidence(const LetterShapeCue& cue);

// The question of up or down alone (the tool's --angles 180, the viewer's finding): the
// combined decision of the analysed page, and for a page it leaves without a verdict the
// letters' shapes, read with the built-in network. letters is zeroed, and filled only then.
// Returns 0; 3 when an argument is missing; 1 when memory runs out.
// Uses process-wide working storage: the caller holds the library's run lock.
int32_t combine_up_or_down(const RunTable* runs, const ComponentList* components, CombinedDecision* decision,
                           LetterShapeCue* letters);

// The letters' reading of up or down: CUE_UPRIGHT or CUE_UPSIDE_DOWN when letter_shapes_decide
// holds along the rows, CUE_NO_DECISION otherwise (also for a page they read as lying on its
// side).
int32_t letters_up_or_down(const LetterShapeCue& cue);

// Decides the page's rotation. decision is zeroed first and filled on success.
// letters: the letter-shape network; null for the built-in one (a network without hidden
// units reads no letters: the lines alone decide).
// Returns 0, or the analysis status (1 out of memory, 3 no page, 4 nothing to analyse on
// the page as it is).
// Uses process-wide working storage: the caller holds the library's run lock.
int32_t decide_page_rotation(const PageBitmap* page, RotationDecision* decision,
                             const LetterShapeNetwork* letters = nullptr);

// "upright", "turned-left", "upside-down", "turned-right", "none".
const char* rotation_verdict_name(int32_t verdict);
// A short name of the axis choice ("profiles read rows", ...); "" for AXIS_CHOICE_NONE.
const char* axis_choice_name(int32_t choice);

#endif  // ORVANE_DECISION_ROTATION_DECISION_H
