/*
 * Reads a TIFF file's chain of directories into TiffDirectory records and writes them back as a
 * new file with every offset recomputed. StructureReader walks each page's directory and,
 * recursively, the directories that EXIF, GPS, Interoperability and SubIFD tags point to. It keeps
 * each entry's raw value bytes but replaces offset tags by what they point to: strip or tile data
 * and the JPEG stream become spans into the file, and directory tags become child records.
 * StructureWriter emits the header and then, per page, the data, child directories, the directory
 * and its long values, patching each link to the next page. The spans point into the source bytes,
 * so those bytes must outlive the structure until it is written.
 */
#include "tiff_structure.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace imaging {
namespace {

// TIFF field type codes for the unsigned integer types that offsets may use.
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;
constexpr uint16_t kTypeLong8 = 16;
constexpr uint16_t kTypeIfd8 = 18;

// Directories below directories: EXIF holds Interoperability, and SubIFDs may hold their
// own. Deeper nesting is no file's use of the format but a trap.
constexpr int kMaxDepth = 4;
// More entries than tags TIFF and its private ranges define is a hostile count.
constexpr uint64_t kMaxEntries = 4096;

// Tags whose values are file offsets of image data; the writer puts the data anew and rewrites
// these values.
bool is_offset_tag(uint16_t tag) {
  return tag == kTagStripOffsets || tag == kTagTileOffsets || tag == kTagJpegInterchangeFormat;
}

// Tags whose values are offsets of further directories, which are read and written recursively.
bool is_directory_tag(uint16_t tag) {
  return tag == kTagExifIfd || tag == kTagGpsIfd || tag == kTagInteroperabilityIfd ||
         tag == kTagSubIfds;
}

// Free space of the old file means nothing in a new one.
bool is_dropped_tag(uint16_t tag) { return tag == kTagFreeOffsets || tag == kTagFreeByteCounts; }

// seen_ is shared by the whole chain and all nested directories, so any directory offset reached
// twice is refused, whether through a loop or a shared target.
class StructureReader {
 public:
  StructureReader(std::span<const uint8_t> file, bool little, bool big)
      : file_(file), little_(little), big_(big) {}

  // Follows the next links until one is 0. Errors are prefixed with the 1-based page number, and a
  // first offset of 0 gives "no page".
  bool read_chain(uint64_t first, std::vector<TiffDirectory>* pages, std::string* error) {
    uint64_t offset = first;
    while (offset != 0) {
      TiffDirectory page;
      uint64_t next = 0;
      if (!read_directory(offset, 0, &page, &next, error)) {
        *error = "page " + std::to_string(pages->size() + 1) + ": " + *error;
        return false;
      }
      pages->push_back(std::move(page));
      offset = next;
    }
    if (pages->empty()) {
      *error = "no page";
      return false;
    }
    return true;
  }

 private:
  bool has(uint64_t at, uint64_t bytes) const {
    // Checks at + bytes <= size without forming the sum, so huge values cannot wrap: with size
    // 100, at 90 and bytes 20, 20 > 10 fails.
    return at <= file_.size() && bytes <= file_.size() - at;
  }

  // Reads a bytes-wide unsigned integer in the file's byte order; callers first check the range
  // with has.
  uint64_t unsigned_at(uint64_t at, int bytes) const {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint64_t b = file_[at + static_cast<uint64_t>(i)];
      v |= little_ ? b << (8 * i) : b << (8 * (bytes - 1 - i));
    }
    return v;
  }

  // The values of an entry holding unsigned integers (SHORT, LONG, LONG8, IFD, IFD8).
  bool integers(const TiffEntry& entry, std::span<const uint8_t> value, std::vector<uint64_t>* out,
                std::string* error) const {
    // Only unsigned integer types can hold offsets. value must hold count × size bytes, which
    // read_directory has already checked.
    const int size = tiff_type_size(entry.type);
    if (entry.type != kTypeShort && entry.type != kTypeLong && entry.type != kTypeLong8 &&
        entry.type != kTypeIfd && entry.type != kTypeIfd8) {
      *error = "tag " + std::to_string(entry.tag) + " of type " + std::to_string(entry.type) +
               " where offsets belong";
      return false;
    }
    out->clear();
    for (uint64_t i = 0; i < entry.count; ++i) {
      uint64_t v = 0;
      for (int b = 0; b < size; ++b) {
        const uint64_t byte = value[i * size + static_cast<uint64_t>(b)];
        v |= little_ ? byte << (8 * b) : byte << (8 * (size - 1 - b));
      }
      out->push_back(v);
    }
    return true;
  }

