// JPEG reading and writing on libjpeg-turbo.
#include <cstring>

#include "codec.h"

namespace imaging {
namespace {

bool recognise_jpeg(const uint8_t* head, size_t size) {
  return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool decode_jpeg(const std::vector<uint8_t>& /*file*/, int /*page_index*/, Image* image) {
  image->set_last_error("JPEG decoder not built yet");
  return false;
}

}  // namespace

const Codec& jpeg_codec() {
  static const Codec codec{kFormatJpeg, "JPEG", recognise_jpeg, decode_jpeg, nullptr, nullptr};
  return codec;
}

}  // namespace imaging
