// Grouping: components that follow one another from left to right at about the same
// height are joined into chains, the raw material of the text lines.
#ifndef ORVANE_GROUPING_COMPONENT_GROUPING_H
#define ORVANE_GROUPING_COMPONENT_GROUPING_H

#include <cstdint>

#include "components/component_list.h"
#include "components/run_table.h"
#include "frame/analysis_workspace.h"

// Components neither wider nor taller than this are dropped when the caller asks for no
// threshold of its own.
constexpr int32_t kDefaultSizeThreshold = 5;
// A candidate right neighbour whose row span overlaps the component's by this many per
// mille or less is rejected.
constexpr int32_t kNeighbourOverlapPermille = 551;

// One kept Component on its way into a chain.
struct ChainNode {
  int32_t row_count;         // the Component's height in rows
  int32_t component;         // index in the ComponentList
  int32_t chosen_neighbour;  // Component index of the chosen right neighbour, or -1
  int32_t target_node;       // node of the chosen neighbour; the node's own index when none
};

// The nodes, in increasing Component order. Empty: count 0, items null.
struct ChainNodeList {
  int32_t count;
  ChainNode* items;
};

// Groups the Components that pass the size screen into chains.
//   components: read only. An empty list ends with status 4.
//   runs:       the kept run table, every run's label a component index; read only.
//   nodes:      cleared first; filled on success, left empty on failure.
//   labels:     on success an array of nodes->count chain labels in 0 .. chain_count-1, in
//               node order, to be released with zero_free; null on failure.
//   size_threshold: a Component at most this many columns wide and rows high is dropped.
//   chain_count: the number of chains on success, 0 on failure.
//   workspace:  null, and the caller owns nodes and labels as above; or a session's kept
//               storage, which then holds them (and the working arrays): the caller must
//               not free them, and they stay valid until the workspace's next grouping or
//               its release.
// Returns 0; 1 when memory runs out; 3 when an argument is missing; 4 when no
// Component passes the screen. Chains are numbered in node order: the chain of node 0 is 0.
int32_t group_components(const ComponentList* components, const RunTable* runs,
                         ChainNodeList* nodes, int32_t** labels, int32_t size_threshold,
                         int32_t* chain_count, AnalysisWorkspace* workspace = nullptr);

// Frees the node array and leaves the list empty. Null, empty or already released is fine.
// Not for nodes kept in a workspace.
void release_chain_nodes(ChainNodeList* nodes);

// The steps of group_components, in the order it runs them.

// Writes 1 into keep[i] for every Component wider or taller than size_threshold and 0 for
// every other; returns how many were kept.
int32_t screen_components(const ComponentList* components, int32_t size_threshold,
                          int32_t* keep);

// Allocates kept_count nodes, one per kept Component in index order, each with no neighbour
// chosen yet (its target its own node), and turns keep into the component-to-node map (the
// node index of a kept Component, -1 for every other).
// With storage (a kept block) the nodes are taken from it and stay its.
// Returns 0, or 1 when memory runs out (nodes left empty; keep then holds no meaning).
int32_t build_chain_nodes(const ComponentList* components, int32_t kept_count, int32_t* keep,
                          ChainNodeList* nodes, KeptBlock* storage = nullptr);

// Chooses the right neighbour of every node in one pass over the runs, setting
// chosen_neighbour and target_node. In each row of a node's Component but its last, what
// follows the Component's rightmost run of that row is a candidate: the kept Component of
// the next run, or none when that run ends the row or the next run belongs to a dropped
// Component (which so hides whatever lies beyond it). Of the candidates, the nearest one
// whose row span overlaps the node's by more than 551 per mille is chosen; of equal gaps,
// the one met first (in row order). A candidate that repeats the one weighed just before is
// not weighed again: it would weigh the same and could not win on an equal gap.
// The searches are kept in storage when it is given, else allocated and freed here.
// Returns 0, or 1 when memory runs out (nodes then as build_chain_nodes left them).
int32_t choose_right_neighbours(const RunTable* runs, const ComponentList* components,
                                const int32_t* node_map, ChainNodeList* nodes,
                                KeptBlock* storage = nullptr);

// Joins each node with its target node into chains.
//   labels:      on success an array of nodes->count chain labels (release with
//                zero_free); null on failure.
//   chain_count: number of chains on success.
// With storage (a kept block), the labels are taken from it and stay its.
// Returns 0; 1 when memory runs out; 4 when there is no node.
int32_t link_chains(const ChainNodeList* nodes, int32_t** labels, int32_t* chain_count,
                    KeptBlock* storage = nullptr);

#endif  // ORVANE_GROUPING_COMPONENT_GROUPING_H
