/*
 * Tests the line-shape cue on a synthetic LineShape: mirroring is its own inverse, swaps tops and
 * bottoms and keeps each histogram normalised. It also tests pages rendered in DejaVu Serif and
 * measured through the full analysis and the marks cue, checking that a half turn mirrors the
 * features and flips the verdict, and that each abstention reason can be reached. The rendered
 * tests are skipped when the font is not found.
 */
#include "decision/line_shape_cue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/component_stage.h"
#include "frame/allocator.h"
#include "frame/analysis_driver.h"
#include "frame/library_lock.h"
#include "frame/page_bitmap.h"
#include "frame/status.h"
#include "decision/line_shape_test_support.h"
#include "text_page.h"

namespace {

// The library's distance_between is internal to its source file, so the tests compute the same
// Euclidean distance here.
double distance(const double* a, const double* b) {
  double sum = 0;
  for (int32_t i = 0; i < kShapeFeatures; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

// The marks cue's measurement of a rendered page (its shape and counts).
MarksCue measure(const textpage::BilevelPage& rendered) {
  MarksCue cue{};
  // The rendered page goes through a DIB block into a PageBitmap, and the block is freed once the
  // bitmap is built; a failed conversion returns the zeroed cue.
  HGLOBAL block = textpage::to_dib(rendered);
  PageBitmap* page = page_bitmap_from_dib(block);
  GlobalFree(block);
  EXPECT_NE(page, nullptr);
  if (page == nullptr) return cue;
  ComponentList components{};
  AnalysisParams params{};
  {
    // The lock is held across both the analysis and the marks measurement, which reads the runs
    // that the analysis kept in params.
    RunLockGuard lock;
    EXPECT_EQ(analyse_page(page, 5, &components, &params), STATUS_OK);
    EXPECT_EQ(measure_marks(&params.runs, &components, &cue, nullptr), STATUS_OK);
  }
  // The runs are released only after measure_marks has used them, and the bitmap is cleared before
  // its own memory is freed.
  free_component_list(&components);
  free_kept_runs(&params);
  page_bitmap_clear(page);
  zero_free(page);
  return cue;
}

// Replaces the spec's default text in the Russian case, so the cue is also checked on Cyrillic
// letters.
const std::vector<std::string> kRussian = {
    "Настоящий договор заключён между сторонами в двух экземплярах, имеющих одинаковую "
    "юридическую силу, по одному для каждой из сторон.",
    "Поставщик обязуется передать покупателю товар в сроки, указанные в приложении, а покупатель "
    "обязуется принять товар и оплатить его стоимость в течение десяти рабочих дней.",
    "Все споры, возникающие из настоящего договора, решаются путём переговоров, а при недостижении "
    "согласия передаются на рассмотрение суда по месту нахождения ответчика.",
};

TEST(LineShape, MirrorSwapsTopsAndBottomsAndReversesEveryHistogram) {
  LineShape shape{};
  // Rising, quadratic, falling and period-3 histograms differ from one another, so a wrong
  // reversal or block swap would show.
  for (int32_t b = 0; b < kShapeBins; ++b) {
    shape.ink[b] = 1 + b;
    shape.tops[b] = 1 + b * b;
    shape.bottoms[b] = 100 - b;
    shape.marks[b] = b % 3;
  }
  double features[kShapeFeatures];
  double mirrored[kShapeFeatures];
  double twice[kShapeFeatures];
  line_shape_features(shape, features);
  mirror_line_shape_features(features, mirrored);
  mirror_line_shape_features(mirrored, twice);
  for (int32_t i = 0; i < kShapeFeatures; ++i) EXPECT_DOUBLE_EQ(twice[i], features[i]);
  double sum_ink = 0;
  for (int32_t b = 0; b < kShapeBins; ++b) {
    SCOPED_TRACE(b);
    const int32_t m = kShapeBins - 1 - b;
    EXPECT_DOUBLE_EQ(mirrored[b], features[m]);                                // ink
    EXPECT_DOUBLE_EQ(mirrored[kShapeBins + b], features[2 * kShapeBins + m]);  // tops from bottoms
    EXPECT_DOUBLE_EQ(mirrored[2 * kShapeBins + b], features[kShapeBins + m]);  // bottoms from tops
    EXPECT_DOUBLE_EQ(mirrored[3 * kShapeBins + b], features[3 * kShapeBins + m]);
    // For ink bins 1 + b, each feature squared is (1 + b) divided by the histogram's total, so the
    // squares add up to 1.
    sum_ink += features[b] * features[b];
  }
  // Each histogram is normalised: its square roots' squares sum to 1.
  EXPECT_NEAR(sum_ink, 1.0, 1e-9);
}

// The histograms are binned so that a page turned by half a turn gives the mirrored vector:
// letters standing exactly on the band's edges must not fall into a neighbouring bin.
TEST(LineShape, HalfATurnMirrorsTheMeasuredShape) {
  const std::string font = textpage::find_font("DejaVuSerif.ttf");
  if (font.empty()) GTEST_SKIP() << "DejaVu Serif is not installed";
  textpage::TextPageSpec spec;
  spec.font_path = font;
  const textpage::BilevelPage upright = textpage::render_text_page(spec);
  ASSERT_GT(upright.width, 0);
  const MarksCue a = measure(upright);
  const MarksCue b = measure(textpage::turn_half(upright));
  ASSERT_GE(a.shape.letters, kShapeMinLetters);
  // Both measurements must find the same letters. The turned page's features must lie within 0.05
  // of the upright page's mirrored ones, and more than 0.3 from the upright ones, so that
  // mirroring actually changes the vector.
  EXPECT_EQ(a.shape.letters, b.shape.letters);
  double fa[kShapeFeatures], fb[kShapeFeatures], mirrored[kShapeFeatures];
  line_shape_features(a.shape, fa);
  line_shape_features(b.shape, fb);
  mirror_line_shape_features(fa, mirrored);
  EXPECT_LT(distance(fb, mirrored), 0.05);
  EXPECT_GT(distance(fb, fa), 0.3);
}

TEST(LineShape, DecidesRenderedPagesBothWaysUp) {
  const std::string font = textpage::find_font("DejaVuSerif.ttf");
  if (font.empty()) GTEST_SKIP() << "DejaVu Serif is not installed";
  struct Case {
    const char* what;
    const std::vector<std::string>* paragraphs;
  };
  // A null paragraph pointer keeps the spec's default text.
  const Case cases[] = {{"English", nullptr}, {"Russian", &kRussian}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    textpage::TextPageSpec spec;
    spec.font_path = font;
    if (c.paragraphs != nullptr) spec.paragraphs = *c.paragraphs;
    const textpage::BilevelPage upright = textpage::render_text_page(spec);
    ASSERT_GT(upright.width, 0);
    LineShapeCue a{}, b{};
    decide_line_shape(measure(upright).shape, &a);
    decide_line_shape(measure(textpage::turn_half(upright)).shape, &b);
    EXPECT_EQ(a.verdict, CUE_UPRIGHT);
    EXPECT_EQ(a.reason, SHAPE_DECIDED);
    EXPECT_LT(a.upright_distance, a.turned_distance);
    EXPECT_EQ(b.verdict, CUE_UPSIDE_DOWN);
    // The turned page must reverse the order of the two distances, not only the verdict.
    EXPECT_GT(b.upright_distance, b.turned_distance);
    EXPECT_GE(a.gap_permille, kShapeMinGapPermille);
    EXPECT_GE(a.prototype, 0);
    EXPECT_LT(a.prototype, line_shape_prototype_count());
    EXPECT_STRNE(line_shape_prototype_name(a.prototype), "");
  }
}

TEST(LineShape, AbstainsOnFewLettersStrangeShapesAndSymmetricOnes) {
  const std::string font = textpage::find_font("DejaVuSerif.ttf");
  if (font.empty()) GTEST_SKIP() << "DejaVu Serif is not installed";
  textpage::TextPageSpec spec;
  spec.font_path = font;
  const MarksCue page = measure(textpage::render_text_page(spec));
  ASSERT_GE(page.shape.letters, kShapeMinLetters);

  // A page and its own mirror image averaged: as like an upright page as a turned one.
  const LineShape symmetric = line_shape_test::blend_with_mirror(page.shape, 0.5);
  // All the ink and every edge in one bin far beyond the band: no page looks like that.
  LineShape strange{};
  // All of every histogram's weight goes into bin 0. The letter count is copied from the real page
  // so that the letter check passes and the reach check is what stops the cue.
  strange.ink[0] = strange.tops[0] = strange.bottoms[0] = strange.marks[0] = 1000;
  strange.letters = page.shape.letters;
  LineShape few = page.shape;
  // One letter below kShapeMinLetters stops the cue before any distance is measured.
  few.letters = kShapeMinLetters - 1;

  struct Case {
    const char* what;
    const LineShape* shape;
    int32_t reason;
  };
  // The blend with weight 0.5 is its own mirror, so its upright and turned distances are equal and
  // its gap is 0.
  const Case cases[] = {{"too few letters", &few, SHAPE_TOO_FEW_LETTERS},
                        {"far from every prototype", &strange, SHAPE_FAR},
                        {"upright and turned alike", &symmetric, SHAPE_UNCLEAR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineShapeCue cue{};
    decide_line_shape(*c.shape, &cue);
    EXPECT_EQ(cue.verdict, CUE_NO_DECISION);
    EXPECT_EQ(cue.reason, c.reason);
  }
}

}  // namespace
