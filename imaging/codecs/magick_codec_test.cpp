#include <cstring>

#include "codec_test_support.h"

namespace imaging {
namespace {

using testing::color_near;
using testing::convert;
using testing::quadrant_args;
using testing::quadrants;

struct MagickVariant {
  const char* name;
  std::string args;    // convert's arguments before the output
  std::string output;  // output file (its extension or prefix names the format)
  bool signature;      // recognised by content (TGA and WBMP are not)
  int format;
  int bits_per_pixel;
  int palette_size;  // 0 for 24 bpp
  bool alpha;
  int tolerance;
};

void PrintTo(const MagickVariant& v, std::ostream* out) { *out << v.name; }

class MagickVariants : public ::testing::TestWithParam<MagickVariant> {};

TEST_P(MagickVariants, DecodesQuadrantsIntoTheKitsForm) {
  ORVANE_REQUIRE_CONVERT();
  const MagickVariant& v = GetParam();
  const std::vector<uint8_t> file = convert(v.args, v.output);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(magick_codec().recognise(file.data(), std::min<size_t>(file.size(), 64)), v.signature);
  Image image;
  ASSERT_TRUE(magick_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.source().format, v.format);
  EXPECT_EQ(image.width(), 32);
  EXPECT_EQ(image.height(), 32);
  EXPECT_EQ(image.bits_per_pixel(), v.bits_per_pixel);
  EXPECT_EQ(static_cast<int>(image.palette().size()), v.palette_size);
  EXPECT_EQ(image.has_alpha(), v.alpha);
  if (v.bits_per_pixel == 1) {
    // Bilevel variants draw a black square on white instead of the quadrants.
    EXPECT_EQ(image.pixel_color(4, 4), (Rgb{255, 255, 255}));
    EXPECT_EQ(image.pixel_color(12, 12), (Rgb{0, 0, 0}));
    EXPECT_EQ(image.pixel_color(20, 12), (Rgb{255, 255, 255}));
    return;
  }
  for (const testing::Quadrant& q : quadrants()) {
    EXPECT_TRUE(color_near(image.pixel_color(q.x, q.y), q.color, v.tolerance)) << q.x << ", " << q.y;
  }
  if (v.alpha) {
    // Top half half-transparent, bottom half opaque.
    EXPECT_NEAR(image.alpha()[8 * 32 + 8], 128, 2);
    EXPECT_EQ(image.alpha()[24 * 32 + 8], 255);
  }
}

const std::string kQuadrants = quadrant_args();
// ImageMagick keeps a TGA's rows as they are and writes them top row first whatever the
// origin flag says; with the top-left origin stated the file means what it shows.
const std::string kTopLeft = " -orient TopLeft";
const std::string kSquare = "-size 32x32 xc:white -fill black -draw \"rectangle 8,8 15,15\" -type Bilevel";
const std::string kHalfTransparent =
    kQuadrants + " -alpha set \\( -size 32x16 xc:gray50 -size 32x16 xc:white -append \\) "
                 "-compose CopyOpacity -composite";

INSTANTIATE_TEST_SUITE_P(
    FromImageMagick, MagickVariants,
    ::testing::Values(
        MagickVariant{"tga", kQuadrants + " -type TrueColor" + kTopLeft, "q.tga", false, kFormatTga, 24, 0, false, 0},
        MagickVariant{"tga_rle_alpha", kHalfTransparent + " -compress RLE" + kTopLeft, "qa.tga", false, kFormatTga,
                      24, 0, true, 0},
        MagickVariant{"tga_palette", kQuadrants + " -type Palette" + kTopLeft, "qp.tga", false, kFormatTga, 4, 16,
                      false, 0},
        MagickVariant{"pcx", kQuadrants, "q.pcx", true, kFormatPcx, 24, 0, false, 0},
        MagickVariant{"pcx_palette", kQuadrants + " -type Palette", "qp.pcx", true, kFormatPcx, 8, 256,
                      false, 0},
        MagickVariant{"pcx_bilevel", kSquare, "s.pcx", true, kFormatPcx, 1, 2, false, 0},
        MagickVariant{"wbmp", kSquare, "s.wbmp", false, kFormatWbmp, 1, 2, false, 0},
        MagickVariant{"ico", kQuadrants, "q.ico", true, kFormatIco, 24, 0, false, 0},
        MagickVariant{"sun", kQuadrants + " -type TrueColor", "q.ras", true, kFormatRas, 24, 0, false, 0},
        MagickVariant{"sun_bilevel", kSquare, "s.ras", true, kFormatRas, 1, 2, false, 0}),
    [](const ::testing::TestParamInfo<MagickVariant>& info) { return std::string(info.param.name); });

// A placeable metafile of one inch by half an inch: window 1440 × 720 logical units, one
// rectangle from (100, 200) to (700, 500) drawn with the default black pen.
std::vector<uint8_t> small_metafile() {
  std::vector<uint8_t> out;
  auto u16 = [&out](int v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&u16](uint32_t v) {
    u16(static_cast<int>(v & 0xFFFF));
    u16(static_cast<int>(v >> 16));
  };
  const int placeable[10] = {0xCDD7, 0x9AC6, 0, 0, 0, 1440, 720, 1440, 0, 0};
  int checksum = 0;
  for (int w : placeable) {
    u16(w);
    checksum ^= w;
  }
  u16(checksum);
  const int records_words = 5 + 5 + 7 + 3;
  u16(1), u16(9), u16(0x0300), u32(9 + records_words), u16(0), u32(7), u16(0);  // header
  u32(5), u16(0x020B), u16(0), u16(0);                                     // window origin
  u32(5), u16(0x020C), u16(720), u16(1440);                                // window extent
  u32(7), u16(0x041B), u16(500), u16(700), u16(200), u16(100);             // rectangle
  u32(3), u16(0);                                                          // end
  return out;
}

TEST(MagickCodec, RendersAPlaceableMetafile) {
  const std::vector<uint8_t> file = small_metafile();
  ASSERT_TRUE(magick_codec().recognise(file.data(), file.size()));
  Image image;
  ASSERT_TRUE(magick_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.source().format, kFormatWmf);
  EXPECT_EQ(image.width(), 72);  // one inch at GraphicsMagick's 72 dpi
  EXPECT_EQ(image.height(), 36);
  // Paper with the rectangle's outline on it.
  int dark = 0;
  int light = 0;
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 72; ++x) {
      const Rgb c = image.pixel_color(x, y);
      ++(c.red + c.green + c.blue <= 382 ? dark : light);
    }
  }
  EXPECT_GT(dark, 0) << "no trace of the rectangle";
  EXPECT_GT(light, dark) << "no paper";
}

