// BMP decoding of files written by ImageMagick, and of hand-made RLE4 and top-down files.
#include <gtest/gtest.h>

#include <functional>

#include "image_io.h"
#include "picture_checks.h"

namespace imaging {
namespace {

using testing::ScratchFolder;

uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct BmpVariant {
  const char* name;
  const char* command;  // makes out.bmp from colour.ppm, sixteen.ppm or bilevel.pbm
  int bits_per_pixel;   // in the file
  int compression;      // in the file
  int decoded_bpp;
  std::function<Rgb(int, int)> picture;
  int tolerance;
};

const BmpVariant kVariants[] = {
    {"24 bpp", "convert colour.ppm -type TrueColor -compress None bmp3:out.bmp", 24, 0, 24,
     testing::colour_picture, 0},
    {"8 bpp", "convert colour.ppm -type Palette -compress None bmp3:out.bmp", 8, 0, 8,
     testing::colour_picture, 0},
    {"8 bpp RLE8", "convert colour.ppm -type Palette -compress RLE bmp3:out.bmp", 8, 1, 8,
     testing::colour_picture, 0},
    {"4 bpp", "convert sixteen.ppm -type Palette -compress None bmp3:out.bmp", 4, 0, 4,
     testing::sixteen_colour_picture, 0},
    {"1 bpp", "convert bilevel.pbm -type Bilevel bmp3:out.bmp", 1, 0, 1, testing::bilevel_colour, 0},
    {"OS/2 core header", "convert colour.ppm -type Palette bmp2:out.bmp", 8, 0, 8, testing::colour_picture, 0},
    {"16 bpp 565 bit fields", "convert colour.ppm -define bmp:subtype=RGB565 bmp:out.bmp", 16, 3, 24,
     testing::colour_picture, 8},
    {"16 bpp 555 bit fields", "convert colour.ppm -define bmp:subtype=RGB555 bmp:out.bmp", 16, 3, 24,
     testing::colour_picture, 8},
    {"32 bpp with alpha", "convert colour.ppm -alpha on -channel A -evaluate set 50% +channel bmp:out.bmp",
     32, 3, 24, testing::colour_picture, 0},
};

class BmpFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_known_pictures(folder_);
  }
  ScratchFolder folder_;
};

TEST_F(BmpFixtures, DecodesEveryVariantWrittenByImageMagick) {
  for (const BmpVariant& v : kVariants) {
    SCOPED_TRACE(v.name);
    ASSERT_EQ(testing::run_in(folder_, v.command), 0);
    const std::vector<uint8_t> file = testing::read_bytes(folder_.path("out.bmp"));
    ASSERT_GE(file.size(), 54u);
    // The fixture really is the variant it claims to be.
    const bool core_header = u32(&file[14]) == 12;
    EXPECT_EQ(core_header ? file[24] : file[28], v.bits_per_pixel);
    EXPECT_EQ(core_header ? 0 : u32(&file[30]), static_cast<uint32_t>(v.compression));
    Image image(folder_.path("out.bmp"), kFormatBmp);
    EXPECT_TRUE(testing::pixels_match(image, v.picture, v.tolerance));
    EXPECT_EQ(image.bits_per_pixel(), v.decoded_bpp);
    EXPECT_EQ(image.source().format, kFormatBmp);
    if (v.bits_per_pixel == 32) {
      ASSERT_TRUE(image.has_alpha());
      EXPECT_NEAR(image.alpha()[0], 128, 1);
    } else {
      EXPECT_FALSE(image.has_alpha());
    }
  }
}

TEST_F(BmpFixtures, ReadsResolutionFromPixelsPerMetre) {
  ASSERT_EQ(testing::run_in(folder_, "convert colour.ppm -units PixelsPerInch -density 300x150 "
                                     "-type TrueColor bmp3:out.bmp"),
            0);
  Image image(folder_.path("out.bmp"), kFormatBmp);
  ASSERT_TRUE(image.is_valid()) << image.last_error();
  EXPECT_EQ(image.x_resolution(), 300);
  EXPECT_EQ(image.y_resolution(), 150);
  ASSERT_EQ(testing::run_in(folder_, "convert colour.ppm -type TrueColor bmp3:none.bmp"), 0);
  Image none(folder_.path("none.bmp"), kFormatBmp);
  EXPECT_EQ(none.x_resolution(), 96);
}

TEST_F(BmpFixtures, TopDownFileGivesTheSamePictureAsBottomUp) {
  ASSERT_EQ(testing::run_in(folder_, "convert colour.ppm -type TrueColor -compress None bmp3:out.bmp"), 0);
  std::vector<uint8_t> file = testing::read_bytes(folder_.path("out.bmp"));
  // Turn ImageMagick's bottom-up file into a top-down one: negative height, rows reversed.
  const uint32_t offset = u32(&file[10]);
  const size_t stride = (testing::kPictureWidth * 3 + 3) / 4 * 4;
  std::vector<uint8_t> flipped(file.begin(), file.begin() + offset);
  for (int r = testing::kPictureHeight - 1; r >= 0; --r) {
    flipped.insert(flipped.end(), file.begin() + offset + r * stride,
                   file.begin() + offset + (r + 1) * stride);
  }
  put32(&flipped[22], static_cast<uint32_t>(-testing::kPictureHeight));
  testing::write_bytes(folder_.path("top_down.bmp"), flipped);
  Image image(folder_.path("top_down.bmp"), kFormatBmp);
  EXPECT_TRUE(testing::pixels_match(image, testing::colour_picture));
}

