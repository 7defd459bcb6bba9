/*
 * Tests for the JPEG codec, against files made by ImageMagick's convert and against its own
 * output. A parameterised suite decodes a 32 by 32 four-quadrant picture written in six variants
 * and checks size, depth, resolution, source format, the colour near each quadrant's sample point
 * and, for grey, the palette ramp. Other tests encode with jpeg_codec().encode, decode the bytes
 * again and compare depth, resolution and sampled colours, and check that quality changes the
 * output size. Tests that begin with ORVANE_REQUIRE_CONVERT need convert; the last one hands our
 * file back to it.
 */
#include "codec_test_support.h"

namespace imaging {
namespace {

using testing::color_near;
using testing::convert;
using testing::quadrant_args;
using testing::quadrants;

// Allowance passed to color_near for decoded quadrant colours; the colour round trip below uses a
// tighter 8.
constexpr int kJpegTolerance = 12;

struct JpegVariant {
  const char* name;
  std::string args;  // after the picture
  int bits_per_pixel;
  int dpi;  // expected resolution (96 when the file gives none)
};

void PrintTo(const JpegVariant& v, std::ostream* out) { *out << v.name; }

class JpegVariants : public ::testing::TestWithParam<JpegVariant> {};

TEST_P(JpegVariants, DecodesPixelsAndResolution) {
  ORVANE_REQUIRE_CONVERT();
  const JpegVariant& v = GetParam();
  const std::vector<uint8_t> file =
      convert(std::string(quadrant_args()) + " -quality 95 " + v.args, std::string(v.name) + ".jpg");
  ASSERT_FALSE(file.empty());
  Image image;
  ASSERT_TRUE(jpeg_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.width(), 32);
  EXPECT_EQ(image.height(), 32);
  EXPECT_EQ(image.bits_per_pixel(), v.bits_per_pixel);
  EXPECT_EQ(image.x_resolution(), v.dpi);
  EXPECT_EQ(image.y_resolution(), v.dpi);
  EXPECT_EQ(image.source().format, kFormatJpeg);
  for (const testing::Quadrant& q : quadrants()) {
    Rgb want = q.color;
    if (v.bits_per_pixel == 8) {  // ImageMagick's grey: Rec. 709 luma
      // Example: pure red (255, 0, 0) gives 0.2126 × 255 + 0.5 = 54.7, truncated to 54.
      const int luma = static_cast<int>(0.2126 * want.red + 0.7152 * want.green + 0.0722 * want.blue + 0.5);
      want = Rgb{uint8_t(luma), uint8_t(luma), uint8_t(luma)};
    }
    EXPECT_TRUE(color_near(image.pixel_color(q.x, q.y), want, kJpegTolerance))
        << "at " << q.x << ", " << q.y;
  }
  if (v.bits_per_pixel == 8) {
    ASSERT_EQ(image.palette().size(), 256u);
    // decode_jpeg gives every 8-bpp result a 256-entry ramp with entry i = (i, i, i).
    EXPECT_EQ(image.palette()[200], (Rgb{200, 200, 200}));
  }
}

// CMYK comes back as 24 bpp because the decoder converts it to colour; "centimetres" expects 300
// because density_to_dpi turns 118 per cm into 118 × 2.54 + 0.5 = 300.22, truncated to 300.
INSTANTIATE_TEST_SUITE_P(
    FromImageMagick, JpegVariants,
    ::testing::Values(
        JpegVariant{"baseline", "-units PixelsPerInch -density 300", 24, 300},
        JpegVariant{"progressive", "-interlace Plane -units PixelsPerInch -density 200", 24, 200},
        JpegVariant{"grey", "-colorspace Gray -units PixelsPerInch -density 150", 8, 150},
        JpegVariant{"cmyk", "-colorspace CMYK", 24, 96},
        JpegVariant{"centimetres", "-units PixelsPerCentimeter -density 118", 24, 300},
        JpegVariant{"no_density", "-strip", 24, 96}),
    [](const ::testing::TestParamInfo<JpegVariant>& info) { return std::string(info.param.name); });

TEST(JpegCodec, WritesColourThatReadsBackWithResolution) {
  Image image;
  ASSERT_TRUE(image.create(40, 24, 24));
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = image.row(y) + x * 3;
      // 24-bpp rows are stored blue, green, red, the order the encoder passes to libjpeg as
      // JCS_EXT_BGR.
      p[0] = static_cast<uint8_t>(x * 6);  // blue
      p[1] = 128;
      p[2] = static_cast<uint8_t>(y * 10);  // red
    }
  }
  // Unequal densities check that x and y travel separately through the JFIF header in dots per
  // inch.
  image.set_resolution(300, 600);
  std::vector<uint8_t> bytes;
  std::string error;
  WriteOptions options;
  options.jpeg_quality = 98;
  ASSERT_TRUE(jpeg_codec().encode(image, options, &bytes, &error)) << error;
  Image back;
  ASSERT_TRUE(jpeg_codec().decode(bytes, 0, &back)) << back.last_error();
  EXPECT_EQ(back.bits_per_pixel(), 24);
  EXPECT_EQ(back.x_resolution(), 300);
  EXPECT_EQ(back.y_resolution(), 600);
  for (int y = 2; y < 24; y += 7) {
    for (int x = 2; x < 40; x += 9) {
      EXPECT_TRUE(color_near(back.pixel_color(x, y), image.pixel_color(x, y), 8)) << x << ", " << y;
    }
  }
}

