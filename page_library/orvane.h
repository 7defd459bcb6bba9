/* orvane: puts scanned bilevel pages the right way up.
 *
 * A caller opens a session, hands it one 1-bit page as a packed device-independent bitmap
 * (40-byte header, two palette entries, pixel rows from byte 48) in a movable global memory
 * block, and fetches the page back as a new block: turned by half a turn when the library
 * finds it upside down, an exact copy otherwise.
 *
 * Calling order: Orvane_Init, Orvane_Run, Orvane_GetPortretImage (any number of times),
 * Orvane_DestroyPortretImage for each block fetched, Orvane_Done. A fetched block does not
 * depend on the session and may be released before or after Orvane_Done.
 *
 * Ink is taken to be the 0 bits only when palette entry 0 is exactly black (0, 0, 0): a
 * near-black entry 0 such as (1, 1, 1) makes the library take the 1 bits (the paper of such a
 * palette) for ink, so that it analyses the page's negative and a page it hands back has
 * entry 0 white and entry 1 black, its colours inverted.
 *
 * Status codes of Orvane_Run: 0 success; 1 out of memory; 2 page not accepted (not 1 bit
 * per pixel, a header other than the 40-byte one, compressed rows, a block that cannot be
 * locked or is too short); 3 null session; 4 nothing to analyse (no ink, or no component
 * large enough to be text).
 *
 * Runs of all sessions are serialised by one process-wide lock. A session must not be used
 * from two threads at once.
 */
#ifndef ORVANE_H
#define ORVANE_H

#include <stdint.h>

#include "global_memory.h"

#ifdef _WIN32
#define ORVANE_CALL __stdcall
#ifdef ORVANE_BUILDING_LIBRARY
#define ORVANE_EXPORT
#else
#define ORVANE_EXPORT __declspec(dllimport)
#endif
#else
#define ORVANE_CALL
#define ORVANE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PageSession PageSession;

/* Opens a session. Both arguments are reserved and not read (pass null).
 * Returns the session, or null when memory is short. */
ORVANE_EXPORT PageSession* ORVANE_CALL Orvane_Init(const char* reserved1, const char* reserved2);

/* Ends a session and frees what it holds. Null does nothing. Blocks fetched from the
 * session stay valid. The block handed to Orvane_Run is neither unlocked nor freed. */
ORVANE_EXPORT void ORVANE_CALL Orvane_Done(PageSession* session);

/* Analyses the 1-bit page in block and keeps the corrected page in the session, replacing
 * the result of an earlier run. The block is only read; it stays the caller's, unchanged
 * and with its lock count as before. Returns the status (see above). */
ORVANE_EXPORT int32_t ORVANE_CALL Orvane_Run(PageSession* session, HGLOBAL block);

/* Returns a new movable block holding the corrected page as a packed bottom-up DIB, or
 * null (null session, no result, no memory). After a failed analysis the block holds a
 * header of a 0 by 0 page only. The caller owns the block. */
ORVANE_EXPORT HGLOBAL ORVANE_CALL Orvane_GetPortretImage(PageSession* session);

/* Frees a block fetched with Orvane_GetPortretImage. Returns null on success, the handle
 * itself on failure. */
ORVANE_EXPORT HGLOBAL ORVANE_CALL Orvane_DestroyPortretImage(HGLOBAL block);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_H */
