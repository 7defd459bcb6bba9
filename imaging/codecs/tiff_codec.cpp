// TIFF files (first version: the table entry only).
#include "codec.h"

namespace imaging {
namespace {

bool recognise_tiff(const uint8_t*, size_t) { return false; }

bool decode_tiff(const std::vector<uint8_t>&, int, Image* image) {
  image->set_last_error("TIFF decoder not built yet");
  return false;
}

}  // namespace

const Codec& tiff_codec() {
  static const Codec codec{kFormatTiff, "TIFF", recognise_tiff, decode_tiff, nullptr, nullptr};
  return codec;
}

}  // namespace imaging

namespace imaging {
bool encode_tiff_pages(const std::vector<const Image*>&, const WriteOptions&, std::vector<uint8_t>*,
                       std::string* error) {
  *error = "TIFF encoder not built yet";
  return false;
}
}  // namespace imaging
