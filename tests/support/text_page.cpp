/*
 * Builds bilevel test pages and moves them in and out of the library's block format.
 * render_text_page lays prose out with FreeType into a page whose 1 bits are ink, packed leftmost
 * pixel in the high bit, with rows stored top row first at a 32-bit-aligned stride. to_dib writes
 * such a page as a 1-bit bottom-up DIB in a global block, in either ink polarity, and from_dib
 * reads one back and clears padding, so a round trip returns the page when its padding bits are
 * zero. turn_half and write_pbm work on the page alone.
 */
#include "text_page.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace textpage {
namespace {

// Searched in this order; each ends with a slash because the file name is appended directly.
const char* const kFontFolders[] = {
    "/usr/share/fonts/truetype/dejavu/",
    "/usr/share/fonts/dejavu/",
    "/usr/local/share/fonts/",
};

// Used when the spec gives no paragraphs.
const char* const kDefaultProse[] = {
    "The quick brown fox jumps over the lazy dog while the archive keeps every page of the "
    "old ledgers in boxes that nobody has opened for years. Each sheet was fed through the "
    "scanner by hand, and some of them went in upside down.",
    "Bright light through the high windows of the reading room falls on the desks, where "
    "the clerks check the names, dates and figures of each record against the catalogue "
    "before the books go back to the shelves.",
    "History shows that the right way up is not always obvious: a typed form, a printed "
    "table or a handwritten note may look much the same either way at a glance, but the "
    "letters of a line stand on their baseline and rise above it.",
};

// Bytes per row with rows padded to 32 bits: width 900 gives 29 words, 116 bytes for 112.5 bytes
// of pixels.
int page_stride(int width) { return ((width + 31) / 32) * 4; }

// Splits text into words at spaces.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Decodes one UTF-8 code point at text[i], advancing i; invalid bytes give U+FFFD.
uint32_t next_code_point(const std::string& text, size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i++]);
  if (c < 0x80) return c;
  // The lead byte gives the count of continuation bytes; a byte from 0x80 to 0xBF cannot start a
  // sequence.
  int extra = (c >= 0xF0) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC0) ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07. For example C3 A9 gives 3, then
  // (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return cp;
}

