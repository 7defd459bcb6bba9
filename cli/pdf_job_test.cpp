/*
 * Runs process_pdf_file through process_file on PDFs made by pdftest::make_pdf in a fresh
 * temporary folder per test: verdict and page source for each way a scanned page can be stored and
 * shown, that fix changes only /Rotate, refusals of encrypted, signed and damaged files, faults
 * the read-back must catch, an in-place race, and output names of another file type. TearDown
 * clears the output fault, so a test that sets one cannot leak it into the next.
 */
#include "pdf_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "file_bytes.h"
#include "file_job.h"
#include "image_io.h"
#include "pdf_test_files.h"
#include "report_format.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using pdftest::Coding;
using pdftest::FileSpec;
using pdftest::PageSpec;

// process_pdf_file starts its read-back error with this text; tests check the error begins with
// it.
constexpr char kReadBackFailure[] = "the written file did not read back as written: ";

using clitest::file_bytes;
using clitest::write_bytes;

class PdfJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name keep parallel runs and tests apart; the folder is removed first in
    // case an earlier run left it behind.
    folder_ = fs::temp_directory_path() /
              ("orvane-pdf-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    set_pdf_output_fault_for_testing(nullptr);
    fs::remove_all(folder_);
  }

  fs::path input(const FileSpec& spec, const std::string& name = "in.pdf") {
    const fs::path path = folder_ / name;
    write_bytes(path, pdftest::make_pdf(spec));
    return path;
  }

  // For fix the output is always out.pdf in the folder; detect gets no output. Every run uses the
  // first decision method.
  FileReport run(Command command, const fs::path& in, bool force = false) {
    Options options;
    options.command = command;
    options.force = force;
    FileTask task;
    task.input = in.string();
    if (command == Command::kFix) {
      options.output_file = (folder_ / "out.pdf").string();
      task.output = options.output_file;
    }
    return process_file(task, options, decision_methods().front());
  }

  fs::path output() const { return folder_ / "out.pdf"; }

  fs::path folder_;
};

// One page, each way a scanned page can be stored and shown. The verdict is about the page
// as displayed; fix turns it by adding its rotation to its /Rotate.
struct PageCase {
  const char* name;
  FileSpec spec;
  Verdict verdict;
  const char* source;
  int rotation_after_fix;  // the effective /Rotate of the written page
};

// Worked rotations: a page tree's /Rotate 180 over an upright image shows it upside down, and fix
// gives (180 + 180) % 360 = 0; /Rotate 540 counts as 180 and is also fixed to 0; an upside-down
// image under /Rotate 90 shows turned left and becomes 90 + 90 = 180. Pages that are two images
// are rendered, not decoded.
const PageCase kPageCases[] = {
    {"G4 stored upside down", pdftest::file_of({{Coding::kCcittG4, true}}), Verdict::kUpsideDown, "image", 180},
    {"JPEG stored upside down", pdftest::file_of({{Coding::kJpeg, true}}), Verdict::kUpsideDown, "image", 180},
    {"Flate grey upright", pdftest::file_of({{Coding::kFlateGrey, false}}), Verdict::kUpright, "image", 0},
    {"upside down as stored, /Rotate 180", pdftest::file_of({{Coding::kCcittG4, true, false, 180}}),
     Verdict::kUpright, "image", 180},
    {"upside down as stored, drawn turned", pdftest::file_of({{Coding::kFlateGrey, true, true}}),
     Verdict::kUpright, "image", 0},
    {"upright as stored, drawn turned", pdftest::file_of({{Coding::kJpeg, false, true}}), Verdict::kUpsideDown,
     "image", 180},
    {"/Rotate 180 inherited from the page tree", pdftest::file_of({{Coding::kCcittG4, false}}, 180),
     Verdict::kUpsideDown, "image", 0},
    {"/Rotate 540 on the page", pdftest::file_of({{Coding::kCcittG4, false, false, 540}}), Verdict::kUpsideDown,
     "image", 0},
    {"two images: rendered", pdftest::file_of({{Coding::kCcittG4, true, false, -1, true}}), Verdict::kUpsideDown,
     "rendered", 180},
    {"two images, /Rotate 180: rendered as shown",
     pdftest::file_of({{Coding::kCcittG4, true, false, 180, true}}), Verdict::kUpright, "rendered",
     180},
    // Shown on its side: /Rotate 90 shows the upright page with its top at the right, and
    // three quarters more make it upright; /Rotate 270 the other way.
    {"upright as stored, /Rotate 90", pdftest::file_of({{Coding::kCcittG4, false, false, 90}}),
     Verdict::kTurnedRight, "image", 0},
    {"upright as stored, /Rotate 270", pdftest::file_of({{Coding::kFlateGrey, false, false, 270}}),
     Verdict::kTurnedLeft, "image", 0},
    {"upside down as stored, /Rotate 90", pdftest::file_of({{Coding::kCcittG4, true, false, 90}}),
     Verdict::kTurnedLeft, "image", 180},
};

