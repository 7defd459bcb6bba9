// PNM decoding of files written by netpbm, and the PNM writer.
#include <gtest/gtest.h>

#include <functional>

#include "image_io.h"
#include "picture_checks.h"

namespace imaging {
namespace {

using testing::ScratchFolder;

// One netpbm-made file and what decoding it must give: the magic its first two bytes must hold,
// the bits per pixel the decoder yields, the reference picture, and the tolerance passed to
// pixels_match.
struct PnmVariant {
  const char* name;
  const char* command;  // makes out.pnm from colour.ppm, grey.pgm or bilevel.pbm (all plain)
  const char* magic;
  int decoded_bpp;
  std::function<Rgb(int, int)> picture;
  int tolerance;
};

// The 16-bit variants still decode to 8 bpp. Only maxval 1000 gets tolerance 1, because rescaling
// grey through 1000 levels and back to 256 can land one step off.
const PnmVariant kVariants[] = {
    {"plain PBM", "cp bilevel.pbm out.pnm", "P1", 1, testing::bilevel_colour, 0},
    {"raw PBM", "pamtopnm bilevel.pbm > out.pnm", "P4", 1, testing::bilevel_colour, 0},
    {"plain PGM", "cp grey.pgm out.pnm", "P2", 8, testing::grey_colour, 0},
    {"raw PGM", "pamtopnm grey.pgm > out.pnm", "P5", 8, testing::grey_colour, 0},
    {"raw PGM 16 bit", "pamdepth 65535 grey.pgm > out.pnm", "P5", 8, testing::grey_colour, 0},
    {"plain PGM maxval 1000", "pamdepth 1000 grey.pgm | pnmtoplainpnm > out.pnm", "P2", 8,
     testing::grey_colour, 1},
    {"plain PPM", "cp colour.ppm out.pnm", "P3", 24, testing::colour_picture, 0},
    {"raw PPM", "pamtopnm colour.ppm > out.pnm", "P6", 24, testing::colour_picture, 0},
    {"raw PPM 16 bit", "pamdepth 65535 colour.ppm > out.pnm", "P6", 24, testing::colour_picture, 0},
    {"plain PPM from netpbm", "pamtopnm colour.ppm | pnmtoplainpnm > out.pnm", "P3", 24,
     testing::colour_picture, 0},
};

class PnmFixtures : public ::testing::Test {
 protected:
  // Writes colour.ppm, grey.pgm and bilevel.pbm into the fresh scratch folder before each test, so
  // every command in kVariants has its input.
  void SetUp() override {
    testing::write_known_pictures(folder_);
  }
  ScratchFolder folder_;
};

TEST_F(PnmFixtures, DecodesPlainAndRawVariantsWrittenByNetpbm) {
  for (const PnmVariant& v : kVariants) {
    SCOPED_TRACE(v.name);
    // Each variant overwrites out.pnm, so the checks below always see what this command just made.
    ASSERT_EQ(testing::run_in(folder_, v.command), 0);
    const std::vector<uint8_t> file = testing::read_bytes(folder_.path("out.pnm"));
    ASSERT_GE(file.size(), 2u);
    // Checking the magic first shows netpbm gave the intended variant, so a passing decode really
    // covers that variant.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 2), v.magic);
    // Format code 0: recognised by content.
    Image image(folder_.path("out.pnm"), 0);
    EXPECT_TRUE(testing::pixels_match(image, v.picture, v.tolerance));
    EXPECT_EQ(image.bits_per_pixel(), v.decoded_bpp);
    EXPECT_EQ(image.source().format, kFormatPnm);
  }
}

TEST_F(PnmFixtures, HeaderCommentsAndOddWhitespaceAreAccepted) {
  // Header P2, width 3, height 1, maxval 9, with comments even right after a number. Samples 0 9 3
  // then scale as 9 of 9 to 255 and 3 of 9 to 3 × 255 / 9 = 85.
  testing::write_text(folder_.path("a.pgm"), "P2 #c1\n#c2\n 3\t#c3\n1\n#c4\n  9 \n0 9 3");
  Image image(folder_.path("a.pgm"), kFormatPnm);
  ASSERT_TRUE(image.is_valid()) << image.last_error();
  EXPECT_EQ(image.pixel_color(1, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(image.pixel_color(2, 0), (Rgb{85, 85, 85}));
  // Plain PBM digits may run together.
  testing::write_text(folder_.path("b.pbm"), "P1 4 2 0110\n1001");
  Image bits(folder_.path("b.pbm"), 0);
  ASSERT_TRUE(bits.is_valid()) << bits.last_error();
  // PBM stores black as 1: row "0110" makes x=1 black and x=0 white, and row "1001" makes x=3
  // black.
  EXPECT_EQ(bits.pixel_color(1, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(bits.pixel_color(0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(bits.pixel_color(3, 1), (Rgb{0, 0, 0}));
}

TEST_F(PnmFixtures, DamagedFilesGiveAClearText) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each text must fail with exactly this message. 90000 x 90000 is refused on size before any
  // raster is read. "0 1" gives two samples for three pixels. The digit 2 is no PBM pixel.
  const Case cases[] = {
      {"P5 3 2 255\n\x01\x02", "truncated PNM raster"},
      {"P4 16000 16000\n\x01\x02\x03", "truncated PNM raster"},
      {"P6 90000 90000 255\n", "image too large: 90000 x 90000"},
      {"P2 2 1 0\n0 0", "bad PNM maxval: 0"},
      {"P2 2 1 70000\n0 0", "bad PNM maxval: 70000"},
      {"P3 2", "truncated PNM header"},
      {"P3 2 x", "bad PNM header"},
      {"P2 2 1 255\n0 z", "bad PNM sample"},
      {"P1 2 1 0 2", "bad PBM pixel"},
      {"P2 3 1 255\n0 1", "truncated PNM raster"},
      {"P2 99999999999 1 255\n", "bad PNM header: number too large"},
  };
  for (const Case& c : cases) {
    testing::write_text(folder_.path("bad.pnm"), c.text);
    Image image(folder_.path("bad.pnm"), kFormatPnm);
    EXPECT_FALSE(image.is_valid()) << c.text;
    EXPECT_EQ(image.last_error(), c.error) << c.text;
  }
}

// The writer chooses the raw magic from the image: bilevel gives P4, grey P5 and colour P6. Each
// file must come back equal through this decoder and through netpbm's pnmtoplainpnm.
TEST_F(PnmFixtures, WriterPicksP4P5OrP6AndNetpbmReadsTheResult) {
  Image bilevel = testing::bilevel_image(testing::kPictureWidth, testing::kPictureHeight);
  Image grey(folder_.path("grey.pgm"), 0);
  Image colour(folder_.path("colour.ppm"), 0);
  ASSERT_TRUE(grey.is_valid() && colour.is_valid());
  struct Case {
    const Image* image;
    const char* name;
    const char* magic;
  };
  const Case cases[] = {{&bilevel, "w.pbm", "P4"}, {&grey, "w.pgm", "P5"}, {&colour, "w.ppm", "P6"}};
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(write_image_file(*c.image, folder_.path(c.name), WriteOptions{}, &error)) << error;
    const std::vector<uint8_t> file = testing::read_bytes(folder_.path(c.name));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 2), c.magic);
    Image back(folder_.path(c.name), 0);
    EXPECT_TRUE(testing::same_image(back, *c.image)) << c.name;
    // netpbm agrees: converting our file to plain text gives the known picture back.
    ASSERT_EQ(testing::run_in(folder_, std::string("pnmtoplainpnm ") + c.name + " > plain.pnm"), 0);
    Image plain(folder_.path("plain.pnm"), 0);
    EXPECT_TRUE(testing::same_image(plain, *c.image)) << c.name;
  }
  // A bitmap whose entry 0 is white keeps its look: PBM stores black as 1.
  Image inverted = bilevel;
  // Swapping the palette and inverting every index byte leaves each pixel's colour unchanged. The
  // writer must therefore emit PBM bits by colour, not by palette index.
  inverted.set_palette({Rgb{255, 255, 255}, Rgb{0, 0, 0}});
  for (int y = 0; y < inverted.height(); ++y) {
    for (int i = 0; i < inverted.row_stride(); ++i) inverted.row(y)[i] ^= 0xFF;
  }
  std::string error;
  ASSERT_TRUE(write_image_file(inverted, folder_.path("inv.pbm"), WriteOptions{}, &error)) << error;
  // The result must still match the plain bilevel picture.
  EXPECT_TRUE(testing::pixels_match(Image(folder_.path("inv.pbm"), 0), testing::bilevel_colour));
}

}  // namespace
}  // namespace imaging
