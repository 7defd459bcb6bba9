// Drives the built orvane program as a user would: pages of real text are rendered, written
// in several file types by the usual converters (netpbm, libtiff's tiffcp, cjpeg), and the
// program's output lines, exit status and written files are checked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image.h"
#include "text_page.h"
#include "tiff_layout.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command line in folder; stdout and stderr are caught separately.
ToolRun shell(const fs::path& folder, const std::string& command) {
  const fs::path out = folder / ".stdout";
  const fs::path err = folder / ".stderr";
  const std::string line = "cd " + quote(folder.string()) + " && { " + command + "; } >" +
                           quote(out.string()) + " 2>" + quote(err.string());
  const int status = std::system(line.c_str());
  ToolRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_text(out);
  run.err = read_text(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Runs the tool with the arguments (already quoted where needed) in folder.
ToolRun orvane(const fs::path& folder, const std::string& arguments, const std::string& before = "") {
  return shell(folder, before + quote(ORVANE_TOOL) + " " + arguments);
}

std::vector<json> json_lines(const std::string& text) {
  std::vector<json> objects;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) objects.push_back(json::parse(line));  // throws if not JSON
  return objects;
}

std::string file_bytes(const fs::path& path) { return read_text(path); }

// Writes a grey (P5) or colour (P6) netpbm file of the page in the given ink and paper.
void write_pnm(const textpage::BilevelPage& page, const fs::path& path, bool colour,
               imaging::Rgb ink, imaging::Rgb paper) {
  std::ofstream out(path, std::ios::binary);
  out << (colour ? "P6\n" : "P5\n") << page.width << " " << page.height << "\n255\n";
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const imaging::Rgb c = page.ink(x, y) ? ink : paper;
      if (colour) {
        out.put(static_cast<char>(c.red)).put(static_cast<char>(c.green)).put(static_cast<char>(c.blue));
      } else {
        out.put(static_cast<char>(c.red));
      }
    }
  }
}

struct TiffPage {
  uint32_t width = 0, height = 0;
  uint16_t compression = 0, photometric = 0, bits = 0;
  float x_resolution = 0, y_resolution = 0;
};

std::vector<TiffPage> tiff_pages(const fs::path& path) {
  std::vector<TiffPage> pages;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return pages;
  do {
    TiffPage page;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &page.bits);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.x_resolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.y_resolution);
    pages.push_back(page);
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  return pages;
}

imaging::Image load(const fs::path& path, int page = 0) {
  imaging::Image image;
  image.load(path.string(), 0, page);
  return image;
}

// Number of pixels whose colours differ by more than tolerance in any channel; -1 when the
// sizes differ or an image is missing.
int64_t differing_pixels(const imaging::Image& a, const imaging::Image& b, int tolerance = 0) {
  if (!a.is_valid() || !b.is_valid() || a.width() != b.width() || a.height() != b.height()) {
    return -1;
  }
  int64_t count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const imaging::Rgb p = a.pixel_color(x, y);
      const imaging::Rgb q = b.pixel_color(x, y);
      if (std::abs(p.red - q.red) > tolerance || std::abs(p.green - q.green) > tolerance ||
          std::abs(p.blue - q.blue) > tolerance) {
        ++count;
      }
    }
  }
  return count;
}

// Files made once for every test: the same text page upright ("up") and turned ("down").
class OrvaneTool : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/orvane-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    fixtures_ = pattern;
    const fs::path& f = fixtures_;

    textpage::TextPageSpec spec;
    spec.width = 1240;  // a third of an A4 page at 300 dpi, a multiple of 8
    spec.height = 1104;
    spec.margin = 100;
    spec.point_size = 8;  // lines enough for the marks of the default decision to count
    const textpage::BilevelPage up = textpage::render_text_page(spec);
    ASSERT_GT(up.width, 0) << "no DejaVu font";
    const textpage::BilevelPage down = textpage::turn_half(up);
    textpage::BilevelPage blank = up;
    std::fill(blank.bits.begin(), blank.bits.end(), uint8_t{0});
    spec.width = 1236;  // not a whole number of 8 × 8 JPEG blocks
    spec.height = 1100;
    const textpage::BilevelPage odd_down = textpage::turn_half(textpage::render_text_page(spec));

    ASSERT_TRUE(textpage::write_pbm(up, (f / "up.pbm").string()));
    ASSERT_TRUE(textpage::write_pbm(down, (f / "down.pbm").string()));
    ASSERT_TRUE(textpage::write_pbm(blank, (f / "blank.pbm").string()));
    const imaging::Rgb black{0, 0, 0}, white{255, 255, 255};
    write_pnm(up, f / "up.pgm", false, {40, 40, 40}, {225, 225, 225});
    write_pnm(down, f / "down.pgm", false, {40, 40, 40}, {225, 225, 225});
    write_pnm(down, f / "down.ppm", true, {20, 30, 120}, {250, 240, 210});
    write_pnm(odd_down, f / "odd_down.pgm", false, black, white);

    const char* const commands[] = {
        "pamtotiff -g4 -xresolution 300 -yresolution 300 up.pbm > up.tif",
        "pamtotiff -g4 -xresolution 300 -yresolution 300 down.pbm > down.tif",
        "pamtotiff -lzw -xresolution 200 -yresolution 200 down.pbm > down_lzw.tif",
        "pamtotiff -g4 -xresolution 300 -yresolution 300 blank.pbm > blank.tif",
        // Pages: upright G4, upside-down LZW at 200 dpi, blank G4, upside-down G4.
        "tiffcp up.tif down_lzw.tif blank.tif down.tif multi.tif",
        "pnmtopng up.pbm > up.png",
        "pnmtopng down.pbm > down.png",
        "pnmtopng down.pgm > down_grey.png",
        "pnmtopng down.ppm > down_colour.png",
        "ppmtobmp -bpp=1 down.pbm > down.bmp",
        "ppmtobmp -bpp=1 up.pbm > up.bmp",
        "cjpeg -grayscale -quality 90 down.pgm > down.jpg",
        "cjpeg -grayscale -quality 90 up.pgm > up.jpg",
        "cjpeg -grayscale -quality 90 odd_down.pgm > odd_down.jpg",
    };
    for (const char* command : commands) {
      const ToolRun run = shell(f, command);
      ASSERT_EQ(run.exit_code, 0) << command << ": " << run.err;
    }
  }
  static void TearDownTestSuite() { fs::remove_all(fixtures_); }

  void SetUp() override {
    work_ = fixtures_ / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  // Copies fixtures into this test's folder.
  void take(std::initializer_list<const char*> names) {
    for (const char* name : names) fs::copy_file(fixtures_ / name, work_ / name);
  }

  static fs::path fixtures_;
  fs::path work_;
};

