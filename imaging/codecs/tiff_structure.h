// A TIFF file's structure, read and written byte for byte: the directories of its pages,
// every entry with its value as stored, and the strips or tiles each page points to. What
// libtiff gives through its tag interface is what it knows; this keeps what it does not
// know too (private tags, unknown types' neighbours, EXIF and GPS directories), so that a
// page can be copied into another file without a byte of it changing.
#ifndef ORVANE_IMAGING_CODECS_TIFF_STRUCTURE_H
#define ORVANE_IMAGING_CODECS_TIFF_STRUCTURE_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imaging {

// Tags whose values are where other parts of the file lie.
enum TiffStructureTag : uint16_t {
  kTagStripOffsets = 273,
  kTagStripByteCounts = 279,
  kTagFreeOffsets = 288,
  kTagFreeByteCounts = 289,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagSubIfds = 330,
  kTagJpegInterchangeFormat = 513,
  kTagJpegInterchangeFormatLength = 514,
  kTagExifIfd = 34665,
  kTagGpsIfd = 34853,
  kTagInteroperabilityIfd = 40965,
};

struct TiffDirectory;

// One entry of a directory. For an entry that points to other directories (EXIF, GPS,
// Interoperability, SubIFDs) the directories are in children; for the offsets of strips,
// tiles and an old-style JPEG stream the data is in the directory's blocks. Such an
// entry's value is empty (the offsets are the writer's to choose) and its type is LONG
// (LONG8 in BigTIFF), so that entries of two files compare by what they mean.
struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t count = 0;
  std::vector<uint8_t> value;  // count values of the type, in the file's byte order
  std::vector<TiffDirectory> children;
  bool operator==(const TiffEntry&) const = default;
};

// A directory: its entries in the file's order, and the data its offset tags point to
// (strips or tiles in order; the old-style JPEG stream), each a slice of the file.
struct TiffDirectory {
  std::vector<TiffEntry> entries;
  std::vector<std::span<const uint8_t>> blocks;
  std::span<const uint8_t> jpeg_interchange;  // tag 513 and 514, empty without them
  // Equal entries, and blocks of equal bytes (wherever they lie in their files).
  bool operator==(const TiffDirectory& other) const;

  const TiffEntry* find(uint16_t tag) const;
};

struct TiffStructure {
  bool little_endian = true;
  bool big_tiff = false;  // 64-bit offsets (BigTIFF)
  std::vector<TiffDirectory> pages;
};

// Reads the structure of a TIFF file's bytes. Every offset and length is checked against
// the file, directory chains that loop or leave the file are refused, and entries of a type
// TIFF does not define are refused (their length cannot be known). The slices point into
// file, which must outlive the result. Returns false with the reason in error.
bool read_tiff_structure(std::span<const uint8_t> file, TiffStructure* structure,
                         std::string* error);

// Writes a structure as a TIFF file: the header, then page by page the strips or tiles,
// the directories below the page, and the page's directory with its values. Entries are
// written sorted by tag; offsets are written anew. Returns false with the reason in error
// (a file too large for 32-bit offsets that is not BigTIFF). out must not be the file the
// structure was read from: its blocks point into that.
bool write_tiff_structure(const TiffStructure& structure, std::vector<uint8_t>* out,
                          std::string* error);

// Whether the blocks of two directories hold the same bytes, in the same order.
bool same_blocks(const TiffDirectory& a, const TiffDirectory& b);

// The number of bytes of one value of a TIFF type, 0 for a type TIFF does not define.
int tiff_type_size(uint16_t type);

}  // namespace imaging

#endif  // ORVANE_IMAGING_CODECS_TIFF_STRUCTURE_H
