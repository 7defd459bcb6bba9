// The parameter records of the two analysis stages.
#ifndef ORVANE_FRAME_ANALYSIS_PARAMS_H
#define ORVANE_FRAME_ANALYSIS_PARAMS_H

#include <cstdint>

#include "components/run_table.h"

// Option bit of AnalysisParams::flags: hand the labelled run table back in `runs`
// instead of freeing it.
constexpr uint32_t ANALYSIS_KEEP_RUNS = 0x1000;

// Input of the component stage, filled from a PageBitmap; also carries the kept run
// table back. A copy carries the ownership of `runs`: only one copy may release it
// (free_kept_runs).
struct AnalysisParams {
  int32_t rows;
  int32_t width;
  int32_t stride;
  uint32_t flags;
  int32_t ink_is_zero;
  const uint8_t* first_row;  // the stages read the pixels in place
  RunTable runs;             // output with ANALYSIS_KEEP_RUNS; empty otherwise
};

// Input of the layout stage. Only size_threshold is read.
struct LayoutParams {
  int32_t rows;
  int32_t width;
  int32_t reserved1;  // 0
  int32_t reserved2;  // 1
  int32_t ink_is_zero;
  int32_t size_threshold;
  int32_t reserved3;  // 0
};

#endif  // ORVANE_FRAME_ANALYSIS_PARAMS_H
