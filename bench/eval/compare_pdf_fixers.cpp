// Runs `orvane fix` and `ocrmypdf --rotate-pages` on the same scanned PDFs in one run, each
// as a program a user would start on one file with one core, and prints per page what each
// did against the truth (right / wrong / none), and per tool the pages a second and whether
// every image stream of every page came out byte for byte as it went in.
//
//   compare_pdf_fixers [--rendered DIR] [--real FOLDER] [--work DIR] [--orvane PATH]
//                      [--pages-per-file N] [--no-ocrmypdf] [--force]
//
// The PDFs: the rendered pages of DIR (render_script_pages' output and manifest.tsv), N to a
// file (default 4), cycling through the codings (G4, JBIG2, JPEG, Flate grey) and five ways a
// page is stored and shown (upright; stored upside down; stored upside down with /Rotate 180,
// so shown upright; stored upright with /Rotate 180, so shown upside down; upright with
// /Rotate 0), so most files mix orientations; and the real scanned PDFs of FOLDER (its
// pdf-manifest.tsv gives each page's truth as displayed), when present. Every file is run as
// it is and turned (each page's /Rotate plus 180, written with qpdf, streams kept).
// --force lets orvane turn the pages of a file qpdf had to repair, which it refuses by
// default (OCRmyPDF repairs such files without asking).
//
// A page is right when the tool turned it by half a turn and it was upside down, or kept it
// and said it was upright and it was; wrong when it turned an upright page, turned a page by
// a quarter, or called an upside-down page upright; none when it kept the page without a
// verdict (orvane: no decision; OCRmyPDF: Tesseract's confidence under its threshold, or a
// page it skipped). OCRmyPDF's verdicts come from its log (-v 1): "rotation appears correct"
// is its verdict upright, "will rotate" a turn. Image streams are compared raw (qpdf reads
// them undecoded); a changed stream is decoded by qpdf where it can and compared again.
//
// OCRmyPDF runs as: ocrmypdf -j 1 --rotate-pages --tesseract-pagesegmode 0 --skip-text
// --output-type pdf -O0 IN OUT. Page segmentation mode 0 is Tesseract's orientation
// detection alone, so the text recognition after it finds nothing and costs little: what is
// timed is what OCRmyPDF needs to turn pages. --skip-text leaves pages with a text layer as
// they are (it would refuse the file otherwise; --force-ocr would rasterise them and replace
// their images). -O0: no optimisation of images. Its rotation threshold is its default.
#include <sys/resource.h>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "file_io.h"
#include "page_files.h"
#include "pdf_document.h"
#include "pdf_page_layout.h"
#include "scanned_pdf.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultPagesPerFile = 4;
constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

const char kOcrmypdfOptions[] =
    "-v 1 -j 1 --rotate-pages --tesseract-pagesegmode 0 --skip-text --output-type pdf -O0";

struct TestFile {
  std::string name;
  std::string origin;  // "rendered" or "real"
  std::vector<uint8_t> bytes;
  std::vector<int> truth;             // per page as displayed: 0, 180, or -1 (not counted)
  std::vector<std::string> how;       // per page: coding and storage
};

