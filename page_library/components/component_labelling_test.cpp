/*
 * Tests `label_runs` on packed pages of either ink polarity, checking that every run's label maps
 * to the expected component and that component indices follow raster order. Drawn grids cover the
 * 8-connection and merge cases, and seeded random pages are compared with a flood fill, with the
 * largest ones forcing the label table to grow. Allocation failures are injected one call at a
 * time with `alloc_fail_at`, and `alloc_outstanding` shows that each failure path releases
 * everything. `set_blank_byte` is global state and must be set to match the page's polarity before
 * each labelling.
 */
#include "components/component_labelling.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "components/component_test_support.h"
#include "components/run_extraction.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

using component_test::PackedPage;

// A page drawn with the expected component of every ink pixel: 'a' is component 0, 'b'
// component 1, and so on; '.' is paper.
struct LabelCase {
  const char* name;
  std::vector<std::string> grid;
  int32_t components;
};

// In "corner touch", the run ending at column 2 meets the one starting at column 3 diagonally,
// giving one component; in "one column gap", the blank column 2 separates them. The U, comb and
// ring cases have a run touching several runs above that carry different labels, so those labels
// must merge. In "raster order", the run in row 1 comes first, so a = 0, then b at column 1 and c
// at column 4 of row 3.
const LabelCase kLabelCases[] = {
    {"one pixel", {"....", "..a."}, 1},
    {"diagonal down to the right", {"a...", ".a..", "..a.", "...a"}, 1},
    {"diagonal down to the left", {"...a", "..a.", ".a..", "a..."}, 1},
    {"corner touch", {"aaa..", "...aa"}, 1},
    {"one column gap", {"aa...", "...bb"}, 2},
    {"U shape, arms start in the same row", {"a...a", "a...a", "aaaaa"}, 1},
    {"U shape, right arm starts first", {"....a", "a...a", "aaaaa"}, 1},
    {"four-row merge through one label", {".......a", "a..a..a.", "a.a.a.a.", ".a...a.."}, 1},
    // Raster order: first row first, then the start column of the first run.
    {"raster order",
     {"........", "......a.", "......a.", ".b..c.a.", ".b..c.a."}, 3},
    {"single row", {"aa.b.ccc.d"}, 4},
    {"arch over a post", {"aaaaaaa", "a.....a", "a..b..a", "a..b..a"}, 2},
    {"two combs joined at the bottom",
     {"a.a.a.a.a", "a.a.a.a.a", "aaaaaaaaa"}, 1},
    {"nested rings", {"aaaaaaa", "a.....a", "a.bbb.a", "a.b.b.a", "a.bbb.a", "a.....a",
                      "aaaaaaa"}, 2},
};

TEST(LabelRuns, ExamplesGiveTheDrawnComponentsInRasterOrder) {
  for (const LabelCase& c : kLabelCases) {
    for (bool ink_is_zero : {false, true}) {
      const PackedPage page = component_test::page_from_grid(c.grid, ink_is_zero);
      // The blank byte is the value of a paper byte: 0 when ink bits are set, 255 when ink bits
      // are clear.
      set_blank_byte(ink_is_zero ? 255 : 0);
      const AnalysisParams params = page.params();
      RunTable runs{};
      int32_t count = -1;
      int32_t* map = nullptr;
      // Without a workspace, the caller owns both the map and the run table and frees them below.
      ASSERT_EQ(label_runs(&params, &runs, &count, &map), STATUS_OK) << c.name;
      ASSERT_NE(map, nullptr);
      EXPECT_EQ(count, c.components) << c.name;
      for (int32_t r = 0; r < runs.row_count; ++r) {
        const RunRow& row = runs.rows[r];
        for (int32_t k = 0; k < row.run_count; ++k) {
          const InkRun& run = row.runs[k];
          ASSERT_GE(run.label, 1) << c.name;
          // `run.end` is exclusive; every pixel of the run must belong to the drawn component.
          for (int32_t x = run.start; x < run.end; ++x) {
            EXPECT_EQ(map[run.label], c.grid[r][x] - 'a')
                << c.name << ": row " << r << ", column " << x;
          }
        }
      }
      zero_free(map);
      free_run_table(&runs);
    }
  }
  // Every allocation made by the labelling must have been freed.
  EXPECT_EQ(alloc_outstanding(), 0);
}

