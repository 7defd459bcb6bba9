#include "grouping/component_grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "components/component_stage.h"
#include "frame/allocator.h"
#include "frame/analysis_params.h"
#include "frame/status.h"
#include "grouping/grouping_test_support.h"
#include "grouping/neighbour_table_reference.h"

namespace {

using grouping_test::LabelGrid;

// The outputs of one group_components call, released when the test ends.
struct Grouped {
  ChainNodeList nodes{};
  int32_t* labels = nullptr;
  int32_t chain_count = 0;
  int32_t status = -1;

  Grouped() = default;
  Grouped(const Grouped&) = delete;
  Grouped& operator=(const Grouped&) = delete;
  ~Grouped() {
    release_chain_nodes(&nodes);
    zero_free(labels);
  }

  void run(LabelGrid& grid, int32_t size_threshold = kDefaultSizeThreshold) {
    grid.build();
    ComponentList components = grid.components();
    RunTable runs = grid.runs();
    status = group_components(&components, &runs, &nodes, &labels, size_threshold,
                              &chain_count);
  }
  // The node of a component, or -1 when it was dropped.
  int32_t node_of(int32_t component) const {
    for (int32_t k = 0; k < nodes.count; ++k) {
      if (nodes.items[k].component == component) return k;
    }
    return -1;
  }
  const ChainNode& node(int32_t component) const { return nodes.items[node_of(component)]; }
  std::vector<int32_t> label_vector() const {
    return labels == nullptr ? std::vector<int32_t>{}
                             : std::vector<int32_t>(labels, labels + nodes.count);
  }
};

struct ScreenCase {
  int32_t width, height, size_threshold;
  bool kept;
};

TEST(ComponentGrouping, SizeScreenKeepsComponentsWiderOrTallerThanTheThreshold) {
  const ScreenCase cases[] = {
      {5, 5, 5, false}, {6, 1, 5, true}, {1, 6, 5, true},  {6, 6, 5, true},
      {5, 1, 5, false}, {1, 1, 1, false}, {2, 1, 1, true}, {1, 2, 1, true},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", S " << c.size_threshold);
    LabelGrid grid(60, 30);
    grid.box(0, 0, c.width, 0, c.height - 1);  // the component under test
    grid.box(1, 40, 60, 0, 19);                // always kept, so that grouping succeeds
    Grouped g;
    g.run(grid, c.size_threshold);
    ASSERT_EQ(g.status, STATUS_OK);
    EXPECT_EQ(g.node_of(0) >= 0, c.kept);
    EXPECT_EQ(g.nodes.count, c.kept ? 2 : 1);
    if (c.kept) {
      EXPECT_EQ(g.node(0).row_count, c.height);
      EXPECT_EQ(g.node_of(1), 1);  // nodes in component order
    }
  }
}

