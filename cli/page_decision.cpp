#include "page_decision.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "components/component_list.h"
#include "components/component_stage.h"
#include "decision/combined_decision.h"
#include "decision/rotation_decision.h"
#include "frame/analysis_driver.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "frame/status.h"
#include "page_conversion.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// The size screen of the library's own decision; both methods analyse with it.
constexpr int32_t kDecisionSizeThreshold = 5;

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Runs the analysis under the run lock and hands its products to weigh, which returns a
// status. Fills the decision's status and time, and for a page with nothing to analyse the
// reason (no ink, no text line). on_a_line tells whether any component stands on a text
// line. Returns true when the analysis and weigh succeeded and the method may decide.
template <typename Weigh>
bool analyse_and_weigh(const DecisionInput& input, PageDecision* decision, bool* on_a_line,
                       Weigh weigh) {
  ComponentList components{};
  AnalysisParams params{};
  *on_a_line = false;
  {
    RunLockGuard guard;
    const Clock::time_point start = Clock::now();
    decision->status = analyse_page(input.page, kDecisionSizeThreshold, &components, &params);
    if (decision->status == STATUS_OK) {
      decision->status = weigh(params.runs, components);
      for (int32_t i = 0; i < components.count && !*on_a_line; ++i) {
        *on_a_line = components.items[i].line_index >= 0;
      }
    }
    free_component_list(&components);
    free_kept_runs(&params);
    decision->milliseconds = elapsed_ms(start);
  }
  if (decision->status == STATUS_NOTHING_TO_ANALYSE) {
    decision->status = STATUS_OK;
    decision->reason = page_has_ink(*input.page) ? NoDecisionReason::kNoTextLine
                                                 : NoDecisionReason::kNoInk;
    return false;
  }
  return decision->status == STATUS_OK;
}

// The library's own rule: analyse with size threshold 5, count the disagreements of
// neighbouring components of one text line, upside down when L < F.
PageDecision decide_by_library(const DecisionInput& input) {
  PageDecision decision;
  OrientationVote vote{};
  bool on_a_line = false;
  const bool weighed = analyse_and_weigh(
      input, &decision, &on_a_line, [&vote](const RunTable& runs, const ComponentList& components) {
        count_edge_disagreements(&runs, &components, nullptr, nullptr, &vote);
        return int32_t{STATUS_OK};
      });
  if (!weighed) return decision;

  decision.first_row_disagreements = vote.first_row_disagreements;
  decision.last_row_disagreements = vote.last_row_disagreements;
  decision.confidence = decision_confidence(vote.first_row_disagreements,
                                            vote.last_row_disagreements);
  if (!on_a_line) {
    decision.reason = NoDecisionReason::kNoTextLine;
  } else if (vote.first_row_disagreements == vote.last_row_disagreements) {
    decision.reason = NoDecisionReason::kTie;
  } else {
    decision.verdict = vote.upside_down ? Verdict::kUpsideDown : Verdict::kUpright;
    decision.decided_by = DecidedBy::kLibrary;
    decision.rotation = verdict_rotation(decision.verdict);
  }
  decision.library_verdict = decision.verdict;
  return decision;
}

