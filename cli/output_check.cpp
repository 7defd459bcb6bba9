#include "output_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "image_io.h"
#include "jpeg_markers.h"
#include "png_chunks.h"
#include "tiff_rewrite.h"

namespace cli {
namespace {

constexpr int kTiffJpegCompression = 7;  // the Compression tag's value for JPEG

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

uint8_t level_difference(uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(a > b ? a - b : b - a);
}

// The largest difference between the samples of a row and those of a row turned, pixel by
// pixel from its end, for pixels of kChannels samples: the loop of a JPEG turned without
// decoding, so kept plain for the compiler.
template <int kChannels>
uint8_t largest_turned_level_difference(const uint8_t* a, const uint8_t* b, size_t width) {
  uint8_t largest = 0;
  for (size_t x = 0; x < width; ++x) {
    const uint8_t* q = b + (width - 1 - x) * kChannels;
    for (int k = 0; k < kChannels; ++k) {
      largest = std::max(largest, level_difference(a[x * kChannels + k], q[k]));
    }
  }
  return largest;
}

// The largest difference between the samples of two rows of colour levels (grey, or blue,
// green and red); the second row is read from its end when turned.
int largest_level_difference(const uint8_t* a, const uint8_t* b, int width, int channels,
                             bool turned) {
  const auto pixels = static_cast<size_t>(width);
  if (turned) {
    return channels == 1 ? largest_turned_level_difference<1>(a, b, pixels)
                         : largest_turned_level_difference<3>(a, b, pixels);
  }
  uint8_t largest = 0;
  const size_t count = pixels * static_cast<size_t>(channels);
  for (size_t i = 0; i < count; ++i) largest = std::max(largest, level_difference(a[i], b[i]));
  return largest;
}

// Brightness in thousandths of a level, weighted as the JPEG encoder weighs it.
int luma_thousandths(imaging::Rgb c) { return 299 * c.red + 587 * c.green + 114 * c.blue; }

// Compares a page read back with the page meant, row by row. The page meant may be given
// as it was read (turned): a JPEG turned by moving its blocks needs no turned copy of its
// decoded pixels then, which costs more than the comparison.
class PageComparison {
 public:
  PageComparison(const imaging::Image& written, const imaging::Image& meant, int turned_degrees)
      : written_(written), meant_(meant), degrees_(turned_degrees) {
    same_layout_ = written.bits_per_pixel() == meant.bits_per_pixel() &&
                   written.palette() == meant.palette();
    // Samples are colour levels themselves for 24 bpp and for 8-bpp grey (a JPEG's pages),
    // so colours are read off the bytes without the palette.
    samples_are_levels_ = same_layout_ && (written.bits_per_pixel() == 24 ||
                                           (written.bits_per_pixel() == 8 &&
                                            is_grey_ramp(written.palette())));
    compare_alpha_ = written.has_alpha() && meant.has_alpha();
  }

  int largest_difference(int y) const {
    RowDifference difference;
    const bool same_bits = degrees_ == 0 && same_layout_ &&
                           same_pixel_bits(written_.row(y), meant_.row(y), written_.width(),
                                           written_.bits_per_pixel());
    if (!same_bits && samples_are_levels_ && !quarter()) {
      difference.largest = largest_level_difference(written_.row(y), meant_.row(meant_y(0, y)),
                                                    written_.width(),
                                                    written_.bits_per_pixel() / 8, degrees_ == 180);
    } else if (!same_bits) {
      visit_row(y, [&difference](imaging::Rgb p, imaging::Rgb q) {
        difference.add(p.red, q.red);
        difference.add(p.green, q.green);
        difference.add(p.blue, q.blue);
      });
    }
    // Writers that store no alpha (BMP, PNM, TIFF palette pages) drop it by design; where
    // both have it, it must have survived.
    if (compare_alpha_) {
      const size_t width = static_cast<size_t>(written_.width());
      const size_t meant_width = static_cast<size_t>(meant_.width());
      const uint8_t* a = written_.alpha().data() + static_cast<size_t>(y) * width;
      const uint8_t* b = meant_.alpha().data();
      for (int x = 0; x < written_.width(); ++x) {
        difference.add(a[x], b[static_cast<size_t>(meant_y(x, y)) * meant_width + static_cast<size_t>(meant_x(x, y))]);
      }
    }
    return difference.largest;
  }

