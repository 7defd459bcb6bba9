// Pages of real text, rendered with real fonts at 300 dpi, through the five exports:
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
  int width;  // pixels; A4 is 2480, the others give rows that end inside a byte
  bool ink_is_zero;
};

const TextCase kTextCases[] = {
    {"DejaVuSerif.ttf", 11, 2480, true},
    {"DejaVuSerif.ttf", 11, 2480, false},
    {"DejaVuSans.ttf", 10, 2480, true},
    {"DejaVuSansMono.ttf", 9, 2477, true},
    {"DejaVuSerif-Bold.ttf", 14, 2483, false},
    {"DejaVuSans.ttf", 8, 1700, true},
};

std::string describe(const TextCase& c) {
  return std::string(c.font) + " " + std::to_string(c.point_size) + "pt width " +
         std::to_string(c.width) + (c.ink_is_zero ? " ink 0" : " ink 1");
}

// Runs the page held in block and returns the status and the exported page.
int32_t correct(HGLOBAL block, HGLOBAL* result) {
  PageSession* session = Orvane_Init(nullptr, nullptr);
  const int32_t status = Orvane_Run(session, block);
  *result = Orvane_GetPortretImage(session);
  Orvane_Done(session);
  return status;
}

TEST(TextPages, UprightPagesAreKeptAndTurnedPagesAreTurnedUpright) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(describe(c));
    textpage::TextPageSpec spec;
    spec.width = c.width;
    spec.font_path = textpage::find_font(c.font);
    ASSERT_FALSE(spec.font_path.empty()) << c.font << " is not installed (fonts-dejavu-core)";
    spec.point_size = c.point_size;
    const textpage::BilevelPage upright = textpage::render_text_page(spec);
    ASSERT_GT(upright.ink_count(), 0);

    HGLOBAL upright_block = textpage::to_dib(upright, c.ink_is_zero, 300);
    HGLOBAL kept = nullptr;
    ASSERT_EQ(correct(upright_block, &kept), 0);
    EXPECT_EQ(dibtest::read_dib(kept).pixels, dibtest::read_dib(upright_block).pixels);

    HGLOBAL turned_block = textpage::to_dib(textpage::turn_half(upright), c.ink_is_zero, 300);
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
}

}  // namespace
