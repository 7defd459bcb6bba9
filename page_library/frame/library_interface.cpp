// The five exports of the library.
#include "orvane.h"

#include "frame/allocator.h"
#include "frame/library_lock.h"
#include "frame/orientation_decision.h"
#include "frame/page_session.h"
#include "frame/status.h"

namespace {

void release_page(PageBitmap** page) {
  page_bitmap_clear(*page);
  zero_free(*page);
  *page = nullptr;
}

}  // namespace

void release_session_pages(PageSession* session) {
  if (session == nullptr) return;
  release_page(&session->page);
  release_page(&session->result);
}

extern "C" {

ORVANE_EXPORT PageSession* ORVANE_CALL Orvane_Init(const char* /*reserved1*/,
                                                   const char* /*reserved2*/) {
  return zero_alloc_array<PageSession>(1);
}

ORVANE_EXPORT void ORVANE_CALL Orvane_Done(PageSession* session) {
  if (session == nullptr) return;
  release_session_pages(session);
  release_analysis_workspace(&session->workspace);
  zero_free(session);
}

ORVANE_EXPORT int32_t ORVANE_CALL Orvane_Run(PageSession* session, HGLOBAL block) {
  if (session == nullptr) return STATUS_MISSING_ARGUMENT;
  // Without the lock no analysis may run: the stages share process-wide storage. The lock
  // is missing only when it could not be created or the library is being unloaded.
  if (library_run_lock() == nullptr) return STATUS_OUT_OF_MEMORY;
  RunLockGuard hold_run_lock;
  release_session_pages(session);
  session->input = block;
  session->page = page_bitmap_from_dib(block);
  if (session->page == nullptr) return STATUS_PAGE_NOT_ACCEPTED;
  session->result = zero_alloc_array<PageBitmap>(1);
  if (session->result == nullptr) return STATUS_OUT_OF_MEMORY;
  return correct_orientation(session->page, session->result, &session->workspace);
}

ORVANE_EXPORT HGLOBAL ORVANE_CALL Orvane_GetPortretImage(PageSession* session) {
  if (session == nullptr || session->result == nullptr) return nullptr;
  return page_bitmap_to_dib(session->result);
}

ORVANE_EXPORT HGLOBAL ORVANE_CALL Orvane_DestroyPortretImage(HGLOBAL block) {
  return GlobalFree(block);
}

}  // extern "C"
