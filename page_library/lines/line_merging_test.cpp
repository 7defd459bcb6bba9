/*
 * Tests merge_chains_into_lines on chain sets made with ChainSet. Each case merges the chains and
 * checks the line count, each line's members in order, its box and that filled equals
 * member_count. Random inputs are compared with the all-pairs reference scan, and the 650 per
 * mille threshold is checked exhaustively for pair lengths up to 40. Allocation failures are
 * injected one by one to show that the output stays empty and nothing leaks. Every successful
 * merge's output is freed with release_line_records.
 */
#include "lines/line_merging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "components/label_table.h"
#include "frame/allocator.h"
#include "frame/status.h"
#include "lines/line_merging_reference.h"

namespace {

using line_merging_reference::ChainSet;
using line_merging_reference::all_pairs_line_numbers;

// Copies a record's members into a vector; null members give an empty vector, so a record without
// members compares equal to {}.
std::vector<int32_t> members_of(const LineRecord& r) {
  return r.members == nullptr ? std::vector<int32_t>{}
                              : std::vector<int32_t>(r.members, r.members + r.member_count);
}

// Chain i spans the given rows and holds the members 2i and 2i + 1.
ChainSet chains_with_rows(const std::vector<std::pair<int32_t, int32_t>>& rows) {
  ChainSet set;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t k = int32_t(i);
    // Chain k covers columns 10k to 10k + 5, so expected members and boxes follow from k alone: k
    // = 2 gives members {4, 5} and columns 20 to 25.
    set.add({2 * k, 2 * k + 1}, 10 * k, 10 * k + 5, rows[i].first, rows[i].second);
  }
  return set;
}

struct MergeCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> rows;  // row interval of each chain
  // Each inner list names the chains whose members, concatenated in this order, form one output
  // line.
  std::vector<std::vector<int32_t>> lines;        // chains of each line, in line order
};

