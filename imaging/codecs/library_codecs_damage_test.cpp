// Truncated and damaged files for the library codecs: each gives an error text naming the
// problem, never a crash or a half-made image.
#include <map>
#include <random>

#include "codec_test_support.h"

namespace imaging {
namespace {

using testing::convert;
using testing::quadrant_args;

// Valid fixtures written by ImageMagick, made once per test run.
const std::vector<uint8_t>& fixture(const std::string& output) {
  static std::map<std::string, std::vector<uint8_t>> made;
  auto found = made.find(output);
  if (found != made.end()) return found->second;
  std::string args = quadrant_args();
  if (output.ends_with(".tga") || output.ends_with(".ras")) args += " -type TrueColor";
  if (output.ends_with(".wbmp")) args += " -type Bilevel";
  return made[output] = convert(args, output);
}

enum class Damage { kCut, kOverwrite };

struct DamageCase {
  const char* name;
  const Codec& (*codec)();
  const char* fixture;
  Damage damage;
  double at;  // cut: fraction of the file kept (or bytes when > 1); overwrite: byte offset
  std::vector<uint8_t> bytes;  // written at the offset
  const char* error;           // expected start of the error text
};

std::vector<uint8_t> damaged(const DamageCase& c) {
  std::vector<uint8_t> file = fixture(c.fixture);
  if (c.damage == Damage::kCut) {
    const size_t keep = c.at > 1 ? static_cast<size_t>(c.at) : static_cast<size_t>(file.size() * c.at);
    file.resize(std::min(keep, file.size()));
  } else {
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      const size_t at = static_cast<size_t>(c.at) + i;
      if (at < file.size()) file[at] = c.bytes[i];
    }
  }
  return file;
}

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, GiveAnErrorText) {
  ORVANE_REQUIRE_CONVERT();
  const DamageCase& c = GetParam();
  ASSERT_FALSE(fixture(c.fixture).empty()) << "convert could not make " << c.fixture;
  const std::vector<uint8_t> file = damaged(c);
  Image image;
  EXPECT_FALSE(c.codec().decode(file, 0, &image));
  EXPECT_FALSE(image.is_valid());
  EXPECT_EQ(image.last_error().rfind(c.error, 0), 0u)
      << "error text \"" << image.last_error() << "\" does not start with \"" << c.error << "\"";
}

// Cuts are fractions of the file or byte counts; offsets are those of the formats' own
// headers (GIF version at 3, J2K image width at 8, TGA image type at 2).
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFiles,
    ::testing::Values(
        DamageCase{"jpeg_cut_in_scan", jpeg_codec, "d.jpg", Damage::kCut, 0.7, {}, "truncated JPEG file"},
        DamageCase{"jpeg_cut_in_header", jpeg_codec, "d.jpg", Damage::kCut, 30, {}, "truncated JPEG file"},
        DamageCase{"jpeg_not_jpeg", jpeg_codec, "d.jpg", Damage::kOverwrite, 0, {0x00}, "not a JPEG file"},
        DamageCase{"gif_cut_in_image", gif_codec, "d.gif", Damage::kCut, 0.8, {}, "truncated GIF image data"},
        DamageCase{"gif_cut_in_header", gif_codec, "d.gif", Damage::kCut, 9, {}, "truncated GIF header"},
        DamageCase{"gif_bad_version", gif_codec, "d.gif", Damage::kOverwrite, 3, {'7'}, "not a GIF file"},
        DamageCase{"j2k_cut_in_data", jpeg2000_codec, "d.j2k", Damage::kCut, 0.5, {}, "damaged JPEG 2000 data"},
        DamageCase{"j2k_cut_in_header", jpeg2000_codec, "d.j2k", Damage::kCut, 20, {}, "damaged JPEG 2000 header"},
        DamageCase{"j2k_zero_width", jpeg2000_codec, "d.j2k", Damage::kOverwrite, 8, {0, 0, 0, 0},
                   "damaged JPEG 2000 header"},
        DamageCase{"jp2_cut_in_data", jpeg2000_codec, "d.jp2", Damage::kCut, 0.6, {}, "damaged JPEG 2000"},
        DamageCase{"tga_cut", magick_codec, "d.tga", Damage::kCut, 0.5, {}, "damaged TGA file"},
        DamageCase{"pcx_cut", magick_codec, "d.pcx", Damage::kCut, 0.3, {}, "damaged PCX file"},
        DamageCase{"sun_cut", magick_codec, "d.ras", Damage::kCut, 0.5, {}, "damaged Sun raster file"},
        DamageCase{"ico_cut", magick_codec, "d.ico", Damage::kCut, 0.5, {}, "damaged ICO file"},
        DamageCase{"wbmp_cut", magick_codec, "d.wbmp", Damage::kCut, 0.5, {}, "truncated WBMP file"},
        DamageCase{"tga_bad_type", magick_codec, "d.tga", Damage::kOverwrite, 2, {77}, "unknown image format"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(DamagedJpeg, ZeroHeightInTheFrameHeader) {
  ORVANE_REQUIRE_CONVERT();
  std::vector<uint8_t> file = fixture("d.jpg");
  ASSERT_FALSE(file.empty());
  size_t sof = 0;
  for (size_t i = 2; i + 8 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  }
  ASSERT_NE(sof, 0u) << "no baseline frame header";
  file[sof + 5] = 0;  // height, high byte
  file[sof + 6] = 0;
  Image image;
  EXPECT_FALSE(jpeg_codec().decode(file, 0, &image));
  EXPECT_EQ(image.last_error().rfind("damaged JPEG file: ", 0), 0u) << image.last_error();
}

// Random bytes written over valid files: the decoders may succeed or fail, but a failure
// names its cause and a success is a whole image. Run under the sanitizers this finds
// reads out of bounds that the table above does not reach.
TEST(DamagedFiles, ScatteredByteDamageNeverBreaksTheDecoders) {
  ORVANE_REQUIRE_CONVERT();
  struct Target {
    const Codec& (*codec)();
    const char* fixture;
  };
  const Target targets[] = {{jpeg_codec, "d.jpg"},     {gif_codec, "d.gif"},     {jpeg2000_codec, "d.j2k"},
                            {jpeg2000_codec, "d.jp2"}, {magick_codec, "d.tga"},  {magick_codec, "d.pcx"},
                            {magick_codec, "d.ras"},   {magick_codec, "d.ico"},  {magick_codec, "d.wbmp"}};
  std::mt19937 random(20261214);
  for (const Target& t : targets) {
    const std::vector<uint8_t>& base = fixture(t.fixture);
    ASSERT_FALSE(base.empty()) << t.fixture;
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> file = base;
      const int hits = 1 + static_cast<int>(random() % 6);
      for (int h = 0; h < hits; ++h) file[random() % file.size()] = static_cast<uint8_t>(random());
      if (round % 4 == 3) file.resize(random() % file.size());
      Image image;
      if (t.codec().decode(file, 0, &image)) {
        EXPECT_TRUE(image.is_valid()) << t.fixture << " round " << round;
        EXPECT_GT(image.width(), 0);
      } else {
        EXPECT_FALSE(image.last_error().empty()) << t.fixture << " round " << round;
        EXPECT_FALSE(image.is_valid()) << t.fixture << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace imaging
