// Line merging: chains whose row spans overlap strongly become one text line.
#ifndef ORVANE_LINES_LINE_MERGING_H
#define ORVANE_LINES_LINE_MERGING_H

#include <cstdint>

#include "lines/line_records.h"

// Two chains whose row spans overlap by more than this many per mille join one line.
constexpr int32_t kMergeOverlapPermille = 650;

// Merges chain records whose row spans overlap by more than 650 per mille into line records.
//   chains: read only, every record carrying its box; its member arrays are copied.
//   lines:  filled on success; left empty on failure, except that it is not touched when
//           there is no chain.
// Returns 0; 1 when memory runs out; 3 when lines is missing; 8 when there is no chain.
// Pairs of chains are weighed in order (0, 1), (0, 2), ..., (1, 2), ...; a pair joins the
// set of its second chain to the set of its first only when the first set's smallest chain
// number is the smaller. So the merge is not transitive and depends on the chain
// numbering: a chain already joined to a set with a smaller first chain stays out.
// Lines are numbered by their smallest chain; a line's members are its chains' members,
// chain after chain in increasing chain number, and filled equals member_count.
// Pairs that cannot reach the threshold are not weighed at all, so a dense page with tens
// of thousands of chains costs about as much as its chains' vertical neighbourhoods.
int32_t merge_chains_into_lines(const LineRecordList* chains, LineRecordList* lines);

// Widens the line's box by the chain's box, copies the chain's members in their order into
// the line's members from position filled on, and adds their count to filled.
// The line must have room for them: filled + chain's member_count <= line's member_count.
void append_line_record(LineRecord* line, const LineRecord* chain);

#endif  // ORVANE_LINES_LINE_MERGING_H
