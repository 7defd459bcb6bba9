#include "decision/combined_decision.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/component_stage.h"
#include "frame/analysis_driver.h"
#include "frame/page_bitmap.h"
#include "frame/status.h"

namespace {


// The dense-script reading: CUE_UPRIGHT when the dots inside the core bands gather at the
// bands' last-row edge, CUE_UPSIDE_DOWN at the first-row edge, CUE_NO_DECISION when the page
// does not look like lines of square letters broken into pieces or the dots do not gather.
// In horizontal Japanese the voicing marks and the upper strokes of kana stand in the upper
// part of the line's cells more often than the ideographic full stop and comma stand in the
// lower part.
int32_t dense_script_reading(const MarksCue& marks) {
  if (marks.reason != MARKS_LETTER_PIECES || marks.letters < kDenseMinLetters) return CUE_NO_DECISION;
  const int64_t letters = marks.letters;
  if ((static_cast<int64_t>(marks.reach_last) + marks.reach_first) * 1000 > kDenseMaxReachPermille * letters) {
    return CUE_NO_DECISION;
  }
  const int64_t top = marks.inside_last;
  const int64_t bottom = marks.inside_first;
  const int64_t dots = top + bottom;
  if (dots < kDenseMinDots || dots * 1000 < kDenseMinDotsPerMille * letters) return CUE_NO_DECISION;
  if (top * 1000 >= kDenseDotRatioPermille * bottom) return CUE_UPRIGHT;
  if (bottom * 1000 >= kDenseDotRatioPermille * top) return CUE_UPSIDE_DOWN;
  return CUE_NO_DECISION;
}

// The marks beyond the bands of a page whose letters break into pieces (broken or dense
// print): their side when they are many, one-sided and spread over enough lines.
int32_t pieces_marks_reading(const MarksCue& marks) {
  const int64_t up = marks.beyond_last;
  const int64_t down = marks.beyond_first;
  if (up + down < kPiecesMarksCount || up == down) return CUE_NO_DECISION;
  if ((up > down ? up - down : down - up) * 1000 < kPiecesMarksBalancePermille * (up + down)) return CUE_NO_DECISION;
  if ((up > down ? marks.lines_upright : marks.lines_upside_down) < kMarksMinLines) return CUE_NO_DECISION;
  return up > down ? CUE_UPRIGHT : CUE_UPSIDE_DOWN;
}

// The heavy-tops reading: CUE_UPRIGHT when the page reads as right-to-left lines of letters
// whose heavy strokes stand at their tops with the last-row side up, CUE_UPSIDE_DOWN when it
// does with the first-row side up, CUE_NO_DECISION otherwise. Three things must hold for the
// side taken as the top: the core bands weigh towards it, the periods inside the bands stand
// at the other edge, and the lines are flush on the side where right-to-left lines start.
// A Latin page read the wrong way can look heavy at its bottom; its periods then stand at
// the top of the bands.
int32_t heavy_top_reading(const MarksCue& marks, const LineEndsCue& ends) {
  if (marks.reason == MARKS_LETTER_PIECES || marks.letters < kHeavyMinLetters) return CUE_NO_DECISION;
  const int64_t letters = marks.letters;
  if ((static_cast<int64_t>(marks.reach_last) + marks.reach_first) * 1000 > kHeavyMaxReachPermille * letters) {
    return CUE_NO_DECISION;
  }
  const int64_t ink = marks.band_ink_first + marks.band_ink_last;
  if (ink == 0) return CUE_NO_DECISION;
  int32_t reading = CUE_NO_DECISION;
  if (marks.band_ink_last * 1000 >= kHeavyInkPermille * ink) reading = CUE_UPRIGHT;
  if (marks.band_ink_first * 1000 >= kHeavyInkPermille * ink) reading = CUE_UPSIDE_DOWN;
  if (reading == CUE_NO_DECISION) return CUE_NO_DECISION;
  const bool up = reading == CUE_UPRIGHT;
  const int64_t peaks_top = up ? marks.band_peaks_last : marks.band_peaks_first;
  const int64_t peaks_bottom = up ? marks.band_peaks_first : marks.band_peaks_last;
  if (peaks_top * 1000 < kHeavyPeakRatioPermille * std::max<int64_t>(peaks_bottom, 1)) return CUE_NO_DECISION;
  const int32_t dots_bottom = up ? marks.inside_first : marks.inside_last;
  const int32_t dots_top = up ? marks.inside_last : marks.inside_first;
  if (dots_bottom <= dots_top) return CUE_NO_DECISION;
  // Upright right-to-left lines start flush at the right and end ragged at the left.
  const int64_t ragged_end = up ? ends.ragged_left : ends.ragged_right;
  const int64_t ragged_start = up ? ends.ragged_right : ends.ragged_left;
  if (ragged_end < kHeavyMinRaggedPairs || ragged_end * 1000 < kHeavyRaggedRatioPermille * ragged_start) {
    return CUE_NO_DECISION;
  }
  return reading;
}

// Whether the line ends read the other way than verdict for left-to-right text, whose lines
// end ragged at the right of an upright page and at the left of a turned one: at least
// kLeanEndsMinPairs pairs ragged on the side against it, kLeanEndsRatioPermille times as
// many as on the other.
bool line_ends_read_against(const LineEndsCue& ends, int32_t verdict) {
  const int64_t against = verdict == CUE_UPRIGHT ? ends.ragged_left : ends.ragged_right;
  const int64_t with = verdict == CUE_UPRIGHT ? ends.ragged_right : ends.ragged_left;
  return against >= kLeanEndsMinPairs && against * 1000 >= kLeanEndsRatioPermille * with;
}

// Marks that abstain but lean, most of them beside small letters: decides when they are
// one-sided enough, or lean the way a clear library reading goes. Returns whether it decided.
bool decide_by_leaning_marks(CombinedDecision* decision, int32_t library_margin) {
  const MarksCue& marks = decision->marks;
  const OrientationVote& library = decision->library;
  const bool library_has_verdict = library.first_row_disagreements != library.last_row_disagreements;
  const int64_t up = static_cast<int64_t>(marks.upright) + marks.small_beyond_last;
  const int64_t down = static_cast<int64_t>(marks.upside_down) + marks.small_beyond_first;
  const int64_t lean_count = up + down;
  if (lean_count < kLeanMarksCount || up == down) return false;
  const int32_t lean_balance = static_cast<int32_t>((up > down ? up - down : down - up) * 1000 / lean_count);
  const int32_t lean = down > up ? CUE_UPSIDE_DOWN : CUE_UPRIGHT;
  const bool agree = library_has_verdict && library.upside_down == lean;
  const int64_t small = static_cast<int64_t>(marks.small_beyond_last) + marks.small_beyond_first;
  const bool mostly_small = 2 * small > lean_count;
  if (mostly_small && marks.small_letters < kSmallMinLetters) return false;
  // Marks of small letters yield to line ends that read the other way, however one-sided
  // they are (blurred heavy print at 150 dpi merged the dots into the letters, and its marks
  // and the library's rule both read it turned).
  if (line_ends_read_against(decision->line_ends, lean)) return false;
  int64_t confidence = 0;
  if (mostly_small && lean_count >= kSmallStrongMarksCount && lean_balance >= kSmallStrongBalancePermille) {
    // Print too small for the tall lines' rule: marks this one-sided decide alone.
    confidence = lean_balance;
    if (agree) {
      confidence += (1000 - confidence) * library_margin / 1000;
    } else {
      confidence = confidence * (2000 - library_margin) / 2000;
    }
  } else {
    // Marks of tall letters that lean without deciding back nothing: on Cyrillic print at
    // 150 dpi they leaned the way of the library's wrong reading as often as Latin marks lean
    // the right way.
    if (!mostly_small || lean_balance < kSmallLeanMarksBalancePermille || !agree ||
        library_margin < kClearLibraryMarginPermille) {
      return false;
    }
    // Neither cue alone would decide: the confidence stays below that of any agreement.
    confidence = static_cast<int64_t>(library_margin) * lean_balance / 1000;
  }
  decision->verdict = lean;
  decision->reason = COMBINED_DECIDED;
  decision->rule = RULE_LEANING_MARKS;
  decision->confidence_permille = static_cast<int32_t>(std::clamp<int64_t>(confidence, 1, kMaxConfidencePermille));
  return true;
}

// Lines whose marks lean the way a clear library reading goes on a page that looks
// ascender-rich (the library's own assumption visibly holds): the library's verdict. Where
// specks, pictures or broken type swamp the marks, most lines still hold more marks on
// their true top side. Returns whether it decided.
bool decide_by_leaning_lines(CombinedDecision* decision, int32_t library_margin) {
  const MarksCue& marks = decision->marks;
  const OrientationVote& library = decision->library;
  if (library.first_row_disagreements == library.last_row_disagreements) return false;
  if (library_margin < kClearLibraryMarginPermille) return false;
  const bool up = library.upside_down == 0;
  const int64_t with = up ? marks.lines_upright : marks.lines_upside_down;
  const int64_t against = up ? marks.lines_upside_down : marks.lines_upright;
  if (with < kLeanLinesMinLines || with * 1000 < kLeanLinesRatioPermille * std::max<int64_t>(against, 1)) {
    return false;
  }
  const int64_t reach_top = up ? marks.reach_last : marks.reach_first;
  const int64_t reach_bottom = up ? marks.reach_first : marks.reach_last;
  if (reach_top < kLeanLinesMinReach ||
      reach_top * 1000 < kLeanLinesReachRatioPermille * std::max<int64_t>(reach_bottom, 1)) {
    return false;
  }
  decision->verdict = up ? CUE_UPRIGHT : CUE_UPSIDE_DOWN;
  decision->reason = COMBINED_DECIDED;
  decision->rule = RULE_LEANING_LINES;
  // Two weak signs behind the library's reading: at most half its margin, below 400.
  decision->confidence_permille = std::clamp(library_margin / 2, 1, 399);
  return true;
}

// The side the heavy-tops veto takes as the top (CUE_UPRIGHT: the last-row side), or
// CUE_NO_DECISION when it does not apply.
int32_t heavy_top_veto(const MarksCue& marks) {
  if (marks.letters < kHeavyMinLetters) return CUE_NO_DECISION;
  const int64_t letters = marks.letters;
  if ((static_cast<int64_t>(marks.reach_last) + marks.reach_first) * 1000 > kVetoMaxReachPermille * letters) {
    return CUE_NO_DECISION;
  }
  const int64_t last = marks.band_peaks_last;
  const int64_t first = marks.band_peaks_first;
  if (last >= kVetoMinPeaks && last * 1000 >= kVetoPeakRatioPermille * std::max<int64_t>(first, 1)) return CUE_UPRIGHT;
  if (first >= kVetoMinPeaks && first * 1000 >= kVetoPeakRatioPermille * std::max<int64_t>(last, 1)) {
    return CUE_UPSIDE_DOWN;
  }
  return CUE_NO_DECISION;
}

// Whether the line-shape cue's nearest prototype is of a left-to-right alphabet (Latin,
// Cyrillic, Greek): not Arabic script, Hebrew or Japanese, whose line ends on the rendered
// pages at 100 dpi did not follow the direction of writing.
bool shape_left_to_right_alphabet(const LineShapeCue& shape) {
  const char* name = line_shape_prototype_name(shape.prototype);
  if (name[0] == '\0') return false;
  for (const char* other : {"ar ", "fa ", "he ", "ja "}) {
    if (std::strncmp(name, other, 3) == 0) return false;
  }
  return true;
}

// Whether the page is small print (kSmallPrintCharHeight) and the verdict rests on a rule
// that small print leads astray (marks over the library, letter pieces, leaning lines) without the line-shape cue leaning its way by
// kSmallPrintShapeGapPermille on a page like its prototypes, or on a page like a
// left-to-right alphabet whose line ends read the other way.
bool small_print_unbacked(const CombinedDecision& decision) {
  if (decision.rule != RULE_MARKS_OVER_LIBRARY && decision.rule != RULE_LETTER_PIECES && decision.rule != RULE_LEANING_LINES) return false;
  const MarksCue& marks = decision.marks;
  if (marks.char_height >= kSmallPrintCharHeight && marks.small_letters <= marks.letters) return false;
  const LineShapeCue& shape = decision.shape;
  if (shape.reason != SHAPE_DECIDED && shape.reason != SHAPE_UNCLEAR) return true;
  if (shape.gap_permille < kSmallPrintShapeGapPermille || shape.upright_distance == shape.turned_distance) return true;
  const int32_t lean = shape.upright_distance < shape.turned_distance ? CUE_UPRIGHT : CUE_UPSIDE_DOWN;
  if (lean != decision.verdict) return true;
  // Polish print at 150 dpi sheds its ogoneks below the letters as marks of a turned page,
  // and the line-shape cue read it so too; its ragged line ends did not.
  return shape_left_to_right_alphabet(shape) && line_ends_read_against(decision.line_ends, decision.verdict);
}

// The side the line-shape cue leans to when it decides or leans by at least
// kShapeVetoGapPermille on a page like its prototypes; CUE_NO_DECISION otherwise.
int32_t shape_lean(const LineShapeCue& shape) {
  if (shape.verdict != CUE_NO_DECISION) return shape.verdict;
  if (shape.reason != SHAPE_UNCLEAR || shape.gap_permille < kShapeVetoGapPermille) return CUE_NO_DECISION;
  return shape.upright_distance < shape.turned_distance ? CUE_UPRIGHT : CUE_UPSIDE_DOWN;
}

// The line-shape cue for pages the other readings leave undecided: its verdict when it
// decides.
bool decide_by_line_shape(CombinedDecision* decision) {
  const LineShapeCue& shape = decision->shape;
  if (shape.verdict == CUE_NO_DECISION) return false;
  // A page that looks like a left-to-right alphabet: its line ends must not read the other way.
  if (shape_left_to_right_alphabet(shape) && line_ends_read_against(decision->line_ends, shape.verdict)) {
    decision->reason = COMBINED_CUES_DISAGREE;
    return false;
  }
  decision->verdict = shape.verdict;
  decision->reason = COMBINED_DECIDED;
  decision->rule = RULE_LINE_SHAPE;
  // The gap between the nearest upright and turned prototypes, doubled, below 600.
  decision->confidence_permille = std::clamp(2 * shape.gap_permille, 1, 599);
  return true;
}

// The side the model reads when it scores at least threshold (times 1000) either way, or
// CUE_NO_DECISION.
int32_t model_side(const CombinedDecision& decision, int32_t threshold_milli) {
  if (decision.model_score_milli >= threshold_milli) return CUE_UPRIGHT;
  if (decision.model_score_milli <= -threshold_milli) return CUE_UPSIDE_DOWN;
  return CUE_NO_DECISION;
}

// The model for pages the rules leave undecided: its side when it scores clearly.
void decide_by_model(CombinedDecision* decision) {
  const int32_t side = model_side(*decision, kModelDecideMilli);
  if (side == CUE_NO_DECISION) return;
  const int32_t score = decision->model_score_milli;
  decision->verdict = side;
  decision->reason = COMBINED_DECIDED;
  decision->rule = RULE_MODEL;
  // A tenth of the score's size, under 700: a network learned from rendered pages is not to
  // be trusted on real scans as the counted cues are.
  decision->confidence_permille = std::clamp((score > 0 ? score : -score) / 10, 1, 699);
}

// Whether the verdict rests on weak evidence, leaning marks with the library's rule (RULE_LEANING_MARKS,
// or RULE_MARKS_WITH_LIBRARY with fewer than kStrongMarksCount marks), and the model does not read the page
// the same way. For Cyrillic, Greek, Arabic and Hebrew the library's rule reads the turned
// side, so its agreement backs nothing there: a Serbian page at 150 dpi with 35 marks leaning
// 23 to 12 the wrong way, and a Hebrew page at 100 dpi whose vowel points stood below its
// small letters, were turned by their marks and the library's rule together while the
// model's members parted.
bool weak_reading_unbacked(const CombinedDecision& decision) {
  const bool few_marks = decision.rule == RULE_MARKS_WITH_LIBRARY && static_cast<int64_t>(decision.marks.upright) +
                                                         decision.marks.upside_down < kStrongMarksCount;
  if (!few_marks && decision.rule != RULE_LEANING_MARKS) return false;
  const int32_t score = decision.model_score_milli;
  return decision.verdict == CUE_UPRIGHT ? score <= 0 : score >= 0;
}

// The marks decide, with the library's rule (over_library false) or against it when they are
// strong (over_library true). Returns whether the rule decided.
bool decide_by_marks(CombinedDecision* decision, bool over_library) {
  const MarksCue& marks = decision->marks;
  if (marks.verdict == CUE_NO_DECISION) return false;
  const OrientationVote& library = decision->library;
  const bool library_has_verdict = library.first_row_disagreements != library.last_row_disagreements;
  const int32_t library_margin = orientation_margin_permille(library);
  const int32_t count = marks.upright + marks.upside_down;
  const bool agree = library_has_verdict && library.upside_down == marks.verdict;
  if (agree == over_library) return false;
  if (over_library) {
    const bool reaching = (static_cast<int64_t>(marks.reach_last) + marks.reach_first) * 1000 >=
                          static_cast<int64_t>(kWeakLibraryMinReachPermille) * marks.letters;
    const bool strong = count >= kStrongMarksCount &&
                        (marks.balance_permille >= kStrongMarksBalancePermille ||
                         (library_margin < kWeakLibraryMarginPermille && reaching && marks.letters > 0));
    if (!strong) return false;
  }
  int64_t confidence = marks.balance_permille;
  if (count < kStrongMarksCount) confidence = confidence * count / kStrongMarksCount;
  if (agree) {
    confidence += (1000 - confidence) * library_margin / 1000;
  } else {
    // Overruling the library's reading costs half its margin.
    confidence = confidence * (2000 - library_margin) / 2000;
  }
  decision->verdict = marks.verdict;
  decision->reason = COMBINED_DECIDED;
  decision->rule = agree ? RULE_MARKS_WITH_LIBRARY : RULE_MARKS_OVER_LIBRARY;
  decision->confidence_permille = static_cast<int32_t>(std::clamp<int64_t>(confidence, 1, kMaxConfidencePermille));
  return true;
}

bool decide_by_marks_with_library(CombinedDecision* decision) { return decide_by_marks(decision, false); }

bool decide_by_marks_over_library(CombinedDecision* decision) { return decide_by_marks(decision, true); }

// Letters broken into pieces (the marks abstain for that reason): the dense-script reading,
// or else many one-sided marks, with the library's rule.
bool decide_by_letter_pieces(CombinedDecision* decision) {
  const MarksCue& marks = decision->marks;
  if (marks.verdict != CUE_NO_DECISION || marks.reason != MARKS_LETTER_PIECES) return false;
  const OrientationVote& library = decision->library;
  const int32_t library_margin = orientation_margin_permille(library);
  int32_t reading = dense_script_reading(marks);
  if (reading == CUE_NO_DECISION) reading = pieces_marks_reading(marks);
  if (reading == CUE_NO_DECISION || library.first_row_disagreements == library.last_row_disagreements ||
      library.upside_down != reading || library_margin < kDenseMinLibraryMarginPermille) {
    return false;
  }
  decision->verdict = reading;
  decision->reason = COMBINED_DECIDED;
  decision->rule = RULE_LETTER_PIECES;
  // Two weak cues in agreement: at most the library's margin doubled, below 500.
  decision->confidence_permille = std::clamp(2 * library_margin, 1, 499);
  return true;
}

bool decide_by_leaning_marks_of_small_print(CombinedDecision* decision) {
  const MarksCue& marks = decision->marks;
  if (marks.verdict != CUE_NO_DECISION || marks.reason == MARKS_LETTER_PIECES) return false;
  return decide_by_leaning_marks(decision, orientation_margin_permille(decision->library));
}

bool decide_by_lines_leaning(CombinedDecision* decision) {
  if (decision->marks.verdict != CUE_NO_DECISION) return false;
  return decide_by_leaning_lines(decision, orientation_margin_permille(decision->library));
}

// The heavy-tops reading, unless the library's rule clearly reads the other way.
bool decide_by_heavy_tops(CombinedDecision* decision) {
  const MarksCue& marks = decision->marks;
  if (marks.verdict != CUE_NO_DECISION || marks.reason == MARKS_LETTER_PIECES) return false;
  const int32_t reading = heavy_top_reading(marks, decision->line_ends);
  if (reading == CUE_NO_DECISION) return false;
  const OrientationVote& library = decision->library;
  if (library.first_row_disagreements != library.last_row_disagreements && library.upside_down != reading &&
      orientation_margin_permille(library) >= kHeavyMaxLibraryAgainstPermille) {
    return false;
  }
  decision->verdict = reading;
  decision->reason = COMBINED_DECIDED;
  decision->rule = RULE_HEAVY_TOPS;
  // One reading of three weak signs: never above 400.
  const int64_t ink = marks.band_ink_first + marks.band_ink_last;
  const int64_t heavy = std::max(marks.band_ink_first, marks.band_ink_last) * 1000 / ink;
  decision->confidence_permille = static_cast<int32_t>(std::clamp<int64_t>(5 * (heavy - 500), 1, 400));
  return true;
}

// The library's rule for a page the rules leave undecided, when the other cues back its
// reading in the library's frame and none reads against it.
bool decide_by_backed_library(CombinedDecision* decision) {
  if (!library_backed(decision->frame)) return false;
  decision->verdict = decision->frame.library_side;
  decision->reason = COMBINED_DECIDED;
  decision->rule = RULE_LIBRARY_BACKED;
  // The library's margin, under 600: backed, but by cues that each decide nothing alone.
  decision->confidence_permille = std::clamp(decision->frame.margin_permille, 1, 599);
  return true;
}

// Whether the verdict overrules the library's reading by the marks, the line shape or the
// model alone, with fewer than kOverruleMinReadingsAgainst readings of the library frame
// against it (the model alone may, by kOverruleModelMilli).
bool overrule_unbacked(const CombinedDecision& decision) {
  if (decision.rule != RULE_MARKS_OVER_LIBRARY && decision.rule != RULE_LINE_SHAPE && decision.rule != RULE_MODEL) {
    return false;
  }
  const FrameReadings& frame = decision.frame;
  if (frame.library_side == CUE_NO_DECISION || frame.library_side == decision.verdict) return false;
  if (decision.rule == RULE_MODEL && std::abs(decision.model_score_milli) >= kOverruleModelMilli) return false;
  return frame.against < kOverruleMinReadingsAgainst;
}

void withdraw_verdict(CombinedDecision* decision) {
  decision->verdict = CUE_NO_DECISION;
  decision->confidence_permille = 0;
  decision->reason = COMBINED_CUES_DISAGREE;
  decision->rule = RULE_NONE;
}

// A side read against the verdict: a reading of the other side.
bool reads_against(int32_t side, const CombinedDecision& decision) {
  return side != CUE_NO_DECISION && side != decision.verdict;
}

bool shape_against(const CombinedDecision& decision) { return reads_against(shape_lean(decision.shape), decision); }

bool model_against(const CombinedDecision& decision) {
  return reads_against(model_side(decision, kModelVetoMilli), decision);
}

bool heavy_tops_against(const CombinedDecision& decision) {
  return reads_against(heavy_top_veto(decision.marks), decision);
}

// The rules in the order they are tried; the first that decides gives the verdict. The model
// (RULE_MODEL) comes after the withdrawals.
struct Rule {
  int32_t rule;
  bool (*decide)(CombinedDecision* decision);  // decides and returns true, or leaves it
};
constexpr Rule kRules[] = {
    {RULE_MARKS_WITH_LIBRARY, decide_by_marks_with_library},
    {RULE_MARKS_OVER_LIBRARY, decide_by_marks_over_library},
    {RULE_LETTER_PIECES, decide_by_letter_pieces},
    {RULE_LEANING_MARKS, decide_by_leaning_marks_of_small_print},
    {RULE_LEANING_LINES, decide_by_lines_leaning},
    {RULE_HEAVY_TOPS, decide_by_heavy_tops},
    {RULE_LINE_SHAPE, decide_by_line_shape},
    {RULE_LIBRARY_BACKED, decide_by_backed_library},
};

// The withdrawals: each that applies takes the verdict back (see the top of the header).
struct Withdrawal {
  const char* name;
  bool (*applies)(const CombinedDecision& decision);
};
constexpr Withdrawal kWithdrawals[] = {
    {"line shape against", shape_against},
    {"model against", model_against},
    {"heavy tops against", heavy_tops_against},
    {"small print without the line shape", small_print_unbacked},
    {"weak reading without the model", weak_reading_unbacked},
    {"overruling the library alone", overrule_unbacked},
};
constexpr int32_t kWithdrawalCount = static_cast<int32_t>(sizeof kWithdrawals / sizeof kWithdrawals[0]);
constexpr int32_t kModelWithdrawal = 1;
static_assert(kWithdrawals[kModelWithdrawal].applies == model_against, "kModelWithdrawal names the model's");

}  // namespace