  bool read_directory(uint64_t offset, int depth, TiffDirectory* dir, uint64_t* next,
                      std::string* error) {
    if (depth > kMaxDepth) {
      *error = "directories nested too deep";
      return false;
    }
    if (!seen_.insert(offset).second) {
      *error = "a directory link loops back";
      return false;
    }
    // Classic TIFF uses a 2-byte count, 12-byte entries and 4-byte value fields and links; BigTIFF
    // uses 8, 20 and 8.
    const int count_bytes = big_ ? 8 : 2;
    const int entry_bytes = big_ ? 20 : 12;
    const int field_bytes = big_ ? 8 : 4;
    if (!has(offset, static_cast<uint64_t>(count_bytes))) {
      *error = "a directory lies beyond the end of the file";
      return false;
    }
    const uint64_t count = unsigned_at(offset, count_bytes);
    const uint64_t entries_at = offset + static_cast<uint64_t>(count_bytes);
    // The count is capped first, so count × entry_bytes cannot overflow. The whole entry table
    // plus the next link must then fit: 10 classic entries need 124 bytes from entries_at.
    if (count > kMaxEntries ||
        !has(entries_at, count * static_cast<uint64_t>(entry_bytes) + static_cast<uint64_t>(field_bytes))) {
      *error = "a directory of " + std::to_string(count) + " entries does not fit the file";
      return false;
    }
    std::vector<uint64_t> offsets;
    std::vector<uint64_t> byte_counts;
    uint64_t jpeg_offset = 0;
    uint64_t jpeg_length = 0;
    bool has_jpeg = false;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = entries_at + i * static_cast<uint64_t>(entry_bytes);
      TiffEntry entry;
      entry.tag = static_cast<uint16_t>(unsigned_at(at, 2));
      entry.type = static_cast<uint16_t>(unsigned_at(at + 2, 2));
      entry.count = unsigned_at(at + 4, big_ ? 8 : 4);
      const uint64_t field = at + (big_ ? 12 : 8);
      const int size = tiff_type_size(entry.type);
      if (size == 0) {
        *error = "tag " + std::to_string(entry.tag) + " has type " + std::to_string(entry.type) +
                 ", which TIFF does not define";
        return false;
      }
      // Dividing instead of multiplying keeps count × size below from overflowing; a count needing
      // more bytes than the file holds is refused.
      if (entry.count > file_.size() / static_cast<uint64_t>(size)) {
        *error = "tag " + std::to_string(entry.tag) + " claims more values than the file holds";
        return false;
      }
      const uint64_t bytes = entry.count * static_cast<uint64_t>(size);
      uint64_t value_at = field;
      // A value fitting its field is stored inline; otherwise the field holds its offset. Three
      // SHORTs take 6 bytes, over classic TIFF's 4, so they lie elsewhere.
      if (bytes > static_cast<uint64_t>(field_bytes)) {
        value_at = unsigned_at(field, field_bytes);
        if (!has(value_at, bytes)) {
          *error = "the value of tag " + std::to_string(entry.tag) + " lies beyond the end of the file";
          return false;
        }
      }
      const std::span<const uint8_t> value = file_.subspan(value_at, bytes);
      // Dropped tags are skipped only after their values pass the range checks above.
      if (is_dropped_tag(entry.tag)) continue;
      if (is_offset_tag(entry.tag) || is_directory_tag(entry.tag)) {
        std::vector<uint64_t> targets;
        if (!integers(entry, value, &targets, error)) return false;
        if (entry.tag == kTagJpegInterchangeFormat) {
          if (targets.size() != 1) {
            *error = "tag 513 with " + std::to_string(targets.size()) + " values";
            return false;
          }
          has_jpeg = true;
          jpeg_offset = targets[0];
        } else if (is_offset_tag(entry.tag)) {
          offsets = std::move(targets);
        } else {
          for (const uint64_t target : targets) {
            TiffDirectory child;
            uint64_t ignored_next = 0;
            if (!read_directory(target, depth + 1, &child, &ignored_next, error)) {
              *error = "the directory of tag " + std::to_string(entry.tag) + ": " + *error;
              return false;
            }
            entry.children.push_back(std::move(child));
          }
        }
        // Offset and directory entries keep their count but no value bytes. They are retyped to
        // LONG or LONG8 because the writer fills them with field-wide offsets.
        entry.type = big_ ? kTypeLong8 : kTypeLong;
        dir->entries.push_back(std::move(entry));
        continue;
      }
      // Byte counts stay ordinary entries with their bytes copied, and are also decoded to cut the
      // data blocks.
      if (entry.tag == kTagStripByteCounts || entry.tag == kTagTileByteCounts) {
        if (!integers(entry, value, &byte_counts, error)) return false;
      }
      if (entry.tag == kTagJpegInterchangeFormatLength) {
        std::vector<uint64_t> length;
        if (!integers(entry, value, &length, error) || length.size() != 1) {
          *error = "a bad tag 514";
          return false;
        }
        jpeg_length = length[0];
      }
      entry.value.assign(value.begin(), value.end());
      dir->entries.push_back(std::move(entry));
    }
    // Offsets and byte counts must pair one to one; a directory with neither passes with both
    // empty.
    if (offsets.size() != byte_counts.size()) {
      *error = std::to_string(offsets.size()) + " strip or tile offsets but " +
               std::to_string(byte_counts.size()) + " byte counts";
      return false;
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (!has(offsets[i], byte_counts[i])) {
        *error = "strip or tile " + std::to_string(i) + " lies beyond the end of the file";
        return false;
      }
      // Blocks are views into the file, not copies.
      dir->blocks.push_back(file_.subspan(offsets[i], byte_counts[i]));
    }
    if (has_jpeg) {
      // Without tag 514 the length stays 0, so the stream is an empty span.
      if (!has(jpeg_offset, jpeg_length)) {
        *error = "the JPEG stream of tag 513 lies beyond the end of the file";
        return false;
      }
      dir->jpeg_interchange = file_.subspan(jpeg_offset, jpeg_length);
    }
    *next = unsigned_at(entries_at + count * static_cast<uint64_t>(entry_bytes), field_bytes);
    // Here the link is only checked to reach a count field inside the file; reading the next
    // directory checks the rest. Child directories' links are ignored by their caller.
    if (*next != 0 && !has(*next, static_cast<uint64_t>(count_bytes))) {
      *error = "the link to the next page leads beyond the end of the file";
      return false;
    }
    return true;
  }

  std::span<const uint8_t> file_;
  bool little_;
  bool big_;
  std::set<uint64_t> seen_;
};

