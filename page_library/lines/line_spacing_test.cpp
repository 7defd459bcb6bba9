#include "lines/line_spacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "frame/allocator.h"
#include "frame/status.h"
#include "lines/lines_test_support.h"

namespace {

using lines_test::NodeFixture;

// Nodes whose Components have the given lefts (1 column wide, one row high).
struct LeftKeys {
  NodeFixture fixture;
  ComponentList components;
  ChainNodeList nodes;
  explicit LeftKeys(const std::vector<int32_t>& lefts) {
    for (int32_t left : lefts) fixture.add(left, left + 1, 0, 0);
    components = fixture.components();
    nodes = fixture.nodes();
  }
  std::vector<int32_t> sorted(std::vector<int32_t> members) {
    sort_members_by_left(members.data(), int32_t(members.size()), &components, &nodes);
    return members;
  }
  std::vector<int32_t> keys(const std::vector<int32_t>& members) const {
    std::vector<int32_t> k;
    for (int32_t m : members) k.push_back(fixture.of(m).left);
    return k;
  }
};

std::vector<int32_t> identity(int32_t n) {
  std::vector<int32_t> v(size_t(n), 0);
  for (int32_t k = 0; k < n; ++k) v[size_t(k)] = k;
  return v;
}

struct SortOrderCase {
  const char* name;
  std::vector<int32_t> lefts;     // key of node k
  std::vector<int32_t> expected;  // the order the sort leaves, worked out by hand
};

TEST(LineSpacing, SortLeavesEqualKeysInTheOrderOfItsProcedure) {
  const SortOrderCase cases[] = {
      // Up to 8 members only the bubble sort runs: equal keys keep their order.
      {"eight equal keys", {4, 4, 4, 4, 4, 4, 4, 4}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"eight mixed keys", {3, 1, 3, 2, 3, 1, 3, 2}, {1, 5, 3, 7, 0, 2, 4, 6}},
      // Nine members are partitioned around the middle one first.
      {"nine equal keys", {5, 5, 5, 5, 5, 5, 5, 5, 5}, {5, 8, 7, 6, 4, 0, 3, 2, 1}},
      {"nine mixed keys", {3, 1, 3, 2, 3, 1, 3, 2, 3}, {1, 5, 3, 7, 6, 8, 4, 0, 2}},
  };
  for (const SortOrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    LeftKeys keys(c.lefts);
    EXPECT_EQ(keys.sorted(identity(int32_t(c.lefts.size()))), c.expected);
  }
}

TEST(LineSpacing, SortOrdersAnyInputAscendingWithoutLosingMembers) {
  std::mt19937 rng(7);
  std::vector<std::vector<int32_t>> inputs;
  for (int32_t n : {0, 1, 2, 8, 9, 10, 17, 100, 1000}) {
    for (int32_t range : {1, 3, 1000000}) {
      std::vector<int32_t> lefts(size_t(n), 0);
      for (int32_t& v : lefts) v = int32_t(rng() % uint32_t(range));
      inputs.push_back(lefts);
    }
  }
  // Large inputs that defeat naive pivots: sorted, reversed, all equal, organ pipe.
  const int32_t big = 20000;
  std::vector<int32_t> ascending = identity(big);
  std::vector<int32_t> descending(static_cast<size_t>(big)), pipe(static_cast<size_t>(big));
  for (int32_t k = 0; k < big; ++k) {
    descending[size_t(k)] = big - k;
    pipe[size_t(k)] = std::min(k, big - k);
  }
  inputs.push_back(ascending);
  inputs.push_back(descending);
  inputs.push_back(std::vector<int32_t>(size_t(big), 9));
  inputs.push_back(pipe);

  for (const std::vector<int32_t>& lefts : inputs) {
    SCOPED_TRACE(lefts.size());
    LeftKeys keys(lefts);
    const std::vector<int32_t> order = keys.sorted(identity(int32_t(lefts.size())));
    const std::vector<int32_t> k = keys.keys(order);
    EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
    std::vector<int32_t> members = order;
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, identity(int32_t(lefts.size())));
  }
}

struct Box {
  int32_t left, right, first_row, last_row;
};

