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

}  // namespace viewer

#endif  // ORVANE_VIEWER_IMAGE_CONVERT_H
