// Working storage that a session keeps from one run to the next: the large tables of the
// analysis (the run table's rows and chunks, the label table, the component records, the
// grouping's arrays), so that a session that analyses page after page does not hand them
// back to the C library after every page and fault them in afresh on the next one.
//
// Every block still comes from the one allocator (frame/allocator.h). A block is kept at its
// size while runs use at least half of it; see trim_analysis_workspace and
// prepare_analysis_workspace for when it is given back.
#ifndef ORVANE_FRAME_ANALYSIS_WORKSPACE_H
#define ORVANE_FRAME_ANALYSIS_WORKSPACE_H

#include <cstdint>

#include "components/run_table.h"

// One block of kept storage. Empty: data null, bytes 0.
struct KeptBlock {
  void* data;
  int64_t bytes;  // size of data
  int64_t used;   // the most bytes asked of it since the last trim
};

// Makes block hold at least count × size bytes and returns its storage. A block already large
// enough is handed back as it is, its content what the last user left (the caller fills what
// it reads); a smaller one is freed and replaced by a new zero-filled block of exactly
// count × size bytes. Returns null when memory is short (the block is then empty) or when
// count or size is 0 or less (the block unchanged).
void* reserve_kept_block(KeptBlock* block, int64_t count, int64_t size);

// As reserve_kept_block, but a block that must grow keeps its first keep_bytes bytes (at
// most block->bytes) in the new one. On failure with keep_bytes above 0 the old block and
// its content stay.
void* grow_kept_block(KeptBlock* block, int64_t count, int64_t size, int64_t keep_bytes);

// Records that the current analysis needs bytes of the block, for a user that sizes its
// block itself (trim_analysis_workspace keeps blocks by the most bytes their users needed).
void note_kept_block_use(KeptBlock* block, int64_t bytes);

// Frees the block and leaves it empty. Null or empty is fine.
void release_kept_block(KeptBlock* block);

// Hands out storage of exactly bytes bytes and leaves the block empty: the block's own
// storage when it is of that size (reused set to true; its content what the last user
// left), else new zero-filled storage (reused false; the block's storage, if any, is
// freed). The caller owns the storage and frees it with zero_free; handed back into a
// block with its size, it stays exactly the size of what it holds. Returns null when memory
// is short or bytes is 0 or less.
void* take_kept_block(KeptBlock* block, int64_t bytes, bool* reused);

// Typed forms.
template <typename T>
T* reserve_kept_array(KeptBlock* block, int64_t count) {
  return static_cast<T*>(reserve_kept_block(block, count, static_cast<int64_t>(sizeof(T))));
}

// The storage a session keeps. Zero-filled is empty. (The scratch tables of the label
// renumberings are not kept: they live a moment, and a block freed in the middle of the
// heap is no cause for the C library to give memory back.)
struct AnalysisWorkspace {
  // Component stage.
  KeptBlock run_rows;        // the RunRow array of the run table
  RunChunk* run_chunks;      // the chunks holding the runs, linked in order; an extraction
                             // gives back the chunks it did not fill
  KeptBlock labels;          // the label table, then the label-to-component map
  KeptBlock components;      // the Component array
  // Layout stage.
  KeptBlock node_map;        // component-to-node map of the grouping
  KeptBlock chain_nodes;     // the ChainNode array
  KeptBlock searches;        // the neighbour search of every component
  KeptBlock chain_labels;    // the chain labels of the nodes
  int64_t page_bytes;        // packed size of the page the tables were last used for
  int64_t runs;              // runs of ink of the page last analysed
};

// Bytes the workspace holds.
int64_t analysis_workspace_bytes(const AnalysisWorkspace* workspace);

// Called before an analysis of a page of page_bytes packed bytes: when the tables were last
// used for a page more than twice as large, all of them are freed, so that what a run holds
// stays proportionate to its own page. Null is fine.
void prepare_analysis_workspace(AnalysisWorkspace* workspace, int64_t page_bytes);

// Called after an analysis: frees every block the analysis used less than half of (a block
// it did not use at all included) and starts counting anew. Then, when what the session
// keeps (the workspace, and the page and its result at twice the packed size) would leave a
// run on a page like this one less than an eighth of its memory budget (four times the
// packed size plus 16 bytes per run of ink) for the storage it needs only while it runs,
// all but the run table and the component records are freed as well: the label table and
// the grouping's arrays hold no product of the analysis, and a fresh run never holds them
// all at once; kept beside everything else, they took a run on a newspaper page full of
// small print over its budget. Null is fine.
void trim_analysis_workspace(AnalysisWorkspace* workspace);

// The memory a run may take at its peak on a page of page_bytes packed bytes holding runs
// runs of ink: four times the packed size plus 16 bytes per run.
int64_t run_memory_budget(int64_t page_bytes, int64_t runs);

// Whether what a session keeps for a page like the last one analysed (the workspace, more_bytes
// that the analysis is about to add to it, and the page and its result, twice the packed
// size) leaves a run less than an eighth of its memory budget (run_memory_budget) for the
// storage it needs only while it runs. False for a
// null workspace or one that has not been prepared for a page.
bool analysis_workspace_near_budget(const AnalysisWorkspace* workspace, int64_t more_bytes);

// Frees everything the workspace holds and leaves it empty. Null is fine.
void release_analysis_workspace(AnalysisWorkspace* workspace);

#endif  // ORVANE_FRAME_ANALYSIS_WORKSPACE_H
