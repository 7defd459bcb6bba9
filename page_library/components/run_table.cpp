#include "components/run_table.h"

#include "frame/allocator.h"

void free_run_table(RunTable* table) {
  if (table == nullptr) return;
  if (table->rows != nullptr) {
    for (int32_t r = 0; r < table->row_count; ++r) {
      RunRow& row = table->rows[r];
      zero_free(row.runs);
      row.runs = nullptr;
      row.run_count = 0;
    }
    zero_free(table->rows);
  }
  table->rows = nullptr;
  table->row_count = 0;
}
