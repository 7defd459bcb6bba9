#include "image_commands.h"

#include "global_memory.h"
#include "orvane.h"

namespace viewer {

std::unique_ptr<imaging::Image> decrease_color_depth(const imaging::Image& source) {
  auto mono = std::make_unique<imaging::Image>();
  if (!mono->copy_from(source)) return nullptr;
  if (!mono->decrease_to_1bpp()) return nullptr;
  return mono;
}

PageCorrection correct_page_orientation(const imaging::Image& source) {
  PageCorrection out;
  PageSession* session = Orvane_Init(nullptr, nullptr);

  HGLOBAL page_block = source.copy_to_global();
  out.status = Orvane_Run(session, page_block);
  // The library only reads the block while the run imports it; it stays ours.
  if (page_block != nullptr) GlobalFree(page_block);

  HGLOBAL corrected = Orvane_GetPortretImage(session);
  out.image = std::make_unique<imaging::Image>();
  if (corrected != nullptr) out.image->create_from_global(corrected);
  if (out.image->is_valid()) {
    out.image->set_resolution(source.x_resolution(), source.y_resolution());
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
