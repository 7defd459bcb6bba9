// fix on files that carry metadata: a turned PNG keeps its ancillary chunks, a turned JPEG
// its APPn and COM markers and its coding, a turned TIFF page its tags, and a JPEG is
// decided and written as it is shown, its EXIF Orientation applied.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "file_bytes.h"
#include "file_job.h"
#include "image_io.h"
#include "jpeg_markers.h"
#include "metadata_fixtures.h"
#include "page_images.h"
#include "png_chunks.h"
#include "text_page.h"
#include "codecs/tiff_structure.h"
#include "tiff_fixtures.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using imaging::testing::PngFixtureLayout;

constexpr char kReadBackFailure[] = "the written file did not read back as written: ";
constexpr uint8_t kJpegBaseline = 0xC0;
constexpr uint8_t kJpegProgressive = 0xC2;
constexpr uint8_t kJpegArithmetic = 0xC9;
constexpr uint8_t kJpegProgressiveArithmetic = 0xCA;

using clitest::bilevel_image;

imaging::Image grey_image(const textpage::BilevelPage& page, int bits_per_pixel) {
  imaging::Image image;
  EXPECT_TRUE(image.create(page.width, page.height, bits_per_pixel)) << image.last_error();
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const uint8_t level = page.ink(x, y) ? 40 : 225;
      if (bits_per_pixel == 8) {
        image.row(y)[x] = level;
      } else {
        std::fill_n(image.row(y) + 3 * x, 3, level);
      }
    }
  }
  return image;
}

using clitest::file_bytes;
using clitest::write_bytes;

std::vector<imaging::JpegMarker> markers_of(const std::vector<uint8_t>& bytes) {
  std::vector<imaging::JpegMarker> markers;
  std::string error;
  EXPECT_TRUE(imaging::read_jpeg_markers(bytes, &markers, &error)) << error;
  return markers;
}

std::vector<imaging::PngChunk> ancillary_chunks(const std::vector<uint8_t>& bytes) {
  std::vector<imaging::PngChunk> chunks;
  std::string error;
  EXPECT_TRUE(imaging::read_png_chunks(bytes, &chunks, &error)) << error;
  std::erase_if(chunks, [](const imaging::PngChunk& c) { return (c.type[0] & 0x20) == 0; });
  return chunks;
}

std::vector<std::string> types_of(const std::vector<imaging::PngChunk>& chunks) {
  std::vector<std::string> types;
  for (const imaging::PngChunk& chunk : chunks) {
    types.push_back(chunk.type + (chunk.after_image_data ? " after IDAT" : ""));
  }
  return types;
}

imaging::Image decoded(const std::vector<uint8_t>& bytes) {
  imaging::Image image;
  EXPECT_TRUE(image.load_from_memory(bytes, imaging::kFormatUnknown)) << image.last_error();
  return image;
}

// The mean difference of grey level between two pictures of the same size.
double mean_difference(const imaging::Image& a, const imaging::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 255.0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) sum += std::abs(a.pixel_color(x, y).red - b.pixel_color(x, y).red);
  }
  return sum / (static_cast<double>(a.width()) * a.height());
}

// The positions where two byte strings of the same length differ.
std::vector<size_t> differing_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) positions.push_back(i);
  }
  return positions;
}

