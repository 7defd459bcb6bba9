// TGA, PCX, WBMP, ICO, Sun raster and WMF reading through GraphicsMagick.
#include <cstring>

#include "codec.h"

namespace imaging {
namespace {

bool recognise_magick(const uint8_t* head, size_t size) {
  if (size >= 4 && head[0] == 0x59 && head[1] == 0xA6 && head[2] == 0x6A && head[3] == 0x95) {
    return true;  // Sun raster
  }
  if (size >= 4 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0) {
    return true;  // ICO or CUR
  }
  if (size >= 4 && head[0] == 0xD7 && head[1] == 0xCD && head[2] == 0xC6 && head[3] == 0x9A) {
    return true;  // placeable WMF
  }
  if (size >= 3 && head[0] == 0x0A && head[1] <= 5 && head[2] == 1) {
    return true;  // PCX
  }
  return false;
}

bool decode_magick(const std::vector<uint8_t>& /*file*/, int /*page_index*/, Image* image) {
  image->set_last_error("GraphicsMagick decoder not built yet");
  return false;
}

}  // namespace

const Codec& magick_codec() {
  static const Codec codec{kFormatTga, "GraphicsMagick", recognise_magick, decode_magick, nullptr,
                           nullptr};
  return codec;
}

}  // namespace imaging