// Row 0 has 1 ink pixel, row 1 has 3, row 2 has 4 and row 3 has 2, making 10 pixels in one
// component joined only through diagonal touches.
TEST(LabelRuns, FourRowMergeIsOneComponentOfTenPixels) {
  const PackedPage page =
      component_test::page_from_grid({".......#", "#..#..#.", "#.#.#.#.", ".#...#.."}, false);
  set_blank_byte(0);
  const AnalysisParams params = page.params();
  RunTable runs{};
  int32_t count = 0;
  int32_t* map = nullptr;
  ASSERT_EQ(label_runs(&params, &runs, &count, &map), STATUS_OK);
  EXPECT_EQ(count, 1);
  int32_t pixels = 0;
  for (int32_t r = 0; r < runs.row_count; ++r) {
    for (int32_t k = 0; k < runs.rows[r].run_count; ++k) {
      const InkRun& run = runs.rows[r].runs[k];
      EXPECT_EQ(map[run.label], 0);
      pixels += run.end - run.start;
    }
  }
  EXPECT_EQ(pixels, 10);
  zero_free(map);
  free_run_table(&runs);
}

// Seed 7 makes the trials repeatable. Polarity alternates with the trial's parity, and trials 60
// to 63 use 600 by 300 pages at 25 per cent ink.
TEST(LabelRuns, RandomPagesAgreeWithAFloodFill) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 64; ++trial) {
    // The last pages need more labels than the first label table holds, so it grows.
    const bool large = trial >= 60;
    const int32_t width = large ? 600 : 1 + int32_t(random() % 90);
    const int32_t rows = large ? 300 : 1 + int32_t(random() % 40);
    const uint32_t density = large ? 25 : 20 + random() % 60;  // per cent of ink
    PackedPage page = component_test::blank_page(width, rows, trial % 2 == 0);
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t x = 0; x < width; ++x) page.set(x, r, random() % 100 < density);
    }
    int32_t expected_count = 0;
    // The ids are compared directly with the map, so the flood fill must number components in the
    // same raster order.
    const std::vector<int32_t> id = component_test::flood_fill_components(page, &expected_count);
    set_blank_byte(page.ink_is_zero ? 255 : 0);
    const AnalysisParams params = page.params();
    RunTable runs{};
    int32_t count = 0;
    int32_t* map = nullptr;
    const int32_t status = label_runs(&params, &runs, &count, &map);
    // An all-paper page gives `STATUS_NOTHING_TO_ANALYSE` and leaves nothing to free.
    if (expected_count == 0) {
      EXPECT_EQ(status, STATUS_NOTHING_TO_ANALYSE);
      continue;
    }
    ASSERT_EQ(status, STATUS_OK) << "trial " << trial;
    EXPECT_EQ(count, expected_count) << "trial " << trial;
    if (large) {
      EXPECT_GT(count, 4096) << "trial " << trial;
    }
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t k = 0; k < runs.rows[r].run_count; ++k) {
        const InkRun& run = runs.rows[r].runs[k];
        for (int32_t x = run.start; x < run.end; ++x) {
          // The flood-fill ids are stored row-major, one per pixel.
          ASSERT_EQ(map[run.label], id[size_t(r) * width + x])
              << "trial " << trial << ", row " << r << ", column " << x;
        }
      }
    }
    zero_free(map);
    free_run_table(&runs);
  }
  EXPECT_EQ(alloc_outstanding(), 0);
}

