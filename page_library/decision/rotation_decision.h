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
//   3. A page left unsure, one whose axis readings disagree, and one whose turned lines look
//      like square letters without ascenders or descenders (vertical CJK writing is upright
//      as it stands, and horizontal CJK turned on its side looks alike) gets no verdict.
// The rotation is never guessed: a sideways page must not be reported upright or upside
// down, nor a page of vertical writing turned.
#ifndef ORVANE_DECISION_ROTATION_DECISION_H
#define ORVANE_DECISION_ROTATION_DECISION_H

#include <cstdint>

#include "decision/combined_decision.h"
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
};

// Why a page got no rotation, beside the combined decision's own reasons.
enum : int32_t {
  ROTATION_DECIDED = 0,
  ROTATION_AXIS_UNSURE = 1,    // no axis choice held (the readings disagree or are too close)
  ROTATION_SQUARE_LETTERS = 2, // the lines run along the columns and look like vertical writing
  ROTATION_UP_UNSURE = 3,      // the axis is known; the combined decision gave no verdict along it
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

// Decides the page's rotation. decision is zeroed first and filled on success.
// Returns 0, or the analysis status (1 out of memory, 3 no page, 4 nothing to analyse on
// the page as it is).
// Uses process-wide working storage: the caller holds the library's run lock.
int32_t decide_page_rotation(const PageBitmap* page, RotationDecision* decision);

// "upright", "turned-left", "upside-down", "turned-right", "none".
const char* rotation_verdict_name(int32_t verdict);
// A short name of the axis choice ("profiles read rows", ...); "" for AXIS_CHOICE_NONE.
const char* axis_choice_name(int32_t choice);

#endif  // ORVANE_DECISION_ROTATION_DECISION_H
