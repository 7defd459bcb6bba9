/*
 * Tests of the orientation decision at two levels. Hand-made run tables and component lists go
 * straight to count_edge_disagreements, to check the edge tolerance, the verdict rule, labels that
 * name no component, and that the visitor walk and the walk without one agree. Pages drawn from
 * ink boxes go through page_orientation_vote and correct_orientation, to check copying against
 * turning, failure statuses and the allocator's counters. The allocator's fail-at hook makes
 * single allocations fail. Each drawn-page test holds the library's run lock, because the analysis
 * uses process-wide storage.
 */
#include "frame/orientation_decision.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "frame/allocator.h"
#include "frame/half_turn.h"
#include "frame/library_lock.h"
#include "frame/testing/drawn_page.h"

namespace {

using drawtest::bytes_of;
using drawtest::draw_page;
using drawtest::InkBox;
using drawtest::letter_line;
using drawtest::turn_boxes;

// A run table and component list written by hand. rows[r] lists the labels of row r's
// runs from left to right; the run columns do not matter to the count.
struct HandMadeAnalysis {
  // table and components point into these vectors, so the vectors are filled once in the
  // constructor and never grown afterwards.
  std::vector<std::vector<InkRun>> run_rows;
  std::vector<RunRow> rows;
  std::vector<Component> items;
  RunTable table{};
  ComponentList components{};

  HandMadeAnalysis(const std::vector<std::vector<int32_t>>& labels, std::vector<Component> comps)
      : items(std::move(comps)) {
    for (const auto& row : labels) {
      std::vector<InkRun> runs;
      int32_t x = 0;
      for (int32_t label : row) {
        // Runs sit at columns 0, 4, 8 and so on, each two wide, with the label last; the count
        // reads only the labels.
        runs.push_back({x, x + 2, label});
        x += 4;
      }
      run_rows.push_back(std::move(runs));
    }
    // An empty row gets null runs. Both walks skip it, just as they skip any row with fewer than
    // two runs.
    for (auto& runs : run_rows) rows.push_back({static_cast<int32_t>(runs.size()), runs.empty() ? nullptr : runs.data()});
    table = {static_cast<int32_t>(rows.size()), rows.data()};
    components = {static_cast<int32_t>(items.size()), items.data()};
  }

