#include "decision/line_ends_cue.h"

#include <algorithm>
#include <cstdlib>

#include "decision/line_boxes.h"
#include "frame/allocator.h"
#include "frame/status.h"

namespace {

// A line takes part with a median member height (of at least kLineBoxMinMembers members) of
// at least this many rows.
constexpr int32_t kMinCharHeight = 8;
// Two lines are neighbours in one column when the gap between their boxes is at most this
// many per mille of the first one's character height, and the shorter one lies over the
// longer one for at least this many per mille of its width.
constexpr int32_t kNeighbourGapPermille = 2000;
constexpr int32_t kColumnOverlapPermille = 800;

int32_t scaled(int32_t value, int32_t permille) {
  return static_cast<int32_t>(static_cast<int64_t>(value) * permille / 1000);
}

struct Work {
  LineBox* lines = nullptr;
  int32_t* order = nullptr;
  ~Work() {
    zero_free(lines);
    zero_free(order);
  }
};

}  // namespace

int32_t measure_line_ends(const ComponentList* components, LineEndsCue* cue) {
  if (cue != nullptr) *cue = LineEndsCue{};
  if (components == nullptr || cue == nullptr) return STATUS_MISSING_ARGUMENT;
  const int32_t line_count = count_text_lines(components);
  if (line_count == 0) return STATUS_OK;
  Work work;
  work.lines = zero_alloc_array<LineBox>(line_count);
  work.order = zero_alloc_array<int32_t>(line_count);
  if (work.lines == nullptr || work.order == nullptr) return STATUS_OUT_OF_MEMORY;
  if (measure_line_boxes(components, line_count, work.lines) != STATUS_OK) return STATUS_OUT_OF_MEMORY;
  LineEndsCue result{};
  int32_t used = 0;
  for (int32_t i = 0; i < line_count; ++i) {
    if (work.lines[i].median_height >= kMinCharHeight) work.order[used++] = i;
  }
  result.lines_used = used;
  // Lines in row order; each is paired with the nearest later line in its column.
  std::sort(work.order, work.order + used, [&](int32_t a, int32_t b) {
    return work.lines[a].first_row < work.lines[b].first_row;
  });
  for (int32_t k = 0; k < used; ++k) {
    const LineBox& a = work.lines[work.order[k]];
    const int32_t reach = scaled(a.median_height, kNeighbourGapPermille);
    for (int32_t m = k + 1; m < used; ++m) {
      const LineBox& b = work.lines[work.order[m]];
      if (b.first_row > a.last_row + reach) break;
      if (b.first_row <= a.last_row) continue;  // rows overlap: beside it, not under it
      const bool a_shorter = a.right - a.left <= b.right - b.left;
      const LineBox& shorter = a_shorter ? a : b;
      const LineBox& longer = a_shorter ? b : a;
      const int32_t overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
      if (overlap < scaled(shorter.right - shorter.left, kColumnOverlapPermille)) continue;
      const int32_t h = std::max(a.median_height, b.median_height);
      const int32_t flush = scaled(h, kLineEndsFlushPermille);
      const int32_t short_by = scaled(h, kLineEndsShortPermille);
      const int32_t left_gap = shorter.left - longer.left;
      const int32_t right_gap = longer.right - shorter.right;
      ++result.pairs;
      if (std::abs(left_gap) <= flush && right_gap >= short_by) ++result.ragged_right;
      if (std::abs(right_gap) <= flush && left_gap >= short_by) ++result.ragged_left;
      break;
    }
  }
  *cue = result;
  return STATUS_OK;
}
