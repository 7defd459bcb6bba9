/*
 * Builds one box per text line from the components' line indices. It makes one pass to take each
 * box's union and member count. A second pass gathers every member's height into one shared array,
 * grouped line by line. A median is then taken in place within each line's stretch of that array.
 */
#include "decision/line_boxes.h"

#include <algorithm>

#include "frame/allocator.h"
#include "frame/status.h"

int32_t count_text_lines(const ComponentList* components) {
  int32_t line_count = 0;
  for (int32_t c = 0; c < components->count; ++c) {
    // A component with a negative line index adds nothing to the count.
    line_count = std::max(line_count, components->items[c].line_index + 1);
  }
  return line_count;
}

int32_t measure_line_boxes(const ComponentList* components, int32_t line_count, LineBox* boxes) {
  for (int32_t i = 0; i < line_count; ++i) boxes[i] = LineBox{kEmptyBoxMin, 0, kEmptyBoxMin, 0, 0, 0};
  int32_t member_total = 0;
  for (int32_t c = 0; c < components->count; ++c) {
    const Component& comp = components->items[c];
    if (comp.line_index < 0 || comp.line_index >= line_count) continue;
    LineBox& line = boxes[comp.line_index];
    line.left = std::min(line.left, comp.left);
    line.right = std::max(line.right, comp.right);
    line.first_row = std::min(line.first_row, comp.first_row);
    line.last_row = std::max(line.last_row, comp.last_row);
    ++line.members;
    ++member_total;
  }
  // With no members, every box is left empty with a median of 0, and nothing is allocated.
  if (member_total == 0) return STATUS_OK;

  // The members' heights, line after line: fill[i] is where line i's next one goes.
  int32_t* heights = zero_alloc_array<int32_t>(member_total);
  int32_t* fill = zero_alloc_array<int32_t>(line_count);
  if (heights == nullptr || fill == nullptr) {
    zero_free(heights);
    zero_free(fill);
    return STATUS_OUT_OF_MEMORY;
  }
  // Each line's start is the sum of the member counts of the lines before it. For example, members
  // of 3, 0 and 2 give starts of 0, 3 and 3.
  for (int32_t i = 0, start = 0; i < line_count; ++i) {
    fill[i] = start;
    start += boxes[i].members;
  }
  for (int32_t c = 0; c < components->count; ++c) {
    const Component& comp = components->items[c];
    if (comp.line_index < 0 || comp.line_index >= line_count) continue;
    heights[fill[comp.line_index]++] = comp.last_row - comp.first_row + 1;
  }
  for (int32_t i = 0, start = 0; i < line_count; ++i) {
    LineBox& line = boxes[i];
    int32_t* first = heights + start;
    start += line.members;
    // A line with fewer than kLineBoxMinMembers members keeps its median at 0.
    if (line.members < kLineBoxMinMembers) continue;
    // The middle is taken at index members / 2, so with 4 members it is the upper of the two
    // middle heights. nth_element reorders only this line's stretch of the scratch array.
    int32_t* middle = first + line.members / 2;
    std::nth_element(first, middle, first + line.members);
    line.median_height = *middle;
  }
  zero_free(heights);
  zero_free(fill);
  return STATUS_OK;
}
