// Lower bounds on the compressed size of an image, checked before any pixel allocation.
#include "compressed_size_bounds.h"

namespace imaging {
namespace {

constexpr size_t kPngSignatureBytes = 8;
constexpr size_t kPngChunkFrameBytes = 12;  // length, type, CRC
// Deflate's best case: a 258-byte match costs at least two bits once the codes are set
// up, so one byte of stream gives at most 4 x 258 = 1032 bytes; the block headers and the
// zlib frame are covered by kDeflateSlackBytes.
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kDeflateSlackBytes = 64;
// Every Huffman-coded block of a full-resolution component costs at least one bit (a DC
// code, and in sequential scans an end-of-block too), so a byte holds at most 8 blocks of
// 64 pixels. Arithmetic coding can spend far less than a bit on a blank block: 65536
// pixels a byte is beyond what any real stream reaches.
constexpr uint64_t kHuffmanPixelsPerByte = 8 * 64;
constexpr uint64_t kArithmeticPixelsPerByte = 65536;

uint32_t big_endian_32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::string size_text(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

uint64_t png_image_data_bytes(const std::vector<uint8_t>& file) {
  uint64_t total = 0;
  size_t position = kPngSignatureBytes;
  while (position <= file.size() && file.size() - position >= 8) {
    const uint64_t length = big_endian_32(&file[position]);
    const bool image_data = file[position + 4] == 'I' && file[position + 5] == 'D' &&
                            file[position + 6] == 'A' && file[position + 7] == 'T';
    const uint64_t left = file.size() - position - 8;
    if (image_data) total += length < left ? length : left;
    if (length + 4 > left) break;
    position += static_cast<size_t>(length) + kPngChunkFrameBytes;
  }
  return total;
}

bool png_data_can_fill(uint64_t image_data_bytes, uint32_t width, uint32_t height,
                       int bits_per_pixel, std::string* error) {
  // The packed pixels alone, without the filter byte of each row: a lower bound for
  // interlaced and plain rows alike.
  const uint64_t pixel_bytes = (uint64_t{width} * height * static_cast<uint64_t>(bits_per_pixel) + 7) / 8;
  if (pixel_bytes <= (image_data_bytes + kDeflateSlackBytes) * kDeflateMaxRatio) return true;
  *error = "PNG image data too short for " + size_text(width, height) + ": " +
           std::to_string(image_data_bytes) + " bytes";
  return false;
}

bool jpeg_data_can_fill(uint64_t file_bytes, int64_t width, int64_t height, bool arithmetic) {
  const uint64_t per_byte = arithmetic ? kArithmeticPixelsPerByte : kHuffmanPixelsPerByte;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= file_bytes * per_byte;
}

}  // namespace imaging
