// The client procedures behind open_tiff_memory.
#include "tiff_memory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "image_io.h"

namespace imaging {
namespace {

// The handle is the TiffMemory pointer that open_tiff_memory passed to TIFFClientOpenExt.
TiffMemory* memory_of(thandle_t handle) { return static_cast<TiffMemory*>(handle); }

// When writing, size and data come from the growing out vector, so reads and SEEK_END see the
// bytes written so far.
uint64_t current_size(const TiffMemory* m) { return m->out != nullptr ? m->out->size() : m->size; }
const uint8_t* current_data(const TiffMemory* m) {
  return m->out != nullptr ? m->out->data() : m->data;
}

// Copies at most what remains after position, and returns 0 at or past the end. With size 100,
// position 90 and wanted 32, it copies 10 and sets position to 100.
tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t wanted) {
  TiffMemory* m = memory_of(handle);
  const uint64_t size = current_size(m);
  if (wanted <= 0 || m->position >= size) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(wanted), size - m->position);
  std::memcpy(buffer, current_data(m) + m->position, n);
  m->position += n;
  return static_cast<tmsize_t>(n);
}

// Fails on read handles. The file is capped at twice decode_limits().max_bytes. A write after a
// seek past the end grows the vector, and resize zero-fills the gap.
tmsize_t write_proc(thandle_t handle, void* buffer, tmsize_t count) {
  TiffMemory* m = memory_of(handle);
  if (m->out == nullptr || count < 0) return -1;
  const uint64_t end = m->position + static_cast<uint64_t>(count);
  if (end > static_cast<uint64_t>(decode_limits().max_bytes) * 2) return -1;
  try {
    if (end > m->out->size()) m->out->resize(end);
  } catch (const std::exception&) {
    return -1;
  }
  std::memcpy(m->out->data() + m->position, buffer, static_cast<size_t>(count));
  m->position = end;
  return count;
}

// SEEK_SET uses base 0. A target past the end is allowed: reads there return 0, and writes extend
// the file.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  TiffMemory* m = memory_of(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = m->position;
  if (whence == SEEK_END) base = current_size(m);
  const uint64_t target = base + offset;
  // With base 10 and an offset of 2^64 - 5, the sum wraps to 5, which is below base, so the seek
  // fails.
  if (target < base) return static_cast<toff_t>(-1);  // wrapped around
  m->position = target;
  return target;
}

// The bytes belong to the caller, so closing frees nothing.
int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return current_size(memory_of(handle)); }

// Mapping is offered only for reading, where libtiff can use the bytes directly. Write handles
// decline, since the vector may move as it grows.
int map_proc(thandle_t handle, void** base, toff_t* size) {
  TiffMemory* m = memory_of(handle);
  if (m->out != nullptr) return 0;
  *base = const_cast<uint8_t*>(m->data);
  *size = m->size;
  return 1;
}

void unmap_proc(thandle_t, void*, toff_t) {}

// Only the first error is kept, formatted into 256 bytes; vsnprintf truncates longer text.
int error_handler(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  auto* m = static_cast<TiffMemory*>(user_data);
  if (m->first_error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    m->first_error = text;
    (void)module;
  }
  return 1;  // handled: nothing is printed
}

int warning_handler(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* m = static_cast<TiffMemory*>(user_data);
  // Every warning is counted, but only the first one's text is kept.
  if (m->warnings++ == 0) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    m->first_warning = text;
  }
  return 1;  // handled: nothing is printed
}

}  // namespace

TIFF* open_tiff_memory(TiffMemory* memory, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    memory->first_error = "out of memory";
    return nullptr;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, decode_limits().max_bytes);
  TIFFOpenOptionsSetErrorHandlerExtR(options, error_handler, memory);
  TIFFOpenOptionsSetWarningHandlerExtR(options, warning_handler, memory);
  // Position is reset so that each open starts at byte 0, even on a reused TiffMemory.
  memory->position = 0;
  TIFF* tif = TIFFClientOpenExt("memory", mode, memory, read_proc, write_proc, seek_proc,
                                close_proc, size_proc, map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
  // When libtiff fails without reporting an error, a generic reason is recorded.
  if (tif == nullptr && memory->first_error.empty()) memory->first_error = "cannot open TIFF data";
  return tif;
}

}  // namespace imaging
