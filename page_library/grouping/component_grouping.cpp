#include "grouping/component_grouping.h"

#include "components/label_table.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

constexpr int32_t kNoNeighbour = -1;
constexpr int32_t kNoGap = 2147483647;

int32_t component_height(const Component& c) { return c.last_row - c.first_row + 1; }

}  // namespace

int32_t screen_components(const ComponentList* components, int32_t size_threshold,
                          int32_t* keep) {
  int32_t kept = 0;
  for (int32_t i = 0; i < components->count; ++i) {
    const Component& c = components->items[i];
    const int32_t width = c.right - c.left;
    const bool passes = width > size_threshold || component_height(c) > size_threshold;
    keep[i] = passes ? 1 : 0;
    if (passes) ++kept;
  }
  return kept;
}

int32_t build_chain_nodes(const ComponentList* components, int32_t kept_count, int32_t* keep,
                          ChainNodeList* nodes, KeptBlock* storage) {
  nodes->count = 0;
  nodes->items = nullptr;
  if (kept_count <= 0) {
    for (int32_t i = 0; i < components->count; ++i) keep[i] = -1;
    return STATUS_OK;
  }
  nodes->items = storage != nullptr ? reserve_kept_array<ChainNode>(storage, kept_count)
                                    : zero_alloc_array<ChainNode>(kept_count);
  if (nodes->items == nullptr) return STATUS_OUT_OF_MEMORY;
  nodes->count = kept_count;

  int32_t next = 0;
  for (int32_t i = 0; i < components->count; ++i) {
    if (keep[i] == 0) {
      keep[i] = -1;
      continue;
    }
    ChainNode& node = nodes->items[next];
    node.row_count = component_height(components->items[i]);
    node.component = i;
    node.chosen_neighbour = kNoNeighbour;
    node.target_node = next;
    keep[i] = next;
    ++next;
  }
  return STATUS_OK;
}

namespace {

// The search for one Component's right neighbour while the rows go by. What follows the
// Component's runs in a row is known only after its last run of that row, so each row's
// candidate waits here until a later row of the Component comes (or the page ends). The
// chosen neighbour so far is in the Component's node.
struct NeighbourSearch {
  int32_t row;       // row of the waiting candidate; -1 before the Component's first run
  int32_t waiting;   // what follows the Component's latest run in that row, or -1
  int32_t previous;  // the candidate weighed last, or -1
  int32_t best_gap;  // gap of the chosen neighbour so far; -1 for a dropped Component
};

// All ones for the search of a kept Component, 0 for a dropped one.
inline int32_t kept_mask(const NeighbourSearch& s) { return ~(s.best_gap >> 31); }

// Weighs the candidate v of row `row` for Component c, whose node is n.
inline void weigh_candidate(const Component* items, int32_t c, NeighbourSearch& s, int32_t row,
                            int32_t v, ChainNode& n) {
  // A repeat of the candidate weighed last would weigh the same and cannot win on an equal
  // gap; most rows of a letter repeat the row before.
  if (v == kNoNeighbour || v == s.previous) return;
  const Component& own = items[c];
  // Every row but the Component's last.
  if (row < own.first_row || row >= own.last_row || v == c) return;
  s.previous = v;
  const Component& other = items[v];
  if (!overlap_exceeds(own.first_row, own.last_row, other.first_row, other.last_row,
                       kNeighbourOverlapPermille)) {
    return;
  }
  int32_t gap = other.left - own.right;
  if (gap < 0) gap = 0;
  if (gap < s.best_gap) {
    n.chosen_neighbour = v;
    s.best_gap = gap;
  }
}

}  // namespace

