// The orientation decision of one page, with the evidence behind it, and the table of the
// ways of deciding that the tool offers (--decision).
#ifndef ORVANE_CLI_PAGE_DECISION_H
#define ORVANE_CLI_PAGE_DECISION_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/page_bitmap.h"
#include "image.h"

namespace cli {

enum class Verdict { kUpright, kUpsideDown, kNone };

// Why a page got no decision. The page is then kept as it is.
//   kFewMarks:      the combined decision: too few marks beside the letters, or letters too
//                   small to hold them, and no other reading of the page held.
//   kCuesDisagree:  the combined decision: the marks and the library's rule disagree.
enum class NoDecisionReason { kNotApplicable, kNoInk, kNoTextLine, kTie, kFewMarks, kCuesDisagree };

struct PageDecision {
  int32_t status = 0;  // 0, or the library status of a failed analysis (never 4)
  Verdict verdict = Verdict::kNone;     // the verdict of the decision used
  NoDecisionReason reason = NoDecisionReason::kNotApplicable;
  Verdict library_verdict = Verdict::kNone;  // the library's own rule (the exports' decision;
                                             // none for a tie or a page without text line)
  int32_t first_row_disagreements = 0;  // F
  int32_t last_row_disagreements = 0;   // L
  double confidence = 0.0;              // of the decision used, 0 to 1; the library's rule:
                                        // |F - L| / (F + L), 0 when both are 0
  int32_t marks_above = 0;              // the combined decision: marks beyond the core band
  int32_t marks_below = 0;              // above and below upright letters (0 otherwise)
  double milliseconds = 0.0;            // time spent deciding, waiting for the run lock excluded
};

// What a decision sees of a page: the image as decoded and its bottom-up bilevel form.
struct DecisionInput {
  const imaging::Image* image;
  const PageBitmap* page;
};

// One way of deciding. decide fills every field; milliseconds counts its own work only,
// not the time spent waiting for the run lock.
struct DecisionMethod {
  const char* name;
  const char* summary;
  PageDecision (*decide)(const DecisionInput& input);
};

// The decision methods in the order --help lists them; the first is the default.
const std::vector<DecisionMethod>& decision_methods();
// The method of that name, or null.
const DecisionMethod* find_decision_method(std::string_view name);

// |F - L| / (F + L), 0 when both are 0.
double decision_confidence(int32_t first_row_disagreements, int32_t last_row_disagreements);

// Converts the image and runs the method on it; milliseconds includes the conversion.
PageDecision decide_image(const DecisionMethod& method, const imaging::Image& image);

// "upright", "upside-down", "none".
const char* verdict_name(Verdict verdict);
// "no ink", "no text line", "tie", "too few marks", "cues disagree"; empty for a decided
// page.
const char* reason_name(NoDecisionReason reason);

}  // namespace cli

#endif  // ORVANE_CLI_PAGE_DECISION_H
