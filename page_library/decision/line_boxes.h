// The text lines of a page as the cues see them: the box of each line's members, how many
// members it has and their median height.
#ifndef ORVANE_DECISION_LINE_BOXES_H
#define ORVANE_DECISION_LINE_BOXES_H

#include <cstdint>

#include "components/component_list.h"

// A line's median member height is taken only from at least this many members.
constexpr int32_t kLineBoxMinMembers = 3;

struct LineBox {
  int32_t left, right, first_row, last_row;  // union of the members' boxes
  int32_t members;
  int32_t median_height;  // median member height; 0 with fewer than kLineBoxMinMembers members
};

// One more than the highest line index of the components (0 when none is on a line).
int32_t count_text_lines(const ComponentList* components);

// Fills boxes[0 .. line_count) from the components whose line index is in that range.
//   components: read only; line_count: count_text_lines(components) or less.
//   boxes:      line_count entries, written whole; a line without members keeps the empty
//               box (left and first_row kEmptyBoxMin, right and last_row 0).
// Returns 0; 1 when memory runs out (boxes then have no meaning).
int32_t measure_line_boxes(const ComponentList* components, int32_t line_count, LineBox* boxes);

#endif  // ORVANE_DECISION_LINE_BOXES_H
