// --fallback tesseract: its option, the verdict taken from Tesseract's answer, what decided
// a page, the image Tesseract is handed, finding Tesseract, and the real fallback on pages
// of rendered text (skipped where libtesseract or its OSD model is not installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "decision/combined_decision.h"
#include "page_conversion.h"
#include "page_decision.h"
#include "tesseract_osd.h"
#include "text_page.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// --- the option ------------------------------------------------------------------------

struct FallbackOptionCase {
  std::vector<std::string> args;
  const char* fallback;  // the name kept, or null when the command line is refused
  // Text that must appear in the parser's error message; empty for lines that are accepted.
  const char* message_part;
};

// Names match exactly: "Tesseract" with a capital letter and the empty "--fallback=" are refused,
// a trailing --fallback with no value has its own message, and leaving the option out keeps
// "none". The explain line with -r is refused with a message naming --fallback.
const FallbackOptionCase kFallbackOptions[] = {
    {{"detect", "a.tif"}, "none", ""},
    {{"detect", "--fallback", "tesseract", "a.tif"}, "tesseract", ""},
    {{"detect", "--fallback=none", "a.tif"}, "none", ""},
    {{"fix", "--in-place", "--fallback", "tesseract", "a.tif"}, "tesseract", ""},
    {{"fix", "-n", "--fallback=tesseract", "--decision", "library", "a.tif"}, "tesseract", ""},
    {{"explain", "-o", "p.png", "--fallback", "tesseract", "a.tif"}, "tesseract", ""},
    {{"detect", "--fallback", "ocr", "a.tif"}, nullptr, "unknown fallback 'ocr'"},
    {{"detect", "--fallback", "Tesseract", "a.tif"}, nullptr, "unknown fallback"},
    {{"detect", "--fallback=", "a.tif"}, nullptr, "unknown fallback"},
    {{"detect", "a.tif", "--fallback"}, nullptr, "--fallback needs a name"},
    {{"explain", "-r", "-o", "p.png", "--fallback", "tesseract", "a.tif"}, nullptr, "--fallback"},
};

// Every accepted line must also round-trip: find_fallback turns the kept name into a Fallback, and
// fallback_name gives the same name back.
TEST(FallbackOption, IsReadByEveryCommandAndUnknownNamesAreRefused) {
  for (const FallbackOptionCase& c : kFallbackOptions) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ParseResult result = parse_command_line(c.args);
    if (c.fallback == nullptr) {
      EXPECT_EQ(result.outcome, ParseOutcome::kError);
      EXPECT_NE(result.text.find(c.message_part), std::string::npos) << result.text;
      continue;
    }
    ASSERT_EQ(result.outcome, ParseOutcome::kRun) << result.text;
    EXPECT_EQ(result.options.fallback, c.fallback);
    // Starts at kTesseract, so a lookup of "none" that left the value untouched would fail the
    // name check below.
    Fallback fallback = Fallback::kTesseract;
    EXPECT_TRUE(find_fallback(result.options.fallback, &fallback));
    EXPECT_STREQ(fallback_name(fallback), c.fallback);
  }
}

TEST(FallbackOption, HelpOfEachCommandNamesItAndTheMeasuredThreshold) {
  char threshold[32];
  // kTesseractMinConfidence printed with two decimals, the form in which each help text must
  // contain it.
  std::snprintf(threshold, sizeof threshold, "%.2f", kTesseractMinConfidence);
  for (const char* command : {"detect", "fix", "explain"}) {
    SCOPED_TRACE(command);
    const ParseResult help = parse_command_line({command, "--help"});
    ASSERT_EQ(help.outcome, ParseOutcome::kHelp);
    EXPECT_NE(help.text.find("--fallback NAME"), std::string::npos);
    EXPECT_NE(help.text.find(threshold), std::string::npos) << help.text;
    EXPECT_EQ(help.text.find('@'), std::string::npos) << "a placeholder left in:\n" << help.text;
    // Walks the help one newline at a time, the last line without a newline included, and holds
    // each line to at most 90 characters.
    for (size_t start = 0, end = 0; start < help.text.size(); start = end + 1) {
      end = help.text.find('\n', start);
      if (end == std::string::npos) end = help.text.size();
      EXPECT_LE(end - start, 90u) << help.text.substr(start, end - start);
    }
  }
}

