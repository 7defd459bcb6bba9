#include "lines/line_spacing.h"

#include "frame/allocator.h"
#include "frame/status.h"
#include "lines/line_merging.h"

namespace {

// Ranges of more members than this are partitioned; smaller ones are bubble-sorted.
constexpr int32_t kBubbleSortSpan = 8;
// The shorter part is always sorted first, so at most log2(count) + 1 ranges are pending.
constexpr int32_t kPendingRangeLimit = 48;

// How the sort reads keys and moves members. LeftKey reads the left of a member's Component
// through the node list; KeyList keeps the keys in a list of their own, one per position,
// that moves along with the members. Both give the same comparisons and the same moves, so
// the same order.
struct LeftKey {
  const ComponentList* components;
  const ChainNodeList* nodes;
  int32_t at(const int32_t* a, int32_t position) const {
    return components->items[nodes->items[a[position]].component].left;
  }
  void swap(int32_t, int32_t) const {}
  void put(int32_t, int32_t) const {}
};

struct KeyList {
  int32_t* keys;
  int32_t at(const int32_t*, int32_t position) const { return keys[position]; }
  void swap(int32_t p, int32_t q) const {
    const int32_t t = keys[p];
    keys[p] = keys[q];
    keys[q] = t;
  }
  void put(int32_t position, int32_t key) const { keys[position] = key; }
};

struct PendingRange {
  int32_t lo;
  int32_t hi;
};

void swap_positions(int32_t* a, int32_t p, int32_t q) {
  const int32_t t = a[p];
  a[p] = a[q];
  a[q] = t;
}

// Partitions a[lo .. hi] around its middle value; returns the pivot's final position.
template <typename Keys>
int32_t partition(int32_t* a, int32_t lo, int32_t hi, const Keys& key) {
  const int32_t mid = lo + (hi - lo) / 2;
  swap_positions(a, lo, mid);
  key.swap(lo, mid);
  const int32_t pivot = a[lo];
  const int32_t pivot_key = key.at(a, lo);
  int32_t i = lo + 1;
  int32_t j = hi;
  for (;;) {
    while (i < j && key.at(a, i) < pivot_key) ++i;
    if (i > j) break;
    while (pivot_key < key.at(a, j)) {
      --j;
      if (j < i) break;
    }
    if (i >= j) break;
    swap_positions(a, i, j);
    key.swap(i, j);
    ++i;
    --j;
  }
  key.put(lo, key.at(a, j));
  a[lo] = a[j];
  a[j] = pivot;
  key.put(j, pivot_key);
  return j;
}

template <typename Keys>
void bubble_sort(int32_t* a, int32_t lo, int32_t hi, const Keys& key) {
  for (int32_t len = hi - lo; len > 0; --len) {
    bool swapped = false;
    for (int32_t p = lo; p < lo + len; ++p) {
      if (key.at(a, p + 1) < key.at(a, p)) {
        swap_positions(a, p, p + 1);
        key.swap(p, p + 1);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// The sort of sort_members_by_left, with keys read and moved by Keys.
template <typename Keys>
void sort_members(int32_t* members, int32_t count, const Keys& key) {
  if (members == nullptr || count < 2) return;
  PendingRange pending[kPendingRangeLimit];
  int32_t pending_count = 0;
  pending[pending_count++] = {0, count - 1};
  while (pending_count > 0) {
    const PendingRange range = pending[--pending_count];
    int32_t lo = range.lo;
    int32_t hi = range.hi;
    while (hi - lo >= kBubbleSortSpan) {
      const int32_t j = partition(members, lo, hi, key);
      if (j - lo <= hi - j) {
        if (j + 1 < hi) pending[pending_count++] = {j + 1, hi};
        hi = j - 1;
      } else {
        if (j - 1 > lo) pending[pending_count++] = {lo, j - 1};
        lo = j + 1;
      }
    }
    bubble_sort(members, lo, hi, key);
  }
}

// Smallest gap between neighbours in sorted order (0 for a single member) and largest
// height, the two figures of the spacing test.
bool passes_spacing_test(const int32_t* gaps, const int32_t* heights, int32_t n) {
  int32_t min_gap = 0;
  for (int32_t k = 0; k + 1 < n; ++k) {
    if (k == 0 || gaps[k] < min_gap) min_gap = gaps[k];
  }
  int32_t max_height = heights[0];
  for (int32_t k = 1; k < n; ++k) {
    if (heights[k] > max_height) max_height = heights[k];
  }
  return !(static_cast<double>(min_gap) > kTextGapPerHeight * static_cast<double>(max_height));
}

}  // namespace

void sort_members_by_left(int32_t* members, int32_t count, const ComponentList* components,
                          const ChainNodeList* nodes) {
  sort_members(members, count, LeftKey{components, nodes});
}

int32_t mark_text_line(LineRecord* line, ComponentList* components, int32_t line_number,
                       const ChainNodeList* nodes) {
  if (line == nullptr || components == nullptr || nodes == nullptr) {
    return STATUS_MISSING_ARGUMENT;
  }
  const int32_t n = line->member_count;
  if (n <= 0) return STATUS_OK;  // nothing to mark

  int32_t* gaps = zero_alloc_array<int32_t>(n);
  int32_t* heights = gaps != nullptr ? zero_alloc_array<int32_t>(n) : nullptr;
  if (heights == nullptr) {
    zero_free(gaps);
    release_line_record(line);
    return STATUS_OUT_OF_MEMORY;
  }
  // While the members are sorted, the heights list holds their keys, which move with them:
  // the same order as sort_members_by_left, without looking every key up through the node
  // and the Component again.
  for (int32_t k = 0; k < n; ++k) {
    heights[k] = components->items[nodes->items[line->members[k]].component].left;
  }
  sort_members(line->members, n, KeyList{heights});
  for (int32_t k = 0; k < n; ++k) {
    const Component& c = components->items[nodes->items[line->members[k]].component];
    heights[k] = c.last_row - c.first_row;
    if (k + 1 < n) {
      const Component& next = components->items[nodes->items[line->members[k + 1]].component];
      const int32_t gap = next.left - c.right;
      gaps[k] = gap < 0 ? 0 : gap;
    }
  }
  if (passes_spacing_test(gaps, heights, n)) {
    for (int32_t k = 0; k < n; ++k) {
      components->items[nodes->items[line->members[k]].component].line_index = line_number;
    }
  }
  zero_free(gaps);
  zero_free(heights);
  return STATUS_OK;
}

int32_t build_line_records(LineRecordList* lines, ComponentList* components,
                           const ChainNodeList* nodes, int32_t chain_count,
                           const int32_t* chain_labels) {
  if (lines == nullptr) return STATUS_MISSING_ARGUMENT;
  lines->count = 0;
  lines->items = nullptr;
  if (components == nullptr || nodes == nullptr) return STATUS_MISSING_ARGUMENT;

  LineRecordList chains{};
  int32_t status = collect_chain_members(&chains, nodes, chain_count, chain_labels);
  if (status == STATUS_OK) {
    for (int32_t i = 0; i < chains.count; ++i) {
      compute_member_box(&chains.items[i], components, nodes);
    }
    status = merge_chains_into_lines(&chains, lines);
  }
  for (int32_t i = 0; status == STATUS_OK && i < lines->count; ++i) {
    status = mark_text_line(&lines->items[i], components, i, nodes);
  }
  release_line_records(&chains);
  if (status != STATUS_OK) release_line_records(lines);
  return status;
}
