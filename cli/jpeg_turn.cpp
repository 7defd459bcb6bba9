#include "jpeg_turn.h"

#include <turbojpeg.h>

#include <memory>

namespace cli {
namespace {

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferFreer {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

JpegTurnResult turn_jpeg_losslessly(const std::vector<uint8_t>& file, std::vector<uint8_t>* out,
                                    std::string* error) {
  out->clear();
  std::unique_ptr<void, HandleCloser> handle(tjInitTransform());
  if (!handle) {
    *error = "cannot start the JPEG transform";
    return JpegTurnResult::kFailed;
  }
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle.get(), file.data(), static_cast<unsigned long>(file.size()),
                          &width, &height, &subsampling, &colorspace) != 0) {
    *error = tjGetErrorStr2(handle.get());
    return JpegTurnResult::kFailed;
  }
  if (subsampling < 0 || subsampling >= TJ_NUMSAMP) {
    *error = "unusual JPEG sampling";
    return JpegTurnResult::kFailed;
  }
  if (width % tjMCUWidth[subsampling] != 0 || height % tjMCUHeight[subsampling] != 0) {
    return JpegTurnResult::kNotWholeMcus;
  }

  tjtransform transform{};
  transform.op = TJXOP_ROT180;
  transform.options = TJXOPT_PERFECT;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int failed = tjTransform(handle.get(), file.data(), static_cast<unsigned long>(file.size()),
                                 1, &buffer, &size, &transform, 0);
  std::unique_ptr<unsigned char, BufferFreer> owned(buffer);
  if (failed != 0) {
    *error = tjGetErrorStr2(handle.get());
    return JpegTurnResult::kFailed;
  }
  out->assign(buffer, buffer + size);
  return JpegTurnResult::kTurned;
}

}  // namespace cli