// Writes in one pass: each directory follows the data and children it points to, so their offsets
// are known when its entries are written, and only the links to next pages are patched afterwards.
class StructureWriter {
 public:
  StructureWriter(const TiffStructure& structure, std::vector<uint8_t>* out)
      : little_(structure.little_endian), big_(structure.big_tiff), out_(out) {}

  bool write(const std::vector<TiffDirectory>& pages, std::string* error) {
    out_->clear();
    // One allocation for the whole file: a file of many pages grown by doubling would
    // hold up to twice its size.
    uint64_t bytes = 16;
    for (const TiffDirectory& page : pages) bytes += size_of(page);
    out_->reserve(static_cast<size_t>(bytes));
    out_->push_back(little_ ? 'I' : 'M');
    out_->push_back(little_ ? 'I' : 'M');
    // 42 marks classic TIFF and 43 BigTIFF; the BigTIFF header then holds offset size 8 and a
    // reserved 0.
    put(big_ ? 43 : 42, 2);
    uint64_t link_at = 0;  // where the offset of the next directory goes
    if (big_) {
      put(8, 2);
      put(0, 2);
      link_at = out_->size();
      put(0, 8);
    } else {
      link_at = out_->size();
      put(0, 4);
    }
    // Each page's offset is patched into the previous link, so the first lands in the header and
    // the last page's link stays 0.
    for (const TiffDirectory& page : pages) {
      uint64_t next_at = 0;
      const uint64_t at = write_directory(page, &next_at);
      patch(link_at, at);
      link_at = next_at;
    }
    // Classic TIFF offsets are 4 bytes, so a result past UINT32_MAX is refused after writing.
    if (!big_ && out_->size() > UINT32_MAX) {
      *error = "the file would outgrow 32-bit TIFF offsets";
      return false;
    }
    return true;
  }