TEST(ComponentGrouping, NoComponentPassingTheScreenEndsWithEmptyOutputs) {
  LabelGrid grid(20, 20);
  grid.box(0, 0, 5, 0, 4).box(1, 10, 13, 10, 12);
  Grouped g;
  g.run(grid);
  EXPECT_EQ(g.status, STATUS_NOTHING_TO_ANALYSE);
  EXPECT_EQ(g.nodes.count, 0);
  EXPECT_EQ(g.nodes.items, nullptr);
  EXPECT_EQ(g.labels, nullptr);
  EXPECT_EQ(g.chain_count, 0);

  ComponentList empty{};
  RunTable runs{};
  Grouped e;
  EXPECT_EQ(group_components(&empty, &runs, &e.nodes, &e.labels, 5, &e.chain_count),
            STATUS_NOTHING_TO_ANALYSE);
  EXPECT_EQ(group_components(nullptr, &runs, &e.nodes, &e.labels, 5, &e.chain_count),
            STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(group_components(&empty, nullptr, &e.nodes, &e.labels, 5, &e.chain_count),
            STATUS_MISSING_ARGUMENT);
}

struct NeighbourCase {
  const char* name;
  int32_t width, rows;
  std::function<void(LabelGrid&)> draw;  // component 0 is the one whose choice is checked
  int32_t chosen;
};

TEST(ComponentGrouping, ChoosesTheNearestOverlappingRightNeighbour) {
  const NeighbourCase cases[] = {
      {"a neighbour met only in the last row is no candidate", 30, 60,
       [](LabelGrid& g) {
         g.box(0, 0, 6, 50, 59);
         g.box(1, 10, 12, 0, 58);  // tall thin stroke, rejected, hides 2 above row 59
         g.box(2, 20, 26, 50, 59);
       },
       -1},
      {"the same neighbour met in the last two rows", 30, 60,
       [](LabelGrid& g) {
         g.box(0, 0, 6, 50, 59);
         g.box(1, 10, 12, 0, 57);
         g.box(2, 20, 26, 50, 59);
       },
       2},
      {"an overlap of 551 per mille rejects", 20, 1449,
       [](LabelGrid& g) { g.box(0, 0, 6, 0, 999).box(1, 10, 16, 449, 1448); }, -1},
      {"an overlap of 552 per mille accepts", 20, 1449,
       [](LabelGrid& g) { g.box(0, 0, 6, 0, 999).box(1, 10, 16, 448, 1447); }, 1},
      {"of equal gaps the candidate met first wins", 30, 20,
       [](LabelGrid& g) {
         g.box(0, 0, 6, 0, 19);
         g.box(2, 10, 16, 0, 11);  // met in rows 0..11
         g.box(1, 20, 26, 8, 11).box(1, 10, 26, 12, 12).box(1, 10, 16, 12, 19);  // rows 12..
       },
       2},
      {"a negative gap counts as 0 and beats a positive one met earlier", 20, 13,
       [](LabelGrid& g) {
         g.box(0, 0, 11, 0, 2).box(0, 0, 4, 3, 9);
         g.box(1, 6, 9, 3, 12);   // begins left of 0's right: gap 0
         g.box(2, 12, 15, 0, 9);  // gap 1, met in rows 0..2
       },
       1},
      {"dropped specks hide the right neighbour in every row but the last", 30, 10,
       [](LabelGrid& g) {
         g.box(0, 0, 6, 0, 9);
         g.box(1, 10, 12, 0, 4).box(2, 10, 12, 5, 8);
         g.box(3, 20, 26, 0, 9);
       },
       -1},
      {"one dropped speck leaves the neighbour visible below it", 30, 10,
       [](LabelGrid& g) {
         g.box(0, 0, 6, 0, 9);
         g.box(1, 10, 12, 0, 4);
         g.box(3, 20, 26, 0, 9);
       },
       3},
      {"the rightmost run of a row decides what follows", 30, 10,
       [](LabelGrid& g) {
         g.box(0, 0, 2, 0, 9).box(0, 8, 10, 0, 9).box(0, 0, 10, 9, 9);  // a U
         g.box(1, 4, 6, 2, 7);                                          // inside the U
         g.box(2, 20, 26, 0, 9);
       },
       2},
      {"a component one row high chooses nothing", 30, 10,
       [](LabelGrid& g) { g.box(0, 0, 10, 5, 5).box(1, 12, 20, 5, 5); }, -1},
  };
  for (const NeighbourCase& c : cases) {
    SCOPED_TRACE(c.name);
    LabelGrid grid(c.width, c.rows);
    c.draw(grid);
    Grouped g;
    g.run(grid);
    ASSERT_EQ(g.status, STATUS_OK);
    ASSERT_GE(g.node_of(0), 0);
    EXPECT_EQ(g.node(0).chosen_neighbour, c.chosen);
    EXPECT_EQ(g.node(0).target_node, c.chosen >= 0 ? g.node_of(c.chosen) : g.node_of(0));
  }
}

TEST(ComponentGrouping, WhatFollowsTheRightmostRunOfEachRowIsACandidate) {
  // A dropped speck in rows 0..4 hides component 3 there; below it 3 follows 0.
  LabelGrid specked(30, 10);
  specked.box(0, 0, 6, 0, 9).box(1, 10, 12, 0, 4).box(3, 20, 26, 0, 9);
  Grouped s;
  s.run(specked);
  ASSERT_EQ(s.status, STATUS_OK);
  ComponentList specked_components = specked.components();
  const ChainNodeList specked_nodes = s.nodes;
  const neighbour_table_reference::NeighbourTables hidden = neighbour_table_reference::fill_neighbour_tables(
      specked.runs(), specked_components, specked_nodes);
  EXPECT_EQ(hidden[size_t(s.node_of(0))], (std::vector<int32_t>{-1, -1, -1, -1, -1, 3, 3, 3, 3, 3}));
  EXPECT_EQ(s.node(0).chosen_neighbour, 3);
  EXPECT_EQ(s.node(3).chosen_neighbour, -1);  // nothing right of 3

  // In the U, the right arm's run replaces what the left arm's run found.
  LabelGrid u(30, 10);
  u.box(0, 0, 2, 0, 9).box(0, 8, 10, 0, 9).box(0, 0, 10, 9, 9).box(1, 4, 6, 2, 7);
  u.box(2, 20, 26, 0, 9);
  Grouped g;
  g.run(u);
  ASSERT_EQ(g.status, STATUS_OK);
  ComponentList u_components = u.components();
  const neighbour_table_reference::NeighbourTables table =
      neighbour_table_reference::fill_neighbour_tables(u.runs(), u_components, g.nodes);
  EXPECT_EQ(table[size_t(g.node_of(0))], (std::vector<int32_t>(10, 2)));
  EXPECT_EQ(g.node(0).chosen_neighbour, 2);
  EXPECT_EQ(g.node(1).chosen_neighbour, 0);  // the inner stroke is followed by the right arm
}

TEST(ComponentGrouping, NodesOfManyComponentsEachChooseTheirOwnNeighbour) {
  // A column of pairs (left box followed by a right box, 8 rows each, one blank row
  // between pairs), then a pair of 17000 rows. Every left box must choose its own right
  // box and every right box nothing: candidates recorded against the wrong node, or rows
  // of one node left waiting into another's, show.
  constexpr int32_t kPairs = 1200;
  constexpr int32_t kTallRows = 17000;
  const int32_t rows = kPairs * 9 + kTallRows;
  LabelGrid grid(20, rows);
  for (int32_t p = 0; p < kPairs; ++p) {
    grid.box(2 * p, 0, 6, 9 * p, 9 * p + 7).box(2 * p + 1, 10, 16, 9 * p, 9 * p + 7);
  }
  grid.box(2 * kPairs, 0, 6, 9 * kPairs, rows - 1).box(2 * kPairs + 1, 10, 16, 9 * kPairs, rows - 1);
  Grouped g;
  g.run(grid);
  ASSERT_EQ(g.status, STATUS_OK);
  ASSERT_EQ(g.nodes.count, 2 * kPairs + 2);
  for (int32_t c = 0; c < 2 * kPairs + 2; c += 2) {
    SCOPED_TRACE(c);
    const ChainNode& left = g.node(c);
    const ChainNode& right = g.node(c + 1);
    ASSERT_EQ(left.row_count, right.row_count);
    ASSERT_EQ(left.chosen_neighbour, c + 1);
    ASSERT_EQ(left.target_node, g.node_of(c + 1));
    ASSERT_EQ(right.chosen_neighbour, -1);
    ASSERT_EQ(right.target_node, g.node_of(c + 1));
  }
  EXPECT_EQ(g.chain_count, kPairs + 1);
}

// Random pages of boxes: overlapping boxes of one component, specks, boxes side by side at
// all heights. The one-pass choice must be the table's on every node.
TEST(ComponentGrouping, OnePassChoiceMatchesTheNeighbourTablesOnRandomPages) {
  std::mt19937 random(20261214);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int32_t width = 40 + int32_t(random() % 160);
    const int32_t rows = 10 + int32_t(random() % 90);
    const int32_t boxes = 1 + int32_t(random() % 40);
    LabelGrid grid(width, rows);
    int32_t components = 0;
    for (int32_t b = 0; b < boxes; ++b) {
      // A new component, or one more box of an earlier one (perhaps far from its first).
      const int32_t c = components > 0 && random() % 4 == 0 ? int32_t(random() % components) : components++;
      const int32_t left = int32_t(random() % width);
      const int32_t right = std::min(width, left + 1 + int32_t(random() % 20));
      const int32_t first = int32_t(random() % rows);
      const int32_t last = std::min(rows - 1, first + int32_t(random() % 30));
      grid.box(c, left, right, first, last);
    }
    Grouped g;
    g.run(grid, 2);
    // A component painted over entirely may have no box at all: such pages are skipped.
    if (g.status != STATUS_OK) continue;
    ComponentList list = grid.components();
    const std::vector<int32_t> expected = neighbour_table_reference::chosen_neighbours(
        neighbour_table_reference::fill_neighbour_tables(grid.runs(), list, g.nodes), list, g.nodes);
    for (int32_t k = 0; k < g.nodes.count; ++k) {
      ASSERT_EQ(g.nodes.items[k].chosen_neighbour, expected[size_t(k)]) << "node " << k;
      const int32_t target = expected[size_t(k)] >= 0 ? g.node_of(expected[size_t(k)]) : k;
      ASSERT_EQ(g.nodes.items[k].target_node, target) << "node " << k;
    }
  }
}

