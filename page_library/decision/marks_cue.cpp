#include "decision/marks_cue.h"

#include <algorithm>
#include <cmath>

#include "decision/line_boxes.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

// Segments are about this many character heights wide.
constexpr int32_t kSegmentCharHeights = 16;
// The core band: rows whose ink is at least 1/kCoreFraction of the segment's peak.
constexpr int32_t kCoreFraction = 4;
// A mark beyond the band lies within this many per mille of a character height of it.
constexpr int32_t kReachPermille = 1200;
// A mark is at most this high and this wide, per mille of the line's character height.
constexpr int32_t kMarkMaxHeightPermille = 600;
constexpr int32_t kMarkMaxWidthPermille = 1000;
// ... and at least this large in its larger direction (specks of a pixel or two are noise).
constexpr int32_t kMarkMinSize = 2;
// A dot inside the band is at most this high and wide, per mille of the band's height, and
// lies wholly within the outer kEdgeZonePermille of the band on one side.
constexpr int32_t kInsideDotMaxPermille = 450;
constexpr int32_t kEdgeZonePermille = 400;
// A member of a line of letters (median member height at least kLetterLineMinHeight), at
// least this high (per mille of that median), is a letter of that line, never a mark of
// another; lines of lower members (rows of dots, dashes) may hold marks of the lines near.
constexpr int32_t kLetterLineMinHeight = 8;
constexpr int32_t kLetterMinPermille = 500;
// Print too small for any line to reach kLetterLineMinHeight (10 pt at 100 dpi): when the
// lines of letters hold fewer than kTinyPrintMaxMembers members, the lines of letters at
// least kTinyLetterLineMinHeight rows high take part as tiny lines. Their ink and their
// letters' edges give the line shape; their marks and letters vote nowhere, for at that size
// a dot and a broken stroke are the same few pixels.
constexpr int32_t kTinyLetterLineMinHeight = 4;
constexpr int32_t kTinyPrintMaxMembers = 80;
// ... unless that line is at most this many per mille of the host line's letters high.
constexpr int32_t kOwnLineMaxPermille = 800;
// A letter reaches beyond its core band when it passes the band by more than this many per
// mille of the band's height (and by at least kReachMinRows rows).
constexpr int32_t kLetterReachPermille = 300;
constexpr int32_t kReachMinRows = 2;
// Rows per bucket of the index from rows to the lines near them.
constexpr int32_t kBucketRows = 64;

struct LineInfo {
  int32_t left, right, first_row, last_row;
  int32_t members;
  int32_t letter_height;   // median member height of a line of letters, else 0
  int32_t char_height;     // letter_height when the line takes part, else 0
  int32_t small;           // 1: letters below kMarksMinCharHeight, its marks only lean
  int32_t tiny;            // 1: letters below kLetterLineMinHeight, its marks do not count
  int32_t median_height;   // median member height, 0 for a line of too few members
  int32_t segment_count;   // 0 when the line takes no part
  int32_t segment_width;
  int32_t first_segment;   // index of its first segment in the segment array
  int64_t profile_offset;  // start of its profiles: segment_count × height entries
};

struct Segment {
  int32_t core_first;  // absolute rows; core_first > core_last when the segment has no ink
  int32_t core_last;
};

// Working storage of one measurement; every array is owned.
struct Work {
  LineInfo* lines = nullptr;
  int32_t* heights = nullptr;
  int32_t* fill = nullptr;
  Segment* segments = nullptr;
  int32_t* profiles = nullptr;
  int32_t* bucket_start = nullptr;
  int32_t* bucket_lines = nullptr;
  int32_t* line_balance = nullptr;  // per line: marks on the last-row side minus the others
  CountedMark* marks = nullptr;

  ~Work() {
    zero_free(lines);
    zero_free(heights);
    zero_free(fill);
    zero_free(segments);
    zero_free(profiles);
    zero_free(bucket_start);
    zero_free(bucket_lines);
    zero_free(line_balance);
    zero_free(marks);
  }
};

