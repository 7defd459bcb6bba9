// Small scanned PDFs made at test time with qpdf: pages of real text (rendered with
// FreeType) stored as CCITT G4, JPEG or Flate grey images, upright or upside down, placed
// upright or with a half-turn matrix, with or without /Rotate on the page or the page tree.
#ifndef ORVANE_CLI_TESTING_PDF_TEST_FILES_H
#define ORVANE_CLI_TESTING_PDF_TEST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "text_page.h"

namespace pdftest {

enum class Coding { kCcittG4, kJpeg, kFlateGrey };

struct PageSpec {
  Coding coding = Coding::kCcittG4;
  bool stored_upside_down = false;  // the image's pixels are the text page turned
  bool drawn_turned = false;        // the image is drawn with a half-turn matrix
  int rotate = -1;                  // the page's own /Rotate; -1: none
  bool split = false;               // the page as two images (top and bottom halves)
  bool extras = false;  // an invisible text layer with a font, and a text annotation
};

struct FileSpec {
  std::vector<PageSpec> pages;
  int tree_rotate = -1;   // /Rotate on the page tree's root node; -1: none
  bool metadata = false;  // /Info, an outline and an XMP stream
  std::string user_password;  // encrypts the file (AES-256) when not empty
  bool owner_password_only = false;  // encrypts it with an empty user password
  bool signature = false;     // a signed signature field in an /AcroForm with /SigFlags 3
};

// The rows of a bilevel page coded as one CCITT strip: k < 0 Group 4, k = 0 Group 3
// one-dimensional, k > 0 Group 3 two-dimensional; black runs are the page's ink.
std::string ccitt_data(const textpage::BilevelPage& page, int k);

// A file of these pages, with /Rotate on the page tree when tree_rotate is not -1.
FileSpec file_of(std::vector<PageSpec> pages, int tree_rotate = -1);

// The file's bytes. Pages are A4 at 150 dpi (1240 x 1754 pixels).
std::vector<uint8_t> make_pdf(const FileSpec& spec);

// The raw bytes of the image XObjects of every page of a PDF, in page order (names in
// order); for checking that a written file kept them.
std::vector<std::string> image_stream_bytes(const std::vector<uint8_t>& pdf);

// The effective /Rotate of every page, inherited values included.
std::vector<int> page_rotations(const std::vector<uint8_t>& pdf);

// Empty when the two files hold the same objects (from the catalog and /Info, followed in
// step, stream data compared raw) apart from the pages' own /Rotate; else the first
// difference.
std::string difference_besides_rotate(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace pdftest

#endif  // ORVANE_CLI_TESTING_PDF_TEST_FILES_H
