/*
 * Tests the label-table helpers with worked values: overlap_permille on hand-computed cases in
 * both argument orders, and overlap_exceeds against overlap_permille over every small interval
 * pair and two long ones. It also covers scaled_ratio rounding and overflow, fill_int_array
 * bounds, resolving and renumbering small forests, compressing a two-million-long chain, and the
 * state left when the renumbering's scratch allocation fails.
 */
#include "components/label_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame/allocator.h"

namespace {

struct OverlapCase {
  int32_t a0, a1, b0, b1, permille;
};

// Lengths are inclusive and the smaller ratio wins. {0, 2, 0, 6} shares 3 rows, giving 3000 / 3 =
// 1000 and 3000 / 7 = 428, so the result is 428. {0, 99, 0, 98} shares 99 rows, giving 990 and
// 1000.
const OverlapCase kOverlapCases[] = {
    {0, 9, 5, 14, 500},  {0, 9, 0, 99, 100},    {0, 2, 0, 6, 428},  // 3000 / 7 truncated
    {0, 9, 9, 20, 83},   {0, 9, 10, 20, 0},     {10, 20, 0, 9, 0},  {3, 17, 3, 17, 1000},
    {0, 0, 0, 0, 1000},  {-5, 4, 0, 9, 500},    {0, 99, 0, 98, 990},
};

TEST(OverlapPermille, MeasuresAgainstTheLongerIntervalInBothArgumentOrders) {
  for (const OverlapCase& c : kOverlapCases) {
    EXPECT_EQ(overlap_permille(c.a0, c.a1, c.b0, c.b1), c.permille)
        << c.a0 << ".." << c.a1 << " with " << c.b0 << ".." << c.b1;
    EXPECT_EQ(overlap_permille(c.b0, c.b1, c.a0, c.a1), c.permille)
        << c.b0 << ".." << c.b1 << " with " << c.a0 << ".." << c.a1;
  }
}

TEST(OverlapExceeds, AgreesWithTheMeasureForEveryPairOfSmallIntervals) {
  // Every pair of intervals within -3 .. 12, empty and reversed ones included, against the
  // thresholds the grouping and the merging use and the extremes.
  for (int32_t a0 = -3; a0 <= 12; ++a0) {
    for (int32_t a1 = -3; a1 <= 12; ++a1) {
      for (int32_t b0 = -3; b0 <= 12; ++b0) {
        for (int32_t b1 = -3; b1 <= 12; ++b1) {
          for (int32_t permille : {-1, 0, 83, 499, 500, 551, 650, 999, 1000}) {
            ASSERT_EQ(overlap_exceeds(a0, a1, b0, b1, permille),
                      overlap_permille(a0, a1, b0, b1) > permille)
                << a0 << ".." << a1 << " with " << b0 << ".." << b1 << ", " << permille;
          }
        }
      }
    }
  }
  // Long intervals, where 1000 times the common rows needs more than 32 bits.
  EXPECT_EQ(overlap_exceeds(0, 3000000, 1000000, 4000000, 650),
            overlap_permille(0, 3000000, 1000000, 4000000) > 650);
  // Here the 2999001 common rows times 1000 go beyond the 32-bit range.
  EXPECT_EQ(overlap_exceeds(0, 3000000, 1000, 3000000, 650),
            overlap_permille(0, 3000000, 1000, 3000000) > 650);
}

TEST(ScaledRatio, TruncatesTowardZeroWithoutOverflow) {
  struct Case { int32_t a, b, c, result; };
  // 2000000000 × 1000 needs 64 bits before dividing by 2000000001 gives 999; -2000 / 3 truncates
  // toward zero to -666.
  const Case cases[] = {
      {7, 1000, 0, -1},
      {2, 1000, 3, 666},
      {3000000, 1000, 3000000, 1000},
      {3000000, 1000, 7000000, 428},
      {2000000000, 1000, 2000000001, 999},
      {-2, 1000, 3, -666},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaled_ratio(c.a, c.b, c.c), c.result) << c.a << " x " << c.b << " / " << c.c;
  }
}

TEST(FillIntArray, FillsExactlyCountEntries) {
  std::vector<int32_t> a = {9, 9, 9, 9};
  // Counts of 0 and below must write nothing.
  fill_int_array(a.data(), 4, 0);
  fill_int_array(a.data(), 4, -3);
  EXPECT_EQ(a, (std::vector<int32_t>{9, 9, 9, 9}));
  fill_int_array(a.data(), -1, 3);
  EXPECT_EQ(a, (std::vector<int32_t>{-1, -1, -1, 9}));
}

