// Run extraction: the ink runs of every row of a page, found through a byte transition
// table and a per-row list of colour changes.
#ifndef ORVANE_COMPONENTS_RUN_EXTRACTION_H
#define ORVANE_COMPONENTS_RUN_EXTRACTION_H

#include <cstdint>

#include "components/run_table.h"
#include "frame/analysis_params.h"
#include "frame/analysis_workspace.h"

// Bytes per entry of the byte transition table.
constexpr int32_t kByteTransitionEntrySize = 10;

// For each byte value v (pixel i is bit 7 - i, the bit before pixel 0 counting as 0):
// the positions i + 1 (1 .. 8) of every pixel whose bit differs from the bit before it,
// in increasing order; then a 0 byte; then 0xFF when bit 0 of v is 1, else 0x00; then
// zeros. Examples: 0x00 -> {0, 0x00}; 0xFF -> {1, 0, 0xFF}; 0x5A -> {2,3,4,6,7,8, 0, 0x00}.
struct ByteTransitionTable {
  uint8_t entry[256][kByteTransitionEntrySize];
};
extern const ByteTransitionTable kByteTransitions;

// Capacity of the process-wide transition list used for rows up to
// kMaxFixedListWidth pixels; wider pages get a list sized from their width. The decoder
// may write up to kTransitionListSlack scratch entries past the ones it reports.
constexpr int32_t kTransitionListCapacity = 8192;
constexpr int32_t kMaxFixedListWidth = kTransitionListCapacity - 5;
constexpr int32_t kTransitionListSlack = 8;

// The blank byte: 255 when ink is stored as 0 bits, 0 when ink is stored as 1 bits. A
// pixel is ink when its bit differs from the blank byte's bit. Process-wide working
// storage of the component stage, which sets it before every extraction; only the holder
// of the library's run lock reads or writes it.
void set_blank_byte(uint8_t blank);
uint8_t blank_byte();

// Decodes one row into its list of colour changes.
//   row:   the row's bytes, at least ceil(width / 8) of them; bits after the last pixel
//          are ignored.
//   width: pixels in the row, 0 or more.
//   blank: the blank byte (only its lowest bit is read).
//   list:  receives 0, then every column x whose ink state differs from column x - 1
//          (column -1 is paper), then width four times. It must hold
//          width + 5 + kTransitionListSlack entries; those past the returned count are
//          scratch.
// Returns the number of entries written: changes + 5 (4 for width 0).
int32_t decode_row_transitions(const uint8_t* row, int32_t width, uint8_t blank, int32_t* list);

// decode_row_transitions without the processor's vector extensions, whichever it has: the
// same entries, for checking one against the other.
int32_t decode_row_transitions_portable(const uint8_t* row, int32_t width, uint8_t blank,
                                        int32_t* list);

// Fills table with one RunRow per page row (rows without ink have count 0 and no array),
// reading the pixels in place through params and the blank byte, each row once. The runs
// of the rows lie in row order in a few chunks of storage linked from the row array's
// block; free_run_table frees them all.
//   params:        rows, width, stride, first_row are read; negative sizes, or a page with
//                  pixels but no first_row or rows shorter than ceil(width / 8) bytes,
//                  count as a missing argument.
//   table:         filled on success; released (empty) after an out-of-memory failure;
//                  untouched when an argument is missing.
//   out_run_count: the page's total number of runs on success; 0 when an argument is
//                  missing; no meaning after an out-of-memory failure.
// Returns 0; 1 when memory is short (also for a page of INT32_MAX runs or more); 3 when
// params, table or out_run_count is missing.
int32_t extract_runs(const AnalysisParams* params, RunTable* table, int32_t* out_run_count);

// The same extraction a row at a time, for a caller that works on each row as soon as its
// runs are there (the labelling): begin_run_extraction, then extract_next_row for rows 0,
// 1, ... in order, then end_run_extraction whatever happened in between.
struct RunExtraction {
  const AnalysisParams* params;
  RunTable* table;
  AnalysisWorkspace* workspace;  // holder of the table's storage, or null when the table owns it
  int64_t total_runs;    // the runs of the rows decoded so far
  int32_t next_row;      // the row extract_next_row decodes
  int32_t status;        // 0, or 1 once memory ran short
  uint8_t blank;
  int32_t* list;         // the transition list of one row
  int32_t* wide_list;    // owned list of a page wider than kMaxFixedListWidth, or null
  int64_t chunk_runs;    // runs per new chunk (more only for a row that has more)
  RunChunk** link;       // where the next chunk of runs is linked in
  InkRun* next_run;      // the place of the next row's runs in the current chunk
  int64_t room;          // runs still free in the current chunk
};

// Checks params as extract_runs does and allocates the table's row array, every row
// without runs until extract_next_row decodes it.
//   workspace: null, and the table owns its storage (free_run_table frees it); or the
//              storage kept by a session: the row array and the chunks are then taken from
//              it (and grown there), the table only points into them, and it must not be
//              passed to free_run_table. It stays valid until the workspace's next
//              extraction or its release.
// Returns 0, 1 or 3 as extract_runs; after a failure the table is as extract_runs leaves
// it (empty) and nothing is held but the workspace's storage.
int32_t begin_run_extraction(const AnalysisParams* params, RunTable* table,
                             RunExtraction* extraction, AnalysisWorkspace* workspace = nullptr);

// Decodes the next row into its RunRow, its runs placed after those of the rows before
// (in the current chunk, or a new one when they do not fit), and returns it; null once
// every row is done, or when memory runs out (status 1; the rows decoded so far stay in
// the table, for free_run_table).
RunRow* extract_next_row(RunExtraction* extraction);

// Frees the extraction's working storage; the table stays the caller's. With a workspace,
// its chunks that the extraction did not fill are freed. Safe to repeat.
void end_run_extraction(RunExtraction* extraction);

#endif  // ORVANE_COMPONENTS_RUN_EXTRACTION_H