TEST(MagickCodec, BottomUpTgaIsTurnedTheRightWayUp) {
  // 1 × 2 pixels, 24 bits, origin bottom left: the first row in the file is the bottom row.
  const std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 24, 0,
                                     0, 0, 255,   // bottom: red (stored blue, green, red)
                                     255, 0, 0};  // top: blue
  Image image;
  ASSERT_TRUE(magick_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.source().format, kFormatTga);
  EXPECT_EQ(image.pixel_color(0, 0), (Rgb{0, 0, 255}));
  EXPECT_EQ(image.pixel_color(0, 1), (Rgb{255, 0, 0}));
}

struct RefusalCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* error;
};

TEST(MagickCodec, RefusesWhatItCannotRead) {
  std::vector<uint8_t> emf(88, 0);
  emf[0] = 1;  // EMR_HEADER
  emf[4] = 88;
  std::memcpy(emf.data() + 40, " EMF", 4);
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                    'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
  std::vector<uint8_t> huge_metafile = small_metafile();
  huge_metafile[14] = 1;  // one unit per inch: 1440 × 720 inches
  huge_metafile[15] = 0;
  std::vector<uint8_t> bad_record = small_metafile();
  bad_record[22 + 18] = 0xFF;  // first record claims 255 words
  std::vector<uint8_t> no_end = small_metafile();
  no_end.resize(no_end.size() - 6);
  const RefusalCase cases[] = {
      {"emf", emf, "EMF files are not supported"},
      {"huge wmf", huge_metafile, "WMF picture too large: 103680 x 51840"},
      {"wmf bad record", bad_record, "damaged WMF file: bad record size"},
      {"wmf without end", no_end, "truncated WMF file"},
      // Content that GraphicsMagick could read through another coder is not handed to it.
      {"png", png, "unknown image format"},
      {"wbmp short", {0, 0, 16, 4, 0xFF, 0xFF}, "truncated WBMP file"},
      {"empty", {}, "unknown image format"},
  };
  for (const RefusalCase& c : cases) {
    Image image;
    EXPECT_FALSE(magick_codec().decode(c.bytes, 0, &image)) << c.name;
    EXPECT_EQ(image.last_error(), c.error) << c.name;
    EXPECT_FALSE(image.is_valid()) << c.name;
  }
  EXPECT_TRUE(magick_codec().recognise(emf.data(), emf.size()));
}

