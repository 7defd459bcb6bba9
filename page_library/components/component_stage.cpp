/*
 * Runs the component stage. It picks the blank byte from the page's polarity, labels the runs,
 * then builds the component records, and afterwards decides who owns each table. Without a
 * workspace it frees the label map, frees everything on failure, and keeps or frees the run table
 * according to ANALYSIS_KEEP_RUNS. With a workspace the storage stays there, and only the caller's
 * views are set or cleared.
 */
#include "components/component_stage.h"

#include "components/component_labelling.h"
#include "components/run_extraction.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

constexpr uint8_t kBlankWhenInkIsZero = 255;
constexpr uint8_t kBlankWhenInkIsOne = 0;

}  // namespace

int32_t find_components(AnalysisParams* params, ComponentList* components,
                        AnalysisWorkspace* workspace) {
  if (params == nullptr || components == nullptr) return STATUS_MISSING_ARGUMENT;
  // When ink is 0 bits, paper bits are 1, so an all-paper byte is 255; the byte is process-wide
  // and may still hold another page's polarity.
  set_blank_byte(params->ink_is_zero != 0 ? kBlankWhenInkIsZero : kBlankWhenInkIsOne);

  RunTable runs{};
  int32_t count = 0;
  int32_t* label_map = nullptr;
  int32_t status = label_runs(params, &runs, &count, &label_map, workspace);
  if (status == STATUS_OK) {
    status = build_components(components, count, label_map, &runs,
                              workspace != nullptr ? &workspace->components : nullptr);
  }
  if (workspace != nullptr) {
    // The tables stay in the workspace; the products only point into them.
    if (status != STATUS_OK) *components = ComponentList{};
    if (status == STATUS_OK && (params->flags & ANALYSIS_KEEP_RUNS) != 0) params->runs = runs;
    return status;
  }
  zero_free(label_map);
  if (status != STATUS_OK) {
    free_run_table(&runs);
    free_component_list(components);
    return status;
  }
  if ((params->flags & ANALYSIS_KEEP_RUNS) != 0) {
    params->runs = runs;
  } else {
    free_run_table(&runs);
  }
  return STATUS_OK;
}

void free_kept_runs(AnalysisParams* params) {
  if (params == nullptr) return;
  free_run_table(&params->runs);
}
