#include "components/run_extraction.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "frame/allocator.h"
#include "frame/analysis_params.h"
#include "frame/status.h"

// The eight-byte decoding reads a row's bytes as one little-endian word.
static_assert(std::endian::native == std::endian::little);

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

// The decoder's form of the byte transition table: the positions of each entry widened
// to eight 32-bit slots (zeros after the last), and their count. Appending a byte's
// changes is then eight unconditional stores and one addition, with no branch that
// depends on the pixels.
struct WideTransitionTable {
  alignas(32) int32_t position[256][8];
  uint8_t count[256];
};

constexpr WideTransitionTable widen(const ByteTransitionTable& table) {
  WideTransitionTable wide{};
  for (int v = 0; v < 256; ++v) {
    int n = 0;
    while (table.entry[v][n] != 0) {
      wide.position[v][n] = table.entry[v][n];
      ++n;
    }
    wide.count[v] = static_cast<uint8_t>(n);
  }
  return wide;
}

// Process-wide working storage of the extraction (see set_blank_byte): the blank byte and
// the transition list of rows up to kMaxFixedListWidth pixels. Only the holder of the
// library's run lock touches them.
uint8_t g_blank_byte = 0;
int32_t g_transition_list[kTransitionListCapacity + kTransitionListSlack];

}  // namespace

constinit const ByteTransitionTable kByteTransitions = build_byte_transitions();

namespace {

constinit const WideTransitionTable kWideTransitions = widen(build_byte_transitions());

// Appends base + p for every change position p of key. Writes eight slots from n on.
inline void append_changes(uint8_t key, int32_t base, int32_t* list, int32_t& n) {
  const int32_t* position = kWideTransitions.position[key];
  int32_t* out = list + n;
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i offset = _mm_set1_epi32(base);
  const __m128i* p = reinterpret_cast<const __m128i*>(position);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(offset, _mm_load_si128(p)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                   _mm_add_epi32(offset, _mm_load_si128(p + 1)));
#else
  for (int j = 0; j < 8; ++j) out[j] = base + position[j];
#endif
  n += kWideTransitions.count[key];
}

// The state mask of a byte whose previous byte is previous: all ones when the pixel
// before the byte (bit 0 of previous) is a 1 bit.
inline uint8_t state_mask(uint8_t previous) { return static_cast<uint8_t>(0 - (previous & 1)); }

constexpr uint64_t kLowBitOfEachByte = 0x0101010101010101;

// Runs per chunk of a table's run storage (more only for a row that has more on its own).
// Chunks this small come from the C library's heap and are used again run after run, where
// one block for a whole page would be mapped afresh each time and pay a page fault for
// every page of it.
constexpr int64_t kChunkRuns = 8192;
// Smaller pages get chunks of a 48th of their packed size in runs (of 12 bytes), but not
// under this many: the last chunk's unused part then stays under a quarter of the page's
// packed size, which matters where a session keeps the chunks.
constexpr int64_t kLeastChunkRuns = 1024;
constexpr int64_t kPageBytesPerChunkRun = 48;

// Frees a chain of chunks.
void free_chunks(RunChunk* chunk) {
  while (chunk != nullptr) {
    RunChunk* next = chunk->next;
    zero_free(chunk);
    chunk = next;
  }
}

// Makes room for count runs (1 or more) after the runs placed so far: the next chunk when
// the current one is too full, one kept from an earlier extraction when there is one large
// enough, else a new one. Returns false when memory runs out.
bool make_room(RunExtraction* extraction, int32_t count) {
  if (count <= extraction->room) return true;
  RunChunk* chunk = *extraction->link;
  if (chunk != nullptr && chunk->capacity < count) {
    // Kept chunks too small for this row: they and the ones after them go.
    *extraction->link = nullptr;
    free_chunks(chunk);
    chunk = nullptr;
  }
  if (chunk == nullptr) {
    const int64_t capacity = count > extraction->chunk_runs ? count : extraction->chunk_runs;
    chunk = static_cast<RunChunk*>(zero_alloc(
        static_cast<int64_t>(sizeof(RunChunk)) + capacity * static_cast<int64_t>(sizeof(InkRun)),
        1));
    if (chunk == nullptr) return false;
    chunk->capacity = capacity;
    *extraction->link = chunk;
  }
  extraction->link = &chunk->next;
  extraction->next_run = chunk_runs(chunk);
  extraction->room = chunk->capacity;
  return true;
}

}  // namespace