  OrientationVote vote() const {
    // Starting at -1 shows that count_edge_disagreements overwrites all three fields.
    OrientationVote v{-1, -1, -1};
    count_edge_disagreements(&table, &components, nullptr, nullptr, &v);
    return v;
  }
};

// Only the rows and the line index matter to the count; the first two fields are fixed at 0 and 1.
Component comp(int32_t first_row, int32_t last_row, int32_t line) {
  return {0, 1, first_row, last_row, line};
}

TEST(EdgeDisagreements, CountsNeighboursOfOneLineWhoseEdgesDifferByMoreThanTwoRows) {
  struct Case {
    const char* what;
    Component p, q;
    int32_t first, last, upside_down;
  };
  // Tolerance example: first rows 10 and 13 give 10 - 13 + 2 = -1, which is huge as unsigned and
  // so above 4, and counts. Rows 10 and 12 give 0 and do not count. With 0 and 2147483647 the
  // 64-bit difference stays negative, so it counts without overflow.
  const Case cases[] = {
      {"first rows 2 apart", comp(10, 20, 0), comp(12, 20, 0), 0, 0, 0},
      {"first rows 3 apart", comp(10, 20, 0), comp(13, 20, 0), 1, 0, 1},
      {"first rows 2 apart, the right one higher", comp(12, 20, 0), comp(10, 20, 0), 0, 0, 0},
      {"first rows 3 apart, the right one higher", comp(13, 20, 0), comp(10, 20, 0), 1, 0, 1},
      {"last rows 3 apart, the right one lower", comp(10, 17, 0), comp(10, 20, 0), 0, 1, 0},
      {"rows as far apart as they go", comp(0, 2147483647, 0), comp(2147483647, 2147483647, 0),
       1, 0, 1},
      {"last rows 3 apart", comp(10, 20, 0), comp(10, 17, 0), 0, 1, 0},
      {"h beside a: last rows 6 apart", comp(0, 11, 3), comp(0, 5, 3), 0, 1, 0},
      {"turned h beside a: first rows 6 apart", comp(0, 11, 3), comp(6, 11, 3), 1, 0, 1},
      {"both edges apart", comp(0, 20, 1), comp(5, 10, 1), 1, 1, 0},
      {"different lines", comp(0, 11, 0), comp(6, 11, 1), 0, 0, 0},
      {"left one on no line", comp(0, 11, -1), comp(6, 11, 0), 0, 0, 0},
      {"both on no line", comp(0, 11, -1), comp(6, 11, -1), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One row with runs labelled 0 then 1, so p is the left component and q the right.
    HandMadeAnalysis analysis({{0, 1}}, {c.p, c.q});
    const OrientationVote v = analysis.vote();
    EXPECT_EQ(v.first_row_disagreements, c.first);
    EXPECT_EQ(v.last_row_disagreements, c.last);
    EXPECT_EQ(v.upside_down, c.upside_down);
  }
}

// Each of the 20 rows {0, 0, 1} skips the pair (0, 0). Its pair (0, 1) has first rows 0 and 4 (4
// apart) and last rows 19 and 25 (6 apart), so it adds 1 to each counter: 20 and 20.
TEST(EdgeDisagreements, EveryRowOfNeighbouringRunsCountsOnce) {
  // Rows 0..19: component 0 and 1 side by side; the runs of one component (the two strokes
  // of an n) add nothing; a row with a single run is skipped.
  std::vector<std::vector<int32_t>> rows(20, std::vector<int32_t>{0, 0, 1});
  rows.push_back({1});
  rows.push_back({});
  HandMadeAnalysis analysis(rows, {comp(0, 19, 0), comp(4, 25, 0)});
  const OrientationVote v = analysis.vote();
  EXPECT_EQ(v.first_row_disagreements, 20);
  EXPECT_EQ(v.last_row_disagreements, 20);
  EXPECT_EQ(v.upside_down, 0);  // equal counters keep the page
}

TEST(EdgeDisagreements, VerdictFollowsTheSmallerCounter) {
  // Row 0: pair (0,1) disagrees at first rows; rows 1..2: pair (1,2) disagrees at last rows.
  HandMadeAnalysis analysis({{0, 1}, {1, 2}, {1, 2}},
                            {comp(0, 9, 0), comp(5, 9, 0), comp(5, 20, 0)});
  const OrientationVote v = analysis.vote();
  // Row 0, pair (0, 1): first rows 0 and 5 differ, last rows 9 and 9 agree. Rows 1 and 2, pair (1,
  // 2): last rows 9 and 20 differ. So L = 2 > F = 1, and the page stays.
  EXPECT_EQ(v.first_row_disagreements, 1);
  EXPECT_EQ(v.last_row_disagreements, 2);
  EXPECT_EQ(v.upside_down, 0);
}

TEST(EdgeDisagreements, LabelsOutsideTheListAreNoEvidence) {
  // Label 7 lies past the list and -1 lies below it; the no-visitor walk catches -1 by its
  // unsigned cast. Only row 2's pair (0, 1), with first rows 0 and 5, counts.
  HandMadeAnalysis analysis({{0, 7}, {-1, 0}, {0, 1}}, {comp(0, 9, 0), comp(5, 9, 0)});
  const OrientationVote v = analysis.vote();
  EXPECT_EQ(v.first_row_disagreements, 1);
  EXPECT_EQ(v.last_row_disagreements, 0);
}

TEST(EdgeDisagreements, VisitorSeesEveryCountedPairWithWhatItAdded) {
  struct Seen {
    int32_t row, left_label, right_label, adds_first, adds_last;
  };
  std::vector<Seen> seen;
  auto visit = [](void* context, int32_t row, const InkRun* left, const InkRun* right,
                  int32_t adds_first, int32_t adds_last) {
    static_cast<std::vector<Seen>*>(context)->push_back(
        {row, left->label, right->label, adds_first, adds_last});
  };
  // Row 0 gives (0, 1), which has equal edges but is still visited, and (1, 2), whose last rows 9
  // and 4 differ. Row 1 is one component and is not visited. Row 2 gives (1, 0). So 3 visits and L
  // = 1.
  HandMadeAnalysis analysis({{0, 1, 2}, {2, 2}, {1, 0}},
                            {comp(0, 9, 0), comp(0, 9, 0), comp(0, 4, 0)});
  OrientationVote v{};
  count_edge_disagreements(&analysis.table, &analysis.components, visit, &seen, &v);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].row, 0);
  EXPECT_EQ(seen[0].left_label, 0);
  EXPECT_EQ(seen[0].right_label, 1);
  EXPECT_EQ(seen[0].adds_first + seen[0].adds_last, 0);
  EXPECT_EQ(seen[1].right_label, 2);
  EXPECT_EQ(seen[1].adds_last, 1);
  EXPECT_EQ(seen[2].row, 2);
  EXPECT_EQ(v.last_row_disagreements, 1);
}

