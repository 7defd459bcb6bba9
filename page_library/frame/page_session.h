// The session record behind the exported interface (orvane.h), opaque to callers.
#ifndef ORVANE_FRAME_PAGE_SESSION_H
#define ORVANE_FRAME_PAGE_SESSION_H

#include "frame/analysis_workspace.h"
#include "frame/page_bitmap.h"
#include "global_memory.h"

struct PageSession {
  HGLOBAL input;       // block of the last run; recorded only, it stays the caller's
  PageBitmap* page;    // owned: the page imported by the last run, or null
  PageBitmap* result;  // owned: the corrected page, or null
  // The analysis tables, kept from one run to the next from the session's second run on
  // (only runs touch them; Orvane_Done frees them). A session's first run frees its own, so
  // that a caller that opens a session for every page holds no more at once than before.
  AnalysisWorkspace workspace;
  bool has_run;          // a run has begun on this session before
  // The pixel storage of the last run's page and result while a run imports its page and
  // makes its result, which take it when it fits; empty between runs.
  KeptBlock page_spare;
  KeptBlock result_spare;
};

// Clears and frees page and result and sets both to null. Null is fine.
void release_session_pages(PageSession* session);

// As release_session_pages, but the pixel storage of page and result moves into
// page_spare and result_spare (whatever they held is freed first).
void recycle_session_pages(PageSession* session);

#endif  // ORVANE_FRAME_PAGE_SESSION_H
