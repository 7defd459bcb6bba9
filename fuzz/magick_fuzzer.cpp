// Fuzz target: the GraphicsMagick decoder (TGA, PCX, WBMP, ICO, Sun raster, WMF) of the imaging kit.
#include "fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvane_fuzz::fuzz_decode(imaging::magick_codec(), data, size);
}
