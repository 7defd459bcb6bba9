/*
 * Turns a raw PNM by half a turn in a copy of the file. The header is parsed only to learn where
 * the samples start and how many bytes a row takes. The first image's sample block then goes to
 * turn_samples with a rotation of 180, and the result is written back over the same bytes, so
 * comments, maxval and any later image are copied unchanged.
 */
#include "pnm_turn.h"

#include <cctype>

#include "codecs/tiff_page_turn.h"

namespace imaging {
namespace {

// Reads the header's next number, skipping white space and comments; false at a fault.
bool next_number(const std::vector<uint8_t>& file, size_t* at, uint64_t* value) {
  while (*at < file.size()) {
    if (file[*at] == '#') {
      while (*at < file.size() && file[*at] != '\n' && file[*at] != '\r') ++*at;
    } else if (std::isspace(file[*at])) {
      ++*at;
    } else {
      break;
    }
  }
  if (*at >= file.size() || !std::isdigit(file[*at])) return false;
  *value = 0;
  while (*at < file.size() && std::isdigit(file[*at])) {
    *value = *value * 10 + static_cast<uint64_t>(file[*at] - '0');
    // Any value above 1 << 20 (1048576) is treated as a damaged header.
    if (*value > 1u << 20) return false;
    ++*at;
  }
  return true;
}

}  // namespace

bool turn_pnm_half(const std::vector<uint8_t>& file, std::vector<uint8_t>* turned,
                   std::string* error) {
  turned->clear();
  // Only P4, P5 and P6 pass; plain P1 to P3 files are refused here.
  if (file.size() < 3 || file[0] != 'P' || file[1] < '4' || file[1] > '6') {
    *error = "not a raw PNM file";
    return false;
  }
  const int kind = file[1] - '0';
  size_t at = 2;
  uint64_t width = 0, height = 0, maxval = 1;
  // P4 has no maxval, so it keeps the value 1. The samples must follow exactly one white-space
  // byte after the last number.
  if (!next_number(file, &at, &width) || !next_number(file, &at, &height) ||
      (kind != 4 && !next_number(file, &at, &maxval)) || width == 0 || height == 0 ||
      maxval == 0 || maxval > 65535 || at >= file.size() || !std::isspace(file[at])) {
    *error = "a damaged PNM header";
    return false;
  }
  ++at;  // the one white space byte before the samples
  // A maxval above 255 means two bytes a sample; P6 has three samples a pixel.
  const int sample_bits = kind == 4 ? 1 : maxval > 255 ? 16 : 8;
  const int pixel_bits = sample_bits * (kind == 6 ? 3 : 1);
  // Rows are padded to whole bytes. P4 at 13 wide gives (13 + 7) / 8 = 2 bytes, P5 at 7 wide with
  // maxval 65535 gives (112 + 7) / 8 = 14, and P6 at 6 wide gives (144 + 7) / 8 = 18.
  const uint64_t row_bytes = (width * static_cast<uint64_t>(pixel_bits) + 7) / 8;
  // at is below file.size() here, so the subtraction cannot wrap. Bytes left over after the
  // samples are allowed.
  if (row_bytes * height > file.size() - at) {
    *error = "the PNM's samples run past the end of the file";
    return false;
  }
  const std::vector<uint8_t> samples(file.begin() + static_cast<std::ptrdiff_t>(at),
                                     file.begin() + static_cast<std::ptrdiff_t>(at + row_bytes * height));
  const std::vector<uint8_t> turned_samples =
      turn_samples(samples, static_cast<uint32_t>(width), static_cast<uint32_t>(height), row_bytes,
                   pixel_bits, 180);
  *turned = file;
  // The copy starts from the whole file, so only the sample bytes are overwritten.
  std::copy(turned_samples.begin(), turned_samples.end(), turned->begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

}  // namespace imaging
