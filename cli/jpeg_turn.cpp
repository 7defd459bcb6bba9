#include "jpeg_turn.h"

#include <turbojpeg.h>

#include <memory>

#include "image_io.h"
#include "jpeg_lossless.h"

namespace cli {
namespace {

constexpr int kUpright = 1;
constexpr int kTurnedHalf = 3;

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// The colour space the samples of `file` are coded in (TJCS_...).
bool coded_colour_space(const std::vector<uint8_t>& file, int* colour_space, std::string* error) {
  std::unique_ptr<void, HandleCloser> handle(tjInitDecompress());
  if (!handle) {
    *error = "cannot start the JPEG decoder";
    return false;
  }
  int width = 0;
  int height = 0;
  int subsampling = 0;
  if (tjDecompressHeader3(handle.get(), file.data(), static_cast<unsigned long>(file.size()),
                          &width, &height, &subsampling, colour_space) != 0) {
    *error = tjGetErrorStr2(handle.get());
    return false;
  }
  return true;
}

}  // namespace

std::string unhandled_exif_orientation(const imaging::Image& page) {
  const int orientation = page.source().exif_orientation;
  if (page.source().format != imaging::kFormatJpeg || orientation == 0 ||
      orientation == kUpright || orientation == kTurnedHalf) {
    return "";
  }
  const char* shown = orientation == 2   ? "mirrored left to right"
                      : orientation == 4 ? "mirrored top to bottom"
                      : orientation == 5 || orientation == 7 ? "mirrored and turned a quarter"
                      : orientation == 6 || orientation == 8 ? "turned a quarter"
                                                             : "not a valid orientation";
  return "EXIF orientation " + std::to_string(orientation) + " (" + shown +
         ") is not handled: the file is left as it is";
}

JpegTurnResult turn_jpeg_losslessly(const std::vector<uint8_t>& file, std::vector<uint8_t>* out,
                                    std::string* error) {
  std::vector<imaging::JpegMarker> markers;
  if (!imaging::read_jpeg_markers(file, &markers, error)) return JpegTurnResult::kFailed;
  switch (imaging::transform_jpeg_losslessly(file, imaging::JpegBlockMove::kTurnHalf, markers,
                                             out, error)) {
    case imaging::JpegLosslessResult::kDone: return JpegTurnResult::kTurned;
    case imaging::JpegLosslessResult::kNotWholeBlocks: return JpegTurnResult::kNotWholeMcus;
    case imaging::JpegLosslessResult::kFailed: break;
  }
  return JpegTurnResult::kFailed;
}

bool markers_kept_when_reencoded(const std::vector<uint8_t>& file,
                                 std::vector<imaging::JpegMarker>* markers, std::string* error) {
  int colour_space = 0;
  if (!imaging::read_jpeg_markers(file, markers, error) ||
      !coded_colour_space(file, &colour_space, error)) {
    return false;
  }
  // The kit's writer codes grey as grey and everything else as YCbCr.
  const bool same_colour_space = colour_space == TJCS_GRAY || colour_space == TJCS_YCbCr;
  const bool same_channels = colour_space != TJCS_CMYK && colour_space != TJCS_YCCK;
  std::erase_if(*markers, [&](const imaging::JpegMarker& marker) {
    return (!same_colour_space && imaging::is_adobe_marker(marker)) ||
           (!same_channels && imaging::is_icc_profile_marker(marker));
  });
  return true;
}

bool fix_upside_down_jpeg(const std::vector<uint8_t>& file, imaging::Image* shown, bool tag_only,
                          int reencode_quality, std::vector<uint8_t>* bytes,
                          ExpectedOutput* expected, std::string* note, std::string* error) {
  std::vector<imaging::JpegMarker> markers;
  if (!imaging::read_jpeg_markers(file, &markers, error)) return false;
  const int orientation = imaging::exif_orientation(markers);
  expected->format = imaging::kFormatJpeg;
  expected->pages = {shown};
  expected->pages_turned = true;

  if (tag_only || orientation == kTurnedHalf) {
    if (orientation != kUpright && orientation != kTurnedHalf) {
      *error = "--orientation-tag: the file has no EXIF Orientation tag to change";
      return false;
    }
    const int value = orientation == kTurnedHalf ? kUpright : kTurnedHalf;
    *bytes = file;
    imaging::set_jpeg_file_exif_orientation(bytes, value);
    imaging::set_exif_orientation(&markers, value);
    expected->jpeg_markers = markers;
    // The same coded blocks decode to the same pixels, now shown the other way up.
    expected->match = PixelMatch::kExact;
    *note = "EXIF orientation set to " + std::to_string(value) + ", the pixels kept as stored";
    return true;
  }

  switch (imaging::transform_jpeg_losslessly(file, imaging::JpegBlockMove::kTurnHalf, markers,
                                             bytes, error)) {
    case imaging::JpegLosslessResult::kDone:
      expected->jpeg_markers = markers;
      expected->match = PixelMatch::kNear;
      return true;
    case imaging::JpegLosslessResult::kFailed:
      return false;
    case imaging::JpegLosslessResult::kNotWholeBlocks:
      break;
  }
  std::vector<imaging::JpegMarker> kept;
  if (!markers_kept_when_reencoded(file, &kept, error)) return false;
  *note = "re-encoded at quality " + std::to_string(reencode_quality) +
          ": the size is not a whole number of JPEG blocks, which cannot be turned losslessly";
  shown->turn_half();
  expected->pages_turned = false;
  expected->match = PixelMatch::kClose;
  expected->jpeg_markers = kept;
  imaging::WriteOptions options;
  options.format = imaging::kFormatJpeg;
  options.jpeg_quality = reencode_quality;
  options.jpeg_markers = &kept;
  return imaging::encode_image(*shown, options, bytes, error);
}

}  // namespace cli