fs::path OrvaneTool::fixtures_;

// Verdict of every page of the files, by "file:page".
std::map<std::string, json> by_page(const std::vector<json>& lines) {
  std::map<std::string, json> pages;
  for (const json& line : lines) {
    pages[line["file"].get<std::string>() + ":" + std::to_string(line["page"].get<int>())] = line;
  }
  return pages;
}

TEST_F(OrvaneTool, DetectFindsTheTurnedPagesOfEveryFileType) {
  take({"up.tif", "down.tif", "multi.tif", "up.png", "down.png", "down_grey.png",
        "down_colour.png", "up.pbm", "down.pbm", "up.bmp", "down.bmp", "up.jpg", "down.jpg",
        "blank.pbm"});
  const ToolRun run = orvane(work_, "detect --json -j 2 up.tif down.tif multi.tif up.png down.png "
                                "down_grey.png down_colour.png up.pbm down.pbm up.bmp down.bmp "
                                "up.jpg down.jpg blank.pbm");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<json> lines;
  ASSERT_NO_THROW(lines = json_lines(run.out)) << run.out;
  ASSERT_EQ(lines.size(), 17u) << run.out;  // 13 single pages and 4 of multi.tif
  EXPECT_EQ(lines[0]["file"], "up.tif");     // in the order of the arguments
  EXPECT_EQ(lines[16]["file"], "blank.pbm");

  const std::map<std::string, std::string> expected = {
      {"up.tif:1", "upright"},       {"down.tif:1", "upside-down"},
      {"multi.tif:1", "upright"},    {"multi.tif:2", "upside-down"},
      {"multi.tif:3", "none"},       {"multi.tif:4", "upside-down"},
      {"up.png:1", "upright"},       {"down.png:1", "upside-down"},
      {"down_grey.png:1", "upside-down"}, {"down_colour.png:1", "upside-down"},
      {"up.pbm:1", "upright"},       {"down.pbm:1", "upside-down"},
      {"up.bmp:1", "upright"},       {"down.bmp:1", "upside-down"},
      {"up.jpg:1", "upright"},       {"down.jpg:1", "upside-down"},
      {"blank.pbm:1", "none"},
  };
  const std::map<std::string, json> pages = by_page(lines);
  for (const auto& [key, verdict] : expected) {
    ASSERT_TRUE(pages.count(key)) << key;
    const json& page = pages.at(key);
    EXPECT_EQ(page["verdict"], verdict) << key;
    const int f = page["first_row_disagreements"];
    const int l = page["last_row_disagreements"];
    // The default decision agrees with the library's rule on this English page.
    EXPECT_EQ(page["library_verdict"], verdict) << key;
    if (verdict == "none") {
      EXPECT_EQ(page["reason"], "no ink") << key;
      continue;
    }
    EXPECT_TRUE(page["reason"].is_null()) << key;
    EXPECT_EQ(verdict == "upside-down", l < f) << key;
    EXPECT_GT(page["confidence"].get<double>(), 0.0) << key;
    EXPECT_LT(page["confidence"].get<double>(), 1.0) << key;
    EXPECT_GE(page["milliseconds"].get<double>(), 0.0);
  }
  // The same page in another file type gives the same counters.
  EXPECT_EQ(pages.at("down.tif:1")["first_row_disagreements"],
            pages.at("down.bmp:1")["first_row_disagreements"]);
  EXPECT_EQ(pages.at("up.png:1")["last_row_disagreements"],
            pages.at("multi.tif:1")["last_row_disagreements"]);

  // Plain lines name the verdict and the reason; the summary goes to standard error.
  const ToolRun text = orvane(work_, "detect blank.pbm down.tif");
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_NE(text.out.find("blank.pbm\t1\tnone (no ink)\t"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("down.tif\t1\tupside-down\t"), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("2 pages read: 0 upright, 1 upside-down, 1 no decision"),
            std::string::npos) << text.err;
}

TEST_F(OrvaneTool, FixTurnsPagesLosslesslyAndCopiesUprightFiles) {
  take({"up.tif", "down.tif", "up.png", "down.png", "down_grey.png", "down_colour.png",
        "down.pbm", "down.bmp", "blank.pbm"});
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(work_)) {
    before[entry.path().filename()] = file_bytes(entry.path());
  }
  const ToolRun run = orvane(work_, "fix --json -d out up.tif down.tif up.png down.png "
                                "down_grey.png down_colour.png down.pbm down.bmp blank.pbm");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::map<std::string, json> pages = by_page(json_lines(run.out));
  EXPECT_EQ(pages.at("down.tif:1")["action"], "turned");
  EXPECT_EQ(pages.at("down.tif:1")["output"], "out/down.tif");
  EXPECT_EQ(pages.at("up.tif:1")["action"], "kept");
  EXPECT_EQ(pages.at("blank.pbm:1")["action"], "kept");

  // The inputs are untouched.
  for (const auto& [name, bytes] : before) EXPECT_EQ(file_bytes(work_ / name), bytes) << name;
  // Files with nothing to turn are copied byte for byte.
  for (const char* name : {"up.tif", "up.png", "blank.pbm"}) {
    EXPECT_EQ(file_bytes(work_ / "out" / name), before[name]) << name;
  }
  // Turned pages are the upright page, pixel for pixel, in the input's own file type.
  const imaging::Image up = load(fixtures_ / "up.pbm");
  for (const char* name : {"down.tif", "down.png", "down.pbm", "down.bmp"}) {
    const imaging::Image fixed = load(work_ / "out" / name);
    EXPECT_EQ(fixed.bits_per_pixel(), 1) << name;
    EXPECT_EQ(fixed.source().format, load(work_ / name).source().format) << name;
    EXPECT_EQ(differing_pixels(fixed, up), 0) << name;
  }
  // Grey and colour pages keep their own pixels and depth, turned.
  for (const char* name : {"down_grey.png", "down_colour.png"}) {
    imaging::Image original = load(work_ / name);
    const imaging::Image fixed = load(work_ / "out" / name);
    EXPECT_EQ(fixed.bits_per_pixel(), original.bits_per_pixel()) << name;
    original.turn_half();
    EXPECT_EQ(differing_pixels(fixed, original), 0) << name;
  }
  // A G4 page stays G4 at its resolution.
  const std::vector<TiffPage> tiff = tiff_pages(work_ / "out" / "down.tif");
  ASSERT_EQ(tiff.size(), 1u);
  EXPECT_EQ(tiff[0].compression, COMPRESSION_CCITTFAX4);
  EXPECT_FLOAT_EQ(tiff[0].x_resolution, 300.0f);
  EXPECT_FLOAT_EQ(tiff[0].y_resolution, 300.0f);

  // Fixing the fixed files finds nothing more to turn.
  const ToolRun again = orvane(work_ / "out", "detect --json down.tif down.png down.bmp down.pbm");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  for (const json& page : json_lines(again.out)) EXPECT_EQ(page["verdict"], "upright") << page;
}

