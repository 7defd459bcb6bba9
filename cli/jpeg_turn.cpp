#include "jpeg_turn.h"

#include <turbojpeg.h>

#include <memory>

#include "image_io.h"
#include "jpeg_lossless.h"

namespace cli {
namespace {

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

bool fix_upside_down_jpeg(const std::vector<uint8_t>& file, imaging::Image* shown,
                          int reencode_quality, std::vector<uint8_t>* bytes,
                          ExpectedOutput* expected, std::string* note, std::string* error) {
  std::vector<imaging::JpegMarker> markers;
  if (!imaging::read_jpeg_markers(file, &markers, error)) return false;
  expected->format = imaging::kFormatJpeg;
  expected->pages = {shown};
  expected->pages_turned = true;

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
