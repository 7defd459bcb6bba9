/*
 * Exercises the JPEG 2000 codec on files made by the convert helper, plus one hand-built code
 * stream. The checks cover size, depth, colour, alpha, 16-bit scaling, resolution read from boxes
 * added to a jp2 header, and refusal of an oversized image from its SIZ marker alone. The
 * resolution case edits a jp2 file in place by walking its top-level boxes and enlarging the jp2h
 * box that receives the new one.
 */
#include <cstring>

#include "codec_test_support.h"

namespace imaging {
namespace {

using testing::color_near;
using testing::convert;
using testing::quadrant_args;
using testing::quadrants;

// Writes value big-endian at byte offset at; the vector must already hold at least at + 4 bytes.
void put_be32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t get_be32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

// Adds a resolution box (capture or display) to the jp2 header box of a jp2 file:
// pixels per metre as numerator 10^0 over 1.
std::vector<uint8_t> with_resolution_box(std::vector<uint8_t> jp2, const char* type,
                                         uint16_t x_per_metre, uint16_t y_per_metre) {
  // Steps from box to box by each box's leading 32-bit length until the jp2h type is found at
  // offset at + 4.
  size_t at = 0;
  while (at + 8 <= jp2.size() && std::memcmp(jp2.data() + at + 4, "jp2h", 4) != 0) {
    at += get_be32(jp2, at);
  }
  EXPECT_LT(at + 8, jp2.size()) << "no jp2h box";
  if (at + 8 > jp2.size()) return jp2;
  const uint32_t header_length = get_be32(jp2, at);
  // The outer res box is 26 bytes: an 8-byte header plus an 18-byte inner box, itself 8 header
  // bytes and a 10-byte body. The body stores vertical before horizontal, as resolution_from_box
  // reads it.
  const std::vector<uint8_t> box = {
      0, 0, 0, 26, 'r', 'e', 's', ' ',  // superbox
      0, 0, 0, 18, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3]),
      uint8_t(y_per_metre >> 8), uint8_t(y_per_metre), 0, 1,  // vertical: N, D
      uint8_t(x_per_metre >> 8), uint8_t(x_per_metre), 0, 1,  // horizontal: N, D
      0, 0};                                                  // exponents
  // Inserting at at + header_length puts the res box as the last child of jp2h; the next line
  // grows jp2h's length by 26 so it still encloses it.
  jp2.insert(jp2.begin() + static_cast<std::ptrdiff_t>(at + header_length), box.begin(), box.end());
  put_be32(&jp2, at, header_length + static_cast<uint32_t>(box.size()));
  return jp2;
}

TEST(Jpeg2000Codec, Jp2ColourFile) {
  ORVANE_REQUIRE_CONVERT();
  const std::vector<uint8_t> file = convert(std::string(quadrant_args()) + " -quality 100", "q.jp2");
  ASSERT_FALSE(file.empty());
  // Only the first 64 bytes are passed, so recognition must rest on the signature at the head
  // alone.
  ASSERT_TRUE(jpeg2000_codec().recognise(file.data(), std::min<size_t>(file.size(), 64)));
  Image image;
  ASSERT_TRUE(jpeg2000_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.width(), 32);
  EXPECT_EQ(image.height(), 32);
  EXPECT_EQ(image.bits_per_pixel(), 24);
  EXPECT_EQ(image.x_resolution(), 96);
  EXPECT_EQ(image.source().format, kFormatJp2);
  EXPECT_FALSE(image.has_alpha());
  for (const testing::Quadrant& q : quadrants()) {
    EXPECT_TRUE(color_near(image.pixel_color(q.x, q.y), q.color, 2)) << q.x << ", " << q.y;
  }
}

TEST(Jpeg2000Codec, RawCodeStreamWithAlpha) {
  ORVANE_REQUIRE_CONVERT();
  const std::vector<uint8_t> file =
      convert("-size 10x6 xc:\"rgba(0,0,255,0.5)\" -quality 100", "alpha.j2k");
  ASSERT_FALSE(file.empty());
  Image image;
  ASSERT_TRUE(jpeg2000_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.source().format, kFormatJpc);
  EXPECT_EQ(image.bits_per_pixel(), 24);
  EXPECT_TRUE(color_near(image.pixel_color(5, 3), Rgb{0, 0, 255}, 2));
  ASSERT_TRUE(image.has_alpha());
  // The alpha plane is row-major with the image width of 10, so pixel (5, 3) sits at 3 × 10 + 5;
  // half opacity comes out near 128.
  EXPECT_NEAR(image.alpha()[3 * 10 + 5], 128, 2);
}