// --- what decided a page ---------------------------------------------------------------

struct RuleCase {
  // One of the RULE_ values the combined decision reports.
  int32_t rule;
  DecidedBy decided_by;
};

// The combined decision names the rule that decided: its backed library rule and its model
// are told apart from the cues' rules.
const RuleCase kRules[] = {
    {RULE_NONE, DecidedBy::kNone},
    {RULE_MARKS_WITH_LIBRARY, DecidedBy::kCues},
    {RULE_MARKS_OVER_LIBRARY, DecidedBy::kCues},
    {RULE_LETTER_PIECES, DecidedBy::kCues},
    {RULE_HEAVY_TOPS, DecidedBy::kCues},
    {RULE_LINE_SHAPE, DecidedBy::kCues},
    {RULE_LIBRARY_BACKED, DecidedBy::kLibrary},
    {RULE_MODEL, DecidedBy::kModel},
};

// Each rule of the combined decision maps to exactly one DecidedBy, and each DecidedBy value has a
// fixed name.
TEST(DecidedBy, TheLibraryTheModelOrTheCuesByTheRuleThatDecided) {
  for (const RuleCase& c : kRules) {
    SCOPED_TRACE(testing::Message() << "rule " << c.rule);
    EXPECT_EQ(decided_by_combined_rule(c.rule), c.decided_by);
  }
  const std::pair<DecidedBy, const char*> names[] = {
      {DecidedBy::kNone, "none"},   {DecidedBy::kLibrary, "library"},
      {DecidedBy::kCues, "cues"},   {DecidedBy::kModel, "model"},   {DecidedBy::kLetters, "letters"},
      {DecidedBy::kTesseract, "tesseract"},
  };
  for (const auto& [decided_by, name] : names) EXPECT_STREQ(decided_by_name(decided_by), name);
}

// Builds a 1-bit image from a rendered page by copying stride bytes of page.bits into each image
// row; the dpi is set on both axes.
imaging::Image image_of(const textpage::BilevelPage& page, int dpi) {
  imaging::Image image;
  EXPECT_TRUE(image.create(page.width, page.height, 1)) << image.last_error();
  image.set_palette({{255, 255, 255}, {0, 0, 0}});  // a 1 bit is ink
  image.set_resolution(dpi, dpi);
  for (int y = 0; y < page.height; ++y) {
    std::copy_n(page.bits.begin() + static_cast<ptrdiff_t>(y) * page.stride, page.stride,
                image.row(y));
  }
  return image;
}

// A page of English prose at 300 dpi, rendered once.
const textpage::BilevelPage& prose_page() {
  // The static lambda renders the page once per process, on the first call; a width of 0 marks a
  // failed render.
  static const textpage::BilevelPage page = [] {
    textpage::TextPageSpec spec;
    spec.point_size = 12.0;
    return textpage::render_text_page(spec);
  }();
  return page;
}

TEST(DecidedBy, EachMethodNamesItselfOnADecidedPageAndNoneOnABlankOne) {
  // A page of width 0 means no font was there to render with, so the test is skipped rather than
  // failed.
  if (prose_page().width == 0) GTEST_SKIP() << "no DejaVu font installed";
  const imaging::Image text = image_of(prose_page(), 300);
  imaging::Image blank;
  // A 600 x 800 page on which no ink is ever set.
  ASSERT_TRUE(blank.create(600, 800, 1));
  blank.set_palette({{255, 255, 255}, {0, 0, 0}});

  const PageDecision library = decide_image(*find_decision_method("library"), text);
  EXPECT_EQ(library.verdict, Verdict::kUpright);
  EXPECT_EQ(library.decided_by, DecidedBy::kLibrary);
  const PageDecision combined = decide_image(*find_decision_method("combined"), text);
  EXPECT_EQ(combined.verdict, Verdict::kUpright);
  // Clear letters settle a page of prose before the lines are asked.
  EXPECT_EQ(combined.decided_by, DecidedBy::kLetters) << decided_by_name(combined.decided_by);
  // Every decision method must leave an inkless page undecided, even with the fallback passed in.
  for (const DecisionMethod& method : decision_methods()) {
    // No ink: nothing decides, and Tesseract is not asked even when the fallback is on
    // (had it been asked unprepared, error would say so).
    const PageDecision none = decide_image(method, blank, Fallback::kTesseract);
    EXPECT_EQ(none.verdict, Verdict::kNone) << method.name;
    EXPECT_EQ(none.decided_by, DecidedBy::kNone) << method.name;
    EXPECT_FALSE(none.tesseract_asked) << method.name;
    EXPECT_TRUE(none.error.empty()) << none.error;
  }
}

