// Headers that claim more pixels than their file's bytes can fill are refused before the
// pixels are allocated; real files packed as tightly as their encoders can are still read.
#include "compressed_size_bounds.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "image.h"
#include "image_io.h"

namespace imaging {
namespace {

void put_big_endian(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void add_chunk(std::vector<uint8_t>* file, const char* type, const std::vector<uint8_t>& data) {
  put_big_endian(file, static_cast<uint32_t>(data.size()));
  const size_t type_at = file->size();
  file->insert(file->end(), type, type + 4);
  file->insert(file->end(), data.begin(), data.end());
  put_big_endian(file, static_cast<uint32_t>(crc32(0, file->data() + type_at, static_cast<uInt>(data.size() + 4))));
}

// A PNG whose header claims width x height of the given depth and colour type, with
// `raw` zero bytes of row data deflated into IDAT chunks of at most idat_chunk bytes.
std::vector<uint8_t> png_file(uint32_t width, uint32_t height, int depth, int colour_type,
                              size_t raw, size_t idat_chunk = 1u << 16) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_big_endian(&header, width);
  put_big_endian(&header, height);
  header.insert(header.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colour_type), 0, 0, 0});
  add_chunk(&file, "IHDR", header);
  const std::vector<uint8_t> rows(raw, 0);
  uLongf packed_size = compressBound(static_cast<uLong>(raw));
  std::vector<uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(raw), Z_BEST_COMPRESSION);
  for (size_t at = 0; at < packed_size; at += idat_chunk) {
    const size_t n = std::min(idat_chunk, static_cast<size_t>(packed_size) - at);
    add_chunk(&file, "IDAT", std::vector<uint8_t>(packed.begin() + at, packed.begin() + at + n));
  }
  add_chunk(&file, "IEND", {});
  return file;
}

TEST(PngImageData, CountsEveryIdatChunkAndStopsAtTheEndOfTheFile) {
  // 100 bytes of pixels in chunks of 7 bytes: every chunk counts, the others do not.
  const std::vector<uint8_t> file = png_file(10, 10, 8, 0, 110, 7);
  uLongf packed_size = compressBound(110);
  std::vector<uint8_t> packed(packed_size);
  const std::vector<uint8_t> zeros(110, 0);
  compress2(packed.data(), &packed_size, zeros.data(), 110, Z_BEST_COMPRESSION);
  EXPECT_EQ(png_image_data_bytes(file), packed_size);
  // A chunk that runs past the end counts up to the end.
  std::vector<uint8_t> cut(file.begin(), file.begin() + 8 + 25 + 8 + 3);  // IHDR, 3 IDAT bytes
  EXPECT_EQ(png_image_data_bytes(cut), 3u);
  EXPECT_EQ(png_image_data_bytes(std::vector<uint8_t>(file.begin(), file.begin() + 8)), 0u);
}

TEST(PngImageData, BoundSitsAtDeflatesBestRatio) {
  std::string error;
  // 1032 bytes a byte of stream, with 64 bytes of allowance for the frame.
  EXPECT_TRUE(png_data_can_fill(1000, 1032, 1064, 8, &error));
  EXPECT_FALSE(png_data_can_fill(1000, 1032, 1065, 8, &error));
  EXPECT_EQ(error, "PNG image data too short for 1032 x 1065: 1000 bytes");
  // The 64-bit sample count does not wrap: 65535 x 65535 x 64 bits.
  EXPECT_FALSE(png_data_can_fill(4000, 65535, 65535, 64, &error));
}