TEST_F(OrvaneTool, MultiPageTiffKeepsEachPagesOrderCompressionAndResolution) {
  take({"multi.tif"});
  const ToolRun run = orvane(work_, "fix --json -o fixed.tif multi.tif");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 4u);
  const char* const actions[] = {"kept", "turned", "kept", "turned"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i]["page"], i + 1);
    EXPECT_EQ(lines[i]["action"], actions[i]) << i;
  }

  const std::vector<TiffPage> in = tiff_pages(work_ / "multi.tif");
  const std::vector<TiffPage> out = tiff_pages(work_ / "fixed.tif");
  ASSERT_EQ(in.size(), 4u);
  ASSERT_EQ(out.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].compression, in[i].compression) << "page " << i + 1;
    EXPECT_EQ(out[i].bits, 1) << "page " << i + 1;
    EXPECT_FLOAT_EQ(out[i].x_resolution, in[i].x_resolution) << "page " << i + 1;
    EXPECT_FLOAT_EQ(out[i].y_resolution, in[i].y_resolution) << "page " << i + 1;
  }
  EXPECT_EQ(out[1].compression, COMPRESSION_LZW);
  EXPECT_FLOAT_EQ(out[1].x_resolution, 200.0f);

  const imaging::Image up = load(fixtures_ / "up.pbm");
  const imaging::Image blank = load(fixtures_ / "blank.pbm");
  EXPECT_EQ(differing_pixels(load(work_ / "fixed.tif", 0), up), 0);
  EXPECT_EQ(differing_pixels(load(work_ / "fixed.tif", 1), up), 0);
  EXPECT_EQ(differing_pixels(load(work_ / "fixed.tif", 2), blank), 0);
  EXPECT_EQ(differing_pixels(load(work_ / "fixed.tif", 3), up), 0);
}

TEST_F(OrvaneTool, JpegIsTurnedWithoutReencodingWhenItsBlocksAllowIt) {
  take({"down.jpg", "odd_down.jpg"});
  const ToolRun run = orvane(work_, "fix --json -d out down.jpg odd_down.jpg");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::map<std::string, json> pages = by_page(json_lines(run.out));
  const json& whole = pages.at("down.jpg:1");
  const json& odd = pages.at("odd_down.jpg:1");
  EXPECT_EQ(whole["action"], "turned");
  EXPECT_FALSE(whole.contains("note")) << whole;
  EXPECT_EQ(odd["action"], "turned");
  ASSERT_TRUE(odd.contains("note")) << odd;
  EXPECT_NE(odd["note"].get<std::string>().find("re-encoded"), std::string::npos);

  // The lossless turn moves the coded blocks: decoding gives the turned pixels of the input
  // (up to the rounding of the inverse DCT), and the file stays about the same size (a few
  // per cent smaller: the blocks are written with Huffman tables made for them, where the
  // kit's writer uses the standard ones).
  imaging::Image original = load(work_ / "down.jpg");
  original.turn_half();
  const imaging::Image fixed = load(work_ / "out" / "down.jpg");
  EXPECT_EQ(differing_pixels(fixed, original, 1), 0);
  const double ratio = double(fs::file_size(work_ / "out" / "down.jpg")) /
                       double(fs::file_size(work_ / "down.jpg"));
  EXPECT_GT(ratio, 0.85);
  EXPECT_LT(ratio, 1.02);

  const ToolRun check = orvane(work_ / "out", "detect --json down.jpg odd_down.jpg");
  for (const json& page : json_lines(check.out)) EXPECT_EQ(page["verdict"], "upright") << page;
}

