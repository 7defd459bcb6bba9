#include "jpeg_markers.h"

#include <gtest/gtest.h>

#include "metadata_fixtures.h"

namespace imaging {
namespace {

using testing::exif_with_orientation;

// Byte offsets in exif_with_orientation's data ("Exif\0\0" first, then the TIFF header).
constexpr size_t kTiffStart = 6;
constexpr size_t kFirstDirectory = kTiffStart + 8;
constexpr size_t kOrientationEntry = kFirstDirectory + 2 + 12;

std::vector<uint8_t> patched(std::vector<uint8_t> data, size_t at, std::vector<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  return data;
}

// The tag is found only where the directory says it is, in either byte order; damaged or
// unusual EXIF data gives no orientation rather than a wrong one.
TEST(ExifOrientation, IsReadOnlyFromAWellFormedEntry) {
  const std::vector<uint8_t> intel = exif_with_orientation(3, false);
  const std::vector<uint8_t> motorola = exif_with_orientation(6, true);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool found;
    int value;
  };
  const Case cases[] = {
      {"Intel order", intel, true, 3},
      {"Motorola order", motorola, true, 6},
      {"no Exif header", patched(intel, 0, {'E', 'x', 'i', 'g'}), false, 0},
      {"unknown byte order", patched(intel, kTiffStart, {'I', 'M'}), false, 0},
      {"not 42", patched(intel, kTiffStart + 2, {43, 0}), false, 0},
      {"directory past the end", patched(intel, kTiffStart + 4, {0xF0, 0, 0, 0}), false, 0},
      {"one entry counted", patched(intel, kFirstDirectory, {1, 0}), false, 0},
      {"a LONG, not a SHORT", patched(intel, kOrientationEntry + 2, {4, 0}), false, 0},
      {"two values", patched(intel, kOrientationEntry + 4, {2, 0, 0, 0}), false, 0},
      {"cut inside the entry",
       std::vector<uint8_t>(intel.begin(), intel.begin() + kOrientationEntry + 9), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExifOrientationPlace place = find_exif_orientation(c.data);
    EXPECT_EQ(place.found, c.found);
    EXPECT_EQ(place.value, c.value);
  }
  // Every prefix of the data: read safely, found only when the entry is complete.
  for (size_t size = 0; size <= intel.size(); ++size) {
    const ExifOrientationPlace place =
        find_exif_orientation(std::vector<uint8_t>(intel.begin(), intel.begin() + size));
    EXPECT_EQ(place.found, size >= kOrientationEntry + 12) << size;
  }
}

// Setting the tag changes the value's two bytes in the tag's own byte order, nothing else,
// and only in the first EXIF marker that holds it.
TEST(ExifOrientation, SettingItChangesOnlyTheValue) {
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "Motorola" : "Intel");
    std::vector<JpegMarker> markers = {
        {kJpegApp0 + 1, {'h', 't', 't', 'p'}},  // an APP1 that is not EXIF
        {kJpegApp0 + 1, exif_with_orientation(3, big_endian)},
        {kJpegApp0 + 1, exif_with_orientation(3, big_endian)},
    };
    const std::vector<JpegMarker> before = markers;
    ASSERT_TRUE(set_exif_orientation(&markers, 0x0108));
    EXPECT_EQ(exif_orientation(markers), 0x0108);
    EXPECT_EQ(markers[0], before[0]);
    EXPECT_EQ(markers[2], before[2]);
    std::vector<uint8_t> meant = before[1].data;
    meant[kOrientationEntry + 8] = big_endian ? 0x01 : 0x08;
    meant[kOrientationEntry + 9] = big_endian ? 0x08 : 0x01;
    EXPECT_EQ(markers[1].data, meant);
  }
  std::vector<JpegMarker> none = {{kJpegComment, {'x'}}};
  EXPECT_FALSE(set_exif_orientation(&none, 1));
  EXPECT_EQ(exif_orientation(none), 0);
}

// The markers of a file are read in order up to the first scan; a header cut anywhere
// is refused, never read past its end.
TEST(JpegMarkers, AreReadInOrderAndAHeaderCutShortIsRefused) {
  Image page;
  ASSERT_TRUE(page.create(16, 16, 8));
  testing::JpegFixture fixture;
  fixture.markers = testing::every_kind_of_marker(1);
  const std::vector<uint8_t> file = testing::make_jpeg(page, fixture);
  std::vector<JpegMarker> markers;
  std::string error;
  ASSERT_TRUE(read_jpeg_markers(file, &markers, &error)) << error;
  ASSERT_EQ(markers.size(), fixture.markers.size() + 1);
  EXPECT_EQ(markers[0].code, kJpegApp0);  // libjpeg's JFIF header
  EXPECT_EQ(std::vector<JpegMarker>(markers.begin() + 1, markers.end()), fixture.markers);

  std::vector<uint8_t> in_file = file;
  ASSERT_TRUE(set_jpeg_file_exif_orientation(&in_file, 3));
  std::vector<JpegMarker> edited;
  ASSERT_TRUE(read_jpeg_markers(in_file, &edited, &error));
  EXPECT_EQ(exif_orientation(edited), 3);
  ASSERT_EQ(in_file.size(), file.size());
  size_t changed = 0;
  for (size_t i = 0; i < file.size(); ++i) changed += in_file[i] != file[i] ? 1 : 0;
  EXPECT_EQ(changed, 1u);

  // The first scan starts after the last marker: every shorter prefix is refused.
  size_t scan = 0;
  for (size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) {
      scan = i;
      break;
    }
  }
  ASSERT_GT(scan, 0u);
  for (size_t size = 0; size <= scan; ++size) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(read_jpeg_markers(cut, &markers, &error)) << size;
    EXPECT_TRUE(markers.empty());
  }
}

}  // namespace
}  // namespace imaging