// The combined decision (page_library/decision) of up or down only (--angles 180): the
// library's rule weighed with the marks beside the text lines and the other cues of that
// library; a page they leave undecided takes the letters' shapes' reading of up or down
// when it is clear (letter_shapes_decide along the rows); no verdict otherwise.
PageDecision decide_combined_half(const DecisionInput& input) {
  PageDecision decision;
  CombinedDecision combined{};
  LetterShapeCue letters{};
  bool on_a_line = false;
  const bool weighed = analyse_and_weigh(
      input, &decision, &on_a_line, [&combined, &letters](const RunTable& runs, const ComponentList& components) {
        return combine_up_or_down(&runs, &components, &combined, &letters);
      });
  if (!weighed) return decision;

  const OrientationVote& vote = combined.library;
  decision.first_row_disagreements = vote.first_row_disagreements;
  decision.last_row_disagreements = vote.last_row_disagreements;
  if (on_a_line && vote.first_row_disagreements != vote.last_row_disagreements) {
    decision.library_verdict = vote.upside_down ? Verdict::kUpsideDown : Verdict::kUpright;
  }
  decision.marks_above = combined.marks.beyond_last;
  decision.marks_below = combined.marks.beyond_first;
  decision.confidence = combined.confidence_permille / 1000.0;
  const int32_t by_letters = letters_up_or_down(letters);
  if (by_letters != CUE_NO_DECISION) {
    // The lines gave no verdict; the letters read the page upright or upside down.
    decision.verdict = by_letters == CUE_UPSIDE_DOWN ? Verdict::kUpsideDown : Verdict::kUpright;
    decision.decided_by = DecidedBy::kLetters;
    decision.rotation = verdict_rotation(decision.verdict);
    decision.confidence = letter_shapes_confidence(letters);
  } else if (!on_a_line) {
    decision.reason = NoDecisionReason::kNoTextLine;
  } else if (combined.verdict == CUE_NO_DECISION) {
    decision.reason = combined.reason == COMBINED_CUES_DISAGREE ? NoDecisionReason::kCuesDisagree
                                                                : NoDecisionReason::kFewMarks;
  } else {
    decision.verdict = combined.verdict == CUE_UPSIDE_DOWN ? Verdict::kUpsideDown : Verdict::kUpright;
    decision.decided_by = decided_by_combined_rule(combined.rule);
    decision.rotation = verdict_rotation(decision.verdict);
  }
  return decision;
}

Verdict verdict_of_rotation(const RotationDecision& rotation) {
  switch (rotation.verdict) {
    case ROTATION_UPRIGHT: return Verdict::kUpright;
    case ROTATION_TURNED_LEFT: return Verdict::kTurnedLeft;
    case ROTATION_UPSIDE_DOWN: return Verdict::kUpsideDown;
    case ROTATION_TURNED_RIGHT: return Verdict::kTurnedRight;
    default: return Verdict::kNone;
  }
}

// The combined decision along the page's text axis (page_library/decision/
// rotation_decision.h): a page whose lines run along the columns is decided turned by a
// quarter turn. The counters and marks reported are those of the page read along its axis.
PageDecision decide_combined_all_angles(const DecisionInput& input) {
  PageDecision decision;
  RotationDecision rotation{};
  {
    RunLockGuard guard;
    const Clock::time_point start = Clock::now();
    decision.status = decide_page_rotation(input.page, &rotation);
    decision.milliseconds = elapsed_ms(start);
  }
  if (decision.status == STATUS_NOTHING_TO_ANALYSE) {
    decision.status = STATUS_OK;
    decision.reason = page_has_ink(*input.page) ? NoDecisionReason::kNoTextLine : NoDecisionReason::kNoInk;
    return decision;
  }
  if (decision.status != STATUS_OK) return decision;

  const CombinedDecision& combined = rotation.combined;
  const OrientationVote& vote = combined.library;
  decision.first_row_disagreements = vote.first_row_disagreements;
  decision.last_row_disagreements = vote.last_row_disagreements;
  decision.axis = std::string(text_axis_name(rotation.axis));
  if (rotation.axis_choice != AXIS_CHOICE_NONE) decision.axis += std::string(" (") + axis_choice_name(rotation.axis_choice) + ")";
  // The library's own verdict is that of the page as it is, whatever the axis.
  if (rotation.on_a_line != 0 && rotation.row_vote.first_row_disagreements != rotation.row_vote.last_row_disagreements) {
    decision.library_verdict = rotation.row_vote.upside_down ? Verdict::kUpsideDown : Verdict::kUpright;
  }
  decision.marks_above = combined.marks.beyond_last;
  decision.marks_below = combined.marks.beyond_first;
  decision.confidence = combined.confidence_permille / 1000.0;
  decision.verdict = verdict_of_rotation(rotation);
  if (decision.verdict != Verdict::kNone) {
    decision.rotation = rotation.rotation;
    if (rotation.by_letter_shapes != 0) {
      decision.decided_by = DecidedBy::kLetters;
      decision.confidence = letter_shapes_confidence(rotation.letter_shapes);
    } else {
      decision.decided_by = decided_by_combined_rule(combined.rule);
    }
    return decision;
  }
  decision.confidence = 0.0;
  if (rotation.reason == ROTATION_AXIS_UNSURE) {
    decision.reason = NoDecisionReason::kAxisUnsure;
  } else if (rotation.reason == ROTATION_SQUARE_LETTERS) {
    decision.reason = NoDecisionReason::kVerticalWriting;
  } else if (rotation.reason == ROTATION_LETTERS_DOUBT) {
    decision.reason = NoDecisionReason::kCuesDisagree;
  } else if (rotation.on_a_line == 0) {
    decision.reason = NoDecisionReason::kNoTextLine;
  } else {
    decision.reason = combined.reason == COMBINED_CUES_DISAGREE ? NoDecisionReason::kCuesDisagree
                                                                : NoDecisionReason::kFewMarks;
  }
  return decision;
}

