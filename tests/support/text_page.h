// Pages of real text rendered with a real font (FreeType and the DejaVu fonts), for tests,
// benchmarks and the demo. Not part of any shipped library.
#ifndef ORVANE_TESTS_SUPPORT_TEXT_PAGE_H
#define ORVANE_TESTS_SUPPORT_TEXT_PAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "global_memory.h"

namespace textpage {

// A bilevel page, top row first, packed 1 bit per pixel with the first pixel in the most
// significant bit, rows padded to 32-bit words; a 1 bit is ink.
struct BilevelPage {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> bits;

  bool ink(int x, int y) const { return (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1; }
  void set_ink(int x, int y) { bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8)); }
  int64_t ink_count() const;
};

// Where one rendered line of text stands, in page pixels, top row first.
struct LineBox {
  int left = 0, right = 0;  // right is one past the last ink column
  int top = 0, bottom = 0;  // inclusive rows
  int baseline = 0;         // row of the baseline
};

struct TextPageSpec {
  int width = 2480;           // A4 at 300 dpi
  int height = 3508;
  int dpi = 300;
  double point_size = 11.0;
  double line_spacing = 1.4;  // baseline distance in multiples of the point size
  int margin = 300;           // pixels on every side
  std::string font_path;      // empty: DejaVu Serif
  std::vector<std::string> paragraphs;  // empty: built-in English prose
  bool fill_page = true;      // repeat the paragraphs until the page is full
};

// Renders the text as lines broken at spaces to fit between the margins.
// Fills boxes (when given) with one LineBox per rendered line.
// Returns an empty page (width 0) when the font cannot be loaded.
BilevelPage render_text_page(const TextPageSpec& spec, std::vector<LineBox>* boxes = nullptr);

// The page turned by half a turn.
BilevelPage turn_half(const BilevelPage& page);

// A movable global block holding the page as a packed bottom-up 1-bit DIB. With
// ink_is_zero, palette entry 0 is black and ink is stored as 0 bits; otherwise entry 0 is
// white and ink is stored as 1 bits. Resolution in pixels per metre from dpi (0 = none).
HGLOBAL to_dib(const BilevelPage& page, bool ink_is_zero = true, int dpi = 0);

// Reads a DIB block made by to_dib (or returned by the library) back into a page.
// Returns an empty page when the block is not a 1-bit DIB.
BilevelPage from_dib(HGLOBAL block);

// Writes a raw PBM (P4) file. Returns false on an I/O error.
bool write_pbm(const BilevelPage& page, const std::string& path);

// Path of a font of the DejaVu family ("DejaVuSerif.ttf", "DejaVuSans.ttf", ...), or
// empty when none is installed.
std::string find_font(const std::string& file_name);

}  // namespace textpage

#endif  // ORVANE_TESTS_SUPPORT_TEXT_PAGE_H