// A BMP file around a 40-byte header, a grey palette of 16 entries and the given pixel data.
std::vector<uint8_t> bmp4_file(int width, int height, uint32_t compression,
                               const std::vector<uint8_t>& data) {
  std::vector<uint8_t> file(14 + 40 + 64, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(&file[10], 14 + 40 + 64);
  put32(&file[14], 40);
  put32(&file[18], static_cast<uint32_t>(width));
  put32(&file[22], static_cast<uint32_t>(height));
  file[26] = 1;
  file[28] = 4;
  put32(&file[30], compression);
  put32(&file[46], 16);
  for (int i = 0; i < 16; ++i) file[54 + 4 * i] = file[55 + 4 * i] = file[56 + 4 * i] = static_cast<uint8_t>(i * 17);
  file.insert(file.end(), data.begin(), data.end());
  put32(&file[2], static_cast<uint32_t>(file.size()));
  return file;
}

TEST_F(BmpFixtures, DecodesRle4RunsAbsoluteRunsDeltasAndEndOfBitmap) {
  const std::vector<uint8_t> rle = {
      0x06, 0x12, 0x00, 0x00,                    // stored row 0: 1 2 1 2 1 2, end of line
      0x00, 0x05, 0x34, 0x56, 0x70, 0x00,        // row 1: absolute 3 4 5 6 7, padded
      0x01, 0xF0, 0x00, 0x00,                    // then one pixel 15, end of line
      0x00, 0x02, 0x02, 0x01,                    // delta: 2 right, 1 up, to (2, row 3)
      0x02, 0x99, 0x00, 0x01,                    // 9 9, end of bitmap
  };
  testing::write_bytes(folder_.path("rle4.bmp"), bmp4_file(6, 4, 2, rle));
  Image image(folder_.path("rle4.bmp"), 0);
  ASSERT_TRUE(image.is_valid()) << image.last_error();
  ASSERT_EQ(image.bits_per_pixel(), 4);
  const int expected[4][6] = {
      {0, 0, 9, 9, 0, 0},  // image row 0 is stored row 3
      {0, 0, 0, 0, 0, 0},
      {3, 4, 5, 6, 7, 15},
      {1, 2, 1, 2, 1, 2},
  };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(image.pixel_color(x, y).red, expected[y][x] * 17) << x << "," << y;
    }
  }
}

// A true-colour BMP with a 40-byte header, masks (if any) right after it, then the pixels.
std::vector<uint8_t> true_colour_file(int width, int bpp, uint32_t compression,
                                      const std::vector<uint32_t>& masks,
                                      const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> file(14 + 40 + 4 * masks.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(&file[10], static_cast<uint32_t>(file.size()));
  put32(&file[14], 40);
  put32(&file[18], static_cast<uint32_t>(width));
  put32(&file[22], 1);
  file[26] = 1;
  file[28] = static_cast<uint8_t>(bpp);
  put32(&file[30], compression);
  for (size_t i = 0; i < masks.size(); ++i) put32(&file[54 + 4 * i], masks[i]);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

TEST_F(BmpFixtures, BitFieldsAfterAnInfoHeaderAndReserved32BitBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    Rgb first, second;
  };
  const Case cases[] = {
      {"565 masks after the header",
       true_colour_file(2, 16, 3, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07}),
       {255, 0, 0}, {0, 255, 0}},
      {"alpha bit fields 4444",
       true_colour_file(2, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x0F, 0x00, 0x00, 0xFF}),
       {0, 0, 255}, {255, 0, 0}},
      {"32 bpp with a reserved byte",
       true_colour_file(2, 32, 0, {}, {1, 2, 3, 0x80, 4, 5, 6, 0x00}), {3, 2, 1}, {6, 5, 4}},
  };
  for (const Case& c : cases) {
    testing::write_bytes(folder_.path("tc.bmp"), c.file);
    Image image(folder_.path("tc.bmp"), 0);
    ASSERT_TRUE(image.is_valid()) << c.name << ": " << image.last_error();
    EXPECT_EQ(image.bits_per_pixel(), 24);
    EXPECT_EQ(image.pixel_color(0, 0), c.first) << c.name;
    EXPECT_EQ(image.pixel_color(1, 0), c.second) << c.name;
  }
  // Alpha only where the file gives an alpha mask.
  Image with_mask(folder_.path("tc.bmp"), 0);
  EXPECT_FALSE(with_mask.has_alpha());
  testing::write_bytes(folder_.path("a.bmp"), cases[1].file);
  Image alpha(folder_.path("a.bmp"), 0);
  ASSERT_TRUE(alpha.has_alpha());
  EXPECT_EQ(alpha.alpha()[0], 0);
  EXPECT_EQ(alpha.alpha()[1], 255);
  // Masks announced but cut off.
  std::vector<uint8_t> cut = true_colour_file(2, 16, 3, {}, {});
  testing::write_bytes(folder_.path("cut.bmp"), cut);
  EXPECT_EQ(Image(folder_.path("cut.bmp"), 0).last_error(), "truncated BMP colour masks");
}