TEST(Jpeg2000Codec, SixteenBitGreyIsScaledTo8Bits) {
  ORVANE_REQUIRE_CONVERT();
  const std::vector<uint8_t> file =
      convert("-size 8x256 gradient:black-white -colorspace Gray -depth 16 -quality 100", "g16.j2k");
  ASSERT_FALSE(file.empty());
  // Byte 42 is Ssiz: 2 bytes SOC, 2 SIZ, 2 Lsiz, 2 Rsiz, 32 for sizes and offsets, 2 Csiz. Ssiz
  // holds precision minus 1, so 0x0F means 16 bits.
  ASSERT_EQ(file[42], 0x0F) << "fixture is not 16 bits deep";  // Ssiz of the first component
  Image image;
  ASSERT_TRUE(jpeg2000_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.bits_per_pixel(), 8);
  EXPECT_EQ(image.palette()[77], (Rgb{77, 77, 77}));
  EXPECT_TRUE(color_near(image.pixel_color(3, 0), Rgb{0, 0, 0}, 1));
  // With 16-bit samples Scale shifts right by 8; row 128 holds about 128 / 255 × 65535 = 32896,
  // and 32896 >> 8 = 128.
  EXPECT_TRUE(color_near(image.pixel_color(3, 128), Rgb{128, 128, 128}, 2));
  EXPECT_TRUE(color_near(image.pixel_color(3, 255), Rgb{255, 255, 255}, 1));
}

struct ResolutionCase {
  const char* box;
  uint16_t x_per_metre, y_per_metre;
  int x_dpi, y_dpi;
};

TEST(Jpeg2000Codec, ResolutionFromTheJp2Header) {
  ORVANE_REQUIRE_CONVERT();
  const std::vector<uint8_t> plain = convert("-size 8x8 xc:gray", "res.jp2");
  ASSERT_FALSE(plain.empty());
  const ResolutionCase cases[] = {
      {"resc", 11811, 23622, 300, 600},  // capture resolution, 300 × 600 dpi
      {"resd", 7874, 7874, 200, 200},    // display resolution alone
  };
  for (const ResolutionCase& c : cases) {
    const std::vector<uint8_t> file = with_resolution_box(plain, c.box, c.x_per_metre, c.y_per_metre);
    Image image;
    ASSERT_TRUE(jpeg2000_codec().decode(file, 0, &image)) << c.box << ": " << image.last_error();
    EXPECT_EQ(image.x_resolution(), c.x_dpi) << c.box;
    EXPECT_EQ(image.y_resolution(), c.y_dpi) << c.box;
  }
}

TEST(Jpeg2000Codec, SizeOverTheLimitsIsRefusedFromTheHeader) {
  // A code stream whose SIZ marker claims 60000 × 60000 pixels, followed by nothing.
  std::vector<uint8_t> file = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00};
  // Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz and YTOsiz, in that order: a single 60000-pixel
  // tile.
  const uint32_t values[] = {60000, 60000, 0, 0, 60000, 60000, 0, 0};
  for (uint32_t v : values) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
  }
  // Csiz 1, then Ssiz 7 (8 bits, unsigned) and sampling steps of 1 across and down.
  const uint8_t component[] = {0x00, 0x01, 0x07, 0x01, 0x01};  // 1 component, 8 bits
  file.insert(file.end(), std::begin(component), std::end(component));
  const uint8_t cod_and_end[] = {0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00,  // COD
                                 0x05, 0x04, 0x04, 0x00, 0x00,
                                 0xFF, 0x5C, 0x00, 0x04, 0x40, 0x00,                    // QCD
                                 0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00,  // SOT
                                 0x0E, 0x00, 0x01,
                                 0xFF, 0x93, 0xFF, 0xD9};                               // SOD, EOC
  file.insert(file.end(), std::begin(cod_and_end), std::end(cod_and_end));
  Image image;
  EXPECT_FALSE(jpeg2000_codec().decode(file, 0, &image));
  // This text is check_siz's, so the refusal comes before OpenJPEG reads the header; fail also
  // destroys the image, leaving it invalid.
  EXPECT_EQ(image.last_error(), "image too large: 60000 x 60000");
  EXPECT_FALSE(image.is_valid());
}

}  // namespace
}  // namespace imaging
