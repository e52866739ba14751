#include "kernel/threads.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "message_queue.h"
#include "termination.h"
#include "thread_object.h"

namespace qx {
namespace {

// Work to run when the thread ends. Our own threads run it before their
// handle is signalled; other threads run it from the thread-local destructor.
struct ThreadExitList {
  std::vector<std::function<void()>> work;
  void RunAll() {
    while (!work.empty()) {
      auto w = std::move(work.back());
      work.pop_back();
      w();
    }
  }
  ~ThreadExitList() { RunAll(); }
};
thread_local ThreadExitList t_exitList;

struct StartBlock {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

// The current thread's object, for GetCurrentThread and ExitThread.
thread_local std::shared_ptr<ThreadObject> t_self;
// The wait block of the current thread's object, from its start (or the
// object's making) to the end of its exit work (plain data: valid whatever
// order thread-locals go in).
thread_local WaitBlock* t_waitBlock = nullptr;
// The object itself, alive as long as t_waitBlock is set (plain data too).
thread_local ThreadObject* t_selfObject = nullptr;
// The code the thread's own end gives it: its routine's result or
// ExitThread's.
thread_local DWORD t_exitCode = 0;

// Ends the thread's life in order when it ends by itself (return or
// ExitThread): exit work first, then the handle is signalled. A thread ended
// while still suspended comes here too, without having run.
struct FinishGuard {
  std::shared_ptr<ThreadObject> thread;
  ~FinishGuard() {
    t_exitList.RunAll();
    t_waitBlock = nullptr;
    t_selfObject = nullptr;
    thread->Finish(t_exitCode);
  }
};

void* ThreadMain(void* arg) {
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(arg));
  auto thread = start->thread;
  t_self = thread;
  t_selfObject = thread.get();
  t_waitBlock = &thread->waitBlock;
  FinishGuard guard{thread};
  {
    ObjectLock lock(*thread);
    thread->id = GetCurrentThreadId();
    thread->resumed.notify_all();
    thread->resumed.wait(lock.native(), [&] { return !thread->suspended || thread->waitBlock.terminated.load(); });
  }
  // Ended while still suspended: it never runs its routine.
  if (thread->waitBlock.terminated.load()) return nullptr;
  EnsureMessageQueue();
  t_exitCode = start->routine(start->parameter);
  return nullptr;
}

}  // namespace

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  if (!t_self) {
    // A thread we did not create: its object from its first use to its end.
    auto self = std::make_shared<ThreadObject>();
    self->id = GetCurrentThreadId();
    t_self = self;
    t_selfObject = self.get();
    t_waitBlock = &self->waitBlock;
    AtThreadExit([self] {
      t_waitBlock = nullptr;
      t_selfObject = nullptr;
      self->Finish(t_exitCode);
    });
  }
  return t_self;
}

bool CurrentThreadTerminated() { return t_waitBlock && t_waitBlock->terminated.load(std::memory_order_acquire); }

void ParkTerminatedThread() {
  const DWORD tid = GetCurrentThreadId();
  AbandonMutexesOf(tid);
  ForgetMessageQueueOf(tid);
  // Only now, with nothing of its own left to run, is it gone for its waiters.
  if (t_selfObject) t_selfObject->Finish(t_exitCode);
  for (;;) pause();
}

void ThreadObject::Finish(DWORD ownCode) {
  ObjectLock g(*this);
  if (finished_) return;
  exitCode = waitBlock.terminated.load(std::memory_order_acquire) ? terminateCode : ownCode;
  finished_ = true;
  NotifyLocked();
}

void AtThreadExit(std::function<void()> work) { t_exitList.work.push_back(std::move(work)); }

WaitBlock* CurrentThreadWaitBlock() { return t_waitBlock; }

}  // namespace qx

namespace {

// Resolves a thread handle, including the current-thread pseudo handle.
std::shared_ptr<qx::ThreadObject> ThreadFromHandle(HANDLE h) {
  if (h == GetCurrentThread()) return qx::CurrentThreadObject();
  return qx::LookupHandleAs<qx::ThreadObject>(h);
}

}  // namespace

extern "C" {

DWORD WINAPI GetCurrentThreadId(void) {
  static thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<qx::ThreadObject>();
  thread->suspended = (dwCreationFlags & CREATE_SUSPENDED) != 0;
  auto* start = new qx::StartBlock{thread, lpStartAddress, lpParameter};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (dwStackSize) pthread_attr_setstacksize(&attr, std::max<SIZE_T>(dwStackSize, 64 * 1024));
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The id is known only once the thread runs (a suspended one runs up to
  // its resume point); the creator waits for it, as Windows hands it out at once.
  pthread_t native;
  int rc = pthread_create(&native, &attr, qx::ThreadMain, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD id;
  {
    qx::ObjectLock lock(*thread);
    thread->resumed.wait(lock.native(), [&] { return thread->id != 0; });
    id = thread->id;
  }
  if (lpThreadId) *lpThreadId = id;
  return qx::AddHandle(thread);
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  qx::ObjectLock g(*thread);
  DWORD previous = thread->suspended ? 1 : 0;
  thread->suspended = false;
  thread->resumed.notify_all();
  return previous;
}

void WINAPI ExitThread(DWORD dwExitCode) {
  qx::t_exitCode = dwExitCode;
  pthread_exit(nullptr);
}

// Asynchronous, as on Windows: the thread is marked ended and woken from a
// platform wait. None of its frames is unwound: it never returns into its
// own code but parks for good at the platform's next wait, sleep, poll,
// socket call or critical section, and only then are its mutexes abandoned,
// its queue dropped and its handle signalled with the code (termination.h).
// A signalled handle so means the thread is gone; one that never calls into
// the platform again stays unsignalled. A thread that ends itself parks
// here, also when another thread ended it first (the first code stands).
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    qx::ObjectLock g(*thread);
    if (thread->IsSignaledLocked(0)) return TRUE;
    if (!thread->waitBlock.terminated.load()) {
      thread->terminateCode = dwExitCode;
      qx::MarkTerminated(&thread->waitBlock);
      thread->resumed.notify_all();  // one still suspended ends without running
    }
  }
  if (thread.get() == qx::t_selfObject) qx::ParkTerminatedThread();
  return TRUE;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread || !lpExitCode) {
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  qx::ObjectLock g(*thread);
  *lpExitCode = thread->IsSignaledLocked(0) ? thread->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  static const int kValid[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                               THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL,
                               THREAD_PRIORITY_HIGHEST,      THREAD_PRIORITY_TIME_CRITICAL};
  bool valid = false;
  for (int v : kValid) valid = valid || v == nPriority;
  if (!valid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  qx::ObjectLock g(*thread);
  thread->priority = nPriority;  // real-time classes need privileges we do not ask for
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  qx::ObjectLock g(*thread);
  return thread->priority;
}

DWORD WINAPI GetThreadId(HANDLE hThread) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  qx::ObjectLock g(*thread);
  return thread->id;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (qx::CurrentThreadWaitBlock()) {
    // A thread that TerminateThread can end sleeps where it can be woken.
    qx::ParkIfTerminated();
    if (dwMilliseconds == 0)
      sched_yield();
    else
      qx::WaitForObjects({}, false, dwMilliseconds);
    return;
  }
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) pause();
  }
  struct timespec ts = {static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

BOOL WINAPI SwitchToThread(void) { return sched_yield() == 0; }

}  // extern "C"
