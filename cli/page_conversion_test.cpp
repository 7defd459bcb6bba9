#include "page_conversion.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

constexpr imaging::Rgb kWhite{255, 255, 255};
constexpr imaging::Rgb kBlack{0, 0, 0};

bool page_ink(const PageBitmap& page, int x, int row) {
  const uint8_t byte = page.first_row[static_cast<size_t>(row) * page.stride + x / 8];
  const bool bit = (byte >> (7 - x % 8)) & 1;
  return page.ink_is_zero ? !bit : bit;
}

void set_bit(imaging::Image& image, int x, int y, bool value) {
  uint8_t& byte = image.row(y)[x / 8];
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  byte = value ? (byte | mask) : (byte & ~mask);
}

struct PolarityCase {
  int width;
  bool ink_is_one;  // palette entry 1 black: ink is stored as 1 bits
};

// The page's row 0 must be the image's bottom row, whichever bit value is ink, and the
// bits beyond the width must read as paper even when the file left them set.
TEST(PageFromImage, BottomRowFirstAndInkFromTheDarkerEntry) {
  const PolarityCase cases[] = {{13, true}, {13, false}, {32, true}, {8, false}, {1, true}};
  for (const PolarityCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " ink_is_one " << c.ink_is_one);
    const int height = 5;
    imaging::Image image;
    ASSERT_TRUE(image.create(c.width, height, 1)) << image.last_error();
    image.set_palette(c.ink_is_one ? std::vector<imaging::Rgb>{kWhite, kBlack}
                                   : std::vector<imaging::Rgb>{kBlack, kWhite});
    const bool paper_bit = !c.ink_is_one;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < image.row_stride() * 8; ++x) set_bit(image, x, y, paper_bit);
      // Padding bits hold the ink value, as a careless writer might leave them.
      for (int x = c.width; x < image.row_stride() * 8; ++x) set_bit(image, x, y, !paper_bit);
    }
    set_bit(image, 0, 0, !paper_bit);                   // top left
    set_bit(image, c.width - 1, height - 1, !paper_bit);  // bottom right

    PageBitmap page{};
    ASSERT_EQ(page_from_image(image, &page), 0);
    EXPECT_EQ(page.ink_is_zero, c.ink_is_one ? 0 : 1);
    EXPECT_EQ(page.rows, height);
    EXPECT_EQ(page.width, c.width);
    EXPECT_TRUE(page_ink(page, 0, height - 1));    // the top row is the last page row
    EXPECT_TRUE(page_ink(page, c.width - 1, 0));   // the bottom row is page row 0
    int ink = 0;
    for (int r = 0; r < height; ++r) {
      for (int x = 0; x < page.stride * 8; ++x) ink += page_ink(page, x, r) ? 1 : 0;
    }
    EXPECT_EQ(ink, 2) << "padding read as ink";
    page_bitmap_clear(&page);
  }
}

TEST(PageFromImage, GreyPagesAreReducedByTheKitsRule) {
  imaging::Image image;
  ASSERT_TRUE(image.create(10, 3, 8)) << image.last_error();  // grey ramp palette
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) image.row(y)[x] = 255;
  }
  image.row(0)[2] = 127;  // 3 × 127 = 381: ink
  image.row(1)[5] = 128;  // 3 × 128 = 384: paper
  PageBitmap page{};
  ASSERT_EQ(page_from_image(image, &page), 0);
  EXPECT_TRUE(page_ink(page, 2, 2));
  EXPECT_FALSE(page_ink(page, 5, 1));
  EXPECT_TRUE(page_has_ink(page));
  page_bitmap_clear(&page);
}

TEST(PageFromImage, BlankPageHasNoInkAndEmptyImageIsRefused) {
  imaging::Image image;
  ASSERT_TRUE(image.create(20, 4, 1));
  image.set_palette({kBlack, kWhite});
  for (int y = 0; y < 4; ++y) {
    for (int k = 0; k < image.row_stride(); ++k) image.row(y)[k] = 0xFF;
  }
  image.row(2)[2] = 0xF0;  // bits 20..23: padding only
  PageBitmap page{};
  ASSERT_EQ(page_from_image(image, &page), 0);
  EXPECT_FALSE(page_has_ink(page));
  page_bitmap_clear(&page);

  imaging::Image empty;
  PageBitmap none{};
  EXPECT_EQ(page_from_image(empty, &none), 3);
  EXPECT_EQ(none.pixels, nullptr);
}

}  // namespace
}  // namespace cli
