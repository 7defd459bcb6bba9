// Renders the pages of the Windows end-to-end test and writes each as the bytes of a packed
// DIB block: NAME.upright.dib (the page as rendered) and NAME.turned.dib (the page turned by
// half a turn), and pages.txt with one NAME a line.
//   orvane_windows_pages OUTPUT_FOLDER
// Exit status 0 on success, 1 when a font is missing or a file cannot be written.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "global_memory.h"
#include "text_page.h"

namespace {

struct PageCase {
  const char* name;
  const char* font;
  int width, height, dpi;
  double point_size;
  bool ink_is_zero;  // how the DIB stores ink: 0 bits (palette entry 0 black) or 1 bits
};

// A full A4 page as a scanner delivers it, and a smaller page in another typeface with the
// opposite palette order; neither width is a multiple of 32, so rows carry padding.
const PageCase kPages[] = {
    {"serif_a4", "DejaVuSerif.ttf", 2480, 3508, 300, 11.0, true},
    {"sans_letter_200dpi", "DejaVuSans.ttf", 1700, 2200, 200, 10.0, false},
};

bool write_block(HGLOBAL block, const std::string& path) {
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  if (bytes == nullptr) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(bytes, static_cast<std::streamsize>(GlobalSize(block)));
  GlobalUnlock(block);
  return static_cast<bool>(out);
}

bool write_dib(const textpage::BilevelPage& page, bool ink_is_zero, int dpi, const std::string& path) {
  HGLOBAL block = textpage::to_dib(page, ink_is_zero, dpi);
  bool written = block != nullptr && write_block(block, path);
  GlobalFree(block);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane_windows_pages OUTPUT_FOLDER\n");
    return 1;
  }
  const std::string folder = argv[1];
  std::ofstream list(folder + "/pages.txt");
  for (const PageCase& c : kPages) {
    textpage::TextPageSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.dpi = c.dpi;
    spec.point_size = c.point_size;
    spec.margin = c.dpi;  // an inch
    spec.font_path = textpage::find_font(c.font);
    if (spec.font_path.empty()) {
      std::fprintf(stderr, "orvane_windows_pages: font %s not found\n", c.font);
      return 1;
    }
    textpage::BilevelPage page = textpage::render_text_page(spec);
    if (page.width == 0 || page.ink_count() == 0) {
      std::fprintf(stderr, "orvane_windows_pages: %s: nothing rendered\n", c.name);
      return 1;
    }
    const std::string base = folder + "/" + c.name;
    if (!write_dib(page, c.ink_is_zero, c.dpi, base + ".upright.dib") ||
        !write_dib(textpage::turn_half(page), c.ink_is_zero, c.dpi, base + ".turned.dib")) {
      std::fprintf(stderr, "orvane_windows_pages: %s: cannot write\n", base.c_str());
      return 1;
    }
    list << c.name << '\n';
  }
  list.close();
  if (!list) {
    std::fprintf(stderr, "orvane_windows_pages: %s/pages.txt: cannot write\n", folder.c_str());
    return 1;
  }
  return 0;
}
