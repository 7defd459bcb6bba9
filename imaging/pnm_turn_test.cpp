/*
 * Tests turn_pnm_half on hand-made raw PNM files: a bitmap with a comment line, 16-bit grey with a
 * comment and a second image after it, and 8-bit colour. Each turned file must keep its size and
 * header bytes and decode to the source mirrored on both axes. Further checks show that 16-bit
 * samples move as whole byte pairs, and that plain or short files are refused with the output left
 * empty.
 */
#include "pnm_turn.h"

#include <gtest/gtest.h>

#include <string>

#include "image_io.h"

namespace imaging {
namespace {

// Appends sample_bytes of a fixed pattern (i * 53 + 11, wrapping at 256) and then tail, so the
// tail starts right after the samples.
std::vector<uint8_t> pnm(const std::string& header, size_t sample_bytes, const std::string& tail) {
  std::vector<uint8_t> file(header.begin(), header.end());
  for (size_t i = 0; i < sample_bytes; ++i) file.push_back(static_cast<uint8_t>(i * 53 + 11));
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// The samples turn at their own depth; the header, comments included, and what follows
// the image stay byte for byte.
TEST(TurnPnmHalf, TurnsTheSamplesAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    size_t header_bytes;
  };
  const std::string bitmap = "P4\n# scanned 1887\n13 5\n";
  // The comment shares a line with the sizes, so it must be skipped before the maxval is read.
  const std::string grey16 = "P5 7 4 # deep\n65535\n";
  const std::string colour = "P6\n6 3\n255\n";
  const Case cases[] = {
      {"bitmap, 13 pixels a row", pnm(bitmap, 2 * 5, ""), bitmap.size()},
      {"16-bit grey", pnm(grey16, 7 * 4 * 2, "P5 1 1 255\n\x01"), grey16.size()},
      {"colour", pnm(colour, 6 * 3 * 3, ""), colour.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> turned;
    std::string error;
    ASSERT_TRUE(turn_pnm_half(c.file, &turned, &error)) << error;
    ASSERT_EQ(turned.size(), c.file.size());
    EXPECT_TRUE(std::equal(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.header_bytes), turned.begin()));
    Image in, out;
    ASSERT_TRUE(in.load_from_memory(c.file, kFormatPnm)) << in.last_error();
    ASSERT_TRUE(out.load_from_memory(turned, kFormatPnm)) << out.last_error();
    for (int y = 0; y < in.height(); ++y) {
      for (int x = 0; x < in.width(); ++x) {
        ASSERT_EQ(out.pixel_color(x, y), in.pixel_color(in.width() - 1 - x, in.height() - 1 - y));
      }
    }
  }
  // 16-bit samples are turned whole: the low bytes the kit's decoder drops move with them.
  const std::vector<uint8_t> deep = pnm(grey16, 7 * 4 * 2, "");
  std::vector<uint8_t> turned;
  std::string error;
  ASSERT_TRUE(turn_pnm_half(deep, &turned, &error));
  // The last 16-bit sample of the source becomes the first of the turned file, with both of its
  // bytes kept in order.
  EXPECT_EQ(turned[grey16.size()], deep[deep.size() - 2]);
  EXPECT_EQ(turned[grey16.size() + 1], deep[deep.size() - 1]);
}

TEST(TurnPnmHalf, LeavesPlainAndShortFilesToTheWriter) {
  std::vector<uint8_t> turned;
  std::string error;
  const std::string plain = "P2 2 1 255 0 255\n";
  // Refused as not a raw PNM, before any header is read.
  EXPECT_FALSE(turn_pnm_half(std::vector<uint8_t>(plain.begin(), plain.end()), &turned, &error));
  // 8 x 8 at one byte a sample needs 64 bytes, but only 20 follow the header.
  EXPECT_FALSE(turn_pnm_half(pnm("P5 8 8 255\n", 20, ""), &turned, &error));
  EXPECT_NE(error.find("past the end"), std::string::npos) << error;
  EXPECT_TRUE(turned.empty());
}

}  // namespace
}  // namespace imaging
