#include "lines/line_merging.h"

#include <algorithm>

#include "components/label_table.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

// Row span of a chain; a chain without members has an empty box (top > bottom).
bool has_rows(const LineRecord& r) { return r.bottom >= r.top; }

int64_t row_length(const LineRecord& r) { return int64_t{r.bottom} - r.top + 1; }

// Per mille that two chains must at least share to join, and the rest of a thousand.
constexpr int64_t kJoinPermille = kMergeOverlapPermille + 1;
constexpr int64_t kRestPermille = 1000 - kJoinPermille;

// Weighs one pair (i < j) and joins the set of j to the set of i when they overlap enough
// and i's set has the smaller root.
void weigh_pair(const LineRecord* items, int32_t* parent, int32_t i, int32_t j) {
  if (!overlap_exceeds(items[i].top, items[i].bottom, items[j].top, items[j].bottom,
                       kMergeOverlapPermille)) {
    return;
  }
  const int32_t rj = label_root(parent, j);
  const int32_t ri = label_root(parent, i);
  if (ri < rj) parent[rj] = ri;
}

// The pair scan. Every pair (i, j), i < j, that can pass the threshold is weighed in the
// order i = 0 .. n-1, and for each i, j = i+1 .. n-1; the others change nothing.
//
// Which pairs can pass: the overlap is the smaller of 1000 e / a and 1000 e / b, truncated,
// for lengths a (chain i) and b (chain j) sharing e rows, so passing needs
// 1000 e >= 651 a and 1000 e >= 651 b. As e <= a and e <= b, that needs 651 b <= 1000 a and
// 651 a <= 1000 b. As e <= a - (top(j) - top(i)), it needs top(j) - top(i) <= 349 a / 1000;
// as e <= b - (top(i) - top(j)) and b <= 1000 a / 651, it needs top(i) - top(j) <= 349 a / 651.
// Chains without rows never overlap anything.
//
// So the chains are ordered by top once; for each i the chains whose tops fall into that
// window and whose lengths fit are gathered, sorted by chain number and weighed.
// Returns 0, or 1 when memory runs out.
int32_t scan_pairs(const LineRecordList* chains, int32_t* parent) {
  const int32_t n = chains->count;
  const LineRecord* items = chains->items;
  int32_t* by_top = zero_alloc_array<int32_t>(n);
  int32_t* window = zero_alloc_array<int32_t>(n);
  if (by_top == nullptr || window == nullptr) {
    zero_free(by_top);
    zero_free(window);
    return STATUS_OUT_OF_MEMORY;
  }
  int32_t ranked = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (has_rows(items[k])) by_top[ranked++] = k;
  }
  std::sort(by_top, by_top + ranked, [items](int32_t a, int32_t b) {
    return items[a].top != items[b].top ? items[a].top < items[b].top : a < b;
  });

  for (int32_t i = 0; i < n; ++i) {
    if (!has_rows(items[i])) continue;
    const int64_t length = row_length(items[i]);
    // One row of slack on either side keeps the bounds safe from their rounding.
    const int64_t lowest_top = int64_t{items[i].top} - kRestPermille * length / kJoinPermille - 1;
    const int64_t highest_top = int64_t{items[i].top} + kRestPermille * length / 1000 + 1;
    const int32_t* first = std::lower_bound(
        by_top, by_top + ranked, lowest_top,
        [items](int32_t k, int64_t top) { return int64_t{items[k].top} < top; });
    int32_t gathered = 0;
    for (const int32_t* p = first; p != by_top + ranked && items[*p].top <= highest_top; ++p) {
      const int64_t other = row_length(items[*p]);
      if (*p > i && kJoinPermille * other <= 1000 * length &&
          kJoinPermille * length <= 1000 * other) {
        window[gathered++] = *p;
      }
    }
    std::sort(window, window + gathered);
    for (int32_t g = 0; g < gathered; ++g) weigh_pair(items, parent, i, window[g]);
  }
  zero_free(by_top);
  zero_free(window);
  return STATUS_OK;
}

}  // namespace

void append_line_record(LineRecord* line, const LineRecord* chain) {
  if (chain->left < line->left) line->left = chain->left;
  if (chain->right > line->right) line->right = chain->right;
  if (chain->top < line->top) line->top = chain->top;
  if (chain->bottom > line->bottom) line->bottom = chain->bottom;
  for (int32_t m = 0; m < chain->member_count; ++m) {
    line->members[line->filled + m] = chain->members[m];
  }
  line->filled += chain->member_count;
}

int32_t merge_chains_into_lines(const LineRecordList* chains, LineRecordList* lines) {
  if (lines == nullptr) return STATUS_MISSING_ARGUMENT;
  if (chains == nullptr || chains->count <= 0 || chains->items == nullptr) {
    return STATUS_NO_CHAIN;
  }
  lines->count = 0;
  lines->items = nullptr;
  const int32_t n = chains->count;

  int32_t* parent = zero_alloc_array<int32_t>(n);
  if (parent == nullptr) return STATUS_OUT_OF_MEMORY;
  for (int32_t k = 0; k < n; ++k) parent[k] = k;
  if (scan_pairs(chains, parent) != STATUS_OK) {
    zero_free(parent);
    return STATUS_OUT_OF_MEMORY;
  }
  // Every chain's line number; lines numbered by their smallest chain.
  const int32_t line_count = label_resolve(parent, n);
  if (line_count < 0) {
    zero_free(parent);
    return STATUS_OUT_OF_MEMORY;
  }

  lines->items = zero_alloc_array<LineRecord>(line_count);
  int32_t* tally = zero_alloc_array<int32_t>(line_count);
  if (lines->items == nullptr || tally == nullptr) {
    zero_free(tally);
    zero_free(parent);
    release_line_records(lines);
    return STATUS_OUT_OF_MEMORY;
  }
  lines->count = line_count;
  for (int32_t k = 0; k < n; ++k) tally[parent[k]] += chains->items[k].member_count;
  for (int32_t l = 0; l < line_count; ++l) {
    LineRecord& line = lines->items[l];
    line.member_count = tally[l];
    line.left = kEmptyBoxMin;
    line.right = 0;
    line.top = kEmptyBoxMin;
    line.bottom = 0;
    line.filled = 0;
    if (tally[l] == 0) continue;
    line.members = zero_alloc_array<int32_t>(tally[l]);
    if (line.members == nullptr) {
      zero_free(tally);
      zero_free(parent);
      release_line_records(lines);
      return STATUS_OUT_OF_MEMORY;
    }
  }
  zero_free(tally);
  for (int32_t k = 0; k < n; ++k) append_line_record(&lines->items[parent[k]], &chains->items[k]);
  zero_free(parent);
  return STATUS_OK;
}
