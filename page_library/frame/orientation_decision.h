// The orientation decision: are the letters of the page's text lines standing on their
// lower edges (upright) or on their upper edges (upside down)?
#ifndef ORVANE_FRAME_ORIENTATION_DECISION_H
#define ORVANE_FRAME_ORIENTATION_DECISION_H

#include <cstdint>

#include "components/component_list.h"
#include "components/run_table.h"
#include "frame/analysis_workspace.h"
#include "frame/page_bitmap.h"

// The size screen of the grouping that the decision analyses with; every reader of the
// same analysis (the tool's decision, its pictures) analyses with it too.
constexpr int32_t kOrientationSizeThreshold = 5;

// The decision with the evidence behind it.
struct OrientationVote {
  int32_t upside_down;              // 1 when last_row_disagreements < first_row_disagreements
  int32_t first_row_disagreements;  // F: neighbours of one line whose first rows differ by > 2
  int32_t last_row_disagreements;   // L: neighbours of one line whose last rows differ by > 2
};

// How clearly the counters part: |F - L| * 1000 / (F + L), per mille; 0 when both are 0.
int32_t orientation_margin_permille(const OrientationVote& vote);

// Called once for every pair of neighbouring runs that belong to two different components
// of one text line, with what the pair added to each counter (0 or 1).
typedef void (*EdgePairVisitor)(void* context, int32_t row, const InkRun* left_run,
                                const InkRun* right_run, int32_t adds_first, int32_t adds_last);

// Walks the labelled run table row by row and counts the disagreements of neighbouring
// components of one text line (line index >= 0 and equal) at their first and last rows.
//   runs, components: the products of analyse_page; only read.
//   visitor:          may be null; context is handed to it.
//   vote:             receives the counters and the verdict.
void count_edge_disagreements(const RunTable* runs, const ComponentList* components,
                              EdgePairVisitor visitor, void* context, OrientationVote* vote);

// Analyses the page and decides. vote is zeroed first and filled on success.
//   workspace: null, and the analysis allocates its tables and frees them before the
//              return; or a session's kept storage, which the analysis takes its tables
//              from and leaves them in (emptied first when they were last used for a page
//              more than twice as large, trimmed after; see frame/analysis_workspace.h).
// Returns 0, or the analysis status (1 out of memory, 3 no page, 4 nothing to analyse).
// Uses process-wide working storage: the caller holds the library's run lock.
int32_t page_orientation_vote(const PageBitmap* page, OrientationVote* vote,
                              AnalysisWorkspace* workspace = nullptr);

// page_orientation_vote reduced to its verdict: 1 = upside down, 0 = not.
int32_t page_is_upside_down(const PageBitmap* page, int32_t* verdict,
                            AnalysisWorkspace* workspace = nullptr);

// Fills target (a zero-filled record) with the page turned by half a turn when it is
// upside down, else with an exact copy. Returns 0, the analysis status, or 1 when the
// target's pixels cannot be allocated. workspace as for page_orientation_vote; with
// target_spare (pixel storage kept from the session's last result) the target's pixels are
// taken from it when it is of the same size (page_bitmap_init). Caller holds the run lock.
int32_t correct_orientation(const PageBitmap* source, PageBitmap* target,
                            AnalysisWorkspace* workspace = nullptr,
                            KeptBlock* target_spare = nullptr);

#endif  // ORVANE_FRAME_ORIENTATION_DECISION_H
