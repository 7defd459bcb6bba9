// The analysis parameters of a page rendered by text_page.h, for the tests and benchmarks of
// the stages after the components (grouping, lines), which need the labelled runs kept.
#ifndef ORVANE_GROUPING_RENDERED_PAGE_PARAMS_H
#define ORVANE_GROUPING_RENDERED_PAGE_PARAMS_H

#include "frame/analysis_params.h"
#include "text_page.h"

// The page's rows are read in place: the page must outlive the parameters' use.
inline AnalysisParams params_keeping_runs(const textpage::BilevelPage& page) {
  AnalysisParams params{};
  params.rows = page.height;
  params.width = page.width;
  params.stride = page.stride;
  params.flags = ANALYSIS_KEEP_RUNS;
  params.first_row = page.bits.data();
  return params;
}

#endif  // ORVANE_GROUPING_RENDERED_PAGE_PARAMS_H