TEST(EdgeDisagreements, CountsAreTheSameWithAndWithoutAVisitor) {
  // The decision counts without a visitor by a walk of its own; random analyses with
  // components on no line, runs of one component side by side and labels naming no
  // component must count alike both ways.
  std::mt19937 random(4);
  // This visitor does nothing; passing it only makes count_edge_disagreements take the visitor
  // walk, which is compared with the walk without one.
  auto ignore = [](void*, int32_t, const InkRun*, const InkRun*, int32_t, int32_t) {};
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t count = 1 + int32_t(random() % 12);
    std::vector<Component> comps;
    for (int32_t c = 0; c < count; ++c) {
      const int32_t first = int32_t(random() % 30);
      // Line indexes run from -1 to 2, so some components lie on no line.
      comps.push_back(comp(first, first + int32_t(random() % 12), int32_t(random() % 4) - 1));
    }
    std::vector<std::vector<int32_t>> rows(1 + random() % 20);
    for (auto& row : rows) {
      row.resize(random() % 8);
      // Labels run from -1 to count, so both ends name no component.
      for (int32_t& label : row) label = int32_t(random() % uint32_t(count + 2)) - 1;
    }
    HandMadeAnalysis analysis(rows, comps);
    const OrientationVote without = analysis.vote();
    OrientationVote with{};
    count_edge_disagreements(&analysis.table, &analysis.components, ignore, nullptr, &with);
    ASSERT_EQ(without.first_row_disagreements, with.first_row_disagreements) << trial;
    ASSERT_EQ(without.last_row_disagreements, with.last_row_disagreements) << trial;
    ASSERT_EQ(without.upside_down, with.upside_down) << trial;
  }
}

// Pages drawn from blocks: short letters and tall letters standing on one baseline.
class DecisionOnDrawnPages : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 200, kRows = 80;
  // Constructed before each test body and released after it, so every analysis in these tests runs
  // under the lock.
  RunLockGuard hold_run_lock_;

  // Two lines of text, each mixing short and tall letters on a common baseline.
  static std::vector<InkBox> upright_text() {
    std::vector<InkBox> boxes = letter_line(10, 10, {10, 16, 10, 10, 16, 10, 16, 10});
    std::vector<InkBox> second = letter_line(20, 45, {16, 10, 10, 16, 10, 10, 10, 16, 10});
    boxes.insert(boxes.end(), second.begin(), second.end());
    return boxes;
  }
};

