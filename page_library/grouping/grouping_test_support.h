// Test fixtures of the grouping and the line statistics: a page drawn as boxes of
// component indices, from which the ComponentList and the labelled RunTable that the
// component stage would hand over are made by hand.
#ifndef ORVANE_GROUPING_GROUPING_TEST_SUPPORT_H
#define ORVANE_GROUPING_GROUPING_TEST_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "components/component_list.h"
#include "components/run_table.h"

namespace grouping_test {

// A grid of pixels, each paper (-1) or the index of the component that owns it. Boxes are
// painted one over the other; a component may be painted from several boxes.
class LabelGrid {
 public:
  LabelGrid(int32_t width, int32_t rows)
      : width_(width), rows_(rows), cells_(size_t(width) * size_t(rows), -1) {}

  // Paints columns [left, right) of rows first .. last with component c.
  LabelGrid& box(int32_t c, int32_t left, int32_t right, int32_t first, int32_t last) {
    for (int32_t r = first; r <= last; ++r) {
      for (int32_t x = left; x < right; ++x) cells_[size_t(r) * width_ + x] = c;
    }
    component_count_ = std::max(component_count_, c + 1);
    return *this;
  }

  // Builds the component boxes and the runs: maximal stretches of one component in a row.
  // The arrays live in this object, which must outlive the list and the table it hands out.
  void build() {
    components_.assign(size_t(component_count_),
                       Component{kEmptyBoxMin, 0, kEmptyBoxMin, 0, kNoLine});
    runs_.assign(size_t(rows_), {});
    for (int32_t r = 0; r < rows_; ++r) {
      for (int32_t x = 0; x < width_;) {
        const int32_t c = cells_[size_t(r) * width_ + x];
        int32_t end = x + 1;
        while (end < width_ && cells_[size_t(r) * width_ + end] == c) ++end;
        if (c >= 0) {
          runs_[r].push_back(InkRun{x, end, c});
          Component& k = components_[size_t(c)];
          k.left = std::min(k.left, x);
          k.right = std::max(k.right, end);
          k.first_row = std::min(k.first_row, r);
          k.last_row = std::max(k.last_row, r);
        }
        x = end;
      }
    }
    rows_view_.assign(size_t(rows_), RunRow{0, nullptr});
    for (int32_t r = 0; r < rows_; ++r) {
      rows_view_[r].run_count = int32_t(runs_[r].size());
      rows_view_[r].runs = runs_[r].empty() ? nullptr : runs_[r].data();
    }
  }

  ComponentList components() { return ComponentList{component_count_, components_.data()}; }
  RunTable runs() { return RunTable{rows_, rows_view_.data()}; }
  std::vector<Component>& component_items() { return components_; }

 private:
  int32_t width_;
  int32_t rows_;
  int32_t component_count_ = 0;
  std::vector<int32_t> cells_;
  std::vector<Component> components_;
  std::vector<std::vector<InkRun>> runs_;
  std::vector<RunRow> rows_view_;
};

}  // namespace grouping_test

#endif  // ORVANE_GROUPING_GROUPING_TEST_SUPPORT_H