const char* decision_rule_name(int32_t rule) {
  switch (rule) {
    case RULE_MARKS_WITH_LIBRARY: return "marks with the library";
    case RULE_MARKS_OVER_LIBRARY: return "marks over the library";
    case RULE_LETTER_PIECES: return "letter pieces";
    case RULE_LEANING_MARKS: return "leaning marks";
    case RULE_LEANING_LINES: return "leaning lines";
    case RULE_HEAVY_TOPS: return "heavy tops";
    case RULE_LINE_SHAPE: return "line shape";
    case RULE_LIBRARY_BACKED: return "library, backed";
    case RULE_MODEL: return "model";
    default: return "";
  }
}

const char* decided_by_name(int32_t rule) {
  if (rule == RULE_NONE) return "none";
  if (rule == RULE_LIBRARY_BACKED) return "library";
  if (rule == RULE_MODEL) return "model";
  return "cues";
}

const char* combined_withdrawal_name(int32_t index) {
  return index >= 0 && index < kWithdrawalCount ? kWithdrawals[index].name : "";
}

void combine_cues(CombinedDecision* decision) {
  if (decision == nullptr) return;
  decide_line_shape(decision->marks.shape, &decision->shape);
  const FrameEvidence evidence{&decision->library, &decision->marks, &decision->line_ends, &decision->shape,
                               decision->model_score_milli};
  read_library_frame(evidence, &decision->frame);
  decision->verdict = CUE_NO_DECISION;
  decision->confidence_permille = 0;
  decision->rule = RULE_NONE;
  decision->withdrawn_mask = 0;
  // Marks that decide and yet give no verdict disagree with the library's rule.
  decision->reason = decision->marks.verdict == CUE_NO_DECISION ? COMBINED_MARKS_ABSTAIN : COMBINED_CUES_DISAGREE;
  for (const Rule& rule : kRules) {
    if (rule.decide(decision)) break;
  }
  if (decision->verdict != CUE_NO_DECISION) {
    for (int32_t i = 0; i < kWithdrawalCount; ++i) {
      if (kWithdrawals[i].applies(*decision)) decision->withdrawn_mask |= 1u << i;
    }
    if (decision->withdrawn_mask != 0) withdraw_verdict(decision);
  }
  // The model decides what the rules leave undecided or another withdrawal took back, but
  // never against a verdict of the rules, nor alone against the library's reading.
  if (decision->verdict == CUE_NO_DECISION && (decision->withdrawn_mask & (1u << kModelWithdrawal)) == 0) {
    decide_by_model(decision);
    if (overrule_unbacked(*decision)) withdraw_verdict(decision);
  }
}

