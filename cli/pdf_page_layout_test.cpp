#include "pdf_page_layout.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace cli {
namespace {

// Every way an image is placed, each with a page /Rotate, and where its columns and rows go
// on the screen (x right, y down).
struct PlacementCase {
  const char* name;
  PdfMatrix matrix;
  int rotate;
  ScreenPlacement expected;
};

const PlacementCase kPlacementCases[] = {
    {"upright", {600, 0, 0, 800, 0, 0}, 0, {1, 0, 0, 1}},
    {"drawn turned", {-600, 0, 0, -800, 600, 800}, 0, {-1, 0, 0, -1}},
    {"upright, /Rotate 180", {600, 0, 0, 800, 0, 0}, 180, {-1, 0, 0, -1}},
    {"drawn turned, /Rotate 180", {-600, 0, 0, -800, 600, 800}, 180, {1, 0, 0, 1}},
    {"mirrored left to right", {-600, 0, 0, 800, 600, 0}, 0, {-1, 0, 0, 1}},
    {"mirrored top to bottom", {600, 0, 0, -800, 0, 800}, 0, {1, 0, 0, -1}},
    {"upright, /Rotate 90", {600, 0, 0, 800, 0, 0}, 90, {0, 1, -1, 0}},
    {"upright, /Rotate 270", {600, 0, 0, 800, 0, 0}, 270, {0, -1, 1, 0}},
    {"upright, /Rotate -90", {600, 0, 0, 800, 0, 0}, -90, {0, -1, 1, 0}},
    // Columns up the page, the image's top to the left: turned a quarter anticlockwise.
    {"drawn a quarter turn", {0, 600, -800, 0, 800, 0}, 0, {0, -1, 1, 0}},
    {"slightly skewed", {600, 5, -4, 800, 0, 0}, 0, {1, 0, 0, 1}},
};

TEST(PdfPageLayoutTest, ScreenPlacementFollowsMatrixAndRotate) {
  for (const PlacementCase& c : kPlacementCases) {
    SCOPED_TRACE(c.name);
    ScreenPlacement placement;
    ASSERT_TRUE(screen_placement(c.matrix, c.rotate, &placement));
    EXPECT_EQ(placement, c.expected);
  }
  ScreenPlacement placement;
  EXPECT_FALSE(screen_placement({0, 0, 0, 800, 0, 0}, 0, &placement));
  EXPECT_FALSE(screen_placement({600, 0, 800, 0, 0, 0}, 0, &placement));
}

TEST(PdfPageLayoutTest, ConcatAppliesTheFirstMatrixFirst) {
  // Scale the unit square to 100 x 200, then move it by (10, 20): its far corner lands at
  // (110, 220); the other order would give (1010, 4020).
  const PdfMatrix m = concat({100, 0, 0, 200, 0, 0}, {1, 0, 0, 1, 10, 20});
  EXPECT_DOUBLE_EQ(m.a * 1 + m.c * 1 + m.e, 110);
  EXPECT_DOUBLE_EQ(m.b * 1 + m.d * 1 + m.f, 220);
}

// A 3 x 2 picture whose ink pixels are (0, 0) and (2, 1), shown each way.
struct ShownCase {
  ScreenPlacement placement;
  int width, height;
  std::vector<std::pair<int, int>> ink;
};

TEST(PdfPageLayoutTest, DisplayedImagePutsEveryPixelWhereTheScreenShowsIt) {
  imaging::Image source;
  ASSERT_TRUE(source.create(3, 2, 1));
  source.set_palette({{255, 255, 255}, {0, 0, 0}});
  source.row(0)[0] = 0x80;
  source.row(1)[0] = 0x20;
  const ShownCase cases[] = {
      {{1, 0, 0, 1}, 3, 2, {{0, 0}, {2, 1}}},
      {{-1, 0, 0, -1}, 3, 2, {{2, 1}, {0, 0}}},
      {{-1, 0, 0, 1}, 3, 2, {{2, 0}, {0, 1}}},
      {{1, 0, 0, -1}, 3, 2, {{0, 1}, {2, 0}}},
      {{0, 1, -1, 0}, 2, 3, {{1, 0}, {0, 2}}},   // a quarter turn clockwise
      {{0, -1, 1, 0}, 2, 3, {{0, 2}, {1, 0}}},   // a quarter turn anticlockwise
  };
  for (const ShownCase& c : cases) {
    imaging::Image shown;
    ASSERT_TRUE(displayed_image(source, c.placement, &shown));
    ASSERT_EQ(shown.width(), c.width);
    ASSERT_EQ(shown.height(), c.height);
    int ink = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const bool dark = shown.pixel_color(x, y).red < 128;
        const bool expected = std::find(c.ink.begin(), c.ink.end(), std::make_pair(x, y)) != c.ink.end();
        EXPECT_EQ(dark, expected) << "pixel " << x << ", " << y;
        ink += dark ? 1 : 0;
      }
    }
    EXPECT_EQ(ink, 2);
  }
}

TEST(PdfPageLayoutTest, EffectiveRotationIsInheritedAndBroughtIntoRange) {
  struct Case {
    const char* page_rotate;  // null: none
    const char* tree_rotate;
    int expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0}, {"90", nullptr, 90},  {nullptr, "180", 180}, {"0", "180", 0},
      {"-90", nullptr, 270}, {"450", nullptr, 90}, {"45", nullptr, 0},    {"180.0", nullptr, 180},
      {"(text)", "270", 270},  // not a number: the page tree's value stands, as Poppler shows it
  };
  for (const Case& c : cases) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>"));
    pdf.addPage(page, false);
    page = pdf.getAllPages().front();
    if (c.page_rotate != nullptr) page.replaceKey("/Rotate", QPDFObjectHandle::parse(c.page_rotate));
    if (c.tree_rotate != nullptr) {
      pdf.getRoot().getKey("/Pages").replaceKey("/Rotate", QPDFObjectHandle::parse(c.tree_rotate));
    }
    EXPECT_EQ(effective_rotation(page), c.expected)
        << (c.page_rotate ? c.page_rotate : "-") << " / " << (c.tree_rotate ? c.tree_rotate : "-");
  }
}

}  // namespace
}  // namespace cli