// Each case is read by detect, whose verdict and source must also appear in the page's JSON, and
// then by fix, whose output may differ from the input only in /Rotate; an upright page must be
// copied byte for byte, and the input is never changed.
TEST_F(PdfJobTest, EachPageIsJudgedAsDisplayedAndTurnedByItsRotate) {
  for (const PageCase& c : kPageCases) {
    SCOPED_TRACE(c.name);
    const fs::path in = input(c.spec);
    const std::vector<uint8_t> before = file_bytes(in);
    const FileReport detected = run(Command::kDetect, in);
    ASSERT_TRUE(detected.ok) << detected.error;
    ASSERT_EQ(detected.pages.size(), 1u);
    EXPECT_EQ(detected.pages[0].decision.verdict, c.verdict);
    EXPECT_EQ(detected.pages[0].pdf_source, c.source);
    EXPECT_NE(page_json(detected, detected.pages[0], false).find(
                  std::string("\"pdf_source\": \"") + c.source + "\""),
              std::string::npos);

    // Removed so an out.pdf left by the previous case cannot pass this case's checks.
    fs::remove(output());
    const FileReport fixed = run(Command::kFix, in);
    ASSERT_TRUE(fixed.ok) << fixed.error;
    const std::vector<uint8_t> after = file_bytes(output());
    EXPECT_EQ(pdftest::page_rotations(after), std::vector<int>{c.rotation_after_fix});
    EXPECT_EQ(pdftest::image_stream_bytes(after), pdftest::image_stream_bytes(before));
    EXPECT_EQ(pdftest::difference_besides_rotate(before, after), "");
    if (c.verdict == Verdict::kUpright) {
      EXPECT_TRUE(fixed.copied);
      EXPECT_EQ(after, before);
    }
    EXPECT_EQ(file_bytes(in), before);
  }
}

// Two pages of mixed orientation, with a text layer, a font, an annotation, an outline and
// metadata: only the turned page's /Rotate changes.
TEST_F(PdfJobTest, MixedPagesTurnOnlyTheUpsideDownOneAndKeepEverythingElse) {
  // The first page is upright G4 and the second upside-down JPEG, both with the extra content the
  // sixth field adds.
  FileSpec spec;
  spec.pages = {{Coding::kCcittG4, false, false, -1, false, true},
                {Coding::kJpeg, true, false, -1, false, true}};
  spec.metadata = true;
  const fs::path in = input(spec);
  const std::vector<uint8_t> before = file_bytes(in);
  const FileReport fixed = run(Command::kFix, in);
  ASSERT_TRUE(fixed.ok) << fixed.error;
  ASSERT_EQ(fixed.pages.size(), 2u);
  EXPECT_EQ(fixed.pages[0].decision.verdict, Verdict::kUpright);
  EXPECT_EQ(fixed.pages[0].action, PageAction::kKept);
  EXPECT_EQ(fixed.pages[1].decision.verdict, Verdict::kUpsideDown);
  EXPECT_EQ(fixed.pages[1].action, PageAction::kTurned);
  const std::vector<uint8_t> after = file_bytes(output());
  EXPECT_EQ(pdftest::page_rotations(after), (std::vector<int>{0, 180}));
  const std::vector<std::string> images = pdftest::image_stream_bytes(before);
  EXPECT_EQ(images.size(), 2u);
  EXPECT_EQ(pdftest::image_stream_bytes(after), images);
  EXPECT_EQ(pdftest::difference_besides_rotate(before, after), "");

  // The written file, fixed again, has nothing left to turn.
  const fs::path again = folder_ / "again.pdf";
  // Fixing the fixed file must find every page upright and copy it unchanged.
  fs::copy_file(output(), again);
  fs::remove(output());
  const FileReport second = run(Command::kFix, again);
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_TRUE(second.copied);
}

struct RefusalCase {
  const char* name;
  FileSpec spec;
  // Damages the made bytes before they are written as the input.
  void (*damage)(std::vector<uint8_t>*);  // null: the file as made
  const char* reason;
  // Whether --force must make fix succeed and write an upside-down page turned to 180.
  bool force_helps;
};

// Points startxref past the cross-reference table, which qpdf then rebuilds.
void break_xref(std::vector<uint8_t>* bytes) {
  // The byte after "startxref\n" is the first digit of the table's offset; changing it to 9 points
  // the offset elsewhere, so qpdf has to rebuild the table.
  const std::string text(bytes->begin(), bytes->end());
  const size_t at = text.rfind("startxref\n");
  ASSERT_NE(at, std::string::npos);
  (*bytes)[at + 10] = '9';
}

