// Test fixtures of the line statistics: Components and ChainNodes made by hand.
#ifndef ORVANE_LINES_LINES_TEST_SUPPORT_H
#define ORVANE_LINES_LINES_TEST_SUPPORT_H

#include <cstdint>
#include <vector>

#include "components/component_list.h"
#include "grouping/component_grouping.h"

namespace lines_test {

// Components and one ChainNode per Component but the first: component 0 is a dropped speck
// that no node names, so node k stands for component k + 1 and a mix-up of the two shows.
class NodeFixture {
 public:
  NodeFixture() { components_.push_back(Component{500, 502, 500, 501, kNoLine}); }

  // Adds a Component with the box [left, right) x [first_row, last_row] and its node;
  // returns the node index.
  int32_t add(int32_t left, int32_t right, int32_t first_row, int32_t last_row) {
    components_.push_back(Component{left, right, first_row, last_row, kNoLine});
    const int32_t component = int32_t(components_.size()) - 1;
    nodes_.push_back(ChainNode{last_row - first_row + 1, component, -1,
                               int32_t(nodes_.size())});
    return int32_t(nodes_.size()) - 1;
  }

  ComponentList components() { return ComponentList{int32_t(components_.size()), components_.data()}; }
  ChainNodeList nodes() { return ChainNodeList{int32_t(nodes_.size()), nodes_.data()}; }
  // The Component of a node.
  const Component& of(int32_t node) const { return components_[size_t(nodes_[node].component)]; }
  const Component& speck() const { return components_[0]; }

 private:
  std::vector<Component> components_;
  std::vector<ChainNode> nodes_;
};

}  // namespace lines_test

#endif  // ORVANE_LINES_LINES_TEST_SUPPORT_H