// A page of text upright and turned, rendered once, and a fresh folder for each test.
class FixKeepsMetadata : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    textpage::TextPageSpec spec;
    spec.width = 1248;  // a whole number of 16 x 16 blocks
    spec.height = 1104;
    spec.margin = 100;
    spec.point_size = 8;
    up_ = new textpage::BilevelPage(textpage::render_text_page(spec));
    ASSERT_GT(up_->width, 0) << "no DejaVu font";
    spec.width = 1236;  // not a whole number of blocks: re-encoded
    spec.height = 1100;
    odd_up_ = new textpage::BilevelPage(textpage::render_text_page(spec));
  }
  static void TearDownTestSuite() {
    delete up_;
    delete odd_up_;
    up_ = odd_up_ = nullptr;
  }

  void SetUp() override {
    char pattern[] = "/tmp/orvane-metadata-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    set_output_fault_for_testing(nullptr);
    fs::remove_all(folder_);
  }

  // Writes bytes to the folder, runs fix --in-place on them and returns the report.
  FileReport fix_in_place(const std::string& name, const std::vector<uint8_t>& bytes,
                          bool orientation_tag = false) {
    const std::string path = (folder_ / name).string();
    write_bytes(path, bytes);
    Options options;
    options.command = Command::kFix;
    options.in_place = true;
    options.orientation_tag = orientation_tag;
    return process_file({path, path}, options, decision_methods().front());
  }
  std::vector<uint8_t> result(const std::string& name) const { return file_bytes(folder_ / name); }

  static textpage::BilevelPage* up_;
  static textpage::BilevelPage* odd_up_;
  fs::path folder_;
};

textpage::BilevelPage* FixKeepsMetadata::up_ = nullptr;
textpage::BilevelPage* FixKeepsMetadata::odd_up_ = nullptr;

// Every APPn and COM marker survives, in order, byte for byte, whether the blocks are
// moved or the page is re-encoded; moved blocks keep progressive and arithmetic coding.
TEST_F(FixKeepsMetadata, JpegKeepsEveryMarkerAndItsCoding) {
  struct Case {
    const char* name;
    bool odd_size;
    int bits_per_pixel;
    bool progressive;
    bool arithmetic;
    bool jfif;
    uint8_t frame_after;  // the coding of the output
  };
  const Case cases[] = {
      {"grey baseline", false, 8, false, false, true, kJpegBaseline},
      {"colour progressive", false, 24, true, false, true, kJpegProgressive},
      {"grey arithmetic", false, 8, false, true, true, kJpegArithmetic},
      {"colour progressive arithmetic", false, 24, true, true, true, kJpegProgressiveArithmetic},
      {"grey, no JFIF header", false, 8, false, false, false, kJpegBaseline},
      {"re-encoded grey", true, 8, false, false, true, kJpegBaseline},
      {"re-encoded colour, no JFIF header", true, 24, false, false, false, kJpegBaseline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const textpage::BilevelPage& up = c.odd_size ? *odd_up_ : *up_;
    imaging::testing::JpegFixture fixture;
    fixture.progressive = c.progressive;
    fixture.arithmetic = c.arithmetic;
    fixture.jfif = c.jfif;
    fixture.markers = imaging::testing::every_kind_of_marker(1);
    const std::vector<uint8_t> input =
        imaging::testing::make_jpeg(grey_image(textpage::turn_half(up), c.bits_per_pixel), fixture);

    const FileReport report = fix_in_place("page.jpg", input);
    ASSERT_TRUE(report.ok) << report.error;
    ASSERT_EQ(report.pages.at(0).action, PageAction::kTurned);
    EXPECT_EQ(report.note.empty(), !c.odd_size) << report.note;
    const std::vector<uint8_t> output = result("page.jpg");
    EXPECT_EQ(markers_of(output), markers_of(input));
    EXPECT_EQ(imaging::testing::jpeg_frame_type(output), c.frame_after);
    EXPECT_LT(mean_difference(decoded(output), grey_image(up, c.bits_per_pixel)), 3.0);
  }
}

// Faults that lose or change metadata fail the file before it is replaced.
void drop_first_text_chunk(std::vector<uint8_t>* bytes) {
  std::vector<imaging::PngChunk> chunks;
  std::string error;
  ASSERT_TRUE(imaging::read_png_chunks(*bytes, &chunks, &error)) << error;
  const auto text = std::find_if(chunks.begin(), chunks.end(),
                                 [](const imaging::PngChunk& c) { return c.type == "tEXt"; });
  ASSERT_NE(text, chunks.end());
  // Cut the chunk out of the bytes: its place is found by its data.
  const size_t frame = 12 + text->data.size();
  const auto at = std::search(bytes->begin(), bytes->end(), text->data.begin(), text->data.end());
  ASSERT_NE(at, bytes->end());
  const auto start = at - 8;
  bytes->erase(start, start + static_cast<std::ptrdiff_t>(frame));
}
void change_the_comment(std::vector<uint8_t>* bytes) {
  const std::string comment = "scanned 1931";
  const auto at = std::search(bytes->begin(), bytes->end(), comment.begin(), comment.end());
  ASSERT_NE(at, bytes->end());
  at[8] = '2';  // 1931 -> 2931
}
void set_orientation_six(std::vector<uint8_t>* bytes) {
  ASSERT_TRUE(imaging::set_jpeg_file_exif_orientation(bytes, 6));
}

TEST_F(FixKeepsMetadata, TheCheckRefusesAnOutputThatLostMetadata) {
  imaging::testing::JpegFixture fixture;
  fixture.markers = imaging::testing::every_kind_of_marker(1);
  const std::vector<uint8_t> jpeg =
      imaging::testing::make_jpeg(grey_image(textpage::turn_half(*up_), 8), fixture);
  const std::vector<uint8_t> png = imaging::testing::make_png_with_metadata(
      bilevel_image(textpage::turn_half(*up_)), PngFixtureLayout::kPalette1);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* input;
    const char* file;
    OutputFault fault;
    const char* difference;
  };
  const Case cases[] = {
      {"PNG text lost", &png, "page.png", drop_first_text_chunk, "the input's tEXt chunk is missing"},
      {"JPEG comment changed", &jpeg, "page.jpg", change_the_comment,
       "marker 7, COM, differs from the one meant"},
      {"JPEG orientation changed", &jpeg, "page.jpg", set_orientation_six,
       "marker 2, APP1, differs from the one meant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_output_fault_for_testing(c.fault);
    const FileReport report = fix_in_place(c.file, *c.input);
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.error, std::string(kReadBackFailure) + c.difference);
    EXPECT_EQ(result(c.file), *c.input);
  }
}

