// The library's process-wide run lock. It is created when the library is loaded (or, for
// the static core, when the program starts) and deleted when it is unloaded. Every
// analysis runs while holding it: the analysis keeps working storage in process-wide
// variables.
#ifndef ORVANE_FRAME_LIBRARY_LOCK_H
#define ORVANE_FRAME_LIBRARY_LOCK_H

#include "run_lock.h"

// The lock, or null before the library is loaded, after it is unloaded, or when the lock
// could not be created.
RunLock* library_run_lock();

// Create and delete the lock. On Linux a constructor and a destructor of the core call them
// when the library (or a program linking the static core) is loaded and unloaded; on
// Windows the library's entry point calls them on process attach and detach.
void library_run_lock_create();
void library_run_lock_delete();

// Holds the run lock for the lifetime of the guard.
class RunLockGuard {
 public:
  RunLockGuard() : lock_(library_run_lock()) { run_lock_enter(lock_); }
  ~RunLockGuard() { run_lock_leave(lock_); }
  RunLockGuard(const RunLockGuard&) = delete;
  RunLockGuard& operator=(const RunLockGuard&) = delete;

 private:
  RunLock* lock_;
};

#endif  // ORVANE_FRAME_LIBRARY_LOCK_H
