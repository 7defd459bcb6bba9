// Damaged TIFF files are told from clean ones: a chain of pages that loops or leads out of
// the file, a file cut short, pixel data that libtiff decodes only with warnings. A reader
// that took them for good would let a caller rewrite the file without what was lost.
// Each fixture is a clean file written by the kit, damaged in one known place.
#include <gtest/gtest.h>

#include <functional>

#include "image_io.h"
#include "tiff_layout.h"

namespace imaging {
namespace {

constexpr int kTiffG4 = 4;
constexpr int kTiffJpeg = 7;

// A page of scattered blocks, like print: many changes of colour in every row, so that
// every part of a G4 or JPEG strip matters.
Image print_like_page(int bits_per_pixel, uint32_t seed) {
  Image image;
  EXPECT_TRUE(image.create(256, 160, bits_per_pixel));
  uint32_t state = seed;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (x % 8 == 0) state = state * 1103515245u + 12345u;
      const bool ink = ((state >> 16) & 3) == 0 && (y / 6) % 2 == 0;
      if (bits_per_pixel == 1) {
        if (!ink) image.row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));  // 1 is white
      } else {
        image.row(y)[x] = ink ? 30 : 225;
      }
    }
  }
  return image;
}

std::vector<uint8_t> tiff_of(const std::vector<const Image*>& pages, int compression) {
  WriteOptions options;
  options.tiff_compression = compression;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(encode_tiff_file(pages, options, &bytes, &error)) << error;
  return bytes;
}

class TiffDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t seed : {1u, 2u, 3u}) pages_.push_back(print_like_page(1, seed));
    three_pages_ = tiff_of({&pages_[0], &pages_[1], &pages_[2]}, kTiffG4);
    ASSERT_EQ(testing::tiff_directory_offsets(three_pages_).size(), 3u);
  }

  std::vector<Image> pages_;
  std::vector<uint8_t> three_pages_;
};

TEST_F(TiffDamage, BrokenChainsOfPagesAreReportedWithThePagesBeforeThem) {
  const std::vector<uint32_t> at = testing::tiff_directory_offsets(three_pages_);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> damage;
    int pages;  // 0: fewer than 3, however many the cut leaves
    const char* error;
  };
  const Case cases[] = {
      {"clean", [](std::vector<uint8_t>*) {}, 3, ""},
      {"page 2 links to itself",
       [&](std::vector<uint8_t>* b) { testing::set_next_directory(b, 1, at[1]); }, 2,
       "damaged TIFF page chain after page 2: "},
      {"page 2 links back to page 1",
       [&](std::vector<uint8_t>* b) { testing::set_next_directory(b, 1, at[0]); }, 2,
       "damaged TIFF page chain after page 2: "},
      {"the last page links back to page 2",
       [&](std::vector<uint8_t>* b) { testing::set_next_directory(b, 2, at[1]); }, 3,
       "damaged TIFF page chain after page 3: "},
      {"page 2 links beyond the end",
       [&](std::vector<uint8_t>* b) {
         testing::set_next_directory(b, 1, static_cast<uint32_t>(b->size() + 4096));
       },
       2, "damaged TIFF page chain after page 2: "},
      {"cut in half", [](std::vector<uint8_t>* b) { b->resize(b->size() / 2); }, 0,
       "damaged TIFF page chain after page "},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = three_pages_;
    c.damage(&bytes);
    std::string error = "stale";
    const int count = count_pages_in_memory(bytes, kFormatTiff, &error);
    if (c.pages == 0) {
      EXPECT_GE(count, 1) << c.what;
      EXPECT_LT(count, 3) << c.what;
    } else {
      EXPECT_EQ(count, c.pages) << c.what;
    }
    if (*c.error == '\0') {
      EXPECT_EQ(error, "") << c.what;
    } else {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
    // The pages before the damage still read cleanly.
    Image first;
    EXPECT_TRUE(first.load_from_memory(bytes, kFormatTiff, 0)) << c.what << ": " << first.last_error();
    EXPECT_FALSE(first.damaged()) << c.what;
  }
}

TEST_F(TiffDamage, PixelDataDecodedOnlyWithWarningsGivesADamagedPage) {
  const Image grey = print_like_page(8, 7);
  const std::vector<uint8_t> jpeg_page = tiff_of({&grey}, kTiffJpeg);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* file;
    int page;
    std::vector<uint8_t> run;  // written over the middle of the page's largest strip
    const char* damage;        // a part of the libtiff message, "" for a clean page
  };
  const Case cases[] = {
      {"clean G4 page", &three_pages_, 1, {}, ""},
      // libtiff says "Premature EOL at line ..." or "Bad code word at line ...", as the zeros
      // fall; either way the rest of the strip is left blank.
      {"G4 strip with a run of zero bytes", &three_pages_, 1, std::vector<uint8_t>(64), " at line "},
      {"clean JPEG page", &jpeg_page, 0, {}, ""},
      // An end marker in the middle of the coded data: libjpeg fills the rest with grey.
      {"JPEG strip ended early", &jpeg_page, 0, {0xFF, 0xD9, 0xFF, 0xD9}, "Corrupt JPEG data"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = *c.file;
    const testing::StripPlace strip = testing::largest_tiff_strip(bytes, c.page);
    ASSERT_GT(strip.byte_count, 2 * c.run.size()) << c.what;
    std::copy(c.run.begin(), c.run.end(), bytes.begin() + strip.offset + strip.byte_count / 2);
    Image image;
    ASSERT_TRUE(image.load_from_memory(bytes, kFormatTiff, c.page)) << c.what << ": "
                                                                     << image.last_error();
    if (*c.damage == '\0') {
      EXPECT_FALSE(image.damaged()) << c.what;
      EXPECT_EQ(image.last_error(), "") << c.what;
    } else {
      EXPECT_TRUE(image.damaged()) << c.what;
      EXPECT_EQ(image.last_error().rfind("damaged TIFF data: ", 0), 0u) << image.last_error();
      EXPECT_NE(image.last_error().find(c.damage), std::string::npos) << image.last_error();
    }
    // A new load starts clean.
    ASSERT_TRUE(image.load_from_memory(three_pages_, kFormatTiff, 0));
    EXPECT_FALSE(image.damaged()) << c.what;
  }
}

// A strip that runs past the end of the file fails its page, whatever libtiff would make of
// what there is of it; the file's other pages still read.
TEST_F(TiffDamage, AStripBeyondTheEndOfTheFileFailsItsPage) {
  std::vector<uint8_t> bytes = three_pages_;
  const int last = static_cast<int>(testing::tiff_strips(bytes, 0).size()) - 1;
  testing::set_strip_byte_count(&bytes, 0, last, static_cast<uint32_t>(bytes.size()));
  Image image;
  EXPECT_FALSE(image.load_from_memory(bytes, kFormatTiff, 0));
  EXPECT_EQ(image.last_error(), "truncated TIFF strip");
  EXPECT_TRUE(image.load_from_memory(bytes, kFormatTiff, 1)) << image.last_error();
  EXPECT_FALSE(image.damaged());
}

}  // namespace
}  // namespace imaging