// A turned PNG carries every ancillary chunk of its input, byte for byte and on the same
// side of the image data, and its samples as they were stored (16-bit grey stays 16-bit,
// so bKGD and sBIT still hold).
TEST_F(FixKeepsMetadata, PngKeepsEveryAncillaryChunkInItsPlace) {
  struct Case {
    const char* name;
    PngFixtureLayout layout;
  };
  const Case cases[] = {
      {"1-bit palette", PngFixtureLayout::kPalette1},
      {"16-bit grey", PngFixtureLayout::kGrey16},
  };
  const imaging::Image down_bits = bilevel_image(textpage::turn_half(*up_));
  const imaging::Image down_grey = grey_image(textpage::turn_half(*up_), 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool palette = c.layout == PngFixtureLayout::kPalette1;
    const std::vector<uint8_t> input =
        imaging::testing::make_png_with_metadata(palette ? down_bits : down_grey, c.layout);
    const std::vector<imaging::PngChunk> meant = ancillary_chunks(input);
    // The fixture holds what it promises, so that a chunk libpng left out cannot pass.
    EXPECT_EQ(types_of(meant),
              (std::vector<std::string>{"gAMA", "iCCP", "sBIT", "cHRM", "bKGD", "eXIf", "pHYs",
                                        "tEXt", "zTXt", "iTXt", "orVa", "tIME after IDAT",
                                        "tEXt after IDAT", "orVz after IDAT"}));

    const FileReport report = fix_in_place("page.png", input);
    ASSERT_TRUE(report.ok) << report.error;
    ASSERT_EQ(report.pages.at(0).action, PageAction::kTurned);
    const std::vector<uint8_t> output = result("page.png");
    EXPECT_EQ(types_of(ancillary_chunks(output)), types_of(meant));
    EXPECT_EQ(ancillary_chunks(output), meant);
    // The samples are stored as they were, 16 bits and all.
    std::vector<imaging::PngChunk> in_chunks, out_chunks;
    std::string error;
    ASSERT_TRUE(imaging::read_png_chunks(input, &in_chunks, &error));
    ASSERT_TRUE(imaging::read_png_chunks(output, &out_chunks, &error));
    EXPECT_TRUE(imaging::same_png_layout(in_chunks, out_chunks));
    EXPECT_EQ(mean_difference(decoded(output), palette ? bilevel_image(*up_) : grey_image(*up_, 8)),
              0.0);
  }
}