TEST(LabelRuns, OutOfMemoryWhileTheLabelTableGrowsReleasesEverything) {
  // 100 x 100 lone dots: 10000 labels, so the table grows twice; every allocation on the
  // way fails once, in turn.
  PackedPage page = component_test::blank_page(200, 200, true);
  // One dot on every second column of every second row: 100 by 100 isolated dots, so 10000
  // components.
  for (int32_t r = 0; r < 200; r += 2) {
    for (int32_t x = 0; x < 200; x += 2) page.set(x, r, true);
  }
  set_blank_byte(255);
  const AnalysisParams params = page.params();
  const int64_t before = alloc_outstanding();
  int32_t status = STATUS_OUT_OF_MEMORY;
  int64_t n = 1;
  // `n` counts up the allocation made to fail until a run allocates without failing. Every failure
  // must return an error, a null map and an empty run table, with no allocation left behind.
  for (; status != STATUS_OK; ++n) {
    RunTable runs{};
    int32_t count = 0;
    int32_t* map = nullptr;
    alloc_fail_at(n);
    status = label_runs(&params, &runs, &count, &map);
    // 0 switches the injected failure off before results are checked and freed.
    alloc_fail_at(0);
    if (status == STATUS_OK) {
      EXPECT_EQ(count, 10000);
      zero_free(map);
      free_run_table(&runs);
    } else {
      ASSERT_TRUE(status == STATUS_OUT_OF_MEMORY || status == STATUS_PAGE_NOT_ACCEPTED) << "failing call " << n;
      EXPECT_EQ(map, nullptr) << "failing call " << n;
      EXPECT_EQ(runs.rows, nullptr) << "failing call " << n;
    }
    EXPECT_EQ(alloc_outstanding(), before) << "failing call " << n;
  }
  // The row array, ten chunks of runs (a page this small gets chunks of 1024 runs, ten rows
  // of dots each), three label tables, the renumbering scratch: 15 calls, the 16th succeeds.
  EXPECT_EQ(n - 1, 16);
}

TEST(LabelRuns, PageWithoutInkOrArguments) {
  const PackedPage blank = component_test::blank_page(50, 5, false);
  set_blank_byte(0);
  const AnalysisParams params = blank.params();
  RunTable runs{};
  int32_t count = 0;
  // `map` points at a valid object, so only `label_runs` itself can set it to null.
  int32_t* map = reinterpret_cast<int32_t*>(&count);  // must be cleared
  EXPECT_EQ(label_runs(&params, &runs, &count, &map), STATUS_NOTHING_TO_ANALYSE);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(runs.row_count, 0);
  EXPECT_EQ(runs.rows, nullptr);

  map = reinterpret_cast<int32_t*>(&count);
  // The null `params` is reported through the run extraction's status, and the map is still
  // cleared first.
  EXPECT_EQ(label_runs(nullptr, &runs, &count, &map), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(label_runs(&params, nullptr, &count, &map), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(label_runs(&params, &runs, nullptr, &map), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(label_runs(&params, &runs, &count, nullptr), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(alloc_outstanding(), 0);
}

// The grid has dots at columns 0 and 2 of row 0, separated from the rest by the blank row 1. The
// run at columns 1–2 of row 2 touches the dot at column 0 of row 3 diagonally, which makes 3
// components.
TEST(LabelRuns, EveryOutOfMemoryPathReleasesEverything) {
  // Allocations in order: the row array, one chunk of runs, the label table, the scratch
  // table of the final renumbering (status 2).
  const PackedPage page = component_test::page_from_grid({"#.#", "...", ".##", "#.."}, true);
  set_blank_byte(255);
  const AnalysisParams params = page.params();
  const int32_t expected[] = {STATUS_OUT_OF_MEMORY, STATUS_OUT_OF_MEMORY, STATUS_OUT_OF_MEMORY,
                              STATUS_PAGE_NOT_ACCEPTED, STATUS_OK};
  const int64_t before = alloc_outstanding();
  for (int64_t n = 1; n <= 5; ++n) {
    RunTable runs{};
    int32_t count = 0;
    int32_t* map = nullptr;
    alloc_fail_at(n);
    const int32_t status = label_runs(&params, &runs, &count, &map);
    alloc_fail_at(0);
    // With `n` = 5 there is no fifth allocation to fail, so labelling succeeds.
    ASSERT_EQ(status, expected[n - 1]) << "failing call " << n;
    if (status != STATUS_OK) {
      EXPECT_EQ(map, nullptr) << "failing call " << n;
      EXPECT_EQ(runs.rows, nullptr) << "failing call " << n;
      EXPECT_EQ(runs.row_count, 0) << "failing call " << n;
      EXPECT_EQ(alloc_outstanding(), before) << "failing call " << n;
    } else {
      EXPECT_EQ(count, 3);
      zero_free(map);
      free_run_table(&runs);
    }
  }
  EXPECT_EQ(alloc_outstanding(), before);
}

}  // namespace
