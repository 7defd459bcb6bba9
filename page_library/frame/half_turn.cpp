#include "frame/half_turn.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "frame/status.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kQuarterTurn = 90.0;

// reverse8: bit 7 trades places with bit 0, 6 with 1, 5 with 2, 4 with 3.
constexpr std::array<uint8_t, 256> make_reverse_table() {
  std::array<uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int mirrored = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (value & (1 << bit)) mirrored |= 0x80 >> bit;
    }
    table[value] = static_cast<uint8_t>(mirrored);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kReverse8 = make_reverse_table();

uint64_t swap_bytes(uint64_t value) {
#if defined(_MSC_VER) && !defined(__clang__)
  return _byteswap_uint64(value);
#else
  return __builtin_bswap64(value);
#endif
}

// Eight bytes in memory order, the first one in the most significant byte.
uint64_t load_big_endian(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return std::endian::native == std::endian::little ? swap_bytes(value) : value;
}

// Stores the least significant byte first.
void store_little_endian(uint8_t* bytes, uint64_t value) {
  if (std::endian::native != std::endian::little) value = swap_bytes(value);
  std::memcpy(bytes, &value, sizeof value);
}

// reverse8 applied to each of the eight bytes of value.
uint64_t mirror_each_byte(uint64_t value) {
  value = ((value >> 1) & 0x5555555555555555ULL) | ((value & 0x5555555555555555ULL) << 1);
  value = ((value >> 2) & 0x3333333333333333ULL) | ((value & 0x3333333333333333ULL) << 2);
  value = ((value >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((value & 0x0F0F0F0F0F0F0F0FULL) << 4);
  return value;
}

// Fills the n data bytes of target row t from source row s. Target byte k is
// reverse8((s[n-1-k] >> a) | (s[n-2-k] << (8 - a))), with s[-1] taken as 0 and all shifts
// 8-bit: the row, shifted right by a bits so that its last pixel lands in bit 0, read
// backwards. Whole groups of eight target bytes are made from one 64-bit load.
void turn_row(const uint8_t* s, uint8_t* t, int32_t n, int32_t a) {
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const int32_t i = n - 8 - k;  // first source byte of the group
    uint64_t shifted = load_big_endian(s + i) >> a;
    if (a != 0 && i > 0) shifted |= uint64_t{s[i - 1]} << (64 - a);
    // Blank paper (and solid ink) reads the same backwards: most of a page needs no work.
    if (shifted == 0 || shifted == ~uint64_t{0}) {
      std::memcpy(t + k, &shifted, sizeof shifted);
    } else {
      store_little_endian(t + k, mirror_each_byte(shifted));
    }
  }
  const int32_t b = 8 - a;
  for (; k < n; ++k) {
    const int32_t i = n - 1 - k;
    uint32_t shifted = uint32_t{s[i]} >> a;
    if (i > 0) shifted |= uint32_t{s[i - 1]} << b;
    t[k] = kReverse8[shifted & 0xFF];
  }
}

}  // namespace

void turned_size(int32_t width, int32_t rows, double angle_degrees, int32_t* turned_width,
                 int32_t* turned_rows) {
  double turned_w;
  double turned_r;
  if (std::fmod(angle_degrees, kQuarterTurn) == 0.0) {
    // Whole quarter turns: the trigonometric functions would leave a residue of about
    // 1e-16 that ceil turns into a whole extra row or column.
    const bool sideways = std::fmod(std::fabs(angle_degrees), 2 * kQuarterTurn) != 0.0;
    turned_w = sideways ? rows : width;
    turned_r = sideways ? width : rows;
  } else {
    const double radians = angle_degrees * kRadiansPerDegree;
    const double c = std::fabs(std::cos(radians));
    const double s = std::fabs(std::sin(radians));
    turned_w = std::ceil(width * c + rows * s);
    turned_r = std::ceil(rows * c + width * s);
  }
  if (turned_width != nullptr) *turned_width = static_cast<int32_t>(std::fmin(turned_w, INT32_MAX));
  if (turned_rows != nullptr) *turned_rows = static_cast<int32_t>(std::fmin(turned_r, INT32_MAX));
}

int32_t turn_half(const PageBitmap* source, PageBitmap* target) {
  const int32_t width = source->width;
  const int32_t rows = source->rows;
  const int32_t n = (width + 7) / 8;
  const int32_t a = (8 - width % 8) % 8;
  if (n == 0 || source->first_row == nullptr || target->first_row == nullptr) return STATUS_OK;
  for (int32_t i = 0; i < rows; ++i) {
    turn_row(source->first_row + static_cast<int64_t>(i) * source->stride,
             target->first_row + static_cast<int64_t>(rows - 1 - i) * target->stride, n, a);
  }
  return STATUS_OK;
}
