// Drives the built orvane program on scanned PDFs as a user would: a folder of PDFs made at
// test time, read with -r, fixed into another folder, a signed file refused and then forced;
// the written files are checked by qpdf's own program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_test_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pdftest::Coding;

// Result of one shell command; exit_code stays -1 only if nothing filled it.
struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  const std::string text = read_text(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Runs command through the shell from inside folder, with its stdout and stderr captured in two
// hidden files there that are read back and then deleted. The braces make the redirection cover
// the whole command, even a compound one.
ToolRun shell(const fs::path& folder, const std::string& command) {
  const std::string line = "cd '" + folder.string() + "' && { " + command + "; } >.stdout 2>.stderr";
  const int status = std::system(line.c_str());
  ToolRun run;
  // A normal exit gives its status; a death by signal gives 128 plus the signal number, as shells
  // report it.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_text(folder / ".stdout");
  run.err = read_text(folder / ".stderr");
  fs::remove(folder / ".stdout");
  fs::remove(folder / ".stderr");
  return run;
}

// One JSON object per output line; a line that is not JSON makes parse throw, which fails the
// test.
std::vector<json> json_lines(const std::string& text) {
  std::vector<json> objects;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) objects.push_back(json::parse(line));
  return objects;
}

// Each test gets a fresh folder named by the process id, holding scans/mixed.pdf (two pages, the
// second set to come out upside down) and scans/old/signed.PDF, whose uppercase extension and
// subfolder check that -r still finds it.
class PdfTool : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("orvane-pdf-e2e-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "scans" / "old");
    pdftest::FileSpec mixed = pdftest::file_of({{Coding::kJpeg, false}, {Coding::kCcittG4, true}});
    mixed.metadata = true;
    write(folder_ / "scans" / "mixed.pdf", pdftest::make_pdf(mixed));
    pdftest::FileSpec signed_file = pdftest::file_of({{Coding::kFlateGrey, true}});
    signed_file.signature = true;
    write(folder_ / "scans" / "old" / "signed.PDF", pdftest::make_pdf(signed_file));
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes bytes through a temporary stream, which closes at the end of the statement; failures
  // are not reported.
  static void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  ToolRun orvane(const std::string& arguments) {
    // ORVANE_TOOL is the path of the built program, quoted; arguments go in unquoted so the shell
    // splits them.
    return shell(folder_, std::string("'") + ORVANE_TOOL + "' " + arguments);
  }

  fs::path folder_;
};

TEST_F(PdfTool, DetectReadsEveryPageOfThePdfsOfAFolder) {
  const ToolRun run = orvane("detect -r --json -q scans");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> pages = json_lines(run.out);
  // Two pages from mixed.pdf, then the one page of signed.PDF, in that order.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0]["file"], "scans/mixed.pdf");
  EXPECT_EQ(pages[0]["page"], 1);
  EXPECT_EQ(pages[0]["verdict"], "upright");
  EXPECT_EQ(pages[1]["page"], 2);
  EXPECT_EQ(pages[1]["verdict"], "upside-down");
  EXPECT_EQ(pages[2]["file"], "scans/old/signed.PDF");
  EXPECT_EQ(pages[2]["verdict"], "upside-down");
  for (const json& page : pages) EXPECT_EQ(page["pdf_source"], "image");
}

TEST_F(PdfTool, FixWritesTurnedPdfsRefusesASignedOneAndForceTurnsIt) {
  // Kept to show that the refused run and the forced run leave the image data of the signed file
  // as it was.
  const std::vector<uint8_t> signed_before = read_bytes(folder_ / "scans" / "old" / "signed.PDF");
  ToolRun run = orvane("fix -r -q -d out scans");
  // Exit code 1 comes from the refused signed file, yet mixed.pdf must still be written; -d out
  // mirrors the folder tree below scans.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("orvane: scans/old/signed.PDF: it holds a digital signature"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(folder_ / "out" / "old" / "signed.PDF"));
  ASSERT_TRUE(fs::exists(folder_ / "out" / "mixed.pdf"));
  const std::vector<uint8_t> fixed = read_bytes(folder_ / "out" / "mixed.pdf");
  EXPECT_EQ(pdftest::page_rotations(fixed), (std::vector<int>{0, 180}));
  // An empty difference means the rotation is the only change made to the file.
  EXPECT_EQ(pdftest::difference_besides_rotate(read_bytes(folder_ / "scans" / "mixed.pdf"), fixed), "");
  const ToolRun check = shell(folder_, "qpdf --check out/mixed.pdf");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

  // --force overrides the signature refusal and --in-place rewrites the source file itself.
  run = orvane("fix --force -q --in-place scans/old/signed.PDF");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<uint8_t> signed_after = read_bytes(folder_ / "scans" / "old" / "signed.PDF");
  EXPECT_EQ(pdftest::page_rotations(signed_after), std::vector<int>{180});
  EXPECT_EQ(pdftest::image_stream_bytes(signed_after), pdftest::image_stream_bytes(signed_before));
}

TEST_F(PdfTool, ExplainDrawsAPdfPageAsDisplayed) {
  // Page 2 is the turned page; the size check only shows that a real image was written.
  ToolRun run = orvane("explain --json -p 2 scans/mixed.pdf -o why.png");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> pages = json_lines(run.out);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]["verdict"], "upside-down");
  EXPECT_EQ(pages[0]["pdf_source"], "image");
  EXPECT_GT(fs::file_size(folder_ / "why.png"), 1000u);

  // A page past the end must fail with a message and leave no output file behind.
  run = orvane("explain -p 3 scans/mixed.pdf -o other.png");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("has 2 pages, not 3"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(folder_ / "other.png"));
}

}  // namespace
