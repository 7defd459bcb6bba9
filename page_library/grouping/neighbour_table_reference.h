// The right-neighbour choice done the long way, to check the grouping's one-pass choice
// against it: a table per node of what follows its rightmost run in each of its rows,
// filled run by run, then read row by row. Test code only.
#ifndef ORVANE_GROUPING_NEIGHBOUR_TABLE_REFERENCE_H
#define ORVANE_GROUPING_NEIGHBOUR_TABLE_REFERENCE_H

#include <cstdint>
#include <vector>

#include "components/component_list.h"
#include "components/label_table.h"
#include "components/run_table.h"
#include "grouping/component_grouping.h"

namespace neighbour_table_reference {

// One table per node: entry k is row (first_row + k) of the node's Component, holding the
// kept Component whose run directly follows the Component's last run in that row, or -1.
using NeighbourTables = std::vector<std::vector<int32_t>>;

// The node of every Component (-1 for a dropped one), from the nodes.
inline std::vector<int32_t> node_map_of(const ComponentList& components, const ChainNodeList& nodes) {
  std::vector<int32_t> map(size_t(components.count), -1);
  for (int32_t k = 0; k < nodes.count; ++k) map[size_t(nodes.items[k].component)] = k;
  return map;
}

inline NeighbourTables fill_neighbour_tables(const RunTable& runs, const ComponentList& components,
                                             const ChainNodeList& nodes) {
  const std::vector<int32_t> node_map = node_map_of(components, nodes);
  NeighbourTables tables(size_t(nodes.count));
  for (int32_t k = 0; k < nodes.count; ++k) tables[size_t(k)].assign(size_t(nodes.items[k].row_count), -1);
  const auto node_of = [&](int32_t label) {
    return label >= 0 && label < components.count ? node_map[size_t(label)] : -1;
  };
  for (int32_t r = 0; r < runs.row_count; ++r) {
    const RunRow& row = runs.rows[r];
    for (int32_t j = 0; j < row.run_count; ++j) {
      const int32_t node = node_of(row.runs[j].label);
      if (node < 0) continue;
      int32_t following = -1;
      if (j + 1 < row.run_count && node_of(row.runs[j + 1].label) >= 0) following = row.runs[j + 1].label;
      const int32_t entry = r - components.items[row.runs[j].label].first_row;
      std::vector<int32_t>& table = tables[size_t(node)];
      if (entry >= 0 && entry < int32_t(table.size())) table[size_t(entry)] = following;
    }
  }
  return tables;
}

// The chosen neighbour of every node: of the Components in its table (every row but the
// last), each weighed once, the nearest whose row span overlaps by more than 551 per mille;
// of equal gaps, the one met first.
inline std::vector<int32_t> chosen_neighbours(const NeighbourTables& tables, const ComponentList& components,
                                              const ChainNodeList& nodes) {
  std::vector<int32_t> chosen(size_t(nodes.count), -1);
  for (int32_t k = 0; k < nodes.count; ++k) {
    const int32_t c = nodes.items[k].component;
    const Component& own = components.items[c];
    const std::vector<int32_t>& table = tables[size_t(k)];
    std::vector<bool> weighed(size_t(components.count), false);
    int32_t best_gap = INT32_MAX;
    for (size_t e = 0; e + 1 < table.size(); ++e) {
      const int32_t v = table[e];
      if (v < 0 || v == c || weighed[size_t(v)]) continue;
      weighed[size_t(v)] = true;
      const Component& other = components.items[v];
      if (overlap_permille(own.first_row, own.last_row, other.first_row, other.last_row) <=
          kNeighbourOverlapPermille) {
        continue;
      }
      const int32_t gap = other.left - own.right > 0 ? other.left - own.right : 0;
      if (gap < best_gap) {
        best_gap = gap;
        chosen[size_t(k)] = v;
      }
    }
  }
  return chosen;
}

}  // namespace neighbour_table_reference

#endif  // ORVANE_GROUPING_NEIGHBOUR_TABLE_REFERENCE_H