int32_t height_of(const Component& c) { return c.last_row - c.first_row + 1; }

int32_t scaled(int32_t value, int32_t permille) {
  return static_cast<int32_t>(static_cast<int64_t>(value) * permille / 1000);
}

// Adds weight spread evenly over the band positions [low, high) (in band heights from the
// band's first row) to the shape bins they overlap; what lies beyond the bins is dropped.
void add_span(double* bins, double low, double high, double weight) {
  const double from = (low + 1.0) * kShapeBinsPerBand;
  const double to = (high + 1.0) * kShapeBinsPerBand;
  if (!(to > from)) return;
  const double per_bin = weight / (to - from);
  const int32_t first = std::max<int32_t>(0, static_cast<int32_t>(std::floor(from)));
  const int32_t last = std::min<int32_t>(kShapeBins - 1, static_cast<int32_t>(std::ceil(to)) - 1);
  for (int32_t b = first; b <= last; ++b) {
    const double overlap = std::min<double>(to, b + 1) - std::max<double>(from, b);
    if (overlap > 0) bins[b] += overlap * per_bin;
  }
}

// The bin of an edge at band position u: an edge exactly between two bins goes to the one
// below it for a last-row edge and to the one above for a first-row edge, so that a half
// turn mirrors the bins exactly. -1 beyond the bins.
int32_t edge_bin(int64_t rows_from_band, int32_t band_height, bool last_row_edge) {
  const int64_t scaled_position = (rows_from_band + band_height) * kShapeBinsPerBand;
  int64_t bin = scaled_position >= 0 ? scaled_position / band_height
                                     : -((-scaled_position + band_height - 1) / band_height);
  if (last_row_edge && bin * band_height == scaled_position) --bin;
  return bin >= 0 && bin < kShapeBins ? static_cast<int32_t>(bin) : -1;
}

