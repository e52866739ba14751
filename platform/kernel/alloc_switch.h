// The allocators' side of the switch in kernel/alloc_failure.h.
#pragma once

#include <atomic>

namespace qx {

extern std::atomic<bool> g_bAllocationSwitchOn;
bool RefuseArmedAllocation();

// True when the test switch refuses the allocation about to be made.
inline bool AllocationRefused() {
  return g_bAllocationSwitchOn.load(std::memory_order_relaxed) && RefuseArmedAllocation();
}

}  // namespace qx