// JPEG pages are decided as shown. Turning one keeps stored and shown consistent: a page
// stored upright under Orientation 3 only has its tag set to 1, a page stored upside down
// under 1 has its blocks turned; --orientation-tag changes only the tag. A page shown
// upright is left alone whatever it stores; mirrors and quarter turns are refused.
TEST_F(FixKeepsMetadata, JpegPagesAreDecidedAndWrittenAsShown) {
  enum class Outcome { kLeftAlone, kTagOnly, kBlocksTurned, kRefused };
  struct Case {
    const char* name;
    int orientation;  // 0: no EXIF marker
    bool big_endian;
    bool stored_upside_down;
    bool tag_option;
    Outcome outcome;
    int orientation_after;
    const char* error;
  };
  const Case cases[] = {
      {"stored upright, shown turned", 3, false, false, false, Outcome::kTagOnly, 1, ""},
      {"the same in Motorola order", 3, true, false, false, Outcome::kTagOnly, 1, ""},
      {"stored turned, shown upright", 3, false, true, false, Outcome::kLeftAlone, 3, ""},
      {"stored turned, shown turned", 1, false, true, false, Outcome::kBlocksTurned, 1, ""},
      {"stored turned, the tag asked for", 1, true, true, true, Outcome::kTagOnly, 3, ""},
      {"stored upright, shown turned, the tag asked for", 3, false, false, true, Outcome::kTagOnly,
       1, ""},
      {"stored upright, shown upright, the tag asked for", 1, false, false, true,
       Outcome::kLeftAlone, 1, ""},
      {"no tag to change", 0, false, true, true, Outcome::kRefused, 0,
       "--orientation-tag: the file has no EXIF Orientation tag to change"},
      {"turned a quarter", 6, false, true, false, Outcome::kRefused, 6,
       "EXIF orientation 6 (turned a quarter) is not handled: the file is left as it is"},
      {"mirrored", 2, false, false, false, Outcome::kRefused, 2,
       "EXIF orientation 2 (mirrored left to right) is not handled: the file is left as it is"},
  };
  const imaging::Image upright = grey_image(*up_, 8);
  const imaging::Image turned = grey_image(textpage::turn_half(*up_), 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    imaging::testing::JpegFixture fixture;
    if (c.orientation != 0) {
      fixture.markers = {{imaging::kJpegApp0 + 1,
                          imaging::testing::exif_with_orientation(c.orientation, c.big_endian)}};
    }
    const std::vector<uint8_t> input =
        imaging::testing::make_jpeg(c.stored_upside_down ? turned : upright, fixture);
    const FileReport report = fix_in_place("page.jpg", input, c.tag_option);
    const std::vector<uint8_t> output = result("page.jpg");
    EXPECT_EQ(imaging::exif_orientation(markers_of(output)), c.orientation_after);
    if (c.outcome == Outcome::kRefused) {
      EXPECT_FALSE(report.ok);
      EXPECT_EQ(report.error, c.error);
      EXPECT_EQ(output, input);
      continue;
    }
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_LT(mean_difference(decoded(output), upright), 3.0) << "not shown upright";
    switch (c.outcome) {
      case Outcome::kLeftAlone:
        EXPECT_EQ(report.pages.at(0).action, PageAction::kKept);
        EXPECT_EQ(output, input);
        break;
      case Outcome::kTagOnly:
        EXPECT_EQ(report.pages.at(0).action, PageAction::kTurned);
        ASSERT_EQ(output.size(), input.size());
        EXPECT_EQ(differing_bytes(output, input).size(), 1u) << "one byte of the tag's value";
        break;
      case Outcome::kBlocksTurned:
        EXPECT_EQ(report.pages.at(0).action, PageAction::kTurned);
        EXPECT_LT(mean_difference(decoded(output), upright), 3.0);
        EXPECT_EQ(markers_of(output), markers_of(input));
        break;
      case Outcome::kRefused:
        break;
    }
  }
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

imaging::TiffStructure tiff_structure_of(const std::vector<uint8_t>& bytes) {
  imaging::TiffStructure structure;
  std::string error;
  EXPECT_TRUE(imaging::read_tiff_structure(bytes, &structure, &error)) << error;
  return structure;
}

// A TIFF's pages turned keep every tag that is not about their pixels' layout (text,
// XMP, ICC, EXIF, private tags) byte for byte, and the page between them is copied as it
// is stored; --orientation-tag changes only the Orientation of the pages turned.
TEST_F(FixKeepsMetadata, TiffKeepsEveryTagAndThePagesNotTurned) {
  const imaging::Image down = bilevel_image(textpage::turn_half(*up_));
  const imaging::Image up = bilevel_image(*up_);
  std::vector<uint8_t> pages;
  std::string error;
  ASSERT_TRUE(imaging::encode_tiff_file({&down, &up, &down}, {}, &pages, &error)) << error;
  imaging::TiffStructure structure = tiff_structure_of(pages);
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  for (imaging::TiffDirectory& page : structure.pages) {
    page.entries.push_back({270, 2, 12, {'f', 'o', 'l', 'i', 'o', ' ', '1', '2', ' ', 'r', 'v', 0}, {}});
    page.entries.push_back({700, 1, xmp.size(), std::vector<uint8_t>(xmp.begin(), xmp.end()), {}});
    page.entries.push_back({34675, 7, 8, {0, 0, 0, 8, 'a', 'c', 's', 'p'}, {}});
  }
  std::vector<uint8_t> tagged;
  ASSERT_TRUE(imaging::write_tiff_structure(structure, &tagged, &error)) << error;
  const std::vector<uint8_t> input = imaging::testing::with_exif_and_private_tag(tagged);
  const imaging::TiffStructure source = tiff_structure_of(input);

  for (const bool tag_only : {false, true}) {
    SCOPED_TRACE(tag_only ? "--orientation-tag" : "turned");
    const FileReport report = fix_in_place("pages.tif", input, tag_only);
    ASSERT_TRUE(report.ok) << report.error;
    ASSERT_EQ(report.pages.size(), 3u);
    EXPECT_EQ(report.pages[0].action, PageAction::kTurned);
    EXPECT_EQ(report.pages[1].action, PageAction::kKept);
    EXPECT_EQ(report.pages[2].action, PageAction::kTurned);
    const std::vector<uint8_t> output = result("pages.tif");
    const imaging::TiffStructure written = tiff_structure_of(output);
    ASSERT_EQ(written.pages.size(), 3u);
    EXPECT_TRUE(written.pages[1] == source.pages[1]);
    for (const size_t p : {size_t{0}, size_t{2}}) {
      for (const uint16_t tag : {270, 700, 34665, 34675, 65000, 282, 283, 297}) {
        const imaging::TiffEntry* meant = source.pages[p].find(tag);
        const imaging::TiffEntry* kept = written.pages[p].find(tag);
        ASSERT_NE(meant, nullptr) << tag;
        ASSERT_NE(kept, nullptr) << "page " << p + 1 << " lost tag " << tag;
        EXPECT_TRUE(*kept == *meant) << "page " << p + 1 << ", tag " << tag;
      }
      EXPECT_EQ(imaging::same_blocks(written.pages[p], source.pages[p]), tag_only);
    }
    for (int p = 0; p < 3; ++p) {
      imaging::Image page;
      ASSERT_TRUE(page.load_from_memory(output, imaging::kFormatTiff, p));
      EXPECT_EQ(mean_difference(page, up), 0.0) << "page " << p + 1;
    }
  }
}

}  // namespace
}  // namespace cli
