#include "alloc_switch.h"

#include "kernel/alloc_failure.h"

namespace qx {

std::atomic<bool> g_bAllocationSwitchOn{false};

namespace {
std::atomic<LONG> g_nAllowed{0};
std::atomic<LONG> g_nRefused{0};
}  // namespace

bool RefuseArmedAllocation() {
  if (g_nAllowed.fetch_sub(1, std::memory_order_relaxed) > 0) return false;
  g_nAllowed.store(0, std::memory_order_relaxed);  // no wrap however long a test runs
  g_nRefused.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace qx

extern "C" {

void QxFailAllocationsAfter(LONG nAllowed) {
  qx::g_bAllocationSwitchOn.store(false);
  qx::g_nRefused.store(0);
  qx::g_nAllowed.store(nAllowed);
  if (nAllowed >= 0) qx::g_bAllocationSwitchOn.store(true);
}

LONG QxRefusedAllocations(void) { return qx::g_nRefused.load(); }

}  // extern "C"
