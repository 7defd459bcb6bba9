// Pages of real text, rendered with real fonts at 150, 300 and 600 dpi, through the five exports:
// upright pages come back byte for byte, their half-turns come back turned upright.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/testing/dib_block.h"
#include "orvane.h"
#include "text_page.h"

namespace {

struct TextCase {
  const char* font;
  double point_size;
  int dpi;
  int width, height;  // pixels; A4 at 300 dpi is 2480 x 3508; odd widths end rows inside a byte
  bool ink_is_zero;
};

const TextCase kTextCases[] = {
    {"DejaVuSerif.ttf", 11, 300, 2480, 3508, true},
    {"DejaVuSerif.ttf", 11, 300, 2480, 3508, false},
    {"DejaVuSans.ttf", 10, 300, 2480, 3508, true},
    {"DejaVuSansMono.ttf", 9, 300, 2477, 3508, true},
    {"DejaVuSerif-Bold.ttf", 14, 300, 2483, 3508, false},
    {"DejaVuSans.ttf", 8, 300, 1700, 2200, true},
    {"DejaVuSerif.ttf", 11, 600, 4961, 7016, true},
    {"DejaVuSans.ttf", 11, 150, 1240, 1754, false},
};

std::string describe(const TextCase& c) {
  return std::string(c.font) + " " + std::to_string(c.point_size) + "pt " + std::to_string(c.dpi) +
         " dpi " + std::to_string(c.width) + " x " + std::to_string(c.height) +
         (c.ink_is_zero ? " ink 0" : " ink 1");
}

// Runs the page held in block and returns the status and the exported page.
int32_t correct(HGLOBAL block, HGLOBAL* result) {
  PageSession* session = Orvane_Init(nullptr, nullptr);
  const int32_t status = Orvane_Run(session, block);
  *result = Orvane_GetPortretImage(session);
  Orvane_Done(session);
  return status;
}

class TextPages : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextPages, UprightPageIsKeptAndTurnedPageIsTurnedUpright) {
  const TextCase& c = GetParam();
  SCOPED_TRACE(describe(c));
  textpage::TextPageSpec spec;
  spec.width = c.width;
  spec.height = c.height;
  spec.dpi = c.dpi;
  spec.margin = c.width / 8;
  spec.font_path = textpage::find_font(c.font);
  ASSERT_FALSE(spec.font_path.empty()) << c.font << " is not installed (fonts-dejavu-core)";
  spec.point_size = c.point_size;
  const textpage::BilevelPage upright = textpage::render_text_page(spec);
  ASSERT_GT(upright.ink_count(), 0);

  HGLOBAL upright_block = textpage::to_dib(upright, c.ink_is_zero, c.dpi);
  HGLOBAL kept = nullptr;
  ASSERT_EQ(correct(upright_block, &kept), 0);
  EXPECT_EQ(dibtest::read_dib(kept).pixels, dibtest::read_dib(upright_block).pixels);

  HGLOBAL turned_block = textpage::to_dib(textpage::turn_half(upright), c.ink_is_zero, c.dpi);
  HGLOBAL corrected = nullptr;
  ASSERT_EQ(correct(turned_block, &corrected), 0);
  const textpage::BilevelPage back = textpage::from_dib(corrected);
  EXPECT_EQ(back.width, upright.width);
  EXPECT_EQ(back.height, upright.height);
  EXPECT_TRUE(back.bits == upright.bits) << "the turned page was not turned upright";

  for (HGLOBAL block : {kept, corrected}) EXPECT_EQ(Orvane_DestroyPortretImage(block), nullptr);
  GlobalFree(upright_block);
  GlobalFree(turned_block);
}

INSTANTIATE_TEST_SUITE_P(Fonts, TextPages, ::testing::ValuesIn(kTextCases));

}  // namespace
