#include "file_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "batch.h"
#include "file_bytes.h"
#include "image_io.h"
#include "memory_budget.h"
#include "page_images.h"
#include "text_page.h"
#include "tiff_layout.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr char kReadBackFailure[] = "the written file did not read back as written: ";
constexpr int kTiffJpeg = 7;  // the TIFF Compression tag's value

using clitest::bilevel_image;

imaging::Image grey_image(const textpage::BilevelPage& page) {
  imaging::Image image;
  EXPECT_TRUE(image.create(page.width, page.height, 8)) << image.last_error();
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) image.row(y)[x] = page.ink(x, y) ? 40 : 225;
  }
  return image;
}

std::vector<uint8_t> encoded(const imaging::Image& image, int format) {
  imaging::WriteOptions options;
  options.format = format;
  options.jpeg_quality = 90;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(imaging::encode_image(image, options, &bytes, &error)) << error;
  return bytes;
}

std::vector<uint8_t> encoded_pages(const std::vector<const imaging::Image*>& pages,
                                   int tiff_compression = 0) {
  imaging::WriteOptions options;
  options.tiff_compression = tiff_compression;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(imaging::encode_tiff_file(pages, options, &bytes, &error)) << error;
  return bytes;
}

std::vector<imaging::Image> pages_of(const std::vector<uint8_t>& bytes) {
  std::string error;
  const int count = imaging::count_pages_in_memory(bytes, imaging::kFormatUnknown, &error);
  std::vector<imaging::Image> pages(static_cast<size_t>(std::max(count, 0)));
  for (int p = 0; p < count; ++p) {
    EXPECT_TRUE(pages[static_cast<size_t>(p)].load_from_memory(bytes, imaging::kFormatUnknown, p));
  }
  return pages;
}

using clitest::file_bytes;
using clitest::write_bytes;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Faults of a write path, applied to the encoded bytes before they are read back.
void flip_middle_bytes(std::vector<uint8_t>* bytes) {
  for (size_t i = bytes->size() / 2; i < bytes->size() / 2 + 16; ++i) (*bytes)[i] ^= 0xFF;
}
void cut_short(std::vector<uint8_t>* bytes) { bytes->resize(bytes->size() * 2 / 3); }
void drop_last_page(std::vector<uint8_t>* bytes) {
  const std::vector<imaging::Image> pages = pages_of(*bytes);
  std::vector<const imaging::Image*> kept;
  for (size_t p = 0; p + 1 < pages.size(); ++p) kept.push_back(&pages[p]);
  *bytes = encoded_pages(kept);
}
void swap_first_pages(std::vector<uint8_t>* bytes) {
  const std::vector<imaging::Image> pages = pages_of(*bytes);
  std::vector<const imaging::Image*> swapped;
  for (const imaging::Image& page : pages) swapped.push_back(&page);
  std::swap(swapped[0], swapped[1]);
  *bytes = encoded_pages(swapped);
}
void store_as_png(std::vector<uint8_t>* bytes) {
  *bytes = encoded(pages_of(*bytes).at(0), imaging::kFormatPng);
}
void turn_back(std::vector<uint8_t>* bytes) {
  imaging::Image page = pages_of(*bytes).at(0);
  page.turn_half();
  *bytes = encoded(page, page.source().format);
}

