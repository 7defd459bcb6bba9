// The combined orientation decision: the library's own rule weighed with cues of its own,
// for the command-line tool and internal callers. The five exports keep the library's rule
// alone; nothing here changes what they do.
//
// How it decides
// --------------
// One analysis of the page (analyse_page, size screen 5) feeds four cues and a learned model:
//
//   1. The library's rule (count_edge_disagreements): F and L, the disagreements of
//      neighbouring letters at their first and last rows. It reads "upside down" when
//      L < F. It assumes that letters rising above the line outnumber letters hanging
//      below it, which holds for Latin-script text (and for horizontal Japanese) and fails,
//      confidently, for Cyrillic, Greek, Arabic and Hebrew text. Its margin is
//      |F - L| / (F + L).
//   2. The marks cue (marks_cue.h): small marks beyond the dense core band of the lines
//      (dots, accents, diacritics), those of lines of small letters (8 to 11 rows) counted
//      apart, and dots inside the band at its edges (periods, commas, Japanese voicing
//      marks). Upright text in the alphabetic scripts has more marks above its core band
//      than below. Strokes much higher than wide beside the band (detached letter legs,
//      quotes) do not vote. The cue abstains when it counts fewer than kMarksMinCount marks,
//      when the two sides are close (balance under kMarksMinBalancePermille), when fewer than
//      kMarksMinLines lines lean the winning way, when the letters are too small, or when
//      the dots inside the bands outnumber the marks two to one (letter pieces: CJK strokes,
//      broken print). It also counts the letters (those of the lines of small letters apart),
//      the letters reaching well beyond the band, and weighs each band: the ink of its outer
//      thirds and the half holding its densest row. On a page of tiny print (10 pt at 100 dpi:
//      no line of letters reaches 8 rows), the lines of 4 to 7 rows give the line shape
//      (items 4 and 5) and nothing else; such pages had no evidence at all before.
//   3. The line-ends cue (line_ends_cue.h): neighbouring lines flush on one side and short
//      on the other (ragged lines, the last lines of paragraphs).
//   4. The line-shape cue (line_shape_cue.h): the ink, the letters' top and bottom edges and
//      the marks of the lines against their core bands, as histograms in band heights,
//      compared with prototypes of upright lines learned from rendered pages (one per
//      language, resolution and font) and with their mirror images: the nearer side is the
//      verdict, unless the page is unlike every prototype or both sides are nearly as near.
//   5. The orientation model (orientation_model.h): small networks learned from rendered
//      pages that read all of the above at once; its score is positive for upright, the
//      turned page's exactly the negative, and 0 when its members part.
//
// The combination answers only when the evidence is both sufficient and consistent. In
// this order:
//   a. The marks decide and the library's rule agrees: that verdict.
//   b. The marks decide against the library's rule: the marks' verdict when they are strong
//      (at least kStrongMarksCount marks, and a balance of kStrongMarksBalancePermille, or a
//      library margin under kWeakLibraryMarginPermille on a page where at least
//      kWeakLibraryMinReachPermille of the letters reach beyond the band: Arabic script,
//      whose letters reach both ways so that the library reads it almost at random),
//      otherwise no decision.
//   c. Letter pieces (the marks abstain for that reason): the dense-script reading, or else
//      marks beyond the bands that are many (kPiecesMarksCount), one-sided
//      (kPiecesMarksBalancePermille) and spread over kMarksMinLines lines, decide when the
//      library's rule reads the same way with a margin of kDenseMinLibraryMarginPermille;
//      failing both, the leaning lines of rule e.
//      The dense-script reading: lines of square letters (at least kDenseMinLetters, at most
//      kDenseMaxReachPermille of them reaching beyond the band) with many dots inside the
//      bands (kDenseMinDots, kDenseMinDotsPerMille of the letters) gathered on one edge
//      (ratio kDenseDotRatioPermille): that edge is the top. In horizontal Japanese the
//      voicing marks stand high in the line's cells more often than the ideographic full
//      stop and comma stand low. The marks of small letters never decide here: where the
//      letters break into pieces, so do the small letters, and their pieces stand beside
//      the bands as marks would (Hebrew at 100 dpi showed 156 of them below its letters).
//   d. The marks abstain but lean, most of them beside small letters (print of 100 to 150
//      dpi, where only the heading is tall enough for rule a), on lines holding at least
//      kSmallMinLetters letters (Arabic-script print at 100 dpi breaks into dots and word
//      pieces, and its loose dots stood below as often as above):
//      - at least kSmallStrongMarksCount with a balance of kSmallStrongBalancePermille: their
//        side, whatever the library reads;
//      - at least kLeanMarksCount with a balance of kSmallLeanMarksBalancePermille the way a
//        clear library reading goes (margin at least kClearLibraryMarginPermille): the
//        library's verdict;
//      either only when the line ends do not read the other way for left-to-right text
//      (kLeanEndsMinPairs pairs, ratio kLeanEndsRatioPermille). Blurred heavy print at 150
//      dpi merges the dots into the letters; its marks and the library's rule then read it
//      the wrong way together, its line ends the right way.
//      Leaning marks of tall letters back nothing: on Serbian print at 150 dpi they leaned
//      the way of the library's wrong reading.
//   e. Leaning lines, for pages whose marks are too noisy to count (specks, pictures,
//      broken type): at least kLeanLinesMinLines lines with more marks on one side,
//      kLeanLinesRatioPermille times as many as lean the other way, a clear library reading
//      the same way, and letters reaching beyond the band on the side both take as the top
//      kLeanLinesReachRatioPermille times as often as on the other (at least
//      kLeanLinesMinReach of them): the page is ascender-rich as the library assumes.
//   f. The heavy-tops reading, for pages still undecided: lines of at least
//      kHeavyMinLetters letters, few of them reaching beyond the band (at most
//      kHeavyMaxReachPermille: not Arabic), bands whose ink weighs towards one side
//      (kHeavyInkPermille of the outer thirds' ink) with their densest rows there
//      (kHeavyPeakRatioPermille), more periods inside the bands at the other edge, and lines
//      ragged at the side where right-to-left lines end (kHeavyMinRaggedPairs pairs, ratio
//      kHeavyRaggedRatioPermille), with a library's rule that reads the same way or is
//      unclear (margin under kHeavyMaxLibraryAgainstPermille): the heavy side is the top.
//      Hebrew letters carry their heavy strokes at the top; a Latin page read the wrong way
//      may look heavy at the bottom, but its periods then stand on top, and on real scans,
//      where specks spoil the periods and tables the line ends, its library reading is clear
//      the other way.
//   g. The line-shape cue, for pages still undecided: its verdict when it decides, unless its
//      nearest prototype is of a left-to-right alphabet (Latin, Cyrillic, Greek; not Arabic
//      script, Hebrew or Japanese, whose line ends at 100 dpi did not follow the direction of
//      writing) and the line ends read the other way for left-to-right text (as in d): a
//      blurred Polish page at 150 dpi came nearest a turned Russian prototype.
//   The library's rule alone is never trusted: an upright Cyrillic page reads to it as
//   clearly as a turned Latin one. Neither is the line-ends cue alone: on real scans (tables,
//   captions, columns) it points the wrong way on about one page in three, and a
//   right-to-left page turned looks like an upright left-to-right one.
// Then four vetoes. Any verdict that the line-shape cue contradicts is withdrawn (it decides
// the other way, or leans that way by kShapeVetoGapPermille on a page like its prototypes):
// rules a to f were tuned seed by seed, each fresh seed found a page they misread, and the
// learned cue errs on other pages than they do. So is any verdict the model scores against by
// kModelVetoMilli. And the heavy-tops veto: on a Hebrew-like page (at least kHeavyMinLetters
// letters, at most kVetoMaxReachPermille reaching beyond the band) whose bands have their
// densest rows on one half (kVetoMinPeaks segments, ratio kVetoPeakRatioPermille), any
// verdict that reads that half as the bottom is withdrawn: Hebrew marks (points,
// punctuation) stood on either side of its letters and decided the wrong way on fresh pages.
// And the small-print veto: on small print (character height under kSmallPrintCharHeight, or
// more letters on the lines of small letters than on the others) a verdict of b, c or e
// stands only when the line-shape cue, on a page like its prototypes, leans its way by at
// least kSmallPrintShapeGapPermille, and, on a page like a left-to-right alphabet, the line
// ends do not read the other way (see there for the pages that needed it).
//   h. Last, a page without a verdict gets the model's when it scores at least
//      kModelDecideMilli either way, unless the model was what withdrew the rules' verdict:
//      the model never decides against them. Before it does, the page is turned by half a
//      turn and analysed afresh, and the model must read the same side of the page there
//      too; the weaker of the two readings is its score (confirmed_model_score_milli).
//      Lines are chained and merged from left to right, so the turned page gives the model
//      other measurements, and where the model misread a page it misread the turned page far
//      less clearly: a blurred, speckled Russian page at 150 dpi scored 3.2 the wrong way as
//      it was, 0.4 turned. Otherwise no decision.
// A page without a decision is to be left as it is and reported, never guessed at.
//
// Confidence (per mille) of a decision: for a and b the marks' balance, scaled down by the
// shortfall of marks below kStrongMarksCount, raised towards 1000 by the library's margin
// when the two agree, lowered by half that margin when the marks overrule it; the same for
// one-sided marks of small letters; for leaning marks the product of their balance and the
// library's margin; for c twice the library's margin, under 500; for leaning lines half the
// library's margin, under 400; for f five times the excess of the heavy side's share over
// 500, at most 400; for g twice the line-shape cue's gap, under 600; for h a tenth of the
// model's score (times 1000), under 700. It lies between 1 and
// kMaxConfidencePermille (no reading of a page is certain); without a decision it is 0.
//
// Measured with bench/eval/run_evaluation.sh, each page upright and turned (right / wrong
// / without a decision; 24 pages per language and seed, 2,880 page sides per four seeds):
// rules a to f were tuned on the rendered set of seed 0 and seeds 1 to 18 were looked at
// while tuning them; the line-shape cue learned from seeds 100 to 110 and was checked on
// seeds 19 to 22; seeds 23 to 38 each showed wrong turns of the rules on blurred, speckled
// print at 150 dpi (Polish, Serbian, Hebrew) that the vetoes and the line ends now mend.
// Before the model: seeds 19 to 22 2,632 / 0 / 248, fresh seeds 35 to 38 2,690 / 0 / 190,
// real scans 35 / 0 / 13. The model learned from seeds 100 to 127. Each later fresh check
// found one page the rules turned wrong while the model's members parted or did not score
// it, on print at 100 and 150 dpi: Polish read turned by rule b and the line-shape cue
// alike (seed 41: the line ends joined the small-print veto), Serbian by 35 weak marks with
// the library's rule (seed 48) and pointed Hebrew by leaning marks (seed 52: rules a with
// few marks and d now need the model's backing). Seeds 63 to 70 showed a page the model
// itself turned wrong (a blurred Russian page at 150 dpi, see h): the model now decides only
// when the page turned reads the same, and at 1 instead of 2. Pages of tiny print (no line of
// letters 8 rows high) had no evidence at all until their lines of 4 to 7 rows gave the line
// shape. Figures now: seeds 19 to 26: 5,690 / 0 / 70 (98.8 %); seeds 39 to 54:
// 11,345 / 0 / 175 (98.5 %); seeds 55 to 99: 31,947 / 0 / 453; fresh seeds 200 to 215,
// rendered after the last change: 11,399 / 0 / 121 (99.0 %). Real scans of the corpus:
// 42 / 0 / 6 of 48.
// Pages left without a decision are print at 100 and 150 dpi in every script (about one in
// twenty-five of them; of Japanese and Hebrew print about one in fifteen), and noisy Latin scans (tables, very large type,
// Fraktur, 75 dpi pages), where the model's members part. Known weaknesses: pointed Hebrew,
// whose vowel points stand below the letters, reads the wrong way when the points are spread
// over many lines; blurred, speckled print at 150 dpi is where the rules went wrong on fresh
// pages, and where a wrong turn is likeliest still; the model knows only the fonts and
// degradations of the renders (DejaVu and Noto), which is why it never overrules the rules.
// It costs about 1.55 times the library's own analysis on the renders (1.52 to 1.60
// measured), 1.7 on the real scans: every cue reads the one analysis, and the line-shape cue
// and the model add almost nothing, but a page the model is to decide is analysed twice.
#ifndef ORVANE_DECISION_COMBINED_DECISION_H
#define ORVANE_DECISION_COMBINED_DECISION_H

