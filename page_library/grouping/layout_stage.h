// The layout stage: grouping into chains, then the line statistics that give every
// component of a text line its line index.
#ifndef ORVANE_GROUPING_LAYOUT_STAGE_H
#define ORVANE_GROUPING_LAYOUT_STAGE_H

#include <cstdint>

#include "components/component_list.h"
#include "frame/analysis_params.h"
#include "frame/analysis_workspace.h"

// Runs grouping and the line statistics on the components of one page.
//   params:     only its kept run table `runs` is read.
//   components: their line_index fields are written (also when a later step fails).
//   layout:     only size_threshold is read; 0 or less stands for 5.
//   workspace:  null, or a session's kept storage for the grouping's arrays.
// Returns 0, or the first non-zero status of a step (1 out of memory, 4 no component
// passes the size screen). Releases every intermediate list before it returns (those in
// the workspace stay there).
int32_t run_layout_stage(AnalysisParams* params, ComponentList* components,
                         const LayoutParams* layout, AnalysisWorkspace* workspace = nullptr);

#endif  // ORVANE_GROUPING_LAYOUT_STAGE_H