TEST_F(DecisionOnDrawnPages, UprightPageIsCopiedAndItsTurnIsTurnedBack) {
  // Both pixel polarities must give the same decision and the same bytes.
  for (int32_t ink_is_zero : {0, 1}) {
    SCOPED_TRACE(ink_is_zero);
    // Taken before drawing, so the check at the end proves the pages, the analyses and both
    // results all come back.
    const int64_t outstanding = alloc_outstanding();
    PageBitmap upright = draw_page(kWidth, kRows, upright_text(), ink_is_zero);
    PageBitmap upside_down = draw_page(kWidth, kRows, turn_boxes(upright_text(), kWidth, kRows), ink_is_zero);

    OrientationVote vote{};
    ASSERT_EQ(page_orientation_vote(&upright, &vote), 0);
    // On the upright drawing only last rows disagree, so F = 0 < L and the page stays. The turned
    // drawing swaps the counters.
    EXPECT_EQ(vote.first_row_disagreements, 0);
    EXPECT_GT(vote.last_row_disagreements, 0);
    EXPECT_EQ(vote.upside_down, 0);
    ASSERT_EQ(page_orientation_vote(&upside_down, &vote), 0);
    EXPECT_GT(vote.first_row_disagreements, 0);
    EXPECT_EQ(vote.last_row_disagreements, 0);
    EXPECT_EQ(vote.upside_down, 1);

    PageBitmap kept{};
    // kept is an exact copy. corrected is the half turn of the turned page, which gives the
    // upright bytes back at the same width and rows.
    ASSERT_EQ(correct_orientation(&upright, &kept), 0);
    EXPECT_EQ(bytes_of(kept), bytes_of(upright));
    PageBitmap corrected{};
    ASSERT_EQ(correct_orientation(&upside_down, &corrected), 0);
    EXPECT_EQ(corrected.width, kWidth);
    EXPECT_EQ(corrected.rows, kRows);
    EXPECT_EQ(bytes_of(corrected), bytes_of(upright));

    // page_bitmap_clear releases each page's pixel storage.
    for (PageBitmap* page : {&upright, &upside_down, &kept, &corrected}) page_bitmap_clear(page);
    EXPECT_EQ(alloc_outstanding(), outstanding);
  }
}

TEST_F(DecisionOnDrawnPages, LettersOfOneHeightGiveNoEvidenceAndThePageIsCopied) {
  // Letters of one height share both edges, so both counters stay 0, and equal counters keep the
  // page.
  PageBitmap page = draw_page(kWidth, kRows, letter_line(10, 20, {10, 10, 10, 10, 10, 10}));
  OrientationVote vote{-1, -1, -1};
  ASSERT_EQ(page_orientation_vote(&page, &vote), 0);
  EXPECT_EQ(vote.first_row_disagreements, 0);
  EXPECT_EQ(vote.last_row_disagreements, 0);
  EXPECT_EQ(vote.upside_down, 0);
  PageBitmap result{};
  ASSERT_EQ(correct_orientation(&page, &result), 0);
  EXPECT_EQ(bytes_of(result), bytes_of(page));
  page_bitmap_clear(&page);
  page_bitmap_clear(&result);
}

