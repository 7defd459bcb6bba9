/*
 * Groups the page's components into chains, then turns the chains into line records. Each
 * intermediate list is released before returning, except nodes and labels kept in a workspace,
 * which stay there.
 */
#include "grouping/layout_stage.h"

#include "frame/allocator.h"
#include "frame/status.h"
#include "grouping/component_grouping.h"
#include "lines/line_records.h"
#include "lines/line_spacing.h"

int32_t run_layout_stage(AnalysisParams* params, ComponentList* components,
                         const LayoutParams* layout, AnalysisWorkspace* workspace) {
  if (params == nullptr || components == nullptr || layout == nullptr) {
    return STATUS_MISSING_ARGUMENT;
  }
  ChainNodeList nodes{};
  int32_t* chain_labels = nullptr;
  int32_t chain_count = 0;
  LineRecordList lines{};

  // A threshold of 0 or less means the default, 5.
  const int32_t size_threshold =
      layout->size_threshold > 0 ? layout->size_threshold : kDefaultSizeThreshold;
  int32_t status = group_components(components, &params->runs, &nodes, &chain_labels,
                                    size_threshold, &chain_count, workspace);
  if (status == STATUS_OK) {
    // Line records are built only after grouping succeeds, so the first failing step's status is
    // returned.
    status = build_line_records(&lines, components, &nodes, chain_count, chain_labels);
  }
  release_line_records(&lines);
  // With a workspace, it owns the nodes and labels, so they must not be freed here.
  if (workspace == nullptr) {
    release_chain_nodes(&nodes);
    zero_free(chain_labels);
  }
  return status;
}
