#include "frame/library_lock.h"

#include <atomic>

namespace {

// The one process-wide run lock of the library.
std::atomic<RunLock*> g_run_lock{nullptr};

}  // namespace

RunLock* library_run_lock() { return g_run_lock.load(std::memory_order_acquire); }

void library_run_lock_create() {
  if (g_run_lock.load(std::memory_order_acquire) == nullptr) {
    g_run_lock.store(run_lock_create(), std::memory_order_release);
  }
}

void library_run_lock_delete() { run_lock_delete(g_run_lock.exchange(nullptr)); }

#ifndef _WIN32
namespace {

// Load and unload of liborvane.so, or start and end of a program linking the static core.
// This file is linked whenever anything takes the run lock.
__attribute__((constructor)) void create_run_lock_on_load() { library_run_lock_create(); }
__attribute__((destructor)) void delete_run_lock_on_unload() { library_run_lock_delete(); }

}  // namespace
#endif
