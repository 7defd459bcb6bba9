// The APPn and COM markers of a JPEG file (JFIF, EXIF, XMP, ICC profile, IPTC, comments),
// read from its bytes, and the EXIF Orientation tag among them. fix turns a JPEG's pixels
// and writes these markers back unchanged, so that a turned scan keeps its camera data,
// colour profile and captions; only the Orientation tag is edited, in place.
#ifndef ORVANE_IMAGING_JPEG_MARKERS_H
#define ORVANE_IMAGING_JPEG_MARKERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

constexpr uint8_t kJpegApp0 = 0xE0;   // APP0 to APP15 are 0xE0 to 0xEF
constexpr uint8_t kJpegApp15 = 0xEF;
constexpr uint8_t kJpegComment = 0xFE;

struct JpegMarker {
  uint8_t code = 0;           // kJpegApp0 .. kJpegApp15 or kJpegComment
  std::vector<uint8_t> data;  // the segment after its two length bytes
  bool operator==(const JpegMarker&) const = default;
};

// The APPn and COM segments of a JPEG file before its first scan, in file order.
// Returns false with error ("truncated JPEG header") when the segments before the first
// scan do not follow one another as their lengths say.
bool read_jpeg_markers(const std::vector<uint8_t>& file, std::vector<JpegMarker>* markers,
                       std::string* error);

// "APP1", "COM": for messages.
std::string jpeg_marker_name(uint8_t code);

// Where the EXIF Orientation tag (0x0112 of the first image directory) of an APP1 EXIF
// marker's data keeps its value.
struct ExifOrientationPlace {
  bool found = false;
  size_t offset = 0;        // of the value's two bytes in the marker's data
  bool big_endian = false;  // "MM" byte order
  int value = 0;            // 1 upright, 3 turned by half a turn, 2 and 4-8 mirrors and
                            // quarter turns; other values as stored
};
ExifOrientationPlace find_exif_orientation(const std::vector<uint8_t>& app1_data);

// The Orientation of the first EXIF APP1 marker that holds one; 0 when none does (the
// file is shown as stored).
int exif_orientation(const std::vector<JpegMarker>& markers);

// Sets the Orientation of the first EXIF APP1 marker that holds one to value, changing
// only the value's two bytes in the tag's own byte order. Returns false, changing
// nothing, when no marker holds the tag.
bool set_exif_orientation(std::vector<JpegMarker>* markers, int value);
// The same in the bytes of a whole JPEG file: every other byte of the file stays.
bool set_jpeg_file_exif_orientation(std::vector<uint8_t>* file, int value);

// ICC profile (APP2 "ICC_PROFILE") and Adobe (APP14 "Adobe", which names the colour
// transform of the coded samples) markers, which hold only for the samples' colour space.
bool is_icc_profile_marker(const JpegMarker& marker);
bool is_adobe_marker(const JpegMarker& marker);

}  // namespace imaging

#endif  // ORVANE_IMAGING_JPEG_MARKERS_H
