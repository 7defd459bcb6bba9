// A raw PNM (P4, P5, P6) turned by half a turn where it lies: the header with its comments
// and maxval stays byte for byte, the samples are turned at their own depth (16-bit ones
// too), and whatever follows the first image in the file stays as it is.
#ifndef ORVANE_IMAGING_PNM_TURN_H
#define ORVANE_IMAGING_PNM_TURN_H

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Writes into turned the file with the samples of its first image turned by half a turn.
// Returns false with the reason in error for a plain (text) PNM or a file whose samples
// run past its end; the caller may then write the image anew.
bool turn_pnm_half(const std::vector<uint8_t>& file, std::vector<uint8_t>* turned,
                   std::string* error);

}  // namespace imaging

#endif  // ORVANE_IMAGING_PNM_TURN_H
