// A PNG turned by its stored samples: the image data is decoded to the samples the file
// holds (any bit depth, colour type and interlacing), turned, and stored again with the
// same header, palette and transparency. Nothing is converted, so a 16-bit or a grey and
// alpha page comes back sample for sample; the ancillary chunks are carried over by
// carry_png_metadata (png_chunks.h).
#ifndef ORVANE_IMAGING_PNG_TURN_H
#define ORVANE_IMAGING_PNG_TURN_H

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Writes into turned a PNG of the samples of file turned clockwise by rotation degrees
// (90, 180 or 270): IHDR (width and height swapped for a quarter turn), PLTE and tRNS as
// the file has them, the image data, IEND; no ancillary chunk but tRNS. Returns false with
// the reason in error when the file does not decode cleanly or is over the kit's limits.
bool turn_png_samples(const std::vector<uint8_t>& file, int rotation,
                      std::vector<uint8_t>* turned, std::string* error);

}  // namespace imaging

#endif  // ORVANE_IMAGING_PNG_TURN_H
