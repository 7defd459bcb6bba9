// Status codes of the page library. Every fallible operation returns one of these as a
// signed 32-bit value; 0 is success.
#ifndef ORVANE_FRAME_STATUS_H
#define ORVANE_FRAME_STATUS_H

#include <cstdint>

enum : int32_t {
  STATUS_OK = 0,
  STATUS_OUT_OF_MEMORY = 1,
  STATUS_PAGE_NOT_ACCEPTED = 2,  // also: no scratch memory for the final label renumbering
  STATUS_MISSING_ARGUMENT = 3,
  STATUS_NOTHING_TO_ANALYSE = 4,  // no ink, or no component passes the size screen
  STATUS_NO_CHAIN = 8,            // line merging was handed an empty chain list
};

#endif  // ORVANE_FRAME_STATUS_H