struct TableCase {
  const char* name;
  int32_t (*operation)(int32_t*, int32_t);
  std::vector<int32_t> before;
  std::vector<int32_t> after;
  int32_t sets;
};

TEST(LabelTable, ResolvesAndRenumbersInOrderOfFirstAppearance) {
  // In the root-last case, resolving gives {4, 4, 2, 2, 4}, and renumbering by first appearance
  // maps 4 to 0 and 2 to 1. In the from-one cases entry 0 is never read, so 77 is never used as a
  // scratch index.
  const TableCase cases[] = {
      {"compact", label_compact, {0, 5, 5, 2, 0}, {0, 1, 1, 2, 0}, 3},
      {"resolve", label_resolve, {0, 0, 1, 3, 3}, {0, 0, 0, 1, 1}, 2},
      // The root of a set does not decide its number: the set of index 0 comes first.
      {"resolve, root last", label_resolve, {4, 0, 2, 2, 4}, {0, 0, 1, 1, 0}, 2},
      // Entry 0 is left alone; the set holding label 1 is numbered 0.
      {"resolve from one", label_resolve_from_one, {77, 3, 1, 3, 2}, {77, 0, 0, 0, 0}, 1},
      {"resolve from one, two sets", label_resolve_from_one, {0, 2, 2, 3, 1, 5},
       {0, 0, 0, 1, 0, 2}, 3},
      {"compact from one", label_compact_from_one, {9, 4, 4, 1}, {9, 0, 0, 1}, 2},
      {"compact from one, n = 1", label_compact_from_one, {5}, {5}, 0},
  };
  for (const TableCase& c : cases) {
    std::vector<int32_t> table = c.before;
    EXPECT_EQ(c.operation(table.data(), int32_t(table.size())), c.sets) << c.name;
    EXPECT_EQ(table, c.after) << c.name;
  }
  EXPECT_EQ(alloc_outstanding(), 0);
}

TEST(LabelTable, RootCompressionFlattensALongChainIteratively) {
  // A chain as long as the table: i -> i - 1, root 0. A recursive walk this deep would
  // overflow the stack.
  const int32_t n = 2000000;
  std::vector<int32_t> table(n);
  for (int32_t i = 0; i < n; ++i) table[i] = i == 0 ? 0 : i - 1;
  EXPECT_EQ(label_root(table.data(), n - 1), 0);
  EXPECT_EQ(table[n - 1], n - 2);  // label_root does not write

  // The second, iterative walk rewrites entries 0 .. n-2 to the root, starting from the parent
  // n-2.
  EXPECT_EQ(label_root_compress(table.data(), n - 1), 0);
  EXPECT_EQ(table[n - 1], n - 2) << "the label's own entry is left as it was";
  for (int32_t i = 0; i < n - 1; ++i) ASSERT_EQ(table[i], 0) << i;

  std::vector<int32_t> chain(n);
  for (int32_t i = 0; i < n; ++i) chain[i] = i == 0 ? 0 : i - 1;
  // Unlike the compression above, label_resolve also rewrites the last entry, leaving a single
  // set.
  EXPECT_EQ(label_resolve(chain.data(), n), 1);
  EXPECT_EQ(chain[n - 1], 0);
}

TEST(LabelTable, ScratchFailureReportsMinusOneAndKeepsTheTable) {
  const int64_t before = alloc_outstanding();
  std::vector<int32_t> table = {0, 5, 5, 2, 0};
  alloc_fail_at(1);
  // label_compact asks for its scratch table before writing anything, so a failure leaves the
  // table untouched.
  EXPECT_EQ(label_compact(table.data(), 5), -1);
  EXPECT_EQ(table, (std::vector<int32_t>{0, 5, 5, 2, 0}));

  std::vector<int32_t> forest = {0, 2, 3, 3};
  // label_resolve_from_one writes the roots before compacting, so the chain 1 -> 2 -> 3 already
  // points at 3 when the scratch allocation fails and -1 comes back.
  alloc_fail_at(1);
  EXPECT_EQ(label_resolve_from_one(forest.data(), 4), -1);
  EXPECT_EQ(forest, (std::vector<int32_t>{0, 3, 3, 3})) << "entries already hold their roots";
  alloc_fail_at(0);
  EXPECT_EQ(alloc_outstanding(), before);
}

}  // namespace
