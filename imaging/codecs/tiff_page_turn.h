// A TIFF page turned by its stored samples: the strips or tiles are decoded to the samples
// the file holds (any depth, any number of samples, planes and fill order), the samples are
// turned, and the page is encoded again with its own compression, predictor and layout.
// Nothing is converted, so the page comes back pixel for pixel (a JPEG-compressed page is
// encoded anew, with the loss JPEG has).
#ifndef ORVANE_IMAGING_CODECS_TIFF_PAGE_TURN_H
#define ORVANE_IMAGING_CODECS_TIFF_PAGE_TURN_H

#include <cstdint>
#include <string>
#include <vector>

#include "tiff_pages.h"

namespace imaging {

// The turn of a page's stored samples that shows it turned clockwise by rotation degrees
// (0, 90, 180, 270), given the page's Orientation tag (1 when it has none). Orientation 3
// (stored turned by half a turn) adds a half turn. Returns -1 for mirrored and transposed
// orientations, whose pages this kit does not turn.
int stored_turn(int rotation, int orientation);

struct TurnedTiffPage {
  std::vector<uint8_t> file;  // a one-page TIFF, in the byte order and offsets of the source
  bool lossy = false;         // JPEG-compressed samples encoded anew
};

// Encodes page page_index of pages turned clockwise by stored_rotation degrees (90, 180,
// 270) applied to its stored samples, as a one-page TIFF file whose layout tags (size,
// samples, compression, strips, fill order, predictor, colour map...) are the page's own;
// only the pixels' tags are written, the rest of the page's tags are the caller's to carry.
// Orientation is written as 1. jpeg_quality is used for a JPEG-compressed page. Refuses,
// with the reason in error, a page whose stored samples it cannot turn without changing
// them (old-style JPEG, subsampled YCbCr without JPEG, a compression libtiff cannot write)
// or whose samples do not decode cleanly.
bool turn_tiff_page(TiffPages* pages, int page_index, int stored_rotation, bool little_endian,
                    bool big_tiff, int jpeg_quality, TurnedTiffPage* out, std::string* error);

// Turns a raster of samples clockwise by rotation (90, 180, 270): rows of row_bytes bytes,
// pixels of pixel_bits bits packed from the most significant bit. The turned raster has
// rows of (turned width × pixel_bits + 7) / 8 bytes, padding bits zero.
std::vector<uint8_t> turn_samples(const std::vector<uint8_t>& samples, uint32_t width,
                                  uint32_t height, uint64_t row_bytes, int pixel_bits,
                                  int rotation);

}  // namespace imaging

#endif  // ORVANE_IMAGING_CODECS_TIFF_PAGE_TURN_H
