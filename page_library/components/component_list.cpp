#include "components/component_list.h"

#include "frame/allocator.h"
#include "frame/status.h"

int32_t init_component_list(ComponentList* list, int32_t count) {
  if (list == nullptr) return STATUS_MISSING_ARGUMENT;
  list->count = 0;
  list->items = nullptr;
  if (count <= 0) return STATUS_MISSING_ARGUMENT;
  Component* items = zero_alloc_array<Component>(count);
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
                         RunTable* runs) {
  if (label_map == nullptr) return STATUS_PAGE_NOT_ACCEPTED;
  if (runs == nullptr) {
    if (list != nullptr) init_component_list(list, 0);  // leaves it empty, allocates nothing
    return STATUS_MISSING_ARGUMENT;
  }
  const int32_t status = init_component_list(list, count);
  if (status != STATUS_OK) return status;

  Component* items = list->items;
  for (int32_t r = 0; r < runs->row_count; ++r) {
    const RunRow& row = runs->rows[r];
    if (row.run_count <= 0) continue;
    InkRun* run = row.runs;
    // The box being widened stays in registers while neighbouring runs of the row belong
    // to the same component (the strokes of an n or an m): writing it back and reading
    // it again at once would stall on the store.
    int32_t current = label_map[run->label];
    Component* box = &items[current];
    int32_t left = box->left;
    int32_t right = box->right;
    for (int32_t k = 0; k < row.run_count; ++k, ++run) {
      const int32_t c = label_map[run->label];
      run->label = c;
      if (c != current) {
        box->left = left;
        box->right = right;
        box->first_row = r < box->first_row ? r : box->first_row;
        box->last_row = r;  // rows come in increasing order
        current = c;
        box = &items[c];
        left = box->left;
        right = box->right;
      }
      left = run->start < left ? run->start : left;
      right = run->end > right ? run->end : right;
    }
    box->left = left;
    box->right = right;
    box->first_row = r < box->first_row ? r : box->first_row;
    box->last_row = r;
  }
  return STATUS_OK;
}

void free_component_list(ComponentList* list) {
  if (list == nullptr) return;
  zero_free(list->items);
  list->items = nullptr;
  list->count = 0;
}
