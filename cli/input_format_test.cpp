/*
 * Tests input_format in two ways. A table of names and contents checks that a recognised signature
 * wins over the extension, that TGA and WBMP are named by extension only when there are bytes, and
 * which reason is set otherwise. A second test hands the format returned for the TGA and WBMP
 * bytes to the kit's loader and expects a 2 x 2 page.
 */
#include "input_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image.h"

namespace cli {
namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// An uncompressed 2 x 2 grey TGA and a 2 x 2 WBMP: neither format has a signature.
std::vector<uint8_t> tga_bytes() {
  std::vector<uint8_t> tga(18, 0);
  tga[2] = 3;    // uncompressed grey
  tga[12] = 2;   // width
  tga[14] = 2;   // height
  tga[16] = 8;   // bits per pixel
  // Four 8-bit samples (0, 80, 160, 240), one for each pixel of the 2 x 2 page, follow the 18-byte
  // header.
  for (int i = 0; i < 4; ++i) tga.push_back(static_cast<uint8_t>(i * 80));
  return tga;
}
const std::vector<uint8_t> kWbmp = {0, 0, 2, 2, 0x40, 0x80};

TEST(InputFormat, ContentFirstThenTheNameOfFormatsWithoutASignature) {
  struct Case {
    const char* path;
    std::vector<uint8_t> bytes;
    int format;
    const char* reason;
  };
  // A binary PBM with one 8-pixel row; its P4 signature is known by content, so it also wins under
  // a .tga name.
  const std::vector<uint8_t> pbm = bytes_of("P4\n8 1\n\x0f");
  // An empty .tga file gets no format from its name, and TGA bytes under a .bin or .png name get
  // none either; a .pdf name in any case, or a PDF header, gets the PDF reason.
  const Case cases[] = {
      {"page.pbm", pbm, imaging::kFormatPnm, ""},
      {"page.tga", pbm, imaging::kFormatPnm, ""},  // the content wins over the name
      {"page.tga", tga_bytes(), imaging::kFormatTga, ""},
      {"PAGE.TGA", tga_bytes(), imaging::kFormatTga, ""},
      {"page.wbmp", kWbmp, imaging::kFormatWbmp, ""},
      {"page.bin", tga_bytes(), imaging::kFormatUnknown, "not an image file of a known type"},
      {"page.png", tga_bytes(), imaging::kFormatUnknown, "not an image file of a known type"},
      {"empty.tga", {}, imaging::kFormatUnknown, "not an image file of a known type"},
      {"scan.pdf", bytes_of("%PDF-1.7\n"), imaging::kFormatUnknown,
       "not a readable PDF file: no PDF header"},
      {"scan.PDF", bytes_of("garbage"), imaging::kFormatUnknown,
       "not a readable PDF file: no PDF header"},
      {"scan", bytes_of("%PDF-1.4\n"), imaging::kFormatUnknown, "not a readable PDF file: no PDF header"},
  };
  for (const Case& c : cases) {
    // Starting from a stale value shows that input_format clears the reason when it returns a
    // format.
    std::string reason = "stale";
    EXPECT_EQ(input_format(c.path, c.bytes, &reason), c.format) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
}

// What input_format names, the kit reads.
TEST(InputFormat, FilesKnownByNameAreRead) {
  for (const auto& [path, bytes] : {std::pair{"page.tga", tga_bytes()}, std::pair{"page.wbmp", kWbmp}}) {
    std::string reason;
    const int format = input_format(path, bytes, &reason);
    imaging::Image image;
    ASSERT_TRUE(image.load_from_memory(bytes, format, 0)) << path << ": " << image.last_error();
    EXPECT_EQ(image.width(), 2) << path;
    EXPECT_EQ(image.height(), 2) << path;
  }
}

}  // namespace
}  // namespace cli