// The combined decision, over the angles asked for.
PageDecision decide_combined(const DecisionInput& input) {
  return input.angles == Angles::kHalf ? decide_combined_half(input) : decide_combined_all_angles(input);
}

// Asks Tesseract about a page the decision left undecided, and about the page turned when
// the first answer could decide, and takes the verdict of their confirmed answer. The
// decision's reason stays for a page Tesseract does not decide either.
void ask_tesseract(const DecisionInput& input, PageDecision* decision) {
  const Clock::time_point start = Clock::now();
  // A file without a resolution reads as 96 dpi here; Tesseract's orientation detection read
  // the real scans alike with and without theirs (evaluate_tesseract_fallback --no-dpi).
  const OsdImage image = osd_image(*input.page, input.image->y_resolution(), kOsdMaxSide);
  OsdAnswer answer;
  decision->tesseract_asked = ask_tesseract_osd(image, &answer, &decision->error);
  if (decision->tesseract_asked &&
      tesseract_verdict(answer, kTesseractMinConfidence) != Verdict::kNone) {
    OsdAnswer turned;
    decision->tesseract_asked = ask_tesseract_osd(osd_image_turned(image), &turned, &decision->error);
    answer = confirmed_tesseract_answer(answer, turned);
  }
  decision->tesseract = answer;
  decision->milliseconds += elapsed_ms(start);
  if (!decision->tesseract_asked) return;
  const Verdict verdict = tesseract_verdict(answer, kTesseractMinConfidence);
  if (verdict == Verdict::kNone) return;
  decision->verdict = verdict;
  decision->rotation = verdict_rotation(verdict);
  decision->reason = NoDecisionReason::kNotApplicable;
  decision->decided_by = DecidedBy::kTesseract;
  decision->confidence = tesseract_decision_confidence(answer.confidence, kTesseractMinConfidence);
}

}  // namespace

const std::vector<DecisionMethod>& decision_methods() {
  static const std::vector<DecisionMethod> methods = {
      {"combined",
       "the library's rule weighed with the marks (dots, accents) above and below the "
       "letters, where the letters' ink lies and where the lines are ragged; none when the "
       "evidence is thin or disagrees",
       decide_combined},
      {"library", "the page library's rule: letters stand on their lower edges", decide_by_library},
  };
  return methods;
}

const DecisionMethod* find_decision_method(std::string_view name) {
  for (const DecisionMethod& method : decision_methods()) {
    if (name == method.name) return &method;
  }
  return nullptr;
}

double decision_confidence(int32_t first_row_disagreements, int32_t last_row_disagreements) {
  const int64_t sum = int64_t{first_row_disagreements} + last_row_disagreements;
  if (sum <= 0) return 0.0;
  return static_cast<double>(std::llabs(int64_t{first_row_disagreements} - last_row_disagreements)) /
         static_cast<double>(sum);
}

PageDecision decide_image(const DecisionMethod& method, const imaging::Image& image,
                          Fallback fallback, Angles angles) {
  const Clock::time_point start = Clock::now();
  PageBitmap page{};
  PageDecision decision;
  decision.status = page_from_image(image, &page);
  const double conversion_ms = elapsed_ms(start);
  if (decision.status == STATUS_OK) {
    const DecisionInput input{&image, &page, angles};
    decision = method.decide(input);
    decision.milliseconds += conversion_ms;
    decision.fallback = fallback;
    if (fallback == Fallback::kTesseract && decision.status == STATUS_OK &&
        decision.verdict == Verdict::kNone && decision.reason != NoDecisionReason::kNoInk) {
      ask_tesseract(input, &decision);
    }
  }
  page_bitmap_clear(&page);
  return decision;
}

