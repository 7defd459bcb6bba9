/*
 * Tests turn_bmp_half on BMPs from the kit's own encoder at 1, 4, 8 and 24 bits, and on a
 * hand-made one with a version 5 header, top-down rows and 32-bit bit fields with alpha. Each
 * turned file is decoded beside its original and every pixel is compared with the one half a turn
 * away, while the bytes before the pixels and after them must match. A compressed file and a cut
 * one must be refused with a reason.
 */
#include "bmp_turn.h"

#include <gtest/gtest.h>

#include "image_io.h"

namespace imaging {
namespace {

// Little-endian writers: put16 stores the low two bytes of v at at, put32 all four.
void put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP with a 124-byte (version 5) header: 32-bit pixels in bit fields with alpha, rows
// top-down, an sRGB colour space and a few bytes after the pixels.
std::vector<uint8_t> version5_bmp(int width, int height, uint32_t compression) {
  // A 14-byte file header and the 124-byte info header, with no palette, so the pixels start at
  // byte 138.
  const size_t pixels_at = 14 + 124;
  // Rows of 32-bit pixels need no padding; six extra bytes follow the pixel array.
  std::vector<uint8_t> b(pixels_at + static_cast<size_t>(width) * height * 4 + 6, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(&b, 2, static_cast<uint32_t>(b.size()));
  put32(&b, 10, pixels_at);
  put32(&b, 14, 124);
  put32(&b, 18, static_cast<uint32_t>(width));
  // A negative height marks the rows as stored top-down.
  put32(&b, 22, static_cast<uint32_t>(-height));
  put16(&b, 26, 1);
  put16(&b, 28, 32);
  put32(&b, 30, compression);
  put32(&b, 38, 11811);
  put32(&b, 42, 11811);
  // Red, green, blue and alpha masks, in that order, in the info header.
  put32(&b, 54, 0x00FF0000);
  put32(&b, 58, 0x0000FF00);
  put32(&b, 62, 0x000000FF);
  put32(&b, 66, 0xFF000000);
  put32(&b, 70, 0x73524742);  // 'sRGB'
  // Every pixel byte gets its own value from its position, so a byte that lands in the wrong place
  // shows.
  for (size_t i = pixels_at; i < b.size() - 6; ++i) b[i] = static_cast<uint8_t>(i * 29 + 3);
  // Marker bytes after the pixel array, which the turn must leave as they are.
  for (size_t i = b.size() - 6; i < b.size(); ++i) b[i] = 0xEE;
  return b;
}

std::vector<uint8_t> kit_bmp(int bits_per_pixel) {
  Image image;
  EXPECT_TRUE(image.create(29, 11, bits_per_pixel));
  for (int y = 0; y < image.height(); ++y) {
    // Only the bytes holding pixels: 29 pixels at 1 bit fill 4 bytes, and the row padding is left
    // alone.
    for (int x = 0; x < (image.width() * bits_per_pixel + 7) / 8; ++x) {
      image.row(y)[x] = static_cast<uint8_t>(x * 7 + y * 31);
    }
  }
  WriteOptions options;
  options.format = kFormatBmp;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(encode_image(image, options, &bytes, &error)) << error;
  return bytes;
}

// Every pixel lands half a turn away; every byte before the pixels, and after them, stays.
TEST(TurnBmpHalf, TurnsThePixelsAndKeepsEveryOtherByte) {
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"1 bit", kit_bmp(1)},
      {"4 bits", kit_bmp(4)},
      {"8 bits", kit_bmp(8)},
      {"24 bits", kit_bmp(24)},
      {"version 5, bit fields with alpha, top-down", version5_bmp(7, 5, 3)},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> turned;
    std::string error;
    ASSERT_TRUE(turn_bmp_half(file, &turned, &error)) << error;
    ASSERT_EQ(turned.size(), file.size());
    // Only the low 16 bits of the offset are read, enough for these small files.
    const uint32_t pixels_at = file[10] | file[11] << 8;
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + pixels_at, turned.begin()));
    Image in, out;
    ASSERT_TRUE(in.load_from_memory(file, kFormatBmp)) << in.last_error();
    ASSERT_TRUE(out.load_from_memory(turned, kFormatBmp)) << out.last_error();
    ASSERT_EQ(out.width(), in.width());
    ASSERT_EQ(out.height(), in.height());
    for (int y = 0; y < in.height(); ++y) {
      for (int x = 0; x < in.width(); ++x) {
        ASSERT_EQ(out.pixel_color(x, y), in.pixel_color(in.width() - 1 - x, in.height() - 1 - y));
      }
    }
    // With alpha, the first pixel's alpha must be the last pixel's of the original.
    if (in.has_alpha()) {
      EXPECT_EQ(out.alpha().front(), in.alpha().back());
    }
  }
  const std::vector<uint8_t> v5 = version5_bmp(7, 5, 3);
  std::vector<uint8_t> turned;
  std::string error;
  ASSERT_TRUE(turn_bmp_half(v5, &turned, &error));
  EXPECT_TRUE(std::equal(v5.end() - 6, v5.end(), turned.end() - 6)) << "the bytes after the pixels";
}

TEST(TurnBmpHalf, LeavesCompressedPixelsToTheWriter) {
  std::vector<uint8_t> turned;
  std::string error;
  // Compression 1 is RLE8, which the turn refuses; turned must stay empty.
  EXPECT_FALSE(turn_bmp_half(version5_bmp(7, 5, 1), &turned, &error));
  EXPECT_NE(error.find("compressed BMP pixels"), std::string::npos) << error;
  EXPECT_TRUE(turned.empty());
  std::vector<uint8_t> cut = kit_bmp(8);
  // Cutting 40 bytes leaves the pixel array running past the end of the file.
  cut.resize(cut.size() - 40);
  EXPECT_FALSE(turn_bmp_half(cut, &turned, &error));
  EXPECT_NE(error.find("past the end"), std::string::npos) << error;
}

}  // namespace
}  // namespace imaging