  // The sum over a row of the differences of brightness, in thousandths of a level.
  uint64_t luma_difference(int y) const {
    uint64_t sum = 0;
    visit_row(y, [&sum](imaging::Rgb p, imaging::Rgb q) {
      sum += static_cast<uint64_t>(std::abs(luma_thousandths(p) - luma_thousandths(q)));
    });
    return sum;
  }

 private:
  bool quarter() const { return degrees_ == 90 || degrees_ == 270; }
  // The pixel of the page meant that lands at (x, y) of the page written: turned clockwise
  // by 90 degrees, meant (mx, my) lands at (meant height - 1 - my, mx); by 270 at
  // (my, meant width - 1 - mx).
  int meant_x(int x, int y) const {
    switch (degrees_) {
      case 90: return y;
      case 180: return written_.width() - 1 - x;
      case 270: return written_.height() - 1 - y;
      default: return x;
    }
  }
  int meant_y(int x, int y) const {
    switch (degrees_) {
      case 90: return written_.width() - 1 - x;
      case 180: return written_.height() - 1 - y;
      case 270: return x;
      default: return y;
    }
  }

  // Calls visit with the colour of each pixel of row y read back and of the pixel meant
  // there. Through each image's palette otherwise: writers may change the depth or the
  // order of the palette and still hold the same page.
  template <typename Visit>
  void visit_row(int y, Visit visit) const {
    const uint8_t* a = written_.row(y);
    const int width = written_.width();
    if (quarter()) {
      // A column of the page meant: read pixel by pixel.
      for (int x = 0; x < width; ++x) {
        visit(written_.pixel_color(x, y), meant_.pixel_color(meant_x(x, y), meant_y(x, y)));
      }
      return;
    }
    const uint8_t* b = meant_.row(meant_y(0, y));
    if (samples_are_levels_ && written_.bits_per_pixel() == 8) {
      for (int x = 0; x < width; ++x) {
        const uint8_t p = a[x];
        const uint8_t q = b[meant_x(x, y)];
        visit(imaging::Rgb{p, p, p}, imaging::Rgb{q, q, q});
      }
    } else if (samples_are_levels_) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = a + 3 * static_cast<size_t>(x);
        const uint8_t* q = b + 3 * static_cast<size_t>(meant_x(x, y));
        visit(imaging::Rgb{p[2], p[1], p[0]}, imaging::Rgb{q[2], q[1], q[0]});
      }
    } else {
      for (int x = 0; x < width; ++x) {
        visit(written_.pixel_color(x, y), meant_.pixel_color(meant_x(x, y), meant_y(x, y)));
      }
    }
  }

  const imaging::Image& written_;
  const imaging::Image& meant_;
  int degrees_ = 0;
  bool same_layout_ = false;
  bool samples_are_levels_ = false;
  bool compare_alpha_ = false;
};

// A TIFF page whose source was JPEG-compressed keeps that compression when written (the
// writer keeps each page's own), so it is stored with a loss like a re-encoded JPEG.
bool lossy_tiff_page(const imaging::Image& written) {
  return written.source().format == imaging::kFormatTiff &&
         written.source().tiff_compression == kTiffJpegCompression;
}