// --- the verdict from Tesseract's answer ------------------------------------------------

struct AnswerCase {
  // The OSD answer's fields, the threshold it is tested against, and the verdict expected from
  // them.
  bool answered;
  int32_t degrees;
  double confidence;
  double threshold;
  Verdict verdict;
};

// A NaN confidence fails every comparison, so it must never reach a threshold.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Only 0 and 180 degrees decide, and only at or above the threshold: a threshold of 0 still
// accepts confidence 0, but not NaN or -1.
const AnswerCase kAnswers[] = {
    {true, 0, 5.0, 2.0, Verdict::kUpright},
    {true, 180, 5.0, 2.0, Verdict::kUpsideDown},
    {true, 180, 2.0, 2.0, Verdict::kUpsideDown},  // reaching the threshold is enough
    {true, 0, 1.99, 2.0, Verdict::kNone},         // just under it is not
    {true, 180, 0.0, 0.0, Verdict::kUpsideDown},
    {true, 90, 30.0, 2.0, Verdict::kNone},        // the tool turns by half a turn only
    {true, 270, 30.0, 2.0, Verdict::kNone},
    {true, 45, 30.0, 2.0, Verdict::kNone},        // not an orientation Tesseract gives
    {false, 180, 30.0, 2.0, Verdict::kNone},      // no answer, whatever the fields hold
    {true, 0, kNan, 0.0, Verdict::kNone},
    {true, 180, -1.0, 0.0, Verdict::kNone},
};

TEST(TesseractVerdict, OnlyHalfTurnsAtOrAboveTheThresholdDecide) {
  for (const AnswerCase& c : kAnswers) {
    SCOPED_TRACE(testing::Message() << c.answered << " " << c.degrees << " degrees, confidence "
                                    << c.confidence << ", threshold " << c.threshold);
    OsdAnswer answer;
    answer.answered = c.answered;
    answer.degrees = c.degrees;
    answer.confidence = c.confidence;
    EXPECT_EQ(tesseract_verdict(answer, c.threshold), c.verdict);
  }
}

// page is the answer on the page as given, turned the answer on its half turn; the last three
// fields are what confirmed_tesseract_answer must return.
struct ConfirmCase {
  OsdAnswer page;
  OsdAnswer turned;
  bool answered;
  int32_t degrees;
  double confidence;
};

// A filled-in answer: answered, with the given degrees and confidence.
OsdAnswer said(int32_t degrees, double confidence) {
  OsdAnswer answer;
  answer.answered = true;
  answer.degrees = degrees;
  answer.confidence = confidence;
  return answer;
}

// Readings agree when the turned page's degrees differ by 180 from the page's: the page's degrees
// are kept with the smaller confidence. Otherwise the answer stays answered with confidence 0,
// below any positive threshold; with no answer on the page itself, nothing is answered.
const ConfirmCase kConfirms[] = {
    {said(0, 9.0), said(180, 4.0), true, 0, 4.0},      // the weaker reading counts
    {said(180, 3.0), said(0, 7.5), true, 180, 3.0},
    {said(90, 5.0), said(270, 6.0), true, 90, 5.0},    // sideways, the same text
    {said(0, 9.0), said(0, 9.0), true, 0, 0.0},        // both read upright: they part
    {said(180, 9.0), said(180, 2.0), true, 180, 0.0},
    {said(0, 9.0), said(90, 9.0), true, 0, 0.0},
    {said(180, 9.0), OsdAnswer{}, true, 180, 0.0},     // the turned page has no answer
    {OsdAnswer{}, said(180, 9.0), false, 0, 0.0},      // the page itself has none
};

