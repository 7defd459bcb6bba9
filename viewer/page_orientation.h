// "Find orientation (all scripts)": the command-line tool's combined decision on one page,
// apart from any window. Unlike "Up side down correction", which hands the page to the page
// library's exports and their rule for Latin-like print, this weighs the library's rule with
// the marks, line ends, line shape and orientation model (page_library/decision), so that
// Cyrillic, Greek, Arabic or CJK pages are not turned by a rule that misreads them, and says
// what decided.
#ifndef ORVANE_VIEWER_PAGE_ORIENTATION_H
#define ORVANE_VIEWER_PAGE_ORIENTATION_H

#include <cstdint>
#include <memory>

#include <QString>

#include "image.h"

namespace viewer {

enum class PageVerdict { kUpright, kUpsideDown, kNone };

struct OrientationFinding {
  int32_t status = 0;                  // 0, or the analysis status (1 out of memory, 3 no
                                       // page, 4 nothing to analyse: no ink or no text line)
  PageVerdict verdict = PageVerdict::kNone;
  int32_t reason = 0;                  // why there is no verdict (COMBINED_* of the decision)
  int32_t rule = 0;                    // the DecisionRule that decided; 0 without a verdict
  int32_t confidence_permille = 0;     // 0 without a verdict
  int32_t withdrawn_mask = 0;          // the withdrawals that took a verdict back
  bool by_letters = false;             // decided by the letters' shapes (the lines gave no
                                       // verdict)
};

// Decides the orientation of source (any depth: other than 1 bit it is first reduced by the
// kit's rule, as the tool does) as `orvane detect --angles 180` does: the combined decision,
// and for a page it leaves undecided the letters' shapes' reading of up or down. The page goes to the decision as the tool hands it over:
// bottom-up, the darker palette entry as ink, the padding bits blank. Holds the library's run
// lock while deciding (the decision keeps working storage in process-wide variables).
OrientationFinding find_page_orientation(const imaging::Image& source);

// A copy of source turned by half a turn (every depth; palette, resolution and alpha kept).
// Null when memory is short or the source is empty.
std::unique_ptr<imaging::Image> turned_page(const imaging::Image& source);

// "upright", "upside down", "none".
QString verdict_text(PageVerdict verdict);
// Why a page got no verdict, as a user reads it.
QString no_verdict_text(const OrientationFinding& finding);
// The status bar's sentence for a finding: verdict, what decided it (decided_by_name and the
// rule's name) and its confidence, or why there is none; and what the viewer did with the page.
QString finding_status_text(const OrientationFinding& finding);

}  // namespace viewer

#endif  // ORVANE_VIEWER_PAGE_ORIENTATION_H