// Files of a page of text upside down (a three-page TIFF holds another page, upright, in the
// middle), made once, and a fresh folder for each test.
class FixReadsBack : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    textpage::TextPageSpec spec;
    spec.width = 1240;  // a whole number of JPEG blocks
    spec.height = 1104;
    spec.margin = 100;
    spec.point_size = 8;
    const textpage::BilevelPage up = textpage::render_text_page(spec);
    ASSERT_GT(up.width, 0) << "no DejaVu font";
    spec.point_size = 9;
    const imaging::Image other = bilevel_image(textpage::render_text_page(spec));
    spec.width = 1236;  // not a whole number of JPEG blocks: re-encoded
    spec.height = 1100;
    const textpage::BilevelPage odd = textpage::render_text_page(spec);
    const imaging::Image down = bilevel_image(textpage::turn_half(up));
    const imaging::Image grey_down = grey_image(textpage::turn_half(up));
    files_ = new std::map<std::string, std::vector<uint8_t>>{
        {"pages.tif", encoded_pages({&down, &other, &down})},
        {"down.png", encoded(down, imaging::kFormatPng)},
        {"down.bmp", encoded(down, imaging::kFormatBmp)},
        {"down.jpg", encoded(grey_down, imaging::kFormatJpeg)},
        {"jpeg.tif", encoded_pages({&grey_down}, kTiffJpeg)},  // kept lossy when written
        {"odd.jpg", encoded(grey_image(textpage::turn_half(odd)), imaging::kFormatJpeg)},
    };
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }

  void SetUp() override {
    char pattern[] = "/tmp/orvane-readback-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    set_output_fault_for_testing(nullptr);
    fs::remove_all(folder_);
  }

  // Puts a fixture in the folder and returns its path.
  std::string take(const std::string& name) {
    write_bytes(folder_ / name, files_->at(name));
    return (folder_ / name).string();
  }

  static FileReport fix(const std::string& input, const std::string& output) {
    Options options;
    options.command = Command::kFix;
    options.in_place = input == output;
    return process_file({input, output}, options, decision_methods().front());
  }

  static std::map<std::string, std::vector<uint8_t>>* files_;
  fs::path folder_;
};

std::map<std::string, std::vector<uint8_t>>* FixReadsBack::files_ = nullptr;

// With nothing at fault every kind of output passes its check and is written.
TEST_F(FixReadsBack, EveryKindOfOutputPassesItsCheck) {
  for (const auto& [name, bytes] : *files_) {
    SCOPED_TRACE(name);
    const std::string input = take(name);
    const FileReport report = fix(input, input);
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_TRUE(report.written);
    // A JPEG re-encoded, and a JPEG-compressed TIFF page coded anew, say so.
    EXPECT_EQ(report.note.empty(), name != "odd.jpg" && name != "jpeg.tif") << report.note;
    EXPECT_NE(file_bytes(input), bytes);
    EXPECT_EQ(pages_of(file_bytes(input)).size(), report.pages.size());
  }
  EXPECT_EQ(names_in(folder_).size(), files_->size());
}

// A fault in the write path fails the file before anything is replaced: the input of
// --in-place and an older output stay byte for byte, and no temporary file is left.
TEST_F(FixReadsBack, AFaultyOutputFailsTheFileAndReplacesNothing) {
  struct Case {
    const char* file;
    OutputFault fault;
    const char* difference;  // how the check names it
  };
  const Case cases[] = {
      {"pages.tif", drop_last_page, "2 pages, expected 3"},
      {"pages.tif", swap_first_pages, "page 1 of 3: the pixels differ from row "},
      {"pages.tif", cut_short, "2 pages, expected 3"},
      {"pages.tif", flip_middle_bytes, "page 2 of 3: "},
      {"down.png", flip_middle_bytes, "cannot decode it: "},
      {"down.bmp", flip_middle_bytes, "the pixels differ from row "},
      {"down.bmp", cut_short, "cannot decode it: "},
      {"down.jpg", flip_middle_bytes, "the pixels differ from row "},
      {"down.jpg", store_as_png, "the file type is PNG, expected JPEG"},
      {"down.jpg", turn_back, "the pixels differ from row "},
      {"down.png", turn_back, "the pixels differ from row "},
      {"odd.jpg", cut_short, "cannot decode it: "},
      {"odd.jpg", turn_back, "the brightness differs by "},
      {"jpeg.tif", turn_back, "the brightness differs by "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.difference);
    const std::string input = take(c.file);
    const std::vector<uint8_t> before = file_bytes(input);
    set_output_fault_for_testing(c.fault);

    FileReport report = fix(input, input);
    EXPECT_FALSE(report.ok);
    EXPECT_FALSE(report.written);
    EXPECT_EQ(report.error.rfind(std::string(kReadBackFailure) + c.difference, 0), 0u)
        << report.error;
    EXPECT_EQ(file_bytes(input), before);

    fs::create_directories(folder_ / "out");
    const fs::path older = folder_ / "out" / c.file;
    write_bytes(older, {'o', 'l', 'd'});
    report = fix(input, older.string());
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(file_bytes(older), (std::vector<uint8_t>{'o', 'l', 'd'}));

    std::vector<std::string> names = {c.file, "out"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names_in(folder_), names);
    EXPECT_EQ(names_in(folder_ / "out"), std::vector<std::string>{c.file});
    set_output_fault_for_testing(nullptr);
    fs::remove_all(folder_ / "out");
    fs::remove(input);
  }
}

