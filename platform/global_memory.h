// Movable global memory blocks, the form in which pages cross between the page library,
// the imaging kit and the viewer.
//
// On Windows this is the system's own global memory API. Elsewhere it is a small
// stand-in with the same contract:
//   - A handle is an opaque value, not a pointer. A block's bytes are reached only through
//     GlobalLock, which returns null for a null, freed, stale or made-up handle.
//   - Locks count. GlobalUnlock returns non-zero while the block stays locked and zero once
//     the count reaches 0 (or when the block was not locked or the handle is bad).
//   - GlobalFree returns null on success and the handle itself when it refuses it.
//   - GlobalSize returns the size asked for at allocation, or 0 for a bad handle.
//   - GlobalFlags returns the lock count in its low byte (GMEM_LOCKCOUNT), or
//     GMEM_INVALID_HANDLE for a bad handle.
//   - Blocks are always zero-filled; every flag value is accepted.
//   - A handle is made of a slot number and that slot's generation, so a freed handle is
//     refused even after its slot is given to a new block. All calls are thread-safe.
// The stand-in lives in one shared library, so a handle made in one module is valid in
// every other module of the process.
#ifndef ORVANE_PLATFORM_GLOBAL_MEMORY_H
#define ORVANE_PLATFORM_GLOBAL_MEMORY_H

#ifdef _WIN32
#include <windows.h>
#else

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HGLOBAL;
typedef void* LPVOID;
typedef unsigned int UINT;
typedef int BOOL;
typedef size_t SIZE_T;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_INVALID_HANDLE 0x8000

#define PLATFORM_API __attribute__((visibility("default")))

PLATFORM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
PLATFORM_API LPVOID GlobalLock(HGLOBAL block);
PLATFORM_API BOOL GlobalUnlock(HGLOBAL block);
PLATFORM_API HGLOBAL GlobalFree(HGLOBAL block);
PLATFORM_API SIZE_T GlobalSize(HGLOBAL block);
PLATFORM_API UINT GlobalFlags(HGLOBAL block);

#ifdef __cplusplus
}
#endif

#endif  // _WIN32
#endif  // ORVANE_PLATFORM_GLOBAL_MEMORY_H