TEST(LineMerging, MergesStronglyOverlappingChainsInChainOrder) {
  // In the first case chains 0 and 2 share 8 of 10 rows, as do 1 and 2, while 0 and 1 share 6. The
  // expected lines show that joining depends on chain order and is not a transitive closure.
  const MergeCase cases[] = {
      {"chain 1 stays out of the set that chain 2 joined first",
       {{0, 9}, {4, 13}, {2, 11}}, {{0, 2}, {1}}},
      {"the same intervals with the middle one first form one line",
       {{2, 11}, {0, 9}, {4, 13}}, {{0, 1, 2}}},
      {"13 of 20 rows shared is 650 per mille and stays apart", {{0, 19}, {7, 26}}, {{0}, {1}}},
      {"14 of 20 rows shared is 700 per mille and joins", {{0, 19}, {6, 25}}, {{0, 1}}},
      {"lines are numbered by their smallest chain",
       {{0, 9}, {100, 109}, {200, 209}, {100, 109}}, {{0}, {1, 3}, {2}}},
      {"a single chain is a single line", {{5, 9}}, {{0}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChainSet set = chains_with_rows(c.rows);
    LineRecordList chains = set.list();
    LineRecordList lines{};
    ASSERT_EQ(merge_chains_into_lines(&chains, &lines), STATUS_OK);
    ASSERT_EQ(lines.count, int32_t(c.lines.size()));
    for (size_t l = 0; l < c.lines.size(); ++l) {
      SCOPED_TRACE(l);
      const LineRecord& line = lines.items[l];
      std::vector<int32_t> expected_members;
      // Starts from the empty box a record is created with (kEmptyBoxMin for left and top, 0 for
      // right and bottom) and widens it by min and max over each expected chain.
      LineRecord box{nullptr, 0, kEmptyBoxMin, 0, kEmptyBoxMin, 0, 0};
      for (int32_t k : c.lines[l]) {
        // A line's members are expected as each chain's pair 2k, 2k + 1, in the chain order of the
        // case.
        expected_members.push_back(2 * k);
        expected_members.push_back(2 * k + 1);
        box.left = std::min(box.left, 10 * k);
        box.right = std::max(box.right, 10 * k + 5);
        box.top = std::min(box.top, c.rows[size_t(k)].first);
        box.bottom = std::max(box.bottom, c.rows[size_t(k)].second);
      }
      EXPECT_EQ(members_of(line), expected_members);
      // filled must reach member_count, so every member was copied in.
      EXPECT_EQ(line.filled, line.member_count);
      EXPECT_EQ(line.left, box.left);
      EXPECT_EQ(line.right, box.right);
      EXPECT_EQ(line.top, box.top);
      EXPECT_EQ(line.bottom, box.bottom);
    }
    release_line_records(&lines);
  }
}

// The sentinel output (count 1, items pointing at a local record) shows that a refused call writes
// nothing to the output.
TEST(LineMerging, NoChainLeavesTheOutputUntouched) {
  LineRecord sentinel{};
  LineRecordList lines{1, &sentinel};
  LineRecordList empty{};
  EXPECT_EQ(merge_chains_into_lines(&empty, &lines), STATUS_NO_CHAIN);
  EXPECT_EQ(merge_chains_into_lines(nullptr, &lines), STATUS_NO_CHAIN);
  EXPECT_EQ(lines.count, 1);
  EXPECT_EQ(lines.items, &sentinel);
  // With empty input and a null output the result is STATUS_MISSING_ARGUMENT, so the null output
  // is checked before the empty input.
  EXPECT_EQ(merge_chains_into_lines(&empty, nullptr), STATUS_MISSING_ARGUMENT);
}

// Compares the merge with the all-pairs scan, line by line: count, members, boxes.
void expect_same_as_all_pairs(ChainSet& set) {
  LineRecordList chains = set.list();
  // The reference scan weighs every pair of chains; its line numbers are turned into expected
  // members and boxes for comparison.
  const std::vector<line_merging_reference::ExpectedLine> expected =
      set.lines_from_numbers(all_pairs_line_numbers(chains));
  LineRecordList lines{};
  ASSERT_EQ(merge_chains_into_lines(&chains, &lines), STATUS_OK);
  ASSERT_EQ(lines.count, int32_t(expected.size()));
  for (int32_t l = 0; l < lines.count; ++l) {
    const LineRecord& got = lines.items[l];
    const line_merging_reference::ExpectedLine& want = expected[size_t(l)];
    EXPECT_EQ(members_of(got), want.members) << "line " << l;
    EXPECT_EQ(got.left, want.left) << "line " << l;
    EXPECT_EQ(got.right, want.right) << "line " << l;
    EXPECT_EQ(got.top, want.top) << "line " << l;
    EXPECT_EQ(got.bottom, want.bottom) << "line " << l;
    EXPECT_EQ(got.filled, got.member_count) << "line " << l;
  }
  release_line_records(&lines);
}

TEST(LineMerging, SkippingPairsThatCannotJoinGivesTheAllPairsResult) {
  // The fixed seed makes every trial reproducible; trial % 4 cycles through the four input shapes.
  std::mt19937 rng(20261214);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int kind = trial % 4;
    const int32_t n = 1 + int32_t(rng() % 400);
    ChainSet set;
    if (kind == 0) {
      set = line_merging_reference::text_like_chains(n, rng);
    } else if (kind == 1) {
      set = line_merging_reference::text_like_chains(n, rng, /*shuffled=*/true);
    } else if (kind == 2) {
      set = line_merging_reference::scattered_chains(n, 600, 300, rng);
    } else {
      set = line_merging_reference::scattered_chains(n, 20, 20, rng);  // many ties
    }
    expect_same_as_all_pairs(set);
    // Stops at the first failing trial so one fault does not repeat in up to 300 traces.
    if (HasFailure()) return;
  }
}

TEST(LineMerging, TwoChainsJoinExactlyWhenTheyOverlapByMoreThan650PerMille) {
  // Every pair of lengths up to 40 rows at every offset at which they can touch: the
  // pairs that the scan leaves unweighed must be exactly those that could not join.
  for (int32_t a = 1; a <= 40; ++a) {
    for (int32_t b = 1; b <= 40; ++b) {
      // Offset -b puts b's last row at 99, just above a's first row 100; offset a puts b's first
      // row just below a's last row.
      for (int32_t offset = -b; offset <= a; ++offset) {
        const int32_t top_a = 100, top_b = 100 + offset;
        // Joining needs strictly more than kMergeOverlapPermille, so a pair at exactly 650 per
        // mille stays apart.
        const bool joins =
            overlap_permille(top_a, top_a + a - 1, top_b, top_b + b - 1) > kMergeOverlapPermille;
        // Both chain orders must give the same count, so the outcome for two chains does not
        // depend on which comes first.
        for (bool swapped : {false, true}) {
          ChainSet set = swapped ? chains_with_rows({{top_b, top_b + b - 1}, {top_a, top_a + a - 1}})
                                 : chains_with_rows({{top_a, top_a + a - 1}, {top_b, top_b + b - 1}});
          LineRecordList chains = set.list();
          LineRecordList lines{};
          ASSERT_EQ(merge_chains_into_lines(&chains, &lines), STATUS_OK);
          ASSERT_EQ(lines.count, joins ? 1 : 2)
              << "lengths " << a << " and " << b << ", offset " << offset;
          release_line_records(&lines);
        }
      }
    }
  }
}

TEST(LineMerging, EveryAllocationFailureLeavesAnEmptyListAndNoLeak) {
  ChainSet set = chains_with_rows({{0, 9}, {4, 13}, {2, 11}, {50, 60}});
  LineRecordList chains = set.list();
  int32_t failures = 0;
  // Raises n until the merge succeeds; every earlier run must report STATUS_OUT_OF_MEMORY, leave
  // lines empty and leave the outstanding allocation count unchanged.
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    const int64_t before = alloc_outstanding();
    LineRecordList lines{};
    alloc_fail_at(n);
    const int32_t status = merge_chains_into_lines(&chains, &lines);
    alloc_fail_at(0);
    if (status == STATUS_OK) {
      // Chains 0 to 2 make two lines, as in the first merge case, and chain 3 in rows 50 to 60
      // stays alone.
      EXPECT_EQ(lines.count, 3);
      release_line_records(&lines);
      EXPECT_EQ(alloc_outstanding(), before);
      break;
    }
    ++failures;
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(lines.count, 0);
    EXPECT_EQ(lines.items, nullptr);
    EXPECT_EQ(alloc_outstanding(), before);
  }
  // Parent table, the scan's two tables, renumbering scratch, record array, tally table
  // and three members arrays.
  EXPECT_EQ(failures, 9);
}

}  // namespace
