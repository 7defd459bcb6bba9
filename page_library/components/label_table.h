// Label tables (a union-find forest of integer labels without ranks), their
// renumbering, and the per-mille overlap of two closed intervals. Shared by the
// labelling, the grouping and the line merging.
#ifndef ORVANE_COMPONENTS_LABEL_TABLE_H
#define ORVANE_COMPONENTS_LABEL_TABLE_H

#include <cstdint>

// Sets array[0 .. count-1] to value. A count of 0 or less writes nothing.
void fill_int_array(int32_t* array, int32_t value, int32_t count);

// Follows parent links from label to the root (an entry holding its own number).
// The table is not changed. Inline: the labelling calls it for every run.
inline int32_t label_root(const int32_t* table, int32_t label) {
  while (table[label] != label) label = table[label];
  return label;
}

// The same root, with path compression: every entry from label's parent up to the root
// ends up holding the root; label's own entry is left as it was. Iterative: safe on
// chains as long as the table.
int32_t label_root_compress(int32_t* table, int32_t label);

// Renumbers entries 0 .. n-1 (values in 0 .. n) to 0, 1, 2, ... in order of first
// appearance. Returns the number of sets, or -1 (table unchanged) when the scratch table
// of n + 1 entries cannot be allocated.
int32_t label_compact(int32_t* table, int32_t n);

// For i = 0 .. n-1: table[i] = label_root_compress(table, i); then label_compact.
// Returns the number of sets or -1 (entries already replaced by their roots).
int32_t label_resolve(int32_t* table, int32_t n);

// As label_compact, over entries 1 .. n-1 only; entry 0 keeps its value.
int32_t label_compact_from_one(int32_t* table, int32_t n);

// As label_resolve, over entries 1 .. n-1 only; entry 0 keeps its value.
int32_t label_resolve_from_one(int32_t* table, int32_t n);

// a × b / c without overflow, truncated toward zero; -1 when c is 0.
int32_t scaled_ratio(int32_t a, int32_t b, int32_t c);

// Overlap of the closed intervals [a0, a1] and [b0, b1] in per mille of the longer one,
// truncated; 0 when they are disjoint, 1000 only when they are equal.
int32_t overlap_permille(int32_t a0, int32_t a1, int32_t b0, int32_t b1);

// overlap_permille(a0, a1, b0, b1) > permille, without dividing: for intervals that are
// not empty, the overlap exceeds permille exactly when the common rows, times 1000, reach
// permille + 1 times the length of each interval. Other intervals take the measure itself.
inline bool overlap_exceeds(int32_t a0, int32_t a1, int32_t b0, int32_t b1, int32_t permille) {
  if (a1 < a0 || b1 < b0) return overlap_permille(a0, a1, b0, b1) > permille;
  if (a1 < b0 || b1 < a0) return permille < 0;
  const int64_t common = int64_t{a1 < b1 ? a1 : b1} - (a0 > b0 ? a0 : b0) + 1;
  const int64_t least = int64_t{permille} + 1;
  return common * 1000 >= least * (int64_t{a1} - a0 + 1) &&
         common * 1000 >= least * (int64_t{b1} - b0 + 1);
}

#endif  // ORVANE_COMPONENTS_LABEL_TABLE_H