// Damage to a TIFF that libtiff reads past: fix refuses the file and writes nothing (with
// --in-place the file would be the only copy, without what was lost); detect reports the
// pages it could read and marks the file.
TEST_F(FixReadsBack, DamagedTiffFailsFixAndDetectReadsAsFarAsItGoes) {
  const std::vector<uint8_t>& pages = files_->at("pages.tif");
  const std::vector<uint32_t> at = imaging::testing::tiff_directory_offsets(pages);
  ASSERT_EQ(at.size(), 3u);
  // A run of bytes in the middle of a page's largest strip: zeros break a G4 strip; an end
  // marker (FF D9) ends a JPEG strip's data early. Zeros do not always show in JPEG data,
  // whose shortest codes may be all zeros on white paper.
  const auto overwrite_middle_of_strip = [](std::vector<uint8_t>* b, int page,
                                            std::vector<uint8_t> run) {
    const imaging::testing::StripPlace strip = imaging::testing::largest_tiff_strip(*b, page);
    std::copy(run.begin(), run.end(), b->begin() + strip.offset + strip.byte_count / 2);
  };
  struct Case {
    const char* what;
    const char* file;
    std::function<void(std::vector<uint8_t>*)> damage;
    const char* reason;  // how fix and detect name it
    size_t pages_read;   // by detect; 0: at least one, fewer than 3
  };
  const Case cases[] = {
      {"page 2 links to itself", "pages.tif",
       [&](std::vector<uint8_t>* b) { imaging::testing::set_next_directory(b, 1, at[1]); },
       "damaged TIFF page chain after page 2: ", 2},
      {"page 2 links back to page 1", "pages.tif",
       [&](std::vector<uint8_t>* b) { imaging::testing::set_next_directory(b, 1, at[0]); },
       "damaged TIFF page chain after page 2: ", 2},
      {"cut in half", "pages.tif", [](std::vector<uint8_t>* b) { b->resize(b->size() / 2); },
       "damaged TIFF page chain after page ", 0},
      {"a run of zero bytes in page 2's G4 strip", "pages.tif",
       [&](std::vector<uint8_t>* b) { overwrite_middle_of_strip(b, 1, std::vector<uint8_t>(64)); },
       "page 2: damaged TIFF data: ", 3},
      {"corrupt data in a JPEG-compressed page", "jpeg.tif",
       [&](std::vector<uint8_t>* b) { overwrite_middle_of_strip(b, 0, {0xFF, 0xD9, 0xFF, 0xD9}); },
       "damaged TIFF data: ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = files_->at(c.file);
    c.damage(&bytes);
    const fs::path input = folder_ / c.file;
    write_bytes(input, bytes);

    Options options;
    options.command = Command::kFix;
    for (const bool dry_run : {false, true}) {
      options.in_place = !dry_run;
      options.dry_run = dry_run;
      const FileReport fixed = process_file({input.string(), input.string()}, options,
                                            decision_methods().front());
      EXPECT_FALSE(fixed.ok);
      EXPECT_FALSE(fixed.written);
      EXPECT_EQ(fixed.error.rfind(c.reason, 0), 0u) << fixed.error;
      EXPECT_EQ(file_bytes(input), bytes);
    }
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{c.file});  // no temporary file

    options = Options{};
    options.command = Command::kDetect;
    const FileReport detected = process_file({input.string(), ""}, options,
                                             decision_methods().front());
    EXPECT_TRUE(detected.ok) << detected.error;
    EXPECT_EQ(detected.warning.rfind(c.reason, 0), 0u) << detected.warning;
    if (c.pages_read == 0) {
      EXPECT_GE(detected.pages.size(), 1u);
      EXPECT_LT(detected.pages.size(), 3u);
    } else {
      EXPECT_EQ(detected.pages.size(), c.pages_read);
    }
    fs::remove(input);
  }
}

// Runs fix --in-place on one file as the tool does; returns the exit status and what the
// tool wrote to standard error.
std::pair<int, std::string> fix_in_place(const std::string& input) {
  Options options;
  options.command = Command::kFix;
  options.in_place = true;
  options.quiet = true;
  options.jobs = 1;
  options.inputs = {input};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = run_batch(options);
  testing::internal::GetCapturedStdout();
  return {status, testing::internal::GetCapturedStderr()};
}

