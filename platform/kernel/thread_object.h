// The kernel object behind a thread handle. Private to the platform.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>

#include "object.h"

namespace qx {

// Its fields are read and changed under its own lock (ObjectLock).
class ThreadObject : public Waitable {
 public:
  static constexpr bool IsKind(ObjectKind kind) { return kind == ObjectKind::Thread; }
  ThreadObject() : Waitable(ObjectKind::Thread) {}
  bool IsSignaledLocked(DWORD) override { return finished_; }
  void ConsumeLocked(DWORD) override {}

  // Marks the thread finished and wakes its waiters; once only. Its code is
  // its own, or the one TerminateThread ended it with.
  void Finish(DWORD ownCode);

  DWORD id = 0;
  int priority = 0;  // as set by SetThreadPriority; scheduling stays the system's
  bool suspended = false;
  std::condition_variable resumed;  // under the object's lock
  DWORD exitCode = STILL_ACTIVE_CODE;
  DWORD terminateCode = 0;  // set with waitBlock.terminated
  WaitBlock waitBlock;  // the thread's waits sleep on it
  static constexpr DWORD STILL_ACTIVE_CODE = 259;

 private:
  bool finished_ = false;
};

// The calling thread's object; a thread we did not create gets one on first
// use, signalled when it ends.
std::shared_ptr<ThreadObject> CurrentThreadObject();

// Work run when a thread ends, on that thread, in reverse order of
// registration (message queues and abandoned mutexes clean up here).
void AtThreadExit(std::function<void()> work);

}  // namespace qx
