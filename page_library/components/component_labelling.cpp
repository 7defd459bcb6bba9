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

}  // namespace

int32_t label_runs(const AnalysisParams* params, RunTable* runs, int32_t* out_count,
                   int32_t** out_label_map) {
  if (out_label_map != nullptr) *out_label_map = nullptr;
  if (out_count == nullptr || out_label_map == nullptr) return STATUS_MISSING_ARGUMENT;

  // Each row is labelled as soon as it is decoded, while it and the row above are fresh.
  RunExtraction extraction{};
  int32_t status = begin_run_extraction(params, runs, &extraction);
  if (status != STATUS_OK) return status;
  const int32_t run_count = extraction.total_runs;
  if (run_count <= 0) {
    end_run_extraction(&extraction);
    free_run_table(runs);
    return STATUS_NOTHING_TO_ANALYSE;
  }

  int32_t* table = zero_alloc_array<int32_t>(static_cast<int64_t>(run_count) + 1);
  if (table == nullptr) {
    end_run_extraction(&extraction);
    free_run_table(runs);
    return STATUS_OUT_OF_MEMORY;
  }
  int32_t next = 1;
  RunRow* above = extract_next_row(&extraction);
  if (above != nullptr) {
    for (int32_t k = 0; k < above->run_count; ++k) new_label(above->runs[k], table, next);
  }
  while (RunRow* row = extract_next_row(&extraction)) {
    next = label_row(*above, *row, table, next);
    above = row;
  }
  end_run_extraction(&extraction);

  const int32_t count = label_resolve_from_one(table, next);
  if (count < 0) {
    zero_free(table);
    free_run_table(runs);
    return STATUS_PAGE_NOT_ACCEPTED;
  }
  *out_count = count;
  *out_label_map = table;
  return STATUS_OK;
}