TEST_F(OrvaneTool, InPlaceReplacesOnlyWhatTurnsAndDryRunWritesNothing) {
  take({"up.tif", "down.tif", "down.png"});
  const std::string up_before = file_bytes(work_ / "up.tif");
  const std::string down_before = file_bytes(work_ / "down.tif");

  ToolRun run = orvane(work_, "fix --dry-run up.tif down.tif");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("down.tif\t1\tupside-down\trotation=180\twould turn"), std::string::npos) << run.out;
  EXPECT_EQ(file_bytes(work_ / "down.tif"), down_before);

  // Nothing reaches a confidence of 1: every page is kept.
  run = orvane(work_, "fix --in-place --min-confidence 1 --json down.tif");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(json_lines(run.out).at(0)["action"], "kept");
  EXPECT_EQ(file_bytes(work_ / "down.tif"), down_before);

  run = orvane(work_, "fix --in-place up.tif down.tif down.png");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(file_bytes(work_ / "up.tif"), up_before);
  EXPECT_NE(file_bytes(work_ / "down.tif"), down_before);
  EXPECT_EQ(differing_pixels(load(work_ / "down.tif"), load(fixtures_ / "up.pbm")), 0);
  EXPECT_EQ(differing_pixels(load(work_ / "down.png"), load(fixtures_ / "up.pbm")), 0);
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names.size(), 3u);
}

// A write that fails midway (here: the file size limit is reached while the new file is
// written) leaves the target exactly as it was, and the run reports the failure.
TEST_F(OrvaneTool, FailedWriteLeavesTheTargetAsItWas) {
  take({"down.tif", "down.jpg", "up.tif"});
  fs::copy_file(work_ / "up.tif", work_ / "old_copy.tif");
  ASSERT_GT(fs::file_size(work_ / "down.tif"), 8 * 1024u);
  ASSERT_GT(fs::file_size(work_ / "down.jpg"), 8 * 1024u);
  std::map<std::string, std::string> before;
  for (const char* name : {"down.tif", "down.jpg", "old_copy.tif"}) {
    before[name] = file_bytes(work_ / name);
  }
  // SIGXFSZ ignored: the write fails with EFBIG once the file reaches 8 KiB.
  const std::string limit = "trap '' XFSZ; ulimit -f 8; ";
  ToolRun run = orvane(work_, "fix --in-place down.tif down.jpg", limit);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("orvane: down.tif: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("orvane: down.jpg: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("orvane: 2 files, 2 pages read: 0 turned, 0 kept; 2 failed"),
            std::string::npos) << run.err;
  // A byte copy over an existing output fails the same way.
  fs::create_directories(work_ / "out");
  fs::copy_file(work_ / "old_copy.tif", work_ / "out" / "up.tif");
  run = orvane(work_, "fix -d out up.tif", "trap '' XFSZ; ulimit -f 4; ");
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // Same bytes as before, and no temporary file left in the folder.
  EXPECT_EQ(file_bytes(work_ / "out" / "up.tif"), before["old_copy.tif"]);
  for (const auto& [name, bytes] : before) EXPECT_EQ(file_bytes(work_ / name), bytes) << name;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(work_)) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 5u);
}

// Stopped in the middle of a batch, the tool finishes the file under way and starts no new
// one: every output present is complete, and no temporary file is left.
TEST_F(OrvaneTool, InterruptedBatchLeavesOnlyWholeFiles) {
  fs::create_directories(work_ / "in");
  constexpr int kFiles = 60;
  for (int i = 0; i < kFiles; ++i) {
    fs::copy_file(fixtures_ / "down.tif", work_ / "in" / ("p" + std::to_string(100 + i) + ".tif"));
  }
  const ToolRun run = orvane(work_, "fix -q -j 1 -d out in/*.tif > /dev/null & pid=$!; sleep 0.3; "
                                    "kill -TERM $pid; wait $pid; echo \"exit $?\" >&2; true");
  // 143: the signal came before the program had started (a very busy machine).
  const bool handled = run.err.find("exit 130") != std::string::npos;
  const bool stopped = handled || run.err.find("exit 143") != std::string::npos;
  EXPECT_TRUE(stopped || run.err.find("exit 0") != std::string::npos) << run.err;
  if (handled) {
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  }

  const imaging::Image up = load(fixtures_ / "up.pbm");
  int outputs = 0;
  fs::create_directories(work_ / "out");  // when stopped before the first file was written
  for (const auto& entry : fs::directory_iterator(work_ / "out")) {
    ++outputs;
    EXPECT_EQ(entry.path().extension(), ".tif") << entry.path();
    EXPECT_EQ(differing_pixels(load(entry.path()), up), 0) << entry.path();
  }
  EXPECT_EQ(stopped, outputs < kFiles) << outputs;
}

