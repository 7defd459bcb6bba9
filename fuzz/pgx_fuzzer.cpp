// Fuzz target: the PGX decoder of the imaging kit.
#include "fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvane_fuzz::fuzz_decode(imaging::pgx_codec(), data, size);
}
