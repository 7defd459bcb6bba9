/*
 * Reads and patches the raw bytes of little-endian classic TIFF files without libtiff. get and put
 * read and write little-endian integers. tiff_directory_offsets follows the chain of directory
 * links, and every public function finds its directory through it by index. find_tag then locates
 * the strip or tile arrays among that directory's 12-byte entries. Patches are written in place
 * and never change the file's size.
 */
#include "tiff_layout.h"

#include <cstddef>
#include <set>

namespace imaging::testing {
namespace {

constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kTileOffsets = 324;
constexpr uint16_t kTileByteCounts = 325;
constexpr uint16_t kTypeShort = 3;
// A classic entry holds a 2-byte tag, a 2-byte type, a 4-byte count and a 4-byte value or offset.
constexpr size_t kEntrySize = 12;

// Bytes are read from last to first, so the result is little-endian. Bytes past the end read as 0,
// so a truncated file gives partial values instead of reading out of range.
uint32_t get(const std::vector<uint8_t>& b, size_t at, int size) {
  uint32_t value = 0;
  for (size_t k = static_cast<size_t>(size); k-- > 0;) {
    value = value << 8 | (at + k < b.size() ? b[at + k] : 0u);
  }
  return value;
}

void put(std::vector<uint8_t>* b, size_t at, int size, uint32_t value) {
  for (int k = 0; k < size; ++k) {
    (*b)[at + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
  }
}

// Checks for "II" followed by the number 42 in little-endian order.
bool classic_little_endian(const std::vector<uint8_t>& b) {
  return b.size() >= 8 && b[0] == 'I' && b[1] == 'I' && get(b, 2, 2) == 42;
}

// The place of the value (or values) of a tag of the directory at offset: where they are
// stored, their size each and their count; size 0 when the tag is absent.
struct TagValues {
  size_t at = 0;
  int size = 0;
  uint32_t count = 0;
};

// Only SHORT is taken as 2 bytes, and any other type as 4. Values sit inside the entry when they
// fit 4 bytes: one or two SHORTs, or one LONG. Three SHORTs sit at the offset. An absent tag gives
// size 0 and count 0.
TagValues find_tag(const std::vector<uint8_t>& b, uint32_t directory, uint16_t tag) {
  const uint32_t entries = get(b, directory, 2);
  for (uint32_t e = 0; e < entries; ++e) {
    const size_t entry = directory + 2 + e * kEntrySize;
    if (get(b, entry, 2) != tag) continue;
    TagValues values;
    values.size = get(b, entry + 2, 2) == kTypeShort ? 2 : 4;
    values.count = get(b, entry + 4, 4);
    values.at = values.count * values.size <= 4 ? entry + 8 : get(b, entry + 8, 4);
    return values;
  }
  return {};
}

TagValues find_either(const std::vector<uint8_t>& b, uint32_t directory, uint16_t strip_tag,
                      uint16_t tile_tag) {
  const TagValues strips = find_tag(b, directory, strip_tag);
  // The strip tag is used when present, and the tile tag only otherwise.
  return strips.size != 0 ? strips : find_tag(b, directory, tile_tag);
}

}  // namespace

std::vector<uint32_t> tiff_directory_offsets(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> offsets;
  if (!classic_little_endian(bytes)) return offsets;
  std::set<uint32_t> seen;
  // The walk stops at a 0 link, at a link too near the end to hold a count, or at an offset
  // already seen, where seen.insert fails.
  for (uint32_t at = get(bytes, 4, 4); at != 0 && at + 2 <= bytes.size() && seen.insert(at).second;) {
    offsets.push_back(at);
    // The next link follows the count and the entries, at at + 2 + n * 12.
    at = get(bytes, at + 2 + get(bytes, at, 2) * kEntrySize, 4);
  }
  return offsets;
}

void set_next_directory(std::vector<uint8_t>* bytes, int index, uint32_t next) {
  // at throws std::out_of_range when index lies beyond the chain.
  const uint32_t at = tiff_directory_offsets(*bytes).at(static_cast<size_t>(index));
  put(bytes, at + 2 + get(*bytes, at, 2) * kEntrySize, 4, next);
}

std::vector<StripPlace> tiff_strips(const std::vector<uint8_t>& bytes, int index) {
  const uint32_t at = tiff_directory_offsets(bytes).at(static_cast<size_t>(index));
  const TagValues offsets = find_either(bytes, at, kStripOffsets, kTileOffsets);
  const TagValues counts = find_either(bytes, at, kStripByteCounts, kTileByteCounts);
  // The result is sized from the offsets. Where the byte counts are fewer, the remaining
  // byte_count values stay 0.
  std::vector<StripPlace> strips(offsets.count);
  for (uint32_t i = 0; i < offsets.count && i < counts.count; ++i) {
    strips[i].offset = get(bytes, offsets.at + i * offsets.size, offsets.size);
    strips[i].byte_count = get(bytes, counts.at + i * counts.size, counts.size);
  }
  return strips;
}

StripPlace largest_tiff_strip(const std::vector<uint8_t>& bytes, int index) {
  StripPlace largest;
  for (const StripPlace& strip : tiff_strips(bytes, index)) {
    // The strict > keeps the first of equal strips. A page without strips gives offset 0 and
    // byte_count 0.
    if (strip.byte_count > largest.byte_count) largest = strip;
  }
  return largest;
}

void set_strip_byte_count(std::vector<uint8_t>* bytes, int index, int strip, uint32_t count) {
  const uint32_t at = tiff_directory_offsets(*bytes).at(static_cast<size_t>(index));
  const TagValues counts = find_either(*bytes, at, kStripByteCounts, kTileByteCounts);
  // The count is written in the array's own entry size, so a SHORT array stays SHORT.
  put(bytes, counts.at + static_cast<size_t>(strip) * counts.size, counts.size, count);
}

}  // namespace imaging::testing
