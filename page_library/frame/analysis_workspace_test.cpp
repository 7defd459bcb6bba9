// Kept blocks and the session's workspace: when a block is reused, replaced, kept after a
// run or given back, and that every failed allocation leaves a usable block.
#include "frame/analysis_workspace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/allocator.h"

namespace {

bool all_zero(const void* data, int64_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (int64_t i = 0; i < bytes; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

TEST(KeptBlock, ALargeEnoughBlockIsReusedAsItIsAndASmallerOneReplaced) {
  const int64_t outstanding = alloc_outstanding();
  KeptBlock block{};
  auto* first = static_cast<int32_t*>(reserve_kept_block(&block, 10, 4));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(block.bytes, 40);
  EXPECT_TRUE(all_zero(first, 40));
  for (int32_t i = 0; i < 10; ++i) first[i] = 100 + i;

  // Smaller and equal requests get the same storage with what was left in it.
  for (int64_t count : {4, 10}) {
    EXPECT_EQ(reserve_kept_block(&block, count, 4), first);
    EXPECT_EQ(block.bytes, 40);
    EXPECT_EQ(first[9], 109);
  }
  EXPECT_EQ(alloc_outstanding(), outstanding + 1);

  // A larger request replaces it with zero-filled storage of exactly that size.
  auto* second = static_cast<int32_t*>(reserve_kept_block(&block, 11, 4));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(block.bytes, 44);
  EXPECT_TRUE(all_zero(second, 44));
  EXPECT_EQ(alloc_outstanding(), outstanding + 1);

  // Requests of nothing are refused and change nothing.
  EXPECT_EQ(reserve_kept_block(&block, 0, 4), nullptr);
  EXPECT_EQ(reserve_kept_block(&block, 4, -1), nullptr);
  EXPECT_EQ(block.data, second);
  release_kept_block(&block);
  EXPECT_EQ(block.data, nullptr);
  EXPECT_EQ(block.bytes, 0);
  release_kept_block(&block);
  release_kept_block(nullptr);
  EXPECT_EQ(alloc_outstanding(), outstanding);
}

TEST(KeptBlock, GrowingKeepsTheFirstBytesAndZeroFillsTheRest) {
  KeptBlock block{};
  // Keeping bytes of an empty block keeps nothing and reads nothing.
  auto* bytes = static_cast<uint8_t*>(grow_kept_block(&block, 8, 1, 8));
  ASSERT_NE(bytes, nullptr);
  std::memset(bytes, 0xAB, 8);
  bytes = static_cast<uint8_t*>(grow_kept_block(&block, 32, 1, 6));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(block.bytes, 32);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), std::vector<uint8_t>(6, 0xAB));
  EXPECT_TRUE(all_zero(bytes + 6, 26));
  // More to keep than the block holds keeps the whole block.
  bytes = static_cast<uint8_t*>(grow_kept_block(&block, 40, 1, 1000));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), std::vector<uint8_t>(6, 0xAB));
  EXPECT_TRUE(all_zero(bytes + 6, 34));
  release_kept_block(&block);
}

