// Line records: one record type that carries first the chains and then the text lines
// through the line statistics stage.
#ifndef ORVANE_LINES_LINE_RECORDS_H
#define ORVANE_LINES_LINE_RECORDS_H

#include <cstdint>

#include "components/component_list.h"
#include "grouping/component_grouping.h"

// A chain or a text line: its ChainNode indices and the box of their Components.
// The box starts empty (left and top 2147483647, right and bottom 0) and widens by
// minimum and maximum; a record without members keeps the empty box.
struct LineRecord {
  int32_t* members;      // member_count ChainNode indices
  int32_t member_count;
  int32_t left;          // smallest left of the members' Components
  int32_t right;         // largest right (one past the last ink column)
  int32_t top;           // smallest first row
  int32_t bottom;        // largest last row (inclusive)
  int32_t filled;        // members copied in while merging; 0 in chain records
};

// Empty: count 0, items null.
struct LineRecordList {
  int32_t count;
  LineRecord* items;
};

// Builds one chain record per chain: record i holds the ChainNodes labelled i, in
// increasing node order, with filled 0 and an all-zero box (see compute_member_box).
//   chains: cleared first; filled on success, left empty on failure.
//   nodes, labels: the grouping's ChainNodeList and its nodes->count chain labels, each
//                  in 0 .. chain_count-1; read only.
// Returns 0; 1 when memory runs out; 3 when an argument is missing or a label lies outside
// 0 .. chain_count-1; 4 when chain_count is 0 or less.
int32_t collect_chain_members(LineRecordList* chains, const ChainNodeList* nodes,
                              int32_t chain_count, const int32_t* labels);

// Sets the record's box to the bounding box of its members' Components.
void compute_member_box(LineRecord* record, const ComponentList* components,
                        const ChainNodeList* nodes);

// Frees the members and sets every field to 0 or null. Null is fine.
void release_line_record(LineRecord* record);

// Releases every record and the record array; leaves the list empty. Null, empty or
// already released is fine.
void release_line_records(LineRecordList* list);

#endif  // ORVANE_LINES_LINE_RECORDS_H