TEST(TesseractVerdict, AnAnswerCountsAsConfirmedOnlyWhenTheTurnedPageReadsTheSameText) {
  for (const ConfirmCase& c : kConfirms) {
    SCOPED_TRACE(testing::Message() << c.page.degrees << " at " << c.page.confidence << ", turned "
                                    << c.turned.degrees << " at " << c.turned.confidence);
    const OsdAnswer confirmed = confirmed_tesseract_answer(c.page, c.turned);
    EXPECT_EQ(confirmed.answered, c.answered);
    EXPECT_EQ(confirmed.degrees, c.degrees);
    EXPECT_DOUBLE_EQ(confirmed.confidence, c.confidence);
  }
}

// t falls back to 1 when the constant is not positive. At t the value must be 0.5 and at 0 it must
// be 0; above t, stepping by x1.5 up to 100t, each value must rise and stay under 1.
TEST(TesseractVerdict, ReportedConfidenceIsOneHalfAtTheThresholdAndGrowsBelowOne) {
  const double t = kTesseractMinConfidence > 0 ? kTesseractMinConfidence : 1.0;
  EXPECT_DOUBLE_EQ(tesseract_decision_confidence(t, t), 0.5);
  EXPECT_DOUBLE_EQ(tesseract_decision_confidence(0.0, t), 0.0);
  // Starts at 0.5 because the first value tried, 1.5t, lies above the threshold.
  double previous = 0.5;
  for (double c = 1.5 * t; c < 100 * t; c *= 1.5) {
    const double confidence = tesseract_decision_confidence(c, t);
    EXPECT_GT(confidence, previous);
    EXPECT_LT(confidence, 1.0);
    previous = confidence;
  }
}

// --- the image Tesseract is handed ------------------------------------------------------

// A page of the given size with ink at the listed (x, y) pixels, y counted from the top.
PageBitmap page_with_ink(int32_t width, int32_t height, bool ink_is_zero,
                         const std::vector<std::pair<int32_t, int32_t>>& ink) {
  // page_bitmap_init takes height before width; rows are stored bottom row first, so a pixel at y
  // from the top lives in row height - 1 - y, with bits most significant first.
  PageBitmap page{};
  EXPECT_EQ(page_bitmap_init(height, width, page_bitmap_stride(width), ink_is_zero ? 1 : 0, &page), 0);
  for (const auto& [x, y] : ink) {
    uint8_t& byte = page.first_row[static_cast<size_t>(height - 1 - y) * page.stride + x / 8];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    // With ink_is_zero the ink clears the pixel's bit; otherwise the ink sets it.
    byte = ink_is_zero ? static_cast<uint8_t>(byte & ~mask) : static_cast<uint8_t>(byte | mask);
  }
  return page;
}

// Reads one bit of a bilevel OsdImage, top row first, leftmost pixel in the highest bit; a 1 is
// paper.
bool osd_paper(const OsdImage& image, int32_t x, int32_t y) {
  const uint8_t byte = image.pixels[static_cast<size_t>(y) * image.bytes_per_line + x / 8];
  return (byte >> (7 - x % 8)) & 1;
}

// A 13 x 5 page under the limit of 100 stays bilevel: bytes_per_pixel 0, two bytes for 13 bits a
// line, and 10 bytes in all, whichever bit value held the ink.
TEST(OsdImage, SmallPageStaysBilevelTopRowFirstWithPaperAsOneBits) {
  const std::vector<std::pair<int32_t, int32_t>> ink = {{0, 0}, {12, 4}, {5, 2}};
  for (const bool ink_is_zero : {false, true}) {
    SCOPED_TRACE(ink_is_zero ? "ink is 0" : "ink is 1");
    PageBitmap page = page_with_ink(13, 5, ink_is_zero, ink);
    const OsdImage image = osd_image(page, 300, 100);
    page_bitmap_clear(&page);
    ASSERT_EQ(image.width, 13);
    ASSERT_EQ(image.height, 5);
    EXPECT_EQ(image.bytes_per_pixel, 0);
    EXPECT_EQ(image.bytes_per_line, 2);
    EXPECT_EQ(image.dpi, 300);
    ASSERT_EQ(image.pixels.size(), 10u);
    int32_t ink_seen = 0;
    // x runs to 16 so that the three padding bits after pixel 12 are checked as well, and they
    // must read as paper.
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        if (osd_paper(image, x, y)) continue;
        ++ink_seen;
        EXPECT_LT(x, 13) << "padding given as ink";
        EXPECT_NE(std::find(ink.begin(), ink.end(), std::make_pair(x, y)), ink.end())
            << x << ", " << y;
      }
    }
    EXPECT_EQ(ink_seen, 3);
  }
}

