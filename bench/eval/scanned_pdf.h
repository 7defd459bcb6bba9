// Scanned PDF files made from page images, as scanners and their software write them: one
// image a page, coded as CCITT Group 4, JBIG2 (a generic region in MMR coding), JPEG or
// Flate grey, stored upright or upside down, with or without /Rotate. For the evaluations
// of PDF fixing and the memory benchmark; the tests make their own (cli/testing).
#ifndef ORVANE_BENCH_EVAL_SCANNED_PDF_H
#define ORVANE_BENCH_EVAL_SCANNED_PDF_H

#include <cstdint>
#include <string>
#include <vector>

namespace eval {

// A bilevel page: rows top first, packed with the first pixel in the most significant bit,
// no padding beyond the last byte of a row; a 1 bit is ink.
struct InkPage {
  int width = 0;
  int height = 0;
  int dpi = 300;
  std::vector<uint8_t> bits;
  int row_bytes() const { return (width + 7) / 8; }
  bool ink(int x, int y) const {
    return (bits[static_cast<size_t>(y) * static_cast<size_t>(row_bytes()) + static_cast<size_t>(x / 8)] >>
            (7 - x % 8)) & 1;
  }
};

// Reads any page the imaging kit reads, reduced to 1 bit; false with error when it cannot.
bool read_ink_page(const std::string& path, InkPage* page, std::string* error);

// The page turned by half a turn.
InkPage turned_half(const InkPage& page);

enum class PageCoding { kG4, kJbig2, kJpeg, kFlateGrey };

// "G4", "JBIG2", "JPEG", "Flate".
const char* coding_name(PageCoding coding);

struct PagePlan {
  const InkPage* page = nullptr;  // as it is to be stored in the file
  PageCoding coding = PageCoding::kG4;
  int rotate = -1;  // the page's /Rotate; -1: none
};

// A PDF of these pages, each its own image stream drawn over the whole page (its size from
// the page's dpi). Returns false with error on failure. Never throws.
bool write_scanned_pdf(const std::vector<PagePlan>& pages, std::vector<uint8_t>* bytes,
                       std::string* error);

}  // namespace eval

#endif  // ORVANE_BENCH_EVAL_SCANNED_PDF_H
