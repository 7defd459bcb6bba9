/*
 * Walks a JPEG's segments from its start-of-image marker up to its first scan, copying out the
 * APPn and COM markers and locating the EXIF Orientation value inside an APP1 segment's TIFF
 * directory. walk_segments is the shared parser: read_jpeg_markers copies segments out through it,
 * and set_jpeg_file_exif_orientation patches file bytes in place through it. find_exif_orientation
 * gives an offset into a marker's data, so the same offset serves a JpegMarker directly or, added
 * to the segment's data offset, the whole file. Reading and setting both stop at the first EXIF
 * marker whose directory holds the tag.
 */
#include "jpeg_markers.h"

#include <cstring>

namespace imaging {
namespace {

constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTiffShort = 3;
constexpr size_t kExifHeaderSize = 6;  // "Exif\0\0", then the TIFF header
constexpr size_t kIfdEntrySize = 12;

// A segment of the file: its marker code and where its data lies.
struct Segment {
  uint8_t code;
  size_t data_offset;
  size_t data_size;
};

// Calls visit for every segment with a length before the first scan. Returns false with
// error when the segments do not follow one another.
template <typename Visit>
bool walk_segments(const std::vector<uint8_t>& file, std::string* error, Visit visit) {
  // The file must open with FF D8; four bytes is the least that holds that marker plus one more
  // marker code.
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) {
    *error = "not a JPEG file";
    return false;
  }
  size_t position = 2;
  for (;;) {
    if (position >= file.size() || file[position] != 0xFF) {
      *error = position >= file.size() ? "truncated JPEG header" : "damaged JPEG header";
      return false;
    }
    while (position < file.size() && file[position] == 0xFF) ++position;  // fill bytes
    // Runs of 0xFF are fill bytes and have just been skipped; a file that ends inside them is
    // truncated.
    if (position >= file.size()) {
      *error = "truncated JPEG header";
      return false;
    }
    const uint8_t code = file[position++];
    // A scan or end of image ends the walk successfully, so segments after the first scan are
    // never visited.
    if (code == kStartOfScan || code == kEndOfImage) return true;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length: TEM, RSTn
    if (position + 2 > file.size()) {
      *error = "truncated JPEG header";
      return false;
    }
    // The big-endian length counts its own two bytes but not the marker: 0x0010 means 14 data
    // bytes at position + 2, and position then moves 16 bytes to the next FF.
    const size_t length = (size_t{file[position]} << 8) | file[position + 1];
    if (length < 2 || position + length > file.size()) {
      *error = length < 2 ? "damaged JPEG header" : "truncated JPEG header";
      return false;
    }
    visit(Segment{code, position + 2, length - 2});
    position += length;
  }
}

bool is_app_or_comment(uint8_t code) {
  return (code >= kJpegApp0 && code <= kJpegApp15) || code == kJpegComment;
}

bool starts_with(const std::vector<uint8_t>& data, const char* text, size_t size) {
  return data.size() >= size && std::memcmp(data.data(), text, size) == 0;
}

bool is_exif(const JpegMarker& marker) {
  return marker.code == kJpegApp0 + 1 && starts_with(marker.data, "Exif\0\0", kExifHeaderSize);
}

}  // namespace

bool read_jpeg_markers(const std::vector<uint8_t>& file, std::vector<JpegMarker>* markers,
                       std::string* error) {
  markers->clear();
  const bool read = walk_segments(file, error, [&](const Segment& s) {
    if (!is_app_or_comment(s.code)) return;
    const auto first = file.begin() + static_cast<std::ptrdiff_t>(s.data_offset);
    markers->push_back(
        JpegMarker{s.code, std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(s.data_size))});
  });
  // A failed walk may already have added markers, so callers never get a partial list.
  if (!read) markers->clear();
  return read;
}

std::string jpeg_marker_name(uint8_t code) {
  if (code == kJpegComment) return "COM";
  if (code >= kJpegApp0 && code <= kJpegApp15) return "APP" + std::to_string(code - kJpegApp0);
  // Other codes fall back to decimal, e.g. 0xC0 gives "marker 192".
  return "marker " + std::to_string(code);
}

