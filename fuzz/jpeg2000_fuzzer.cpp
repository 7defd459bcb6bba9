// Fuzz target: the JPEG 2000 decoder (jp2 files and code streams) of the imaging kit.
#include "fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvane_fuzz::fuzz_decode(imaging::jpeg2000_codec(), data, size);
}
