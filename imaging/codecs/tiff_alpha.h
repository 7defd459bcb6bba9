// Colours of TIFF pages with associated (premultiplied) alpha, and of every page with alpha
// read through libtiff's RGBA reader, which gives colours premultiplied whatever the file
// holds (it keeps associated alpha as stored and premultiplies unassociated alpha itself,
// grey and colour alike). The kit's images hold colours as they are without alpha, so that
// dropping the alpha leaves the picture, not a darkened one.
#ifndef ORVANE_IMAGING_CODECS_TIFF_ALPHA_H
#define ORVANE_IMAGING_CODECS_TIFF_ALPHA_H

#include <cstdint>
#include <vector>

#include "image.h"

namespace imaging {

// The colour a premultiplied sample stands for: sample × 255 / alpha, rounded to the
// nearest and at most 255. Alpha 0 (no colour left to recover) gives the sample back.
uint8_t unpremultiplied(uint8_t sample, uint8_t alpha);

// Undoes premultiplication in a 24-bpp image in place; alpha holds one byte a pixel, top
// row first, as Image::alpha(). Does nothing when the sizes do not match.
void unpremultiply_image(const std::vector<uint8_t>& alpha, Image* image);

}  // namespace imaging

#endif  // ORVANE_IMAGING_CODECS_TIFF_ALPHA_H
