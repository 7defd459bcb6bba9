// Runs `orvane fix` (the tool's own file job, default decision) over the scanned PDFs of a
// folder described by pdf-manifest.tsv, each file as it is and turned by half a turn (every
// page's /Rotate plus 180, written with qpdf, streams kept), and prints per page the verdict
// against the truth (right / wrong / none), the path that read it (image or rendered), and
// whether the written file shows each page as meant with every image stream byte for byte as
// in the input. Closes with the totals.
//
//   evaluate_pdf_fix [--force] [--rendered] [FOLDER]   (default ../shared/corpus-real/pdf)
//
// The manifest's columns: file, source, licence, pages, page, rotate, images, truth, notes;
// truth is how far the page as displayed is turned (0 upright, 180 upside down). Pages whose
// truth is a quarter turn are left out. --force accepts files qpdf had to repair;
// --rendered reads every page as Poppler renders it, as pages that are not one scanned image
// are read, instead of from its image.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>

#include "command_line.h"
#include "file_io.h"
#include "file_job.h"
#include "page_decision.h"
#include "pdf_document.h"
#include "pdf_job.h"
#include "pdf_page_layout.h"

namespace fs = std::filesystem;

namespace {

struct Truth {
  std::map<int, int> degrees;  // page -> truth
};

std::map<std::string, Truth> read_manifest(const fs::path& path) {
  std::map<std::string, Truth> files;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, '\t')) cells.push_back(cell);
    if (cells.size() < 8) continue;
    files[cells[0]].degrees[std::stoi(cells[4])] = std::stoi(cells[7]);
  }
  return files;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  cli::read_file_bytes(path.string(), int64_t{1} << 30, &bytes, &error);
  return bytes;
}

// Each page's /Rotate plus 180, nothing else changed.
bool turned_copy(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* out) {
  cli::PdfDocument document;
  std::string error;
  if (!document.open(bytes, "input", &error)) return false;
  for (int p = 0; p < document.page_count(); ++p) {
    document.set_rotation(p, (cli::effective_rotation(document.page(p)) + 180) % 360);
  }
  return document.write(out, &error);
}

struct PageState {
  int rotation = 0;
  std::vector<std::string> images;
};

std::vector<PageState> page_states(const std::vector<uint8_t>& bytes) {
  std::vector<PageState> states;
  cli::PdfDocument document;
  std::string error;
  if (!document.open(bytes, "file", &error)) return states;
  for (int p = 0; p < document.page_count(); ++p) {
    PageState state;
    state.rotation = cli::effective_rotation(document.page(p));
    for (QPDFObjectHandle image : cli::page_image_streams(document.page(p))) {
      std::shared_ptr<Buffer> data = image.getRawStreamData();
      state.images.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    states.push_back(std::move(state));
  }
  return states;
}

struct Totals {
  int right = 0, wrong = 0, none = 0, failed_files = 0, files = 0;
  int pages_checked = 0, pages_as_meant = 0, images_checked = 0, images_identical = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool force = false;
  fs::path folder = "../shared/corpus-real/pdf";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--force") force = true;
    else if (arg == "--rendered") cli::set_pdf_render_every_page_for_testing(true);
    else folder = arg;
  }
  const fs::path manifest = folder / "pdf-manifest.tsv";
  if (!fs::exists(manifest)) {
    std::fprintf(stderr, "no %s: nothing to evaluate\n", manifest.c_str());
    return 0;
  }
  const fs::path work = fs::temp_directory_path() / ("orvane-pdf-eval-" + std::to_string(::getpid()));
  fs::create_directories(work);
  cli::Options options;
  options.command = cli::Command::kFix;
  options.force = force;
  const cli::DecisionMethod& method = cli::decision_methods().front();

  Totals totals[2];
  std::printf("file\tside\tpage\ttruth\tverdict\tresult\tsource\tshown as meant\timages identical\tms\n");
  for (const auto& [name, truth] : read_manifest(manifest)) {
    const std::vector<uint8_t> original = read_bytes(folder / name);
    for (int side = 0; side < 2; ++side) {
      std::vector<uint8_t> input = original;
      if (side == 1 && !turned_copy(original, &input)) {
        std::printf("%s\tturned\t-\t-\t-\tcannot make the turned copy\n", name.c_str());
        continue;
      }
      const fs::path in = work / ("in-" + name);
      const fs::path out = work / ("out-" + name);
      fs::remove(out);
      std::string error;
      cli::write_file_atomically(in.string(), input, &error);
      Totals& t = totals[side];
      ++t.files;
      const auto start = std::chrono::steady_clock::now();
      const cli::FileReport report = cli::process_file({in.string(), out.string()}, options, method);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const char* side_name = side == 0 ? "as is" : "turned";
      if (!report.ok) {
        ++t.failed_files;
        std::printf("%s\t%s\t-\t-\t-\tfailed: %s\t-\t-\t-\t%.0f\n", name.c_str(), side_name,
                    report.error.c_str(), ms);
        continue;
      }
      const std::vector<PageState> before = page_states(input);
      const std::vector<PageState> after = page_states(read_bytes(out));
      for (const cli::PageReport& page : report.pages) {
        const auto known = truth.degrees.find(page.page);
        if (known == truth.degrees.end() || known->second % 180 != 0) continue;
        const bool upside_down = (known->second + side * 180) % 360 == 180;
        const cli::Verdict verdict = page.decision.verdict;
        const char* result = "none";
        if (verdict == cli::Verdict::kNone) {
          ++t.none;
        } else if (page.decision.rotation == (upside_down ? 180 : 0)) {  // a quarter turn is wrong
          ++t.right;
          result = "right";
        } else {
          ++t.wrong;
          result = "wrong";
        }
        const size_t i = static_cast<size_t>(page.page - 1);
        bool as_meant = false;
        int identical = 0;
        int images = 0;
        if (i < before.size() && i < after.size()) {
          const int meant = page.action == cli::PageAction::kTurned ? (before[i].rotation + 180) % 360
                                                                    : before[i].rotation;
          as_meant = after[i].rotation == meant;
          images = static_cast<int>(before[i].images.size());
          for (size_t k = 0; k < before[i].images.size() && k < after[i].images.size(); ++k) {
            identical += before[i].images[k] == after[i].images[k] ? 1 : 0;
          }
          if (after[i].images.size() != before[i].images.size()) identical = -1;
        }
        ++t.pages_checked;
        t.pages_as_meant += as_meant ? 1 : 0;
        t.images_checked += images;
        t.images_identical += identical > 0 ? identical : 0;
        std::printf("%s\t%s\t%d\t%d\t%s\t%s\t%s\t%s\t%d/%d\t%.0f\n", name.c_str(), side_name, page.page,
                    upside_down ? 180 : 0, cli::verdict_name(verdict), result, page.pdf_source.c_str(),
                    as_meant ? "yes" : "NO", identical, images, ms);
      }
    }
  }
  fs::remove_all(work);
  for (int side = 0; side < 2; ++side) {
    const Totals& t = totals[side];
    std::printf("%s: %d files (%d failed), pages right / wrong / none: %d / %d / %d; shown as meant "
                "%d of %d; image streams byte-identical %d of %d\n",
                side == 0 ? "as is" : "turned", t.files, t.failed_files, t.right, t.wrong, t.none,
                t.pages_as_meant, t.pages_checked, t.images_identical, t.images_checked);
  }
  return 0;
}
