#include "frame/analysis_workspace.h"

#include <cstring>
#include <initializer_list>

#include "frame/allocator.h"

namespace {

// A kept block is freed after an analysis that used less than 1 / kTrimRatio of it.
constexpr int64_t kTrimRatio = 2;
// The workspace is emptied before the analysis of a page whose packed size, times this,
// is less than that of the page it was last used for. (Its size against the page's own is
// no measure: the tables of a page of text take from 1.5 (300 dpi) to 3.5 (150 dpi) times
// its packed size, those of a page with a picture 8 times and more.)
constexpr int64_t kPageBytesRatio = 2;
// The memory budget of a run: this many times the page's packed size plus this many bytes
// per run of ink.
constexpr int64_t kBudgetPageBytesFactor = 4;
constexpr int64_t kBudgetBytesPerRun = 16;
// Beside the workspace a session keeps its page and its result.
constexpr int64_t kSessionPageCopies = 2;
// The part of the budget (1 / this) left to a run's passing storage when the session keeps
// its scratch tables.
constexpr int64_t kPassingShareOfBudget = 8;

// The workspace's blocks, for the operations that treat them all alike.
template <typename Visit>
void for_each_block(AnalysisWorkspace* workspace, Visit visit) {
  KeptBlock* blocks[] = {&workspace->run_rows,   &workspace->labels,
                         &workspace->components, &workspace->node_map,
                         &workspace->chain_nodes, &workspace->searches,
                         &workspace->chain_labels};
  for (KeptBlock* block : blocks) visit(block);
}

void release_run_chunks(AnalysisWorkspace* workspace) {
  RunChunk* chunk = workspace->run_chunks;
  while (chunk != nullptr) {
    RunChunk* next = chunk->next;
    zero_free(chunk);
    chunk = next;
  }
  workspace->run_chunks = nullptr;
}

}  // namespace

void* reserve_kept_block(KeptBlock* block, int64_t count, int64_t size) {
  return grow_kept_block(block, count, size, 0);
}

void* grow_kept_block(KeptBlock* block, int64_t count, int64_t size, int64_t keep_bytes) {
  if (count <= 0 || size <= 0) return nullptr;
  if (count > INT64_MAX / size) return nullptr;
  const int64_t bytes = count * size;
  if (bytes > block->used) block->used = bytes;
  if (bytes <= block->bytes) return block->data;
  void* larger = zero_alloc(bytes, 1);
  if (larger == nullptr) {
    if (keep_bytes <= 0) release_kept_block(block);
    return nullptr;
  }
  if (keep_bytes > block->bytes) keep_bytes = block->bytes;
  if (keep_bytes > 0) std::memcpy(larger, block->data, static_cast<size_t>(keep_bytes));
  zero_free(block->data);
  block->data = larger;
  block->bytes = bytes;
  return larger;
}

void* take_kept_block(KeptBlock* block, int64_t bytes, bool* reused) {
  *reused = false;
  if (bytes <= 0) return nullptr;
  if (block->data != nullptr && block->bytes == bytes) {
    void* data = block->data;
    *block = KeptBlock{};
    *reused = true;
    return data;
  }
  release_kept_block(block);
  return zero_alloc(bytes, 1);
}

void note_kept_block_use(KeptBlock* block, int64_t bytes) {
  if (block != nullptr && bytes > block->used) block->used = bytes;
}

void release_kept_block(KeptBlock* block) {
  if (block == nullptr) return;
  zero_free(block->data);
  *block = KeptBlock{};
}

int64_t analysis_workspace_bytes(const AnalysisWorkspace* workspace) {
  if (workspace == nullptr) return 0;
  int64_t bytes = 0;
  for_each_block(const_cast<AnalysisWorkspace*>(workspace),
                 [&bytes](KeptBlock* block) { bytes += block->bytes; });
  for (const RunChunk* chunk = workspace->run_chunks; chunk != nullptr; chunk = chunk->next) {
    bytes += static_cast<int64_t>(sizeof(RunChunk)) +
             chunk->capacity * static_cast<int64_t>(sizeof(InkRun));
  }
  return bytes;
}

void prepare_analysis_workspace(AnalysisWorkspace* workspace, int64_t page_bytes) {
  if (workspace == nullptr) return;
  if (workspace->page_bytes > kPageBytesRatio * page_bytes) release_analysis_workspace(workspace);
  workspace->page_bytes = page_bytes;
}

void trim_analysis_workspace(AnalysisWorkspace* workspace) {
  if (workspace == nullptr) return;
  for_each_block(workspace, [](KeptBlock* block) {
    if (block->bytes > kTrimRatio * block->used) release_kept_block(block);
    block->used = 0;
  });
  if (analysis_workspace_near_budget(workspace, 0)) {
    for (KeptBlock* block : {&workspace->labels, &workspace->node_map, &workspace->chain_nodes,
                             &workspace->searches, &workspace->chain_labels}) {
      release_kept_block(block);
    }
  }
}

int64_t run_memory_budget(int64_t page_bytes, int64_t runs) {
  return kBudgetPageBytesFactor * page_bytes + kBudgetBytesPerRun * runs;
}

bool analysis_workspace_near_budget(const AnalysisWorkspace* workspace, int64_t more_bytes) {
  // Before the first page there is no budget to measure against.
  if (workspace == nullptr || workspace->page_bytes <= 0) return false;
  const int64_t budget = run_memory_budget(workspace->page_bytes, workspace->runs);
  const int64_t kept = analysis_workspace_bytes(workspace) + more_bytes +
                       kSessionPageCopies * workspace->page_bytes;
  return kept > budget - budget / kPassingShareOfBudget;
}

void release_analysis_workspace(AnalysisWorkspace* workspace) {
  if (workspace == nullptr) return;
  for_each_block(workspace, [](KeptBlock* block) { release_kept_block(block); });
  release_run_chunks(workspace);
  workspace->page_bytes = 0;
  workspace->runs = 0;
}
