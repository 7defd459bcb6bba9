// The runs of ink of every row of a page.
#ifndef ORVANE_COMPONENTS_RUN_TABLE_H
#define ORVANE_COMPONENTS_RUN_TABLE_H

#include <cstdint>

// One maximal horizontal run of ink pixels.
struct InkRun {
  int32_t start;  // column of the first ink pixel
  int32_t end;    // one past the last ink pixel
  int32_t label;  // 0 after extraction; a label while labelling; then the component index
};

// The runs of one row, in increasing start order; runs is null when run_count is 0.
struct RunRow {
  int32_t run_count;
  InkRun* runs;
};

// One RunRow per bitmap row, indexed by row number.
struct RunTable {
  int32_t row_count;
  RunRow* rows;
};

// Frees the table built by the run extraction (the row array and the chunks holding the
// runs) and leaves it empty. An empty or already released table is fine; so is null.
void free_run_table(RunTable* table);

// How the run extraction stores a table. The runs of all rows lie in row order in chunks,
// each a link to the next chunk and its capacity in runs, followed by the runs. The row
// array's block holds, after the last RunRow, the link to the first chunk (null when there
// is none, and when the chunks belong to a session's workspace instead of the table).
struct RunChunk {
  RunChunk* next;
  int64_t capacity;
};

inline RunChunk** first_run_chunk(RunRow* rows, int32_t row_count) {
  return reinterpret_cast<RunChunk**>(rows + row_count);
}

inline InkRun* chunk_runs(RunChunk* chunk) { return reinterpret_cast<InkRun*>(chunk + 1); }

static_assert(sizeof(RunRow) % alignof(RunChunk*) == 0 && sizeof(RunChunk) % alignof(InkRun) == 0);

#endif  // ORVANE_COMPONENTS_RUN_TABLE_H
