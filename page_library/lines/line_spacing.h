// The line statistics stage: chains become text lines, and every Component of a line whose
// spacing looks like text receives the line's index.
#ifndef ORVANE_LINES_LINE_SPACING_H
#define ORVANE_LINES_LINE_SPACING_H

#include <cstdint>

#include "components/component_list.h"
#include "grouping/component_grouping.h"
#include "lines/line_records.h"

// A line is not text when its smallest gap exceeds this many times its largest height.
constexpr double kTextGapPerHeight = 12.5;

// Builds the text lines from the grouping's chains and marks their Components.
//   lines:      cleared first; on success the line list (release_line_records), on failure
//               left empty.
//   components: the line_index of every Component of a line that passes the spacing test
//               becomes the line's position in the list; others are not touched. Indices
//               already written stay after a failure.
//   nodes, chain_count, chain_labels: the products of group_components; read only.
// Returns 0; 1 when memory runs out; 3 when an argument is missing; 4 when chain_count is
// 0 or less.
int32_t build_line_records(LineRecordList* lines, ComponentList* components,
                           const ChainNodeList* nodes, int32_t chain_count,
                           const int32_t* chain_labels);

// Orders the line's members by the left of their Components and, when the line passes the
// spacing test (smallest gap between neighbours at most 12.5 times the largest height,
// heights counted as last_row - first_row), writes line_number into the line_index of every
// member's Component.
// Returns 0; 1 when memory runs out, the line record then released and cleared; 3 when an
// argument is missing.
int32_t mark_text_line(LineRecord* line, ComponentList* components, int32_t line_number,
                       const ChainNodeList* nodes);

// Sorts count ChainNode indices in place, ascending by the left of their Components, by a
// quicksort with a middle pivot, an explicit stack of pending ranges and bubble sort for
// ranges of at most 8 members. Not stable: members with equal left values end in the
// order this procedure gives them, which decides the gaps of the spacing test.
void sort_members_by_left(int32_t* members, int32_t count, const ComponentList* components,
                          const ChainNodeList* nodes);

#endif  // ORVANE_LINES_LINE_SPACING_H