TEST(JpegCodec, QualityChangesTheSize) {
  Image image;
  ASSERT_TRUE(image.create(64, 64, 24));
  for (int y = 0; y < 64; ++y) {
    // x counts bytes, not pixels, so all three channels get a busy pattern that lossy quality
    // settings compress differently.
    for (int x = 0; x < 64 * 3; ++x) image.row(y)[x] = static_cast<uint8_t>((x * 37 + y * 11) & 0xFF);
  }
  std::vector<uint8_t> low, high;
  std::string error;
  WriteOptions options;
  options.jpeg_quality = 20;
  ASSERT_TRUE(jpeg_codec().encode(image, options, &low, &error)) << error;
  options.jpeg_quality = 95;
  ASSERT_TRUE(jpeg_codec().encode(image, options, &high, &error)) << error;
  EXPECT_LT(low.size(), high.size());
}

TEST(JpegCodec, WritesBilevelPageAsGrey) {
  Image image;
  ASSERT_TRUE(image.create(33, 9, 1));  // palette 0 black, 1 white; pixels 0
  // Two 0xFF bytes set index 1 for pixels 0 to 15; pixel 3 reads back white, pixel 28 (byte 3)
  // stays index 0, black. The grey palette makes the encoder write one channel, so it decodes as 8
  // bpp.
  for (int y = 0; y < 9; ++y) std::fill(image.row(y), image.row(y) + 2, 0xFF);  // first 16 white
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(jpeg_codec().encode(image, WriteOptions{}, &bytes, &error)) << error;
  Image back;
  ASSERT_TRUE(jpeg_codec().decode(bytes, 0, &back)) << back.last_error();
  EXPECT_EQ(back.bits_per_pixel(), 8);
  EXPECT_TRUE(color_near(back.pixel_color(3, 4), Rgb{255, 255, 255}, kJpegTolerance));
  EXPECT_TRUE(color_near(back.pixel_color(28, 4), Rgb{0, 0, 0}, kJpegTolerance));
}

TEST(JpegCodec, OurFilesReadInImageMagick) {
  ORVANE_REQUIRE_CONVERT();
  Image image;
  ASSERT_TRUE(image.create(20, 10, 24));
  image.set_resolution(72, 72);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(jpeg_codec().encode(image, WriteOptions{}, &bytes, &error)) << error;
  // Written to the fixture directory so that convert can open it by name.
  testing::write_bytes(testing::fixture_dir() / "ours.jpg", bytes);
  const std::vector<uint8_t> round = convert("ours.jpg", "ours_again.png");
  EXPECT_FALSE(round.empty()) << "ImageMagick could not read our JPEG";
}

}  // namespace
}  // namespace imaging
