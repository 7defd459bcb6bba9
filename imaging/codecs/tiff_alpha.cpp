// Premultiplied TIFF colours back to plain ones.
#include "tiff_alpha.h"

#include <tiff.h>

#include <algorithm>

namespace imaging {

// Rounds by adding alpha / 2 before dividing. Sample 33 with alpha 52 gives (8415 + 26) / 52 =
// 162. A sample above its alpha would exceed 255, so it is clamped.
uint8_t unpremultiplied(uint8_t sample, uint8_t alpha) {
  if (alpha == 0) return sample;
  const int colour = (sample * 255 + alpha / 2) / alpha;
  return static_cast<uint8_t>(std::min(255, colour));
}

bool rgba_reader_gives_premultiplied(uint16_t photometric, uint16_t planar, bool associated_alpha) {
  if (associated_alpha) return true;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  return !(grey && planar == PLANARCONFIG_CONTIG);
}

// Leaves the image untouched unless it is 24 bpp and alpha holds exactly width × height bytes.
void unpremultiply_image(const std::vector<uint8_t>& alpha, Image* image) {
  const int width = image->width();
  if (image->bits_per_pixel() != 24 ||
      alpha.size() != static_cast<size_t>(width) * static_cast<size_t>(image->height())) {
    return;
  }
  for (int y = 0; y < image->height(); ++y) {
    uint8_t* row = image->row(y);
    const uint8_t* row_alpha = alpha.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // Opaque pixels are skipped, since dividing by 255 gives the sample back anyway.
      if (row_alpha[x] == 255) continue;
      for (int c = 0; c < 3; ++c) row[3 * x + c] = unpremultiplied(row[3 * x + c], row_alpha[x]);
    }
  }
}

}  // namespace imaging