TEST_F(DecisionOnDrawnPages, FailedAnalysisLeavesTheTargetEmpty) {
  struct Case {
    const char* what;
    std::vector<InkBox> boxes;
  };
  const Case cases[] = {
      {"no ink", {}},
      {"only specks of 5 by 5", {{10, 15, 10, 14}, {30, 35, 10, 14}, {50, 55, 40, 44}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t outstanding = alloc_outstanding();
    PageBitmap page = draw_page(kWidth, kRows, c.boxes);
    int32_t verdict = -1;
    EXPECT_EQ(page_is_upside_down(&page, &verdict), 4);
    // The verdict is still written: page_orientation_vote zeroed the vote before the analysis
    // failed.
    EXPECT_EQ(verdict, 0);
    PageBitmap target{};
    EXPECT_EQ(correct_orientation(&page, &target), 4);
    const PageBitmap empty{};
    // correct_orientation returns the analysis status before touching target, so target stays the
    // zero-filled record byte for byte.
    EXPECT_EQ(std::memcmp(&target, &empty, sizeof target), 0);
    page_bitmap_clear(&page);
    EXPECT_EQ(alloc_outstanding(), outstanding);
  }
}

TEST_F(DecisionOnDrawnPages, NoMemoryForTheResultPixelsKeepsItsSizeWithoutStorage) {
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned);
    const std::vector<InkBox> boxes = turned ? turn_boxes(upright_text(), kWidth, kRows) : upright_text();
    PageBitmap page = draw_page(kWidth, kRows, boxes);
    // Find how many allocations a whole correction makes; the last one is the result's pixels.
    const int64_t before = alloc_call_count();
    PageBitmap probe{};
    ASSERT_EQ(correct_orientation(&page, &probe), 0);
    const int64_t calls = alloc_call_count() - before;
    page_bitmap_clear(&probe);

    const int64_t outstanding = alloc_outstanding();
    PageBitmap target{};
    // The calls-th allocation is the result's pixels. Failing it makes page_bitmap_init fail, and
    // correct_orientation returns 1.
    alloc_fail_at(calls);
    EXPECT_EQ(correct_orientation(&page, &target), 1);
    alloc_fail_at(0);
    EXPECT_EQ(target.pixels, nullptr);
    // page_bitmap_init has set the size even though the pixels could not be had.
    EXPECT_EQ(target.width, kWidth);
    EXPECT_EQ(target.rows, kRows);
    EXPECT_EQ(alloc_outstanding(), outstanding);
    page_bitmap_clear(&page);
  }
}

TEST_F(DecisionOnDrawnPages, EveryFailedAllocationOfTheAnalysisIsReportedAndReleased) {
  PageBitmap page = draw_page(kWidth, kRows, upright_text());
  const int64_t before = alloc_call_count();
  OrientationVote vote{};
  ASSERT_EQ(page_orientation_vote(&page, &vote), 0);
  const int64_t calls = alloc_call_count() - before;
  ASSERT_GT(calls, 0);
  // Fails each allocation of one analysis in turn, checking that every failure is reported, leaves
  // the vote zeroed and leaks nothing.
  for (int64_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    const int64_t outstanding = alloc_outstanding();
    alloc_fail_at(nth);
    const int32_t status = page_orientation_vote(&page, &vote);
    alloc_fail_at(0);
    EXPECT_TRUE(status == 1 || status == 2) << status;
    EXPECT_EQ(vote.upside_down, 0);
    EXPECT_EQ(vote.first_row_disagreements, 0);
    EXPECT_EQ(vote.last_row_disagreements, 0);
    EXPECT_EQ(alloc_outstanding(), outstanding);
  }
  page_bitmap_clear(&page);
}

TEST(OrientationDecision, MissingPageIsAMissingArgument) {
  OrientationVote vote{1, 1, 1};
  // 3 is the missing-argument status. The vote is zeroed before the page is checked, so
  // upside_down reads 0 even though it started at 1.
  EXPECT_EQ(page_orientation_vote(nullptr, &vote), 3);
  EXPECT_EQ(vote.upside_down, 0);
  PageBitmap target{};
  EXPECT_EQ(correct_orientation(nullptr, &target), 3);
}

}  // namespace

// Example: F = 100, L = 300 gives 200 * 1000 / 400 = 500, and 451 and 549 give 98000 / 1000 = 98.
// 2000000000 and 1000000000 sum past int32, but in 64 bits 1e12 / 3e9 = 333.
TEST(OrientationMargin, HowClearlyTheCountersPart) {
  struct Case { int32_t first, last, permille; };
  const Case cases[] = {
      {0, 0, 0}, {100, 100, 0}, {100, 300, 500}, {300, 100, 500}, {0, 7, 1000}, {450, 550, 100}, {451, 549, 98},
      // Counters of a page of 600 dpi newsprint do not overflow the product.
      {2000000000, 1000000000, 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " / " << c.last);
    // upside_down is filled by the vote's rule, though the margin reads only the two counters.
    EXPECT_EQ(orientation_margin_permille(OrientationVote{c.last < c.first ? 1 : 0, c.first, c.last}), c.permille);
  }
}
