/*
 * Frees a run table by walking the chunk list whose head sits after the last row, then the row
 * array.
 */
#include "components/run_table.h"

#include "frame/allocator.h"

void free_run_table(RunTable* table) {
  if (table == nullptr) return;
  if (table->rows != nullptr) {
    RunChunk* chunk = *first_run_chunk(table->rows, table->row_count);
    while (chunk != nullptr) {
      // Taken before freeing, since the link lies inside the chunk.
      RunChunk* next = chunk->next;
      zero_free(chunk);
      chunk = next;
    }
    zero_free(table->rows);
  }
  table->rows = nullptr;
  table->row_count = 0;
}
