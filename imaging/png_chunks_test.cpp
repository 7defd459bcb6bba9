#include "png_chunks.h"

#include <gtest/gtest.h>

#include "image_io.h"
#include "metadata_fixtures.h"

namespace imaging {
namespace {

// A small page with a palette, as the kit decodes a 1-bit scan.
Image small_page(int bits_per_pixel) {
  Image page;
  EXPECT_TRUE(page.create(37, 11, bits_per_pixel));
  if (bits_per_pixel == 1) page.set_palette({{255, 255, 255}, {0, 0, 0}});
  for (int y = 0; y < page.height(); ++y) {
    for (int i = 0; i < page.row_stride(); ++i) page.row(y)[i] = static_cast<uint8_t>(y * 31 + i * 7);
  }
  return page;
}

std::vector<std::string> chunk_order(const std::vector<uint8_t>& file) {
  std::vector<PngChunk> chunks;
  std::string error;
  EXPECT_TRUE(read_png_chunks(file, &chunks, &error)) << error;
  std::vector<std::string> types;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == "IDAT" && !types.empty() && types.back() == "IDAT") continue;
    types.push_back(chunk.type);
  }
  return types;
}

// The writer's PNG with the source's chunks carried holds every chunk of the source in
// the source's order around PLTE and IDAT, when the writer keeps the layout; otherwise
// the chunks in the old samples' terms are left out and the writer's own layout stays.
TEST(PngChunks, CarriedChunksKeepTheirPlaceAroundPaletteAndImageData) {
  struct Case {
    const char* name;
    testing::PngFixtureLayout layout;
    int bits_per_pixel;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"1-bit palette", testing::PngFixtureLayout::kPalette1, 1,
       {"IHDR", "gAMA", "iCCP", "sBIT", "cHRM", "PLTE", "bKGD", "eXIf", "pHYs", "tEXt", "zTXt",
        "iTXt", "orVa", "IDAT", "tIME", "tEXt", "orVz", "IEND"}},
      {"16-bit grey, written as 8-bit", testing::PngFixtureLayout::kGrey16, 8,
       {"IHDR", "gAMA", "iCCP", "cHRM", "eXIf", "pHYs", "tEXt", "zTXt", "iTXt", "orVa", "IDAT",
        "tIME", "tEXt", "orVz", "IEND"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image page = small_page(c.bits_per_pixel);
    const std::vector<uint8_t> source = testing::make_png_with_metadata(page, c.layout);
    Image decoded;
    ASSERT_TRUE(decoded.load_from_memory(source, kFormatPng)) << decoded.last_error();
    WriteOptions options;
    options.format = kFormatPng;
    std::vector<uint8_t> written;
    std::string error;
    ASSERT_TRUE(encode_image(decoded, options, &written, &error)) << error;
    std::vector<uint8_t> carried;
    ASSERT_TRUE(carry_png_metadata(source, written, &carried, &error)) << error;
    EXPECT_EQ(chunk_order(carried), c.order);
    Image again;
    ASSERT_TRUE(again.load_from_memory(carried, kFormatPng)) << again.last_error();
    EXPECT_EQ(again.width(), page.width());
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        ASSERT_EQ(again.pixel_color(x, y), decoded.pixel_color(x, y)) << x << ", " << y;
      }
    }
  }
}

// A file cut anywhere before its IEND is refused, and never read past its end.
TEST(PngChunks, AFileCutShortIsRefused) {
  const std::vector<uint8_t> file =
      testing::make_png_with_metadata(small_page(1), testing::PngFixtureLayout::kPalette1);
  std::vector<PngChunk> chunks;
  std::string error;
  ASSERT_TRUE(read_png_chunks(file, &chunks, &error)) << error;
  for (size_t size = 0; size < file.size(); ++size) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(read_png_chunks(cut, &chunks, &error)) << size;
  }
  std::vector<uint8_t> carried;
  EXPECT_FALSE(carry_png_metadata(std::vector<uint8_t>(file.begin(), file.end() - 1), file,
                                  &carried, &error));
  EXPECT_TRUE(carried.empty());
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

// A page turned by a quarter gets the resolutions of pHYs swapped, with a CRC that libpng
// accepts; a PNG with square pixels comes back as it was.
TEST(SwapPngResolution, SwapsThePhysChunkAndItsCrc) {
  Image page;
  ASSERT_TRUE(page.create(20, 10, 8));
  page.set_resolution(300, 150);
  WriteOptions options;
  options.format = kFormatPng;
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(encode_image(page, options, &file, &error)) << error;
  ASSERT_TRUE(swap_png_resolution(&file, &error)) << error;
  Image read;
  ASSERT_TRUE(read.load_from_memory(file, kFormatPng)) << read.last_error();
  EXPECT_EQ(read.x_resolution(), 150);
  EXPECT_EQ(read.y_resolution(), 300);

  page.set_resolution(200, 200);
  ASSERT_TRUE(encode_image(page, options, &file, &error)) << error;
  const std::vector<uint8_t> square = file;
  ASSERT_TRUE(swap_png_resolution(&file, &error));
  EXPECT_EQ(file, square);
  std::vector<uint8_t> not_png = {1, 2, 3};
  EXPECT_FALSE(swap_png_resolution(&not_png, &error));
}

}  // namespace
}  // namespace imaging