// How a rendered page is stored and shown; cycles independently of the coding.
struct Storage {
  const char* name;
  bool stored_upside_down;
  int rotate;
  int truth;
};
constexpr Storage kStorages[] = {
    {"upright", false, -1, 0},
    {"stored upside down", true, -1, 180},
    {"stored upside down, /Rotate 180", true, 180, 0},
    {"stored upright, /Rotate 180", false, 180, 180},
    {"upright, /Rotate 0", false, 0, 0},
};
constexpr eval::PageCoding kCodings[] = {eval::PageCoding::kG4, eval::PageCoding::kJbig2,
                                         eval::PageCoding::kJpeg, eval::PageCoding::kFlateGrey};

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  cli::read_file_bytes(path.string(), kMaxFileBytes, &bytes, &error);
  return bytes;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool make_rendered_files(const fs::path& folder, int per_file, std::vector<TestFile>* files) {
  const auto rows = eval::read_manifest(folder / "manifest.tsv");
  if (rows.empty()) return false;
  size_t index = 0;
  for (size_t first = 0; first < rows.size(); first += static_cast<size_t>(per_file)) {
    TestFile file;
    file.origin = "rendered";
    file.name = "rendered-" + std::to_string(first / static_cast<size_t>(per_file) + 1) + ".pdf";
    std::vector<eval::InkPage> pages;
    std::vector<eval::PagePlan> plans;
    pages.reserve(static_cast<size_t>(per_file));
    for (size_t i = first; i < rows.size() && i < first + static_cast<size_t>(per_file); ++i, ++index) {
      const auto& row = rows[i];
      eval::InkPage page;
      std::string error;
      if (!eval::read_ink_page((folder / row.at("file")).string(), &page, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        continue;
      }
      const Storage& storage = kStorages[index % std::size(kStorages)];
      const eval::PageCoding coding = kCodings[index % std::size(kCodings)];
      pages.push_back(storage.stored_upside_down ? eval::turned_half(page) : std::move(page));
      plans.push_back({nullptr, coding, storage.rotate});
      file.truth.push_back(storage.truth);
      file.how.push_back(std::string(eval::coding_name(coding)) + ", " + storage.name + ", " +
                         row.at("file"));
    }
    for (size_t k = 0; k < plans.size(); ++k) plans[k].page = &pages[k];
    std::string error;
    if (plans.empty() || !eval::write_scanned_pdf(plans, &file.bytes, &error)) {
      std::fprintf(stderr, "%s: %s\n", file.name.c_str(), error.c_str());
      continue;
    }
    files->push_back(std::move(file));
  }
  return true;
}

bool add_real_files(const fs::path& folder, std::vector<TestFile>* files) {
  const auto rows = eval::read_manifest(folder / "pdf-manifest.tsv");
  if (rows.empty()) return false;
  std::map<std::string, TestFile> by_name;
  for (const auto& row : rows) {
    TestFile& file = by_name[row.at("file")];
    if (file.name.empty()) {
      file.name = row.at("file");
      file.origin = "real";
      file.bytes = read_bytes(folder / file.name);
      file.truth.assign(static_cast<size_t>(std::stoi(row.at("pages"))), -1);
      file.how.assign(file.truth.size(), "");
    }
    const size_t page = static_cast<size_t>(std::stoi(row.at("page")) - 1);
    const int truth = std::stoi(row.at("truth"));
    if (page < file.truth.size()) {
      file.truth[page] = truth % 180 == 0 ? truth : -1;  // quarter turns are not counted
      file.how[page] = row.at("images");
    }
  }
  for (auto& [name, file] : by_name) files->push_back(std::move(file));
  return true;
}

// Each page's /Rotate plus 180, nothing else changed.
bool turned_copy(const TestFile& file, TestFile* turned) {
  cli::PdfDocument document;
  std::string error;
  if (!document.open(file.bytes, file.name, &error)) return false;
  for (int p = 0; p < document.page_count(); ++p) {
    document.set_rotation(p, (cli::effective_rotation(document.page(p)) + 180) % 360);
  }
  turned->name = file.name;
  turned->origin = file.origin;
  turned->how = file.how;
  turned->truth.clear();
  for (int truth : file.truth) turned->truth.push_back(truth < 0 ? truth : (truth + 180) % 360);
  return document.write(&turned->bytes, &error);
}

struct PageState {
  int rotation = 0;
  std::vector<QPDFObjectHandle> images;
};

struct FileState {
  std::unique_ptr<cli::PdfDocument> document;
  std::vector<PageState> pages;
};

// Opens bytes (which must outlive the state) and notes every page's rotation and images.
FileState file_state(const std::vector<uint8_t>& bytes) {
  FileState state;
  state.document = std::make_unique<cli::PdfDocument>();
  std::string error;
  if (bytes.empty() || !state.document->open(bytes, "file", &error)) return state;
  for (int p = 0; p < state.document->page_count(); ++p) {
    PageState page;
    page.rotation = cli::effective_rotation(state.document->page(p));
    page.images = cli::page_image_streams(state.document->page(p));
    state.pages.push_back(std::move(page));
  }
  return state;
}

std::string stream_bytes(QPDFObjectHandle stream, bool decoded) {
  try {
    std::shared_ptr<Buffer> data =
        decoded ? stream.getStreamData(qpdf_dl_specialized) : stream.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  } catch (const std::exception&) {
    return decoded ? "\x01undecodable" : "\x01unreadable";
  }
}

enum class Kept { kRaw, kDecoded, kChanged };

// Whether every image of the page came out as it went in: byte for byte raw, the same once
// decoded, or changed (or a different number of images).
Kept images_kept(const PageState& before, const PageState& after) {
  if (before.images.size() != after.images.size()) return Kept::kChanged;
  Kept kept = Kept::kRaw;
  for (size_t k = 0; k < before.images.size(); ++k) {
    if (stream_bytes(before.images[k], false) == stream_bytes(after.images[k], false)) continue;
    const std::string decoded = stream_bytes(before.images[k], true);
    if (decoded[0] == '\x01' || decoded != stream_bytes(after.images[k], true)) return Kept::kChanged;
    kept = Kept::kDecoded;
  }
  return kept;
}

// What a tool said of a page: "upright", "upside-down", "quarter" or "" (no verdict).
using Verdicts = std::map<int, std::string>;

// orvane's --json lines: "page": N ... "verdict": "..."
Verdicts orvane_verdicts(const std::string& text) {
  Verdicts verdicts;
  static const std::regex line("\"page\": ([0-9]+), \"verdict\": \"([a-z-]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string verdict = (*it)[2];
    verdicts[std::stoi((*it)[1])] = verdict == "upright" || verdict == "upside-down" ? verdict : "";
  }
  return verdicts;
}

// OCRmyPDF's log: "   3 [with existing rotation ⇩, ]page is facing ⇧, confidence 0.50 - no change".
Verdicts ocrmypdf_verdicts(const std::string& text) {
  Verdicts verdicts;
  static const std::regex line("\\n\\s*([0-9]+) [^\\n]*page is facing [^\\n]*confidence [0-9.]+ - ([^\\n]*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string action = (*it)[2];
    std::string verdict;
    if (action.rfind("rotation appears correct", 0) == 0) verdict = "upright";
    else if (action.rfind("will rotate", 0) == 0) verdict = "turn";
    verdicts[std::stoi((*it)[1])] = verdict;
  }
  return verdicts;
}

struct Tool {
  std::string name;
  std::string command;  // with IN, OUT, LOG appended
  Verdicts (*verdicts)(const std::string&);
};

struct Totals {
  int files = 0, failed_files = 0, pages = 0;
  int right = 0, wrong = 0, none = 0;
  int pages_raw_identical = 0, pages_decoded_identical = 0, pages_changed = 0;
  double seconds = 0;      // wall clock
  double cpu_seconds = 0;  // user and system time of the tool and every program it ran
};

// The result of one page: how far the tool turned it decides a turn; a kept page is right
// or wrong only when the tool called it upright.
const char* page_result(int truth, int turned_by, const std::string& verdict) {
  if (turned_by == 180) return truth == 180 ? "right" : "wrong";
  if (turned_by != 0) return "wrong";
  if (verdict == "upright") return truth == 0 ? "right" : "wrong";
  return "none";
}

double cpu_seconds_of_children() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs command through the shell; wall seconds, and in cpu the processor seconds of it and
// of all it waited for (OCRmyPDF's Ghostscript and Tesseract), which a busy machine changes
// less than the wall clock.
double run_timed(const std::string& command, double* cpu) {
  const double cpu_before = cpu_seconds_of_children();
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) == -1) std::fprintf(stderr, "cannot run %s\n", command.c_str());
  *cpu = cpu_seconds_of_children() - cpu_before;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_totals(const std::vector<Tool>& tools, const std::map<std::string, Totals>& totals,
                  const std::string& origin) {
  for (const Tool& tool : tools) {
    const auto found = totals.find(tool.name + "\t" + origin);
    if (found == totals.end()) continue;
    const Totals& t = found->second;
    std::printf("| %s | %s | %d (%d failed) | %d | %.1f | %.2f | %.1f | %.2f | %d / %d / %d | %d | %d | %d |\n",
                tool.name.c_str(), origin.c_str(), t.files, t.failed_files, t.pages, t.seconds,
                t.seconds > 0 ? t.pages / t.seconds : 0.0, t.cpu_seconds,
                t.cpu_seconds > 0 ? t.pages / t.cpu_seconds : 0.0, t.right, t.wrong, t.none, t.pages_raw_identical,
                t.pages_decoded_identical, t.pages_changed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path rendered;
  fs::path real = "../shared/corpus-real/pdf";
  fs::path work = fs::temp_directory_path() / ("orvane-pdf-compare-" + std::to_string(::getpid()));
  std::string orvane = "orvane";
  int per_file = kDefaultPagesPerFile;
  bool with_ocrmypdf = true;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--rendered" && has_value) rendered = argv[++i];
    else if (arg == "--real" && has_value) real = argv[++i];
    else if (arg == "--work" && has_value) work = argv[++i];
    else if (arg == "--orvane" && has_value) orvane = argv[++i];
    else if (arg == "--pages-per-file" && has_value) per_file = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--no-ocrmypdf") with_ocrmypdf = false;
    else if (arg == "--force") force = true;
    else {
      std::fprintf(stderr, "usage: compare_pdf_fixers [--rendered DIR] [--real FOLDER] [--work DIR] "
                           "[--orvane PATH] [--pages-per-file N] [--no-ocrmypdf] [--force]\n");
      return 2;
    }
  }
  fs::create_directories(work);

  std::vector<TestFile> files;
  if (!rendered.empty() && !make_rendered_files(rendered, per_file, &files)) {
    std::fprintf(stderr, "no %s/manifest.tsv: the rendered pages are left out\n", rendered.c_str());
  }
  if (!add_real_files(real, &files)) {
    std::fprintf(stderr, "no %s/pdf-manifest.tsv: the real scanned PDFs are left out\n", real.c_str());
  }

  std::vector<Tool> tools = {{"orvane", orvane + " fix --json -j 1" + (force ? " --force" : ""), orvane_verdicts}};
  if (with_ocrmypdf) tools.push_back({"OCRmyPDF", std::string("ocrmypdf ") + kOcrmypdfOptions, ocrmypdf_verdicts});

  std::map<std::string, Totals> totals;  // "tool\torigin"
  std::printf("tool\tfile\tside\tpage\thow\ttruth\tverdict\tturned by\tresult\timages\n");
  for (const TestFile& original : files) {
    for (int side = 0; side < 2; ++side) {
      TestFile turned;
      if (side == 1 && !turned_copy(original, &turned)) {
        std::fprintf(stderr, "%s: cannot make the turned copy\n", original.name.c_str());
        continue;
      }
      const TestFile& file = side == 0 ? original : turned;
      const char* side_name = side == 0 ? "as is" : "turned";
      const fs::path in = work / "in.pdf";
      std::string error;
      if (!cli::write_file_atomically(in.string(), file.bytes, &error)) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), error.c_str());
        return 1;
      }
      const FileState before = file_state(file.bytes);
      for (const Tool& tool : tools) {
        const fs::path out = work / ("out-" + tool.name + ".pdf");
        const fs::path log = work / ("log-" + tool.name + ".txt");
        fs::remove(out);
        const std::string command = tool.command + (tool.name == "orvane" ? " -o " + out.string() + " " + in.string()
                                                                          : " " + in.string() + " " + out.string()) +
                                    " > " + log.string() + " 2>&1";
        double cpu = 0;
        const double seconds = run_timed(command, &cpu);
        const std::vector<uint8_t> written = read_bytes(out);
        const FileState after = file_state(written);
        const Verdicts verdicts = tool.verdicts("\n" + read_text(log));
        Totals& t = totals[tool.name + "\t" + file.origin];
        ++t.files;
        t.seconds += seconds;
        t.cpu_seconds += cpu;
        const bool failed = after.pages.size() != before.pages.size();
        if (failed) ++t.failed_files;
        for (size_t p = 0; p < before.pages.size(); ++p) {
          if (file.truth[p] < 0) continue;
          ++t.pages;
          const int page = static_cast<int>(p) + 1;
          const auto said = verdicts.find(page);
          const std::string verdict = said == verdicts.end() ? "" : said->second;
          int turned_by = 0;
          Kept kept = Kept::kChanged;
          if (!failed) {
            turned_by = (after.pages[p].rotation - before.pages[p].rotation + 360) % 360;
            kept = images_kept(before.pages[p], after.pages[p]);
          }
          const char* result = page_result(file.truth[p], turned_by, verdict);
          if (failed) result = "none";
          t.right += std::string(result) == "right";
          t.wrong += std::string(result) == "wrong";
          t.none += std::string(result) == "none";
          t.pages_raw_identical += kept == Kept::kRaw;
          t.pages_decoded_identical += kept == Kept::kDecoded;
          t.pages_changed += kept == Kept::kChanged;
          std::printf("%s\t%s\t%s\t%d\t%s\t%d\t%s\t%d\t%s\t%s\n", tool.name.c_str(), file.name.c_str(), side_name, page,
                      file.how[p].c_str(), file.truth[p], verdict.empty() ? "-" : verdict.c_str(), turned_by, result,
                      failed ? "no output" : kept == Kept::kRaw ? "byte-identical"
                                          : kept == Kept::kDecoded ? "decoded identical" : "CHANGED");
        }
        std::fflush(stdout);
      }
    }
  }
  fs::remove_all(work);

  std::printf("\n| tool | PDFs | files | pages | seconds | pages/s | CPU seconds | pages/CPU s | right / wrong / none "
              "| pages with image streams byte-identical | decoded identical | changed |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const char* origin : {"rendered", "real"}) print_totals(tools, totals, origin);
  if (with_ocrmypdf) std::printf("\nOCRmyPDF: ocrmypdf %s IN OUT\n", kOcrmypdfOptions);
  return 0;
}
