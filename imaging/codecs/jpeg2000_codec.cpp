// JPEG 2000 reading on OpenJPEG: jp2 files and raw code streams.
#include <cstring>

#include "codec.h"

namespace imaging {
namespace {

bool recognise_jpeg2000(const uint8_t* head, size_t size) {
  static const uint8_t kJp2Box[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const uint8_t kCodeStream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  return (size >= sizeof kJp2Box && std::memcmp(head, kJp2Box, sizeof kJp2Box) == 0) ||
         (size >= sizeof kCodeStream && std::memcmp(head, kCodeStream, sizeof kCodeStream) == 0);
}

bool decode_jpeg2000(const std::vector<uint8_t>& /*file*/, int /*page_index*/, Image* image) {
  image->set_last_error("JPEG 2000 decoder not built yet");
  return false;
}

}  // namespace

const Codec& jpeg2000_codec() {
  static const Codec codec{kFormatJp2, "JPEG 2000", recognise_jpeg2000, decode_jpeg2000, nullptr,
                           nullptr};
  return codec;
}

}  // namespace imaging