TEST(OsdImage, LargePageIsReducedByAWholeFactorToTheGreyOfEachBlock) {
  // 7 x 5 pixels, at most 3 a side: factor 3, 3 x 2 blocks, the last ones cut short.
  // Inked: the whole first block (9 pixels), one pixel of the block below it (a block of 3 x
  // 2 pixels), and the last column's block (1 x 3 pixels) in full.
  std::vector<std::pair<int32_t, int32_t>> ink;
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) ink.emplace_back(x, y);
    ink.emplace_back(6, y);
  }
  ink.emplace_back(1, 4);
  for (const bool ink_is_zero : {false, true}) {
    SCOPED_TRACE(ink_is_zero ? "ink is 0" : "ink is 1");
    PageBitmap page = page_with_ink(7, 5, ink_is_zero, ink);
    // A limit of 3 on a 7 x 5 page needs a factor of 3, since 7 / 2 rounds up to 4, which is over
    // 3; that gives ceil(7/3) x ceil(5/3) = 3 x 2 pixels, and 600 / 3 = 200 dpi.
    const OsdImage image = osd_image(page, 600, 3);
    page_bitmap_clear(&page);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.bytes_per_pixel, 1);
    EXPECT_EQ(image.bytes_per_line, 3);
    EXPECT_EQ(image.dpi, 200);
    const std::vector<uint8_t> expected = {0, 255, 0, 212, 255, 255};  // 212: 255 - 255 / 6
    // The grey is taken over each block's own pixels: the cut-short 1 x 3 block on the right is
    // fully inked and gives 0, not a share of 9.
    EXPECT_EQ(image.pixels, expected);
  }
}

// osd_image_turned turns half a turn, moving (x, y) to (w - 1 - x, h - 1 - y), in both the bilevel
// and the grey form.
TEST(OsdImage, TurnedImageHoldsEachPixelAtTheOppositeCorner) {
  const std::vector<std::pair<int32_t, int32_t>> ink = {{0, 0}, {12, 4}, {5, 2}, {7, 0}, {8, 3}};
  PageBitmap page = page_with_ink(13, 5, false, ink);
  const OsdImage bilevel = osd_image(page, 300, 100);
  // A limit of 7 on the 13-pixel width needs a factor of 2, since 13 / 2 rounds up to 7, which
  // fits.
  const OsdImage grey = osd_image(page, 300, 7);  // factor 2: 7 x 3
  page_bitmap_clear(&page);

  const OsdImage turned = osd_image_turned(bilevel);
  ASSERT_EQ(turned.pixels.size(), bilevel.pixels.size());
  EXPECT_EQ(turned.dpi, 300);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      const bool expected = x >= 13 || osd_paper(bilevel, 12 - x, 4 - y);  // padding: paper
      EXPECT_EQ(osd_paper(turned, x, y), expected) << x << ", " << y;
    }
  }
  // Two half turns must give back the same bytes, padding included.
  EXPECT_EQ(osd_image_turned(turned).pixels, bilevel.pixels);

  const OsdImage grey_turned = osd_image_turned(grey);
  ASSERT_EQ(grey_turned.width, grey.width);
  for (int32_t y = 0; y < grey.height; ++y) {
    for (int32_t x = 0; x < grey.width; ++x) {
      EXPECT_EQ(grey_turned.pixels[static_cast<size_t>(y * grey.width + x)],
                grey.pixels[static_cast<size_t>((grey.height - 1 - y) * grey.width + grey.width - 1 - x)]);
    }
  }
}

