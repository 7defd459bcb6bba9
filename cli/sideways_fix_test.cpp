// fix on pages lying on their side: each writer turns them by their rotation, a JPEG by
// libjpeg-turbo's lossless transform where its size allows, and the report names the turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "file_job.h"
#include "image_io.h"
#include "jpeg_markers.h"
#include "metadata_fixtures.h"
#include "page_images.h"
#include "report_format.h"
#include "text_page.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using clitest::bilevel_image;
using clitest::file_bytes;
using clitest::write_bytes;

constexpr uint8_t kJpegProgressive = 0xC2;
constexpr uint8_t kJpegArithmetic = 0xC9;

imaging::Image grey_image(const imaging::Image& bilevel, int bits_per_pixel) {
  imaging::Image image;
  EXPECT_TRUE(image.create(bilevel.width(), bilevel.height(), bits_per_pixel)) << image.last_error();
  for (int y = 0; y < bilevel.height(); ++y) {
    for (int x = 0; x < bilevel.width(); ++x) {
      const uint8_t level = bilevel.pixel_color(x, y).red == 0 ? 40 : 225;
      if (bits_per_pixel == 8) {
        image.row(y)[x] = level;
      } else {
        std::fill_n(image.row(y) + 3 * x, 3, level);
      }
    }
  }
  return image;
}

imaging::Image turned(const imaging::Image& image, int clockwise_degrees) {
  imaging::Image copy;
  EXPECT_TRUE(copy.copy_from(image));
  EXPECT_TRUE(copy.turn_clockwise(clockwise_degrees));
  return copy;
}

imaging::Image decoded(const std::vector<uint8_t>& bytes) {
  imaging::Image image;
  EXPECT_TRUE(image.load_from_memory(bytes, imaging::kFormatUnknown)) << image.last_error();
  return image;
}

// The mean difference of grey level between two pictures; 255 when their sizes differ.
double mean_difference(const imaging::Image& a, const imaging::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 255.0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) sum += std::abs(a.pixel_color(x, y).red - b.pixel_color(x, y).red);
  }
  return sum / (static_cast<double>(a.width()) * a.height());
}

std::vector<imaging::JpegMarker> markers_of(const std::vector<uint8_t>& bytes) {
  std::vector<imaging::JpegMarker> markers;
  std::string error;
  EXPECT_TRUE(imaging::read_jpeg_markers(bytes, &markers, &error)) << error;
  return markers;
}

// An upright page of text (whole 16 x 16 blocks) and one whose size is not a whole number
// of JPEG blocks, rendered once; a fresh folder for each test.
class FixSideways : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    textpage::TextPageSpec spec;
    spec.width = 1248;
    spec.height = 1104;
    spec.margin = 100;
    spec.point_size = 8;
    const textpage::BilevelPage up = textpage::render_text_page(spec);
    ASSERT_GT(up.width, 0) << "no DejaVu font";
    upright_ = new imaging::Image(bilevel_image(up));
    spec.width = 1236;
    spec.height = 1100;
    odd_upright_ = new imaging::Image(bilevel_image(textpage::render_text_page(spec)));
  }
  static void TearDownTestSuite() {
    delete upright_;
    delete odd_upright_;
    upright_ = odd_upright_ = nullptr;
  }
  void SetUp() override {
    char pattern[] = "/tmp/orvane-sideways-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  FileReport fix_in_place(const std::string& name, const std::vector<uint8_t>& bytes, const char* angles = "all",
                          bool orientation_tag = false) {
    const std::string path = (folder_ / name).string();
    write_bytes(path, bytes);
    Options options;
    options.command = Command::kFix;
    options.in_place = true;
    options.angles = angles;
    options.orientation_tag = orientation_tag;
    return process_file({path, path}, options, decision_methods().front());
  }
  std::vector<uint8_t> result(const std::string& name) const { return file_bytes(folder_ / name); }

  static imaging::Image* upright_;
  static imaging::Image* odd_upright_;
  fs::path folder_;
};

imaging::Image* FixSideways::upright_ = nullptr;
imaging::Image* FixSideways::odd_upright_ = nullptr;

