#include <cstdlib>

#include "../kernel/alloc_switch.h"
#include "com/combase.h"

extern "C" {

// Task memory is the C heap: every module in the process shares it, so a
// block from one module is freed by any other.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return qx::AllocationRefused() ? nullptr : malloc(cb ? cb : 1); }

LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    free(pv);
    return nullptr;
  }
  return realloc(pv, cb);
}

void WINAPI CoTaskMemFree(LPVOID pv) { free(pv); }

}  // extern "C"
