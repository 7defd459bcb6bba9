// PNG files (first version: the table entry only).
#include "codec.h"

namespace imaging {
namespace {

bool recognise_png(const uint8_t*, size_t) { return false; }

bool decode_png(const std::vector<uint8_t>&, int, Image* image) {
  image->set_last_error("PNG decoder not built yet");
  return false;
}

}  // namespace

const Codec& png_codec() {
  static const Codec codec{kFormatPng, "PNG", recognise_png, decode_png, nullptr, nullptr};
  return codec;
}

}  // namespace imaging