// Box, member count and median member height of every line; marks which lines take part.
int32_t describe_lines(const ComponentList* components, int32_t line_count, Work* work) {
  work->lines = zero_alloc_array<LineInfo>(line_count);
  LineBox* boxes = zero_alloc_array<LineBox>(line_count);
  const int32_t status = work->lines == nullptr || boxes == nullptr
                             ? STATUS_OUT_OF_MEMORY
                             : measure_line_boxes(components, line_count, boxes);
  if (status == STATUS_OK) {
    for (int32_t i = 0; i < line_count; ++i) {
      const LineBox& box = boxes[i];
      LineInfo& line = work->lines[i];
      line = LineInfo{box.left, box.right, box.first_row, box.last_row, box.members, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      line.median_height = box.median_height;
      if (box.median_height < kLetterLineMinHeight) continue;  // 0: too few members
      line.letter_height = box.median_height;
      line.char_height = box.median_height;
      line.small = box.median_height < kMarksMinCharHeight ? 1 : 0;
    }
  }
  zero_free(boxes);
  return status;
}

// On a page of tiny print (the lines of letters hold fewer than kTinyPrintMaxMembers
// members), the lines of letters kTinyLetterLineMinHeight to kLetterLineMinHeight rows high
// take part as tiny lines.
void admit_tiny_lines(int32_t line_count, Work* work) {
  int64_t members = 0;
  for (int32_t i = 0; i < line_count; ++i) {
    if (work->lines[i].char_height > 0) members += work->lines[i].members;
  }
  if (members >= kTinyPrintMaxMembers) return;
  for (int32_t i = 0; i < line_count; ++i) {
    LineInfo& line = work->lines[i];
    if (line.char_height > 0 || line.median_height < kTinyLetterLineMinHeight) continue;
    line.letter_height = line.median_height;
    line.char_height = line.median_height;
    line.small = 1;
    line.tiny = 1;
  }
}

// Cuts every line that takes part into segments and allocates their profiles.
int32_t plan_segments(Work* work, int32_t line_count, int32_t* segment_total) {
  int32_t segments = 0;
  int64_t profile_entries = 0;
  for (int32_t i = 0; i < line_count; ++i) {
    LineInfo& line = work->lines[i];
    if (line.char_height == 0) continue;
    const int32_t width = line.right - line.left;
    const int32_t nominal = kSegmentCharHeights * line.char_height;
    line.segment_count = std::max<int32_t>(1, (width + nominal / 2) / nominal);
    line.segment_width = (width + line.segment_count - 1) / line.segment_count;
    line.first_segment = segments;
    line.profile_offset = profile_entries;
    segments += line.segment_count;
    profile_entries += static_cast<int64_t>(line.segment_count) * (line.last_row - line.first_row + 1);
  }
  *segment_total = segments;
  if (segments == 0) return STATUS_OK;
  work->segments = zero_alloc_array<Segment>(segments);
  work->profiles = zero_alloc_array<int32_t>(profile_entries);
  if (work->segments == nullptr || work->profiles == nullptr) return STATUS_OUT_OF_MEMORY;
  return STATUS_OK;
}

// Adds the members' ink of every row to the profiles, then finds each segment's core band and
// adds where its ink lies to the cue's band weights.
void find_core_bands(const RunTable* runs, const ComponentList* components, int32_t line_count,
                     Work* work, MarksCue* cue) {
  for (int32_t row = 0; row < runs->row_count; ++row) {
    const RunRow& run_row = runs->rows[row];
    for (int32_t k = 0; k < run_row.run_count; ++k) {
      const InkRun& run = run_row.runs[k];
      if (run.label < 0 || run.label >= components->count) continue;
      const int32_t li = components->items[run.label].line_index;
      if (li < 0 || li >= line_count) continue;
      const LineInfo& line = work->lines[li];
      if (line.segment_count == 0) continue;
      const int32_t height = line.last_row - line.first_row + 1;
      int32_t* profile = work->profiles + line.profile_offset + (row - line.first_row);
      const int32_t first_segment = (run.start - line.left) / line.segment_width;
      const int32_t last_segment = (run.end - 1 - line.left) / line.segment_width;
      for (int32_t s = first_segment; s <= last_segment && s < line.segment_count; ++s) {
        const int32_t from = std::max(run.start, line.left + s * line.segment_width);
        const int32_t to = std::min(run.end, line.left + (s + 1) * line.segment_width);
        if (to > from) profile[static_cast<int64_t>(s) * height] += to - from;
      }
    }
  }
  for (int32_t i = 0; i < line_count; ++i) {
    const LineInfo& line = work->lines[i];
    const int32_t height = line.last_row - line.first_row + 1;
    for (int32_t s = 0; s < line.segment_count; ++s) {
      const int32_t* profile = work->profiles + line.profile_offset + static_cast<int64_t>(s) * height;
      int32_t peak = 0;
      for (int32_t r = 0; r < height; ++r) peak = std::max(peak, profile[r]);
      Segment& segment = work->segments[line.first_segment + s];
      segment = Segment{1, 0};
      if (peak == 0) continue;
      int32_t first = 0;
      while (profile[first] * kCoreFraction < peak) ++first;
      int32_t last = height - 1;
      while (profile[last] * kCoreFraction < peak) --last;
      segment.core_first = line.first_row + first;
      segment.core_last = line.first_row + last;
      const double band_rows = last - first + 1;
      for (int32_t r = 0; r < height; ++r) {
        if (profile[r] == 0) continue;
        add_span(cue->shape.ink, (r - first) / band_rows, (r - first + 1) / band_rows, profile[r]);
      }
      if (line.small || last - first + 1 < kMarksMinWeightRows) continue;
      const int32_t third = (last - first + 1) / 3;
      for (int32_t r = first; r < first + third; ++r) cue->band_ink_first += profile[r];
      for (int32_t r = last - third + 1; r <= last; ++r) cue->band_ink_last += profile[r];
      int32_t peak_row = first;
      for (int32_t r = first; r <= last; ++r) {
        if (profile[r] > profile[peak_row]) peak_row = r;
      }
      if (2 * (peak_row - first) < last - first) ++cue->band_peaks_first;
      if (2 * (peak_row - first) > last - first) ++cue->band_peaks_last;
    }
  }
}

// Rows reachable from a line: its box widened by one reach on either side.
int32_t reach_of(const LineInfo& line) { return scaled(line.char_height, kReachPermille); }

// The index from buckets of kBucketRows rows to the lines whose reach covers them.
int32_t index_lines(Work* work, int32_t line_count, int32_t row_count, int32_t* bucket_count) {
  const int32_t buckets = row_count / kBucketRows + 1;
  *bucket_count = buckets;
  work->bucket_start = zero_alloc_array<int32_t>(buckets + 1);
  if (work->bucket_start == nullptr) return STATUS_OUT_OF_MEMORY;
  auto bucket_range = [&](const LineInfo& line, int32_t* from, int32_t* to) {
    const int32_t reach = reach_of(line);
    *from = std::max(0, line.first_row - reach) / kBucketRows;
    *to = std::min(buckets - 1, (line.last_row + reach) / kBucketRows);
  };
  int64_t entries = 0;
  for (int32_t i = 0; i < line_count; ++i) {
    if (work->lines[i].segment_count == 0) continue;
    int32_t from = 0, to = 0;
    bucket_range(work->lines[i], &from, &to);
    for (int32_t b = from; b <= to; ++b) ++work->bucket_start[b + 1];
    entries += to - from + 1;
  }
  if (entries == 0) return STATUS_OK;
  for (int32_t b = 0; b < buckets; ++b) work->bucket_start[b + 1] += work->bucket_start[b];
  work->bucket_lines = zero_alloc_array<int32_t>(entries);
  zero_free(work->fill);
  work->fill = zero_alloc_array<int32_t>(buckets);
  if (work->bucket_lines == nullptr || work->fill == nullptr) return STATUS_OUT_OF_MEMORY;
  for (int32_t i = 0; i < line_count; ++i) {
    if (work->lines[i].segment_count == 0) continue;
    int32_t from = 0, to = 0;
    bucket_range(work->lines[i], &from, &to);
    for (int32_t b = from; b <= to; ++b) work->bucket_lines[work->bucket_start[b] + work->fill[b]++] = i;
  }
  return STATUS_OK;
}

// A component beside the band at least this many rows high and more than this many times as
// high as wide is a stroke, not a mark.
constexpr int32_t kStrokeMinRows = 3;
constexpr int32_t kStrokeAspect = 2;

constexpr int32_t kNotAMark = -1;
constexpr int32_t kNeutral = -2;  // claimed by a line but on no side that counts

// Where a component stands against one line: the kind of mark and the distance from the
// band (smaller is nearer), or kNotAMark when it is no mark of that line.
int32_t place_against(const Component& comp, const LineInfo& line, const Work& work, int32_t* distance) {
  const int32_t h = line.char_height;
  const int32_t height = height_of(comp);
  const int32_t width = comp.right - comp.left;
  if (height > scaled(h, kMarkMaxHeightPermille) || width > scaled(h, kMarkMaxWidthPermille)) return kNotAMark;
  if (std::max(height, width) < kMarkMinSize) return kNotAMark;
  if (comp.left < line.left || comp.right > line.right) return kNotAMark;
  const int32_t centre = comp.left + width / 2;
  const int32_t s = std::min(line.segment_count - 1, (centre - line.left) / line.segment_width);
  const Segment& band = work.segments[line.first_segment + s];
  if (band.core_first > band.core_last) return kNotAMark;
  const int32_t reach = reach_of(line);
  // A stroke much higher than wide beside the band is a detached piece of a letter (the leg
  // of a Hebrew qof), an apostrophe or a quote: it stands on either side and does not vote.
  const bool stroke = height >= kStrokeMinRows && height > kStrokeAspect * width;
  if (comp.first_row > band.core_last) {
    if (comp.last_row > band.core_last + reach) return kNotAMark;
    *distance = comp.first_row - band.core_last;
    return stroke ? kNeutral : MARK_BEYOND_LAST_ROWS;
  }
  if (comp.last_row < band.core_first) {
    if (comp.first_row < band.core_first - reach) return kNotAMark;
    *distance = band.core_first - comp.last_row;
    return stroke ? kNeutral : MARK_BEYOND_FIRST_ROWS;
  }
  *distance = 0;
  const int32_t band_height = band.core_last - band.core_first + 1;
  if (comp.first_row < band.core_first || comp.last_row > band.core_last) return kNeutral;
  const int32_t dot = scaled(band_height, kInsideDotMaxPermille);
  if (height > dot || width > dot) return kNeutral;
  const int32_t zone = scaled(band_height, kEdgeZonePermille);
  if (comp.last_row < band.core_first + zone) return MARK_INSIDE_FIRST_EDGE;
  if (comp.first_row > band.core_last - zone) return MARK_INSIDE_LAST_EDGE;
  return kNeutral;
}

// A member of a text line that is as high as that line's letters.
// A member of a line of letters that is as high as its line's letters, on a line that is not
// low beside the host line's letters: a letter, never a mark of the host. (A row of large
// accents that the analysis chained into a line of its own stays a row of marks.)
bool is_letter(const Component& comp, const LineInfo& host, const Work& work, int32_t line_count) {
  if (comp.line_index < 0 || comp.line_index >= line_count) return false;
  const LineInfo& own = work.lines[comp.line_index];
  if (own.letter_height == 0 || height_of(comp) < scaled(own.letter_height, kLetterMinPermille)) return false;
  return own.last_row - own.first_row + 1 > scaled(host.char_height, kOwnLineMaxPermille);
}

// Counts the letters of the lines tall enough and those that reach beyond their core band,
// and the letters of the lines of small letters.
void count_reaching_letters(const ComponentList* components, int32_t line_count, const Work& work, MarksCue* cue) {
  for (int32_t c = 0; c < components->count; ++c) {
    const Component& comp = components->items[c];
    if (comp.line_index < 0 || comp.line_index >= line_count) continue;
    const LineInfo& line = work.lines[comp.line_index];
    if (line.segment_count == 0) continue;
    const int32_t centre = comp.left + (comp.right - comp.left) / 2;
    const int32_t s = std::clamp((centre - line.left) / line.segment_width, 0, line.segment_count - 1);
    const Segment& band = work.segments[line.first_segment + s];
    if (band.core_first > band.core_last) continue;
    const int32_t middle = band.core_first + (band.core_last - band.core_first) / 2;
    if (comp.first_row > middle || comp.last_row < middle) continue;
    const int32_t band_height = band.core_last - band.core_first + 1;
    const int32_t top = edge_bin(comp.last_row + 1 - band.core_first, band_height, true);
    const int32_t bottom = edge_bin(comp.first_row - band.core_first, band_height, false);
    if (top >= 0) cue->shape.tops[top] += 1;
    if (bottom >= 0) cue->shape.bottoms[bottom] += 1;
    ++cue->shape.letters;
    if (line.small) ++cue->shape.small_letters;
    if (line.tiny) {
      ++cue->tiny_letters;
      continue;
    }
    const int32_t reach = std::max(kReachMinRows, scaled(band.core_last - band.core_first + 1, kLetterReachPermille));
    if (line.small) {
      ++cue->small_letters;
      continue;
    }
    ++cue->letters;
    if (comp.last_row > band.core_last + reach) ++cue->reach_last;
    if (comp.first_row < band.core_first - reach) ++cue->reach_first;
  }
}

}  // namespace

