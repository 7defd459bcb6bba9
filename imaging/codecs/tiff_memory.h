// libtiff on bytes in memory: a TIFF handle that reads a file's bytes or writes into a
// growing buffer, with libtiff's errors and warnings collected instead of printed.
#ifndef ORVANE_IMAGING_CODECS_TIFF_MEMORY_H
#define ORVANE_IMAGING_CODECS_TIFF_MEMORY_H

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imaging {

// What a handle reads or writes, and what libtiff said about it. Must outlive the handle.
struct TiffMemory {
  const uint8_t* data = nullptr;       // reading: the file's bytes
  size_t size = 0;
  std::vector<uint8_t>* out = nullptr;  // writing: the file being built
  uint64_t position = 0;
  std::string first_error;    // libtiff's first error message, "" when none
  std::string first_warning;  // libtiff's first warning message, "" when none
  int warnings = 0;

  // Forgets what libtiff has said so far, so that the messages of the next step (counting
  // the pages, decoding one page's pixels) can be told from those of opening the file.
  void clear_messages() {
    first_error.clear();
    first_warning.clear();
    warnings = 0;
  }
  // The first message libtiff gave since the last clear_messages, error or warning; "" when
  // it said nothing.
  std::string first_message() const { return first_error.empty() ? first_warning : first_error; }
};

// Opens a handle on memory->data (mode "r") or memory->out (mode "w"). Allocations inside
// libtiff are capped at the kit's byte limit. Returns null on failure, with the reason in
// memory->first_error. Close with TIFFClose.
TIFF* open_tiff_memory(TiffMemory* memory, const char* mode);

// A libtiff handle that closes itself.
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

}  // namespace imaging

#endif  // ORVANE_IMAGING_CODECS_TIFF_MEMORY_H