// The 1,367-byte kind of file: 16384 x 16384 16-bit RGBA claimed, a few hundred bytes of data.
// Before the bound the decoder took 1 GB for the rows before it found the data missing; the
// refusal's own text shows that it now stops at the header.
TEST(PngImageData, ClaimedSizeTheDataCannotFillIsRefusedAtTheHeader) {
  struct Case {
    uint32_t width, height;
    int depth, colour_type;
    size_t raw;
    const char* error;
  };
  const Case cases[] = {
      {16384, 16384, 16, 6, 100000, "PNG image data too short for 16384 x 16384: "},
      {16384, 16384, 1, 0, 1000, "PNG image data too short for 16384 x 16384: "},
      {60000, 60000, 8, 2, 1000, "image too large: 60000 x 60000"},
      {70000, 10, 8, 0, 1000, "image too large: 70000 x 10"},  // over libpng's user limit
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = png_file(c.width, c.height, c.depth, c.colour_type, c.raw);
    Image image;
    EXPECT_FALSE(image.load_from_memory(file, 0));
    EXPECT_EQ(image.last_error().rfind(c.error, 0), 0u) << image.last_error();
  }
}

// Uniform pages deflate close to the best ratio; they must stay readable.
TEST(PngImageData, UniformPagesAtBestCompressionStillDecode) {
  struct Case {
    uint32_t width, height;
    int depth, colour_type, bytes_per_row_plus_filter;
  };
  const Case cases[] = {
      {8192, 2048, 1, 0, 8192 / 8 + 1},
      {2048, 2048, 8, 0, 2048 + 1},
      {1024, 1024, 8, 2, 3 * 1024 + 1},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file =
        png_file(c.width, c.height, c.depth, c.colour_type, size_t{c.height} * c.bytes_per_row_plus_filter);
    Image image;
    ASSERT_TRUE(image.load_from_memory(file, 0)) << c.width << ": " << image.last_error();
    EXPECT_EQ(image.width(), static_cast<int>(c.width));
  }
}

// Huffman-coded JPEG: at least a bit for every 8 x 8 block.
TEST(JpegImageData, BoundCountsABitABlock) {
  EXPECT_TRUE(jpeg_data_can_fill(1000, 512, 1000, false));
  EXPECT_FALSE(jpeg_data_can_fill(1000, 512, 1001, false));
  // Arithmetic coding spends less on blank blocks: held only to a loose bound.
  EXPECT_TRUE(jpeg_data_can_fill(1000, 65536, 1000, true));
  EXPECT_FALSE(jpeg_data_can_fill(1000, 65536, 1001, true));
}

// Sets the size in the frame header (SOF0) of a baseline JPEG.
void set_jpeg_size(std::vector<uint8_t>* file, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < file->size(); ++i) {
    if ((*file)[i] == 0xFF && (*file)[i + 1] == 0xC0) {
      (*file)[i + 5] = static_cast<uint8_t>(height >> 8);
      (*file)[i + 6] = static_cast<uint8_t>(height);
      (*file)[i + 7] = static_cast<uint8_t>(width >> 8);
      (*file)[i + 8] = static_cast<uint8_t>(width);
      return;
    }
  }
  ADD_FAILURE() << "no SOF0 marker";
}

std::vector<uint8_t> uniform_jpeg(int width, int height) {
  Image page;
  EXPECT_TRUE(page.create(width, height, 24));
  for (int y = 0; y < height; ++y) std::fill_n(page.row(y), 3 * width, uint8_t{200});
  WriteOptions options;
  options.format = kFormatJpeg;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(encode_image(page, options, &bytes, &error)) << error;
  return bytes;
}

TEST(JpegImageData, ClaimedSizeTheFileCannotFillIsRefusedAtTheHeader) {
  std::vector<uint8_t> file = uniform_jpeg(16, 16);
  const size_t size = file.size();
  set_jpeg_size(&file, 10000, 10000);
  Image image;
  EXPECT_FALSE(image.load_from_memory(file, 0));
  EXPECT_EQ(image.last_error(), "JPEG data too short for 10000 x 10000: " + std::to_string(size) + " bytes");
  // A uniform page, as tightly packed as baseline JPEG gets, still reads.
  const std::vector<uint8_t> blank = uniform_jpeg(2048, 2048);
  ASSERT_TRUE(image.load_from_memory(blank, 0)) << image.last_error();
  EXPECT_EQ(image.pixel_color(1000, 1000).red, 200);
}

}  // namespace
}  // namespace imaging