TEST(ComponentGrouping, ChainLabelsFollowNodeOrder) {
  // 0 chooses 2 and 3 chooses 1: the links are made from later nodes to earlier ones and
  // back, but the chain of node 0 is 0 and the chain of node 1 is 1.
  LabelGrid pairs(30, 30);
  pairs.box(0, 0, 6, 0, 9).box(1, 10, 16, 20, 29).box(2, 10, 16, 0, 9).box(3, 0, 6, 20, 29);
  Grouped p;
  p.run(pairs);
  ASSERT_EQ(p.status, STATUS_OK);
  EXPECT_EQ(p.chain_count, 2);
  EXPECT_EQ(p.label_vector(), (std::vector<int32_t>{0, 1, 0, 1}));
  EXPECT_EQ(p.nodes.items[0].target_node, 2);
  EXPECT_EQ(p.nodes.items[1].target_node, 1);
  EXPECT_EQ(p.nodes.items[3].target_node, 1);

  // 0 and 1 both choose 2; a separate component 3 stays a chain of its own.
  LabelGrid fan(60, 40);
  fan.box(0, 0, 6, 0, 9).box(1, 8, 10, 5, 14).box(2, 20, 26, 0, 14).box(3, 0, 6, 30, 39);
  Grouped f;
  f.run(fan);
  ASSERT_EQ(f.status, STATUS_OK);
  EXPECT_EQ(f.node(0).chosen_neighbour, 2);
  EXPECT_EQ(f.node(1).chosen_neighbour, 2);
  EXPECT_EQ(f.chain_count, 2);
  EXPECT_EQ(f.label_vector(), (std::vector<int32_t>{0, 0, 0, 1}));
}

