// The marks cue: on which side of the dense core band of the text lines do the small marks
// stand (i and j dots, accents, breathings, Arabic dots, periods)?
//
// Row numbers are the library's: row 0 is the first row in memory, the bottom line of the
// usual bottom-up page. "Last-row side" of a band is the side of the larger row numbers,
// the top of such a page; "first-row side" the other.
//
// For every text line of the analysis (line index >= 0, enough members, letters at least
// kMarksMinCharHeight rows high; lower ones down to 8 rows are counted apart), the line is cut into segments about 16 character heights
// wide, and in each segment the row profile of the members' ink gives the core band: the
// outermost rows whose ink reaches a quarter of the segment's peak. The character height of
// a line is the median height of its members. Every component of the page that is small
// beside the letters of a line near it (dropped by the size screen or not) is then placed
// against the core band of the segment it stands in, on the nearest line:
//   - wholly beyond the band on its last-row side, within about one character height:
//     a mark above upright letters (an i dot, an accent);
//   - wholly beyond it on the first-row side: a mark below (turned dots, iota subscripts,
//     Arabic dots below);
//   - wholly inside the band, in its outer 40% on the first-row side: a period or comma
//     dot on the baseline of upright letters; on the last-row side: the same turned.
// Upright text in Latin, Cyrillic, Greek and Arabic has more marks above than below; a page
// turned by half a turn shows the reverse. Only the marks beyond the band vote: the dots
// inside it are counted and shown, but Japanese voicing marks and the colon's upper dot
// put too many on the wrong edge for them to vote.
// Pointed Hebrew is the known exception: its vowel points stand below the letters.
#ifndef ORVANE_DECISION_MARKS_CUE_H
#define ORVANE_DECISION_MARKS_CUE_H

#include <cstdint>

#include "components/component_list.h"
#include "components/run_table.h"

// Letters lower than this (median member height of a line, in rows) hold no reliable marks:
// the marks of such a line (down to 8 rows) are counted apart and never decide alone. Below
// it (11 pt text under about 150 dpi), blur and thresholding break letters into specks that
// stand beside the band as often as marks do.
constexpr int32_t kMarksMinCharHeight = 12;
// Core bands lower than this (rows) do not weigh where their ink lies.
constexpr int32_t kMarksMinWeightRows = 6;
// Fewer counted marks than this on the whole page: the cue abstains.
constexpr int32_t kMarksMinCount = 25;
// Fewer lines than this with more marks on the winning side: the cue abstains.
constexpr int32_t kMarksMinLines = 15;
// The cue abstains when |upright - upside down| / (upright + upside down) is below this,
// in per mille.
constexpr int32_t kMarksMinBalancePermille = 300;

// Kinds of counted marks.
enum : int32_t {
  MARK_BEYOND_LAST_ROWS = 0,   // wholly beyond the band on its last-row side
  MARK_BEYOND_FIRST_ROWS = 1,  // wholly beyond the band on its first-row side
  MARK_INSIDE_FIRST_EDGE = 2,  // small dot inside the band at its first-row edge (no vote)
  MARK_INSIDE_LAST_EDGE = 3,   // small dot inside the band at its last-row edge (no vote)
};

// Verdicts of a cue.
enum : int32_t {
  CUE_UPRIGHT = 0,
  CUE_UPSIDE_DOWN = 1,
  CUE_NO_DECISION = -1,
};

// Why the marks cue abstained.
enum : int32_t {
  MARKS_DECIDED = 0,
  MARKS_NO_LINE = 1,       // no text line with letters tall enough
  MARKS_TOO_FEW = 2,       // fewer than kMarksMinCount marks counted
  MARKS_TOO_BALANCED = 3,  // the two sides are too close
  MARKS_LETTER_PIECES = 4, // more than kMarksMaxInsidePerMark dots inside the bands for
                           // every mark beyond them: the small components are pieces of
                           // letters (CJK strokes, broken print), not marks
  MARKS_FEW_LINES = 5,     // fewer than kMarksMinLines lines lean the winning way: the marks
                           // come from a few words (a pointed Hebrew word, a formula)
};

// See MARKS_LETTER_PIECES.
constexpr int32_t kMarksMaxInsidePerMark = 2;

