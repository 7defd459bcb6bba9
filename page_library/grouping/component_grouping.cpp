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
                          ChainNodeList* nodes) {
  nodes->count = 0;
  nodes->items = nullptr;
  if (kept_count <= 0) {
    for (int32_t i = 0; i < components->count; ++i) keep[i] = -1;
    return STATUS_OK;
  }
  nodes->items = zero_alloc_array<ChainNode>(kept_count);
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
    node.neighbours = zero_alloc_array<int32_t>(node.row_count);
    if (node.neighbours == nullptr) {
      release_chain_nodes(nodes);
      return STATUS_OUT_OF_MEMORY;
    }
    fill_int_array(node.neighbours, kNoNeighbour, node.row_count);
    keep[i] = next;
    ++next;
  }
  return STATUS_OK;
}

void fill_neighbour_tables(const RunTable* runs, const ComponentList* components,
                           const int32_t* node_map, ChainNodeList* nodes) {
  const uint32_t count = components->count > 0 ? static_cast<uint32_t>(components->count) : 0;
  // The node of a label, or -1 for a label that names no kept component.
  const auto node_of = [&](int32_t label) {
    return static_cast<uint32_t>(label) < count ? node_map[label] : kNoNeighbour;
  };
  // Counts and arrays are read into locals: the table stores could otherwise alias them.
  const int32_t row_count = runs->row_count;
  const RunRow* rows = runs->rows;
  const Component* items = components->items;
  ChainNode* node_items = nodes->items;
  for (int32_t r = 0; r < row_count; ++r) {
    const int32_t run_count = rows[r].run_count;
    const InkRun* row_runs = rows[r].runs;
    if (run_count <= 0) continue;
    // Each run's label and node are read once: as the follower of the run before it and
    // then as the run itself.
    int32_t c = row_runs[0].label;
    int32_t node = node_of(c);
    for (int32_t j = 0; j < run_count; ++j) {
      int32_t following = kNoNeighbour;
      int32_t following_node = kNoNeighbour;
      if (j + 1 < run_count) {
        following = row_runs[j + 1].label;
        following_node = node_of(following);
      }
      if (node >= 0) {
        // Each run of c in this row overwrites the entry: its rightmost run decides.
        ChainNode& target = node_items[node];
        const int32_t entry = r - items[c].first_row;
        if (entry >= 0 && entry < target.row_count) {
          target.neighbours[entry] = following_node >= 0 ? following : kNoNeighbour;
        }
      }
      c = following;
      node = following_node;
    }
  }
}

int32_t choose_right_neighbour(ChainNodeList* nodes, int32_t node,
                               const ComponentList* components, const int32_t* node_map) {
  ChainNode& n = nodes->items[node];
  const int32_t c = n.component;
  const Component& own = components->items[c];
  int32_t best = kNoNeighbour;
  int32_t best_gap = kNoGap;
  int32_t previous = kNoNeighbour;
  // Every row but the last. A candidate met again in a later row would be weighed to the
  // same overlap and gap and could not win on an equal gap, so only a repeat of the entry
  // just weighed is skipped; the choice is the one of weighing each candidate once.
  for (int32_t k = 0; k + 1 < n.row_count; ++k) {
    const int32_t v = n.neighbours[k];
    if (v == kNoNeighbour || v == c || v == previous) continue;
    previous = v;
    const Component& other = components->items[v];
    if (!overlap_exceeds(own.first_row, own.last_row, other.first_row, other.last_row,
                         kNeighbourOverlapPermille)) {
      continue;
    }
    int32_t gap = other.left - own.right;
    if (gap < 0) gap = 0;
    if (gap < best_gap) {
      best = v;
      best_gap = gap;
    }
  }
  n.chosen_neighbour = best;
  n.target_node = best >= 0 ? node_map[best] : node;
  return n.target_node;
}

int32_t link_chains(ChainNodeList* nodes, const ComponentList* components,
                    const int32_t* node_map, int32_t** labels, int32_t* chain_count) {
  *labels = nullptr;
  *chain_count = 0;
  const int32_t k_count = nodes->count;
  if (k_count <= 0) return STATUS_NOTHING_TO_ANALYSE;
  int32_t* parent = zero_alloc_array<int32_t>(k_count);
  if (parent == nullptr) return STATUS_OUT_OF_MEMORY;
  for (int32_t k = 0; k < k_count; ++k) parent[k] = k;
  for (int32_t k = 0; k < k_count; ++k) {
    const int32_t t = choose_right_neighbour(nodes, k, components, node_map);
    // parent[k] is still k here, so this joins the set of k with the set of t.
    parent[k] = label_root(parent, t);
  }
  const int32_t count = label_resolve(parent, k_count);
  if (count < 0) {
    zero_free(parent);
    return STATUS_OUT_OF_MEMORY;
  }
  *labels = parent;
  *chain_count = count;
  return STATUS_OK;
}

int32_t group_components(const ComponentList* components, const RunTable* runs,
                         ChainNodeList* nodes, int32_t** labels, int32_t size_threshold,
                         int32_t* chain_count) {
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

  int32_t* node_map = zero_alloc_array<int32_t>(components->count);
  if (node_map == nullptr) return STATUS_OUT_OF_MEMORY;
  const int32_t kept = screen_components(components, size_threshold, node_map);
  if (kept <= 0) {
    zero_free(node_map);
    return STATUS_NOTHING_TO_ANALYSE;
  }
  int32_t status = build_chain_nodes(components, kept, node_map, nodes);
  if (status == STATUS_OK) {
    fill_neighbour_tables(runs, components, node_map, nodes);
    status = link_chains(nodes, components, node_map, labels, chain_count);
  }
  zero_free(node_map);
  if (status != STATUS_OK) release_chain_nodes(nodes);
  return status;
}

void release_chain_nodes(ChainNodeList* nodes) {
  if (nodes == nullptr) return;
  if (nodes->items != nullptr) {
    for (int32_t k = 0; k < nodes->count; ++k) {
      zero_free(nodes->items[k].neighbours);
      nodes->items[k].neighbours = nullptr;
    }
    zero_free(nodes->items);
  }
  nodes->count = 0;
  nodes->items = nullptr;
}
