#include "decision/line_ends_cue.h"

#include <algorithm>
#include <cstdlib>

#include "frame/allocator.h"
#include "frame/status.h"

namespace {

// A line takes part with at least this many members and a median member height of at
// least this many rows.
constexpr int32_t kMinMembers = 3;
constexpr int32_t kMinCharHeight = 8;
// Two lines are neighbours in one column when the gap between their boxes is at most this
// many per mille of the first one's character height, and the shorter one lies over the
// longer one for at least this many per mille of its width.
constexpr int32_t kNeighbourGapPermille = 2000;
constexpr int32_t kColumnOverlapPermille = 800;

struct LineBox {
  int32_t left, right, first_row, last_row;
  int32_t members;
  int32_t char_height;  // median member height; 0 when the line takes no part
};

int32_t scaled(int32_t value, int32_t permille) {
  return static_cast<int32_t>(static_cast<int64_t>(value) * permille / 1000);
}

struct Work {
  LineBox* lines = nullptr;
  int32_t* heights = nullptr;
  int32_t* fill = nullptr;
  int32_t* order = nullptr;
  ~Work() {
    zero_free(lines);
    zero_free(heights);
    zero_free(fill);
    zero_free(order);
  }
};

}  // namespace

int32_t measure_line_ends(const ComponentList* components, LineEndsCue* cue) {
  if (cue != nullptr) *cue = LineEndsCue{};
  if (components == nullptr || cue == nullptr) return STATUS_MISSING_ARGUMENT;
  int32_t line_count = 0;
  for (int32_t c = 0; c < components->count; ++c) {
    line_count = std::max(line_count, components->items[c].line_index + 1);
  }
  if (line_count == 0) return STATUS_OK;
  Work work;
  work.lines = zero_alloc_array<LineBox>(line_count);
  work.fill = zero_alloc_array<int32_t>(line_count + 1);
  work.order = zero_alloc_array<int32_t>(line_count);
  if (work.lines == nullptr || work.fill == nullptr || work.order == nullptr) return STATUS_OUT_OF_MEMORY;
  for (int32_t i = 0; i < line_count; ++i) work.lines[i] = LineBox{kEmptyBoxMin, 0, kEmptyBoxMin, 0, 0, 0};
  int32_t member_total = 0;
  for (int32_t c = 0; c < components->count; ++c) {
    const Component& comp = components->items[c];
    if (comp.line_index < 0) continue;
    LineBox& line = work.lines[comp.line_index];
    line.left = std::min(line.left, comp.left);
    line.right = std::max(line.right, comp.right);
    line.first_row = std::min(line.first_row, comp.first_row);
    line.last_row = std::max(line.last_row, comp.last_row);
    ++line.members;
    ++member_total;
  }
  work.heights = zero_alloc_array<int32_t>(member_total);
  if (work.heights == nullptr) return STATUS_OUT_OF_MEMORY;
  for (int32_t i = 0, start = 0; i < line_count; ++i) {
    work.fill[i] = start;
    start += work.lines[i].members;
  }
  for (int32_t c = 0; c < components->count; ++c) {
    const Component& comp = components->items[c];
    if (comp.line_index < 0) continue;
    work.heights[work.fill[comp.line_index]++] = comp.last_row - comp.first_row + 1;
  }
  LineEndsCue result{};
  int32_t used = 0;
  for (int32_t i = 0, start = 0; i < line_count; ++i) {
    LineBox& line = work.lines[i];
    int32_t* first = work.heights + start;
    start += line.members;
    if (line.members < kMinMembers) continue;
    std::nth_element(first, first + line.members / 2, first + line.members);
    if (first[line.members / 2] < kMinCharHeight) continue;
    line.char_height = first[line.members / 2];
    work.order[used++] = i;
  }
  result.lines_used = used;
  // Lines in row order; each is paired with the nearest later line in its column.
  std::sort(work.order, work.order + used, [&](int32_t a, int32_t b) {
    return work.lines[a].first_row < work.lines[b].first_row;
  });
  for (int32_t k = 0; k < used; ++k) {
    const LineBox& a = work.lines[work.order[k]];
    const int32_t reach = scaled(a.char_height, kNeighbourGapPermille);
    for (int32_t m = k + 1; m < used; ++m) {
      const LineBox& b = work.lines[work.order[m]];
      if (b.first_row > a.last_row + reach) break;
      if (b.first_row <= a.last_row) continue;  // rows overlap: beside it, not under it
      const bool a_shorter = a.right - a.left <= b.right - b.left;
      const LineBox& shorter = a_shorter ? a : b;
      const LineBox& longer = a_shorter ? b : a;
      const int32_t overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
      if (overlap < scaled(shorter.right - shorter.left, kColumnOverlapPermille)) continue;
      const int32_t h = std::max(a.char_height, b.char_height);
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