TEST_F(PdfJobTest, FixRefusesEncryptedSignedAndDamagedFilesWritingNothing) {
  FileSpec upside_down = pdftest::file_of({{Coding::kCcittG4, true}});
  FileSpec encrypted = upside_down;
  encrypted.user_password = "secret";
  FileSpec signed_file = upside_down;
  signed_file.signature = true;
  const RefusalCase cases[] = {
      {"encrypted", encrypted, nullptr, "encrypted: a password is needed", false},
      {"signed", signed_file, nullptr, "digital signature", true},
      {"damaged", upside_down, break_xref, "damaged: qpdf could read it only by repairing", true},
  };
  // A user password cannot be forced past; a signature and a repaired file can.
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = pdftest::make_pdf(c.spec);
    if (c.damage != nullptr) c.damage(&bytes);
    const fs::path in = folder_ / "in.pdf";
    write_bytes(in, bytes);
    fs::remove(output());
    const FileReport refused = run(Command::kFix, in);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find(c.reason), std::string::npos) << refused.error;
    EXPECT_FALSE(fs::exists(output()));
    // A refusal must leave both the output missing and the input byte for byte as it was.
    EXPECT_EQ(file_bytes(in), bytes);

    const FileReport forced = run(Command::kFix, in, true);
    EXPECT_EQ(forced.ok, c.force_helps) << forced.error;
    EXPECT_EQ(fs::exists(output()), c.force_helps);
    if (c.force_helps) {
      EXPECT_EQ(pdftest::page_rotations(file_bytes(output())), std::vector<int>{180});
      EXPECT_EQ(pdftest::image_stream_bytes(file_bytes(output())), pdftest::image_stream_bytes(bytes));
    }
  }
}

// A file encrypted with an owner password only opens without one: its pages are turned and
// its images, decrypted, are the same.
TEST_F(PdfJobTest, FixTurnsAFileEncryptedWithAnOwnerPasswordOnly) {
  FileSpec spec = pdftest::file_of({{Coding::kJpeg, true}});
  spec.owner_password_only = true;
  const fs::path in = input(spec);
  const FileReport fixed = run(Command::kFix, in);
  ASSERT_TRUE(fixed.ok) << fixed.error;
  EXPECT_EQ(pdftest::page_rotations(file_bytes(output())), std::vector<int>{180});
  EXPECT_EQ(pdftest::image_stream_bytes(file_bytes(output())),
            pdftest::image_stream_bytes(file_bytes(in)));
}

TEST_F(PdfJobTest, DetectReadsSignedFilesAndRefusesDamagedOnesWithoutForce) {
  FileSpec signed_file = pdftest::file_of({{Coding::kCcittG4, true}});
  signed_file.signature = true;
  const FileReport detected = run(Command::kDetect, input(signed_file));
  ASSERT_TRUE(detected.ok) << detected.error;
  EXPECT_EQ(detected.pages[0].decision.verdict, Verdict::kUpsideDown);

  std::vector<uint8_t> bytes = pdftest::make_pdf(pdftest::file_of({{Coding::kCcittG4, true}}));
  break_xref(&bytes);
  write_bytes(folder_ / "damaged.pdf", bytes);
  EXPECT_FALSE(run(Command::kDetect, folder_ / "damaged.pdf").ok);
  EXPECT_TRUE(run(Command::kDetect, folder_ / "damaged.pdf", true).ok);
}

// Faults a writer could make: a page left unturned, an image stream changed, a page lost.
void unturn_page(std::vector<uint8_t>* bytes) {
  // "/Rotate 180" and "/Rotate 0  " are both 11 bytes, so the swap changes no object offsets and
  // only the rotation check can fail.
  const std::string text(bytes->begin(), bytes->end());
  const size_t at = text.find("/Rotate 180");
  ASSERT_NE(at, std::string::npos);
  std::copy_n("/Rotate 0  ", 11, bytes->begin() + static_cast<ptrdiff_t>(at));
}

void change_image_byte(std::vector<uint8_t>* bytes) {
  const std::string text(bytes->begin(), bytes->end());
  // The bit is flipped 200 bytes into the JPEG data without changing the stream's length, so only
  // the image comparison notices.
  const size_t at = text.find("\xFF\xD8\xFF");
  ASSERT_NE(at, std::string::npos);
  (*bytes)[at + 200] ^= 0x20;
}

// Keeps two thirds of the bytes; its expected difference is empty, which any error text contains.
void cut_short(std::vector<uint8_t>* bytes) { bytes->resize(bytes->size() * 2 / 3); }

