// Decoding one image XObject of a PDF into an image of the imaging kit, from its stream and
// without rendering: CCITT fax, JPEG, JBIG2 and JPEG 2000 streams through their codecs, raw
// samples (Flate, LZW, RunLength) through qpdf, with the image's colour space and /Decode.
#ifndef ORVANE_CLI_PDF_IMAGE_H
#define ORVANE_CLI_PDF_IMAGE_H

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

#include "image.h"

namespace cli {

enum class PdfImageResult {
  kDecoded,      // image holds the picture as the PDF shows it (colours through /Decode)
  kUnsupported,  // a filter or colour space read here does not cover: render the page instead
  kFailed,       // the stream is damaged or over the kit's limits
};

// Decodes the image XObject stream into image: 1 bit a pixel for one-bit images (image
// masks too: the painted samples are black), 8-bit grey for grey, colour and indexed
// images (the kit's reduction to one bit then sees the same brightness). Sizes are checked
// against the kit's decode limits before anything is allocated, and decoded data is cut off
// at the size the image needs. error says why on kUnsupported and kFailed. Never throws.
PdfImageResult decode_pdf_image(QPDFObjectHandle stream, imaging::Image* image,
                                std::string* error);

}  // namespace cli

#endif  // ORVANE_CLI_PDF_IMAGE_H
