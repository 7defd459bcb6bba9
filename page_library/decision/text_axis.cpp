#include "decision/text_axis.h"

#include <algorithm>
#include <cstring>

#include "frame/allocator.h"
#include "frame/status.h"

namespace {

// A position of a profile is low when its ink above the profile's floor (its 10th
// percentile: a dark border or a book edge adds the same ink to every row or column) is
// under a fifth of the upper quartile's: the gap between two lines holds little more than
// the odd descender or speck.
constexpr int32_t kFloorPercentile = 10;
constexpr int32_t kLevelPercentile = 75;
constexpr int64_t kLowDivisor = 5;

int32_t popcount8(uint32_t byte) { return __builtin_popcount(byte); }

// Rows whose ink is added to the column profile: one in this many.
constexpr int32_t kColumnSampleStep = 4;

// Adds the ink pixels of one byte (the first pixel in its most significant bit) to the
// eight columns from first_column on; the caller's last byte holds no pixel beyond the
// width (its padding is masked off).
void add_columns(uint8_t bits, int32_t first_column, int32_t* column_ink) {
  if (bits == 0) return;
  int32_t* columns = column_ink + first_column;
  for (int32_t k = 0; k < 8; ++k) columns[k] += (bits >> (7 - k)) & 1;
}

// The value at percentile p of the count values of sorted_copy (reordered).
int32_t percentile(int32_t* sorted_copy, int32_t count, int32_t p) {
  const int32_t k = static_cast<int32_t>(static_cast<int64_t>(count - 1) * p / 100);
  std::nth_element(sorted_copy, sorted_copy + k, sorted_copy + count);
  return sorted_copy[k];
}

// Fills the shape of one profile of count positions; scratch holds at least count values.
InkProfileShape profile_shape(const int32_t* ink, int32_t count, int32_t* scratch) {
  InkProfileShape shape{};
  int32_t first = 0;
  while (first < count && ink[first] == 0) ++first;
  int32_t last = count - 1;
  while (last >= first && ink[last] == 0) --last;
  if (last < first) return shape;
  shape.extent = last - first + 1;
  std::copy(ink + first, ink + last + 1, scratch);
  const int32_t floor = percentile(scratch, shape.extent, kFloorPercentile);
  const int32_t level = percentile(scratch, shape.extent, kLevelPercentile);
  int32_t low = 0;
  bool in_peak = false;
  for (int32_t i = first; i <= last; ++i) {
    const bool is_low = static_cast<int64_t>(ink[i] - floor) * kLowDivisor < level - floor;
    if (is_low) ++low;
    if (!is_low && !in_peak) ++shape.peaks;
    in_peak = !is_low;
  }
  shape.low_permille = static_cast<int32_t>(static_cast<int64_t>(low) * 1000 / shape.extent);
  return shape;
}

// One rule of the axis: reads AXIS_ROWS for the page when `across` (the profile across the
// lines it supposes) and `along` meet it; the same rule, with the profiles exchanged,
// reads AXIS_COLUMNS. A rule that reads both ways reads neither.
struct AxisRule {
  const char* name;
  bool (*holds)(const InkProfileShape& across, const InkProfileShape& along);
};

// The numbers below: with bench/eval/measure_text_axis on the scan-like renders of seeds
// 300 to 302 (23 languages) turned by each quarter, the profile across the lines of a page
// of body text had 250 per mille low positions or more and at least twice the peaks of the
// profile along them; along the lines under 120 per mille low.
constexpr int32_t kLinesMinPeaks = 6;
constexpr int32_t kAcrossMinLowPermille = 200;
constexpr int32_t kAlongMaxLowPermille = 150;
constexpr int32_t kPeaksRatioPermille = 2000;
// Few lines, or columns of text with gutters: the profile along the lines may show low
// stretches (gutters, margins of short lines), so the low share must be clearly apart.
constexpr int32_t kLowGapPermille = 250;

// Many lines: the profile across them has many peaks and low gaps, along them little of
// either.
bool many_clear_lines(const InkProfileShape& across, const InkProfileShape& along) {
  return across.peaks >= kLinesMinPeaks && across.low_permille >= kAcrossMinLowPermille &&
         along.low_permille <= kAlongMaxLowPermille &&
         static_cast<int64_t>(across.peaks) * 1000 >= static_cast<int64_t>(kPeaksRatioPermille) * along.peaks;
}

// Lines with gutters between columns of text: more peaks across and a clearly larger low
// share across than along.
bool lines_beside_gutters(const InkProfileShape& across, const InkProfileShape& along) {
  return across.peaks >= kLinesMinPeaks &&
         static_cast<int64_t>(across.peaks) * 1000 >= static_cast<int64_t>(kPeaksRatioPermille) * along.peaks &&
         across.low_permille >= along.low_permille + kLowGapPermille;
}

// Many lines: far more peaks across than along, and at least as many low positions across.
// Body text in columns, with tables or pictures beside it, that the two rules above leave
// unsure. (A dark book edge striped by the leaves gave a page on its side this reading on
// one real scan; the caller does not take "rows" alone where the letters do not agree
// along them.)
constexpr int32_t kManyLinesMinPeaks = 20;
constexpr int32_t kManyLinesPeaksRatioPermille = 3000;

bool many_lines(const InkProfileShape& across, const InkProfileShape& along) {
  return across.peaks >= kManyLinesMinPeaks &&
         static_cast<int64_t>(across.peaks) * 1000 >= static_cast<int64_t>(kManyLinesPeaksRatioPermille) * along.peaks &&
         across.low_permille >= kAcrossMinLowPermille && across.low_permille >= along.low_permille;
}

constexpr AxisRule kAxisRules[] = {
    {"many clear lines", many_clear_lines},
    {"lines beside gutters", lines_beside_gutters},
    {"many lines", many_lines},
};
constexpr int32_t kAxisRuleCount = static_cast<int32_t>(sizeof kAxisRules / sizeof kAxisRules[0]);

}  // namespace

