#include "output_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "image_io.h"

namespace cli {
namespace {

const char* type_name(int format) {
  switch (format) {
    case imaging::kFormatTiff: return "TIFF";
    case imaging::kFormatPng: return "PNG";
    case imaging::kFormatBmp: return "BMP";
    case imaging::kFormatPnm: return "PNM";
    case imaging::kFormatJpeg: return "JPEG";
    case imaging::kFormatUnknown: return "unknown";
    default: return "other";
  }
}

// The largest difference of one channel of the pixels of a row.
struct RowDifference {
  int largest = 0;
  void add(int a, int b) { largest = std::max(largest, std::abs(a - b)); }
};

// Rows of the same depth and palette hold the same pixels when their pixel bits are equal;
// the padding bits after the last pixel are anyone's.
bool same_pixel_bits(const uint8_t* a, const uint8_t* b, int width, int bits_per_pixel) {
  const size_t bits = static_cast<size_t>(width) * static_cast<size_t>(bits_per_pixel);
  const size_t whole = bits / 8;
  if (std::memcmp(a, b, whole) != 0) return false;
  const size_t rest = bits % 8;
  if (rest == 0) return true;
  const auto used = static_cast<uint8_t>(0xFF00 >> rest);
  return ((a[whole] ^ b[whole]) & used) == 0;
}

bool is_grey_ramp(const std::vector<imaging::Rgb>& palette) {
  if (palette.size() != 256) return false;
  for (size_t i = 0; i < palette.size(); ++i) {
    const auto level = static_cast<uint8_t>(i);
    if (palette[i] != imaging::Rgb{level, level, level}) return false;
  }
  return true;
}

// Compares the colours of a row through each image's palette: writers may change the
// depth or the order of the palette and still hold the same page.
void add_colour_difference(const imaging::Image& a, const imaging::Image& b, int y,
                           RowDifference* difference) {
  for (int x = 0; x < a.width(); ++x) {
    const imaging::Rgb p = a.pixel_color(x, y);
    const imaging::Rgb q = b.pixel_color(x, y);
    difference->add(p.red, q.red);
    difference->add(p.green, q.green);
    difference->add(p.blue, q.blue);
  }
}

void add_sample_difference(const uint8_t* a, const uint8_t* b, size_t count,
                           RowDifference* difference) {
  for (size_t i = 0; i < count; ++i) difference->add(a[i], b[i]);
}

// Brightness in thousandths of a level, weighted as the JPEG encoder weighs it.
int luma_thousandths(imaging::Rgb c) { return 299 * c.red + 587 * c.green + 114 * c.blue; }

class PageComparison {
 public:
  PageComparison(const imaging::Image& written, const imaging::Image& meant)
      : written_(written), meant_(meant) {
    same_layout_ = written.bits_per_pixel() == meant.bits_per_pixel() &&
                   written.palette() == meant.palette();
    // Samples are colour levels themselves for 24 bpp and for 8-bpp grey (a JPEG's pages),
    // so a difference of levels is read off the bytes without the palette.
    samples_are_levels_ = same_layout_ && (written.bits_per_pixel() == 24 ||
                                           (written.bits_per_pixel() == 8 &&
                                            is_grey_ramp(written.palette())));
    compare_alpha_ = written.has_alpha() && meant.has_alpha();
  }

  // The sum over a row of the differences of brightness, in thousandths of a level.
  uint64_t luma_difference(int y) const {
    const uint8_t* a = written_.row(y);
    const uint8_t* b = meant_.row(y);
    uint64_t sum = 0;
    for (int x = 0; x < written_.width(); ++x) {
      int luma_a = 0;
      int luma_b = 0;
      if (samples_are_levels_ && written_.bits_per_pixel() == 8) {
        luma_a = 1000 * a[x];
        luma_b = 1000 * b[x];
      } else if (samples_are_levels_) {
        const size_t i = 3 * static_cast<size_t>(x);
        luma_a = luma_thousandths(imaging::Rgb{a[i + 2], a[i + 1], a[i]});
        luma_b = luma_thousandths(imaging::Rgb{b[i + 2], b[i + 1], b[i]});
      } else {
        luma_a = luma_thousandths(written_.pixel_color(x, y));
        luma_b = luma_thousandths(meant_.pixel_color(x, y));
      }
      sum += static_cast<uint64_t>(std::abs(luma_a - luma_b));
    }
    return sum;
  }

