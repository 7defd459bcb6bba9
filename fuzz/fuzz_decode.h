// The body shared by the decoder fuzz targets: decode the input as one file of a codec's
// format and, when that succeeds, use the image the way the viewer would (pixels read
// through the palette, reduced to one bit, exported as a packed bitmap).
#ifndef ORVANE_FUZZ_FUZZ_DECODE_H
#define ORVANE_FUZZ_FUZZ_DECODE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec.h"
#include "global_memory.h"
#include "image.h"

namespace orvane_fuzz {

inline int fuzz_decode(const imaging::Codec& codec, const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  imaging::Image image;
  if (!codec.decode(file, 0, &image)) {
    // A failure must say why and leave nothing behind.
    if (image.last_error().empty() || image.is_valid()) std::abort();
    return 0;
  }
  if (!image.is_valid() || image.width() < 1 || image.height() < 1) std::abort();
  // Corners through the palette: the sanitizers see an index beyond the palette here.
  [[maybe_unused]] const imaging::Rgb first = image.pixel_color(0, 0);
  [[maybe_unused]] const imaging::Rgb last = image.pixel_color(image.width() - 1, image.height() - 1);
  if (image.has_alpha() &&
      image.alpha().size() != static_cast<size_t>(image.width()) * image.height()) {
    std::abort();
  }
  imaging::Image mono;
  if (mono.copy_from(image) && mono.decrease_to_1bpp()) {
    HGLOBAL block = mono.copy_to_global();
    if (block != nullptr) GlobalFree(block);
  }
  return 0;
}

}  // namespace orvane_fuzz

#endif  // ORVANE_FUZZ_FUZZ_DECODE_H
