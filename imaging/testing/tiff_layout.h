// Reading and changing the layout of a little-endian classic TIFF file in memory, for
// tests that damage a valid file in one known place: the chain of directories and the
// strips of a page.
#ifndef ORVANE_IMAGING_TESTING_TIFF_LAYOUT_H
#define ORVANE_IMAGING_TESTING_TIFF_LAYOUT_H

#include <cstdint>
#include <vector>

namespace imaging::testing {

// Where a strip (or tile) of a page lies in the file.
struct StripPlace {
  uint32_t offset = 0;
  uint32_t byte_count = 0;
};

// The offsets of the directories (pages) in chain order, stopping at the end of the chain,
// at a link that leaves the file or at a directory seen before. Empty when bytes are not a
// little-endian classic TIFF.
std::vector<uint32_t> tiff_directory_offsets(const std::vector<uint8_t>& bytes);

// Makes directory index (from 0) link to the directory at next (0 ends the chain).
void set_next_directory(std::vector<uint8_t>* bytes, int index, uint32_t next);

// The strips of directory index, from its StripOffsets and StripByteCounts tags (or its
// TileOffsets and TileByteCounts).
std::vector<StripPlace> tiff_strips(const std::vector<uint8_t>& bytes, int index);

// The strip of directory index that holds the most bytes: the one where damage in the
// middle lands in data, away from the strip's first line.
StripPlace largest_tiff_strip(const std::vector<uint8_t>& bytes, int index);

// Sets the byte count of strip strip of directory index.
void set_strip_byte_count(std::vector<uint8_t>* bytes, int index, int strip, uint32_t count);

}  // namespace imaging::testing

#endif  // ORVANE_IMAGING_TESTING_TIFF_LAYOUT_H
