// Turning a JPEG by half a turn without decoding it: the DCT blocks are moved and the signs
// of their coefficients changed, so no quality is lost. The coding stays as it was
// (progressive or sequential, arithmetic or Huffman, restart interval), and the file's
// APPn and COM markers are written as the caller gives them, in that order, with no JFIF
// or Adobe marker of the encoder's own.
#ifndef ORVANE_IMAGING_JPEG_LOSSLESS_H
#define ORVANE_IMAGING_JPEG_LOSSLESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_markers.h"

namespace imaging {

enum class JpegBlockMove {
  kNone,      // the blocks as they are (only the markers change)
  kTurnHalf,  // by 180 degrees
};

enum class JpegLosslessResult {
  kDone,            // out holds the new file
  kNotWholeBlocks,  // the size is not a whole number of MCU blocks: the partial blocks at
                    // the edges cannot be moved exactly; decode and re-encode instead
  kFailed,          // not a JPEG this can transform; error says why
};

// How a JPEG's blocks are entropy coded.
struct JpegCoding {
  bool progressive = false;
  bool arithmetic = false;
  unsigned restart_interval = 0;  // MCUs between restart markers, 0 for none
};

// Reads the coding of a JPEG from its frame and restart markers (up to its first scan).
// Returns false with error set when the file has no frame marker before its first scan.
bool read_jpeg_coding(const std::vector<uint8_t>& file, JpegCoding* coding, std::string* error);

// Writes `file` with its blocks moved as `move` says and `markers` as its only APPn and
// COM markers, coded as `file` is, or as `coding` says when given (a file made by another
// transform from an original whose coding is to be kept).
JpegLosslessResult transform_jpeg_losslessly(const std::vector<uint8_t>& file, JpegBlockMove move,
                                             const std::vector<JpegMarker>& markers,
                                             std::vector<uint8_t>* out, std::string* error,
                                             const JpegCoding* coding = nullptr);

}  // namespace imaging

#endif  // ORVANE_IMAGING_JPEG_LOSSLESS_H