bool decision_leans_on_model(const CombinedDecision& decision) {
  if (decision.rule == RULE_MODEL) return true;
  return decision.rule == RULE_LIBRARY_BACKED && decision.frame.backing_mask == (1u << kFrameReaderModel);
}

int32_t model_score_milli(const CombinedDecision& decision) {
  if (decision.marks.shape.letters < kShapeMinLetters) return 0;
  double features[kModelFeatures];
  orientation_model_features(decision.library, decision.marks, decision.line_ends, features);
  const double score = orientation_network_score(builtin_orientation_network(), features);
  return static_cast<int32_t>(std::lround(std::clamp(score, -1e6, 1e6) * 1000));
}

int32_t turned_model_score_milli(const RunTable* table, int32_t* score_milli) {
  if (score_milli != nullptr) *score_milli = 0;
  if (table == nullptr || score_milli == nullptr) return STATUS_MISSING_ARGUMENT;
  const RunTable& runs = *table;
  int32_t width = 0;
  for (int32_t r = 0; r < runs.row_count; ++r) {
    const RunRow& row = runs.rows[r];
    if (row.run_count > 0) width = std::max(width, row.runs[row.run_count - 1].end);
  }
  if (width <= 0) return STATUS_OK;
  PageBitmap turned{};
  if (page_bitmap_init(runs.row_count, width, page_bitmap_stride(width), 0, &turned) != STATUS_OK) {
    page_bitmap_clear(&turned);
    return STATUS_OUT_OF_MEMORY;
  }
  for (int32_t r = 0; r < runs.row_count; ++r) {
    const RunRow& row = runs.rows[r];
    uint8_t* target = turned.first_row + static_cast<int64_t>(runs.row_count - 1 - r) * turned.stride;
    for (int32_t k = 0; k < row.run_count; ++k) {
      for (int32_t x = width - row.runs[k].end; x < width - row.runs[k].start; ++x) {
        target[x >> 3] = static_cast<uint8_t>(target[x >> 3] | (0x80u >> (x & 7)));
      }
    }
  }
  ComponentList components{};
  AnalysisParams params{};
  int32_t status = analyse_page(&turned, kOrientationSizeThreshold, &components, &params);
  if (status == STATUS_OK) {
    CombinedDecision other{};
    count_edge_disagreements(&params.runs, &components, nullptr, nullptr, &other.library);
    status = measure_marks(&params.runs, &components, &other.marks, nullptr);
    if (status == STATUS_OK) status = measure_line_ends(&components, &other.line_ends);
    if (status == STATUS_OK) *score_milli = model_score_milli(other);
  }
  free_component_list(&components);
  free_kept_runs(&params);
  page_bitmap_clear(&turned);
  // A turned page without text lines simply scores nothing; only a shortage of memory fails.
  return status == STATUS_OUT_OF_MEMORY ? status : STATUS_OK;
}