// The shape of the lines against their core bands, for the line-shape cue: positions are in
// band heights from the band's first row (0) to its last row's far edge (1), cut into
// kShapeBins bins of 1/kShapeBinsPerBand band from -1 to 2. A page turned by half a turn
// gives each array mirrored (bin b becomes kShapeBins - 1 - b), tops and bottoms swapped.
constexpr int32_t kShapeBinsPerBand = 8;
constexpr int32_t kShapeBins = 3 * kShapeBinsPerBand;
struct LineShape {
  double ink[kShapeBins];      // the members' ink, row by row
  double tops[kShapeBins];     // the last-row edges of the letters (members across the band)
  double bottoms[kShapeBins];  // their first-row edges
  double marks[kShapeBins];    // the small components placed against a band, by their rows
  int32_t letters;             // letters of every line that took part (small ones too)
  int32_t small_letters;       // those of them on lines of small letters
};

// The cue's counts and its own verdict.
struct MarksCue {
  int32_t beyond_last;   // MARK_BEYOND_LAST_ROWS counted
  int32_t beyond_first;  // MARK_BEYOND_FIRST_ROWS counted
  int32_t inside_first;  // MARK_INSIDE_FIRST_EDGE counted
  int32_t inside_last;   // MARK_INSIDE_LAST_EDGE counted
  int32_t upright;       // beyond_last: evidence for an upright page
  int32_t upside_down;   // beyond_first: evidence for a turned page
  int32_t small_beyond_last;   // the same beyond the bands of lines of small letters
  int32_t small_beyond_first;  // (8 rows up to kMarksMinCharHeight); they do not vote
  int32_t lines_upright;      // lines tall enough with more marks on the last-row side
  int32_t lines_upside_down;  // ... with more on the first-row side
  int32_t lines_used;    // text lines tall enough to take part
  int32_t small_lines_used;    // lines of small letters whose marks were counted apart
  int32_t tiny_lines_used;     // lines of tiny print (4 to 7 rows, on a page without taller
                               // text to speak of): their shape only, no mark counted
  int32_t char_height;   // median character height of those lines, 0 without one
  int32_t verdict;       // CUE_UPRIGHT, CUE_UPSIDE_DOWN or CUE_NO_DECISION
  int32_t reason;        // MARKS_DECIDED or why the cue abstained
  int32_t balance_permille;  // |upright - upside_down| * 1000 / (upright + upside_down)
  // Letters of the lines tall enough (members that cross the middle of their segment's core
  // band), and those of them that reach well beyond the band on either side: ascenders and
  // capitals of upright Latin text on the last-row side, descenders on the first-row side.
  int32_t letters;
  int32_t reach_last;
  int32_t reach_first;
  // Letters of the lines of small letters (members that cross the middle of their segment's
  // core band).
  int32_t small_letters;
  // Letters of the tiny lines (they count in the line shape only).
  int32_t tiny_letters;
  // Where the ink of the core bands of those lines lies (segments at least
  // kMarksMinWeightRows rows high): in the band's outer third on either side, and how many
  // segments have their densest row in the band's half on either side. Letters with heavy
  // horizontal strokes at their tops (Hebrew) weigh their band towards the top.
  int64_t band_ink_first;
  int64_t band_ink_last;
  int32_t band_peaks_first;
  int32_t band_peaks_last;
  LineShape shape;
};

// One segment of a text line with its core band, for display.
struct CoreBand {
  int32_t line;       // line index
  int32_t left;       // the segment's columns [left, right)
  int32_t right;
  int32_t first_row;  // the band's rows, inclusive
  int32_t last_row;
};

// One mark that counted.
struct CountedMark {
  int32_t component;  // index in the ComponentList
  int32_t kind;       // MARK_...
  int32_t line;       // the line whose band it was placed against
  int32_t small;      // 1 when that line's letters are under kMarksMinCharHeight
};

// What the cue looked at, for display. Owns its arrays.
struct MarksEvidence {
  int32_t band_count;
  CoreBand* bands;
  int32_t mark_count;
  CountedMark* marks;
};

// Measures the marks cue on the products of analyse_page.
//   runs, components: the labelled run table and the components with their line indices;
//                     only read.
//   cue:              zeroed first; filled on success.
//   evidence:         may be null; released first, then filled on success with the core
//                     bands of every segment that took part and every mark that counted.
// Returns 0; 3 when runs, components or cue is missing; 1 when memory runs out (cue and
// evidence are then left empty).
int32_t measure_marks(const RunTable* runs, const ComponentList* components, MarksCue* cue,
                      MarksEvidence* evidence);

// The cue's verdict from its counts (kMarksMinCount, kMarksMinBalancePermille,
// kMarksMaxInsidePerMark, kMarksMinLines); also sets reason, upright, upside_down and
// balance_permille.
// lines_used 0 gives MARKS_NO_LINE.
void decide_marks(MarksCue* cue);

// Frees the arrays and leaves the record empty. Null or already released is fine.
void release_marks_evidence(MarksEvidence* evidence);

#endif  // ORVANE_DECISION_MARKS_CUE_H
