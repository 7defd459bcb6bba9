// Images of rendered text pages for the tool's tests.
#ifndef ORVANE_CLI_TESTING_PAGE_IMAGES_H
#define ORVANE_CLI_TESTING_PAGE_IMAGES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "image.h"
#include "text_page.h"

namespace clitest {

// The page as a 1-bit image whose 1 bits are ink (palette white, black).
inline imaging::Image bilevel_image(const textpage::BilevelPage& page) {
  imaging::Image image;
  EXPECT_TRUE(image.create(page.width, page.height, 1)) << image.last_error();
  image.set_palette({{255, 255, 255}, {0, 0, 0}});  // a 1 bit is ink
  for (int y = 0; y < page.height; ++y) {
    std::copy_n(page.bits.begin() + static_cast<std::ptrdiff_t>(y) * page.stride, page.stride, image.row(y));
  }
  return image;
}

}  // namespace clitest

#endif  // ORVANE_CLI_TESTING_PAGE_IMAGES_H