bool page_matches(const imaging::Image& written, const imaging::Image& meant, PixelMatch match,
                  int turned_degrees, std::string* difference) {
  const bool quarter = turned_degrees == 90 || turned_degrees == 270;
  const int meant_width = quarter ? meant.height() : meant.width();
  const int meant_height = quarter ? meant.width() : meant.height();
  if (written.width() != meant_width || written.height() != meant_height) {
    *difference = std::to_string(written.width()) + " x " + std::to_string(written.height()) +
                  ", expected " + std::to_string(meant_width) + " x " + std::to_string(meant_height);
    return false;
  }
  const PageComparison comparison(written, meant, turned_degrees);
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

// The first difference between the markers of a JPEG and those expected; empty when none.
std::string jpeg_marker_difference(const std::vector<uint8_t>& bytes,
                                   const std::vector<imaging::JpegMarker>& expected) {
  std::vector<imaging::JpegMarker> markers;
  std::string error;
  if (!imaging::read_jpeg_markers(bytes, &markers, &error)) return "its markers: " + error;
  for (size_t i = 0; i < std::max(markers.size(), expected.size()); ++i) {
    if (i < markers.size() && i < expected.size() && markers[i] == expected[i]) continue;
    if (i >= markers.size()) {
      return "marker " + std::to_string(i + 1) + ", " + imaging::jpeg_marker_name(expected[i].code) +
             ", is missing";
    }
    if (i >= expected.size()) {
      return "marker " + std::to_string(i + 1) + ", " + imaging::jpeg_marker_name(markers[i].code) +
             ", was not meant";
    }
    if (markers[i].code == expected[i].code) {
      return "marker " + std::to_string(i + 1) + ", " + imaging::jpeg_marker_name(markers[i].code) +
             ", differs from the one meant";
    }
    return "marker " + std::to_string(i + 1) + " is " + imaging::jpeg_marker_name(markers[i].code) +
           ", expected " +
           imaging::jpeg_marker_name(expected[i].code);
  }
  return "";
}

// The first difference between the ancillary chunks of a PNG and those of its source;
// empty when none.
std::string png_chunk_difference(const std::vector<uint8_t>& bytes,
                                 const std::vector<imaging::PngChunk>& source) {
  std::vector<imaging::PngChunk> chunks;
  std::string error;
  if (!imaging::read_png_chunks(bytes, &chunks, &error)) return "its chunks: " + error;
  const bool same_layout = imaging::same_png_layout(source, chunks);
  const std::vector<imaging::PngChunk> got = imaging::png_metadata_chunks(chunks, same_layout);
  const std::vector<imaging::PngChunk> meant = imaging::png_metadata_chunks(source, same_layout);
  for (size_t i = 0; i < std::max(got.size(), meant.size()); ++i) {
    if (i < got.size() && i < meant.size() && got[i] == meant[i]) continue;
    if (i >= got.size()) return "the input's " + meant[i].type + " chunk is missing";
    if (i >= meant.size()) return "a " + got[i].type + " chunk was not in the input";
    if (got[i].type == meant[i].type) {
      return "the " + got[i].type + " chunk differs from the input's" +
             (got[i].after_image_data != meant[i].after_image_data ? " in its place" : "");
    }
    const auto later = [i](const std::vector<imaging::PngChunk>& list,
                           const imaging::PngChunk& c) {
      return std::find(list.begin() + static_cast<std::ptrdiff_t>(i), list.end(), c) !=
             list.end();
    };
    if (!later(got, meant[i])) return "the input's " + meant[i].type + " chunk is missing";
    if (!later(meant, got[i])) return "a " + got[i].type + " chunk was not in the input";
    return "ancillary chunk " + std::to_string(i + 1) + " is " + got[i].type + ", expected " +
           meant[i].type;
  }
  return "";
}

bool output_type_is(const std::vector<uint8_t>& bytes, int expected_format, std::string* error) {
  const int format = imaging::detect_format_in_memory(bytes);
  if (format == expected_format) return true;
  *error = std::string("the file type is ") + type_name(format) + ", expected " +
           type_name(expected_format);
  return false;
}

// The output's pages all there, in a chain that is whole; false with the fault in error.
bool output_pages_whole(const std::vector<uint8_t>& bytes, int format, int wanted,
                        std::string* error) {
  std::string why;
  const int count = imaging::count_pages_in_memory(bytes, format, &why);
  if (count != wanted) {
    *error = count <= 0   ? "cannot count its pages: " + why
             : count == 1 ? "1 page, expected " + std::to_string(wanted)
                          : std::to_string(count) + " pages, expected " + std::to_string(wanted);
    return false;
  }
  if (!why.empty()) {  // every page is there, but the chain of pages is damaged
    *error = why;
    return false;
  }
  return true;
}

}  // namespace

