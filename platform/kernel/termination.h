// A thread ended by TerminateThread never returns into its own code: the
// platform's waits, sleeps, polls, socket calls and critical sections park
// it for good instead. Private to the platform.
#pragma once

#include "kernel/types.h"

namespace qx {

// True when TerminateThread has ended the calling thread.
bool CurrentThreadTerminated();
// Parks the calling thread for good; what it owned was given up when it was
// ended, and again here in case it took something meanwhile.
[[noreturn]] void ParkTerminatedThread();
// Parks the calling thread for good when TerminateThread has ended it.
inline void ParkIfTerminated() {
  if (CurrentThreadTerminated()) ParkTerminatedThread();
}

// The bookkeeping of a thread that is ended, done by whoever ends it, at
// once: its mutexes are abandoned and its message queue goes.
void AbandonMutexesOf(DWORD tid);
void ForgetMessageQueueOf(DWORD tid);

}  // namespace qx
