// PNG decoding of files written by ImageMagick; the PNG writer.
#include <gtest/gtest.h>

#include <functional>

#include "image_io.h"
#include "picture_checks.h"

namespace imaging {
namespace {

using testing::ScratchFolder;

// Grey levels cut to 2 bits, as ImageMagick writes them at -depth 2.
Rgb two_bit_grey(int x, int y) {
  // Integer division cuts each level to one of four steps: grey 200 gives 600 / 255 = 2, times 85
  // is 170. These are the same levels the decoder's grey ramp gives for 2-bit samples (i * 255 /
  // 3), so a two-bit fixture can match exactly with zero tolerance.
  const auto v = static_cast<uint8_t>(testing::grey_picture(x, y) * 3 / 255 * 85);
  return Rgb{v, v, v};
}

// Each variant pairs the command that makes the fixture with the IHDR fields it should produce and
// the result the decoder must give. The decoder must give 8 bpp for 16-bit input, since samples
// are stripped to 8 bits, and 4 bpp for 2-bit grey.
struct PngVariant {
  const char* name;
  const char* command;  // makes out.png
  int colour_type;      // IHDR colour type
  int bit_depth;        // IHDR bit depth
  bool interlaced;
  int decoded_bpp;
  std::function<Rgb(int, int)> picture;
  int tolerance;
};

// The variants cover colour types 0, 2, 3, 4 and 6, depths 1 to 16, and interlaced files in three
// of them.
const PngVariant kVariants[] = {
    {"RGB", "convert colour.ppm png24:out.png", 2, 8, false, 24, testing::colour_picture, 0},
    {"RGB interlaced", "convert colour.ppm -interlace PNG png24:out.png", 2, 8, true, 24,
     testing::colour_picture, 0},
    {"RGB 16 bit", "convert colour.ppm -depth 16 png48:out.png", 2, 16, false, 24, testing::colour_picture, 0},
    {"palette 8 bit", "convert colour.ppm png8:out.png", 3, 8, false, 8, testing::colour_picture, 0},
    {"palette 4 bit interlaced", "convert sixteen.ppm -interlace PNG -define png:bit-depth=4 png8:out.png",
     3, 4, true, 4, testing::sixteen_colour_picture, 0},
    {"grey 1 bit", "convert bilevel.pbm -define png:bit-depth=1 -define png:color-type=0 out.png", 0, 1,
     false, 1, testing::bilevel_colour, 0},
    {"grey 2 bit", "convert grey.pgm -depth 2 -define png:bit-depth=2 -define png:color-type=0 out.png", 0,
     2, false, 4, two_bit_grey, 0},
    {"grey 8 bit", "convert grey.pgm -define png:color-type=0 out.png", 0, 8, false, 8,
     testing::grey_colour, 0},
    {"grey 16 bit interlaced", "convert grey.pgm -depth 16 -interlace PNG -define png:bit-depth=16 "
                               "-define png:color-type=0 out.png",
     0, 16, true, 8, testing::grey_colour, 0},
    {"RGBA", "convert colour.ppm -alpha on -channel A -evaluate set 50% +channel png32:out.png", 6, 8,
     false, 24, testing::colour_picture, 0},
    {"grey alpha", "convert grey.pgm -alpha on -channel A -evaluate set 50% +channel "
                   "-define png:color-type=4 out.png",
     4, 8, false, 8, testing::grey_colour, 0},
};

// Each test starts with the known pictures written into a fresh scratch folder, since every
// command reads them from there.
class PngFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_known_pictures(folder_);
  }
  ScratchFolder folder_;
};

TEST_F(PngFixtures, DecodesColourTypesDepthsAndInterlacing) {
  for (const PngVariant& v : kVariants) {
    SCOPED_TRACE(v.name);
    // Stops this variant at once if ImageMagick is missing or fails, since every later check reads
    // its output.
    ASSERT_EQ(testing::run_in(folder_, v.command), 0);
    const std::vector<uint8_t> file = testing::read_bytes(folder_.path("out.png"));
    // IHDR follows the 8-byte signature and the chunk's length and type, so bit depth sits at byte
    // 24, colour type at 25 and the interlace method at 28. The size check keeps byte 28 inside
    // the file.
    ASSERT_GT(file.size(), 29u);
    EXPECT_EQ(file[24], v.bit_depth);  // the fixture is the variant it claims to be
    EXPECT_EQ(file[25], v.colour_type);
    EXPECT_EQ(file[28], v.interlaced ? 1 : 0);
    Image image(folder_.path("out.png"), kFormatPng);
    EXPECT_TRUE(testing::pixels_match(image, v.picture, v.tolerance));
    EXPECT_EQ(image.bits_per_pixel(), v.decoded_bpp);
    EXPECT_EQ(image.source().format, kFormatPng);
    // Only grey-alpha (4) and RGBA (6) carry an alpha channel; tRNS is absent from these fixtures.
    const bool alpha = v.colour_type == 4 || v.colour_type == 6;
    EXPECT_EQ(image.has_alpha(), alpha);
    if (alpha) {
      // ImageMagick turns 50% into 127 or 128, hence the tolerance of 1.
      EXPECT_NEAR(image.alpha()[3], 128, 1);
    }
  }
}

