// Turning a JPEG file by half a turn without decoding it: the DCT blocks are rearranged
// by libjpeg-turbo's lossless transform, so no quality is lost.
#ifndef ORVANE_CLI_JPEG_TURN_H
#define ORVANE_CLI_JPEG_TURN_H

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class JpegTurnResult {
  kTurned,        // out holds the turned file
  kNotWholeMcus,  // the size is not a whole number of MCU blocks: the transform cannot turn
                  // the partial blocks at the edges exactly; decode and re-encode instead
  kFailed,        // not a JPEG libjpeg-turbo can transform; error says why
};

// Turns the JPEG file in `file` by 180 degrees into `out`, keeping its markers (JFIF
// resolution, EXIF, ICC profile) and its compression: the coefficients are moved, not
// re-quantised.
JpegTurnResult turn_jpeg_losslessly(const std::vector<uint8_t>& file, std::vector<uint8_t>* out,
                                    std::string* error);

}  // namespace cli

#endif  // ORVANE_CLI_JPEG_TURN_H
