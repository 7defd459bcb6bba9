// The combined orientation decision: the library's own rule weighed with cues of its own,
// for the command-line tool and internal callers. The five exports keep the library's rule
// alone; nothing here changes what they do.
//
// The design
// ----------
// One analysis of the page (analyse_page, size screen 5) is read by every cue:
//   library rule   count_edge_disagreements: F and L, the disagreements of neighbouring
//                  letters at their first and last rows; "upside down" when L < F; margin
//                  |F - L| / (F + L). Right on Latin script (typewritten and Fraktur too) and
//                  on some Indic scripts; confidently wrong on Cyrillic, Greek, Korean, Tamil,
//                  Armenian, often on Arabic and Hebrew.
//   marks          marks_cue.h: small marks beyond the lines' dense core bands (dots, accents,
//                  diacritics), dots inside the bands at their edges, letters reaching beyond
//                  the band, where the bands' ink lies.
//   line ends      line_ends_cue.h: neighbouring lines flush on one side, ragged on the other.
//   line shape     line_shape_cue.h: the lines' profile against prototypes learned from
//                  rendered pages.
//   model          orientation_model.h: small networks learned from rendered pages that read
//                  all of the above; positive for upright, the turned page's the negative.
//   library frame  library_frame.h: the cues read relative to the library's reading: which
//                  of them back its top, which read the other side as the top.
//
// The rules, tried in the order of DecisionRule below; the first that reads a side decides
// (the conditions and their thresholds are the constants further down):
//   RULE_MARKS_WITH_LIBRARY   the marks decide and the library's rule agrees.
//   RULE_MARKS_OVER_LIBRARY   strong marks against the library's rule (Greek accents; Arabic
//                             dots where the library reads at random).
//   RULE_LETTER_PIECES        print broken into pieces (CJK strokes, broken type): dots at one
//                             edge of lines of square letters, or many one-sided marks, with
//                             the library's rule.
//   RULE_LEANING_MARKS        small print: marks nearly all on one side, or leaning with a
//                             clear library reading.
//   RULE_LEANING_LINES        noisy marks: many lines leaning with a clear library reading on
//                             an ascender-rich page.
//   RULE_HEAVY_TOPS           Hebrew-like letters: heavy band tops, periods at the other edge,
//                             right-to-left line ends.
//   RULE_LINE_SHAPE           the line-shape cue's verdict.
//   RULE_LIBRARY_BACKED       the library's rule, with a clear margin, backed by at least one
//                             reading of the library frame and none against it.
//   RULE_MODEL                the model, confirmed on the page turned by half a turn and
//                             analysed afresh (lines are chained from the left, so the turned
//                             page gives other measurements).
// Then the withdrawals; each takes a verdict back and leaves the page undecided:
//   1. the line-shape cue decides the other way, or leans that way on a page like its
//      prototypes (kShapeVetoGapPermille);
//   2. the model scores against the verdict by kModelVetoMilli;
//   3. heavy tops: on a Hebrew-like page the verdict reads the heavy half of the bands as
//      the bottom;
//   4. small print: a verdict of the marks over the library, letter pieces or leaning lines
//      without the line-shape cue leaning its way (and, for a left-to-right alphabet, line
//      ends that do not read the other way);
//   5. weak readings: few marks with the library, or leaning marks, that the model does not
//      read the same way;
//   6. overruling the library: a verdict against a library reading, by the marks, the line
//      shape or the model alone, with fewer than kOverruleMinReadingsAgainst readings of the
//      library frame against that reading (Kannada and Bengali hang vowel signs below their
//      letters; the marks cue takes them for marks of a turned page, and a Kannada page came
//      nearest a Greek prototype); the model's confirmed score of kOverruleModelMilli
//      overrules alone.
// The model decides only what the rules left undecided or a withdrawal other than its own
// took back; it never decides against the rules. A page without a verdict is left as it is
// and reported, never guessed at. Neither the library's rule nor the line ends are trusted
// alone: an upright Cyrillic page reads to the rule as clearly as a turned Latin one, and
// tables, captions and columns send the line ends astray on real scans.
//
// Confidence (per mille) of a decision: for the marks their balance, scaled down by the
// shortfall below kStrongMarksCount, raised towards 1000 by the library's margin when the two
// agree, lowered by half that margin when the marks overrule it; for leaning marks the
// product of their balance and the library's margin; for letter pieces twice the library's
// margin, under 500; for leaning lines half the library's margin, under 400; for heavy tops
// five times the heavy side's excess over 500, at most 400; for the line shape twice its
// gap, under 600; for the backed library rule its margin, under 600; for the model a tenth of
// its score, under 700. It lies between 1 and kMaxConfidencePermille; 0 without a decision.
//
// Where the numbers come from: the rules were set on rendered pages of 15 languages
// (bench/eval/render_script_pages, seeds 0 to 99), the library frame on pages rendered to
// look like real scans in 23 languages (--scan-like, seeds 300 to 302, checked on 303 to
// 305); the line-shape prototypes and the model learned from seeds 100 to 127. The real
// scans of the evaluation are for checking only. bench/eval/run_evaluation.sh prints the
// figures, real scans first, and the pages whose verdict a change flips.
#ifndef ORVANE_DECISION_COMBINED_DECISION_H
#define ORVANE_DECISION_COMBINED_DECISION_H

