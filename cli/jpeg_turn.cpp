#include "jpeg_turn.h"

#include <turbojpeg.h>

#include <memory>

#include "image_io.h"
#include "jpeg_lossless.h"

namespace cli {
namespace {

constexpr int kUpright = 1;
constexpr int kTurnedHalf = 3;
// EXIF Orientation values that show the stored pixels turned a quarter: 6 turns them 90
// degrees clockwise for display, 8 turns them 270.
constexpr int kTurnedQuarterClockwise = 6;
constexpr int kTurnedQuarterCounterClockwise = 8;

// The clockwise turn (0, 90, 180, 270) that an EXIF Orientation value shows the stored
// pixels with; -1 for a mirroring or no valid value. No tag shows them as stored.
int orientation_degrees(int orientation) {
  switch (orientation) {
    case 0:
    case kUpright: return 0;
    case kTurnedQuarterClockwise: return 90;
    case kTurnedHalf: return 180;
    case kTurnedQuarterCounterClockwise: return 270;
    default: return -1;
  }
}

int orientation_of_degrees(int degrees) {
  switch (degrees) {
    case 90: return kTurnedQuarterClockwise;
    case 180: return kTurnedHalf;
    case 270: return kTurnedQuarterCounterClockwise;
    default: return kUpright;
  }
}

// The turn the kit's decoder applies for a tag: only 3 (half a turn); the quarter turns
// are left to the viewer, and the page read back is the stored one.
int decoder_applied_degrees(int orientation) { return orientation == kTurnedHalf ? 180 : 0; }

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

JpegTurnResult turn_jpeg_quarter_losslessly(const std::vector<uint8_t>& file, bool clockwise,
                                            const std::vector<imaging::JpegMarker>& markers,
                                            std::vector<uint8_t>* out, std::string* error) {
  std::unique_ptr<void, HandleCloser> handle(tjInitTransform());
  if (!handle) {
    *error = "cannot start the JPEG transform";
    return JpegTurnResult::kFailed;
  }
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colour_space = 0;
  if (tjDecompressHeader3(handle.get(), file.data(), static_cast<unsigned long>(file.size()), &width,
                          &height, &subsampling, &colour_space) != 0) {
    *error = tjGetErrorStr2(handle.get());
    return JpegTurnResult::kFailed;
  }
  // Partial blocks at an edge would move into the middle of the turned page: turned only
  // when both sides are whole numbers of MCU blocks, as for the half turn.
  if (subsampling < 0 || subsampling >= TJ_NUMSAMP || width % tjMCUWidth[subsampling] != 0 ||
      height % tjMCUHeight[subsampling] != 0) {
    return JpegTurnResult::kNotWholeMcus;
  }
  imaging::JpegCoding coding;
  if (!imaging::read_jpeg_coding(file, &coding, error)) return JpegTurnResult::kFailed;
  tjtransform transform{};
  transform.op = clockwise ? TJXOP_ROT90 : TJXOP_ROT270;
  // The markers are written below, exactly the file's own, and the blocks coded as the
  // file's were (progressive, arithmetic, restart interval).
  transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
  unsigned char* turned = nullptr;
  unsigned long turned_size = 0;
  if (tjTransform(handle.get(), file.data(), static_cast<unsigned long>(file.size()), 1, &turned, &turned_size,
                  &transform, 0) != 0) {
    *error = std::string("cannot turn the JPEG's blocks: ") + tjGetErrorStr2(handle.get());
    tjFree(turned);
    return JpegTurnResult::kFailed;
  }
  const std::vector<uint8_t> blocks(turned, turned + turned_size);
  tjFree(turned);
  // Writes the turned blocks again with the file's own APPn and COM markers, in order, and
  // none of the transform's own.
  switch (imaging::transform_jpeg_losslessly(blocks, imaging::JpegBlockMove::kNone, markers, out, error, &coding)) {
    case imaging::JpegLosslessResult::kDone: return JpegTurnResult::kTurned;
    case imaging::JpegLosslessResult::kNotWholeBlocks: return JpegTurnResult::kNotWholeMcus;
    case imaging::JpegLosslessResult::kFailed: break;
  }
  return JpegTurnResult::kFailed;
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

bool fix_turned_jpeg(const std::vector<uint8_t>& file, imaging::Image* shown, int rotation, bool tag_only,
                     int reencode_quality, std::vector<uint8_t>* bytes, ExpectedOutput* expected,
                     std::string* note, std::string* error) {
  std::vector<imaging::JpegMarker> markers;
  if (!imaging::read_jpeg_markers(file, &markers, error)) return false;
  const int orientation = imaging::exif_orientation(markers);
  const int shown_degrees = orientation_degrees(orientation);
  if (shown_degrees < 0 || (rotation != 90 && rotation != 180 && rotation != 270)) {
    *error = "cannot turn a JPEG page shown with EXIF orientation " + std::to_string(orientation) +
             " by " + std::to_string(rotation) + " degrees";
    return false;
  }
  expected->format = imaging::kFormatJpeg;
  expected->pages = {shown};
  // The stored pixels turned by this show the page upright.
  const int stored_turn = (shown_degrees + rotation) % 360;

  if (tag_only || (orientation == kTurnedHalf && rotation == 180)) {
    if (orientation != kUpright && orientation != kTurnedHalf) {
      *error = "--orientation-tag: the file has no EXIF Orientation tag to change";
      return false;
    }
    const int value = orientation_of_degrees(stored_turn);
    *bytes = file;
    imaging::set_jpeg_file_exif_orientation(bytes, value);
    imaging::set_exif_orientation(&markers, value);
    expected->jpeg_markers = markers;
    // The same coded blocks decode to the same pixels, shown another way: read back, they are
    // the stored pixels turned as the kit's decoder applies the new tag.
    expected->pages_turned_degrees = (decoder_applied_degrees(value) - shown_degrees + 360) % 360;
    expected->match = PixelMatch::kExact;
    *note = "EXIF orientation set to " + std::to_string(value) + ", the pixels kept as stored";
    return true;
  }

  // The blocks are turned from the stored page to upright; a tag that turned the stored
  // page for display becomes 1 (a file without the tag stays without it).
  if (orientation != 0 && orientation != kUpright) imaging::set_exif_orientation(&markers, kUpright);
  // stored_turn is not 0 here: a page shown by half a turn and turned by half a turn took
  // the tag's way above.
  JpegTurnResult turned = JpegTurnResult::kFailed;
  if (stored_turn == 180) {
    switch (imaging::transform_jpeg_losslessly(file, imaging::JpegBlockMove::kTurnHalf, markers, bytes, error)) {
      case imaging::JpegLosslessResult::kDone: turned = JpegTurnResult::kTurned; break;
      case imaging::JpegLosslessResult::kNotWholeBlocks: turned = JpegTurnResult::kNotWholeMcus; break;
      case imaging::JpegLosslessResult::kFailed: break;
    }
  } else {
    turned = turn_jpeg_quarter_losslessly(file, stored_turn == 90, markers, bytes, error);
  }
  if (turned == JpegTurnResult::kFailed) return false;
  if (turned == JpegTurnResult::kTurned) {
    expected->jpeg_markers = markers;
    expected->pages_turned_degrees = rotation;
    expected->match = PixelMatch::kNear;
    return true;
  }
  std::vector<imaging::JpegMarker> kept;
  if (!markers_kept_when_reencoded(file, &kept, error)) return false;
  // The page is written as shown: a tag that turned it for display would turn it again.
  if (orientation != 0 && orientation != kUpright) imaging::set_exif_orientation(&kept, kUpright);
  *note = "re-encoded at quality " + std::to_string(reencode_quality) +
          ": the size is not a whole number of JPEG blocks, which cannot be turned losslessly";
  if (!shown->turn_clockwise(rotation)) {
    *error = shown->last_error();
    return false;
  }
  expected->pages_turned_degrees = 0;
  expected->match = PixelMatch::kClose;
  expected->jpeg_markers = kept;
  imaging::WriteOptions options;
  options.format = imaging::kFormatJpeg;
  options.jpeg_quality = reencode_quality;
  options.jpeg_markers = &kept;
  return imaging::encode_image(*shown, options, bytes, error);
}

}  // namespace cli
