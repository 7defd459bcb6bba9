/*
 * Tests init_component_list and build_components on small hand-drawn pages. For each grid the runs
 * are labelled, the components are built, and every box and line index is compared with the
 * expected values. Each run's label is then checked against a flood-fill reference. A second test
 * covers the creation values, each refusal and an out-of-memory failure. Both tests end by
 * checking that no allocation is still outstanding.
 */
#include "components/component_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/component_labelling.h"
#include "components/component_test_support.h"
#include "components/run_extraction.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

struct Box {
  int32_t left, right, first_row, last_row;
  bool operator==(const Box&) const = default;
};

struct BoxCase {
  const char* name;
  std::vector<std::string> grid;
  std::vector<Box> boxes;  // by component index
};

// Builds a rows × width grid of paper and overwrites the start of each listed row, so a case can
// place ink far from the origin without spelling out every row.
std::vector<std::string> grid_with(int32_t rows, int32_t width,
                                   const std::vector<std::pair<int32_t, std::string>>& lines) {
  std::vector<std::string> grid(rows, std::string(width, '.'));
  for (const auto& [r, text] : lines) grid[r].replace(0, text.size(), text);
  return grid;
}

TEST(BuildComponents, BoxesSpanEveryRunAndRunsCarryTheirComponentIndex) {
  // Boxes keep right one past the last column and rows inclusive: the lone pixel at column 9 of
  // row 4 gives {9, 10, 4, 4}. In the last case the two right-hand runs sit in rows 0 and 2 with
  // an empty row between them, so they are separate components, numbered 0 and 2 by their first
  // runs in raster order.
  const BoxCase cases[] = {
      {"pixel at row 4, column 9", grid_with(6, 12, {{4, ".........#"}}), {{9, 10, 4, 4}}},
      {"bar from column 3 to 12 in rows 7 to 9",
       grid_with(11, 16, {{7, "...##########"}, {8, "...##########"}, {9, "...##########"}}),
       {{3, 13, 7, 9}}},
      {"L-shaped stroke", {".#....", ".#....", ".#....", ".#####"}, {{1, 6, 0, 3}}},
      {"overlapping boxes, separate pixels",
       {"#######", "#.....#", "#..#..#", "#..#..#", "...#..."},
       {{0, 7, 0, 3}, {3, 4, 2, 4}}},
      {"raster order of first runs", {"....##", "##....", "##..##"},
       {{4, 6, 0, 0}, {0, 2, 1, 2}, {4, 6, 2, 2}}},
  };
  for (const BoxCase& c : cases) {
    const component_test::PackedPage page = component_test::page_from_grid(c.grid, false);
    // The grids store ink as 1 bits, so an all-paper byte is 0; the byte is set here because
    // label_runs is called directly rather than through find_components, which would set it.
    set_blank_byte(0);
    const AnalysisParams params = page.params();
    RunTable runs{};
    int32_t count = 0;
    int32_t* map = nullptr;
    ASSERT_EQ(label_runs(&params, &runs, &count, &map), STATUS_OK) << c.name;
    ComponentList list{};
    ASSERT_EQ(build_components(&list, count, map, &runs), STATUS_OK) << c.name;
    ASSERT_EQ(list.count, int32_t(c.boxes.size())) << c.name;
    for (int32_t i = 0; i < list.count; ++i) {
      const Component& got = list.items[i];
      EXPECT_EQ((Box{got.left, got.right, got.first_row, got.last_row}), c.boxes[i])
          << c.name << ", component " << i;
      EXPECT_EQ(got.line_index, kNoLine);
    }
    // Every run now carries the index of the component its pixels belong to.
    int32_t id_count = 0;
    // The flood fill also numbers components in raster order of their first pixels, so its id at a
    // run's start pixel must equal that run's label.
    const std::vector<int32_t> id = component_test::flood_fill_components(page, &id_count);
    for (int32_t r = 0; r < runs.row_count; ++r) {
      for (int32_t k = 0; k < runs.rows[r].run_count; ++k) {
        const InkRun& run = runs.rows[r].runs[k];
        EXPECT_EQ(run.label, id[size_t(r) * page.width + run.start]) << c.name << ", row " << r;
      }
    }
    zero_free(map);
    free_run_table(&runs);
    free_component_list(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.items, nullptr);
    free_component_list(&list);  // a second release is harmless
  }
  free_component_list(nullptr);
  EXPECT_EQ(alloc_outstanding(), 0);
}

TEST(InitComponentList, CreationValuesAndRefusals) {
  ComponentList list{};
  ASSERT_EQ(init_component_list(&list, 3), STATUS_OK);
  ASSERT_EQ(list.count, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list.items[i].left, 2147483647);
    EXPECT_EQ(list.items[i].right, 0);
    EXPECT_EQ(list.items[i].first_row, 2147483647);
    EXPECT_EQ(list.items[i].last_row, 0);
    EXPECT_EQ(list.items[i].line_index, -1);
  }
  free_component_list(&list);

  EXPECT_EQ(init_component_list(nullptr, 3), STATUS_MISSING_ARGUMENT);
  for (int32_t count : {0, -4}) {
    EXPECT_EQ(init_component_list(&list, count), STATUS_MISSING_ARGUMENT);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.items, nullptr);
  }
  // Makes the first allocation fail, which is the one for the array.
  alloc_fail_at(1);
  EXPECT_EQ(init_component_list(&list, 3), STATUS_OUT_OF_MEMORY);
  alloc_fail_at(0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.items, nullptr);

  const int32_t map[] = {0, 0};
  RunTable runs{};
  // A missing label map is reported with a status distinct from the one for the other missing
  // arguments below.
  EXPECT_EQ(build_components(&list, 1, nullptr, &runs), STATUS_PAGE_NOT_ACCEPTED);
  EXPECT_EQ(build_components(nullptr, 1, map, &runs), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(build_components(&list, 1, map, nullptr), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(build_components(&list, 0, map, &runs), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(alloc_outstanding(), 0);
}

}  // namespace