// A PCX header whose lines are too short for its pixels (like Pillow's 01r_00.pcx: 8 bits a
// pixel, 12 bytes a line for 88 pixels) is refused with that cause, not GraphicsMagick's
// "improper image header".
TEST(MagickCodec, PcxLineTooShortForItsPixelsIsNamed) {
  ORVANE_REQUIRE_CONVERT();
  std::vector<uint8_t> file = convert(quadrant_args(), "PCX:out.pcx");
  ASSERT_GE(file.size(), 128u);
  Image image;
  ASSERT_TRUE(magick_codec().decode(file, 0, &image)) << image.last_error();
  const int bits = file[3] * file[65];
  file[66] = 1;  // one byte a line
  file[67] = 0;
  EXPECT_FALSE(magick_codec().decode(file, 0, &image));
  EXPECT_EQ(image.last_error(), "damaged PCX header: 1 bytes a line cannot hold 32 pixels of " +
                                    std::to_string(file[3]) + " bits");
  EXPECT_GT(bits, 0);
}

// Grey with an alpha byte (like Pillow's la.tga), which GraphicsMagick calls an unsupported
// "data storage type" as if the file were damaged, is refused naming the layout.
TEST(MagickCodec, GreyWithAlphaTgaIsRefusedNamingTheLayout) {
  std::vector<uint8_t> file(18 + 4 * 2, 0x80);
  std::fill(file.begin(), file.begin() + 18, 0);
  file[2] = 3;    // uncompressed grey
  file[12] = 2;   // 2 x 2
  file[14] = 2;
  file[16] = 16;  // grey and alpha bytes
  file[17] = 8;   // eight alpha bits
  Image image;
  EXPECT_FALSE(magick_codec().decode(file, 0, &image));
  EXPECT_EQ(image.last_error(), "unsupported TGA layout: grey with alpha (16 bits a pixel)");
  file[16] = 8;  // plain grey reads
  file[17] = 0;
  ASSERT_TRUE(magick_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.width(), 2);
}

// An icon directory that gives the height of colour and mask bitmaps together (like Pillow's
// hopper_unexpected.ico) is read at the bitmap's own size.
TEST(MagickCodec, IconDirectoryWithTheDoubledHeightIsRead) {
  ORVANE_REQUIRE_CONVERT();
  std::vector<uint8_t> file = convert("-size 16x16 xc:red -type Palette", "ICO:out.ico");
  ASSERT_GE(file.size(), 22u);
  ASSERT_EQ(file[6], 16);
  ASSERT_EQ(file[7], 16);
  file[7] = 32;
  Image image;
  ASSERT_TRUE(magick_codec().decode(file, 0, &image)) << image.last_error();
  EXPECT_EQ(image.width(), 16);
  EXPECT_EQ(image.height(), 16);
  EXPECT_TRUE(color_near(image.pixel_color(15, 15), Rgb{255, 0, 0}, 0));
}

}  // namespace
}  // namespace imaging
