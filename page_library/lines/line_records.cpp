/*
 * Builds chain records from per-node chain labels in two passes: the first counts the nodes of
 * each chain, the second writes them. It also computes a record's box from its members' Components
 * and frees records and lists. collect_chain_members clears the output first, and every failing
 * exit after allocation releases what was built, so a failure always leaves the list empty.
 */
#include "lines/line_records.h"

#include "frame/allocator.h"
#include "frame/status.h"

namespace {

// A record without members keeps right and bottom at 0, with left and top at kEmptyBoxMin.
constexpr int32_t kEmptyBoxMax = 0;  // creation value of right and bottom

}  // namespace

int32_t collect_chain_members(LineRecordList* chains, const ChainNodeList* nodes,
                              int32_t chain_count, const int32_t* labels) {
  if (chains == nullptr) return STATUS_MISSING_ARGUMENT;
  // Cleared before any other check, so each refusal except a null list leaves the caller's list
  // empty.
  chains->count = 0;
  chains->items = nullptr;
  if (chain_count <= 0) return STATUS_NOTHING_TO_ANALYSE;
  // Labels are needed only when there are nodes; zero nodes with null labels is accepted.
  if (nodes == nullptr || (nodes->count > 0 && labels == nullptr)) {
    return STATUS_MISSING_ARGUMENT;
  }

  // Zero-filled records start with null members, so releasing a partly built array frees only the
  // arrays already made.
  chains->items = zero_alloc_array<LineRecord>(chain_count);
  if (chains->items == nullptr) return STATUS_OUT_OF_MEMORY;
  chains->count = chain_count;
  int32_t* tally = zero_alloc_array<int32_t>(chain_count);
  if (tally == nullptr) {
    release_line_records(chains);
    return STATUS_OUT_OF_MEMORY;
  }
  // The first pass validates every label and counts the nodes of each chain; one out-of-range
  // label refuses the whole call.
  for (int32_t j = 0; j < nodes->count; ++j) {
    if (labels[j] < 0 || labels[j] >= chain_count) {  // not a chain of this count
      zero_free(tally);
      release_line_records(chains);
      return STATUS_MISSING_ARGUMENT;
    }
    ++tally[labels[j]];
  }
  for (int32_t i = 0; i < chain_count; ++i) {
    LineRecord& record = chains->items[i];
    record.member_count = tally[i];
    record.filled = 0;
    // Chains with no nodes keep null members and allocate nothing.
    if (tally[i] == 0) continue;
    record.members = zero_alloc_array<int32_t>(tally[i]);
    if (record.members == nullptr) {
      zero_free(tally);
      release_line_records(chains);
      return STATUS_OUT_OF_MEMORY;
    }
  }
  // The tally is reused as each chain's write cursor for the second pass.
  for (int32_t i = 0; i < chain_count; ++i) tally[i] = 0;
  // Walking j upward leaves each chain's members ascending. Labels 0, 1, 0, 2, 1 give chain 0
  // nodes {0, 2}, chain 1 nodes {1, 4} and chain 2 node {3}.
  for (int32_t j = 0; j < nodes->count; ++j) {
    const int32_t chain = labels[j];
    chains->items[chain].members[tally[chain]++] = j;
  }
  zero_free(tally);
  return STATUS_OK;
}

void compute_member_box(LineRecord* record, const ComponentList* components,
                        const ChainNodeList* nodes) {
  int32_t left = kEmptyBoxMin;
  int32_t right = kEmptyBoxMax;
  int32_t top = kEmptyBoxMin;
  int32_t bottom = kEmptyBoxMax;
  for (int32_t m = 0; m < record->member_count; ++m) {
    // Each member is a ChainNode index; its node names the Component whose box is read.
    const Component& c = components->items[nodes->items[record->members[m]].component];
    if (c.left < left) left = c.left;
    if (c.right > right) right = c.right;
    if (c.first_row < top) top = c.first_row;
    if (c.last_row > bottom) bottom = c.last_row;
  }
  record->left = left;
  record->right = right;
  record->top = top;
  record->bottom = bottom;
}

void release_line_record(LineRecord* record) {
  if (record == nullptr) return;
  // The members are freed and the record is then zeroed, so releasing it again frees nothing
  // twice.
  zero_free(record->members);
  *record = LineRecord{};
}

void release_line_records(LineRecordList* list) {
  if (list == nullptr) return;
  // Null items skip the loop whatever count says; count and items are reset either way.
  if (list->items != nullptr) {
    for (int32_t i = 0; i < list->count; ++i) release_line_record(&list->items[i]);
    zero_free(list->items);
  }
  list->count = 0;
  list->items = nullptr;
}