TEST_F(OrvaneTool, BadFilesAreNamedAndTheOthersGoOn) {
  take({"down.tif", "up.png"});
  {
    std::ofstream(work_ / "notes.png") << "not a picture at all";
    const std::string tiff = file_bytes(work_ / "down.tif");
    std::ofstream(work_ / "cut.tif", std::ios::binary) << tiff.substr(0, tiff.size() / 3);
    std::ofstream(work_ / "empty.bmp");
  }
  const ToolRun run = orvane(work_, "fix --json -d out notes.png down.tif missing.tif cut.tif "
                                "empty.bmp up.png");
  EXPECT_EQ(run.exit_code, 1);
  for (const char* name : {"notes.png", "missing.tif", "cut.tif", "empty.bmp"}) {
    EXPECT_NE(run.err.find(std::string("orvane: ") + name + ": "), std::string::npos)
        << name << "\n" << run.err;
  }
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
  std::vector<json> lines;
  ASSERT_NO_THROW(lines = json_lines(run.out)) << run.out;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["file"], "down.tif");
  EXPECT_EQ(lines[1]["file"], "up.png");
  EXPECT_TRUE(fs::exists(work_ / "out" / "down.tif"));
  EXPECT_TRUE(fs::exists(work_ / "out" / "up.png"));
  EXPECT_FALSE(fs::exists(work_ / "out" / "cut.tif"));
  EXPECT_NE(run.err.find("2 pages read: 1 turned, 1 kept; 4 failed"), std::string::npos) << run.err;

  // -o naming another file type is refused rather than writing a TIFF called .png.
  const ToolRun renamed = orvane(work_, "fix down.tif -o turned.png");
  EXPECT_EQ(renamed.exit_code, 1);
  EXPECT_NE(renamed.err.find("orvane: down.tif: the output turned.png would have another file type"),
            std::string::npos) << renamed.err;
  EXPECT_FALSE(fs::exists(work_ / "turned.png"));
}

TEST_F(OrvaneTool, FoldersRecursionAndParallelWorkersGiveTheSameResult) {
  fs::create_directories(work_ / "scans" / "box2");
  fs::copy_file(fixtures_ / "down.tif", work_ / "scans" / "a.tif");
  fs::copy_file(fixtures_ / "up.png", work_ / "scans" / "b.png");
  fs::copy_file(fixtures_ / "down.bmp", work_ / "scans" / "box2" / "c.bmp");
  fs::copy_file(fixtures_ / "multi.tif", work_ / "scans" / "box2" / "d.tif");

  ToolRun folder = orvane(work_, "detect scans");
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_NE(folder.err.find("orvane: scans: is a folder (use -r)"), std::string::npos);

  const ToolRun one = orvane(work_, "fix -r -j 1 -d out1 scans");
  const ToolRun two = orvane(work_, "fix -r -j 2 -d out2 scans");
  ASSERT_EQ(one.exit_code, 0) << one.err;
  ASSERT_EQ(two.exit_code, 0) << two.err;
  // Same lines in the same order, apart from the times and the output folder.
  auto strip = [](std::string text) {
    std::string result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result += line.substr(0, line.rfind("\tconfidence")) + "\n";
    return result;
  };
  EXPECT_EQ(strip(one.out), strip(two.out));
  EXPECT_NE(one.out.find("scans/box2/d.tif\t4\tupside-down\trotation=180\tturned"), std::string::npos) << one.out;
  for (const char* name : {"a.tif", "b.png", "box2/c.bmp", "box2/d.tif"}) {
    EXPECT_EQ(file_bytes(work_ / "out1" / name), file_bytes(work_ / "out2" / name)) << name;
  }
}