ExifOrientationPlace find_exif_orientation(const std::vector<uint8_t>& app1_data) {
  ExifOrientationPlace place;
  if (!starts_with(app1_data, "Exif\0\0", kExifHeaderSize)) return place;
  const uint8_t* tiff = app1_data.data() + kExifHeaderSize;
  const size_t size = app1_data.size() - kExifHeaderSize;
  // Eight bytes hold the byte order, the 42 and the first directory's offset, all read below.
  if (size < 8) return place;
  bool big_endian;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    big_endian = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    big_endian = true;
  } else {
    return place;
  }
  // Both readers follow the TIFF byte order: "II" 2A 00 and "MM" 00 2A both read as 42.
  const auto u16 = [&](size_t at) -> uint32_t {
    return big_endian ? (uint32_t{tiff[at]} << 8) | tiff[at + 1]
                      : (uint32_t{tiff[at + 1]} << 8) | tiff[at];
  };
  const auto u32 = [&](size_t at) -> uint32_t {
    return big_endian ? (u16(at) << 16) | u16(at + 2) : (u16(at + 2) << 16) | u16(at);
  };
  if (u16(2) != 42) return place;
  const size_t directory = u32(4);
  // The directory offset comes from the data, so it is checked before its two-byte entry count is
  // read.
  if (directory > size || size - directory < 2) return place;
  const size_t entries = u16(directory);
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + i * kIfdEntrySize;
    // An entry count larger than the data holds stops the scan at the first incomplete entry,
    // giving found false.
    if (entry + kIfdEntrySize > size) break;
    if (u16(entry) != kOrientationTag) continue;
    // A SHORT, one of them: its value sits in the first two bytes of the value field.
    if (u16(entry + 2) != kTiffShort || u32(entry + 4) != 1) return place;
    place.found = true;
    // The offset counts from the marker data's start: 6 header bytes, the entry's TIFF offset,
    // then 8 bytes of tag, type and count; an entry at TIFF offset 10 gives 24.
    place.offset = kExifHeaderSize + entry + 8;
    place.big_endian = big_endian;
    place.value = static_cast<int>(u16(entry + 8));
    return place;
  }
  return place;
}

int exif_orientation(const std::vector<JpegMarker>& markers) {
  for (const JpegMarker& marker : markers) {
    if (!is_exif(marker)) continue;
    const ExifOrientationPlace place = find_exif_orientation(marker.data);
    if (place.found) return place.value;
  }
  return 0;
}

namespace {

// Only the low 16 bits are written: 0x0108 becomes 01 08 big-endian, 08 01 little-endian.
void store_short(uint8_t* at, bool big_endian, int value) {
  const auto high = static_cast<uint8_t>((value >> 8) & 0xFF);
  const auto low = static_cast<uint8_t>(value & 0xFF);
  at[0] = big_endian ? high : low;
  at[1] = big_endian ? low : high;
}

}  // namespace

bool set_exif_orientation(std::vector<JpegMarker>* markers, int value) {
  for (JpegMarker& marker : *markers) {
    if (!is_exif(marker)) continue;
    const ExifOrientationPlace place = find_exif_orientation(marker.data);
    if (!place.found) continue;
    store_short(marker.data.data() + place.offset, place.big_endian, value);
    return true;
  }
  return false;
}

bool set_jpeg_file_exif_orientation(std::vector<uint8_t>* file, int value) {
  std::string error;
  bool done = false;
  // The walk's result is ignored: a segment visited before a damaged part can still be patched,
  // and done alone decides the return.
  walk_segments(*file, &error, [&](const Segment& s) {
    // The "Exif" prefix is not checked here; find_exif_orientation rejects data without it.
    if (done || s.code != kJpegApp0 + 1) return;
    const auto first = file->begin() + static_cast<std::ptrdiff_t>(s.data_offset);
    // The segment is copied only to locate the tag; the write below lands in the file at
    // data_offset plus the returned offset.
    const std::vector<uint8_t> data(first, first + static_cast<std::ptrdiff_t>(s.data_size));
    const ExifOrientationPlace place = find_exif_orientation(data);
    if (!place.found) return;
    store_short(file->data() + s.data_offset + place.offset, place.big_endian, value);
    done = true;
  });
  return done;
}

bool is_icc_profile_marker(const JpegMarker& marker) {
  return marker.code == kJpegApp0 + 2 && starts_with(marker.data, "ICC_PROFILE\0", 12);
}

bool is_adobe_marker(const JpegMarker& marker) {
  return marker.code == kJpegApp0 + 14 && starts_with(marker.data, "Adobe", 5);
}

}  // namespace imaging
