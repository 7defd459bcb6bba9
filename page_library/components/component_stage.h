// The component stage: runs, labels and component records of one page.
#ifndef ORVANE_COMPONENTS_COMPONENT_STAGE_H
#define ORVANE_COMPONENTS_COMPONENT_STAGE_H

#include <cstdint>

#include "components/component_list.h"
#include "frame/analysis_params.h"
#include "frame/analysis_workspace.h"

// Finds the 8-connected components of the page that params describes.
//   params:     read; with ANALYSIS_KEEP_RUNS its `runs` receives the labelled run table
//               (every run's label a component index) on success only.
//   components: filled on success (count >= 1); left empty on failure.
//   workspace:  null, and the caller owns the list and the kept run table; or a session's
//               kept storage, which then holds both (and the stage's working tables): the
//               caller must not free them, and they stay valid until the workspace's next
//               analysis or its release.
// Returns 0; 1 out of memory; 2 no memory for the final renumbering's scratch table;
// 3 params or components missing; 4 the page holds no ink.
// Runs under the library's run lock: it sets the process-wide blank byte.
int32_t find_components(AnalysisParams* params, ComponentList* components,
                        AnalysisWorkspace* workspace = nullptr);

// Releases the run table kept in params->runs (one that find_components built without a
// workspace). Null is fine.
void free_kept_runs(AnalysisParams* params);

#endif  // ORVANE_COMPONENTS_COMPONENT_STAGE_H