#include <cstdint>

#include "components/component_list.h"
#include "components/run_table.h"
#include "decision/library_frame.h"
#include "decision/line_ends_cue.h"
#include "decision/line_shape_cue.h"
#include "decision/marks_cue.h"
#include "decision/orientation_model.h"
#include "frame/orientation_decision.h"
#include "frame/page_bitmap.h"

// The highest confidence: no reading of a page is certain.
constexpr int32_t kMaxConfidencePermille = 999;

// Marks that overrule the library's rule: at least this many, with at least this balance.
constexpr int32_t kStrongMarksCount = 40;
constexpr int32_t kStrongMarksBalancePermille = 500;
// ... or at least that many, deciding, against a library margin |F - L| / (F + L) under this
// on a page where at least kWeakLibraryMinReachPermille of the letters reach beyond the band
// (Arabic script: its letters reach both ways, and the library's rule reads almost at random).
constexpr int32_t kWeakLibraryMarginPermille = 150;
constexpr int32_t kWeakLibraryMinReachPermille = 350;
// Marks, most of them beside small letters, that lean the library's way without deciding:
// at least this many with at least this balance, and a library margin that is clear.
constexpr int32_t kLeanMarksCount = 20;
constexpr int32_t kSmallLeanMarksBalancePermille = 300;
constexpr int32_t kClearLibraryMarginPermille = 300;
// ... unless the line ends read the other way for left-to-right text: at least this many
// pairs of lines ragged on the side where such lines would end, and this many times (per
// mille) as many as on the other side. (At 100 dpi the detached feet of Cyrillic д, ц, щ stand
// below the band as marks would.)
constexpr int32_t kLeanEndsMinPairs = 5;
constexpr int32_t kLeanEndsRatioPermille = 2000;
// Marks of lines of small letters that decide alone, whatever the library's rule reads: at
// least this many (beside tall letters and small ones together, most beside small ones) with
// at least this balance.
constexpr int32_t kSmallStrongMarksCount = 40;
constexpr int32_t kSmallStrongBalancePermille = 800;
// Marks mostly beside small letters decide nothing (alone or with the library) unless the
// lines of small letters hold at least this many letters. Arabic-script print at 100 dpi
// breaks into dots and word pieces that the analysis barely takes for lines of letters
// (under 125 letters on a page, fewer than the marks); its loose dots then stood below as
// often as above.
constexpr int32_t kSmallMinLetters = 250;
// Lines whose marks lean one way, for pages whose marks are too noisy to count (specks,
// pictures, broken type): at least this many lines leaning the winning way, this many times
// (per mille) as many as lean the other way, with a clear library reading the same way
// (kClearLibraryMarginPermille) and the letters reaching beyond the band on the side both
// take as the top at least this many times (per mille) as many as on the other, and at
// least kLeanLinesMinReach of them: the page looks ascender-rich, as the library assumes.
constexpr int32_t kLeanLinesMinLines = 10;
constexpr int32_t kLeanLinesRatioPermille = 2500;
constexpr int32_t kLeanLinesReachRatioPermille = 2000;
constexpr int32_t kLeanLinesMinReach = 25;
// The dense-script reading (lines of square letters broken into many pieces, as CJK text):
// at least this many letters on the lines tall enough, at most this many per mille of them
// reaching beyond the core band (an alphabet's ascenders and descenders) ...
constexpr int32_t kDenseMinLetters = 100;
constexpr int32_t kDenseMaxReachPermille = 80;
// ... at least this many dots inside the bands, and at least this many per mille of the
// letters ...
constexpr int32_t kDenseMinDots = 100;
constexpr int32_t kDenseMinDotsPerMille = 120;
// ... gathered on one edge of the bands by at least this ratio (per mille of the other edge's
// count) ...
constexpr int32_t kDenseDotRatioPermille = 1400;
// ... and a library reading the same way with at least this margin.
constexpr int32_t kDenseMinLibraryMarginPermille = 30;
// Marks beside letters broken into pieces that still decide with a library reading the same
// way: at least this many beyond the bands of the tall lines, with at least this balance,
// on at least kMarksMinLines lines.
constexpr int32_t kPiecesMarksCount = 40;
constexpr int32_t kPiecesMarksBalancePermille = 600;
// The heavy-tops reading (letters with heavy strokes at their tops, written right to left,
// as Hebrew), for pages the other rules leave undecided: at least this many letters on the
// lines tall enough, at most this many per mille of them reaching beyond the core band
// (Arabic has many more) ...
constexpr int32_t kHeavyMinLetters = 300;
constexpr int32_t kHeavyMaxReachPermille = 200;
// ... the bands' ink weighted towards one side: at least this many per mille of the ink of
// the two outer thirds in one of them, and the densest row on that half of the band in at
// least this many per mille of the segments that have it on the other half ...
constexpr int32_t kHeavyInkPermille = 540;
constexpr int32_t kHeavyPeakRatioPermille = 1500;
// ... more dots inside the bands at the other edge (periods on the baseline), and lines
// ragged where right-to-left lines end: at least this many pairs, this ratio to the others.
constexpr int32_t kHeavyMinRaggedPairs = 2;
constexpr int32_t kHeavyRaggedRatioPermille = 1500;
// ... and a library's rule that reads the same way or is unclear (margin under this): on real
// Latin scans the periods and the line ends are too noisy to stand against it alone.
constexpr int32_t kHeavyMaxLibraryAgainstPermille = 150;

