/*
 * Tests rewriting multi-page TIFF files so that chosen pages are turned by 90, 180 or 270 degrees,
 * and tests the structure reader and page reader the rewrite relies on. `structure_of` and
 * `rewritten` record failures without stopping the test and hand back whatever they got, so the
 * callers then assert on page counts or emptiness. A turned page's decoded samples are checked
 * against the source with `expect_turned`, and its other tags are checked entry by entry. The
 * untouched page is compared whole, and `tiff_rewrite_difference` must find nothing. Further tests
 * cover rewrites by the Orientation tag alone, the messages for deliberately damaged rewrites, the
 * refusal of files with broken directory links or types, and `PageReader` agreeing with
 * `load_from_memory` in any page order.
 */
#include "tiff_rewrite.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>

#include "codecs/tiff_structure.h"
#include "image_io.h"
#include "tiff_fixtures.h"

namespace imaging {
namespace {

using testing::RawPage;
using testing::TiffFixturePage;

// Under a quarter turn the two resolution tags trade places, and the tag check in the first test
// follows that swap. `orientation_in` reads the Orientation tag back.
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagOrientation = 274;

// Tags describing how samples are laid out and coded; a turned page may legitimately rewrite them,
// so the tag comparison skips them. Orientation (274) is among them and is checked separately.
bool is_pixel_layout_tag(uint16_t tag) {
  return tag == 256 || tag == 257 || tag == 258 || tag == 259 || tag == 262 || tag == 266 ||
         tag == 273 || tag == 274 || tag == 277 || tag == 278 || tag == 279 || tag == 284 ||
         tag == 317 || tag == 320 || tag == 322 || tag == 323 || tag == 324 || tag == 325 ||
         tag == 338 || tag == 339;
}

// On a read failure the test is marked failed, but the structure is still returned as the reader
// left it, so callers must still assert on its page count.
TiffStructure structure_of(const std::vector<uint8_t>& file) {
  TiffStructure structure;
  std::string error;
  EXPECT_TRUE(read_tiff_structure(file, &structure, &error)) << error;
  return structure;
}

// `rotations` holds one entry per page, with 0 leaving that page as it is. The note is dropped,
// and on failure `out` comes back as the rewrite left it, which callers check with `empty()`.
std::vector<uint8_t> rewritten(const std::vector<uint8_t>& file, const std::vector<int>& rotations,
                               bool tag_only = false) {
  TiffRewriteOptions options;
  options.orientation_tag_only = tag_only;
  std::vector<uint8_t> out;
  std::string note, error;
  EXPECT_TRUE(rewrite_tiff(file, rotations, options, &out, &note, &error)) << error;
  return out;
}

// Whether turned holds the pixels of page turned clockwise by rotation degrees.
void expect_turned(const RawPage& page, const RawPage& turned, int rotation) {
  // Only 180 keeps the width and height; 90 and 270 swap them.
  const bool quarter = rotation != 180;
  ASSERT_EQ(turned.width, quarter ? page.height : page.width);
  ASSERT_EQ(turned.height, quarter ? page.width : page.height);
  ASSERT_EQ(turned.pixel_bits, page.pixel_bits);
  ASSERT_EQ(turned.planes, page.planes);
  // Each sample plane is compared on its own, which covers the planar-separate RGBA case with four
  // planes.
  for (int s = 0; s < page.planes; ++s) {
    for (uint32_t y = 0; y < turned.height; ++y) {
      for (uint32_t x = 0; x < turned.width; ++x) {
        // Each turned pixel is traced back to its source pixel. For a page 3 wide and 2 high
        // turned by 90, the result is 2 wide and 3 high, and turned (0,0) comes from source (0,1),
        // the bottom-left corner. By 270 it comes from (2,0), the top-right corner. By 180 it
        // comes from (2,1).
        const uint32_t sx = rotation == 90 ? y : rotation == 270 ? page.width - 1 - y : page.width - 1 - x;
        const uint32_t sy = rotation == 90 ? page.height - 1 - x : rotation == 270 ? x : page.height - 1 - y;
        ASSERT_EQ(turned.pixel(s, x, y), page.pixel(s, sx, sy))
            << "plane " << s << " at " << x << ", " << y;
      }
    }
  }
}

// One page layout to be turned, together with the byte order and the classic or BigTIFF form of
// the file it is written into.
struct LayoutCase {
  const char* name;
  TiffFixturePage page;
  bool big_endian = false;
  bool big_tiff = false;
};

// Fields not set here keep the `TiffFixturePage` defaults, such as fill order, predictor, planar
// configuration and tile.
TiffFixturePage layout(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                       uint16_t photometric, uint16_t compression) {
  TiffFixturePage page;
  page.width = width;
  page.height = height;
  page.bits = bits;
  page.samples = samples;
  page.photometric = photometric;
  page.compression = compression;
  return page;
}

// With these widths, rows of the 1-, 2-, 4- and 12-bit cases end partway into a byte; for example,
// 61 one-bit samples fill 7 bytes and 5 bits. Width and height differ in every case, so a missing
// swap of dimensions fails the size assertions.
std::vector<LayoutCase> layout_cases() {
  std::vector<LayoutCase> cases;
  TiffFixturePage g4 = layout(61, 27, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
  g4.fill_order = FILLORDER_LSB2MSB;
  cases.push_back({"G4, least significant bit first", g4});
  cases.push_back({"G3", layout(45, 20, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3)});
  TiffFixturePage lzw = layout(33, 19, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
  lzw.predictor = PREDICTOR_HORIZONTAL;
  cases.push_back({"LZW grey with predictor", lzw});
  TiffFixturePage rgb16 = layout(21, 13, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
  rgb16.predictor = PREDICTOR_HORIZONTAL;
  cases.push_back({"16-bit RGB, Deflate, big-endian", rgb16, true});
  cases.push_back({"4-bit palette, PackBits", layout(41, 17, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS)});
  cases.push_back({"2-bit grey", layout(39, 11, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)});
  cases.push_back({"12-bit grey", layout(23, 9, 12, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)});
  // Neither 40 nor 36 is a multiple of the tile size 16, so the edge tiles reach past the page.
  TiffFixturePage rgba = layout(40, 36, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
  rgba.planar = PLANARCONFIG_SEPARATE;
  rgba.extra_sample = EXTRASAMPLE_UNASSALPHA;
  rgba.tile = 16;
  cases.push_back({"RGBA in planes and tiles", rgba});
  cases.push_back({"BigTIFF, LZW grey", layout(30, 22, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), false, true});
  return cases;
}

// A page turned is turned sample for sample in its own coding and keeps every other tag,
// EXIF and private ones included; the page kept beside it stays byte for byte.
TEST(RewriteTiff, TurnsPagesOfEveryLayoutAndKeepsTheRest) {
  // Each file holds the layout twice, the second with a different seed. Only the first page is
  // turned (`{rotation, 0}`), and the second must come back identical.
  for (const LayoutCase& c : layout_cases()) {
    TiffFixturePage second = c.page;
    second.seed = 2;
    const std::vector<uint8_t> file =
        testing::with_exif_and_private_tag(testing::make_tiff({c.page, second}, c.big_endian, c.big_tiff));
    const TiffStructure source = structure_of(file);
    ASSERT_EQ(source.pages.size(), 2u);
    for (const int rotation : {90, 180, 270}) {
      SCOPED_TRACE(std::string(c.name) + ", turned by " + std::to_string(rotation));
      // The same source file is rewritten once for each of the three turns.
      const std::vector<uint8_t> out = rewritten(file, {rotation, 0});
      ASSERT_FALSE(out.empty());
      const TiffStructure result = structure_of(out);
      ASSERT_EQ(result.pages.size(), 2u);
      EXPECT_EQ(result.little_endian, source.little_endian);
      EXPECT_EQ(result.big_tiff, source.big_tiff);
      // Decoded samples are compared rather than bytes, so the turned page may be coded afresh as
      // long as its pixels match.
      expect_turned(testing::read_raw_page(file, 0), testing::read_raw_page(out, 0), rotation);
      // The kept page is compared as a whole structure, entries and strips or tiles alike.
      EXPECT_TRUE(result.pages[1] == source.pages[1]) << "the page kept changed";

      // Every source tag outside the layout set must reappear with the same value and the same
      // child directories, such as the EXIF one. Under a quarter turn, the source's XResolution is
      // looked for as YResolution and the other way round.
      for (const TiffEntry& entry : source.pages[0].entries) {
        if (is_pixel_layout_tag(entry.tag)) continue;
        uint16_t tag = entry.tag;
        if (rotation != 180 && tag == kTagXResolution) tag = kTagYResolution;
        else if (rotation != 180 && tag == kTagYResolution) tag = kTagXResolution;
        const TiffEntry* kept = result.pages[0].find(tag);
        ASSERT_NE(kept, nullptr) << "tag " << entry.tag << " lost";
        EXPECT_EQ(kept->value, entry.value) << "tag " << entry.tag;
        EXPECT_TRUE(kept->children == entry.children) << "tag " << entry.tag;
      }
      // The checker must accept a correct rewrite with an empty string; the last argument says the
      // rewrite was not tag-only.
      EXPECT_EQ(tiff_rewrite_difference(file, out, {rotation, 0}, false), "");
    }
  }
}

// Returns 0 when the page has no Orientation tag. The value is read as its two first bytes, low
// byte first, which assumes a little-endian file as the other byte readers in these tests do.
int orientation_in(const std::vector<uint8_t>& file, int page) {
  const TiffStructure structure = structure_of(file);
  const TiffEntry* entry = structure.pages.at(static_cast<size_t>(page)).find(kTagOrientation);
  return entry == nullptr ? 0 : entry->value[0] | entry->value[1] << 8;
}

// Where the Orientation tag alone can show the page the right way up, only it changes;
// orientations the kit does not show as meant are refused.
TEST(RewriteTiff, OrientationTags) {
  // `samples_kept` is the expected result of `same_blocks`: true when the strips or tiles were
  // left as they were.
  struct Case {
    const char* name;
    uint16_t orientation;
    int rotation;
    bool tag_only;
    int orientation_after;  // 0: refused
    bool samples_kept;
  };
  // A page stored upside down (BOTRIGHT) and turned by 180 needs only its tag set to TOPLEFT, even
  // without `tag_only`. An upright page turned without `tag_only` gets its samples rewritten and
  // keeps TOPLEFT. Transposed orientations, and quarter turns by tag alone, must be refused.
  const Case cases[] = {
      {"stored turned, shown upside down", ORIENTATION_BOTRIGHT, 180, false, ORIENTATION_TOPLEFT, true},
      {"upright, turned by its tag", ORIENTATION_TOPLEFT, 180, true, ORIENTATION_BOTRIGHT, true},
      {"mirrored, turned by its tag", ORIENTATION_TOPRIGHT, 180, true, ORIENTATION_BOTLEFT, true},
      {"upright, turned", ORIENTATION_TOPLEFT, 180, false, ORIENTATION_TOPLEFT, false},
      {"transposed", ORIENTATION_LEFTTOP, 180, false, 0, false},
      {"a quarter turn by the tag", ORIENTATION_TOPLEFT, 90, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffFixturePage page = layout(37, 21, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
    page.orientation = c.orientation;
    const std::vector<uint8_t> file = testing::make_tiff({page});
    TiffRewriteOptions options;
    options.orientation_tag_only = c.tag_only;
    std::vector<uint8_t> out;
    std::string note, error;
    const bool ok = rewrite_tiff(file, {c.rotation}, options, &out, &note, &error);
    // The rewrite must succeed exactly when a resulting orientation is expected. A refusal must
    // leave `out` empty and name Orientation in its error.
    ASSERT_EQ(ok, c.orientation_after != 0) << error;
    if (!ok) {
      EXPECT_TRUE(out.empty());
      EXPECT_NE(error.find("Orientation"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(orientation_in(out, 0), c.orientation_after);
    EXPECT_EQ(same_blocks(structure_of(file).pages[0], structure_of(out).pages[0]), c.samples_kept);
    EXPECT_EQ(tiff_rewrite_difference(file, out, {c.rotation}, c.tag_only), "");
  }
}

// The structure check names what a faulty rewrite changed.
TEST(RewriteTiff, TheDifferenceNamesWhatChanged) {
  // Two identical LZW pages; the good rewrite turns only the first by 180.
  const TiffFixturePage page = layout(40, 20, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
  const std::vector<uint8_t> file = testing::with_exif_and_private_tag(testing::make_tiff({page, page}));
  // Each case damages a parsed copy of this good output, writes it back, and expects the checker's
  // message to begin with the given text, since `rfind` at position 0 tests for a prefix.
  const std::vector<uint8_t> good = rewritten(file, {180, 0});
  struct Case {
    const char* name;
    void (*fault)(TiffStructure*);
    const char* difference;
  };
  const Case cases[] = {
      {"a kept page's description changed",
       [](TiffStructure* s) { s->pages[1].entries[0].value.assign({'x', 0}); },
       "page 2 of 2: tag "},
      {"the turned page lost its XMP",
       [](TiffStructure* s) {
         auto& e = s->pages[0].entries;
         // Removes every entry with tag 700 from the turned page.
         e.erase(std::remove_if(e.begin(), e.end(), [](const TiffEntry& t) { return t.tag == 700; }), e.end());
       },
       "page 1 of 2: tag 700 is missing"},
      {"a tag was added to the turned page",
       [](TiffStructure* s) { s->pages[0].entries.push_back(TiffEntry{65001, 1, 1, {7}, {}}); },
       "page 1 of 2: tag 65001 was not meant"},
      {"a kept page's strips were re-coded",
       [](TiffStructure* s) { s->pages[1].blocks = s->pages[0].blocks; },
       "page 2 of 2: its strips or tiles differ"},
      {"the EXIF directory of the turned page changed",
       [](TiffStructure* s) {
         for (TiffEntry& e : s->pages[0].entries) {
           // Alters the first byte of the first entry in the turned page's EXIF child directory;
           // the checker reports this against the parent tag 34665.
           if (e.tag == kTagExifIfd) e.children[0].entries[0].value[0] = '1';
         }
       },
       "page 1 of 2: tag 34665 differs"},
      {"a page was dropped", [](TiffStructure* s) { s->pages.pop_back(); }, "1 pages, expected 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffStructure structure = structure_of(good);
    c.fault(&structure);
    std::vector<uint8_t> damaged;
    std::string error;
    ASSERT_TRUE(write_tiff_structure(structure, &damaged, &error)) << error;
    const std::string difference = tiff_rewrite_difference(file, damaged, {180, 0}, false);
    // Only the start of the message is fixed; the rest, such as the exact tag, may follow.
    EXPECT_EQ(difference.rfind(c.difference, 0), 0u) << difference;
  }
}

// Structures that libtiff might read in part are refused whole.
TEST(TiffStructure, RefusesDamagedStructures) {
  // Builds a valid two-page little-endian file, then damages copies of it at byte offsets found by
  // walking the classic TIFF header.
  const TiffFixturePage page = layout(40, 20, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
  const std::vector<uint8_t> file = testing::make_tiff({page, page});
  const auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
  };
  const auto put32 = [](std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  // The first directory's offset sits at byte 4, the directory opens with a two-byte entry count,
  // and each entry takes 12 bytes before the four-byte link to the next page. With `first` = 8 and
  // 15 entries, `next_at` = 8 + 2 + 180 = 190.
  const uint32_t first = u32(file, 4);
  const size_t entries = static_cast<size_t>(file[first] | file[first + 1] << 8);
  const size_t next_at = first + 2 + entries * 12;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> loop = file;
  // The first page's next link now points back at the first page itself.
  put32(&loop, next_at, first);
  cases.push_back({"a page links back to itself", loop, "a directory link loops back"});
  std::vector<uint8_t> away = file;
  put32(&away, next_at, static_cast<uint32_t>(file.size() + 100));
  cases.push_back({"a link leaves the file", away, "the link to the next page leads beyond"});
  std::vector<uint8_t> unknown_type = file;
  // An entry holds its tag in bytes 0–1 and its type in bytes 2–3; only the low type byte is set
  // here.
  unknown_type[first + 2 + 2] = 99;  // the first entry's type
  cases.push_back({"an entry of no TIFF type", unknown_type, "which TIFF does not define"});
  // Keeps the count and only the first 18 bytes of the first directory.
  std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(first + 20));
  cases.push_back({"the file is cut in its first directory", cut, "does not fit the file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffStructure structure;
    std::string error;
    EXPECT_FALSE(read_tiff_structure(c.bytes, &structure, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    std::vector<uint8_t> out;
    std::string note;
    // The rewrite must refuse the same files, here with default options.
    EXPECT_FALSE(rewrite_tiff(c.bytes, {180, 0}, {}, &out, &note, &error));
  }
}

// Pages read one after another, or in any order, are those load_from_memory reads.
TEST(PageReader, ReadsThePagesLoadFromMemoryReads) {
  // Five pages from 20 by 10 up to 24 by 14, each with its own seed, so reading the wrong page
  // shows up in the width or the rows.
  std::vector<TiffFixturePage> pages;
  for (uint32_t i = 0; i < 5; ++i) {
    TiffFixturePage page = layout(20 + i, 10 + i, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    page.seed = i + 1;
    pages.push_back(page);
  }
  const std::vector<uint8_t> file = testing::make_tiff(pages);
  PageReader reader(file, kFormatUnknown);
  // The order first runs forward, then jumps back and skips pages, so the reader must handle
  // out-of-order requests.
  for (const int p : {0, 1, 2, 3, 4, 2, 0, 4, 3}) {
    SCOPED_TRACE(p);
    Image read, loaded;
    ASSERT_TRUE(reader.read(p, &read)) << read.last_error();
    ASSERT_TRUE(loaded.load_from_memory(file, kFormatUnknown, p));
    ASSERT_EQ(read.width(), loaded.width());
    // `page_index` counts from 0 here, while error messages count pages from 1.
    EXPECT_EQ(read.source().page_index, p);
    EXPECT_EQ(read.source().page_count, 5);
    for (int y = 0; y < read.height(); ++y) {
      ASSERT_EQ(std::vector<uint8_t>(read.row(y), read.row(y) + read.width()),
                std::vector<uint8_t>(loaded.row(y), loaded.row(y) + loaded.width()));
    }
  }
  Image missing;
  // Index 5 lies past the last page; the message names it as page 6.
  EXPECT_FALSE(reader.read(5, &missing));
  EXPECT_NE(missing.last_error().find("no page 6"), std::string::npos) << missing.last_error();
  Image again;
  // A failed read must not stop the reader from serving later pages.
  EXPECT_TRUE(reader.read(1, &again)) << again.last_error();
}

}  // namespace
}  // namespace imaging
