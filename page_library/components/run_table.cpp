#include "components/run_table.h"

#include "frame/allocator.h"

void free_run_table(RunTable* table) {
  if (table == nullptr) return;
  // The extraction builds the table as one block that starts with the row array.
  zero_free(table->rows);
  table->rows = nullptr;
  table->row_count = 0;
}
