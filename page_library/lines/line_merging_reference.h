// The straightforward line merging that weighs every pair of chains, and generators of
// random chain sets, to check the shipped merge against it and to time both. Test and
// benchmark code only.
#ifndef ORVANE_LINES_LINE_MERGING_REFERENCE_H
#define ORVANE_LINES_LINE_MERGING_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "components/component_list.h"
#include "components/label_table.h"
#include "lines/line_merging.h"
#include "lines/line_records.h"

namespace line_merging_reference {

// The line number of every chain: all pairs (i, j), i < j, in order, then the renumbering.
inline std::vector<int32_t> all_pairs_line_numbers(const LineRecordList& chains) {
  const int32_t n = chains.count;
  std::vector<int32_t> parent(size_t(n), 0);
  for (int32_t k = 0; k < n; ++k) parent[size_t(k)] = k;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      const LineRecord& a = chains.items[i];
      const LineRecord& b = chains.items[j];
      if (overlap_permille(a.top, a.bottom, b.top, b.bottom) > kMergeOverlapPermille) {
        const int32_t rj = label_root(parent.data(), j);
        const int32_t ri = label_root(parent.data(), i);
        if (ri < rj) parent[size_t(rj)] = ri;
      }
    }
  }
  label_resolve(parent.data(), n);
  return parent;
}

struct ExpectedLine {
  std::vector<int32_t> members;
  int32_t left = kEmptyBoxMin, right = 0, top = kEmptyBoxMin, bottom = 0;
};

// Chain records held in vectors; list() hands out a view of them.
class ChainSet {
 public:
  // Adds a chain with these members and this box (an empty box when it has no members).
  void add(std::vector<int32_t> members, int32_t left, int32_t right, int32_t top,
           int32_t bottom) {
    members_.push_back(std::move(members));
    boxes_.push_back({left, right, top, bottom});
  }
  void add_empty() { add({}, kEmptyBoxMin, 0, kEmptyBoxMin, 0); }
  int32_t size() const { return int32_t(members_.size()); }

  // Reorders the chains by the permutation order (new chain k = old chain order[k]).
  void permute(const std::vector<int32_t>& order) {
    std::vector<std::vector<int32_t>> m;
    std::vector<Box> b;
    for (int32_t k : order) {
      m.push_back(members_[size_t(k)]);
      b.push_back(boxes_[size_t(k)]);
    }
    members_ = std::move(m);
    boxes_ = std::move(b);
  }

  LineRecordList list() {
    records_.clear();
    for (size_t k = 0; k < members_.size(); ++k) {
      records_.push_back(LineRecord{members_[k].empty() ? nullptr : members_[k].data(),
                                    int32_t(members_[k].size()), boxes_[k].left,
                                    boxes_[k].right, boxes_[k].top, boxes_[k].bottom, 0});
    }
    return LineRecordList{int32_t(records_.size()), records_.data()};
  }

  // The lines that the given chain line numbers make.
  std::vector<ExpectedLine> lines_from_numbers(const std::vector<int32_t>& numbers) const {
    int32_t count = 0;
    for (int32_t v : numbers) count = std::max(count, v + 1);
    std::vector<ExpectedLine> lines(static_cast<size_t>(count));
    for (size_t k = 0; k < numbers.size(); ++k) {
      ExpectedLine& line = lines[size_t(numbers[k])];
      line.members.insert(line.members.end(), members_[k].begin(), members_[k].end());
      line.left = std::min(line.left, boxes_[k].left);
      line.right = std::max(line.right, boxes_[k].right);
      line.top = std::min(line.top, boxes_[k].top);
      line.bottom = std::max(line.bottom, boxes_[k].bottom);
    }
    return lines;
  }

 private:
  struct Box {
    int32_t left, right, top, bottom;
  };
  std::vector<std::vector<int32_t>> members_;
  std::vector<Box> boxes_;
  std::vector<LineRecord> records_;
};

// Chains like those of a page of text: rows of chains at a line pitch, word groups of a
// few members, with some one-row rules, some tall figures and some chains without
// members. The chains come in page order or, when shuffled, in random order.
inline ChainSet text_like_chains(int32_t n, std::mt19937& rng, bool shuffled = false,
                                 int32_t pitch = 0) {
  auto uniform = [&rng](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  if (pitch <= 0) pitch = uniform(20, 70);
  const int32_t columns = uniform(1, 8);
  const int32_t per_line = uniform(2, 12);
  ChainSet set;
  int32_t next_member = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t line = k / (per_line * columns);
    const int32_t x = (k % (per_line * columns)) * 60;
    const int32_t roll = uniform(0, 99);
    if (roll < 2) {
      set.add_empty();
      continue;
    }
    int32_t top = line * pitch + uniform(-3, 3) + pitch;
    int32_t height = pitch * uniform(40, 80) / 100;
    if (roll < 5) height = 1;                               // a rule
    if (roll >= 97) height = uniform(pitch * 2, pitch * 30);  // a figure
    if (roll >= 5 && roll < 20) top -= pitch / 4;           // an ascender-only group
    std::vector<int32_t> members;
    const int32_t m = uniform(1, 3);
    for (int32_t i = 0; i < m; ++i) members.push_back(next_member++);
    set.add(std::move(members), x, x + 50, top, top + height - 1);
  }
  if (shuffled) {
    std::vector<int32_t> order(size_t(set.size()));
    for (int32_t k = 0; k < set.size(); ++k) order[size_t(k)] = k;
    std::shuffle(order.begin(), order.end(), rng);
    set.permute(order);
  }
  return set;
}

// Chains with tops spread over top_range rows and lengths of 1 .. max_length rows.
inline ChainSet scattered_chains(int32_t n, int32_t top_range, int32_t max_length,
                                 std::mt19937& rng) {
  ChainSet set;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t top = int32_t(rng() % uint32_t(top_range));
    const int32_t length = 1 + int32_t(rng() % uint32_t(max_length));
    set.add({k}, 0, 10, top, top + length - 1);
  }
  return set;
}

}  // namespace line_merging_reference

#endif  // ORVANE_LINES_LINE_MERGING_REFERENCE_H
