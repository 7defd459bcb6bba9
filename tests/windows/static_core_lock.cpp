// Test programs on Windows link the library's static core, which has no entry point of its
// own. This creates the run lock when such a program starts and deletes it when it ends, as
// the core does by itself on Linux and orvane.dll does on process attach and detach.
#include "frame/library_lock.h"

namespace {

struct StaticCoreRunLock {
  StaticCoreRunLock() { library_run_lock_create(); }
  ~StaticCoreRunLock() { library_run_lock_delete(); }
  StaticCoreRunLock(const StaticCoreRunLock&) = delete;
  StaticCoreRunLock& operator=(const StaticCoreRunLock&) = delete;
};

StaticCoreRunLock g_static_core_run_lock;

}  // namespace
