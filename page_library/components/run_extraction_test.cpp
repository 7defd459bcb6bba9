/*
 * Checks the byte transition table, both row decoders and the run extraction against fixed cases
 * and a pixel-by-pixel reference scan from component_test. Decoding tests compare list prefixes
 * and put a -7 sentinel at index capacity (width + 5 + kTransitionListSlack) to catch stores past
 * the required length. Extraction tests go through extract, which sets the process-wide blank byte
 * before each extract_runs. They also use the allocator's counters: alloc_outstanding must return
 * to its starting value, and alloc_fail_at injects failures for the out-of-memory test.
 */
#include "components/run_extraction.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "components/component_test_support.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

using component_test::PackedPage;
using component_test::RefRun;

// A pixel is ink when its bit differs from the blank byte's bit, so blank 0 makes 1 bits ink and
// blank 255 makes 0 bits ink.
constexpr uint8_t kBlankInkIsOne = 0;
constexpr uint8_t kBlankInkIsZero = 255;

// What decode_row_transitions writes for row r: 0, every run's start and end (an end at the
// width only once), the width four times.
std::vector<int32_t> expected_entries(const PackedPage& page, int32_t r) {
  // Builds the expected list from reference runs: a run ending at the width adds no entry of its
  // own, because finish_row appends the width only when the last entry is not already the width,
  // then appends it three more times.
  std::vector<int32_t> expected = {0};
  for (const RefRun& run : component_test::reference_runs(page, r)) {
    expected.push_back(run.start);
    if (run.end != page.width) expected.push_back(run.end);
  }
  expected.insert(expected.end(), 4, page.width);
  return expected;
}

// Copies all ten bytes so the trailing zeros after the parity byte are checked too.
std::vector<uint8_t> table_entry(int v) {
  const uint8_t* e = kByteTransitions.entry[v];
  return std::vector<uint8_t>(e, e + kByteTransitionEntrySize);
}

