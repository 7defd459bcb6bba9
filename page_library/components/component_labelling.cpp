#include "components/component_labelling.h"

#include "components/label_table.h"
#include "components/run_extraction.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

// Gives run a new label: the next one, made a root of its own.
inline void new_label(InkRun& run, int32_t* table, int32_t& next) {
  run.label = next;
  table[next] = next;
  ++next;
}

// Labels the runs of one row against the already labelled row above it; returns the next
// free label. The counts, arrays and next label are held in locals: the label stores could
// otherwise alias them and force a reload after each store.
int32_t label_row(const RunRow& above, const RunRow& row, int32_t* table, int32_t next) {
  InkRun* prev = above.runs;
  const int32_t p = above.run_count;
  InkRun* runs = row.runs;
  const int32_t count = row.run_count;
  int32_t s = 0;  // scan index into the row above; never moves back
  for (int32_t k = 0; k < count; ++k) {
    InkRun& run = runs[k];
    int32_t m = s;
    while (m < p && prev[m].end < run.start) ++m;
    if (m == p || prev[m].start > run.end) {
      // Nothing above touches this run (when m == p, nothing above reaches it nor any run
      // further right): it starts a label of its own.
      s = m;
      new_label(run, table, next);
    } else {
      int32_t t = m + 1;
      while (t < p && prev[t].start <= run.end) ++t;
      int32_t merged;
      if (t == m + 1) {
        // The usual case, one run above: the merged root is simply its root.
        merged = label_root(table, prev[m].label);
        prev[m].label = merged;
      } else {
        int32_t candidate = label_root(table, prev[m].label);
        for (int32_t i = m; i < t; ++i) {
          if (prev[i].label < candidate) candidate = prev[i].label;
        }
        merged = label_root(table, candidate);
        for (int32_t i = m; i < t; ++i) {
          table[label_root(table, prev[i].label)] = merged;
          prev[i].label = merged;
        }
      }
      run.label = merged;  // a root of labels 1 and up, never 0
      s = t - 1;  // the last touching run may touch the next run of this row as well
    }
  }
  return next;
}

// Labels the table holds at first; it doubles whenever a row could outgrow it.
constexpr int64_t kFirstLabelCapacity = 4096;

// Makes the label table hold at least `needed` entries, keeping entries 1 .. next - 1.
// Returns false when memory runs out (the table as it was).
bool grow_labels(KeptBlock* block, int32_t** table, int64_t* capacity, int64_t needed,
                 int32_t next) {
  if (needed <= *capacity) return true;
  int64_t grown = *capacity > 0 ? *capacity : kFirstLabelCapacity;
  while (grown < needed) grown *= 2;
  auto* larger = static_cast<int32_t*>(grow_kept_block(
      block, grown, static_cast<int64_t>(sizeof(int32_t)),
      int64_t{next} * static_cast<int64_t>(sizeof(int32_t))));
  if (larger == nullptr) return false;
  *table = larger;
  *capacity = block->bytes / static_cast<int64_t>(sizeof(int32_t));
  return true;
}

// The run table and the label table go: freed when they are the caller's, left where they
// are when a workspace keeps them.
void drop_tables(RunTable* runs, KeptBlock* labels, AnalysisWorkspace* workspace) {
  if (workspace == nullptr) {
    free_run_table(runs);
    release_kept_block(labels);
  } else {
    *runs = RunTable{};
  }
}

}  // namespace

int32_t label_runs(const AnalysisParams* params, RunTable* runs, int32_t* out_count,
                   int32_t** out_label_map, AnalysisWorkspace* workspace) {
  if (out_label_map != nullptr) *out_label_map = nullptr;
  if (out_count == nullptr || out_label_map == nullptr) return STATUS_MISSING_ARGUMENT;

  // Each row is labelled as soon as it is decoded, while it and the row above are fresh.
  // A row's runs take at most one new label each, so the table is made large enough for
  // them before the row is labelled.
  RunExtraction extraction{};
  int32_t status = begin_run_extraction(params, runs, &extraction, workspace);
  if (status != STATUS_OK) return status;
  // The label table: the workspace's when there is one (a kept table is used as far as it
  // goes), else one of this call's own that becomes the caller's map.
  KeptBlock own_labels{};
  KeptBlock* labels = workspace != nullptr ? &workspace->labels : &own_labels;
  int32_t* table = static_cast<int32_t*>(labels->data);
  int64_t capacity = labels->bytes / static_cast<int64_t>(sizeof(int32_t));
  int32_t next = 1;
  RunRow empty{0, nullptr};
  const RunRow* above = &empty;
  while (RunRow* row = extract_next_row(&extraction)) {
    if (row->run_count > 0 &&
        !grow_labels(labels, &table, &capacity, int64_t{next} + row->run_count, next)) {
      status = STATUS_OUT_OF_MEMORY;
      break;
    }
    next = label_row(*above, *row, table, next);
    above = row;
  }
  end_run_extraction(&extraction);
  if (workspace != nullptr) workspace->runs = extraction.total_runs;
  note_kept_block_use(labels, int64_t{next} * static_cast<int64_t>(sizeof(int32_t)));
  if (status == STATUS_OK) status = extraction.status;
  if (status == STATUS_OK && extraction.total_runs <= 0) status = STATUS_NOTHING_TO_ANALYSE;
  if (status != STATUS_OK) {
    drop_tables(runs, labels, workspace);
    return status;
  }

  const int32_t count = label_resolve_from_one(table, next);
  if (count < 0) {
    drop_tables(runs, labels, workspace);
    return STATUS_PAGE_NOT_ACCEPTED;
  }
  *out_count = count;
  *out_label_map = table;
  return STATUS_OK;
}