struct SpacingCase {
  const char* name;
  std::vector<Box> members;  // in the order the line holds them
  bool text;                 // whether the line passes and its Components get its index
};

TEST(LineSpacing, SpacingTestComparesSmallestGapWith12AndAHalfTimesLargestHeight) {
  const SpacingCase cases[] = {
      {"gap 87 at height 7 passes", {{0, 10, 0, 7}, {97, 107, 0, 7}}, true},
      {"gap 88 at height 7 fails", {{0, 10, 0, 7}, {98, 108, 0, 7}}, false},
      {"gap 85 at height 7 passes (12.5, not 12)", {{0, 10, 0, 7}, {95, 105, 0, 7}}, true},
      {"the largest height counts", {{0, 10, 0, 0}, {97, 107, 0, 7}}, true},
      {"gap 76 over heights 0 and 6 fails", {{0, 10, 0, 0}, {86, 96, 10, 16}}, false},
      {"the smallest gap counts", {{0, 10, 0, 7}, {200, 210, 0, 7}, {250, 260, 0, 7}}, true},
      {"one member passes", {{0, 10, 0, 7}}, true},
      {"height 0 members that touch pass", {{0, 10, 5, 5}, {10, 20, 5, 5}}, true},
      {"height 0 members one column apart fail", {{0, 10, 5, 5}, {11, 20, 5, 5}}, false},
      {"overlapping members have gap 0", {{0, 50, 0, 3}, {20, 30, 0, 1}, {40, 90, 2, 3}}, true},
      {"members out of order are sorted before the gaps", {{200, 210, 0, 7}, {0, 10, 0, 7}},
       false},
  };
  for (const SpacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    NodeFixture fixture;
    std::vector<int32_t> members;
    for (const Box& b : c.members) {
      members.push_back(fixture.add(b.left, b.right, b.first_row, b.last_row));
    }
    ComponentList components = fixture.components();
    ChainNodeList nodes = fixture.nodes();
    LineRecord line{members.data(), int32_t(members.size()), 0, 0, 0, 0,
                    int32_t(members.size())};
    ASSERT_EQ(mark_text_line(&line, &components, 3, &nodes), STATUS_OK);
    for (int32_t m : members) EXPECT_EQ(fixture.of(m).line_index, c.text ? 3 : -1);
    EXPECT_EQ(fixture.speck().line_index, -1);
    for (size_t k = 1; k < members.size(); ++k) {
      EXPECT_LE(fixture.of(members[k - 1]).left, fixture.of(members[k]).left);
    }
  }
}

TEST(LineSpacing, TheLinePassSortsMembersAsTheSortDoes) {
  // The line pass sorts with the keys moving along in a list of their own; on lines of
  // every length up to 300 with few distinct lefts (many equal keys, whose order the
  // procedure decides) its members must end in the order sort_members_by_left gives.
  std::mt19937 random(11);
  for (int32_t n = 1; n <= 300; n += 1 + n / 16) {
    SCOPED_TRACE(n);
    NodeFixture fixture;
    std::vector<int32_t> order;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t left = int32_t(random() % uint32_t(1 + n / 4)) * 10;
      order.push_back(fixture.add(left, left + 8, 0, 9));
    }
    std::shuffle(order.begin(), order.end(), random);
    ComponentList components = fixture.components();
    ChainNodeList nodes = fixture.nodes();
    std::vector<int32_t> expected = order;
    sort_members_by_left(expected.data(), n, &components, &nodes);

    int32_t* members = zero_alloc_array<int32_t>(n);
    ASSERT_NE(members, nullptr);
    std::copy(order.begin(), order.end(), members);
    LineRecord line{members, n, 0, 0, 0, 9, n};
    ASSERT_EQ(mark_text_line(&line, &components, 0, &nodes), STATUS_OK);
    EXPECT_EQ(std::vector<int32_t>(line.members, line.members + n), expected);
    release_line_record(&line);
  }
}

