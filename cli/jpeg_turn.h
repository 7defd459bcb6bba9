// Turning a JPEG file by half or a quarter turn without decoding it: the DCT blocks are rearranged,
// so no quality is lost, and the file keeps its APPn and COM markers (JFIF, EXIF, XMP,
// ICC profile, IPTC, comments) in their order and its coding (progressive, arithmetic).
#ifndef ORVANE_CLI_JPEG_TURN_H
#define ORVANE_CLI_JPEG_TURN_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "jpeg_markers.h"
#include "output_check.h"

namespace cli {

enum class JpegTurnResult {
  kTurned,        // out holds the turned file
  kNotWholeMcus,  // the size is not a whole number of MCU blocks: the transform cannot turn
                  // the partial blocks at the edges exactly; decode and re-encode instead
  kFailed,        // not a JPEG that can be transformed; error says why
};

// Turns the JPEG file in `file` by 180 degrees into `out`, keeping every APPn and COM
// marker and the coding: the coefficients are moved, not re-quantised.
JpegTurnResult turn_jpeg_losslessly(const std::vector<uint8_t>& file, std::vector<uint8_t>* out,
                                    std::string* error);

// The markers of `file` that a copy decoded and encoded again by the kit's JPEG writer
// keeps: all of them, but the Adobe marker where the writer codes the samples in another
// colour space (it names the colour transform of the coded samples, and a YCbCr file
// marked RGB would show wrong colours), and the ICC profile where the number of colour
// channels changes too (a CMYK profile does not describe the RGB that is written).
bool markers_kept_when_reencoded(const std::vector<uint8_t>& file,
                                 std::vector<imaging::JpegMarker>* markers, std::string* error);

// Why a page decoded from a JPEG cannot be decided as it is shown: its EXIF Orientation
// mirrors it or turns it by a quarter (2, 4 to 8), or is no orientation at all; empty for
// 1 and 3 (which the decoder applies) and for a page without the tag. Such a file is left
// alone: a verdict on the stored pixels would be a guess about the page shown.
std::string unhandled_exif_orientation(const imaging::Image& page);

// Turns the JPEG file in `file` by a quarter turn, clockwise or counter-clockwise, into
// `out` with libjpeg-turbo's lossless transform, and writes `markers` as its only APPn and
// COM markers. kNotWholeMcus when a side is not a whole number of MCU blocks.
JpegTurnResult turn_jpeg_quarter_losslessly(const std::vector<uint8_t>& file, bool clockwise,
                                            const std::vector<imaging::JpegMarker>& markers,
                                            std::vector<uint8_t>* out, std::string* error);

// What fix writes for a JPEG whose page, as shown (its EXIF Orientation applied), needs
// `rotation` degrees clockwise (90, 180 or 270) to stand upright. `shown` is the page as
// decoded for the decision; it is turned in place when the file has to be encoded again.
// Stored and shown stay consistent:
//   - tag_only (--orientation-tag): only the Orientation tag changes, to the value that
//     shows the page upright (1, 6, 3 or 8); the coded blocks stay byte for byte. A file
//     without the tag fails.
//   - Orientation 3 and half a turn: the stored pixels are upright already; the tag
//     becomes 1.
//   - otherwise the stored blocks are turned losslessly to upright (half a turn by moving
//     the blocks, a quarter by libjpeg-turbo's transform), a tag of 3 becomes 1; when the
//     size is not a whole number of blocks the page is re-encoded at `reencode_quality`
//     instead, with `note` saying so.
// Every marker survives. `bytes` and `expected` are filled for the read-back check.
bool fix_turned_jpeg(const std::vector<uint8_t>& file, imaging::Image* shown, int rotation, bool tag_only,
                     int reencode_quality, std::vector<uint8_t>* bytes, ExpectedOutput* expected,
                     std::string* note, std::string* error);

}  // namespace cli

#endif  // ORVANE_CLI_JPEG_TURN_H
