/*
 * Implements the run lock twice: on Windows a RunLock wraps a CRITICAL_SECTION, initialised on
 * create and deleted before freeing; elsewhere a std::recursive_mutex, so the holding thread may
 * re-enter. Every call but create treats a null lock as nothing to do.
 */
#include "run_lock.h"

#include <new>

#ifdef _WIN32
#include <windows.h>
struct RunLock {
  CRITICAL_SECTION section;
};
extern "C" {
RunLock* run_lock_create(void) {
  // nothrow new gives null on short memory, which create passes on.
  RunLock* lock = new (std::nothrow) RunLock;
  if (lock != nullptr) InitializeCriticalSection(&lock->section);
  return lock;
}
void run_lock_enter(RunLock* lock) {
  if (lock != nullptr) EnterCriticalSection(&lock->section);
}
void run_lock_leave(RunLock* lock) {
  if (lock != nullptr) LeaveCriticalSection(&lock->section);
}
void run_lock_delete(RunLock* lock) {
  if (lock == nullptr) return;
  DeleteCriticalSection(&lock->section);
  delete lock;
}
}
#else
#include <mutex>
struct RunLock {
  std::recursive_mutex mutex;
};
extern "C" {
RunLock* run_lock_create(void) { return new (std::nothrow) RunLock; }
void run_lock_enter(RunLock* lock) {
  if (lock != nullptr) lock->mutex.lock();
}
void run_lock_leave(RunLock* lock) {
  if (lock != nullptr) lock->mutex.unlock();
}
void run_lock_delete(RunLock* lock) { delete lock; }
}
#endif
