// The five exports of the library.
#include "orvane.h"

#include "frame/allocator.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "frame/page_session.h"
#include "frame/status.h"

// The exports' status codes, as orvane.h names them, are the library's own.
static_assert(ORVANE_STATUS_OK == STATUS_OK && ORVANE_STATUS_OUT_OF_MEMORY == STATUS_OUT_OF_MEMORY &&
                  ORVANE_STATUS_PAGE_NOT_ACCEPTED == STATUS_PAGE_NOT_ACCEPTED &&
                  ORVANE_STATUS_NO_SESSION == STATUS_MISSING_ARGUMENT &&
                  ORVANE_STATUS_NOTHING_TO_ANALYSE == STATUS_NOTHING_TO_ANALYSE,
              "orvane.h and frame/status.h name the same codes");

namespace {

void release_page(PageBitmap** page) {
  page_bitmap_clear(*page);
  zero_free(*page);
  *page = nullptr;
}

// Moves the page's pixel storage into spare and frees the rest of the page.
void recycle_page(PageBitmap** page, KeptBlock* spare) {
  release_kept_block(spare);
  if (*page != nullptr && (*page)->pixels != nullptr) {
    spare->data = (*page)->pixels;
    spare->bytes = (*page)->byte_size;
    (*page)->pixels = nullptr;
  }
  release_page(page);
}

// The spares that the run's import and result did not take are freed.
void release_spares(PageSession* session) {
  release_kept_block(&session->page_spare);
  release_kept_block(&session->result_spare);
}

}  // namespace

void release_session_pages(PageSession* session) {
  if (session == nullptr) return;
  release_page(&session->page);
  release_page(&session->result);
}

void recycle_session_pages(PageSession* session) {
  if (session == nullptr) return;
  recycle_page(&session->page, &session->page_spare);
  recycle_page(&session->result, &session->result_spare);
}

extern "C" {

ORVANE_EXPORT PageSession* ORVANE_CALL Orvane_Init(const char* /*reserved1*/,
                                                   const char* /*reserved2*/) {
  return zero_alloc_array<PageSession>(1);
}

ORVANE_EXPORT void ORVANE_CALL Orvane_Done(PageSession* session) {
  if (session == nullptr) return;
  release_session_pages(session);
  release_spares(session);
  release_analysis_workspace(&session->workspace);
  zero_free(session);
}

ORVANE_EXPORT int32_t ORVANE_CALL Orvane_Run(PageSession* session, HGLOBAL block) {
  if (session == nullptr) return STATUS_MISSING_ARGUMENT;
  // Without the lock no analysis may run: the stages share process-wide storage. The lock
  // is missing only when it could not be created or the library is being unloaded.
  if (library_run_lock() == nullptr) return STATUS_OUT_OF_MEMORY;
  RunLockGuard hold_run_lock;
  // The last run's page and result go; their pixel storage serves this run's page and result
  // when the sizes are the same, instead of going back to the C library and being faulted in
  // anew. Storage that is not taken is freed before the run returns.
  recycle_session_pages(session);
  session->input = block;
  int32_t status = STATUS_OK;
  session->page = page_bitmap_from_dib(block, &session->page_spare);
  if (session->page == nullptr) {
    status = STATUS_PAGE_NOT_ACCEPTED;
  } else {
    session->result = zero_alloc_array<PageBitmap>(1);
    AnalysisWorkspace* workspace = session->has_run ? &session->workspace : nullptr;
    status = session->result == nullptr
                 ? STATUS_OUT_OF_MEMORY
                 : correct_orientation(session->page, session->result, workspace,
                                       &session->result_spare);
  }
  session->has_run = true;
  release_spares(session);
  return status;
}

ORVANE_EXPORT HGLOBAL ORVANE_CALL Orvane_GetPortretImage(PageSession* session) {
  if (session == nullptr || session->result == nullptr) return nullptr;
  return page_bitmap_to_dib(session->result);
}

ORVANE_EXPORT HGLOBAL ORVANE_CALL Orvane_DestroyPortretImage(HGLOBAL block) {
  return GlobalFree(block);
}

}  // extern "C"