// A dpi outside the range the code accepts is given as 0: here 0, 1, 49 and 9600 become 0, while
// 50, 300 and 4800 pass unchanged.
TEST(OsdImage, ResolutionOutsideBelievableValuesIsLeftToTesseract) {
  PageBitmap page = page_with_ink(40, 30, false, {{1, 1}});
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 0}, {49, 0}, {50, 50}, {300, 300},
                                               {4800, 4800}, {9600, 0}};
  for (const auto& [dpi, given] : cases) EXPECT_EQ(osd_image(page, dpi, 100).dpi, given) << dpi;
  // A 40 x 30 page under a limit of 20 is reduced by 2, and its 300 dpi becomes 150.
  EXPECT_EQ(osd_image(page, 300, 20).dpi, 150);  // halved with the page
  page_bitmap_clear(&page);
  // An empty, never-initialised bitmap gives an image of width 0.
  PageBitmap empty{};
  EXPECT_EQ(osd_image(empty, 300, 100).width, 0);
}

// --- finding Tesseract ------------------------------------------------------------------

class TessdataFolder : public testing::Test {
 protected:
  // The process id keeps parallel runs apart, and removing the folder first clears anything left
  // over by an earlier run.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orvane-tessdata-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "tessdata");
  }
  void TearDown() override { fs::remove_all(root_); }
  // Only a file named kOsdModelFile is written; its short text body is enough for the lookups
  // below to find it.
  void put_model(const fs::path& folder) { std::ofstream(folder / kOsdModelFile) << "model"; }
  fs::path root_;
};

// While only tessdata/ holds the model, either path finds that subfolder; once the prefix itself
// holds a model, the prefix is returned instead.
TEST_F(TessdataFolder, PrefixItselfOrItsTessdataSubfolderIsTakenWhenItHoldsTheModel) {
  put_model(root_ / "tessdata");
  EXPECT_EQ(find_tessdata_folder(root_.c_str()), (root_ / "tessdata").string());
  EXPECT_EQ(find_tessdata_folder((root_ / "tessdata").c_str()), (root_ / "tessdata").string());
  put_model(root_);
  EXPECT_EQ(find_tessdata_folder(root_.c_str()), root_.string());
}

// With no model under the prefix, the result never starts with it: either a system folder that
// holds the model is found, or the result is empty and looked_in lists the prefix and both Debian
// folders.
TEST_F(TessdataFolder, PrefixWithoutTheModelFallsBackToDebiansFoldersOrNamesThemAll) {
  std::string looked_in;
  const std::string found = find_tessdata_folder(root_.c_str(), &looked_in);
  EXPECT_EQ(found.rfind(root_.string(), 0), std::string::npos);
  if (found.empty()) {
    EXPECT_NE(looked_in.find(root_.string()), std::string::npos) << looked_in;
    EXPECT_NE(looked_in.find("/usr/share/tesseract-ocr/5/tessdata"), std::string::npos);
    EXPECT_NE(looked_in.find("/usr/share/tesseract-ocr/4.00/tessdata"), std::string::npos);
  } else {
    EXPECT_TRUE(fs::is_regular_file(fs::path(found) / kOsdModelFile)) << found;
  }
  // An empty prefix must be looked up the same way as no prefix at all.
  EXPECT_EQ(find_tessdata_folder(""), find_tessdata_folder(nullptr));
}

TEST(TesseractLibrary, AMissingOrWrongLibraryIsNamedWithThePackagesToInstall) {
  const std::string missing = check_tesseract_library("libtesseract-not-here.so.99");
  EXPECT_NE(missing.find("libtesseract is not installed"), std::string::npos) << missing;
  EXPECT_NE(missing.find("apt-get install libtesseract5 tesseract-ocr-osd"), std::string::npos);
  // A library that opens but is not libtesseract.
  const std::string wrong = check_tesseract_library("libm.so.6");
  EXPECT_NE(wrong.find("has no TessBaseAPICreate"), std::string::npos) << wrong;
}

// --- the real fallback ------------------------------------------------------------------

// A decision that never decides, so that every page goes to the fallback.
PageDecision never_decide(const DecisionInput&) {
  // Only a reason is set, leaving the default verdict, so every page stays undecided and reaches
  // the fallback.
  PageDecision decision;
  decision.reason = NoDecisionReason::kFewMarks;
  return decision;
}
const DecisionMethod kUndecided = {"undecided", "never decides", never_decide};