 private:
  int field_bytes() const { return big_ ? 8 : 4; }

  // At least the bytes a directory and what it points to take in the file.
  uint64_t size_of(const TiffDirectory& dir) const {
    uint64_t bytes = dir.jpeg_interchange.size() + 2 * dir.blocks.size() + 32;
    for (const auto& block : dir.blocks) bytes += block.size();
    for (const TiffEntry& entry : dir.entries) {
      // Offsets written anew have no stored value: their count says how many.
      bytes += 20 + 1 + (entry.value.empty() ? entry.count * static_cast<uint64_t>(field_bytes())
                                             : entry.value.size());
      for (const TiffDirectory& child : entry.children) bytes += size_of(child);
    }
    return bytes;
  }

  // Appends the low bytes of v in the file's byte order.
  void put(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = little_ ? 8 * i : 8 * (bytes - 1 - i);
      out_->push_back(static_cast<uint8_t>(v >> shift));
    }
  }

  // Overwrites a field-wide value already written at at; only links to the next directory use it.
  void patch(uint64_t at, uint64_t v) {
    const int bytes = field_bytes();
    for (int i = 0; i < bytes; ++i) {
      const int shift = little_ ? 8 * i : 8 * (bytes - 1 - i);
      (*out_)[at + static_cast<uint64_t>(i)] = static_cast<uint8_t>(v >> shift);
    }
  }

  // TIFF wants values and directories to start on a word boundary.
  void align() {
    if (out_->size() % 2 != 0) out_->push_back(0);
  }

  // Returns the aligned offset where the bytes begin.
  uint64_t append(std::span<const uint8_t> bytes) {
    align();
    const uint64_t at = out_->size();
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return at;
  }

  // Encodes offsets as field-wide integers, matching the LONG or LONG8 type the reader gave these
  // entries.
  std::vector<uint8_t> offsets_value(const std::vector<uint64_t>& offsets) const {
    std::vector<uint8_t> value;
    const int bytes = field_bytes();
    for (const uint64_t v : offsets) {
      for (int i = 0; i < bytes; ++i) {
        const int shift = little_ ? 8 * i : 8 * (bytes - 1 - i);
        value.push_back(static_cast<uint8_t>(v >> shift));
      }
    }
    return value;
  }

  // Writes what the directory points to, then the directory; returns its offset and where
  // its link to a next directory lies.
  uint64_t write_directory(const TiffDirectory& dir, uint64_t* next_at) {
    std::vector<uint64_t> block_offsets;
    // Blocks are appended in order, so strip or tile k gets the k-th offset.
    for (const auto& block : dir.blocks) block_offsets.push_back(append(block));
    uint64_t jpeg_at = 0;
    // The JPEG stream is written only when the directory carries tag 513.
    if (dir.find(kTagJpegInterchangeFormat) != nullptr) jpeg_at = append(dir.jpeg_interchange);

    // A copy is edited, so dir itself stays unchanged.
    std::vector<TiffEntry> entries = dir.entries;
    for (TiffEntry& entry : entries) {
      if (entry.tag == kTagStripOffsets || entry.tag == kTagTileOffsets) {
        entry.count = block_offsets.size();
        entry.value = offsets_value(block_offsets);
      } else if (entry.tag == kTagJpegInterchangeFormat) {
        entry.count = 1;
        entry.value = offsets_value({jpeg_at});
      } else if (is_directory_tag(entry.tag)) {
        std::vector<uint64_t> children;
        for (const TiffDirectory& child : entry.children) {
          uint64_t ignored = 0;
          children.push_back(write_directory(child, &ignored));
        }
        entry.count = children.size();
        entry.value = offsets_value(children);
      }
    }
    // Entries are sorted by ascending tag; the sort is stable, so equal tags keep their order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });

    align();
    const uint64_t at = out_->size();
    const int count_bytes = big_ ? 8 : 2;
    const int entry_bytes = big_ ? 20 : 12;
    // Long values start just past the count, the entries and the link. At 1000 with 5 classic
    // entries they start at 1000 + 2 + 60 + 4 = 1066, even because at is aligned and the sizes
    // added are even.
    const uint64_t values_at = at + static_cast<uint64_t>(count_bytes) +
                               entries.size() * static_cast<uint64_t>(entry_bytes) +
                               static_cast<uint64_t>(field_bytes());
    // The values too long for their field follow the directory.
    std::vector<uint8_t> values;
    put(entries.size(), count_bytes);
    for (const TiffEntry& entry : entries) {
      put(entry.tag, 2);
      put(entry.type, 2);
      put(entry.count, big_ ? 8 : 4);
      // Values that fit the field are stored inline, left-justified and zero-padded.
      if (entry.value.size() <= static_cast<size_t>(field_bytes())) {
        out_->insert(out_->end(), entry.value.begin(), entry.value.end());
        for (size_t i = entry.value.size(); i < static_cast<size_t>(field_bytes()); ++i) {
          out_->push_back(0);
        }
      } else {
        // Each long value is padded to start on an even offset.
        if (values.size() % 2 != 0) values.push_back(0);
        put(values_at + values.size(), field_bytes());
        values.insert(values.end(), entry.value.begin(), entry.value.end());
      }
    }
    *next_at = out_->size();
    put(0, field_bytes());
    out_->insert(out_->end(), values.begin(), values.end());
    return at;
  }

  bool little_;
  bool big_;
  std::vector<uint8_t>* out_;
};

bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

// Byte size of one value of each TIFF field type; 0 for an unknown type, which the reader refuses.
int tiff_type_size(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7:
      return 1;
    case 3: case 8:
      return 2;
    case 4: case 9: case 11: case 13:
      return 4;
    case 5: case 10: case 12: case 16: case 17: case 18:
      return 8;
    default:
      return 0;
  }
}

// Returns the first entry with the tag, or null; the search is linear.
const TiffEntry* TiffDirectory::find(uint16_t tag) const {
  for (const TiffEntry& entry : entries) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

// Compares data by content, not by where it lies in its file.
bool same_blocks(const TiffDirectory& a, const TiffDirectory& b) {
  if (a.blocks.size() != b.blocks.size()) return false;
  for (size_t i = 0; i < a.blocks.size(); ++i) {
    if (!same_bytes(a.blocks[i], b.blocks[i])) return false;
  }
  return same_bytes(a.jpeg_interchange, b.jpeg_interchange);
}

// Two directories are equal when their entries match and their data bytes match, wherever those
// lie.
bool TiffDirectory::operator==(const TiffDirectory& other) const {
  return entries == other.entries && same_blocks(*this, other);
}

bool read_tiff_structure(std::span<const uint8_t> file, TiffStructure* structure,
                         std::string* error) {
  *structure = TiffStructure{};
  if (file.size() < 8 || !((file[0] == 'I' && file[1] == 'I') || (file[0] == 'M' && file[1] == 'M'))) {
    *error = "not a TIFF file";
    return false;
  }
  structure->little_endian = file[0] == 'I';
  const auto u16 = [&](size_t at) {
    return structure->little_endian ? file[at] | file[at + 1] << 8 : file[at] << 8 | file[at + 1];
  };
  const int version = u16(2);
  if (version != 42 && version != 43) {
    *error = "not a TIFF file";
    return false;
  }
  structure->big_tiff = version == 43;
  uint64_t first = 0;
  if (structure->big_tiff) {
    // A BigTIFF header holds offset size 8 and a reserved 0, then an 8-byte first offset at byte
    // 8.
    if (file.size() < 16 || u16(4) != 8 || u16(6) != 0) {
      *error = "damaged BigTIFF header";
      return false;
    }
    for (int i = 0; i < 8; ++i) {
      const uint64_t b = file[8 + static_cast<size_t>(i)];
      first |= structure->little_endian ? b << (8 * i) : b << (8 * (7 - i));
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      const uint64_t b = file[4 + static_cast<size_t>(i)];
      first |= structure->little_endian ? b << (8 * i) : b << (8 * (3 - i));
    }
  }
  StructureReader reader(file, structure->little_endian, structure->big_tiff);
  return reader.read_chain(first, &structure->pages, error);
}

// Byte order and BigTIFF come from the structure; its block spans must still point into live
// bytes.
bool write_tiff_structure(const TiffStructure& structure, std::vector<uint8_t>* out,
                          std::string* error) {
  StructureWriter writer(structure, out);
  return writer.write(structure.pages, error);
}

}  // namespace imaging
