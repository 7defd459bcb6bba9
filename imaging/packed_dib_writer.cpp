// Encoding an image as a packed DIB: 40-byte header, palette, bottom-up rows.
#include <algorithm>

#include "image_io.h"
#include "packed_dib.h"

namespace imaging {
namespace {

// Size of the info header, which is also stored as its own first field; the palette starts right
// after it.
constexpr uint32_t kInfoHeaderSize = 40;

// Little-endian, low byte first; put32 is two put16 calls, low half first.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace

// Bytes that write_packed_dib fills: the header, 4 per palette entry and row_stride per row, so a
// 2-entry palette gives 40 + 8 + stride × height.
size_t packed_dib_size(const Image& image) {
  return kInfoHeaderSize + 4 * image.palette().size() +
         static_cast<size_t>(image.row_stride()) * static_cast<size_t>(image.height());
}

// out must hold at least packed_dib_size(image) bytes; each row is copied whole, stride bytes, so
// any padding in the image's rows comes along as it is.
void write_packed_dib(const Image& image, uint8_t* out) {
  const size_t stride = static_cast<size_t>(image.row_stride());
  const size_t rows_bytes = stride * static_cast<size_t>(image.height());
  const auto& palette = image.palette();
  std::fill(out, out + kInfoHeaderSize, uint8_t{0});
  put32(out, kInfoHeaderSize);
  put32(out + 4, static_cast<uint32_t>(image.width()));
  put32(out + 8, static_cast<uint32_t>(image.height()));  // positive: bottom-up
  put16(out + 12, 1);                                      // planes
  put16(out + 14, static_cast<uint32_t>(image.bits_per_pixel()));
  put32(out + 16, 0);  // uncompressed
  put32(out + 20, static_cast<uint32_t>(rows_bytes));
  put32(out + 24, static_cast<uint32_t>(pixels_per_metre_from_dpi(image.x_resolution())));
  put32(out + 28, static_cast<uint32_t>(pixels_per_metre_from_dpi(image.y_resolution())));
  put32(out + 32, static_cast<uint32_t>(palette.size()));
  put32(out + 36, 0);  // all colours important
  // Each entry is blue, green, red, then a zero byte.
  uint8_t* entry = out + kInfoHeaderSize;
  for (const Rgb& c : palette) {
    entry[0] = c.blue;
    entry[1] = c.green;
    entry[2] = c.red;
    entry[3] = 0;
    entry += 4;
  }
  // Output row y takes image row height − 1 − y, so the last image row comes first, as the
  // positive height in the header requires.
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* from = image.row(image.height() - 1 - y);
    std::copy(from, from + stride, entry + static_cast<size_t>(y) * stride);
  }
}

}  // namespace imaging