TEST_F(BmpFixtures, RefusesDamagedHeadersWithAClearText) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* error;
  };
  const Case cases[] = {
      {"huge size", [](auto& f) { put32(&f[18], 90000); put32(&f[22], 90000); },
       "image too large: 90000 x 90000"},
      {"zero width", [](auto& f) { put32(&f[18], 0); }, "bad BMP size: 0 x 4"},
      {"3 bpp", [](auto& f) { f[28] = 3; }, "unsupported BMP bit depth: 3"},
      {"RLE8 on 4 bpp", [](auto& f) { put32(&f[30], 1); }, "RLE8 BMP without 8 bits per pixel"},
      // Such files give bit count 0: the refusal names the compression, not the depth.
      {"JPEG inside", [](auto& f) { put32(&f[30], 4); f[28] = 0; }, "BMP with JPEG compression is not supported"},
      {"PNG inside", [](auto& f) { put32(&f[30], 5); f[28] = 0; }, "BMP with PNG compression is not supported"},
      // Recognised as a BMP by its signature all the same (like bmpsuite's badheadersize.bmp).
      {"header size", [](auto& f) { put32(&f[14], 66); }, "unknown BMP header size: 66"},
      {"pixel offset", [](auto& f) { put32(&f[10], 1u << 30); }, "bad BMP pixel data offset: 1073741824"},
      {"palette count", [](auto& f) { put32(&f[46], 1u << 30); }, "truncated BMP palette"},
      {"short rows", [](auto& f) { f.resize(f.size() - 5); }, "truncated BMP pixel data"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = bmp4_file(6, 4, 0, std::vector<uint8_t>(16, 0x12));
    c.damage(file);
    testing::write_bytes(folder_.path("bad.bmp"), file);
    Image image(folder_.path("bad.bmp"), 0);  // by content, as the tool opens files
    EXPECT_FALSE(image.is_valid()) << c.name;
    EXPECT_EQ(image.last_error(), c.error) << c.name;
  }
}

// 2-bit pixels (like bmpsuite's pal2.bmp) widen to nibbles with their four colours; the
// rows are padded to 4 bytes as for every depth, the last one possibly not.
TEST_F(BmpFixtures, TwoBitPixelsWidenToFourBits) {
  std::vector<uint8_t> file = bmp4_file(5, 2, 0, {});
  file[28] = 2;
  put32(&file[46], 4);  // four palette entries: levels 0, 17, 34, 51
  // Pixels 0 1 2 3 0 in the bottom row, 3 2 1 0 3 in the top row (stored bottom-up).
  file.insert(file.end(), {0x1B, 0x00, 0x00, 0x00, 0xE4, 0xC0});
  put32(&file[2], static_cast<uint32_t>(file.size()));
  testing::write_bytes(folder_.path("two.bmp"), file);
  Image image(folder_.path("two.bmp"), 0);
  ASSERT_TRUE(image.is_valid()) << image.last_error();
  ASSERT_EQ(image.bits_per_pixel(), 4);
  const int expected[2][5] = {{3, 2, 1, 0, 3}, {0, 1, 2, 3, 0}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(image.pixel_color(x, y).red, expected[y][x] * 17) << x << "," << y;
    }
  }
}

// An OS/2 2.x header may end after the bit count (16 bytes, like bmpsuite's
// pal8os2v2-16.bmp); the palette then holds four-byte entries as after a longer header.
TEST_F(BmpFixtures, DecodesTheShortestOs2Header) {
  std::vector<uint8_t> file = bmp4_file(6, 4, 0, std::vector<uint8_t>(16, 0x5A));
  // Cut the 40-byte header to 16 bytes: the palette and pixels move up by 24.
  file.erase(file.begin() + 14 + 16, file.begin() + 14 + 40);
  put32(&file[14], 16);
  put32(&file[10], 14 + 16 + 64);
  put32(&file[2], static_cast<uint32_t>(file.size()));
  testing::write_bytes(folder_.path("os2.bmp"), file);
  Image image(folder_.path("os2.bmp"), 0);
  ASSERT_TRUE(image.is_valid()) << image.last_error();
  EXPECT_EQ(image.width(), 6);
  EXPECT_EQ(image.height(), 4);
  EXPECT_EQ(image.pixel_color(0, 0).red, 5 * 17);
  EXPECT_EQ(image.pixel_color(1, 3).red, 10 * 17);
}

}  // namespace
}  // namespace imaging