void read_axis_rules(TextAxisCue* cue) {
  if (cue == nullptr) return;
  cue->axis = AXIS_UNSURE;
  cue->rule = -1;
  for (int32_t i = 0; i < kAxisRuleCount; ++i) {
    const bool rows = kAxisRules[i].holds(cue->rows, cue->columns);
    const bool columns = kAxisRules[i].holds(cue->columns, cue->rows);
    if (rows == columns) continue;
    cue->axis = rows ? AXIS_ROWS : AXIS_COLUMNS;
    cue->rule = i;
    return;
  }
}

int32_t read_text_axis(const PageBitmap* page, TextAxisCue* cue) {
  if (cue != nullptr) *cue = TextAxisCue{};
  if (cue == nullptr || page == nullptr || page->first_row == nullptr || page->width <= 0 || page->rows <= 0) {
    return STATUS_MISSING_ARGUMENT;
  }
  cue->rule = -1;
  int32_t* row_ink = zero_alloc_array<int32_t>(page->rows);
  // Eight columns to spare: the last byte of a row is added whole (its padding as paper).
  int32_t* column_ink = zero_alloc_array<int32_t>(static_cast<int64_t>(page->width) + 8);
  int32_t* scratch = zero_alloc_array<int32_t>(std::max(page->rows, page->width));
  if (row_ink == nullptr || column_ink == nullptr || scratch == nullptr) {
    zero_free(row_ink);
    zero_free(column_ink);
    zero_free(scratch);
    return STATUS_OUT_OF_MEMORY;
  }
  const uint8_t flip = page->ink_is_zero ? 0xFF : 0x00;
  const int32_t full_bytes = page->width / 8;
  const int32_t rest = page->width % 8;
  const uint8_t rest_mask = rest == 0 ? 0 : static_cast<uint8_t>(0xFF << (8 - rest));
  // The ink per column is summed over every kColumnSampleStep-th row only: its shape over
  // thousands of rows does not need every row, and counting it bit by bit costs more than
  // the rest of the profiles.
  for (int32_t r = 0; r < page->rows; ++r) {
    const uint8_t* row = page->first_row + static_cast<int64_t>(r) * page->stride;
    const bool sampled = r % kColumnSampleStep == 0;
    int32_t ink = 0;
    int32_t b = 0;
    // Eight bytes at a time over blank paper.
    for (; b + 8 <= full_bytes; b += 8) {
      uint64_t word = 0;
      std::memcpy(&word, row + b, sizeof word);
      if (flip != 0) word = ~word;
      if (word == 0) continue;
      ink += __builtin_popcountll(word);
      if (!sampled) continue;
      for (int32_t k = 0; k < 8; ++k) add_columns(static_cast<uint8_t>(row[b + k] ^ flip), (b + k) * 8, column_ink);
    }
    for (; b < full_bytes; ++b) {
      const uint8_t bits = static_cast<uint8_t>(row[b] ^ flip);
      ink += popcount8(bits);
      if (sampled) add_columns(bits, b * 8, column_ink);
    }
    if (rest != 0) {
      const uint8_t bits = static_cast<uint8_t>((row[full_bytes] ^ flip) & rest_mask);
      ink += popcount8(bits);
      if (sampled) add_columns(bits, full_bytes * 8, column_ink);
    }
    row_ink[r] = ink;
  }
  cue->rows = profile_shape(row_ink, page->rows, scratch);
  cue->columns = profile_shape(column_ink, page->width, scratch);
  zero_free(scratch);
  zero_free(row_ink);
  zero_free(column_ink);
  read_axis_rules(cue);
  return STATUS_OK;
}

int32_t axis_rule_count() { return kAxisRuleCount; }

const char* axis_rule_name(int32_t index) {
  return index >= 0 && index < kAxisRuleCount ? kAxisRules[index].name : "";
}

const char* text_axis_name(int32_t axis) {
  switch (axis) {
    case AXIS_ROWS: return "rows";
    case AXIS_COLUMNS: return "columns";
    default: return "unsure";
  }
}
