// Colours of TIFF pages with associated (premultiplied) alpha, and of the pages that
// libtiff's RGBA reader gives premultiplied. The kit's images hold colours as they are
// without alpha, so that dropping the alpha leaves the picture, not a darkened one.
#ifndef ORVANE_IMAGING_CODECS_TIFF_ALPHA_H
#define ORVANE_IMAGING_CODECS_TIFF_ALPHA_H

#include <cstdint>
#include <vector>

#include "image.h"

namespace imaging {

// The colour a premultiplied sample stands for: sample × 255 / alpha, rounded to the
// nearest and at most 255. Alpha 0 (no colour left to recover) gives the sample back.
uint8_t unpremultiplied(uint8_t sample, uint8_t alpha);

// Whether libtiff's RGBA reader (TIFFReadRGBAImage) gives a page's colours premultiplied.
// It keeps associated alpha as stored (premultiplied) and premultiplies unassociated alpha
// itself, except for grey with alpha in one plane, whose samples it passes through as
// stored. photometric and planar: the page's Photometric and PlanarConfiguration tags.
bool rgba_reader_gives_premultiplied(uint16_t photometric, uint16_t planar, bool associated_alpha);

// Undoes premultiplication in a 24-bpp image in place; alpha holds one byte a pixel, top
// row first, as Image::alpha(). Does nothing when the sizes do not match.
void unpremultiply_image(const std::vector<uint8_t>& alpha, Image* image);

}  // namespace imaging

#endif  // ORVANE_IMAGING_CODECS_TIFF_ALPHA_H
