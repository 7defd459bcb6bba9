// Component records: the box and line index of every 8-connected component.
#ifndef ORVANE_COMPONENTS_COMPONENT_LIST_H
#define ORVANE_COMPONENTS_COMPONENT_LIST_H

#include <cstdint>

#include "components/run_table.h"

struct KeptBlock;

constexpr int32_t kEmptyBoxMin = 2147483647;  // creation value of left and first_row
constexpr int32_t kNoLine = -1;

struct Component {
  int32_t left;        // first ink column
  int32_t right;       // one past the last ink column
  int32_t first_row;   // smallest row number holding one of its runs
  int32_t last_row;    // largest row number holding one of its runs (inclusive)
  int32_t line_index;  // text line number, -1 when on no line
};

// Indexed by component index; empty: count 0, items null.
struct ComponentList {
  int32_t count;
  Component* items;
};

// Allocates count Components with the creation values (left and first_row 2147483647,
// right and last_row 0, line_index -1). With storage (a session's kept block, see
// frame/analysis_workspace.h) the array is taken from it instead and stays its: the list
// must then not be passed to free_component_list.
// Returns 0; 3 when the list is missing or count is 0 or less; 1 when memory is short.
// On failure the list is left empty.
int32_t init_component_list(ComponentList* list, int32_t count, KeptBlock* storage = nullptr);

// Initialises the list with count Components (from storage as init_component_list) and
// accumulates every run of the table into its Component, replacing each run's label by its
// component index (label_map[label]).
// Returns 0; 2 when label_map is missing; otherwise the failure of init_component_list.
int32_t build_components(ComponentList* list, int32_t count, const int32_t* label_map,
                         RunTable* runs, KeptBlock* storage = nullptr);

// Frees the array and leaves the list empty. Null or already released is fine.
void free_component_list(ComponentList* list);

#endif  // ORVANE_COMPONENTS_COMPONENT_LIST_H