void decide_marks(MarksCue* cue) {
  if (cue == nullptr) return;
  cue->upright = cue->beyond_last;
  cue->upside_down = cue->beyond_first;
  const int32_t total = cue->upright + cue->upside_down;
  const int32_t difference = cue->upright > cue->upside_down ? cue->upright - cue->upside_down
                                                             : cue->upside_down - cue->upright;
  cue->balance_permille = total > 0 ? static_cast<int32_t>(static_cast<int64_t>(difference) * 1000 / total) : 0;
  cue->verdict = CUE_NO_DECISION;
  const int64_t beyond = static_cast<int64_t>(cue->beyond_last) + cue->beyond_first + cue->small_beyond_last +
                         cue->small_beyond_first;
  const int64_t inside = static_cast<int64_t>(cue->inside_first) + cue->inside_last;
  if (inside > kMarksMaxInsidePerMark * beyond) {
    cue->reason = MARKS_LETTER_PIECES;
  } else if (cue->lines_used == 0) {
    cue->reason = MARKS_NO_LINE;
  } else if (total < kMarksMinCount) {
    cue->reason = MARKS_TOO_FEW;
  } else if (cue->balance_permille < kMarksMinBalancePermille) {
    cue->reason = MARKS_TOO_BALANCED;
  } else if ((cue->upright > cue->upside_down ? cue->lines_upright : cue->lines_upside_down) < kMarksMinLines) {
    cue->reason = MARKS_FEW_LINES;
  } else {
    cue->reason = MARKS_DECIDED;
    cue->verdict = cue->upright > cue->upside_down ? CUE_UPRIGHT : CUE_UPSIDE_DOWN;
  }
}

