// A thread ended by TerminateThread never returns into its own code: the
// platform's waits, sleeps, polls, socket calls and critical sections park
// it for good instead. Private to the platform.
#pragma once

#include "kernel/types.h"

namespace qx {

// True when TerminateThread has ended the calling thread.
bool CurrentThreadTerminated();
// Parks the calling thread for good: it gives up its mutexes and queue, and
// only then is its handle signalled with the code it was ended with.
[[noreturn]] void ParkTerminatedThread();
// Parks the calling thread for good when TerminateThread has ended it.
inline void ParkIfTerminated() {
  if (CurrentThreadTerminated()) ParkTerminatedThread();
}

// The bookkeeping of a thread that ends: its mutexes are abandoned and its
// message queue goes.
void AbandonMutexesOf(DWORD tid);
void ForgetMessageQueueOf(DWORD tid);

}  // namespace qx
