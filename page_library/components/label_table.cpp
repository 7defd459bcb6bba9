/*
 * Implements the label-table helpers: finding a root with path compression, resolving every entry
 * to its root, and renumbering the roots densely in order of first appearance, plus overflow-free
 * scaling and interval overlap. The resolve functions first point each entry at its root, then
 * pass the table to the shared compact_from. That step needs one scratch allocation, and if it
 * fails the roots are already written but left unnumbered.
 */
#include "components/label_table.h"

#include "frame/allocator.h"

void fill_int_array(int32_t* array, int32_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) array[i] = value;
}

int32_t label_root_compress(int32_t* table, int32_t label) {
  const int32_t parent = table[label];
  int32_t root = parent;
  while (table[root] != root) root = table[root];
  // Second walk: point every entry from the parent up to the root at the root.
  int32_t x = parent;
  // Saves table[x] before overwriting it so the walk can go on; the loop stops at the root, which
  // keeps its own number.
  while (x != root) {
    const int32_t next = table[x];
    table[x] = root;
    x = next;
  }
  return root;
}

namespace {

constexpr int32_t kPermille = 1000;

// Renumbers entries first .. n-1 in order of first appearance; see label_compact.
int32_t compact_from(int32_t* table, int32_t first, int32_t n) {
  if (n < 0) return 0;
  // Allocates one slot per possible value 0 .. n, where -1 means not yet numbered. For {0, 5, 5,
  // 2, 0} the values 0, 5 and 2 get 0, 1 and 2, and 3 is returned.
  int32_t* scratch = zero_alloc_array<int32_t>(static_cast<int64_t>(n) + 1);
  if (scratch == nullptr) return -1;
  fill_int_array(scratch, -1, n + 1);
  int32_t next = 0;
  for (int32_t i = first; i < n; ++i) {
    const int32_t value = table[i];
    if (scratch[value] < 0) scratch[value] = next++;
    table[i] = scratch[value];
  }
  zero_free(scratch);
  return next;
}

}  // namespace

int32_t label_compact(int32_t* table, int32_t n) { return compact_from(table, 0, n); }

int32_t label_resolve(int32_t* table, int32_t n) {
  for (int32_t i = 0; i < n; ++i) table[i] = label_root_compress(table, i);
  return label_compact(table, n);
}

int32_t label_compact_from_one(int32_t* table, int32_t n) { return compact_from(table, 1, n); }

int32_t label_resolve_from_one(int32_t* table, int32_t n) {
  for (int32_t i = 1; i < n; ++i) table[i] = label_root_compress(table, i);
  return label_compact_from_one(table, n);
}

int32_t scaled_ratio(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  // Forms the product in 64 bits, because 2000000000 × 1000 would overflow 32.
  return static_cast<int32_t>(static_cast<int64_t>(a) * b / c);
}

int32_t overlap_permille(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  if (a1 < b0 || b1 < a0) return 0;
  // Counts lengths inclusively; taking the smaller ratio measures against the longer interval. [0,
  // 9] and [9, 20] share 1 row, giving 100 and 83, so the result is 83.
  const int32_t common = (a1 < b1 ? a1 : b1) - (a0 > b0 ? a0 : b0) + 1;
  const int32_t pa = scaled_ratio(common, kPermille, a1 - a0 + 1);
  const int32_t pb = scaled_ratio(common, kPermille, b1 - b0 + 1);
  return pa < pb ? pa : pb;
}