int32_t choose_right_neighbours(const RunTable* runs, const ComponentList* components,
                                const int32_t* node_map, ChainNodeList* nodes,
                                KeptBlock* storage) {
  const int32_t count = components->count;
  if (nodes->count <= 0 || count <= 0) return STATUS_OK;
  // Indexed by Component, so that a run's label leads to its search in one step. One more
  // search, of a dropped Component, stands for every label that names no Component.
  KeptBlock own{};
  auto* search = reserve_kept_array<NeighbourSearch>(storage != nullptr ? storage : &own,
                                                     static_cast<int64_t>(count) + 1);
  if (search == nullptr) return STATUS_OUT_OF_MEMORY;
  for (int32_t i = 0; i < count; ++i) {
    search[i] = NeighbourSearch{-1, kNoNeighbour, kNoNeighbour, node_map[i] >= 0 ? kNoGap : -1};
  }
  search[count] = NeighbourSearch{-1, kNoNeighbour, kNoNeighbour, -1};
  const auto search_of = [&](int32_t label) {
    const uint32_t index = static_cast<uint32_t>(label);
    return &search[index < static_cast<uint32_t>(count) ? index : static_cast<uint32_t>(count)];
  };
  // Counts and arrays are read into locals: the stores could otherwise alias them.
  const int32_t row_count = runs->row_count;
  const RunRow* rows = runs->rows;
  const Component* items = components->items;
  ChainNode* node_items = nodes->items;
  for (int32_t r = 0; r < row_count; ++r) {
    const int32_t run_count = rows[r].run_count;
    const InkRun* row_runs = rows[r].runs;
    if (run_count <= 0) continue;
    // Each run's label and search are read once: as the follower of the run before it and
    // then as the run itself. What follows the last run is the search of no Component.
    int32_t c = row_runs[0].label;
    NeighbourSearch* own = search_of(c);
    for (int32_t j = 0; j < run_count; ++j) {
      int32_t following = kNoNeighbour;
      NeighbourSearch* next = &search[count];
      if (j + 1 < run_count) {
        following = row_runs[j + 1].label;
        next = search_of(following);
      }
      // A later run of c in this row replaces the waiting candidate: the rightmost run
      // decides. A new row first weighs what the last one left. A candidate waits only
      // when both Components are kept: the search of a dropped one never weighs any.
      if (own->row != r) {
        if (own->waiting != kNoNeighbour) {
          weigh_candidate(items, c, *own, own->row, own->waiting, node_items[node_map[c]]);
        }
        own->row = r;
      }
      const int32_t both_kept = kept_mask(*own) & kept_mask(*next);
      own->waiting = (following & both_kept) | ~both_kept;
      c = following;
      own = next;
    }
  }
  for (int32_t k = 0; k < nodes->count; ++k) {
    ChainNode& n = node_items[k];
    NeighbourSearch& s = search[n.component];
    weigh_candidate(items, n.component, s, s.row, s.waiting, n);
    n.target_node = n.chosen_neighbour >= 0 ? node_map[n.chosen_neighbour] : k;
  }
  release_kept_block(&own);
  return STATUS_OK;
}

int32_t link_chains(const ChainNodeList* nodes, int32_t** labels, int32_t* chain_count,
                    KeptBlock* storage) {
  *labels = nullptr;
  *chain_count = 0;
  const int32_t k_count = nodes->count;
  if (k_count <= 0) return STATUS_NOTHING_TO_ANALYSE;
  int32_t* parent = storage != nullptr ? reserve_kept_array<int32_t>(storage, k_count)
                                       : zero_alloc_array<int32_t>(k_count);
  if (parent == nullptr) return STATUS_OUT_OF_MEMORY;
  for (int32_t k = 0; k < k_count; ++k) parent[k] = k;
  for (int32_t k = 0; k < k_count; ++k) {
    // parent[k] is still k here, so this joins the set of k with the set of its target.
    parent[k] = label_root(parent, nodes->items[k].target_node);
  }
  const int32_t count = label_resolve(parent, k_count);
  if (count < 0) {
    if (storage == nullptr) zero_free(parent);
    return STATUS_OUT_OF_MEMORY;
  }
  *labels = parent;
  *chain_count = count;
  return STATUS_OK;
}

int32_t group_components(const ComponentList* components, const RunTable* runs,
                         ChainNodeList* nodes, int32_t** labels, int32_t size_threshold,
                         int32_t* chain_count, AnalysisWorkspace* workspace) {
  if (nodes != nullptr) {
    nodes->count = 0;
    nodes->items = nullptr;
  }
  if (labels != nullptr) *labels = nullptr;
  if (chain_count != nullptr) *chain_count = 0;
  if (components == nullptr || runs == nullptr || nodes == nullptr || labels == nullptr ||
      chain_count == nullptr) {
    return STATUS_MISSING_ARGUMENT;
  }
  if (components->count <= 0 || components->items == nullptr) return STATUS_NOTHING_TO_ANALYSE;

  // The working arrays and the products come from the workspace when there is one; the
  // component-to-node map is this call's own otherwise.
  const bool kept_storage = workspace != nullptr;
  KeptBlock own_map{};
  int32_t* node_map = reserve_kept_array<int32_t>(
      kept_storage ? &workspace->node_map : &own_map, components->count);
  if (node_map == nullptr) return STATUS_OUT_OF_MEMORY;
  const int32_t kept = screen_components(components, size_threshold, node_map);
  if (kept <= 0) {
    release_kept_block(&own_map);
    return STATUS_NOTHING_TO_ANALYSE;
  }
  int32_t status = build_chain_nodes(components, kept, node_map, nodes,
                                     kept_storage ? &workspace->chain_nodes : nullptr);
  if (status == STATUS_OK) {
    status = choose_right_neighbours(runs, components, node_map, nodes,
                                     kept_storage ? &workspace->searches : nullptr);
  }
  if (status == STATUS_OK) {
    status = link_chains(nodes, labels, chain_count,
                         kept_storage ? &workspace->chain_labels : nullptr);
  }
  release_kept_block(&own_map);
  if (status != STATUS_OK) {
    if (kept_storage) {
      *nodes = ChainNodeList{};
    } else {
      release_chain_nodes(nodes);
    }
  }
  return status;
}

void release_chain_nodes(ChainNodeList* nodes) {
  if (nodes == nullptr) return;
  zero_free(nodes->items);
  nodes->count = 0;
  nodes->items = nullptr;
}
