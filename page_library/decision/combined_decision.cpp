#include "decision/combined_decision.h"

#include <algorithm>

#include "components/component_stage.h"
#include "frame/analysis_driver.h"
#include "frame/status.h"

namespace {

// The size screen of the library's own decision: both cues read the same analysis.
constexpr int32_t kDecisionSizeThreshold = 5;

int32_t library_margin_permille(const OrientationVote& vote) {
  const int64_t f = vote.first_row_disagreements;
  const int64_t l = vote.last_row_disagreements;
  if (f + l == 0) return 0;
  return static_cast<int32_t>((f > l ? f - l : l - f) * 1000 / (f + l));
}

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

}  // namespace

void combine_cues(CombinedDecision* decision) {
  if (decision == nullptr) return;
  decision->verdict = CUE_NO_DECISION;
  decision->confidence_permille = 0;
  const MarksCue& marks = decision->marks;
  const OrientationVote& library = decision->library;
  const bool library_has_verdict = library.first_row_disagreements != library.last_row_disagreements;
  const int32_t library_margin = library_margin_permille(library);
  if (marks.verdict == CUE_NO_DECISION) {
    decision->reason = COMBINED_MARKS_ABSTAIN;
    if (marks.reason == MARKS_LETTER_PIECES) {
      const int32_t reading = dense_script_reading(marks);
      if (reading == CUE_NO_DECISION || !library_has_verdict || library.upside_down != reading ||
          library_margin < kDenseMinLibraryMarginPermille) {
        return;
      }
      decision->verdict = reading;
      decision->reason = COMBINED_DECIDED;
      // Two weak cues in agreement: at most the library's margin doubled, below 500.
      decision->confidence_permille = std::clamp(2 * library_margin, 1, 499);
      return;
    }
    // Leaning marks: those of the lines of small letters count too.
    const int64_t up = static_cast<int64_t>(marks.upright) + marks.small_beyond_last;
    const int64_t down = static_cast<int64_t>(marks.upside_down) + marks.small_beyond_first;
    const int64_t lean_count = up + down;
    if (lean_count < kLeanMarksCount || up == down) return;
    const int32_t lean_balance = static_cast<int32_t>((up > down ? up - down : down - up) * 1000 / lean_count);
    const int32_t lean = down > up ? CUE_UPSIDE_DOWN : CUE_UPRIGHT;
    const int64_t small = static_cast<int64_t>(marks.small_beyond_last) + marks.small_beyond_first;
    const bool mostly_small = 2 * small > lean_count;
    if (mostly_small && lean_count >= kSmallStrongMarksCount && lean_balance >= kSmallStrongBalancePermille) {
      // Print too small for the tall lines' rule: marks this one-sided decide alone.
      const bool agree = library_has_verdict && library.upside_down == lean;
      int64_t confidence = lean_balance;
      if (agree) {
        confidence += (1000 - confidence) * library_margin / 1000;
      } else {
        confidence = confidence * (2000 - library_margin) / 2000;
      }
      decision->verdict = lean;
      decision->reason = COMBINED_DECIDED;
      decision->confidence_permille = static_cast<int32_t>(std::clamp<int64_t>(confidence, 1, kMaxConfidencePermille));
      return;
    }
    const int32_t needed = mostly_small ? kSmallLeanMarksBalancePermille : kLeanMarksBalancePermille;
    if (lean_balance < needed) return;
    if (!library_has_verdict || library.upside_down != lean || library_margin < kClearLibraryMarginPermille) return;
    decision->verdict = lean;
    decision->reason = COMBINED_DECIDED;
    // Neither cue alone would decide: the confidence stays below that of any agreement.
    decision->confidence_permille = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(library_margin) * lean_balance / 1000, 1, kMaxConfidencePermille));
    return;
  }
  const int32_t count = marks.upright + marks.upside_down;
  const bool agree = library_has_verdict && library.upside_down == marks.verdict;
  const bool strong = count >= kStrongMarksCount && (marks.balance_permille >= kStrongMarksBalancePermille ||
                                                     library_margin < kWeakLibraryMarginPermille);
  if (!agree && !strong) {
    decision->reason = COMBINED_CUES_DISAGREE;
    return;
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
  decision->confidence_permille = static_cast<int32_t>(std::clamp<int64_t>(confidence, 1, kMaxConfidencePermille));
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
  const int32_t status = measure_marks(runs, components, &result.marks, evidence);
  if (status != STATUS_OK) return status;
  combine_cues(&result);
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
  int32_t status = analyse_page(page, kDecisionSizeThreshold, &components, &params);
  if (status == STATUS_OK) status = combine_orientation_cues(&params.runs, &components, decision, evidence);
  free_component_list(&components);
  free_kept_runs(&params);
  return status;
}