// A page lying either way on its side comes out upright, pixel for pixel, from every
// lossless writer; the report gives the turn and the verdict that names it.
TEST_F(FixSideways, LosslessFormatsComeOutUpright) {
  struct Case {
    const char* name;
    int format;
    int lying;  // the page as stored: the upright page turned this many degrees clockwise
    int rotation;
    Verdict verdict;
  };
  const Case cases[] = {
      {"page.png", imaging::kFormatPng, 90, 270, Verdict::kTurnedRight},
      {"page.png", imaging::kFormatPng, 270, 90, Verdict::kTurnedLeft},
      {"page.bmp", imaging::kFormatBmp, 270, 90, Verdict::kTurnedLeft},
      {"page.pbm", imaging::kFormatPnm, 90, 270, Verdict::kTurnedRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " lying " << c.lying);
    imaging::WriteOptions options;
    options.format = c.format;
    std::vector<uint8_t> input;
    std::string error;
    // Pixels taller than wide, so that a resolution left unswapped shows.
    imaging::Image lying = turned(*upright_, c.lying);
    lying.set_resolution(150, 300);
    ASSERT_TRUE(imaging::encode_image(lying, options, &input, &error)) << error;
    const FileReport report = fix_in_place(c.name, input);
    ASSERT_TRUE(report.ok) << report.error;
    const PageDecision& decision = report.pages.at(0).decision;
    EXPECT_EQ(decision.rotation, c.rotation);
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(report.pages.at(0).action, PageAction::kTurned);
    EXPECT_NE(page_line(report, report.pages.at(0), false).find("\trotation=" + std::to_string(c.rotation) + "\t"),
              std::string::npos);
    const imaging::Image written = decoded(result(c.name));
    ASSERT_EQ(written.width(), upright_->width());
    ASSERT_EQ(written.height(), upright_->height());
    EXPECT_EQ(mean_difference(written, *upright_), 0.0);
    if (c.format != imaging::kFormatPnm) {  // PNM stores no resolution
      EXPECT_EQ(written.x_resolution(), 300);
      EXPECT_EQ(written.y_resolution(), 150);
    }
  }
}

// --angles 180 asks the question of old: a page on its side is not turned by a quarter,
// and not by half a turn either.
TEST_F(FixSideways, HalfTurnsOnlyLeaveASidewaysPageAlone) {
  imaging::WriteOptions options;
  options.format = imaging::kFormatPng;
  std::vector<uint8_t> input;
  std::string error;
  ASSERT_TRUE(imaging::encode_image(turned(*upright_, 90), options, &input, &error)) << error;
  const FileReport report = fix_in_place("page.png", input, "180");
  ASSERT_TRUE(report.ok) << report.error;
  const PageDecision& decision = report.pages.at(0).decision;
  EXPECT_NE(decision.verdict, Verdict::kTurnedLeft);
  EXPECT_NE(decision.verdict, Verdict::kTurnedRight);
  EXPECT_TRUE(decision.rotation == 0 || decision.rotation == 180);
  EXPECT_TRUE(decision.axis.empty());
}

// A JPEG on its side is turned without re-encoding when its size is a whole number of
// blocks (every marker kept, and its coding), re-encoded otherwise, and by its tag alone
// with --orientation-tag.
TEST_F(FixSideways, JpegTurnedByAQuarter) {
  struct Case {
    const char* what;
    bool odd_size;
    int bits_per_pixel;
    bool progressive;
    bool arithmetic;
    int lying;
    bool tag_only;
    int orientation_after;  // of the EXIF marker
  };
  const Case cases[] = {
      {"grey, lying turned left", false, 8, false, false, 270, false, 1},
      {"colour progressive, lying turned right", false, 24, true, false, 90, false, 1},
      {"grey arithmetic, lying turned right", false, 8, false, true, 90, false, 1},
      {"re-encoded grey", true, 8, false, false, 270, false, 1},
      {"by the tag: 6 shows it turned 90 clockwise", false, 8, false, false, 270, true, 6},
      {"by the tag: 8 shows it turned 270 clockwise", false, 8, false, false, 90, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const imaging::Image& upright = c.odd_size ? *odd_upright_ : *upright_;
    const imaging::Image upright_grey = grey_image(upright, c.bits_per_pixel);
    imaging::testing::JpegFixture fixture;
    fixture.progressive = c.progressive;
    fixture.arithmetic = c.arithmetic;
    fixture.markers = imaging::testing::every_kind_of_marker(1);
    const std::vector<uint8_t> input = imaging::testing::make_jpeg(turned(upright_grey, c.lying), fixture);
    const FileReport report = fix_in_place("page.jpg", input, "all", c.tag_only);
    ASSERT_TRUE(report.ok) << report.error;
    ASSERT_EQ(report.pages.at(0).action, PageAction::kTurned);
    EXPECT_EQ(report.pages.at(0).decision.rotation, (360 - c.lying) % 360);
    const std::vector<uint8_t> output = result("page.jpg");
    std::vector<imaging::JpegMarker> expected_markers = markers_of(input);
    ASSERT_TRUE(imaging::set_exif_orientation(&expected_markers, c.orientation_after));
    EXPECT_EQ(markers_of(output), expected_markers);
    EXPECT_EQ(report.note.find("re-encoded") != std::string::npos, c.odd_size) << report.note;
    if (c.tag_only) {
      // The coded page is kept; a viewer turns it by the tag.
      EXPECT_EQ(output.size(), input.size());
      EXPECT_LT(mean_difference(decoded(output), decoded(input)), 0.5);
      continue;
    }
    if (!c.odd_size) {
      // Moved blocks keep the coding: baseline, progressive or arithmetic.
      EXPECT_EQ(imaging::testing::jpeg_frame_type(output), imaging::testing::jpeg_frame_type(input));
      EXPECT_EQ(imaging::testing::jpeg_frame_type(output) == kJpegProgressive, c.progressive);
      EXPECT_EQ(imaging::testing::jpeg_frame_type(output) == kJpegArithmetic, c.arithmetic);
    }
    EXPECT_LT(mean_difference(decoded(output), upright_grey), 3.0);
  }
}

}  // namespace
}  // namespace cli