TEST_F(PdfJobTest, ReadBackCatchesAWrongWriteAndReplacesNothing) {
  struct FaultCase {
    const char* name;
    OutputFault fault;
    const char* difference;
  };
  const FaultCase faults[] = {
      {"page not turned", unturn_page, "page 2: shown turned by 0 degrees, expected 180"},
      {"image byte changed", change_image_byte, "page 2: the bytes of image 1 changed"},
      {"file cut short", cut_short, ""},
  };
  FileSpec spec;
  spec.pages = {{Coding::kCcittG4, false}, {Coding::kJpeg, true}};
  const fs::path in = input(spec);
  const std::vector<uint8_t> before = file_bytes(in);
  for (const FaultCase& c : faults) {
    SCOPED_TRACE(c.name);
    // out.pdf holds "old" beforehand so each case can show a failed fix replaced nothing.
    write_bytes(output(), {'o', 'l', 'd'});
    set_pdf_output_fault_for_testing(c.fault);
    const FileReport report = run(Command::kFix, in);
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.error.rfind(kReadBackFailure, 0), 0u) << report.error;
    EXPECT_NE(report.error.find(c.difference), std::string::npos) << report.error;
    EXPECT_EQ(file_bytes(output()), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(file_bytes(in), before);
  }
  set_pdf_output_fault_for_testing(nullptr);
  // With the fault cleared, the same input fixes cleanly, so the failures came from the faults
  // alone.
  EXPECT_TRUE(run(Command::kFix, in).ok);
}

// Another program saves the PDF while fix --in-place turns it: its version stays, and the
// tool says so.
std::string g_pdf_changed;
void append_to_pdf(std::vector<uint8_t>*) {
  // Appends to the input between the write and the replacement, as if another program saved the
  // file in that moment.
  std::ofstream(g_pdf_changed, std::ios::binary | std::ios::app) << "%saved by another program\n";
}

TEST_F(PdfJobTest, APdfChangedWhileBeingFixedInPlaceIsLeftAsItIs) {
  const fs::path in = input(pdftest::file_of({{Coding::kFlateGrey, true}}));
  std::vector<uint8_t> changed = file_bytes(in);
  const std::string added = "%saved by another program\n";
  changed.insert(changed.end(), added.begin(), added.end());
  g_pdf_changed = in.string();
  set_pdf_output_fault_for_testing(append_to_pdf);
  Options options;
  options.command = Command::kFix;
  options.in_place = true;
  FileTask task;
  task.input = in.string();
  task.output = in.string();
  const FileReport report = process_file(task, options, decision_methods().front());
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.error, "the file changed while it was being fixed; left as it is");
  // The input must hold the other program's version, with no temporary file left beside it.
  EXPECT_EQ(file_bytes(in), changed);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"in.pdf"});
}

TEST_F(PdfJobTest, InPlaceReplacesTheInputOnlyWhenAPageTurns) {
  const fs::path in = input(pdftest::file_of({{Coding::kFlateGrey, true}}));
  const std::vector<uint8_t> before = file_bytes(in);
  Options options;
  options.command = Command::kFix;
  options.in_place = true;
  // The braces fill FileTask's input and output with the same path, as --in-place does.
  const FileReport report = process_file({in.string(), in.string()}, options, decision_methods().front());
  ASSERT_TRUE(report.ok) << report.error;
  const std::vector<uint8_t> after = file_bytes(in);
  EXPECT_EQ(pdftest::page_rotations(after), std::vector<int>{180});
  EXPECT_EQ(pdftest::image_stream_bytes(after), pdftest::image_stream_bytes(before));
}

// fix keeps the input's file type: a PDF is not written under an image's name, nor an
// image under a PDF's.
TEST_F(PdfJobTest, FixRefusesAnOutputNamedAsAnotherFileType) {
  imaging::Image page;
  // A 64 × 32 one-bit page written as TIFF gives the image input for the PDF-named outputs.
  ASSERT_TRUE(page.create(64, 32, 1));
  imaging::WriteOptions tiff;
  tiff.format = imaging::kFormatTiff;
  std::vector<uint8_t> tiff_bytes;
  std::string error;
  ASSERT_TRUE(imaging::encode_image(page, tiff, &tiff_bytes, &error)) << error;
  write_bytes(folder_ / "page.tif", tiff_bytes);
  input(pdftest::file_of({{Coding::kCcittG4, true}}), "scan.pdf");
  const std::pair<const char*, const char*> cases[] = {
      {"scan.pdf", "out.tif"}, {"scan.pdf", "out.JPG"}, {"page.tif", "out.pdf"}, {"page.tif", "out.PDF"}};
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(std::string(from) + " -> " + to);
    Options options;
    options.command = Command::kFix;
    options.output_file = (folder_ / to).string();
    const FileReport report = process_file({(folder_ / from).string(), options.output_file}, options,
                                           decision_methods().front());
    EXPECT_FALSE(report.ok);
    EXPECT_NE(report.error.find("another file type"), std::string::npos) << report.error;
    EXPECT_FALSE(fs::exists(options.output_file));
  }
}

}  // namespace
}  // namespace cli