TEST(ComponentGrouping, EveryAllocationFailureLeavesEmptyOutputsAndNoLeak) {
  LabelGrid grid(60, 30);
  grid.box(0, 0, 6, 0, 9).box(1, 10, 16, 0, 9).box(2, 30, 32, 0, 2).box(3, 40, 46, 20, 29);
  grid.build();
  ComponentList components = grid.components();
  RunTable runs = grid.runs();
  int32_t failures = 0;
  for (int64_t n = 1;; ++n) {
    const int64_t before = alloc_outstanding();
    ChainNodeList nodes{};
    int32_t* labels = nullptr;
    int32_t chain_count = -1;
    alloc_fail_at(n);
    const int32_t status = group_components(&components, &runs, &nodes, &labels, 5,
                                            &chain_count);
    alloc_fail_at(0);
    if (status == STATUS_OK) {
      EXPECT_EQ(chain_count, 2);
      release_chain_nodes(&nodes);
      zero_free(labels);
      EXPECT_EQ(alloc_outstanding(), before);
      break;
    }
    SCOPED_TRACE(n);
    ++failures;
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(nodes.count, 0);
    EXPECT_EQ(nodes.items, nullptr);
    EXPECT_EQ(labels, nullptr);
    EXPECT_EQ(chain_count, 0);
    EXPECT_EQ(alloc_outstanding(), before);
  }
  // Map, node array, neighbour search, parent table, renumbering scratch.
  EXPECT_EQ(failures, 5);
}

TEST(ComponentGrouping, ReleasingNodesTwiceIsHarmless) {
  LabelGrid grid(20, 10);
  grid.box(0, 0, 6, 0, 9);
  Grouped g;
  g.run(grid);
  ASSERT_EQ(g.status, STATUS_OK);
  release_chain_nodes(&g.nodes);
  release_chain_nodes(&g.nodes);
  EXPECT_EQ(g.nodes.count, 0);
  EXPECT_EQ(g.nodes.items, nullptr);
  release_chain_nodes(nullptr);
}

}  // namespace