#include <cstdint>

#include "components/component_list.h"
#include "components/run_table.h"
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
// prototypes (not beyond their reach). Rules a to f misread Serbian print at 150 dpi on fresh
// pages that the cue, short of deciding, read right.
constexpr int32_t kShapeVetoGapPermille = 50;

// Small print: letters under this many rows high (the lowest heights the marks are counted
// at), or most letters on the lines of small letters. There a verdict of rule b (marks
// overruling the library's rule), c (letter pieces) or e (leaning lines) stands only when the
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
// its score, confirmed on the page turned (rule h), is at least this (times 1000) either way,
// and withdraws a verdict of the rules when it scores at least kModelVetoMilli against it.
// Confirmed, it was never wrong by more than 0.37 on the 37,139 page sides of seeds 19 to
// 26, 39 to 58 and 63 to 86 that it scores; from one side it was wrong by 3.23 (the Russian
// page of rule h, turned wrong when the model decided unconfirmed at 2) and by 1.71.
constexpr int32_t kModelDecideMilli = 1000;
constexpr int32_t kModelVetoMilli = 3000;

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
  int32_t rule;                 // the reading that decided, 'a' to 'g' as listed above; 0 without
                                // a decision
  OrientationVote library;      // the library's rule, exactly as the exports decide
  MarksCue marks;
  LineEndsCue line_ends;
  LineShapeCue shape;
  int32_t model_score_milli;    // the orientation model's score times 1000 (positive reads
                                // upright), 0 when it did not score the page; confirmed on
                                // the page turned when the model decided (rule 'h')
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
