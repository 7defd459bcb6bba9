#include "components/component_list.h"

#include <algorithm>

#include "frame/allocator.h"
#include "frame/analysis_workspace.h"
#include "frame/status.h"

int32_t init_component_list(ComponentList* list, int32_t count, KeptBlock* storage) {
  if (list == nullptr) return STATUS_MISSING_ARGUMENT;
  list->count = 0;
  list->items = nullptr;
  if (count <= 0) return STATUS_MISSING_ARGUMENT;
  Component* items = storage != nullptr ? reserve_kept_array<Component>(storage, count)
                                        : zero_alloc_array<Component>(count);
  if (items == nullptr) return STATUS_OUT_OF_MEMORY;
  for (int32_t i = 0; i < count; ++i) {
    items[i].left = kEmptyBoxMin;
    items[i].right = 0;
    items[i].first_row = kEmptyBoxMin;
    items[i].last_row = 0;
    items[i].line_index = kNoLine;
  }
  list->count = count;
  list->items = items;
  return STATUS_OK;
}

int32_t build_components(ComponentList* list, int32_t count, const int32_t* label_map,
                         RunTable* runs, KeptBlock* storage) {
  if (label_map == nullptr) return STATUS_PAGE_NOT_ACCEPTED;
  if (runs == nullptr) {
    if (list != nullptr) init_component_list(list, 0);  // leaves it empty, allocates nothing
    return STATUS_MISSING_ARGUMENT;
  }
  const int32_t status = init_component_list(list, count, storage);
  if (status != STATUS_OK) return status;

  Component* items = list->items;
  // Rows are visited in increasing order, so a box's last row is simply the row of its
  // latest run, and its first row is set once, by its first run. Counts and arrays are
  // read into locals: the label and box stores could otherwise alias them.
  const int32_t row_count = runs->row_count;
  const RunRow* rows = runs->rows;
  for (int32_t r = 0; r < row_count; ++r) {
    InkRun* row_runs = rows[r].runs;
    const int32_t run_count = rows[r].run_count;
    for (int32_t k = 0; k < run_count; ++k) {
      InkRun& run = row_runs[k];
      const int32_t c = label_map[run.label];
      run.label = c;
      Component& box = items[c];
      box.left = std::min(box.left, run.start);
      box.first_row = std::min(box.first_row, r);
      box.right = std::max(box.right, run.end);
      box.last_row = r;
    }
  }
  return STATUS_OK;
}

void free_component_list(ComponentList* list) {
  if (list == nullptr) return;
  zero_free(list->items);
  list->items = nullptr;
  list->count = 0;
}