void set_blank_byte(uint8_t blank) { g_blank_byte = blank; }

uint8_t blank_byte() { return g_blank_byte; }

namespace {

// The changes of the whole bytes from byte i on, then of the last partial byte, then the
// closing entries: the part of a row's decoding after its first i bytes. previous is the
// byte before byte i (the paper byte when i is 0), n the entries written so far.
inline int32_t finish_row(const uint8_t* row, int32_t width, int32_t i, uint8_t previous,
                          int32_t* list, int32_t n) {
  int32_t base = 8 * i - 1;
  const int32_t whole = width / 8;
  for (; i < whole; ++i) {
    append_changes(static_cast<uint8_t>(row[i] ^ state_mask(previous)), base, list, n);
    previous = row[i];
    base += 8;
  }
  const int32_t rest = width % 8;
  if (rest != 0) {
    const uint8_t kept = static_cast<uint8_t>(row[whole] & (0xFF << (8 - rest)));
    append_changes(static_cast<uint8_t>(kept ^ state_mask(previous)), base, list, n);
  }
  if (list[n - 1] != width) list[n++] = width;
  list[n++] = width;
  list[n++] = width;
  list[n++] = width;
  return n;
}

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define ORVANE_DECODE_WITH_AVX512 1
// The eight-byte steps of decode_row_transitions with 512-bit vectors, for processors that
// have them: a word's changes become a 64-bit mask with bit x for pixel x, and each 16-bit
// part of it picks its columns out of a vector of 16 in one compress. Same entries, in the
// same order; the stores may write up to 15 scratch entries past the ones made, never past
// the row's width.
__attribute__((target("avx512f,popcnt"))) int32_t decode_row_transitions_wide(
    const uint8_t* row, int32_t width, uint8_t blank, int32_t* list) {
  const uint64_t paper = (blank & 1) != 0 ? ~uint64_t{0} : 0;
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  int32_t n = 0;
  list[n++] = 0;
  uint64_t before = 0;  // 1 when the pixel before the word is ink
  const int32_t words = width / 64;
  for (int32_t w = 0; w < words; ++w) {
    uint64_t word;
    std::memcpy(&word, row + 8 * w, sizeof word);
    // Bit 7 - j of byte k is pixel 8k + j: reversing the bits of each byte puts pixel x
    // of the word at bit x.
    uint64_t ink = word ^ paper;
    ink = ((ink >> 1) & 0x5555555555555555) | ((ink & 0x5555555555555555) << 1);
    ink = ((ink >> 2) & 0x3333333333333333) | ((ink & 0x3333333333333333) << 2);
    ink = ((ink >> 4) & 0x0F0F0F0F0F0F0F0F) | ((ink & 0x0F0F0F0F0F0F0F0F) << 4);
    const uint64_t changes = ink ^ ((ink << 1) | before);
    before = ink >> 63;
    if (changes == 0) continue;  // a blank (or solid) stretch: one test per 64 pixels
    for (int32_t q = 0; q < 4; ++q) {
      const auto mask = static_cast<__mmask16>(changes >> (16 * q));
      const __m512i columns = _mm512_add_epi32(lanes, _mm512_set1_epi32(64 * w + 16 * q));
      _mm512_storeu_si512(list + n, _mm512_maskz_compress_epi32(mask, columns));
      n += __builtin_popcount(static_cast<unsigned>(mask));
    }
  }
  const uint8_t previous = words > 0 ? row[8 * words - 1] : static_cast<uint8_t>(paper);
  return finish_row(row, width, 8 * words, previous, list, n);
}
#endif

}  // namespace

