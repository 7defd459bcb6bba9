// Writes a scanned PDF of one page image repeated, each page with its own image stream, as a
// long scanned document is: for measuring how time and memory grow with the page count
// (bench/eval/measure_pdf_memory.sh).
//
//   make_scanned_pdf [--pages N] [--coding g4|jbig2|jpeg|flate] [--upside-down] PAGE OUT.pdf
//
// PAGE is any image the imaging kit reads (reduced to 1 bit); N defaults to 1, the coding
// to g4. --upside-down stores every page turned by half a turn, so that fix turns them all.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_io.h"
#include "scanned_pdf.h"

namespace {

int usage() {
  std::fputs("usage: make_scanned_pdf [--pages N] [--coding g4|jbig2|jpeg|flate] [--upside-down] PAGE OUT.pdf\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 1;
  eval::PageCoding coding = eval::PageCoding::kG4;
  bool upside_down = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      pages = std::atoi(argv[++i]);
    } else if (arg == "--coding" && i + 1 < argc) {
      const std::string name = argv[++i];
      if (name == "g4") coding = eval::PageCoding::kG4;
      else if (name == "jbig2") coding = eval::PageCoding::kJbig2;
      else if (name == "jpeg") coding = eval::PageCoding::kJpeg;
      else if (name == "flate") coding = eval::PageCoding::kFlateGrey;
      else return usage();
    } else if (arg == "--upside-down") {
      upside_down = true;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2 || pages < 1) return usage();
  eval::InkPage page;
  std::string error;
  if (!eval::read_ink_page(paths[0], &page, &error)) {
    std::fprintf(stderr, "make_scanned_pdf: %s\n", error.c_str());
    return 1;
  }
  if (upside_down) page = eval::turned_half(page);
  const std::vector<eval::PagePlan> plans(static_cast<size_t>(pages), eval::PagePlan{&page, coding, -1});
  std::vector<uint8_t> bytes;
  if (!eval::write_scanned_pdf(plans, &bytes, &error) ||
      !cli::write_file_atomically(paths[1], bytes, &error)) {
    std::fprintf(stderr, "make_scanned_pdf: %s: %s\n", paths[1].c_str(), error.c_str());
    return 1;
  }
  return 0;
}