int32_t measure_marks(const RunTable* runs, const ComponentList* components, MarksCue* cue,
                      MarksEvidence* evidence) {
  if (cue != nullptr) *cue = MarksCue{};
  release_marks_evidence(evidence);
  if (runs == nullptr || components == nullptr || cue == nullptr) return STATUS_MISSING_ARGUMENT;

  const int32_t line_count = count_text_lines(components);
  Work work;
  MarksCue result{};
  int32_t segment_total = 0;
  if (line_count > 0) {
    int32_t status = describe_lines(components, line_count, &work);
    if (status == STATUS_OK) admit_tiny_lines(line_count, &work);
    if (status == STATUS_OK) status = plan_segments(&work, line_count, &segment_total);
    if (status != STATUS_OK) return status;
  }
  int32_t max_char_height = 0;
  for (int32_t i = 0; i < line_count; ++i) {
    if (work.lines[i].segment_count == 0) continue;
    if (work.lines[i].tiny) {
      ++result.tiny_lines_used;
    } else if (work.lines[i].small) {
      ++result.small_lines_used;
    } else {
      ++result.lines_used;
    }
    max_char_height = std::max(max_char_height, work.lines[i].char_height);
  }
  if (segment_total == 0) {
    decide_marks(&result);
    *cue = result;
    return STATUS_OK;
  }
  // The median character height of the lines that take part.
  if (result.lines_used > 0) {
    work.heights = zero_alloc_array<int32_t>(result.lines_used);
    if (work.heights == nullptr) return STATUS_OUT_OF_MEMORY;
    int32_t n = 0;
    for (int32_t i = 0; i < line_count; ++i) {
      if (work.lines[i].segment_count > 0 && !work.lines[i].small) work.heights[n++] = work.lines[i].char_height;
    }
    std::nth_element(work.heights, work.heights + n / 2, work.heights + n);
    result.char_height = work.heights[n / 2];
  }
  find_core_bands(runs, components, line_count, &work, &result);
  count_reaching_letters(components, line_count, work, &result);
  int32_t bucket_count = 0;
  int32_t status = index_lines(&work, line_count, runs->row_count, &bucket_count);
  if (status != STATUS_OK) return status;
  work.line_balance = zero_alloc_array<int32_t>(line_count);
  if (work.line_balance == nullptr) return STATUS_OUT_OF_MEMORY;
  if (evidence != nullptr) {
    work.marks = zero_alloc_array<CountedMark>(components->count);
    if (work.marks == nullptr) return STATUS_OUT_OF_MEMORY;
  }

  int32_t mark_count = 0;
  const int32_t max_mark_height = scaled(max_char_height, kMarkMaxHeightPermille);
  for (int32_t c = 0; c < components->count; ++c) {
    const Component& comp = components->items[c];
    if (height_of(comp) > max_mark_height) continue;
    int32_t best_kind = kNotAMark;
    int32_t best_line = -1;
    int32_t best_distance = 0;
    const int32_t from = std::max(0, comp.first_row) / kBucketRows;
    const int32_t to = std::min(bucket_count - 1, comp.last_row / kBucketRows);
    for (int32_t b = from; b <= to; ++b) {
      for (int32_t e = work.bucket_start[b]; e < work.bucket_start[b + 1]; ++e) {
        const int32_t li = work.bucket_lines[e];
        if (is_letter(comp, work.lines[li], work, line_count)) continue;
        int32_t distance = 0;
        const int32_t kind = place_against(comp, work.lines[li], work, &distance);
        if (kind == kNotAMark) continue;
        if (best_kind == kNotAMark || distance < best_distance) {
          best_kind = kind;
          best_line = li;
          best_distance = distance;
        }
      }
    }
    if (best_kind < 0) continue;
    {
      const LineInfo& line = work.lines[best_line];
      const int32_t centre = comp.left + (comp.right - comp.left) / 2;
      const int32_t s = std::min(line.segment_count - 1, (centre - line.left) / line.segment_width);
      const Segment& band = work.segments[line.first_segment + s];
      const double band_rows = band.core_last - band.core_first + 1;
      add_span(result.shape.marks, (comp.first_row - band.core_first) / band_rows,
               (comp.last_row + 1 - band.core_first) / band_rows, 1.0);
    }
    if (work.lines[best_line].tiny) continue;  // only its place in the line shape
    const int32_t small = work.lines[best_line].small;
    switch (best_kind) {
      case MARK_BEYOND_LAST_ROWS: ++(small ? result.small_beyond_last : result.beyond_last); break;
      case MARK_BEYOND_FIRST_ROWS: ++(small ? result.small_beyond_first : result.beyond_first); break;
      case MARK_INSIDE_FIRST_EDGE: ++result.inside_first; break;
      default: ++result.inside_last; break;
    }
    if (!small && best_kind == MARK_BEYOND_LAST_ROWS) ++work.line_balance[best_line];
    if (!small && best_kind == MARK_BEYOND_FIRST_ROWS) --work.line_balance[best_line];
    if (work.marks != nullptr) work.marks[mark_count++] = CountedMark{c, best_kind, best_line, small};
  }
  for (int32_t i = 0; i < line_count; ++i) {
    if (work.line_balance[i] > 0) ++result.lines_upright;
    if (work.line_balance[i] < 0) ++result.lines_upside_down;
  }
  decide_marks(&result);

  if (evidence != nullptr) {
    evidence->bands = zero_alloc_array<CoreBand>(segment_total);
    if (evidence->bands == nullptr) return STATUS_OUT_OF_MEMORY;
    int32_t n = 0;
    for (int32_t i = 0; i < line_count; ++i) {
      const LineInfo& line = work.lines[i];
      for (int32_t s = 0; s < line.segment_count; ++s) {
        const Segment& segment = work.segments[line.first_segment + s];
        if (segment.core_first > segment.core_last) continue;
        evidence->bands[n++] = CoreBand{i, line.left + s * line.segment_width,
                                        std::min(line.right, line.left + (s + 1) * line.segment_width),
                                        segment.core_first, segment.core_last};
      }
    }
    evidence->band_count = n;
    evidence->mark_count = mark_count;
    evidence->marks = work.marks;
    work.marks = nullptr;
    if (mark_count == 0) {
      zero_free(evidence->marks);
      evidence->marks = nullptr;
    }
  }
  *cue = result;
  return STATUS_OK;
}

void release_marks_evidence(MarksEvidence* evidence) {
  if (evidence == nullptr) return;
  zero_free(evidence->bands);
  zero_free(evidence->marks);
  *evidence = MarksEvidence{};
}
