// The analysis of one page: the component stage, then the layout stage.
#ifndef ORVANE_FRAME_ANALYSIS_DRIVER_H
#define ORVANE_FRAME_ANALYSIS_DRIVER_H

#include <cstdint>

#include "components/component_list.h"
#include "frame/analysis_params.h"
#include "frame/analysis_workspace.h"
#include "frame/page_bitmap.h"

// Components smaller than this in both directions never count as text, whatever the caller
// asks for.
constexpr int32_t kSmallestSizeThreshold = 2;

// Finds the page's components, their text lines and the labelled run table. The pixels are
// read in place; no copy of the page is made.
//   bitmap:         only read.
//   size_threshold: the grouping's size screen; values below 2 stand for 2.
//   components:     always filled: every component of the page with its line index (-1 when
//                   on no text line); empty when the component stage failed.
//   params:         always filled with the component stage's parameters; its `runs` holds the
//                   labelled run table (empty when the component stage failed).
//   workspace:      null, and the caller owns both products whatever the status, and
//                   releases them with free_component_list and free_kept_runs; or a
//                   session's kept storage, which then holds the products' storage (and the
//                   stages' working tables): the caller must not release them, and they stay
//                   valid until the workspace's next analysis or its release.
// Returns 0; 3 when bitmap, components or params is missing (nothing is written); otherwise
// the status of the stage that failed (1 out of memory, 2 no scratch memory for the label
// renumbering, 4 no ink or no component passes the size screen).
// Uses process-wide working storage: the caller holds the library's run lock.
int32_t analyse_page(const PageBitmap* bitmap, int32_t size_threshold, ComponentList* components,
                     AnalysisParams* params, AnalysisWorkspace* workspace = nullptr);

#endif  // ORVANE_FRAME_ANALYSIS_DRIVER_H
