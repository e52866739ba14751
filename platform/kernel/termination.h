// A thread ended by TerminateThread never returns into its own code: the
// platform's waits, sleeps, polls, socket calls and critical sections park
// it for good instead. Private to the platform.
#pragma once

#include <atomic>

#include "kernel/types.h"

namespace qx {

// Set for good once TerminateThread has ended any thread of the process.
// Until then no caller can be an ended thread, so the critical sections'
// fast paths look at this alone instead of at the caller's own mark.
extern std::atomic<bool> g_anyThreadTerminated;

// True when TerminateThread has ended the calling thread.
bool CurrentThreadTerminated();
// Parks the calling thread for good: it gives up its mutexes and queue, and
// only then is its handle signalled with the code it was ended with.
[[noreturn]] void ParkTerminatedThread();
// Parks the calling thread for good when TerminateThread has ended it.
inline void ParkIfTerminated() {
  if (CurrentThreadTerminated()) ParkTerminatedThread();
}
// The same for a caller that polls: a mark set meanwhile is seen at a later
// call, as a mark set just after the look would be anyway.
inline void ParkIfTerminatedPolling() {
  if (g_anyThreadTerminated.load(std::memory_order_relaxed)) ParkIfTerminated();
}

// The bookkeeping of a thread that ends: its mutexes are abandoned and its
// message queue goes.
void AbandonMutexesOf(DWORD tid);
void ForgetMessageQueueOf(DWORD tid);

}  // namespace qx