// Owns one FreeType library and face and frees them on destruction; measure and draw may only be
// used when ok() is true.
class Renderer {
 public:
  Renderer(const std::string& font_path, double point_size, int dpi) {
    if (FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, font_path.c_str(), 0, &face_) != 0) {
      face_ = nullptr;
      return;
    }
    // FreeType takes the size in 26.6 fixed point, hence the factor 64, with the dpi given for
    // both axes.
    FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(point_size * 64), dpi, dpi);
  }
  ~Renderer() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  bool ok() const { return face_ != nullptr; }

  // Advance width of text in pixels.
  int measure(const std::string& text) {
    int pen = 0;
    for (size_t i = 0; i < text.size();) {
      if (FT_Load_Char(face_, next_code_point(text, i), FT_LOAD_DEFAULT) == 0) {
        // Advances are 26.6 values, truncated to whole pixels; draw steps the pen the same way, so
        // measured lines fit as drawn. A character that fails to load adds nothing.
        pen += static_cast<int>(face_->glyph->advance.x >> 6);
      }
    }
    return pen;
  }

  // Draws text with its baseline at row baseline from column x; widens box.
  void draw(BilevelPage& page, const std::string& text, int x, int baseline, LineBox& box) {
    int pen = x;
    for (size_t i = 0; i < text.size();) {
      // A mono render gives one bit per pixel, leftmost pixel in the high bit, rows pitch bytes
      // apart.
      if (FT_Load_Char(face_, next_code_point(text, i), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      FT_GlyphSlot glyph = face_->glyph;
      const FT_Bitmap& bitmap = glyph->bitmap;
      int left = pen + glyph->bitmap_left;
      // bitmap_top is the glyph's height above the baseline, so its first row lies that far up.
      int top = baseline - glyph->bitmap_top;
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        int y = top + static_cast<int>(row);
        // Pixels off the page are dropped one by one, and box grows only from pixels actually set,
        // with right one past the last column.
        if (y < 0 || y >= page.height) continue;
        for (unsigned col = 0; col < bitmap.width; ++col) {
          if (!((src[col / 8] >> (7 - col % 8)) & 1)) continue;
          int px = left + static_cast<int>(col);
          if (px < 0 || px >= page.width) continue;
          page.set_ink(px, y);
          box.left = std::min(box.left, px);
          box.right = std::max(box.right, px + 1);
          box.top = std::min(box.top, y);
          box.bottom = std::max(box.bottom, y);
        }
      }
      pen += static_cast<int>(glyph->advance.x >> 6);
    }
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace

// Tests each pixel inside the width, so padding bits are never counted.
int64_t BilevelPage::ink_count() const {
  int64_t count = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) count += ink(x, y) ? 1 : 0;
  return count;
}

std::string find_font(const std::string& file_name) {
  for (const char* folder : kFontFolders) {
    std::string path = std::string(folder) + file_name;
    // A file counts as found when it opens for reading; with no match the result is empty.
    if (std::ifstream(path).good()) return path;
  }
  return {};
}

BilevelPage render_text_page(const TextPageSpec& spec, std::vector<LineBox>* boxes) {
  BilevelPage page;
  std::string font = spec.font_path.empty() ? find_font("DejaVuSerif.ttf") : spec.font_path;
  Renderer renderer(font, spec.point_size, spec.dpi);
  // On a font failure or a non-positive size the page stays empty with width 0, which callers
  // test.
  if (!renderer.ok() || spec.width <= 0 || spec.height <= 0) return page;
  page.width = spec.width;
  page.height = spec.height;
  page.stride = page_stride(spec.width);
  page.bits.assign(static_cast<size_t>(page.stride) * page.height, 0);
  if (boxes != nullptr) boxes->clear();

  std::vector<std::string> paragraphs = spec.paragraphs;
  if (paragraphs.empty()) paragraphs.assign(std::begin(kDefaultProse), std::end(kDefaultProse));
  // Points to pixels is dpi / 72: 11 points at 300 dpi gives an ascent of 45.8, rounded to 46.
  const int line_height = static_cast<int>(std::lround(spec.point_size * spec.line_spacing * spec.dpi / 72.0));
  const int ascent = static_cast<int>(std::lround(spec.point_size * spec.dpi / 72.0));
  const int usable = spec.width - 2 * spec.margin;
  int baseline = spec.margin + ascent;

  // With fill_page the paragraphs repeat, but only while the last pass drew a line, so paragraphs
  // with no words cannot loop for ever.
  bool progressed = true;
  while (progressed) {
    progressed = false;
    for (const std::string& paragraph : paragraphs) {
      std::vector<std::string> words = split_words(paragraph);
      size_t w = 0;
      while (w < words.size()) {
        // Stops once the next baseline plus half a line would pass the bottom margin.
        if (baseline + line_height / 2 > spec.height - spec.margin) return page;
        // The first word is always taken, even when it is wider than the usable width, so each
        // line advances w.
        std::string line = words[w++];
        while (w < words.size() && renderer.measure(line + " " + words[w]) <= usable) line += " " + words[w++];
        LineBox box{2147483647, 0, 2147483647, 0, baseline};
        renderer.draw(page, line, spec.margin, baseline, box);
        // Lines that set no ink are left out of boxes.
        if (boxes != nullptr && box.right > 0) boxes->push_back(box);
        baseline += line_height;
        progressed = true;
      }
      // Half a line extra after each paragraph, which also counts toward the bottom-margin test.
      baseline += line_height / 2;  // paragraph gap
    }
    if (!spec.fill_page) break;
  }
  return page;
}

// A half turn: each ink pixel (x, y) moves to (width - 1 - x, height - 1 - y), so padding stays
// clear.
BilevelPage turn_half(const BilevelPage& page) {
  BilevelPage turned;
  turned.width = page.width;
  turned.height = page.height;
  turned.stride = page.stride;
  turned.bits.assign(page.bits.size(), 0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.ink(x, y)) turned.set_ink(page.width - 1 - x, page.height - 1 - y);
  return turned;
}

// The block holds a 40-byte header, two palette entries and the rows bottom-up. GHND zero-fills
// it, so the fields not written, such as compression and the high bytes of planes and bit count,
// are 0.
HGLOBAL to_dib(const BilevelPage& page, bool ink_is_zero, int dpi) {
  const size_t image_size = static_cast<size_t>(page.stride) * page.height;
  HGLOBAL block = GlobalAlloc(GHND, 48 + image_size);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  auto put32 = [&](int offset, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  // Pixels per metre: 300 dpi / 0.0254 is 11811.
  const uint32_t ppm = static_cast<uint32_t>(std::lround(dpi / 0.0254));
  put32(0, 40);
  put32(4, static_cast<uint32_t>(page.width));
  put32(8, static_cast<uint32_t>(page.height));
  bytes[12] = 1;
  bytes[14] = 1;
  put32(20, static_cast<uint32_t>(image_size));
  put32(24, ppm);
  put32(28, ppm);
  // Colours used and colours important are both 2.
  put32(32, 2);
  put32(36, 2);
  // With ink_is_zero, entry 0 is black and the bits are inverted, so ink comes out as 0 bits;
  // padding is inverted with them.
  const uint8_t entry0 = ink_is_zero ? 0 : 255;
  std::memset(bytes + 40, entry0, 3);
  std::memset(bytes + 44, 255 - entry0, 3);
  for (int y = 0; y < page.height; ++y) {
    // Page row y goes to DIB row height - 1 - y, because the block is bottom-up.
    uint8_t* dst = bytes + 48 + static_cast<size_t>(page.height - 1 - y) * page.stride;
    const uint8_t* src = page.bits.data() + static_cast<size_t>(y) * page.stride;
    for (int k = 0; k < page.stride; ++k) dst[k] = ink_is_zero ? static_cast<uint8_t>(~src[k]) : src[k];
  }
  GlobalUnlock(block);
  return block;
}

// Accepts only a 1-bit block of at least 48 bytes and reads pixels from offset 48, without
// checking the header size field or compression. A negative height marks a top-down block. On a
// failed lock, a wrong bit count or too few bytes the page stays empty.
BilevelPage from_dib(HGLOBAL block) {
  BilevelPage page;
  const size_t size = GlobalSize(block);
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) return page;
  auto get32 = [&](int offset) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | bytes[offset + k];
    return static_cast<int32_t>(v);
  };
  if (size >= 48 && bytes[14] == 1) {
    const int width = std::abs(get32(4));
    const int height = std::abs(get32(8));
    const bool top_down = get32(8) < 0;
    const int stride = page_stride(width);
    // A black entry 0 means 0 bits are ink, so rows are inverted to make ink 1.
    const bool ink_is_zero = bytes[40] == 0 && bytes[41] == 0 && bytes[42] == 0;
    if (size >= 48 + static_cast<size_t>(stride) * height) {
      page.width = width;
      page.height = height;
      page.stride = stride;
      page.bits.assign(static_cast<size_t>(stride) * height, 0);
      for (int y = 0; y < height; ++y) {
        const uint8_t* src = bytes + 48 + static_cast<size_t>(top_down ? y : height - 1 - y) * stride;
        uint8_t* dst = page.bits.data() + static_cast<size_t>(y) * stride;
        for (int k = 0; k < stride; ++k) dst[k] = ink_is_zero ? static_cast<uint8_t>(~src[k]) : src[k];
      }
      // Padding bits beyond the width carry no ink.
      if (width % 8 != 0) {
        // Width 900 leaves 4 pixels in byte 112, so keep is 0xF0.
        const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - width % 8));
        for (int y = 0; y < height; ++y) page.bits[static_cast<size_t>(y) * stride + width / 8] &= keep;
      }
      // Whole padding bytes are cleared too, so the bits compare equal with those from
      // render_text_page and turn_half.
      for (int y = 0; y < height; ++y)
        for (int k = (width + 7) / 8; k < stride; ++k) page.bits[static_cast<size_t>(y) * stride + k] = 0;
    }
  }
  GlobalUnlock(block);
  return page;
}

bool write_pbm(const BilevelPage& page, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << page.width << " " << page.height << "\n";
  // P4 packs each row into (width + 7) / 8 bytes with 1 as black, which matches ink bits; the
  // stride padding is dropped.
  const int row_bytes = (page.width + 7) / 8;
  for (int y = 0; y < page.height; ++y)
    out.write(reinterpret_cast<const char*>(page.bits.data() + static_cast<size_t>(y) * page.stride), row_bytes);
  return static_cast<bool>(out);
}

}  // namespace textpage