// The line-shape veto: a verdict is withdrawn when the line-shape cue decides the other way,
// or leans the other way by a gap of at least this (per mille) on a page like its
// prototypes (not beyond their reach). The marks rules misread Serbian print at 150 dpi on fresh
// pages that the cue, short of deciding, read right.
constexpr int32_t kShapeVetoGapPermille = 50;

// Small print: letters under this many rows high (the lowest heights the marks are counted
// at), or most letters on the lines of small letters. There a verdict of the marks overruling the
// library's rule, of letter pieces or of leaning lines stands only when the
// line-shape cue, on a page like its prototypes, leans the same way by a gap of at least
// kSmallPrintShapeGapPermille. Blurred, speckled print at 150 dpi turned pages the wrong way
// by these rules: Polish ogoneks shed below the letters while dots merged into them (the
// marks overruled a right library reading), Hebrew letters broke into pieces whose dots
// gathered on the baseline, and Serbian lines leaned the way of the library's wrong reading.
constexpr int32_t kSmallPrintCharHeight = 14;
constexpr int32_t kSmallPrintShapeGapPermille = 75;

// The heavy-tops veto: on a page of at least kHeavyMinLetters letters with at most this many
// per mille reaching beyond the band, whose bands have their densest rows on one half in at
// least kVetoPeakRatioPermille per mille of the segments that have them on the other, and in
// at least kVetoMinPeaks segments, no decision reads that half as the bottom. Such pages are
// Hebrew-like: their marks (points, punctuation) stand on either side of the letters.
constexpr int32_t kVetoMaxReachPermille = 150;
constexpr int32_t kVetoPeakRatioPermille = 5000;
constexpr int32_t kVetoMinPeaks = 50;

// The orientation model (orientation_model.h) decides a page the rules leave undecided when
// its score, confirmed on the page turned (RULE_MODEL), is at least this (times 1000) either way,
// and withdraws a verdict of the rules when it scores at least kModelVetoMilli against it.
// Confirmed, it was never wrong by more than 0.37 on the 37,139 page sides of seeds 19 to
// 26, 39 to 58 and 63 to 86 that it scores; from one side it was wrong by 3.23 (the Russian
// page of RULE_MODEL, turned wrong when the model decided unconfirmed at 2) and by 1.71.
constexpr int32_t kModelDecideMilli = 1000;
constexpr int32_t kModelVetoMilli = 3000;

// The rule that decided a page, in the order the rules are tried (see the top of this file).
enum DecisionRule : int32_t {
  RULE_NONE = 0,
  RULE_MARKS_WITH_LIBRARY,
  RULE_MARKS_OVER_LIBRARY,
  RULE_LETTER_PIECES,
  RULE_LEANING_MARKS,
  RULE_LEANING_LINES,
  RULE_HEAVY_TOPS,
  RULE_LINE_SHAPE,
  RULE_LIBRARY_BACKED,
  RULE_MODEL,
};