class RealTesseract : public testing::Test {
 protected:
  // prepare_tesseract_osd returns an empty string when Tesseract is ready; otherwise its message
  // is shown as the reason for the skip.
  void SetUp() override {
    if (prose_page().width == 0) GTEST_SKIP() << "no DejaVu font installed";
    const std::string problem = prepare_tesseract_osd();
    if (!problem.empty()) GTEST_SKIP() << problem;
  }
};

// The rendered page upright and turned, each on a thread of its own at the same time (each
// with its own Tesseract instance), and once more on this thread.
TEST_F(RealTesseract, DecidesUndecidedPagesUprightAndTurnedOnSeveralThreads) {
  ASSERT_TRUE(check_tesseract_library(kTesseractLibrary).empty());
  const imaging::Image upright = image_of(prose_page(), 300);
  imaging::Image turned = upright;
  // A copy of the upright page turned half a turn, which the fallback must find upside down.
  turned.turn_half();
  PageDecision decisions[3];
  // The two threads run at the same time and are joined before the third call, made on this
  // thread.
  std::thread first([&] { decisions[0] = decide_image(kUndecided, upright, Fallback::kTesseract); });
  std::thread second([&] { decisions[1] = decide_image(kUndecided, turned, Fallback::kTesseract); });
  first.join();
  second.join();
  decisions[2] = decide_image(kUndecided, turned, Fallback::kTesseract);
  const Verdict expected[] = {Verdict::kUpright, Verdict::kUpsideDown, Verdict::kUpsideDown};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const PageDecision& d = decisions[i];
    EXPECT_TRUE(d.error.empty()) << d.error;
    EXPECT_TRUE(d.tesseract_asked);
    ASSERT_TRUE(d.tesseract.answered);
    // Tesseract must read 0 degrees on the upright page and 180 on the turned one, at or above the
    // threshold.
    EXPECT_EQ(d.tesseract.degrees, expected[i] == Verdict::kUpright ? 0 : 180);
    EXPECT_GE(d.tesseract.confidence, kTesseractMinConfidence);
    EXPECT_EQ(d.verdict, expected[i]);
    EXPECT_EQ(d.decided_by, DecidedBy::kTesseract);
    // The kFewMarks reason set by never_decide is replaced once Tesseract decides.
    EXPECT_EQ(d.reason, NoDecisionReason::kNotApplicable);
    // The reported confidence is Tesseract's own confidence mapped through
    // tesseract_decision_confidence.
    EXPECT_DOUBLE_EQ(d.confidence,
                     tesseract_decision_confidence(d.tesseract.confidence, kTesseractMinConfidence));
  }
  // After the calls above, the library must count as loaded.
  EXPECT_TRUE(tesseract_library_loaded());

  // Without the fallback the same decision leaves the page alone.
  const PageDecision without = decide_image(kUndecided, turned);
  EXPECT_EQ(without.verdict, Verdict::kNone);
  EXPECT_FALSE(without.tesseract_asked);
  EXPECT_EQ(without.decided_by, DecidedBy::kNone);
}

// A page reduced to grey before Tesseract sees it reads as the bilevel page does.
TEST_F(RealTesseract, ReducedGreyPageReadsTheSameWay) {
  const imaging::Image upright = image_of(prose_page(), 300);
  imaging::Image turned = upright;
  turned.turn_half();
  // The cast gives both pointers the same type, so the braced list makes a single
  // initializer_list.
  for (const imaging::Image* image : {&upright, static_cast<const imaging::Image*>(&turned)}) {
    PageBitmap page{};
    ASSERT_EQ(page_from_image(*image, &page), 0);
    // A limit of 2000 on this 300 dpi page forces a factor of 2, giving a grey image at 150 dpi.
    const OsdImage grey = osd_image(page, 300, 2000);  // a factor of 2: 150 dpi
    page_bitmap_clear(&page);
    ASSERT_EQ(grey.bytes_per_pixel, 1);
    OsdAnswer answer;
    std::string error;
    // Asks Tesseract directly, with no decision method in between; false comes with an error
    // message.
    ASSERT_TRUE(ask_tesseract_osd(grey, &answer, &error)) << error;
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.degrees, image == &upright ? 0 : 180);
  }
}

}  // namespace
}  // namespace cli