int32_t decode_row_transitions_portable(const uint8_t* row, int32_t width, uint8_t blank,
                                        int32_t* list) {
  // The state mask of a byte makes the pixel before it a 0 bit, so it is all ones exactly
  // when that pixel's stored bit is 1: the last bit of the previous byte, or for the first
  // byte the paper bit, which is the blank byte's. Taking it from there gives the same
  // keys as carrying the mask from byte to byte, without a chain through every byte.
  uint8_t previous = (blank & 1) != 0 ? 0xFF : 0x00;
  int32_t n = 0;
  list[n++] = 0;
  int32_t base = -1;
  const int32_t whole = width / 8;
  int32_t i = 0;
  // Eight bytes at a time. A word whose keys are all 0 holds no change: a blank (or solid)
  // stretch costs one test per 64 pixels.
  for (; i + 8 <= whole; i += 8) {
    uint64_t word;
    std::memcpy(&word, row + i, sizeof word);
    const uint64_t last_bits = ((word << 8) | (previous & 1u)) & kLowBitOfEachByte;
    const uint64_t keys = word ^ (last_bits * 0xFF);
    if (keys != 0) {
      for (int32_t j = 0; j < 8; ++j) {
        append_changes(static_cast<uint8_t>(keys >> (8 * j)), base, list, n);
        base += 8;
      }
    } else {
      base += 64;
    }
    previous = row[i + 7];
  }
  return finish_row(row, width, i, previous, list, n);
}

int32_t decode_row_transitions(const uint8_t* row, int32_t width, uint8_t blank, int32_t* list) {
#if defined(ORVANE_DECODE_WITH_AVX512)
  if (__builtin_cpu_supports("avx512f")) return decode_row_transitions_wide(row, width, blank, list);
#endif
  return decode_row_transitions_portable(row, width, blank, list);
}

int32_t begin_run_extraction(const AnalysisParams* params, RunTable* table,
                             RunExtraction* extraction, AnalysisWorkspace* workspace) {
  if (extraction == nullptr) return STATUS_MISSING_ARGUMENT;
  *extraction = RunExtraction{};
  if (params == nullptr || table == nullptr) return STATUS_MISSING_ARGUMENT;
  const int32_t rows = params->rows;
  const int32_t width = params->width;
  if (rows < 0 || width < 0) return STATUS_MISSING_ARGUMENT;
  if (rows > 0 && width > 0) {
    // Pixels to read: a row must hold ceil(width / 8) bytes, and the rows must be there.
    const int64_t row_bytes = (static_cast<int64_t>(width) + 7) / 8;
    const int64_t stride = params->stride;
    if (params->first_row == nullptr || (stride < 0 ? -stride : stride) < row_bytes) {
      return STATUS_MISSING_ARGUMENT;
    }
  }
  table->row_count = 0;
  table->rows = nullptr;
  extraction->params = params;
  extraction->table = table;
  extraction->blank = g_blank_byte;
  if (rows == 0) return STATUS_OK;

  // The row array with the link to the first chunk of runs after it.
  const int64_t rows_bytes = static_cast<int64_t>(rows) * static_cast<int64_t>(sizeof(RunRow)) +
                             static_cast<int64_t>(sizeof(RunChunk*));
  RunRow* rows_block = nullptr;
  if (workspace != nullptr) {
    // A kept array holds the last page's rows: every row starts without runs, and the
    // chunks are linked from the workspace.
    rows_block = static_cast<RunRow*>(reserve_kept_block(&workspace->run_rows, rows_bytes, 1));
    if (rows_block != nullptr) std::memset(static_cast<void*>(rows_block), 0, rows_bytes);
  } else {
    rows_block = static_cast<RunRow*>(zero_alloc(rows_bytes, 1));
  }
  if (rows_block == nullptr) return STATUS_OUT_OF_MEMORY;
  if (width > kMaxFixedListWidth) {
    // The fixed list cannot hold this page's worst row.
    extraction->wide_list =
        zero_alloc_array<int32_t>(static_cast<int64_t>(width) + 5 + kTransitionListSlack);
    if (extraction->wide_list == nullptr) {
      if (workspace == nullptr) zero_free(rows_block);
      return STATUS_OUT_OF_MEMORY;
    }
  }
  table->rows = rows_block;
  table->row_count = rows;
  extraction->workspace = workspace;
  const int64_t page_bytes = static_cast<int64_t>(rows) *
                             (params->stride < 0 ? -int64_t{params->stride} : params->stride);
  extraction->chunk_runs = page_bytes / kPageBytesPerChunkRun;
  if (extraction->chunk_runs < kLeastChunkRuns) extraction->chunk_runs = kLeastChunkRuns;
  if (extraction->chunk_runs > kChunkRuns) extraction->chunk_runs = kChunkRuns;
  extraction->list = extraction->wide_list != nullptr ? extraction->wide_list : g_transition_list;
  extraction->link =
      workspace != nullptr ? &workspace->run_chunks : first_run_chunk(rows_block, rows);
  return STATUS_OK;
}

