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
#include "tesseract_osd.h"

namespace cli {

// What a page shows. The rotation (PageDecision::rotation, clockwise degrees that make the
// page upright) is the authority:
//   kUpright      rotation 0.
//   kTurnedLeft   the content lies turned 90 degrees counter-clockwise (its top at the left
//                 edge): rotation 90.
//   kUpsideDown   rotation 180.
//   kTurnedRight  the content lies turned 90 degrees clockwise (its top at the right edge):
//                 rotation 270.
enum class Verdict { kUpright, kUpsideDown, kNone, kTurnedLeft, kTurnedRight };

// The turns the tool considers: all four quarter turns (the default), or only upright
// against upside down (--angles 180), as the tool did before it knew sideways pages.
enum class Angles { kAll, kHalf };

// Why a page got no decision. The page is then kept as it is.
//   kFewMarks:      the combined decision: too few marks beside the letters, or letters too
//                   small to hold them, and no other reading of the page held.
//   kCuesDisagree:  the combined decision: the marks and the library's rule disagree; all
//                   angles: or small letters' shapes contradict the lines' verdict.
//   kAxisUnsure:    all angles: whether the lines run along the rows or the columns is not
//                   clear.
//   kVerticalWriting: all angles: the lines run along the columns as square letters do in
//                   vertical writing, which is upright as it stands; the page is not turned.
enum class NoDecisionReason {
  kNotApplicable, kNoInk, kNoTextLine, kTie, kFewMarks, kCuesDisagree, kAxisUnsure, kVerticalWriting
};

// What gave a page its verdict (none for an undecided page): the library's rule
// (--decision library), the combined decision's cues or its orientation model, the letters'
// shapes (a page the lines left undecided, --angles all), or Tesseract asked about a page the
// decision left undecided (--fallback tesseract).
enum class DecidedBy { kNone, kLibrary, kCues, kModel, kLetters, kTesseract };

// A second opinion for the pages the decision leaves undecided.
enum class Fallback { kNone, kTesseract };

// Tesseract's orientation confidence from which its answer of 0 or 180 degrees decides a page
// the decision left undecided, when Tesseract reads the page turned by half a turn the same
// way (the weaker of the two confidences counts). Measured with
// bench/eval/evaluate_tesseract_fallback on the real scans, each upright and turned: the
// confirmed answers that were wrong reached 2.50 at most (a typewritten table of figures),
// the lowest right one above them 2.72; a single answer was wrong up to 6.72.
constexpr double kTesseractMinConfidence = 2.6;

struct PageDecision {
  int32_t status = 0;  // 0, or the library status of a failed analysis (never 4)
  Verdict verdict = Verdict::kNone;     // the verdict of the decision used
  int32_t rotation = 0;                 // clockwise degrees that make the page upright: 0,
                                        // 90, 180 or 270; 0 without a verdict
  std::string axis;                     // all angles: the text axis chosen ("rows",
                                        // "columns", "unsure") and how, for explain; empty
                                        // with --angles 180 and --decision library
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
  DecidedBy decided_by = DecidedBy::kNone;
  Fallback fallback = Fallback::kNone;  // the second opinion the page could have had
  bool tesseract_asked = false;         // Tesseract was asked about this page
  OsdAnswer tesseract;                  // and said this (confirmed_tesseract_answer)
  std::string error;                    // why the second opinion could not be had
};

// What a decision sees of a page: the image as decoded and its bottom-up bilevel form.
struct DecisionInput {
  const imaging::Image* image;
  const PageBitmap* page;
  Angles angles;  // the library's rule ignores it: it decides 0 or 180 only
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

// Converts the image and runs the method on it; milliseconds includes the conversion. With
// Fallback::kTesseract a page the method leaves undecided (one without ink excepted) is
// handed to Tesseract (prepare_tesseract_osd must have succeeded), and when its answer could
// decide, the page turned by half a turn as well; the page takes the verdict of their
// confirmed answer as tesseract_verdict says. error is set when Tesseract could not be
// started.
PageDecision decide_image(const DecisionMethod& method, const imaging::Image& image,
                          Fallback fallback = Fallback::kNone, Angles angles = Angles::kAll);

// "all", "180"; and the angles of that name (false when there are none).
const char* angles_name(Angles angles);
bool find_angles(std::string_view name, Angles* angles);

// The rotation of a verdict: 0, 90, 180, 270 (0 for none).
int32_t verdict_rotation(Verdict verdict);

// The verdict of Tesseract's answer: upright for 0 degrees and upside down for 180 when its
// confidence reaches min_confidence; none when it does not, when Tesseract did not answer,
// and for 90 and 270 degrees (the tool turns pages by half a turn only).
Verdict tesseract_verdict(const OsdAnswer& answer, double min_confidence);

// Tesseract's answers about a page and about the page turned by half a turn as one answer
// about the page: its orientation, with the weaker of the two confidences when the turned
// page reads as the same text (its orientation 180 degrees further on), and confidence 0
// when the two part or the turned page has no answer. A page without an answer stays so.
OsdAnswer confirmed_tesseract_answer(const OsdAnswer& page, const OsdAnswer& turned);

// The confidence (0 to 1) reported for a page Tesseract decided: c / (c + threshold) for its
// orientation confidence c, so one half at the threshold.
double tesseract_decision_confidence(double tesseract_confidence, double min_confidence);

// What decided a page of the combined decision, from CombinedDecision::rule (the
// DecisionRule that decided): the library's rule when backed, the model, or the cues.
DecidedBy decided_by_combined_rule(int32_t rule);

// "none", "library", "cues", "model", "letters", "tesseract".
const char* decided_by_name(DecidedBy decided_by);

// Readies the fallback before the first page: for Tesseract, opens libtesseract and finds its
// model. Returns an empty string, or why the fallback cannot be used ("--fallback tesseract:
// libtesseract is not installed (apt-get install ...)").
std::string prepare_fallback(Fallback fallback);

// "none", "tesseract"; and the fallback of that name (false when there is none).
const char* fallback_name(Fallback fallback);
bool find_fallback(std::string_view name, Fallback* fallback);

// "upright", "upside-down", "turned-left", "turned-right", "none".
const char* verdict_name(Verdict verdict);
// "no ink", "no text line", "tie", "too few marks", "cues disagree", "axis unsure",
// "vertical writing"; empty for a decided page.
const char* reason_name(NoDecisionReason reason);

}  // namespace cli

#endif  // ORVANE_CLI_PAGE_DECISION_H
