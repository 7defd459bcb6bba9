#include "decision/letter_shape_cue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/component_stage.h"
#include "decision/quarter_turn.h"
#include "frame/allocator.h"
#include "frame/analysis_driver.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "frame/status.h"
#include "decision/testing/library_pages.h"
#include "text_page.h"

namespace {

// A rectangle of ink, top row first, on a test page.
struct Block {
  int x, y, w, h;
};

// A letter "F" drawn at (x, y), w wide and h tall: shaped so that no turn or mirror of it
// looks like itself.
void draw_f(textpage::BilevelPage* page, int x, int y, int w, int h) {
  const int stroke = std::max(2, w / 5);
  for (const Block& b : {Block{x, y, stroke, h}, Block{x, y, w, stroke}, Block{x, y + h / 2, w * 2 / 3, stroke}}) {
    for (int r = b.y; r < b.y + b.h; ++r) {
      for (int c = b.x; c < b.x + b.w; ++c) page->set_ink(c, r);
    }
  }
}

textpage::BilevelPage blank_page(int width, int height) {
  textpage::BilevelPage page;
  page.width = width;
  page.height = height;
  page.stride = (width + 31) / 32 * 4;
  page.bits.assign(static_cast<size_t>(page.stride) * height, 0);
  return page;
}

using decisiontest::library_page;
using decisiontest::release;
using decisiontest::turned_by;

// The page analysed as the decision analyses it.
struct Analysed {
  ComponentList components{};
  AnalysisParams params{};
  int32_t status = 0;
  explicit Analysed(const PageBitmap* page) {
    RunLockGuard lock;
    status = analyse_page(page, kOrientationSizeThreshold, &components, &params);
  }
  ~Analysed() {
    free_component_list(&components);
    free_kept_runs(&params);
  }
};

std::vector<float> grids_of(const PageBitmap* page, int32_t max_letters, int32_t* count) {
  Analysed a(page);
  EXPECT_EQ(a.status, STATUS_OK);
  std::vector<float> grids(static_cast<size_t>(max_letters) * kLetterGridCells);
  *count = draw_letter_grids(&a.params.runs, &a.components, max_letters, grids.data());
  return grids;
}

// The grid of a letter on the page turned a quarter is its grid turned a quarter: the cue
// reads a turned page exactly as the page, shifted by the turn.
TEST(LetterShapeCue, GridTurnsWithThePage) {
  textpage::BilevelPage drawn = blank_page(200, 160);
  draw_f(&drawn, 40, 30, 27, 41);
  PageBitmap* upright = library_page(drawn);
  ASSERT_NE(upright, nullptr);
  int32_t count = 0;
  std::vector<float> grid = grids_of(upright, 1, &count);
  ASSERT_EQ(count, 1);
  double ink = 0;
  for (float cell : grid) ink += cell;
  // The letter's ink, in grid cells: its area scaled by (16 / 41) squared.
  const double area = 41.0 * 5 + 27.0 * 5 + 18.0 * 5 - 2 * 25.0;
  EXPECT_NEAR(ink, area * (16.0 / 41) * (16.0 / 41), 1e-3);
  std::vector<float> expected = grid;
  for (int32_t quarters = 1; quarters < 4; ++quarters) {
    SCOPED_TRACE(::testing::Message() << "turned " << 90 * quarters);
    std::vector<float> next(kLetterGridCells);
    turn_letter_grid(expected.data(), next.data());
    expected = next;
    PageBitmap page = turned_by(*upright, quarters);
    std::vector<float> got = grids_of(&page, 1, &count);
    ASSERT_EQ(count, 1);
    for (int32_t i = 0; i < kLetterGridCells; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << "cell " << i;
    page_bitmap_clear(&page);
  }
  // Four quarter turns give the grid back; one does not (the F has no symmetry).
  std::vector<float> once(kLetterGridCells);
  turn_letter_grid(grid.data(), once.data());
  EXPECT_NE(once, grid);
  release(upright);
}

// Letters are the components of about the page's typical size: specks and rules are left out.
TEST(LetterShapeCue, LettersAreComponentsOfTheTypicalSize) {
  textpage::BilevelPage drawn = blank_page(800, 300);
  for (int i = 0; i < 10; ++i) draw_f(&drawn, 20 + 60 * i, 40, 20, 30);  // typical: 30
  for (int i = 0; i < 5; ++i) draw_f(&drawn, 20 + 60 * i, 100, 4, 6);    // specks under 8 pixels
  draw_f(&drawn, 20, 150, 10, 14);   // 14: under half the typical size
  draw_f(&drawn, 100, 150, 12, 16);  // 16: just half
  draw_f(&drawn, 200, 150, 50, 75);  // 75: two and a half times
  draw_f(&drawn, 300, 150, 60, 90);  // 90: a heading's initial or a picture
  PageBitmap* page = library_page(drawn);
  ASSERT_NE(page, nullptr);
  int32_t count = 0;
  grids_of(page, 100, &count);
  EXPECT_EQ(count, 12);
  // At most max_letters are drawn.
  grids_of(page, 5, &count);
  EXPECT_EQ(count, 5);
  release(page);
}

// With the built-in network, a page of prose reads the same each way it lies, shifted by the
// turn, and the rotation that makes it upright leads clearly.
TEST(LetterShapeCue, ProseReadsItsRotationEachWay) {
  const LetterShapeNetwork network = builtin_letter_shape_network();
  ASSERT_GT(network.hidden, 0) << "no network is built in";
  const std::string font = textpage::find_font("DejaVuSerif.ttf");
  if (font.empty()) GTEST_SKIP() << "DejaVu Serif is not installed";
  textpage::TextPageSpec spec;
  spec.font_path = font;
  spec.width = 700;
  spec.height = 260;
  spec.dpi = 150;
  spec.margin = 30;
  PageBitmap* upright = library_page(textpage::render_text_page(spec));
  ASSERT_NE(upright, nullptr);
  LetterShapeCue first{};
  for (int32_t quarters = 0; quarters < 4; ++quarters) {
    SCOPED_TRACE(::testing::Message() << "turned " << 90 * quarters);
    PageBitmap page = turned_by(*upright, quarters);
    Analysed a(&page);
    ASSERT_EQ(a.status, STATUS_OK);
    LetterShapeCue cue{};
    ASSERT_EQ(measure_letter_shapes(&a.params.runs, &a.components, network, &cue), STATUS_OK);
    ASSERT_GT(cue.letters, 40);
    ASSERT_LT(cue.letters, kLetterMaxRead);  // every letter read: the sums must match exactly
    // Turned k quarters clockwise, the page needs (4 - k) % 4 more.
    EXPECT_EQ(cue.rotation, (4 - quarters) % 4);
    EXPECT_GE(cue.margin_milli, 300);
    if (quarters == 0) first = cue;
    EXPECT_EQ(cue.letters, first.letters);
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(cue.log_sum[(k + 4 - quarters) % 4], first.log_sum[k], 1e-3 * first.letters);
    }
    page_bitmap_clear(&page);
  }
  release(upright);
}

TEST(LetterShapeCue, MissingArgumentsAndShortMemory) {
  LetterShapeCue cue{};
  cue.letters = 7;
  const LetterShapeNetwork network = builtin_letter_shape_network();
  EXPECT_EQ(measure_letter_shapes(nullptr, nullptr, network, &cue), STATUS_MISSING_ARGUMENT);
  EXPECT_EQ(cue.letters, 0);
  textpage::BilevelPage drawn = blank_page(300, 100);
  for (int i = 0; i < 4; ++i) draw_f(&drawn, 20 + 60 * i, 30, 20, 30);
  PageBitmap* page = library_page(drawn);
  ASSERT_NE(page, nullptr);
  Analysed a(page);
  ASSERT_EQ(a.status, STATUS_OK);
  if (network.hidden > 0) {
    // Every allocation of the reading fails in turn: the status says so and nothing is kept.
    for (int64_t nth = 1; nth <= 10; ++nth) {
      const int64_t outstanding = alloc_outstanding();
      alloc_fail_at(nth);
      const int32_t status = measure_letter_shapes(&a.params.runs, &a.components, network, &cue);
      alloc_fail_at(0);
      EXPECT_EQ(alloc_outstanding(), outstanding) << nth;
      if (status == STATUS_OK) break;
      EXPECT_EQ(status, STATUS_OUT_OF_MEMORY) << nth;
      EXPECT_EQ(cue.letters, 0);
    }
  }
  // No network: nothing read, no error.
  EXPECT_EQ(measure_letter_shapes(&a.params.runs, &a.components, LetterShapeNetwork{}, &cue), STATUS_OK);
  EXPECT_EQ(cue.letters, 0);
  release(page);
}

}  // namespace
