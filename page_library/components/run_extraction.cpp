#include "components/run_extraction.h"

#include <cstddef>
#include <cstring>

#include "frame/allocator.h"
#include "frame/status.h"

namespace {

constexpr ByteTransitionTable build_byte_transitions() {
  ByteTransitionTable table{};
  for (int v = 0; v < 256; ++v) {
    uint8_t* entry = table.entry[v];
    int n = 0;
    int before = 0;
    for (int i = 0; i < 8; ++i) {
      const int bit = (v >> (7 - i)) & 1;
      if (bit != before) entry[n++] = static_cast<uint8_t>(i + 1);
      before = bit;
    }
    entry[n++] = 0;
    entry[n] = (v & 1) != 0 ? 0xFF : 0x00;
  }
  return table;
}

// Process-wide working storage of the extraction (see set_blank_byte): the blank byte and
// the transition list of rows up to kMaxFixedListWidth pixels. Only the holder of the
// library's run lock touches them.
uint8_t g_blank_byte = 0;
int32_t g_transition_list[kTransitionListCapacity];

// Appends base + p for every position p of the entry of key; returns the entry's parity.
inline uint8_t append_changes(uint8_t key, int32_t base, int32_t* list, int32_t& n) {
  const uint8_t* p = kByteTransitions.entry[key];
  while (*p != 0) list[n++] = base + *p++;
  return p[1];
}

}  // namespace

constinit const ByteTransitionTable kByteTransitions = build_byte_transitions();

void set_blank_byte(uint8_t blank) { g_blank_byte = blank; }

uint8_t blank_byte() { return g_blank_byte; }

int32_t decode_row_transitions(const uint8_t* row, int32_t width, uint8_t blank, int32_t* list) {
  uint8_t mask = (blank & 1) != 0 ? 0xFF : 0x00;
  int32_t n = 0;
  list[n++] = 0;
  int32_t base = -1;
  const int32_t whole = width / 8;
  int32_t i = 0;
  // Eight bytes at a time: a word equal to the state mask repeated holds no change and
  // leaves the state as it is, so a blank (or solid) stretch costs one comparison.
  for (; i + 8 <= whole; i += 8) {
    uint64_t word;
    std::memcpy(&word, row + i, sizeof word);
    const uint64_t mask_word = mask != 0 ? ~uint64_t{0} : uint64_t{0};
    if (word != mask_word) {
      for (int32_t j = 0; j < 8; ++j) {
        mask ^= append_changes(static_cast<uint8_t>(row[i + j] ^ mask), base, list, n);
        base += 8;
      }
    } else {
      base += 64;
    }
  }
  for (; i < whole; ++i) {
    mask ^= append_changes(static_cast<uint8_t>(row[i] ^ mask), base, list, n);
    base += 8;
  }
  const int32_t rest = width % 8;
  if (rest != 0) {
    const uint8_t kept = static_cast<uint8_t>(row[whole] & (0xFF << (8 - rest)));
    append_changes(static_cast<uint8_t>(kept ^ mask), base, list, n);
  }
  if (list[n - 1] != width) list[n++] = width;
  list[n++] = width;
  list[n++] = width;
  list[n++] = width;
  return n;
}

int32_t extract_runs(const AnalysisParams* params, RunTable* table, int32_t* out_run_count) {
  if (out_run_count != nullptr) *out_run_count = 0;
  if (params == nullptr || table == nullptr || out_run_count == nullptr) {
    return STATUS_MISSING_ARGUMENT;
  }
  const int32_t rows = params->rows;
  const int32_t width = params->width;
  if (rows < 0 || width < 0 || (rows > 0 && width > 0 && params->first_row == nullptr)) {
    return STATUS_MISSING_ARGUMENT;
  }

  table->row_count = rows;
  table->rows = nullptr;
  if (rows == 0) return STATUS_OK;
  table->rows = zero_alloc_array<RunRow>(rows);
  if (table->rows == nullptr) {
    free_run_table(table);
    return STATUS_OUT_OF_MEMORY;
  }

  int32_t* list = g_transition_list;
  int32_t* wide_list = nullptr;
  if (width > kMaxFixedListWidth) {  // the fixed list cannot hold this page's worst row
    wide_list = zero_alloc_array<int32_t>(static_cast<int64_t>(width) + 5);
    if (wide_list == nullptr) {
      free_run_table(table);
      return STATUS_OUT_OF_MEMORY;
    }
    list = wide_list;
  }

  const uint8_t blank = g_blank_byte;
  int32_t total = 0;
  int32_t status = STATUS_OK;
  // A page of width 0 has no run; its rows are not read.
  for (int32_t r = 0; width > 0 && r < rows; ++r) {
    const uint8_t* row_bytes = params->first_row + static_cast<std::ptrdiff_t>(r) * params->stride;
    const int32_t n = decode_row_transitions(row_bytes, width, blank, list);
    if (n <= 5) continue;
    const int32_t count = (n - 4) / 2;
    // The labelling sizes its table by the run count + 1: keep the total countable.
    InkRun* runs = count <= INT32_MAX - 1 - total ? zero_alloc_array<InkRun>(count) : nullptr;
    if (runs == nullptr) {
      status = STATUS_OUT_OF_MEMORY;
      break;
    }
    for (int32_t j = 0; j < count; ++j) {
      runs[j].start = list[2 * j + 1];
      runs[j].end = list[2 * j + 2];
    }
    table->rows[r].run_count = count;
    table->rows[r].runs = runs;
    total += count;
  }
  zero_free(wide_list);
  if (status != STATUS_OK) {
    free_run_table(table);
    return status;
  }
  *out_run_count = total;
  return STATUS_OK;
}
