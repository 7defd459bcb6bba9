// Truncated and corrupted files of every format the kit reads by itself: an error text,
// never a crash (run under AddressSanitizer, an out-of-bounds read fails the test too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "image_io.h"
#include "picture_checks.h"

namespace imaging {
namespace {

using testing::ScratchFolder;

struct Base {
  const char* name;     // file made by the command
  const char* command;  // from colour.ppm, grey.pgm or bilevel.pbm
};

const Base kBases[] = {
    {"a.bmp", "convert colour.ppm -type TrueColor bmp3:a.bmp"},
    {"rle.bmp", "convert colour.ppm -type Palette -compress RLE bmp3:rle.bmp"},
    {"a.png", "convert colour.ppm png24:a.png"},
    {"i.png", "convert grey.pgm -interlace PNG i.png"},
    {"g4.tif", "convert bilevel.pbm -compress Group4 g4.tif"},
    {"lzw.tif", "convert colour.ppm -compress LZW lzw.tif"},
    {"jpeg.tif", "convert colour.ppm -compress JPEG jpeg.tif"},
    {"tiled.tif", "tiffcp -t -w 16 -l 16 -c zip lzw.tif tiled.tif"},
    {"raw.ppm", "pamtopnm colour.ppm > raw.ppm"},
    {"plain.pgm", "cp grey.pgm plain.pgm"},
    {"a.pgx", "printf 'PG ML + 12 4 2\\n' > a.pgx && head -c 16 /dev/urandom >> a.pgx"},
};

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_known_pictures(folder_);
    for (const Base& base : kBases) ASSERT_EQ(testing::run_in(folder_, base.command), 0) << base.name;
  }

  // Decodes bytes as a file of the given name; the image is valid or says why not.
  Image decode(const std::vector<uint8_t>& bytes, const std::string& name) {
    testing::write_bytes(folder_.path("damaged_" + name), bytes);
    Image image(folder_.path("damaged_" + name), format_code_for_extension(name.substr(name.rfind('.') + 1)));
    EXPECT_TRUE(image.is_valid() || !image.last_error().empty()) << name;
    return image;
  }

  ScratchFolder folder_;
};

TEST_F(DamagedFiles, EveryTruncationGivesAnImageOrAnErrorText) {
  for (const Base& base : kBases) {
    const std::vector<uint8_t> file = testing::read_bytes(folder_.path(base.name));
    ASSERT_FALSE(file.empty());
    int refused = 0;
    for (size_t length = 0; length < file.size(); length += std::max<size_t>(1, file.size() / 40)) {
      const Image image = decode(std::vector<uint8_t>(file.begin(), file.begin() + length), base.name);
      refused += image.is_valid() ? 0 : 1;
    }
    EXPECT_GT(refused, 10) << base.name;
  }
}

TEST_F(DamagedFiles, RandomlyCorruptedBytesNeverCrash) {
  uint32_t state = 2463534242u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (const Base& base : kBases) {
    const std::vector<uint8_t> file = testing::read_bytes(folder_.path(base.name));
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> bytes = file;
      const int flips = 1 + static_cast<int>(next() % 8);
      for (int i = 0; i < flips; ++i) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
      decode(bytes, base.name);
    }
  }
}

// The first directory's entry for a tag of a little-endian TIFF: offset of its value.
size_t tiff_value_offset(const std::vector<uint8_t>& f, uint16_t tag) {
  const auto u16 = [&f](size_t at) { return static_cast<uint16_t>(f[at] | (f[at + 1] << 8)); };
  const auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | (u16(at + 2) << 16)); };
  const size_t ifd = u32(4);
  for (int i = 0; i < u16(ifd); ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (u16(entry) == tag) return entry + 8;
  }
  return 0;
}

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(DamagedFiles, KnownDamageGivesItsOwnText) {
  // A single-strip G4 page.
  ASSERT_EQ(testing::run_in(folder_, "convert bilevel.pbm -compress Group4 -define tiff:endian=lsb "
                                     "-define tiff:rows-per-strip=100 one.tif"),
            0);
  const std::vector<uint8_t> tiff = testing::read_bytes(folder_.path("one.tif"));
  ASSERT_EQ(std::string(tiff.begin(), tiff.begin() + 2), "II");
  const size_t byte_count = tiff_value_offset(tiff, 279);  // StripByteCounts
  const size_t width = tiff_value_offset(tiff, 256);
  const size_t height = tiff_value_offset(tiff, 257);
  ASSERT_TRUE(byte_count && width && height);

  std::vector<uint8_t> long_strip = tiff;
  put32(long_strip, byte_count, 1u << 20);
  EXPECT_EQ(decode(long_strip, "x.tif").last_error(), "truncated TIFF strip");

  std::vector<uint8_t> huge = tiff;
  const auto set_size = [&huge](size_t value_at) {
    huge[value_at - 6] = 4;  // the entry's type becomes LONG, its count stays 1
    huge[value_at - 5] = 0;
    put32(huge, value_at, 90000);
  };
  set_size(width);
  set_size(height);
  EXPECT_EQ(decode(huge, "x.tif").last_error(), "image too large: 90000 x 90000");

  const std::vector<uint8_t> png = testing::read_bytes(folder_.path("a.png"));
  EXPECT_EQ(decode(std::vector<uint8_t>(png.begin(), png.end() - 40), "x.png").last_error(),
            "truncated PNG file");
  std::vector<uint8_t> png_huge = png;
  put32(png_huge, 16, 0x905F0100);  // IHDR width 90000, big-endian
  put32(png_huge, 20, 0x905F0100);
  // Recompute the IHDR CRC so that only the size is wrong.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 12; i < 29; ++i) {
    crc ^= png_huge[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) png_huge[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  EXPECT_EQ(decode(png_huge, "x.png").last_error(), "image too large: 90000 x 90000");
  std::vector<uint8_t> png_crc = png;
  png_crc[30] ^= 0x55;  // the header chunk's CRC no longer matches
  EXPECT_EQ(decode(png_crc, "x.png").last_error(), "damaged PNG file: IHDR: CRC error");
}

}  // namespace
}  // namespace imaging