// A failed growth: a reserved block (whose content nobody needs) is given back, a grown one
// stays with its content, and either can be used again afterwards.
TEST(KeptBlockOutOfMemory, AFailedGrowthLeavesAUsableBlock) {
  struct Case {
    const char* name;
    int64_t keep_bytes;
    bool old_block_stays;
  };
  const Case cases[] = {{"reserve", 0, false}, {"grow", 16, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t outstanding = alloc_outstanding();
    KeptBlock block{};
    auto* old = static_cast<int32_t*>(reserve_kept_block(&block, 4, 4));
    ASSERT_NE(old, nullptr);
    for (int32_t i = 0; i < 4; ++i) old[i] = 7 + i;
    alloc_fail_at(1);
    EXPECT_EQ(grow_kept_block(&block, 8, 4, c.keep_bytes), nullptr);
    alloc_fail_at(0);
    if (c.old_block_stays) {
      EXPECT_EQ(block.data, old);
      EXPECT_EQ(block.bytes, 16);
      EXPECT_EQ(old[3], 10);
      EXPECT_EQ(alloc_outstanding(), outstanding + 1);
    } else {
      EXPECT_EQ(block.data, nullptr);
      EXPECT_EQ(block.bytes, 0);
      EXPECT_EQ(alloc_outstanding(), outstanding);
    }
    auto* again = static_cast<int32_t*>(grow_kept_block(&block, 8, 4, c.keep_bytes));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(block.bytes, 32);
    if (c.old_block_stays) {
      EXPECT_EQ(again[3], 10);
    }
    release_kept_block(&block);
    EXPECT_EQ(alloc_outstanding(), outstanding);
  }
}

// Storage handed out of a block: the block's own when the size is the same, else new
// zero-filled storage; the block is empty afterwards either way.
TEST(KeptBlock, TakingHandsOutTheBlockOfTheSameSizeElseNewStorage) {
  struct Case {
    int64_t kept, wanted;
    bool reused;
  };
  const Case cases[] = {{64, 64, true}, {64, 32, false}, {64, 65, false}, {0, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    const int64_t outstanding = alloc_outstanding();
    KeptBlock block{};
    void* kept = c.kept > 0 ? reserve_kept_block(&block, c.kept, 1) : nullptr;
    if (kept != nullptr) std::memset(kept, 0x5A, static_cast<size_t>(c.kept));
    bool reused = !c.reused;
    auto* taken = static_cast<uint8_t*>(take_kept_block(&block, c.wanted, &reused));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(reused, c.reused);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(block.bytes, 0);
    if (c.reused) {
      EXPECT_EQ(taken, kept);
      EXPECT_EQ(taken[c.wanted - 1], 0x5A);
    } else {
      EXPECT_TRUE(all_zero(taken, c.wanted));
    }
    EXPECT_EQ(alloc_outstanding(), outstanding + 1);
    zero_free(taken);
  }
  KeptBlock block{};
  bool reused = true;
  EXPECT_EQ(take_kept_block(&block, 0, &reused), nullptr);
  EXPECT_FALSE(reused);
  alloc_fail_at(1);
  EXPECT_EQ(take_kept_block(&block, 8, &reused), nullptr);
  alloc_fail_at(0);
}

// After an analysis, a block stays when the analysis needed at least half of it.
TEST(AnalysisWorkspace, TrimGivesBackTheBlocksARunUsedLessThanHalfOf) {
  struct Case {
    int64_t next_run_bytes;  // 0: the next run does not use the block
    bool stays;
  };
  const Case cases[] = {{1000, true}, {500, true}, {499, false}, {0, false}, {1500, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next_run_bytes);
    const int64_t outstanding = alloc_outstanding();
    AnalysisWorkspace workspace{};
    ASSERT_NE(reserve_kept_block(&workspace.components, 1000, 1), nullptr);
    trim_analysis_workspace(&workspace);
    ASSERT_EQ(workspace.components.bytes, 1000);  // the run that made it used all of it

    if (c.next_run_bytes > 0) {
      ASSERT_NE(reserve_kept_block(&workspace.components, c.next_run_bytes, 1), nullptr);
    }
    trim_analysis_workspace(&workspace);
    if (c.stays) {
      EXPECT_EQ(workspace.components.bytes, c.next_run_bytes > 1000 ? c.next_run_bytes : 1000);
      EXPECT_EQ(analysis_workspace_bytes(&workspace), workspace.components.bytes);
    } else {
      EXPECT_EQ(workspace.components.data, nullptr);
      EXPECT_EQ(analysis_workspace_bytes(&workspace), 0);
    }
    release_analysis_workspace(&workspace);
    EXPECT_EQ(alloc_outstanding(), outstanding);
  }
}

// A block whose user sizes it itself counts what the run needed.
TEST(AnalysisWorkspace, ANotedUseKeepsABlockThroughTheTrim) {
  AnalysisWorkspace workspace{};
  ASSERT_NE(reserve_kept_block(&workspace.labels, 1000, 1), nullptr);
  trim_analysis_workspace(&workspace);
  note_kept_block_use(&workspace.labels, 600);
  trim_analysis_workspace(&workspace);
  EXPECT_EQ(workspace.labels.bytes, 1000);
  note_kept_block_use(&workspace.labels, 400);
  trim_analysis_workspace(&workspace);
  EXPECT_EQ(workspace.labels.bytes, 0);
  release_analysis_workspace(&workspace);
}

// Before a page is analysed, tables last used for a page more than twice as large are all
// given back; for a page at least half as large they stay.
TEST(AnalysisWorkspace, PrepareEmptiesTheTablesOfAPageMoreThanTwiceAsLarge) {
  struct Case {
    int64_t last_page, next_page;
    bool stays;
  };
  const Case cases[] = {{1000, 1000, true}, {1000, 500, true}, {1000, 499, false},
                        {1000, 4000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next_page);
    const int64_t outstanding = alloc_outstanding();
    AnalysisWorkspace workspace{};
    prepare_analysis_workspace(&workspace, c.last_page);
    ASSERT_NE(reserve_kept_block(&workspace.labels, 3000, 1), nullptr);
    ASSERT_NE(reserve_kept_block(&workspace.searches, 500, 1), nullptr);
    EXPECT_EQ(analysis_workspace_bytes(&workspace), 3500);
    prepare_analysis_workspace(&workspace, c.next_page);
    EXPECT_EQ(analysis_workspace_bytes(&workspace), c.stays ? 3500 : 0);
    EXPECT_EQ(workspace.labels.data != nullptr, c.stays);
    EXPECT_EQ(workspace.page_bytes, c.next_page);
    release_analysis_workspace(&workspace);
    EXPECT_EQ(alloc_outstanding(), outstanding);
  }
  prepare_analysis_workspace(nullptr, 0);
  trim_analysis_workspace(nullptr);
  release_analysis_workspace(nullptr);
}

// After an analysis that left less than an eighth of the page's memory budget (four times
// its packed size plus 16 bytes per run) beside what the session keeps (the workspace, the
// page and its result), only the products' tables stay: the run table and the components.
TEST(AnalysisWorkspace, TrimKeepsOnlyTheProductsOfAPageNearItsMemoryBudget) {
  // A page of 1000 packed bytes and 100 runs: a budget of 5,600 bytes, of which 4,900 may be
  // kept; the page and its result take 2,000.
  struct Case {
    int64_t label_bytes;
    int64_t page_bytes;
    bool scratch_stays;
  };
  const Case cases[] = {{600, 1000, true}, {601, 1000, false}, {100000, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label_bytes);
    AnalysisWorkspace workspace{};
    prepare_analysis_workspace(&workspace, c.page_bytes);
    workspace.runs = 100;
    KeptBlock* products[] = {&workspace.run_rows, &workspace.components};
    KeptBlock* scratch[] = {&workspace.labels, &workspace.node_map, &workspace.chain_nodes,
                            &workspace.searches, &workspace.chain_labels};
    ASSERT_NE(reserve_kept_block(products[0], 1000, 1), nullptr);
    ASSERT_NE(reserve_kept_block(products[1], 500, 1), nullptr);
    ASSERT_NE(reserve_kept_block(scratch[0], c.label_bytes, 1), nullptr);
    for (int k = 1; k < 5; ++k) ASSERT_NE(reserve_kept_block(scratch[k], 200, 1), nullptr);
    // Before the trim: what the layout is about to add counts too.
    EXPECT_EQ(analysis_workspace_near_budget(&workspace, 0), !c.scratch_stays);
    if (c.page_bytes > 0) {
      EXPECT_TRUE(analysis_workspace_near_budget(&workspace, 1));
    }

    trim_analysis_workspace(&workspace);
    for (KeptBlock* block : products) EXPECT_NE(block->data, nullptr);
    for (KeptBlock* block : scratch) EXPECT_EQ(block->data != nullptr, c.scratch_stays);
    release_analysis_workspace(&workspace);
  }
  EXPECT_FALSE(analysis_workspace_near_budget(nullptr, 1 << 30));
}

}  // namespace
