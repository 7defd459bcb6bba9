// Checks of decoded images against the known pictures of fixture_files.h.
#ifndef ORVANE_IMAGING_TESTING_PICTURE_CHECKS_H
#define ORVANE_IMAGING_TESTING_PICTURE_CHECKS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "fixture_files.h"
#include "image.h"

namespace imaging::testing {

inline Rgb bilevel_colour(int x, int y) {
  return bilevel_picture(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

inline Rgb grey_colour(int x, int y) {
  const uint8_t v = grey_picture(x, y);
  return Rgb{v, v, v};
}

inline std::string describe(Rgb c) {
  // Built with a stream: GCC 12 at -O3 misreads `"(" + std::string` as an overlapping copy.
  std::ostringstream text;
  text << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
  return text.str();
}

// Every pixel's colour (through the palette) equals picture(x, y) within tolerance per
// channel; the size is the known pictures' size.
template <typename Picture>
::testing::AssertionResult pixels_match(const Image& image, Picture picture, int tolerance = 0) {
  if (!image.is_valid()) return ::testing::AssertionFailure() << "no image: " << image.last_error();
  if (image.width() != kPictureWidth || image.height() != kPictureHeight) {
    return ::testing::AssertionFailure() << "size " << image.width() << " x " << image.height();
  }
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const Rgb got = image.pixel_color(x, y);
      const Rgb want = picture(x, y);
      if (std::abs(got.red - want.red) > tolerance || std::abs(got.green - want.green) > tolerance ||
          std::abs(got.blue - want.blue) > tolerance) {
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                             << describe(got) << ", expected " << describe(want);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Two images have the same size and the same colour at every pixel, whatever their depth.
inline ::testing::AssertionResult same_pixels(const Image& a, const Image& b) {
  if (!a.is_valid() || !b.is_valid()) {
    return ::testing::AssertionFailure() << "no image: " << a.last_error() << b.last_error();
  }
  if (a.width() != b.width() || a.height() != b.height()) {
    return ::testing::AssertionFailure() << a.width() << " x " << a.height() << " against "
                                         << b.width() << " x " << b.height();
  }
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!(a.pixel_color(x, y) == b.pixel_color(x, y))) {
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                             << describe(a.pixel_color(x, y)) << " against "
                                             << describe(b.pixel_color(x, y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Two images hold the same size, depth, resolution and colour at every pixel.
inline ::testing::AssertionResult same_image(const Image& a, const Image& b) {
  if (a.bits_per_pixel() != b.bits_per_pixel()) {
    return ::testing::AssertionFailure() << "depth " << a.bits_per_pixel() << " against "
                                         << b.bits_per_pixel();
  }
  if (a.x_resolution() != b.x_resolution() || a.y_resolution() != b.y_resolution()) {
    return ::testing::AssertionFailure() << "resolution " << a.x_resolution() << "/" << a.y_resolution()
                                         << " against " << b.x_resolution() << "/" << b.y_resolution();
  }
  return same_pixels(a, b);
}

}  // namespace imaging::testing

#endif  // ORVANE_IMAGING_TESTING_PICTURE_CHECKS_H