// A short name of the rule ("marks with the library", ...), "" for RULE_NONE.
const char* decision_rule_name(int32_t rule);

// What decided the page: "library" (the library's rule, backed by the other readings),
// "model", "cues" (any other rule), or "none".
const char* decided_by_name(int32_t rule);

// The name of withdrawal i, in the order of the list at the top of this file ("line shape
// against", ...); "" beyond the last.
const char* combined_withdrawal_name(int32_t index);

// Why the combined decision gave no verdict.
enum : int32_t {
  COMBINED_DECIDED = 0,
  COMBINED_MARKS_ABSTAIN = 1,  // the marks cue gave no verdict (see marks.reason) and no
                               // other reading (c to f above) decided
  COMBINED_CUES_DISAGREE = 2,  // the marks disagree with the library's rule and are not strong,
                               // a veto holds against the verdict, or on small print the
                               // line-shape cue does not back it
};

struct CombinedDecision {
  int32_t verdict;              // CUE_UPRIGHT, CUE_UPSIDE_DOWN or CUE_NO_DECISION
  int32_t confidence_permille;  // 1 .. kMaxConfidencePermille; 0 without a decision
  int32_t reason;               // COMBINED_DECIDED or why there is no verdict
  int32_t rule;                 // the DecisionRule that decided; RULE_NONE without
                                // a decision
  OrientationVote library;      // the library's rule, exactly as the exports decide
  MarksCue marks;
  LineEndsCue line_ends;
  LineShapeCue shape;
  FrameReadings frame;          // the cues read in the library's frame
  uint32_t withdrawn_mask;      // bit i: withdrawal i (combined_withdrawal_name) took a verdict
                                // of the rules back
  int32_t model_score_milli;    // the orientation model's score times 1000 (positive reads
                                // upright), 0 when it did not score the page; confirmed on
                                // the page turned when the model decided (RULE_MODEL)
};

// Decides from the products of analyse_page (labelled run table, components with line
// indices). decision is zeroed first and filled on success. evidence may be null (see
// measure_marks). Returns 0; 3 when an argument is missing; 1 when memory runs out.
int32_t combine_orientation_cues(const RunTable* runs, const ComponentList* components,
                                 CombinedDecision* decision, MarksEvidence* evidence);

// Analyses the page once and decides. decision is zeroed first and filled on success;
// evidence may be null. Returns 0, or the analysis status (1 out of memory, 3 no page,
// 4 nothing to analyse).
// Uses process-wide working storage: the caller holds the library's run lock.
int32_t decide_page_orientation(const PageBitmap* page, CombinedDecision* decision,
                                MarksEvidence* evidence);

// Whether the verdict rests on the model's score: decided by the model, or by the library's
// rule backed by the model alone. Such a score is confirmed on the page turned
// (turned_model_score_milli) before the verdict stands.
bool decision_leans_on_model(const CombinedDecision& decision);

// The orientation model's score of the measured page (library, marks and line_ends filled
// in), times 1000, positive for upright; 0 when the page has too few letters for it or no
// network is built in.
int32_t model_score_milli(const CombinedDecision& decision);

// The model's score of the page whose runs of ink these are (a labelled run table of
// analyse_page), turned by half a turn and analysed afresh, times 1000, from the turned
// page's side (positive reads the turned page upright; 0 when it has too few letters). The
// turned page is rebuilt from the runs, as wide as the rightmost ink.
// Returns 0; 3 when an argument is missing; 1 when memory runs out.
// Uses process-wide working storage: the caller holds the library's run lock.
int32_t turned_model_score_milli(const RunTable* runs, int32_t* score_milli);

// The model's score confirmed by the page turned by half a turn and analysed afresh
// (turned_score_milli, positive when it reads the turned page upright): the weaker of the
// two readings when both read the same side of the page, 0 when they part or either is 0.
int32_t confirmed_model_score_milli(int32_t score_milli, int32_t turned_score_milli);

// The combination rule alone, from the cues' results (library, marks, line_ends and
// model_score_milli filled in; shape is decided here from marks.shape); sets verdict,
// confidence_permille, reason and rule.
void combine_cues(CombinedDecision* decision);

#endif  // ORVANE_DECISION_COMBINED_DECISION_H