TEST_F(FixReadsBack, TheToolNamesTheFileAndExitsWithOne) {
  const std::string input = take("down.png");
  set_output_fault_for_testing(flip_middle_bytes);
  const auto [status, errors] = fix_in_place(input);
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find("orvane: " + input + ": " + kReadBackFailure), std::string::npos)
      << errors;
  EXPECT_EQ(file_bytes(input), files_->at("down.png"));
}

// Another program at work on the input while fix --in-place turns it: the change arrives
// after the input was read and before the turned file replaces it, as the read-back check
// runs between the two.
std::string g_input_changed;
void append_to_input(std::vector<uint8_t>*) {
  std::ofstream(g_input_changed, std::ios::binary | std::ios::app) << "appended";
}
void save_other_file_over_input(std::vector<uint8_t>*) {
  write_bytes(g_input_changed + ".saving", {'s', 'a', 'v', 'e', 'd'});
  fs::rename(g_input_changed + ".saving", g_input_changed);
}

// The other program's version stays: the tool names the file, exits with 1 and leaves no
// temporary file. An output elsewhere (-o, -d) is written as before: the input is not replaced.
TEST_F(FixReadsBack, AnInputChangedWhileBeingFixedInPlaceIsLeftAsItIs) {
  struct Case {
    const char* what;
    OutputFault change;
    bool input_kept;    // the other program's version begins with the input's bytes
    const char* added;  // and holds these after them
  };
  const Case cases[] = {{"appended to", append_to_input, true, "appended"},
                        {"saved over by rename", save_other_file_over_input, false, "saved"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = take("pages.tif");
    g_input_changed = input;
    set_output_fault_for_testing(c.change);
    const auto [status, errors] = fix_in_place(input);
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find("orvane: " + input +
                          ": the file changed while it was being fixed; left as it is\n"),
              std::string::npos)
        << errors;
    std::vector<uint8_t> left = c.input_kept ? files_->at("pages.tif") : std::vector<uint8_t>{};
    left.insert(left.end(), c.added, c.added + std::strlen(c.added));
    EXPECT_EQ(file_bytes(input), left);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"pages.tif"});

    const std::string output = (folder_ / "turned.tif").string();
    const FileReport report = fix(take("pages.tif"), output);
    EXPECT_TRUE(report.ok) << report.error;
    EXPECT_TRUE(report.written);
    set_output_fault_for_testing(nullptr);
    fs::remove(input);
    fs::remove(output);
  }
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

// A file, or a page, beyond the memory budget fails with the budget named, before its
// pixels are allocated; within the default budget the same file is read.
TEST(MemoryBudget, FilesAndPagesBeyondItFailWithItsName) {
  char pattern[] = "/tmp/orvane-budget-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  imaging::Image blank;
  ASSERT_TRUE(blank.create(6000, 6000, 8));  // 36 MB of pixels, a few hundred KB of file
  std::vector<uint8_t> tiff;
  std::string error;
  ASSERT_TRUE(imaging::encode_tiff_file({&blank}, {}, &tiff, &error)) << error;
  write_bytes(folder / "large-page.tif", tiff);
  write_bytes(folder / "large-file.bin", std::vector<uint8_t>(20u << 20, 0));

  struct Case {
    const char* file;
    int64_t budget_mib;
    const char* error;  // "" when the file is read
  };
  const Case cases[] = {
      {"large-page.tif", 64, "image too large: 6000 x 6000 (over the memory budget of 64 MiB"},
      {"large-file.bin", 64, "file too large: 20971520 bytes (over the memory budget of 64 MiB"},
      {"large-page.tif", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " in " + std::to_string(c.budget_mib) + " MiB");
    apply_memory_budget(c.budget_mib);
    Options options;
    options.command = Command::kDetect;
    const FileReport report =
        process_file({(folder / c.file).string(), ""}, options, decision_methods().front());
    if (*c.error == '\0') {
      EXPECT_TRUE(report.ok) << report.error;
    } else {
      EXPECT_FALSE(report.ok);
      EXPECT_EQ(report.error.rfind(c.error, 0), 0u) << report.error;
    }
  }
  apply_memory_budget(0);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace cli
