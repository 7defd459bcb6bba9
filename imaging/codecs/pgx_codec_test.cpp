// PGX decoding: header variants, signed and unsigned samples, both byte orders.
#include <gtest/gtest.h>

#include "image_io.h"
#include "picture_checks.h"

namespace imaging {
namespace {

// The header is raw text and may end in "\r\n". The samples are placed right after it.
struct PgxCase {
  const char* name;
  std::string header;
  std::vector<uint8_t> samples;
  std::vector<uint8_t> grey;  // expected 8-bit levels, one row
};

// In "sign next to depth", 0xFF ^ 0x80 = 0x7F gives 127 and 0x01 ^ 0x80 gives 129. The
// little-endian bytes 0x00, 0x08 read as 0x800, which gives 128.
TEST(PgxCodecTest, DecodesDepthsSignsAndByteOrders) {
  const PgxCase cases[] = {
      {"8 bit unsigned", "PG ML + 8 3 1\n", {0, 128, 255}, {0, 128, 255}},
      {"8 bit signed", "PG LM - 8 3 1\n", {0x80, 0x00, 0x7F}, {0, 128, 255}},
      {"sign next to depth", "PG ML -8 2 1\n", {0xFF, 0x01}, {127, 129}},
      {"no sign", "PG ML 8 2 1\n", {7, 200}, {7, 200}},
      {"12 bit big-endian", "PG ML + 12 3 1\n", {0x0F, 0xFF, 0x08, 0x00, 0x00, 0x00}, {255, 128, 0}},
      {"12 bit little-endian", "PG LM + 12 2 1\n", {0xFF, 0x0F, 0x00, 0x08}, {255, 128}},
      {"16 bit signed", "PG ML - 16 2 1\n", {0x80, 0x00, 0x7F, 0xFF}, {0, 255}},
      {"4 bit", "PG ML + 4 2 1\r\n", {15, 5}, {255, 85}},
  };
  testing::ScratchFolder folder;
  for (const PgxCase& c : cases) {
    // Builds the file as header bytes followed by the sample bytes.
    std::vector<uint8_t> file(c.header.begin(), c.header.end());
    file.insert(file.end(), c.samples.begin(), c.samples.end());
    testing::write_bytes(folder.path("a.pgx"), file);
    Image image(folder.path("a.pgx"), 0);
    ASSERT_TRUE(image.is_valid()) << c.name << ": " << image.last_error();
    EXPECT_EQ(image.bits_per_pixel(), 8);
    ASSERT_EQ(image.width(), static_cast<int>(c.grey.size()));
    for (size_t x = 0; x < c.grey.size(); ++x) {
      EXPECT_EQ(image.pixel_color(static_cast<int>(x), 0), (Rgb{c.grey[x], c.grey[x], c.grey[x]}))
          << c.name << " at " << x;
    }
  }
}

TEST(PgxCodecTest, DamagedFilesGiveAClearText) {
  struct Case {
    std::string text;
    const char* error;
  };
  // "8 3" fails while reading the height at the newline. The trailing "x" fails the line-end
  // check. 90000 × 90000 is refused by the size check before the samples are counted. Sixteen bits
  // times three pixels needs six bytes, but only five are given.
  const Case cases[] = {
      {"PG ML + 8 3 2\n\x01\x02", "truncated PGX samples"},
      {"PG ML + 16 3 1\n\x01\x02\x03\x04\x05", "truncated PGX samples"},
      {"PG ML + 17 1 1\n\x01\x02\x03\x04", "unsupported PGX depth: 17"},
      {"PG ML + 8 90000 90000\n", "image too large: 90000 x 90000"},
      {"PG ML + 8 3\n", "bad PGX header"},
      {"PG ML + 8 3 1 x\n\x01\x02\x03", "bad PGX header"},
      {"PG XY + 8 1 1\n\x01", "not a PGX file"},
  };
  testing::ScratchFolder folder;
  for (const Case& c : cases) {
    testing::write_text(folder.path("bad.pgx"), c.text);
    // Each damaged file is opened from disk and must leave the image invalid with exactly the
    // listed text.
    Image image(folder.path("bad.pgx"), kFormatPgx);
    EXPECT_FALSE(image.is_valid()) << c.text;
    EXPECT_EQ(image.last_error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace imaging
