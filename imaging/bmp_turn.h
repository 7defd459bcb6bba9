// A BMP turned by half a turn where it lies in the file: the rows of an uncompressed pixel
// array are put in reverse order and the pixels of each row reversed, at the file's own
// depth and bit fields. The file header, the info header of any version (colour space,
// ICC profile, masks), the palette and every byte outside the pixel array stay as they
// are; only the padding at the end of each row is written as zero.
#ifndef ORVANE_IMAGING_BMP_TURN_H
#define ORVANE_IMAGING_BMP_TURN_H

#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Writes into turned the BMP file with its pixels turned by half a turn. Returns false
// with the reason in error for a file it cannot turn so (compressed pixel data: RLE, JPEG
// or PNG inside; a pixel array beyond the end of the file); the caller may then write the
// image anew.
bool turn_bmp_half(const std::vector<uint8_t>& file, std::vector<uint8_t>* turned,
                   std::string* error);

}  // namespace imaging

#endif  // ORVANE_IMAGING_BMP_TURN_H
