// GIF reading on giflib: the first frame of the file.
#include <cstring>

#include "codec.h"

namespace imaging {
namespace {

bool recognise_gif(const uint8_t* head, size_t size) {
  return size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

bool decode_gif(const std::vector<uint8_t>& /*file*/, int /*page_index*/, Image* image) {
  image->set_last_error("GIF decoder not built yet");
  return false;
}

}  // namespace

const Codec& gif_codec() {
  static const Codec codec{kFormatGif, "GIF", recognise_gif, decode_gif, nullptr, nullptr};
  return codec;
}

}  // namespace imaging