TEST(LineSpacing, OutOfMemoryInTheLinePassReleasesTheLine) {
  for (int64_t n : {1, 2}) {
    SCOPED_TRACE(n);
    NodeFixture fixture;
    int32_t* members = zero_alloc_array<int32_t>(2);
    ASSERT_NE(members, nullptr);
    members[0] = fixture.add(20, 30, 0, 7);
    members[1] = fixture.add(0, 10, 0, 7);
    ComponentList components = fixture.components();
    ChainNodeList nodes = fixture.nodes();
    LineRecord line{members, 2, 0, 30, 0, 7, 2};
    const int64_t before = alloc_outstanding();
    alloc_fail_at(n);
    EXPECT_EQ(mark_text_line(&line, &components, 0, &nodes), STATUS_OUT_OF_MEMORY);
    alloc_fail_at(0);
    EXPECT_EQ(line.members, nullptr);
    EXPECT_EQ(line.member_count, 0);
    EXPECT_EQ(line.filled, 0);
    EXPECT_EQ(alloc_outstanding(), before - 1);  // the members array went with the line
    EXPECT_EQ(fixture.of(0).line_index, -1);
  }
}

// Three lines in three row bands: line 0 and line 2 are text, line 1 is two marks far apart.
struct ThreeLines {
  NodeFixture fixture;
  std::vector<int32_t> labels;
  ThreeLines() {
    // Chain 0: a word in rows 0..9, its members given right to left.
    fixture.add(40, 48, 0, 9);
    fixture.add(0, 8, 0, 9);
    fixture.add(20, 28, 0, 9);
    // Chain 1: two marks in rows 100..103, 500 columns apart.
    fixture.add(0, 5, 100, 103);
    fixture.add(505, 510, 100, 103);
    // Chain 2 and chain 3: two words of one line in rows 200..211.
    fixture.add(0, 30, 200, 211);
    fixture.add(100, 130, 201, 211);
    fixture.add(60, 90, 200, 210);
    labels = {0, 0, 0, 1, 1, 2, 3, 2};
  }
};

TEST(LineSpacing, LinesGetTheirPositionInTheLineListAsIndex) {
  ThreeLines t;
  ComponentList components = t.fixture.components();
  ChainNodeList nodes = t.fixture.nodes();
  LineRecordList lines{};
  ASSERT_EQ(build_line_records(&lines, &components, &nodes, 4, t.labels.data()), STATUS_OK);
  ASSERT_EQ(lines.count, 3);
  const std::vector<int32_t> expected_index{0, 0, 0, -1, -1, 2, 2, 2};
  for (int32_t k = 0; k < nodes.count; ++k) {
    EXPECT_EQ(t.fixture.of(k).line_index, expected_index[size_t(k)]) << "node " << k;
  }
  EXPECT_EQ(t.fixture.speck().line_index, -1);
  // Members end sorted by left: line 0 = nodes 1, 2, 0; line 2 = nodes 5, 7, 6.
  EXPECT_EQ(std::vector<int32_t>(lines.items[0].members, lines.items[0].members + 3),
            (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(std::vector<int32_t>(lines.items[2].members, lines.items[2].members + 3),
            (std::vector<int32_t>{5, 7, 6}));
  EXPECT_EQ(lines.items[2].top, 200);
  EXPECT_EQ(lines.items[2].bottom, 211);
  release_line_records(&lines);
}

TEST(LineSpacing, StageFailuresLeaveAnEmptyLineListAndNoLeak) {
  int32_t failures = 0;
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    ThreeLines t;
    ComponentList components = t.fixture.components();
    ChainNodeList nodes = t.fixture.nodes();
    const int64_t before = alloc_outstanding();
    LineRecordList lines{};
    alloc_fail_at(n);
    const int32_t status = build_line_records(&lines, &components, &nodes, 4, t.labels.data());
    alloc_fail_at(0);
    if (status == STATUS_OK) {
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
  // Chain records: 2 + 4 members arrays; merging: 4 + 2 + 3 members arrays; line pass:
  // 2 working lists for each of 3 lines.
  EXPECT_EQ(failures, 6 + 9 + 6);

  ThreeLines t;
  ComponentList components = t.fixture.components();
  ChainNodeList nodes = t.fixture.nodes();
  LineRecordList lines{};
  EXPECT_EQ(build_line_records(&lines, &components, &nodes, 0, t.labels.data()),
            STATUS_NOTHING_TO_ANALYSE);
  EXPECT_EQ(lines.count, 0);
}

}  // namespace
