// Two-pass 8-connected labelling of a page's ink runs.
#ifndef ORVANE_COMPONENTS_COMPONENT_LABELLING_H
#define ORVANE_COMPONENTS_COMPONENT_LABELLING_H

#include <cstdint>

#include "components/run_table.h"
#include "frame/analysis_params.h"
#include "frame/analysis_workspace.h"

// Extracts the page's runs (with the current blank byte, which the caller sets) and gives
// every run a label; runs whose pixels are 8-connected end with labels of one set.
//   params:          the page, read only.
//   runs:            filled on success, every run's label in 1 .. label count;
//                    released (empty) on every failure but a missing argument.
//   out_count:       the number of components (1 or more) on success.
//   out_label_map:   on success a table the caller frees with zero_free: entry L
//                    (1 <= L <= last label) is the component index of label L. Component
//                    indices follow the raster order of each component's first run (row,
//                    then start column). Null on every failure.
//   workspace:       null, and the caller owns the run table and the map as above; or a
//                    session's kept storage, which then holds both: the caller must not
//                    free them, and they stay valid until the workspace's next labelling or
//                    its release.
// Returns 0; 1 when memory is short; 2 when the final renumbering has no scratch memory;
// 3 when an argument is missing; 4 when the page holds no ink.
int32_t label_runs(const AnalysisParams* params, RunTable* runs, int32_t* out_count,
                   int32_t** out_label_map, AnalysisWorkspace* workspace = nullptr);

#endif  // ORVANE_COMPONENTS_COMPONENT_LABELLING_H