bool tiff_output_reads_back(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output,
                            const std::vector<int>& rotations, bool orientation_tag_only,
                            std::string* error) {
  const int wanted = static_cast<int>(rotations.size());
  if (!output_type_is(output, imaging::kFormatTiff, error) ||
      !output_pages_whole(output, imaging::kFormatTiff, wanted, error)) {
    return false;
  }
  imaging::PageReader written_pages(output, imaging::kFormatTiff);
  imaging::PageReader input_pages(input, imaging::kFormatTiff);
  for (int p = 0; p < wanted; ++p) {
    const std::string where = wanted > 1 ? "page " + std::to_string(p + 1) + " of " +
                                               std::to_string(wanted) + ": "
                                         : "";
    imaging::Image written;
    if (!written_pages.read(p, &written) || written.damaged()) {
      *error = where + "cannot decode it: " + written.last_error();
      return false;
    }
    imaging::Image meant;
    if (!input_pages.read(p, &meant)) {
      *error = where + "the input's page cannot be read again: " + meant.last_error();
      return false;
    }
    const int rotation = rotations[static_cast<size_t>(p)];
    if (rotation != 0 && !meant.turn_clockwise(rotation)) {
      *error = where + meant.last_error();
      return false;
    }
    // A page coded anew with JPEG compression keeps only its look; any other keeps its pixels.
    const bool coded_anew = rotation != 0 && !orientation_tag_only && lossy_tiff_page(written);
    std::string why;
    if (!page_matches(written, meant, coded_anew ? PixelMatch::kClose : PixelMatch::kExact, false,
                      &why)) {
      *error = where + why;
      return false;
    }
  }
  const std::string difference =
      imaging::tiff_rewrite_difference(input, output, rotations, orientation_tag_only);
  if (!difference.empty()) {
    *error = difference;
    return false;
  }
  return true;
}

bool output_reads_back(const std::vector<uint8_t>& bytes, const ExpectedOutput& expected,
                       std::string* error) {
  if (!output_type_is(bytes, expected.format, error)) return false;
  const int format = expected.format;
  // The metadata first: cheaper than the pixels, and a file that lost them fails whatever
  // its pixels.
  std::string why;
  if (expected.jpeg_markers) why = jpeg_marker_difference(bytes, *expected.jpeg_markers);
  if (why.empty() && expected.png_source_chunks) {
    why = png_chunk_difference(bytes, *expected.png_source_chunks);
  }
  if (!why.empty()) {
    *error = why;
    return false;
  }
  const int wanted = static_cast<int>(expected.pages.size());
  if (!output_pages_whole(bytes, format, wanted, error)) return false;
  for (int p = 0; p < wanted; ++p) {
    const std::string where = wanted > 1 ? "page " + std::to_string(p + 1) + " of " +
                                               std::to_string(wanted) + ": "
                                         : "";
    imaging::Image written;
    if (!written.load_from_memory(bytes, format, p) || written.damaged()) {
      *error = where + "cannot decode it: " + written.last_error();
      return false;
    }
    if (!page_matches(written, *expected.pages[static_cast<size_t>(p)],
                      lossy_tiff_page(written) ? PixelMatch::kClose : expected.match,
                      expected.pages_turned_degrees, &why)) {
      *error = where + why;
      return false;
    }
  }
  return true;
}

}  // namespace cli
