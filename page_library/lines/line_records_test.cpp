/*
 * Tests collect_chain_members, compute_member_box and the release functions on small NodeFixture
 * layouts. It covers member order, box widening, chains without nodes, refused arguments,
 * allocation failure at each step, and repeated or null release. Tests that build chain records
 * free them with release_line_records and, where they count allocations, check that none remain
 * outstanding.
 */
#include "lines/line_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame/allocator.h"
#include "frame/status.h"
#include "lines/lines_test_support.h"

namespace {

using lines_test::NodeFixture;

// A null members pointer gives an empty vector, so chains without nodes compare equal to {}.
std::vector<int32_t> members_of(const LineRecord& r) {
  return r.members == nullptr ? std::vector<int32_t>{}
                              : std::vector<int32_t>(r.members, r.members + r.member_count);
}

// Five nodes, chain labels 0, 1, 0, 2, 1.
struct FiveNodes {
  NodeFixture fixture;
  std::vector<int32_t> labels{0, 1, 0, 2, 1};
  FiveNodes() {
    // Each add gives a Component's left, right, first row and last row; nodes are numbered in the
    // order added.
    fixture.add(10, 14, 3, 3);
    fixture.add(40, 50, 0, 9);
    fixture.add(20, 30, 2, 8);
    fixture.add(0, 5, 100, 104);
    fixture.add(60, 62, 5, 20);
  }
};

TEST(LineRecords, ChainRecordsHoldTheirNodesInNodeOrder) {
  FiveNodes f;
  ChainNodeList nodes = f.fixture.nodes();
  LineRecordList chains{};
  // Labels 0, 1, 0, 2, 1 spread five nodes over three chains, two of which hold nodes that are not
  // adjacent.
  ASSERT_EQ(collect_chain_members(&chains, &nodes, 3, f.labels.data()), STATUS_OK);
  ASSERT_EQ(chains.count, 3);
  EXPECT_EQ(members_of(chains.items[0]), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(members_of(chains.items[1]), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(members_of(chains.items[2]), (std::vector<int32_t>{3}));
  // Chain records never have members copied in while merging, so filled stays 0.
  for (int32_t i = 0; i < chains.count; ++i) EXPECT_EQ(chains.items[i].filled, 0);
  release_line_records(&chains);
}

struct BoxCase {
  const char* name;
  std::vector<int32_t> members;
  int32_t left, right, top, bottom;
};

TEST(LineRecords, MemberBoxSpansTheMembersComponents) {
  FiveNodes f;
  ComponentList components = f.fixture.components();
  ChainNodeList nodes = f.fixture.nodes();
  // For members {1, 2, 4} the lefts are 40, 20 and 60, the rights 50, 30 and 62, the first rows 0,
  // 2 and 5 and the last rows 9, 8 and 20, giving the box 20, 62, 0, 20.
  const BoxCase cases[] = {
      {"no member keeps the empty box", {}, 2147483647, 0, 2147483647, 0},
      {"one member one row high", {0}, 10, 14, 3, 3},
      {"members widen by minimum and maximum", {1, 2, 4}, 20, 62, 0, 20},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> members = c.members;
    // The box is preset to zeros. A left of 20 in the third case then shows that
    // compute_member_box starts from the empty box rather than from the record's old values.
    LineRecord record{members.empty() ? nullptr : members.data(), int32_t(members.size()),
                      0, 0, 0, 0, 0};
    compute_member_box(&record, &components, &nodes);
    EXPECT_EQ(record.left, c.left);
    EXPECT_EQ(record.right, c.right);
    EXPECT_EQ(record.top, c.top);
    EXPECT_EQ(record.bottom, c.bottom);
  }
}

TEST(LineRecords, ChainWithoutNodesGetsNoMembersArray) {
  NodeFixture fixture;
  fixture.add(0, 10, 0, 9);
  fixture.add(20, 30, 0, 9);
  ChainNodeList nodes = fixture.nodes();
  // Labels {0, 2} among three chains leave chain 1 without nodes.
  const std::vector<int32_t> labels{0, 2};
  LineRecordList chains{};
  ASSERT_EQ(collect_chain_members(&chains, &nodes, 3, labels.data()), STATUS_OK);
  EXPECT_EQ(chains.items[1].member_count, 0);
  // No members array is allocated for an empty chain.
  EXPECT_EQ(chains.items[1].members, nullptr);
  EXPECT_EQ(members_of(chains.items[2]), (std::vector<int32_t>{1}));
  release_line_records(&chains);
}

TEST(LineRecords, RefusedArgumentsLeaveTheListEmpty) {
  FiveNodes f;
  ChainNodeList nodes = f.fixture.nodes();
  LineRecordList chains{};
  // Zero and negative chain counts are refused before nodes or labels are read.
  EXPECT_EQ(collect_chain_members(&chains, &nodes, 0, f.labels.data()),
            STATUS_NOTHING_TO_ANALYSE);
  EXPECT_EQ(collect_chain_members(&chains, &nodes, -3, f.labels.data()),
            STATUS_NOTHING_TO_ANALYSE);
  // With two chains, label 2 is found only after the record array and tally are allocated; the
  // count check shows both are freed.
  const int64_t before = alloc_outstanding();
  // Label 2 does not exist among 2 chains.
  EXPECT_EQ(collect_chain_members(&chains, &nodes, 2, f.labels.data()),
            STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(alloc_outstanding(), before);
  // A null node list is refused, yet the list is still cleared.
  EXPECT_EQ(collect_chain_members(&chains, nullptr, 3, f.labels.data()),
            STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(chains.count, 0);
  EXPECT_EQ(chains.items, nullptr);
}

TEST(LineRecords, EveryAllocationFailureLeavesAnEmptyListAndNoLeak) {
  FiveNodes f;
  ChainNodeList nodes = f.fixture.nodes();
  // Record array, tally table, then the members of chains 0, 1 and 2: the fifth call is
  // the third members array.
  int32_t failures = 0;
  // Raises n until the call succeeds; each earlier run must report STATUS_OUT_OF_MEMORY with an
  // empty list and no allocation outstanding.
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    const int64_t before = alloc_outstanding();
    LineRecordList chains{};
    alloc_fail_at(n);
    const int32_t status = collect_chain_members(&chains, &nodes, 3, f.labels.data());
    alloc_fail_at(0);
    if (status == STATUS_OK) {
      release_line_records(&chains);
      EXPECT_EQ(alloc_outstanding(), before);
      break;
    }
    ++failures;
    EXPECT_EQ(status, STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(chains.count, 0);
    EXPECT_EQ(chains.items, nullptr);
    EXPECT_EQ(alloc_outstanding(), before);
  }
  // All three chains have nodes, so there are three members arrays after the record array and
  // tally.
  EXPECT_EQ(failures, 5);
}

TEST(LineRecords, ReleasingTwiceOrReleasingNothingIsHarmless) {
  FiveNodes f;
  ChainNodeList nodes = f.fixture.nodes();
  LineRecordList chains{};
  ASSERT_EQ(collect_chain_members(&chains, &nodes, 3, f.labels.data()), STATUS_OK);
  // Releasing one record alone must leave a state that release_line_records can still walk over.
  release_line_record(&chains.items[1]);
  EXPECT_EQ(chains.items[1].members, nullptr);
  EXPECT_EQ(chains.items[1].member_count, 0);
  release_line_records(&chains);
  // The second release meets null items and only resets the list.
  release_line_records(&chains);
  EXPECT_EQ(chains.count, 0);
  EXPECT_EQ(chains.items, nullptr);
  release_line_records(nullptr);
  release_line_record(nullptr);
}

}  // namespace
