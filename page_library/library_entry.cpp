// Entry point of the shared library. On Windows it creates the run lock when the library
// is attached to a process and deletes it when it is detached; elsewhere the core does
// that by itself when it is loaded (frame/library_lock.cpp).
#ifdef _WIN32
#include <windows.h>

#include "frame/library_lock.h"

BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) library_run_lock_create();
  if (reason == DLL_PROCESS_DETACH) library_run_lock_delete();
  return TRUE;
}
#endif
