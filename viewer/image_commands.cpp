#include "image_commands.h"

#include <vector>

#include "global_memory.h"
#include "orvane.h"

namespace viewer {

std::unique_ptr<imaging::Image> decrease_color_depth(const imaging::Image& source) {
  auto mono = std::make_unique<imaging::Image>();
  if (!mono->copy_from(source)) return nullptr;
  if (!mono->decrease_to_1bpp()) return nullptr;
  return mono;
}

namespace {

int luminance(imaging::Rgb c) { return 299 * c.red + 587 * c.green + 114 * c.blue; }

// The palette the library is handed for a 1-bit page: the darker entry exactly black and
// the other exactly white, in the page's own order. The library takes the 0 bits for ink
// only when entry 0 is exactly black, so a scan's near-black entry 0 (1, 1, 1) would be
// analysed inverted. With two equal entries the 1 bits are ink, as the tool decides.
std::vector<imaging::Rgb> exact_bilevel_palette(const imaging::Image& page) {
  const imaging::Rgb black{0, 0, 0}, white{255, 255, 255};
  const bool ink_is_zero = luminance(page.palette_color(0)) < luminance(page.palette_color(1));
  return ink_is_zero ? std::vector<imaging::Rgb>{black, white}
                     : std::vector<imaging::Rgb>{white, black};
}

}  // namespace

PageCorrection correct_page_orientation(const imaging::Image& source) {
  PageCorrection out;
  imaging::Image page;
  if (!page.copy_from(source)) {
    out.status = 1;  // the library's out of memory
    return out;
  }
  page.set_palette(exact_bilevel_palette(source));
  PageSession* session = Orvane_Init(nullptr, nullptr);

  HGLOBAL page_block = page.copy_to_global();
  out.status = Orvane_Run(session, page_block);
  // The library only reads the block while the run imports it; it stays ours.
  if (page_block != nullptr) GlobalFree(page_block);

  HGLOBAL corrected = Orvane_GetPortretImage(session);
  out.image = std::make_unique<imaging::Image>();
  if (corrected != nullptr) out.image->create_from_global(corrected);
  if (out.image->is_valid()) {
    out.image->set_resolution(source.x_resolution(), source.y_resolution());
    // The bits keep their meaning through the library, so the source's own colours fit.
    if (out.image->palette() == page.palette()) out.image->set_palette(source.palette());
  }

  if (corrected != nullptr) Orvane_DestroyPortretImage(corrected);
  Orvane_Done(session);
  return out;
}

QString page_library_status_text(int32_t status) {
  switch (status) {
    case 0:
      return QStringLiteral("The page library returned no page.");
    case 1:
      return QStringLiteral("The page library ran out of memory.");
    case 2:
      return QStringLiteral("The page library did not accept the page: it takes pages of 1 bit per pixel.");
    case 3:
      return QStringLiteral("The page library could not open a session.");
    case 4:
      return QStringLiteral("The page holds no text to find its orientation from.");
    default:
      return QStringLiteral("The page library failed with status %1.").arg(status);
  }
}

}  // namespace viewer