  int largest_difference(int y) const {
    RowDifference difference;
    const int width = written_.width();
    const int bits_per_pixel = written_.bits_per_pixel();
    if (!same_layout_ || !same_pixel_bits(written_.row(y), meant_.row(y), width, bits_per_pixel)) {
      if (samples_are_levels_) {
        add_sample_difference(written_.row(y), meant_.row(y),
                              static_cast<size_t>(width) * static_cast<size_t>(bits_per_pixel / 8),
                              &difference);
      } else {
        add_colour_difference(written_, meant_, y, &difference);
      }
    }
    // Writers that store no alpha (BMP, PNM, TIFF palette pages) drop it by design; where
    // both have it, it must have survived.
    if (compare_alpha_) {
      const size_t start = static_cast<size_t>(y) * static_cast<size_t>(width);
      add_sample_difference(written_.alpha().data() + start, meant_.alpha().data() + start,
                            static_cast<size_t>(width), &difference);
    }
    return difference.largest;
  }

 private:
  const imaging::Image& written_;
  const imaging::Image& meant_;
  bool same_layout_ = false;
  bool samples_are_levels_ = false;
  bool compare_alpha_ = false;
};

bool page_matches(const imaging::Image& written, const imaging::Image& meant, PixelMatch match,
                  std::string* difference) {
  if (written.width() != meant.width() || written.height() != meant.height()) {
    *difference = std::to_string(written.width()) + " x " + std::to_string(written.height()) +
                  ", expected " + std::to_string(meant.width()) + " x " +
                  std::to_string(meant.height());
    return false;
  }
  const PageComparison comparison(written, meant);
  if (match == PixelMatch::kClose) {
    uint64_t sum = 0;
    for (int y = 0; y < written.height(); ++y) sum += comparison.luma_difference(y);
    const double mean = static_cast<double>(sum) / 1000.0 /
                        (static_cast<double>(written.width()) * written.height());
    if (mean <= kReencodedJpegMeanTolerance) return true;
    std::ostringstream text;
    text.precision(3);
    text << "the brightness differs by " << mean << " levels on average";
    *difference = text.str();
    return false;
  }
  const int tolerance = match == PixelMatch::kNear ? kTurnedJpegTolerance : 0;
  for (int y = 0; y < written.height(); ++y) {
    const int largest = comparison.largest_difference(y);
    if (largest > tolerance) {
      *difference = "the pixels differ from row " + std::to_string(y) + " (by up to " +
                    std::to_string(largest) + " levels)";
      return false;
    }
  }
  return true;
}

}  // namespace

bool output_reads_back(const std::vector<uint8_t>& bytes, const ExpectedOutput& expected,
                       std::string* error) {
  const int format = imaging::detect_format_in_memory(bytes);
  if (format != expected.format) {
    *error = std::string("the file type is ") + type_name(format) + ", expected " +
             type_name(expected.format);
    return false;
  }
  std::string why;
  const int count = imaging::count_pages_in_memory(bytes, format, &why);
  const int wanted = static_cast<int>(expected.pages.size());
  if (count != wanted) {
    *error = count <= 0   ? "cannot count its pages: " + why
             : count == 1 ? "1 page, expected " + std::to_string(wanted)
                          : std::to_string(count) + " pages, expected " + std::to_string(wanted);
    return false;
  }
  for (int p = 0; p < wanted; ++p) {
    const std::string where = wanted > 1 ? "page " + std::to_string(p + 1) + " of " +
                                               std::to_string(wanted) + ": "
                                         : "";
    imaging::Image written;
    if (!written.load_from_memory(bytes, format, p)) {
      *error = where + "cannot decode it: " + written.last_error();
      return false;
    }
    if (!page_matches(written, *expected.pages[static_cast<size_t>(p)], expected.match, &why)) {
      *error = where + why;
      return false;
    }
  }
  return true;
}

}  // namespace cli