RunRow* extract_next_row(RunExtraction* extraction) {
  RunTable* table = extraction->table;
  if (table == nullptr || extraction->status != STATUS_OK ||
      extraction->next_row >= table->row_count) {
    return nullptr;
  }
  const int32_t r = extraction->next_row++;
  RunRow* row = &table->rows[r];
  const AnalysisParams* params = extraction->params;
  if (params->width <= 0) return row;  // a page of width 0 has no run; its rows are not read
  const uint8_t* bytes = params->first_row + static_cast<std::ptrdiff_t>(r) * params->stride;
  const int32_t* list = extraction->list;
  const int32_t n = decode_row_transitions(bytes, params->width, extraction->blank,
                                           extraction->list);
  const int32_t count = n > 5 ? (n - 4) / 2 : 0;
  if (count == 0) return row;
  // The labelling sizes its work by the run count: keep the page's total countable.
  if (extraction->total_runs + count > INT32_MAX - 1 || !make_room(extraction, count)) {
    extraction->status = STATUS_OUT_OF_MEMORY;
    return nullptr;
  }
  InkRun* runs = extraction->next_run;
  for (int32_t j = 0; j < count; ++j) {
    runs[j].start = list[2 * j + 1];
    runs[j].end = list[2 * j + 2];
    runs[j].label = 0;  // a kept chunk holds the labels of an earlier page
  }
  row->runs = runs;
  row->run_count = count;
  extraction->next_run += count;
  extraction->room -= count;
  extraction->total_runs += count;
  return row;
}

void end_run_extraction(RunExtraction* extraction) {
  if (extraction == nullptr) return;
  if (extraction->workspace != nullptr && extraction->link != nullptr) {
    // The kept chunks after the last one filled held runs of a larger page.
    RunChunk* unused = *extraction->link;
    *extraction->link = nullptr;
    free_chunks(unused);
  }
  extraction->link = nullptr;
  extraction->workspace = nullptr;
  zero_free(extraction->wide_list);
  extraction->wide_list = nullptr;
  extraction->list = nullptr;
  extraction->table = nullptr;
}

int32_t extract_runs(const AnalysisParams* params, RunTable* table, int32_t* out_run_count) {
  if (out_run_count != nullptr) *out_run_count = 0;
  if (params == nullptr || table == nullptr || out_run_count == nullptr) {
    return STATUS_MISSING_ARGUMENT;
  }
  RunExtraction extraction{};
  const int32_t status = begin_run_extraction(params, table, &extraction);
  if (status != STATUS_OK) return status;
  while (extract_next_row(&extraction) != nullptr) {
  }
  end_run_extraction(&extraction);
  if (extraction.status != STATUS_OK) {
    free_run_table(table);
    return extraction.status;
  }
  *out_run_count = static_cast<int32_t>(extraction.total_runs);
  return STATUS_OK;
}