TEST(ByteTransitionTable, ListsChangePositionsThenTerminatorThenParity) {
  EXPECT_EQ(table_entry(0x00), (std::vector<uint8_t>{0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(table_entry(0xFF), (std::vector<uint8_t>{1, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(table_entry(0x5A), (std::vector<uint8_t>{2, 3, 4, 6, 7, 8, 0, 0x00, 0, 0}));
  // 0x55 is 01010101: pixel 0 matches the implicit 0 before it, each later pixel flips, giving
  // positions 2..8, and bit 0 is 1, so the parity byte is 0xFF.
  EXPECT_EQ(table_entry(0x55), (std::vector<uint8_t>{2, 3, 4, 5, 6, 7, 8, 0, 0xFF, 0}));
  EXPECT_EQ(table_entry(0xAA), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0x00}));
  // 0x01 changes only at its last pixel (position 8), and its low bit gives parity 0xFF.
  EXPECT_EQ(table_entry(0x01), (std::vector<uint8_t>{8, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
}

struct DecodeCase {
  const char* name;
  int32_t width;
  uint8_t blank;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> list;
};

// First case: 0xC0 0x40 with ink as 1 bits is ink at 0, 1 and 9, so the changes are 0, 2 and 9;
// the run ending at 10 merges into the four widths, giving 3 + 5 = 8 entries.
TEST(DecodeRowTransitions, WritesZeroThenChangesThenTheWidthFourTimes) {
  const DecodeCase cases[] = {
      {"ink is 1: pixels 0, 1, 9", 10, kBlankInkIsOne, {0xC0, 0x40},
       {0, 0, 2, 9, 10, 10, 10, 10}},
      {"ink is 0: pixels 2 .. 8", 10, kBlankInkIsZero, {0xC0, 0x40}, {0, 2, 9, 10, 10, 10, 10}},
      {"solid row", 16, kBlankInkIsOne, {0xFF, 0xFF}, {0, 0, 16, 16, 16, 16}},
      {"blank row, ink is 1", 16, kBlankInkIsOne, {0x00, 0x00}, {0, 16, 16, 16, 16}},
      {"blank row, ink is 0", 16, kBlankInkIsZero, {0xFF, 0xFF}, {0, 16, 16, 16, 16}},
      // Width 13: pixel 12 is bit 3 of byte 1; the three bits after it are padding.
      {"13, last pixel, ink is 1, padding set", 13, kBlankInkIsOne, {0x00, 0x0F},
       {0, 12, 13, 13, 13, 13}},
      {"13, last pixel, ink is 1, padding clear", 13, kBlankInkIsOne, {0x00, 0x08},
       {0, 12, 13, 13, 13, 13}},
      {"13, last pixel, ink is 0, padding clear", 13, kBlankInkIsZero, {0xFF, 0xF0},
       {0, 12, 13, 13, 13, 13}},
      {"13, last pixel, ink is 0, padding set", 13, kBlankInkIsZero, {0xFF, 0xF7},
       {0, 12, 13, 13, 13, 13}},
      {"13, blank, ink is 1, padding set", 13, kBlankInkIsOne, {0x00, 0x07}, {0, 13, 13, 13, 13}},
      {"13, blank, ink is 0, padding clear", 13, kBlankInkIsZero, {0xFF, 0xF8},
       {0, 13, 13, 13, 13}},
      {"one pixel of ink", 1, kBlankInkIsOne, {0x80}, {0, 0, 1, 1, 1, 1}},
      {"width 0", 0, kBlankInkIsOne, {0xFF}, {0, 0, 0, 0}},
  };
  // Each case also checks the returned count, which is the number of changes plus 5, or 4 for
  // width 0.
  for (const DecodeCase& c : cases) {
    const int32_t capacity = c.width + 5 + kTransitionListSlack;
    std::vector<int32_t> list(capacity + 16, -7);
    const int32_t n = decode_row_transitions(c.bytes.data(), c.width, c.blank, list.data());
    ASSERT_EQ(n, int32_t(c.list.size())) << c.name;
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + n), c.list) << c.name;
    // The decoder may write scratch entries past n, but never at or beyond the required list
    // length.
    EXPECT_EQ(list[capacity], -7) << c.name << ": wrote past the list's capacity";
  }
}

TEST(DecodeRowTransitions, VectorAndPortableDecodingsAgreeOnRandomRows) {
  // Widths across the 64-pixel steps and their tails, densities from solid to blank, both
  // polarities, padding bits set to ink: the decoding the processor picks and the portable
  // one must write the same entries, and neither past the list's capacity.
  std::mt19937 random(11);
  // The width steps by 1 to 9 so that it lands at many offsets within the 64-pixel words and the
  // byte tails.
  for (int32_t width = 1; width <= 700; width += 1 + int32_t(random() % 9)) {
    for (bool ink_is_zero : {false, true}) {
      for (uint32_t density : {0u, 3u, 30u, 50u, 90u, 100u}) {
        PackedPage page = component_test::blank_page(width, 1, ink_is_zero);
        for (int32_t x = 0; x < width; ++x) page.set(x, 0, random() % 100 < density);
        const uint8_t blank = ink_is_zero ? kBlankInkIsZero : kBlankInkIsOne;
        // The bits after the last pixel of its byte read as ink.
        if (width % 8 != 0) {
          // For width 13, 8 - 13 % 8 = 3, so the mask is 0x07: the three padding bits after pixel
          // 12.
          const uint8_t pad_bits = uint8_t((1u << (8 - width % 8)) - 1);
          uint8_t& last = page.bytes[size_t(width / 8)];
          // Padding is forced to the ink value so that a decoder which failed to mask the partial
          // byte would report extra changes.
          last = ink_is_zero ? uint8_t(last & ~pad_bits) : uint8_t(last | pad_bits);
        }
        const int32_t capacity = width + 5 + kTransitionListSlack;
        std::vector<int32_t> chosen(size_t(capacity) + 1, -7), portable(size_t(capacity) + 1, -7);
        const int32_t n = decode_row_transitions(page.bytes.data(), width, blank, chosen.data());
        const int32_t m = decode_row_transitions_portable(page.bytes.data(), width, blank, portable.data());
        ASSERT_EQ(n, m) << "width " << width << ", density " << density;
        ASSERT_EQ(std::vector<int32_t>(chosen.begin(), chosen.begin() + n),
                  std::vector<int32_t>(portable.begin(), portable.begin() + m))
            << "width " << width << ", density " << density;
        // Beyond agreeing with each other, both decoders must match the reference scan, so a
        // shared error cannot pass.
        ASSERT_EQ(std::vector<int32_t>(chosen.begin(), chosen.begin() + n), expected_entries(page, 0))
            << "width " << width << ", density " << density;
        EXPECT_EQ(chosen[size_t(capacity)], -7);
        EXPECT_EQ(portable[size_t(capacity)], -7);
      }
    }
  }
}

// Ink in every even column: a change at every column, the longest list a width can give.
PackedPage alternating_row(int32_t width, bool ink_is_zero) {
  PackedPage page = component_test::blank_page(width, 1, ink_is_zero);
  // Ink at even columns flips the state at every column, including column 0 against the paper
  // before it.
  for (int32_t x = 0; x < width; x += 2) page.set(x, 0, true);
  return page;
}

// 8187 changes plus 5 entries is exactly kTransitionListCapacity (8192), the worst row the fixed
// list must hold.
TEST(DecodeRowTransitions, Width8187WithAChangeAtEveryColumnFillsTheFixedListExactly) {
  for (bool ink_is_zero : {false, true}) {
    const PackedPage page = alternating_row(kMaxFixedListWidth, ink_is_zero);
    std::vector<int32_t> list(kTransitionListCapacity + kTransitionListSlack + 1, -7);
    const int32_t n = decode_row_transitions(page.bytes.data(), page.width,
                                             ink_is_zero ? kBlankInkIsZero : kBlankInkIsOne,
                                             list.data());
    ASSERT_EQ(n, kTransitionListCapacity);
    // The sentinel sits after the slack, so scratch stores into the slack are allowed but nothing
    // past it is.
    EXPECT_EQ(list[kTransitionListCapacity + kTransitionListSlack], -7);
    EXPECT_EQ(list[0], 0);
    // Entry x + 1 is column x, because entry 0 is the leading 0 and each column is a change.
    for (int32_t x = 0; x < page.width; ++x) ASSERT_EQ(list[x + 1], x);
    for (int32_t i = page.width + 1; i < n; ++i) EXPECT_EQ(list[i], page.width);
  }
}

// Rows without runs must have a null array, and every label must be 0, because a kept chunk may
// still hold labels from an earlier page.
void expect_runs_match_reference(const PackedPage& page, const RunTable& table,
                                 int32_t total, const char* what) {
  ASSERT_EQ(table.row_count, page.rows) << what;
  int64_t expected_total = 0;
  for (int32_t r = 0; r < page.rows; ++r) {
    const std::vector<RefRun> expected = component_test::reference_runs(page, r);
    const RunRow& row = table.rows[r];
    ASSERT_EQ(row.run_count, int32_t(expected.size())) << what << ", row " << r;
    if (expected.empty()) {
      EXPECT_EQ(row.runs, nullptr) << what << ", row " << r;
    }
    for (int32_t j = 0; j < row.run_count; ++j) {
      ASSERT_EQ((RefRun{row.runs[j].start, row.runs[j].end}), expected[j])
          << what << ", row " << r << ", run " << j;
      ASSERT_EQ(row.runs[j].label, 0);
    }
    expected_total += int64_t(expected.size());
  }
  EXPECT_EQ(total, expected_total) << what;
}

int32_t extract(const PackedPage& page, RunTable* table, int32_t* total) {
  // extract_runs reads the blank byte through begin_run_extraction, so it must be set before each
  // call.
  set_blank_byte(page.ink_is_zero ? kBlankInkIsZero : kBlankInkIsOne);
  const AnalysisParams params = page.params();
  return extract_runs(&params, table, total);
}

TEST(ExtractRuns, SmallPageBothPolarities) {
  for (bool ink_is_zero : {false, true}) {
    const PackedPage page = component_test::page_from_grid(
        {
            "##.......#",
            "..........",
            "#########.",
            ".#.#.#.#.#",
        },
        ink_is_zero);
    RunTable table{};
    int32_t total = -1;
    ASSERT_EQ(extract(page, &table, &total), STATUS_OK);
    // 2 + 0 + 1 + 5 runs over the four rows.
    EXPECT_EQ(total, 8);
    ASSERT_EQ(table.row_count, 4);
    EXPECT_EQ(table.rows[0].run_count, 2);
    EXPECT_EQ(table.rows[0].runs[0].start, 0);
    EXPECT_EQ(table.rows[0].runs[0].end, 2);
    EXPECT_EQ(table.rows[0].runs[1].start, 9);
    EXPECT_EQ(table.rows[0].runs[1].end, 10);
    EXPECT_EQ(table.rows[1].run_count, 0);
    EXPECT_EQ(table.rows[1].runs, nullptr);
    EXPECT_EQ(table.rows[2].runs[0].end, 9);
    EXPECT_EQ(table.rows[3].run_count, 5);
    EXPECT_EQ(table.rows[3].runs[4].start, 9);
    EXPECT_EQ(table.rows[3].runs[4].end, 10);
    expect_runs_match_reference(page, table, total, ink_is_zero ? "ink 0" : "ink 1");
    free_run_table(&table);
    EXPECT_EQ(table.row_count, 0);
    EXPECT_EQ(table.rows, nullptr);
    // free_run_table left the table empty, so the second call has nothing to release.
    free_run_table(&table);  // a second release is harmless
  }
  EXPECT_EQ(alloc_outstanding(), 0);
}

TEST(ExtractRuns, RandomPagesMatchAPixelByPixelScan) {
  // Widths around byte and word edges, and long blank and solid stretches to cross the
  // eight-byte skip at every offset.
  std::mt19937 random(20261214);
  const int32_t widths[] = {1, 7, 8, 9, 13, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200, 517};
  for (int32_t width : widths) {
    for (bool ink_is_zero : {false, true}) {
      PackedPage page = component_test::blank_page(width, 40, ink_is_zero);
      for (int32_t r = 0; r < page.rows; ++r) {
        // Row r: stretches of random colour with lengths up to 3 * width / 2.
        const int32_t longest = 1 + (r % 4 == 0 ? width : r % 4 == 1 ? 9 : 2);
        bool ink = random() % 2 != 0;
        for (int32_t x = 0; x < width;) {
          const int32_t len = 1 + int32_t(random() % uint32_t(longest));
          for (int32_t i = 0; i < len && x < width; ++i, ++x) page.set(x, r, ink);
          ink = !ink;
        }
      }
      RunTable table{};
      int32_t total = 0;
      ASSERT_EQ(extract(page, &table, &total), STATUS_OK);
      expect_runs_match_reference(page, table, total, "random page");
      free_run_table(&table);
    }
  }
  EXPECT_EQ(alloc_outstanding(), 0);
}

TEST(DecodeRowTransitions, BothDecodingsAgreeWithThePixelScanAndReadOnlyTheRowsBytes) {
  // Every width up to 200 crosses each tail length of the word-wise decoding; the row is
  // copied into a buffer of exactly ceil(width / 8) bytes so that a read past it shows
  // under AddressSanitizer. Padding bits are set to ink, which must not count.
  std::mt19937 random(7);
  for (int32_t width = 1; width <= 200; ++width) {
    for (bool ink_is_zero : {false, true}) {
      PackedPage page = component_test::blank_page(width, 8, ink_is_zero);
      for (int32_t r = 0; r < page.rows; ++r) {
        const uint32_t density = 1 + r;  // from mostly ink to mostly paper
        for (int32_t x = 0; x < width; ++x) page.set(x, r, random() % (density + 1) == 0);
      }
      for (int32_t r = 0; r < page.rows; ++r) {
        // The row is copied into a buffer of exactly ceil(width / 8) bytes; for width 13 that is 2
        // bytes, with pad 3 and pad_ink 0x07.
        const size_t row_bytes = size_t(width + 7) / 8;
        std::vector<uint8_t> row(page.bytes.begin() + ptrdiff_t(r) * page.stride,
                                 page.bytes.begin() + ptrdiff_t(r) * page.stride + ptrdiff_t(row_bytes));
        const int32_t pad = int32_t(row_bytes) * 8 - width;
        const uint8_t pad_ink = uint8_t((1u << pad) - 1);
        if (ink_is_zero) {
          row.back() = uint8_t(row.back() & ~pad_ink);
        } else {
          row.back() = uint8_t(row.back() | pad_ink);
        }
        const uint8_t blank = ink_is_zero ? kBlankInkIsZero : kBlankInkIsOne;
        const std::vector<int32_t> expected = expected_entries(page, r);
        std::vector<int32_t> list(size_t(width) + 5 + kTransitionListSlack);
        // Both the dispatching decoder and the portable one run on the same row, so whichever path
        // the processor selects is checked too.
        for (auto decode : {decode_row_transitions, decode_row_transitions_portable}) {
          const int32_t n = decode(row.data(), width, blank, list.data());
          ASSERT_EQ(std::vector<int32_t>(list.begin(), list.begin() + n), expected)
              << "width " << width << ", row " << r << (ink_is_zero ? ", ink 0" : ", ink 1");
        }
      }
    }
  }
}

// 30000 runs is more than kChunkRuns (8192) allows in one chunk, so at least four chunks are
// needed whatever the stride.
TEST(ExtractRuns, RunsLieInRowOrderInChunksThatTheTableFrees) {
  // 300 rows of 100 runs each: more runs than one chunk holds, so rows spread over several
  // chunks; a row's runs never straddle two of them.
  PackedPage page = component_test::blank_page(200, 300, true);
  for (int32_t r = 0; r < page.rows; ++r) {
    for (int32_t x = r % 2; x < page.width; x += 2) page.set(x, r, true);
  }
  const int64_t before = alloc_outstanding();
  RunTable table{};
  int32_t total = 0;
  ASSERT_EQ(extract(page, &table, &total), STATUS_OK);
  expect_runs_match_reference(page, table, total, "striped page");
  int32_t chunks = 1;
  for (int32_t r = 1; r < table.row_count; ++r) {
    const RunRow& above = table.rows[r - 1];
    // Every row has runs, so a row whose runs do not start right after the previous row's must
    // begin a new chunk.
    if (table.rows[r].runs != above.runs + above.run_count) ++chunks;
  }
  EXPECT_GT(chunks, 1);
  // Width 200 fits the fixed transition list, so the only allocations are the row array and the
  // chunks.
  EXPECT_EQ(alloc_outstanding(), before + 1 + chunks);  // the row array and the chunks
  free_run_table(&table);
  EXPECT_EQ(alloc_outstanding(), before);
}

TEST(ExtractRuns, PagesWiderThanTheFixedListWork) {
  // Every width here is above kMaxFixedListWidth, so each extraction allocates and frees its own
  // transition list.
  for (int32_t width : {kMaxFixedListWidth + 1, 9000, 20011}) {
    for (bool ink_is_zero : {false, true}) {
      PackedPage page = alternating_row(width, ink_is_zero);
      // A second row: blank, then a run reaching the end of the row.
      page.rows = 2;
      page.bytes.resize(size_t(page.stride) * 2, ink_is_zero ? 0x00 : 0xFF);
      // Every pixel of row 1 is then set explicitly, leaving one run from width - 5 to the width.
      for (int32_t x = 0; x < width; ++x) page.set(x, 1, x >= width - 5);
      RunTable table{};
      int32_t total = 0;
      ASSERT_EQ(extract(page, &table, &total), STATUS_OK) << width;
      // Row 0 has ink at even columns, giving (width + 1) / 2 runs, and row 1 adds one.
      EXPECT_EQ(total, (width + 1) / 2 + 1);
      EXPECT_EQ(table.rows[1].runs[0].start, width - 5);
      EXPECT_EQ(table.rows[1].runs[0].end, width);
      expect_runs_match_reference(page, table, total, "wide page");
      free_run_table(&table);
    }
  }
  EXPECT_EQ(alloc_outstanding(), 0);
}

TEST(ExtractRuns, BlankEmptyAndMissing) {
  const PackedPage blank = component_test::blank_page(100, 6, true);
  RunTable table{};
  int32_t total = -1;
  ASSERT_EQ(extract(blank, &table, &total), STATUS_OK);
  EXPECT_EQ(total, 0);
  ASSERT_EQ(table.row_count, 6);
  for (int32_t r = 0; r < 6; ++r) {
    EXPECT_EQ(table.rows[r].run_count, 0);
    EXPECT_EQ(table.rows[r].runs, nullptr);
  }
  free_run_table(&table);

  AnalysisParams no_rows{};
  total = -1;
  // Zero rows is accepted and leaves an empty table with no allocation.
  EXPECT_EQ(extract_runs(&no_rows, &table, &total), STATUS_OK);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(table.row_count, 0);
  EXPECT_EQ(table.rows, nullptr);

  AnalysisParams no_pixels = blank.params();
  no_pixels.first_row = nullptr;
  AnalysisParams negative = blank.params();
  negative.width = -8;
  AnalysisParams short_rows = blank.params();
  // begin_run_extraction compares the absolute stride, 12, against the 13 bytes that 100 pixels
  // need.
  short_rows.stride = -12;  // 100 pixels need 13 bytes a row
  const AnalysisParams params = blank.params();
  struct Missing { const char* name; const AnalysisParams* params; RunTable* table; int32_t* total; };
  const Missing cases[] = {
      {"params", nullptr, &table, &total},
      {"table", &params, nullptr, &total},
      {"pixels", &no_pixels, &table, &total},
      {"negative width", &negative, &table, &total},
      {"rows shorter than the width", &short_rows, &table, &total},
  };
  for (const Missing& c : cases) {
    total = -1;
    EXPECT_EQ(extract_runs(c.params, c.table, c.total), STATUS_MISSING_ARGUMENT) << c.name;
    // extract_runs zeroes the count before checking any argument, so total is 0 even when the
    // table is missing.
    EXPECT_EQ(total, 0) << c.name;
    EXPECT_EQ(table.rows, nullptr) << c.name;
  }
  // With no count pointer the call fails before anything is allocated.
  EXPECT_EQ(extract_runs(&params, &table, nullptr), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(alloc_outstanding(), 0);
}

TEST(ExtractRuns, EveryOutOfMemoryPathReleasesTheTable) {
  const PackedPage narrow = component_test::page_from_grid(
      {"#.#", "...", ".##", "#.."}, false);
  // Width 9001 exceeds the fixed list, which adds an allocation for the owned transition list.
  const PackedPage wide = alternating_row(9001, true);
  for (const PackedPage* page : {&narrow, &wide}) {
    const int64_t before = alloc_outstanding();
    int32_t status = STATUS_OUT_OF_MEMORY;
    int64_t n = 1;
    // Injected failures move one allocation later on each attempt until extraction stops reporting
    // out of memory; every failed attempt must leave the table empty and the outstanding count
    // unchanged.
    for (; status == STATUS_OUT_OF_MEMORY; ++n) {
      RunTable table{};
      int32_t total = 0;
      alloc_fail_at(n);
      status = extract(*page, &table, &total);
      alloc_fail_at(0);
      if (status == STATUS_OUT_OF_MEMORY) {
        EXPECT_EQ(table.row_count, 0) << "failing call " << n;
        EXPECT_EQ(table.rows, nullptr) << "failing call " << n;
        EXPECT_EQ(alloc_outstanding(), before) << "failing call " << n;
      } else {
        EXPECT_EQ(status, STATUS_OK);
        free_run_table(&table);
      }
    }
    // Narrow: the row array and one chunk of runs; wide: those and the transition list.
    // The attempt after the last of them succeeds.
    EXPECT_EQ(n - 1, page == &narrow ? 3 : 4);
    EXPECT_EQ(alloc_outstanding(), before);
  }
}

}  // namespace
