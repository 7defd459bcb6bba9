// orvane-demo-page: writes an A4 page of real text at 300 dpi, rendered with a real font,
// for the ./run demonstration and the benchmark.
//   orvane-demo-page [--upright] [--variant N] OUT
// The page is upside down unless --upright is given. The file type follows OUT's
// extension (a .tif page is a CCITT G4 TIFF). --variant N changes the type size and the
// margins, so that a folder of pages is not one page many times.
#include <cstdio>
#include <cstring>
#include <string>

#include "image.h"
#include "image_io.h"
#include "text_page.h"

namespace {

int usage() {
  std::fputs("usage: orvane-demo-page [--upright] [--variant N] OUT\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool upright = false;
  int variant = 0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--upright") == 0) {
      upright = true;
    } else if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) {
      variant = std::atoi(argv[++i]);
    } else if (argv[i][0] == '-' || !out.empty()) {
      return usage();
    } else {
      out = argv[i];
    }
  }
  if (out.empty()) return usage();

  textpage::TextPageSpec spec;
  spec.point_size = 10.0 + 0.5 * (variant % 5);
  spec.margin = 240 + 20 * (variant % 4);
  textpage::BilevelPage page = textpage::render_text_page(spec);
  if (page.width == 0) {
    std::fputs("orvane-demo-page: no DejaVu font installed (fonts-dejavu-core)\n", stderr);
    return 1;
  }
  if (!upright) page = textpage::turn_half(page);

  // The rendered page stores ink as 1 bits; palette entry 1 black makes them black.
  imaging::Image image;
  if (!image.create(page.width, page.height, 1)) {
    std::fprintf(stderr, "orvane-demo-page: %s\n", image.last_error().c_str());
    return 1;
  }
  image.set_palette({imaging::Rgb{255, 255, 255}, imaging::Rgb{0, 0, 0}});
  image.set_resolution(spec.dpi, spec.dpi);
  const size_t row_bytes = static_cast<size_t>((page.width + 7) / 8);
  for (int y = 0; y < page.height; ++y) {
    std::memcpy(image.row(y), page.bits.data() + static_cast<size_t>(y) * page.stride, row_bytes);
  }
  std::string error;
  if (!imaging::write_image_file(image, out, imaging::WriteOptions{}, &error)) {
    std::fprintf(stderr, "orvane-demo-page: %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
