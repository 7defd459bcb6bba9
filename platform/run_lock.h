// A process-wide mutual-exclusion lock with the semantics of a Windows critical section:
// created and deleted explicitly, re-entrant for the thread that holds it.
// On Windows it wraps a CRITICAL_SECTION; elsewhere a recursive mutex.
#ifndef ORVANE_PLATFORM_RUN_LOCK_H
#define ORVANE_PLATFORM_RUN_LOCK_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define RUN_LOCK_API
#else
#define RUN_LOCK_API __attribute__((visibility("default")))
#endif

typedef struct RunLock RunLock;

// Returns a new lock, or null when memory is short.
RUN_LOCK_API RunLock* run_lock_create(void);
// Waits until the calling thread holds the lock. A null lock does nothing.
RUN_LOCK_API void run_lock_enter(RunLock* lock);
// Releases one hold of the calling thread. A null lock does nothing.
RUN_LOCK_API void run_lock_leave(RunLock* lock);
// Frees the lock; it must not be held. A null lock does nothing.
RUN_LOCK_API void run_lock_delete(RunLock* lock);

#ifdef __cplusplus
}
#endif

#endif  // ORVANE_PLATFORM_RUN_LOCK_H
