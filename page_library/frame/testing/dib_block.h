// Test helpers: packed DIB blocks written and read field by field, so that tests can build
// exactly the header, palette and block size they mean to hand the library.
#ifndef ORVANE_FRAME_TESTING_DIB_BLOCK_H
#define ORVANE_FRAME_TESTING_DIB_BLOCK_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "global_memory.h"

namespace dibtest {

// What make_dib writes. pixels are the rows in memory order, stride bytes each.
struct DibSpec {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits_per_pixel = 1;
  uint32_t header_size = 40;
  uint32_t compression = 0;
  int32_t x_resolution = 0;
  int32_t y_resolution = 0;
  uint32_t colours_used = 2;
  std::array<uint8_t, 4> entry0{0, 0, 0, 0};  // blue, green, red, reserved
  std::array<uint8_t, 4> entry1{255, 255, 255, 0};
  std::vector<uint8_t> pixels;
  int64_t size_change = 0;  // added to 48 + pixels.size() for the block size
};

// The fields of a block as the library wrote them.
struct DibFields {
  int64_t block_size = 0;
  uint32_t header_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bits_per_pixel = 0;
  uint32_t compression = 0;
  uint32_t image_size = 0;
  int32_t x_resolution = 0;
  int32_t y_resolution = 0;
  uint32_t colours_used = 0;
  uint32_t important_colours = 0;
  std::array<uint8_t, 4> entry0{};
  std::array<uint8_t, 4> entry1{};
  std::vector<uint8_t> pixels;  // everything from byte 48 to the end of the block
};

inline int32_t dib_stride(int32_t width) { return ((width + 31) / 32) * 4; }

inline void put32(uint8_t* bytes, int offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

inline uint32_t get32(const uint8_t* bytes, int offset) {
  uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | bytes[offset + k];
  return value;
}

inline HGLOBAL make_dib(const DibSpec& spec) {
  const int64_t size = 48 + static_cast<int64_t>(spec.pixels.size()) + spec.size_change;
  HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(size));
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) return block;
  // A block shorter than the header gets as much of the header as fits.
  std::vector<uint8_t> whole(48 + spec.pixels.size(), 0);
  put32(whole.data(), 0, spec.header_size);
  put32(whole.data(), 4, static_cast<uint32_t>(spec.width));
  put32(whole.data(), 8, static_cast<uint32_t>(spec.height));
  whole[12] = 1;
  whole[14] = static_cast<uint8_t>(spec.bits_per_pixel);
  whole[15] = static_cast<uint8_t>(spec.bits_per_pixel >> 8);
  put32(whole.data(), 16, spec.compression);
  put32(whole.data(), 20, static_cast<uint32_t>(spec.pixels.size()));
  put32(whole.data(), 24, static_cast<uint32_t>(spec.x_resolution));
  put32(whole.data(), 28, static_cast<uint32_t>(spec.y_resolution));
  put32(whole.data(), 32, spec.colours_used);
  put32(whole.data(), 36, spec.colours_used);
  std::memcpy(whole.data() + 40, spec.entry0.data(), 4);
  std::memcpy(whole.data() + 44, spec.entry1.data(), 4);
  if (!spec.pixels.empty()) std::memcpy(whole.data() + 48, spec.pixels.data(), spec.pixels.size());
  std::memcpy(bytes, whole.data(), static_cast<size_t>(std::min<int64_t>(size, whole.size())));
  GlobalUnlock(block);
  return block;
}

inline DibFields read_dib(HGLOBAL block) {
  DibFields fields;
  fields.block_size = static_cast<int64_t>(GlobalSize(block));
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  if (bytes == nullptr || fields.block_size < 48) {
    if (bytes != nullptr) GlobalUnlock(block);
    return fields;
  }
  fields.header_size = get32(bytes, 0);
  fields.width = static_cast<int32_t>(get32(bytes, 4));
  fields.height = static_cast<int32_t>(get32(bytes, 8));
  fields.planes = static_cast<uint16_t>(bytes[12] | bytes[13] << 8);
  fields.bits_per_pixel = static_cast<uint16_t>(bytes[14] | bytes[15] << 8);
  fields.compression = get32(bytes, 16);
  fields.image_size = get32(bytes, 20);
  fields.x_resolution = static_cast<int32_t>(get32(bytes, 24));
  fields.y_resolution = static_cast<int32_t>(get32(bytes, 28));
  fields.colours_used = get32(bytes, 32);
  fields.important_colours = get32(bytes, 36);
  std::memcpy(fields.entry0.data(), bytes + 40, 4);
  std::memcpy(fields.entry1.data(), bytes + 44, 4);
  fields.pixels.assign(bytes + 48, bytes + fields.block_size);
  GlobalUnlock(block);
  return fields;
}

// Lock count of a block as the platform reports it.
inline unsigned lock_count(HGLOBAL block) { return GlobalFlags(block) & GMEM_LOCKCOUNT; }

}  // namespace dibtest

#endif  // ORVANE_FRAME_TESTING_DIB_BLOCK_H