TEST_F(OrvaneTool, UsageErrorsHelpAndVersion) {
  struct Case {
    const char* arguments;
    int exit_code;
    const char* in_stdout;
    const char* in_stderr;
  };
  const Case cases[] = {
      {"--version", 0, "orvane ", ""},
      {"--help", 0, "Usage: orvane COMMAND", ""},
      {"fix --help", 0, "--in-place", ""},
      {"fix --help", 0, "does not read back as written fails", ""},
      {"detect --help", 0, "--json", ""},
      {"explain --help", 0, "PICTURE", ""},
      {"", 2, "", "orvane: no command"},
      {"turn a.tif", 2, "", "orvane: unknown command"},
      {"fix a.tif", 2, "", "orvane: fix needs"},
      {"detect --bogus a.tif", 2, "", "unknown option"},
  };
  for (const Case& c : cases) {
    const ToolRun run = orvane(work_, c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments;
    EXPECT_NE(run.out.find(c.in_stdout), std::string::npos) << c.arguments << ": " << run.out;
    EXPECT_NE(run.err.find(c.in_stderr), std::string::npos) << c.arguments << ": " << run.err;
  }
}

// Cyrillic letters hang below the line more often than they rise above it: the library's
// rule reads an upright Russian page as upside down. The default decision reads its marks.
TEST_F(OrvaneTool, DefaultDecisionReadsCyrillicAndLibraryDecisionKeepsTheExportsRule) {
  textpage::TextPageSpec spec;  // a whole A4 page at 300 dpi
  spec.paragraphs = {
      "Городской архив хранит письма, счётные книги и печатные объявления небольшого "
      "портового города более чем за двести лет. Большая часть бумаги сохранилась хорошо, но "
      "на многих старых листах чернила выцвели, а служащие не всегда клали страницы "
      "правильной стороной вверх.",
      "Новый порядок простой: сначала каждую страницу проверяет программа, затем "
      "сомнительные листы смотрит человек. Такой подход экономит время архивистов и бережёт "
      "старые документы от лишних прикосновений; ещё он позволяет быстрее найти пропущенные "
      "листы.",
  };
  const textpage::BilevelPage up = textpage::render_text_page(spec);
  ASSERT_GT(up.width, 0);
  ASSERT_TRUE(textpage::write_pbm(up, (work_ / "ru_up.pbm").string()));
  ASSERT_TRUE(textpage::write_pbm(textpage::turn_half(up), (work_ / "ru_down.pbm").string()));

  ToolRun run = orvane(work_, "detect --json ru_up.pbm ru_down.pbm");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, json> pages = by_page(json_lines(run.out));
  EXPECT_EQ(pages.at("ru_up.pbm:1")["verdict"], "upright");
  EXPECT_EQ(pages.at("ru_up.pbm:1")["library_verdict"], "upside-down");
  EXPECT_EQ(pages.at("ru_down.pbm:1")["verdict"], "upside-down");
  EXPECT_EQ(pages.at("ru_down.pbm:1")["library_verdict"], "upright");

  // --decision library is the exports' rule: its verdict, its confidence |F - L| / (F + L).
  run = orvane(work_, "detect --json --decision library ru_up.pbm ru_down.pbm");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  pages = by_page(json_lines(run.out));
  for (const auto& [key, page] : pages) {
    EXPECT_EQ(page["verdict"], page["library_verdict"]) << key;
    const int f = page["first_row_disagreements"];
    const int l = page["last_row_disagreements"];
    EXPECT_EQ(page["verdict"] == "upside-down", l < f) << key;
    EXPECT_NEAR(page["confidence"].get<double>(), std::abs(f - l) / double(f + l), 1e-4) << key;
  }
  EXPECT_EQ(pages.at("ru_up.pbm:1")["verdict"], "upside-down");

  // fix turns only the turned page by default.
  run = orvane(work_, "fix --dry-run ru_up.pbm ru_down.pbm");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("ru_up.pbm\t1\tupright\trotation=0\twould keep"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ru_down.pbm\t1\tupside-down\trotation=180\twould turn"), std::string::npos) << run.out;
}

// Tesseract is opened (dlopen) only for --fallback tesseract, and the tool is not linked with
// it: the dynamic loader's own log (LD_DEBUG) names every library it looks for. Where
// libtesseract is missing the fallback stops before any file with the packages to install.
TEST_F(OrvaneTool, TesseractIsLoadedOnlyForTheFallback) {
  take({"up.pbm", "down.pbm"});
  ToolRun run = orvane(work_, "detect --json up.pbm down.pbm", "LD_DEBUG=libs ");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("libtesseract"), std::string::npos) << run.err;
  for (const json& page : json_lines(run.out)) {
    EXPECT_TRUE(page["decided_by"] == "letters" || page["decided_by"] == "cues" || page["decided_by"] == "model")
        << page;
    EXPECT_FALSE(page.contains("tesseract_confidence")) << page;
  }

  run = orvane(work_, "detect --json --fallback tesseract up.pbm down.pbm", "LD_DEBUG=libs ");
  EXPECT_NE(run.err.find("libtesseract.so.5"), std::string::npos) << run.err;
  if (run.exit_code != 0) {
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("orvane: --fallback tesseract: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("apt-get install"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    return;
  }
  const std::vector<json> pages = json_lines(run.out);
  ASSERT_EQ(pages.size(), 2u);
  for (const json& page : pages) {
    // Decided by the combined decision: Tesseract was not asked.
    EXPECT_NE(page["decided_by"], "tesseract") << page;
    EXPECT_TRUE(page["tesseract_orientation"].is_null()) << page;
    EXPECT_TRUE(page["tesseract_confidence"].is_null()) << page;
  }
}

TEST_F(OrvaneTool, ExplainDrawsTheLinesAndTheCountedPairs) {
  take({"down.tif", "blank.pbm"});
  const ToolRun run = orvane(work_, "explain --json down.tif -o why.png");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json page = json::parse(run.out);
  EXPECT_EQ(page["verdict"], "upside-down");

  const imaging::Image picture = load(work_ / "why.png");
  ASSERT_TRUE(picture.is_valid());
  EXPECT_EQ(picture.width(), 1240);
  EXPECT_EQ(picture.height(), 1104);
  int64_t red = 0, blue = 0, coloured = 0, band = 0, marks_above = 0, marks_below = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const imaging::Rgb c = picture.pixel_color(x, y);
      if (c == imaging::Rgb{230, 0, 0}) ++red;
      else if (c == imaging::Rgb{0, 60, 255}) ++blue;
      else if (c == imaging::Rgb{255, 244, 170}) ++band;
      else if (c == imaging::Rgb{0, 170, 0}) ++marks_above;
      else if (c == imaging::Rgb{255, 130, 0}) ++marks_below;
      else if (!(c.red == c.green && c.green == c.blue)) ++coloured;
    }
  }
  // Upside down: more pairs disagree at their lower edges (red) than at their upper (blue).
  EXPECT_GT(coloured, 10000);
  EXPECT_GT(red, 0);
  EXPECT_GT(red, blue);
  // The core bands are shaded, and the i dots, boxed, hang below the turned letters.
  EXPECT_GT(band, 10000);
  EXPECT_GT(marks_below, 0);
  EXPECT_GT(marks_below, marks_above);

  const ToolRun blank = orvane(work_, "explain blank.pbm -o blank.png");
  EXPECT_EQ(blank.exit_code, 0) << blank.err;
  EXPECT_NE(blank.out.find("none (no ink)"), std::string::npos);
  const ToolRun beyond = orvane(work_, "explain --page 2 down.tif -o x.png");
  EXPECT_EQ(beyond.exit_code, 1);
  EXPECT_NE(beyond.err.find("orvane: down.tif: has 1 page, not 2"), std::string::npos) << beyond.err;
}