// Making one colour transparent gives a tRNS with a single zero entry, which the decoder turns
// into a transparent index rather than an alpha plane.
TEST_F(PngFixtures, OneTransparentPaletteEntryBecomesTheTransparentIndex) {
  ASSERT_EQ(testing::run_in(folder_, "convert sixteen.ppm -transparent 'rgb(255,0,0)' png8:out.png"), 0);
  Image image(folder_.path("out.png"), 0);
  ASSERT_TRUE(image.is_valid()) << image.last_error();
  ASSERT_GE(image.transparent_index(), 0);
  // (2, 0) is red in the picture.
  const int index = image.bits_per_pixel() == 8 ? image.row(0)[2] : (image.row(0)[1] >> 4);
  EXPECT_EQ(index, image.transparent_index());
  EXPECT_FALSE(image.has_alpha());
}

// The densities travel through pHYs in pixels per metre; the decoder must land back on the whole
// dpi values, with different values on the two axes.
TEST_F(PngFixtures, ReadsResolutionFromPhys) {
  ASSERT_EQ(testing::run_in(folder_, "convert bilevel.pbm -units PixelsPerInch -density 300x150 out.png"), 0);
  Image image(folder_.path("out.png"), 0);
  EXPECT_EQ(image.x_resolution(), 300);
  EXPECT_EQ(image.y_resolution(), 150);
}

TEST_F(PngFixtures, WriterKeepsDepthPaletteTransparencyAndResolution) {
  Image bilevel = testing::bilevel_image(testing::kPictureWidth, testing::kPictureHeight);
  bilevel.set_resolution(300, 300);
  ASSERT_EQ(testing::run_in(folder_, "convert sixteen.ppm -type Palette bmp3:p4.bmp && "
                                     "convert colour.ppm -type Palette -compress None bmp3:p8.bmp"),
            0);
  Image four(folder_.path("p4.bmp"), 0);
  Image eight(folder_.path("p8.bmp"), 0);
  // The grey map decodes to an 8-bpp image with the plain grey ramp, so it takes the writer's grey
  // path rather than the palette path.
  Image grey(folder_.path("grey.pgm"), 0);
  Image colour(folder_.path("colour.ppm"), 0);
  // Index 2 on a 4-bpp palette image makes the writer emit a three-entry tRNS (255, 255, 0) that
  // must read back as the same index.
  four.set_transparent_index(2);
  // Unequal axes catch the two resolutions being swapped.
  colour.set_resolution(72, 144);
  struct Case {
    Image* image;
    int bpp;
  };
  // One case for each depth the writer handles, with grey and palette both at 8 bpp.
  const Case cases[] = {{&bilevel, 1}, {&four, 4}, {&eight, 8}, {&grey, 8}, {&colour, 24}};
  for (const Case& c : cases) {
    ASSERT_EQ(c.image->bits_per_pixel(), c.bpp);
    std::string error;
    ASSERT_TRUE(write_image_file(*c.image, folder_.path("w.png"), WriteOptions{}, &error)) << error;
    Image back(folder_.path("w.png"), 0);
    EXPECT_TRUE(testing::same_image(back, *c.image)) << c.bpp;
    EXPECT_EQ(back.transparent_index(), c.image->transparent_index());
    // ImageMagick reads our file as the same picture.
    ASSERT_EQ(testing::run_in(folder_, "convert w.png -compress None ppm:w.ppm"), 0);
    EXPECT_TRUE(testing::same_pixels(Image(folder_.path("w.ppm"), 0), *c.image))
        << c.bpp;
  }
  // Alpha survives.
  colour.set_alpha(std::vector<uint8_t>(testing::kPictureWidth * testing::kPictureHeight, 200));
  std::string error;
  ASSERT_TRUE(write_image_file(colour, folder_.path("a.png"), WriteOptions{}, &error)) << error;
  Image back(folder_.path("a.png"), 0);
  ASSERT_TRUE(back.has_alpha());
  EXPECT_EQ(back.alpha()[10], 200);
}

}  // namespace
}  // namespace imaging
