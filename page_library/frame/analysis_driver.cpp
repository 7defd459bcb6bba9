#include "frame/analysis_driver.h"

#include "components/component_stage.h"
#include "frame/status.h"
#include "grouping/layout_stage.h"

namespace {

// What the layout stage keeps in a workspace for each component, about: its node-map and
// chain-label entries, its chain node and its neighbour search.
constexpr int64_t kLayoutBytesPerComponent = 40;

}  // namespace

int32_t analyse_page(const PageBitmap* bitmap, int32_t size_threshold, ComponentList* components,
                     AnalysisParams* params, AnalysisWorkspace* workspace) {
  if (bitmap == nullptr || components == nullptr || params == nullptr) {
    return STATUS_MISSING_ARGUMENT;
  }
  AnalysisParams analysis{};
  analysis.rows = bitmap->rows;
  analysis.width = bitmap->width;
  analysis.stride = bitmap->stride;
  analysis.flags = ANALYSIS_KEEP_RUNS;
  analysis.ink_is_zero = bitmap->ink_is_zero;
  analysis.first_row = bitmap->first_row;
  ComponentList found{};

  int32_t status = find_components(&analysis, &found, workspace);
  // The label table is no product of the analysis. A fresh run frees it before the layout
  // makes its arrays; a workspace keeps it for the next page, except on a page whose tables
  // come near the run's memory budget, where it would sit beside the layout's arrays.
  if (status == STATUS_OK &&
      analysis_workspace_near_budget(workspace, kLayoutBytesPerComponent * found.count)) {
    release_kept_block(&workspace->labels);
  }
  if (status == STATUS_OK) {
    LayoutParams layout{};
    layout.rows = bitmap->rows;
    layout.width = bitmap->width;
    layout.reserved1 = 0;
    layout.reserved2 = 1;
    layout.ink_is_zero = bitmap->ink_is_zero;
    layout.size_threshold =
        size_threshold >= kSmallestSizeThreshold ? size_threshold : kSmallestSizeThreshold;
    layout.reserved3 = 0;
    status = run_layout_stage(&analysis, &found, &layout, workspace);
  }
  // Both products go to the caller whatever the status.
  *components = found;
  *params = analysis;
  return status;
}