// The scan may be the only copy: explain must not write its picture over it under any name.
TEST_F(OrvaneTool, ExplainNeverWritesOverItsInput) {
  take({"down.tif"});
  const std::string original = file_bytes(work_ / "down.tif");
  fs::create_symlink("down.tif", work_ / "link.png");
  fs::create_hard_link(work_ / "down.tif", work_ / "hard.png");
  struct Case {
    const char* picture;
    const char* message;
  };
  const Case cases[] = {
      {"down.tif", "orvane: down.tif: the picture down.tif would be a PNG file: name it .png"},
      {"link.png", "orvane: down.tif: the picture link.png would replace the input"},
      {"hard.png", "orvane: down.tif: the picture hard.png would replace the input"},
      {"why.jpg", "orvane: down.tif: the picture why.jpg would be a PNG file: name it .png"},
  };
  for (const Case& c : cases) {
    const ToolRun run = orvane(work_, std::string("explain down.tif -o ") + c.picture);
    EXPECT_EQ(run.exit_code, 1) << c.picture;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.picture << ": " << run.err;
    EXPECT_EQ(file_bytes(work_ / "down.tif"), original) << c.picture;
    EXPECT_TRUE(fs::is_symlink(work_ / "link.png"));
  }
  EXPECT_FALSE(fs::exists(work_ / "why.jpg"));

  // A PNG scan named again as its own picture, by another spelling of its path.
  take({"up.png"});
  const std::string png = file_bytes(work_ / "up.png");
  const ToolRun same = orvane(work_, "explain up.png -o ./up.png");
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_NE(same.err.find("orvane: up.png: the picture ./up.png would replace the input"),
            std::string::npos) << same.err;
  EXPECT_EQ(file_bytes(work_ / "up.png"), png);

  // A link to another picture is followed: the picture it points to is written, the link kept.
  std::ofstream(work_ / "old.png") << "an old picture";
  fs::create_symlink("old.png", work_ / "why.png");
  const ToolRun run = orvane(work_, "explain down.tif -o why.png");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(work_ / "why.png"));
  EXPECT_EQ(load(work_ / "old.png").width(), 1240);
}

// An uncompressed grey TGA (bottom-up, the format's default) of the page: TGA has no
// signature, so only the name says what the file holds.
bool ink_at(const imaging::Image& page, int x, int y) { return page.pixel_color(x, y).red < 128; }

void write_tga(const imaging::Image& page, const fs::path& path) {
  std::string tga(18, '\0');
  tga[2] = 3;  // uncompressed grey
  tga[12] = static_cast<char>(page.width() & 0xFF);
  tga[13] = static_cast<char>(page.width() >> 8);
  tga[14] = static_cast<char>(page.height() & 0xFF);
  tga[15] = static_cast<char>(page.height() >> 8);
  tga[16] = 8;
  for (int y = page.height() - 1; y >= 0; --y) {
    for (int x = 0; x < page.width(); ++x) tga += ink_at(page, x, y) ? '\0' : '\xff';
  }
  std::ofstream(path, std::ios::binary) << tga;
}

