// Turns the imaging kit's image into a QImage for painting and printing.
#ifndef ORVANE_VIEWER_IMAGE_CONVERT_H
#define ORVANE_VIEWER_IMAGE_CONVERT_H

#include <QImage>

#include "image.h"

namespace viewer {

enum class Transparency {
  kHonour,  // the transparent palette index and the alpha channel show through
  kIgnore,  // every pixel opaque, colours as stored
};

// 1-bit images stay 1-bit (Format_Mono with their palette), 4- and 8-bit images become
// indexed 8-bit, 24-bit images 24-bit; with an alpha channel honoured the result is ARGB32.
// An empty image gives a null QImage.
QImage to_qimage(const imaging::Image& image, Transparency transparency);

// A 1-bit image whose palette is white and black (as pages stored "min-is-white" load) as
// the same picture with black as entry 0 and white as entry 1, its bits inverted. Qt's PDF
// engine keeps a 1-bit image bilevel only with that palette; with any other it stores the
// page as an 8-bit JPEG, twenty times larger and grey at the letters' edges. Any other image
// is returned as it is.
QImage black_and_white_palette(const QImage& image);

}  // namespace viewer

#endif  // ORVANE_VIEWER_IMAGE_CONVERT_H
