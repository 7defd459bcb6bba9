/*
 * Turns an uncompressed BMP half a turn. It reads the size and pixel depth from either the 12-byte
 * core header or a header of 40 bytes or more, checks that the padded pixel array lies inside the
 * file, and has turn_samples reverse the samples. It then writes them back row by row into a copy
 * of the file, so headers and palette stay as they were. On every failure turned is left empty and
 * error says why.
 */
#include "bmp_turn.h"

#include <cstdlib>
#include <cstring>

#include "codecs/tiff_page_turn.h"

namespace imaging {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

// Little-endian reads; callers keep at+3 (or at+1) inside b.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

bool turn_bmp_half(const std::vector<uint8_t>& file, std::vector<uint8_t>* turned,
                   std::string* error) {
  turned->clear();
  // Thirty bytes cover the file header and every core-header field read, which end at offset 25.
  if (file.size() < kFileHeaderSize + 16 || file[0] != 'B' || file[1] != 'M') {
    *error = "not a BMP file";
    return false;
  }
  const uint32_t pixels_at = u32(file, 10);
  const uint32_t header_size = u32(file, kFileHeaderSize);
  int64_t width = 0, height = 0;
  int bits = 0;
  uint32_t compression = kUncompressed;
  // Core headers hold unsigned 16-bit sizes; longer ones hold signed 32-bit sizes, where a
  // negative height means top-down rows.
  if (header_size == 12) {
    width = u16(file, 18);
    height = u16(file, 20);
    bits = u16(file, 24);
  } else if (header_size >= 40 && file.size() >= kFileHeaderSize + 40) {
    width = static_cast<int32_t>(u32(file, 18));
    height = static_cast<int32_t>(u32(file, 22));
    bits = u16(file, 28);
    compression = u32(file, 30);
  } else {
    *error = "a BMP header of " + std::to_string(header_size) + " bytes";
    return false;
  }
  // Bit-field encodings store plain samples and only describe channel masks, so they turn like
  // uncompressed pixels.
  if (compression != kUncompressed && compression != kBitFields && compression != kAlphaBitFields) {
    *error = "compressed BMP pixels (compression " + std::to_string(compression) + ")";
    return false;
  }
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error = "a BMP of " + std::to_string(bits) + " bits a pixel";
    return false;
  }
  const int64_t rows = std::llabs(height);
  if (width <= 0 || rows == 0 || width > 65535 || rows > 65535) {
    *error = "a bad BMP size";
    return false;
  }
  // Rows are padded to whole 4-byte words: width 3 at 24 bits gives (72+31)/32*4 = 12 bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32 * 4;
  const uint64_t array_bytes = stride * static_cast<uint64_t>(rows);
  // pixels_at is checked first, so the subtraction cannot wrap.
  if (pixels_at > file.size() || array_bytes > file.size() - pixels_at) {
    *error = "the BMP's pixels run past the end of the file";
    return false;
  }
  const std::vector<uint8_t> pixels(file.begin() + pixels_at,
                                    file.begin() + static_cast<std::ptrdiff_t>(pixels_at + array_bytes));
  // Whether the rows run bottom-up or top-down, half a turn reverses both orders.
  const std::vector<uint8_t> reversed =
      turn_samples(pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(rows), stride, bits, 180);
  // The reversed samples are read as unpadded rows of row_bytes each: 9 bytes in the example
  // above.
  const uint64_t row_bytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 7) / 8;
  *turned = file;
  for (int64_t y = 0; y < rows; ++y) {
    uint8_t* to = turned->data() + pixels_at + static_cast<uint64_t>(y) * stride;
    std::memcpy(to, reversed.data() + static_cast<uint64_t>(y) * row_bytes, row_bytes);
    // The padding after each row is set to zero.
    std::memset(to + row_bytes, 0, stride - row_bytes);
  }
  return true;
}

}  // namespace imaging
