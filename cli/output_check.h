// Reading an encoded output back before it replaces anything. With --in-place the target
// is the only copy of the pages: a codec fault that loses or garbles a page, or puts the
// pages of a TIFF out of order, must fail the file rather than destroy the original.
#ifndef ORVANE_CLI_OUTPUT_CHECK_H
#define ORVANE_CLI_OUTPUT_CHECK_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "jpeg_markers.h"
#include "png_chunks.h"

namespace cli {

// How closely a page read back must match the image that was meant to be written.
enum class PixelMatch {
  kExact,  // lossless codecs: the colour (and alpha) of every pixel
  kNear,   // a JPEG turned by moving its coded blocks: every channel of every pixel within
           // kTurnedJpegTolerance, since the decoder rounds the moved blocks differently
  kClose,  // a re-encoded JPEG, and any TIFF page stored with JPEG compression: the mean
           // difference of brightness within kReencodedJpegMeanTolerance, enough to tell
           // the page from another page or from the page not turned, not from its own
           // compression
};

// A lossless turn decodes to the turned pixels within 1 level for grey and unsubsampled
// colour (the inverse DCT's rounding) and within 3 for subsampled colour (the upsampling's
// rounding, magnified by the conversion to RGB), measured on scans, plasma and noise
// pictures. A block damaged or put in the wrong place differs by tens of levels.
constexpr int kTurnedJpegTolerance = 6;
// Re-encoding at quality 95 changed the brightness by at most 1.6 levels on average, even
// on colour noise whose colours it did not keep; a page of text not turned, or another
// page, differs by 12 to 75. Brightness, since the encoder halves the colour resolution.
constexpr double kReencodedJpegMeanTolerance = 4.0;

// What an output must read back as: the file type, and the pages in order.
struct ExpectedOutput {
  int format = imaging::kFormatUnknown;
  std::vector<const imaging::Image*> pages;
  PixelMatch match = PixelMatch::kExact;
  // The output holds the pages turned clockwise by this many degrees (0, 90, 180 or 270):
  // a page decoded from a JPEG turned without decoding need not be turned itself to be
  // compared. A quarter turn swaps the width and height expected.
  int pages_turned_degrees = 0;
  // Metadata, compared when given. A JPEG: exactly these APPn and COM markers, in order.
  std::optional<std::vector<imaging::JpegMarker>> jpeg_markers = std::nullopt;
  // A PNG: the chunks of the file it was made from; the output must carry the same
  // ancillary chunks, type, data and side of the image data, in order (see png_chunks.h).
  std::optional<std::vector<imaging::PngChunk>> png_source_chunks = std::nullopt;
};

// Decodes bytes and compares them with expected: the file type, the metadata where expected
// gives it, the number of pages, and for each page its size and pixels. Returns false with
// the first difference in error ("page 2 of 4: 1240 x 1104, expected 1104 x 1240", "page 1:
// the pixels differ from row 17") when they do not match.
bool output_reads_back(const std::vector<uint8_t>& bytes, const ExpectedOutput& expected,
                       std::string* error);

// The same for a TIFF written by imaging::rewrite_tiff from input with page p turned by
// rotations[p] degrees clockwise: every page decodes cleanly and shows the input's page
// turned so (within kReencodedJpegMeanTolerance where a JPEG-compressed page was coded
// anew), and the structure is what the rewrite meant (imaging::tiff_rewrite_difference: a
// kept page's tags and strips byte for byte, a turned page's other tags). The pages are
// decoded one at a time, each file in one pass.
bool tiff_output_reads_back(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output,
                            const std::vector<int>& rotations, bool orientation_tag_only,
                            std::string* error);

}  // namespace cli

#endif  // ORVANE_CLI_OUTPUT_CHECK_H