int32_t confirmed_model_score_milli(int32_t score_milli, int32_t turned_score_milli) {
  const int32_t read_back = -turned_score_milli;
  if (score_milli == 0 || read_back == 0 || (score_milli > 0) != (read_back > 0)) return 0;
  return std::abs(score_milli) < std::abs(read_back) ? score_milli : read_back;
}

int32_t combine_orientation_cues(const RunTable* runs, const ComponentList* components,
                                 CombinedDecision* decision, MarksEvidence* evidence) {
  if (decision != nullptr) *decision = CombinedDecision{};
  if (runs == nullptr || components == nullptr || decision == nullptr) {
    release_marks_evidence(evidence);
    return STATUS_MISSING_ARGUMENT;
  }
  CombinedDecision result{};
  count_edge_disagreements(runs, components, nullptr, nullptr, &result.library);
  int32_t status = measure_marks(runs, components, &result.marks, evidence);
  if (status == STATUS_OK) status = measure_line_ends(components, &result.line_ends);
  if (status != STATUS_OK) {
    release_marks_evidence(evidence);
    return status;
  }
  result.model_score_milli = model_score_milli(result);
  combine_cues(&result);
  if (decision_leans_on_model(result)) {
    // The model is about to decide, alone or as the backing of the library's rule: the page
    // turned and analysed afresh must read the same way (see RULE_MODEL). Only these pages
    // pay for a second analysis.
    int32_t turned = 0;
    status = turned_model_score_milli(runs, &turned);
    if (status != STATUS_OK) {
      release_marks_evidence(evidence);
      return status;
    }
    result.model_score_milli = confirmed_model_score_milli(result.model_score_milli, turned);
    combine_cues(&result);
  }
  *decision = result;
  return STATUS_OK;
}

int32_t decide_page_orientation(const PageBitmap* page, CombinedDecision* decision,
                                MarksEvidence* evidence) {
  if (decision != nullptr) *decision = CombinedDecision{};
  release_marks_evidence(evidence);
  if (page == nullptr || decision == nullptr) return STATUS_MISSING_ARGUMENT;
  ComponentList components{};
  AnalysisParams params{};
  int32_t status = analyse_page(page, kOrientationSizeThreshold, &components, &params);
  if (status == STATUS_OK) status = combine_orientation_cues(&params.runs, &components, decision, evidence);
  free_component_list(&components);
  free_kept_runs(&params);
  return status;
}