// A WBMP (type 0: a 1 bit is white) of the page; its sizes are multi-byte numbers.
void write_wbmp(const imaging::Image& page, const fs::path& path) {
  auto number = [](int value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    for (value >>= 7; value > 0; value >>= 7) {
      bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    }
    return bytes;
  };
  std::string wbmp = std::string(2, '\0') + number(page.width()) + number(page.height());
  for (int y = 0; y < page.height(); ++y) {
    std::string row(static_cast<size_t>((page.width() + 7) / 8), '\0');
    for (int x = 0; x < page.width(); ++x) {
      if (!ink_at(page, x, y)) row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
    wbmp += row;
  }
  std::ofstream(path, std::ios::binary) << wbmp;
}

TEST_F(OrvaneTool, EveryFormatTheKitReadsIsFoundByContentOrName) {
  const imaging::Image down = load(fixtures_ / "down.pbm");
  ASSERT_TRUE(down.is_valid());
  fs::create_directories(work_ / "scans");
  fs::copy_file(fixtures_ / "down.pbm", work_ / "scans" / "a.pbm");
  write_tga(down, work_ / "scans" / "b.tga");
  write_wbmp(down, work_ / "scans" / "c.WBMP");
  std::ofstream(work_ / "scans" / "d.pdf") << "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::ofstream(work_ / "scans" / "notes.txt") << "not a page";

  // -r takes every extension of the kit's codecs, in any case, and no other file.
  const ToolRun run = orvane(work_, "detect -r scans scans/d.pdf");
  EXPECT_EQ(run.exit_code, 1) << run.err;
  for (const char* name : {"scans/a.pbm", "scans/b.tga", "scans/c.WBMP"}) {
    EXPECT_NE(run.out.find(std::string(name) + "\t1\tupside-down"), std::string::npos)
        << name << "\n" << run.out << run.err;
  }
  EXPECT_EQ(run.out.find("notes.txt"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("notes.txt"), std::string::npos) << run.err;
  // A file that only begins like a PDF is read as one, and refused with the reason.
  EXPECT_NE(run.err.find("orvane: scans/d.pdf: not a readable PDF file"), std::string::npos) << run.err;
}

TEST_F(OrvaneTool, FileNamesWithControlBytesAreEscapedAndEveryInputIsReported) {
  const std::string tab = "tab\tname.pbm";
  const std::string escape = "esc\x1b[31m.pbm";
  const std::string latin1 = "caf\xe9.pbm";  // not UTF-8
  for (const std::string& name : {tab, escape, latin1}) {
    fs::copy_file(fixtures_ / "down.pbm", work_ / name);
  }
  const std::string missing = "gone\nfake.pbm";
  const std::string arguments = quote(tab) + " " + quote(escape) + " " + quote(missing);

  const ToolRun lines = orvane(work_, "detect " + arguments);
  EXPECT_EQ(lines.exit_code, 1);
  EXPECT_NE(lines.out.find("tab\\tname.pbm\t1\tupside-down"), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("esc\\x1b[31m.pbm\t1\tupside-down"), std::string::npos) << lines.out;
  EXPECT_EQ(lines.out.find('\x1b'), std::string::npos);
  EXPECT_NE(lines.err.find("orvane: gone\\nfake.pbm: No such file or directory\n"),
            std::string::npos) << lines.err;
  // Every result line has its eight fields.
  std::istringstream in(lines.out);
  std::string line;
  while (std::getline(in, line)) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7) << line;

  fs::create_directories(work_ / "scans");
  const ToolRun objects = orvane(work_, "detect --json " + arguments + " " + quote(latin1) +
                                            " scans");
  EXPECT_EQ(objects.exit_code, 1);
  std::vector<json> found;
  ASSERT_NO_THROW(found = json_lines(objects.out)) << objects.out;
  std::map<std::string, json> by_file;
  for (const json& object : found) by_file[object["file"].get<std::string>()] = object;
  ASSERT_EQ(by_file.size(), 5u) << objects.out;
  EXPECT_EQ(by_file.at(tab)["verdict"], "upside-down");
  EXPECT_FALSE(by_file.at(tab).contains("file_bytes"));
  EXPECT_EQ(by_file.at(missing)["error"], "No such file or directory");
  EXPECT_EQ(by_file.at("scans")["error"], "is a folder (use -r)");
  // The name that is not UTF-8 reads with U+FFFD, and its bytes name the file exactly.
  const json& cafe = by_file.at("caf\xef\xbf\xbd.pbm");
  EXPECT_EQ(cafe["verdict"], "upside-down");
  EXPECT_EQ(cafe["file_bytes"], "636166e92e70626d");
}

TEST_F(OrvaneTool, OutputNamedWithDashOFollowsLinksAndIsNeverADevice) {
  take({"down.pbm", "up.pbm"});
  fs::create_directories(work_ / "kept");
  fs::copy_file(fixtures_ / "up.pbm", work_ / "kept" / "old.pbm");
  fs::create_symlink("kept/old.pbm", work_ / "link.pbm");
  const ToolRun linked = orvane(work_, "fix down.pbm -o link.pbm");
  ASSERT_EQ(linked.exit_code, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(work_ / "link.pbm"));
  EXPECT_EQ(file_bytes(work_ / "kept" / "old.pbm"), file_bytes(work_ / "up.pbm"));

  ASSERT_EQ(::mkfifo((work_ / "pipe.pbm").c_str(), 0600), 0);
  const ToolRun piped = orvane(work_, "fix down.pbm -o pipe.pbm");
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_NE(piped.err.find("orvane: down.pbm: pipe.pbm: the output is a FIFO, not a regular file"),
            std::string::npos) << piped.err;
  EXPECT_EQ(fs::status(work_ / "pipe.pbm").type(), fs::file_type::fifo);
}

std::vector<uint8_t> bytes_of(const fs::path& path) {
  const std::string text = file_bytes(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void put_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The archive's only copy must not be rewritten without what libtiff could not read.
TEST_F(OrvaneTool, DamagedTiffIsRefusedByFixAndMarkedByDetect) {
  std::vector<uint8_t> looping = bytes_of(fixtures_ / "multi.tif");
  const std::vector<uint32_t> at = imaging::testing::tiff_directory_offsets(looping);
  ASSERT_EQ(at.size(), 4u);
  imaging::testing::set_next_directory(&looping, 1, at[1]);
  put_bytes(work_ / "looping.tif", looping);
  std::vector<uint8_t> blanked = bytes_of(fixtures_ / "down.tif");
  const imaging::testing::StripPlace strip = imaging::testing::largest_tiff_strip(blanked, 0);
  std::fill_n(blanked.begin() + strip.offset + strip.byte_count / 2, 64, uint8_t{0});
  put_bytes(work_ / "blanked.tif", blanked);

  const ToolRun fixed = orvane(work_, "fix --in-place looping.tif blanked.tif");
  EXPECT_EQ(fixed.exit_code, 1);
  EXPECT_EQ(fixed.out, "");
  EXPECT_NE(fixed.err.find("orvane: looping.tif: damaged TIFF page chain after page 2: "),
            std::string::npos) << fixed.err;
  EXPECT_NE(fixed.err.find("orvane: blanked.tif: damaged TIFF data: "), std::string::npos)
      << fixed.err;
  EXPECT_EQ(bytes_of(work_ / "looping.tif"), looping);
  EXPECT_EQ(bytes_of(work_ / "blanked.tif"), blanked);

  const ToolRun detected = orvane(work_, "detect --json looping.tif blanked.tif");
  EXPECT_EQ(detected.exit_code, 1);
  std::vector<json> pages;
  ASSERT_NO_THROW(pages = json_lines(detected.out)) << detected.out;
  ASSERT_EQ(pages.size(), 3u) << detected.out;  // the two pages before the loop, the page read
  for (const json& page : pages) {
    const std::string warning = page.value("warning", "");
    EXPECT_EQ(warning.rfind(page["file"] == "looping.tif" ? "damaged TIFF page chain"
                                                          : "damaged TIFF data",
                            0),
              0u)
        << page;
  }
  EXPECT_NE(detected.err.find("orvane: looping.tif: damaged TIFF page chain after page 2: "),
            std::string::npos) << detected.err;
  EXPECT_NE(detected.err.find("2 files, 3 pages read"), std::string::npos) << detected.err;
  EXPECT_NE(detected.err.find("; 2 failed"), std::string::npos) << detected.err;
}

}  // namespace