Verdict tesseract_verdict(const OsdAnswer& answer, double min_confidence) {
  if (!answer.answered || !(answer.confidence >= min_confidence)) return Verdict::kNone;
  switch (answer.degrees) {
    case 0: return Verdict::kUpright;
    case 180: return Verdict::kUpsideDown;
    default: return Verdict::kNone;
  }
}

OsdAnswer confirmed_tesseract_answer(const OsdAnswer& page, const OsdAnswer& turned) {
  OsdAnswer answer = page;
  if (!page.answered) return answer;
  const bool same_text = turned.answered && turned.degrees == (page.degrees + 180) % 360;
  answer.confidence = same_text ? std::min(page.confidence, turned.confidence) : 0.0;
  return answer;
}

double tesseract_decision_confidence(double tesseract_confidence, double min_confidence) {
  if (!(tesseract_confidence > 0.0)) return 0.0;
  return tesseract_confidence / (tesseract_confidence + std::max(min_confidence, 0.0));
}

DecidedBy decided_by_combined_rule(int32_t rule) {
  switch (rule) {
    case RULE_NONE: return DecidedBy::kNone;
    case RULE_LIBRARY_BACKED: return DecidedBy::kLibrary;
    case RULE_MODEL: return DecidedBy::kModel;
    default: return DecidedBy::kCues;
  }
}

const char* decided_by_name(DecidedBy decided_by) {
  switch (decided_by) {
    case DecidedBy::kLibrary: return "library";
    case DecidedBy::kCues: return "cues";
    case DecidedBy::kModel: return "model";
    case DecidedBy::kLetters: return "letters";
    case DecidedBy::kTesseract: return "tesseract";
    case DecidedBy::kNone: break;
  }
  return "none";
}

std::string prepare_fallback(Fallback fallback) {
  if (fallback != Fallback::kTesseract) return "";
  const std::string problem = prepare_tesseract_osd();
  return problem.empty() ? "" : "--fallback tesseract: " + problem;
}

const char* fallback_name(Fallback fallback) {
  return fallback == Fallback::kTesseract ? "tesseract" : "none";
}

bool find_fallback(std::string_view name, Fallback* fallback) {
  for (const Fallback candidate : {Fallback::kNone, Fallback::kTesseract}) {
    if (name == fallback_name(candidate)) {
      *fallback = candidate;
      return true;
    }
  }
  return false;
}

const char* angles_name(Angles angles) { return angles == Angles::kHalf ? "180" : "all"; }

bool find_angles(std::string_view name, Angles* angles) {
  for (const Angles candidate : {Angles::kAll, Angles::kHalf}) {
    if (name == angles_name(candidate)) {
      *angles = candidate;
      return true;
    }
  }
  return false;
}

int32_t verdict_rotation(Verdict verdict) {
  switch (verdict) {
    case Verdict::kTurnedLeft: return 90;
    case Verdict::kUpsideDown: return 180;
    case Verdict::kTurnedRight: return 270;
    case Verdict::kUpright:
    case Verdict::kNone: break;
  }
  return 0;
}

const char* verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::kUpright: return "upright";
    case Verdict::kUpsideDown: return "upside-down";
    case Verdict::kTurnedLeft: return "turned-left";
    case Verdict::kTurnedRight: return "turned-right";
    case Verdict::kNone: break;
  }
  return "none";
}

const char* reason_name(NoDecisionReason reason) {
  switch (reason) {
    case NoDecisionReason::kNoInk: return "no ink";
    case NoDecisionReason::kNoTextLine: return "no text line";
    case NoDecisionReason::kTie: return "tie";
    case NoDecisionReason::kFewMarks: return "too few marks";
    case NoDecisionReason::kCuesDisagree: return "cues disagree";
    case NoDecisionReason::kAxisUnsure: return "axis unsure";
    case NoDecisionReason::kVerticalWriting: return "vertical writing";
    case NoDecisionReason::kNotApplicable: break;
  }
  return "";
}

}  // namespace cli
