#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "kernel/sync.h"
#include "kernel/threads.h"
#include "support/wait_until.h"

namespace {

DWORD WINAPI ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

DWORD WINAPI ReportId(LPVOID p) {
  *static_cast<std::atomic<DWORD>*>(p) = GetCurrentThreadId();
  return 0;
}

DWORD WINAPI ReportProcessId(LPVOID p) {
  *static_cast<std::atomic<DWORD>*>(p) = GetCurrentProcessId();
  return 0;
}

DWORD WINAPI ExitEarly(LPVOID) {
  ExitThread(42);
  return 1;  // never reached
}

DWORD WINAPI WaitForever(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

}  // namespace

TEST(Threads, HandsOutTheThreadIdAndTheExitCode) {
  std::atomic<DWORD> seen{0};
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, ReportId, &seen, 0, &id);
  ASSERT_NE(nullptr, h);
  EXPECT_NE(0u, id);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(h, 10000));
  EXPECT_EQ(id, seen.load());
  EXPECT_EQ(id, GetThreadId(h));
  EXPECT_TRUE(CloseHandle(h));

  struct Case {
    LPTHREAD_START_ROUTINE routine;
    uintptr_t parameter;
    DWORD code;
  } cases[] = {{ReturnParameter, 7, 7}, {ReturnParameter, 0xFFFFFFFE, 0xFFFFFFFE}, {ExitEarly, 0, 42}};
  for (const auto& c : cases) {
    HANDLE t = CreateThread(nullptr, 0, c.routine, reinterpret_cast<LPVOID>(c.parameter), 0, nullptr);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(c.code, code);
    CloseHandle(t);
  }
}

TEST(Threads, ARunningThreadIsStillActiveAndSuspendedOnesWaitForResume) {
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, WaitForever, gate, 0, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
  SetEvent(gate);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
  CloseHandle(t);

  std::atomic<DWORD> seen{0};
  DWORD id = 0;
  HANDLE s = CreateThread(nullptr, 0, ReportId, &seen, CREATE_SUSPENDED, &id);
  EXPECT_NE(0u, id);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(s, 50));
  EXPECT_EQ(0u, seen.load());
  EXPECT_EQ(1u, ResumeThread(s));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(s, 10000));
  EXPECT_EQ(id, seen.load());
  CloseHandle(s);
  CloseHandle(gate);
}

TEST(Threads, PriorityAcceptsTheWindowsLevelsOnly) {
  struct Case {
    int priority;
    bool accepted;
  } cases[] = {{THREAD_PRIORITY_TIME_CRITICAL, true}, {THREAD_PRIORITY_HIGHEST, true},
               {THREAD_PRIORITY_NORMAL, true},        {THREAD_PRIORITY_IDLE, true},
               {3, false},                            {-7, false}};
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, WaitForever, gate, 0, nullptr);
  for (const auto& c : cases) {
    EXPECT_EQ(c.accepted, SetThreadPriority(t, c.priority) != FALSE) << c.priority;
    if (c.accepted) {
      EXPECT_EQ(c.priority, GetThreadPriority(t));
    }
  }
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(THREAD_PRIORITY_ABOVE_NORMAL, GetThreadPriority(GetCurrentThread()));
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  SetEvent(gate);
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  CloseHandle(gate);
}

TEST(Threads, TerminateEndsAThreadBlockedInAWait) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, WaitForever, never, 0, nullptr);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(t, 20));
  EXPECT_TRUE(TerminateThread(t, 1));
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(1u, code);
  CloseHandle(t);
  CloseHandle(never);
}

// A thread ended while still suspended never runs, and its handle is
// signalled with the code it was ended with all the same.
TEST(Threads, TerminateEndsAThreadStillSuspended) {
  std::atomic<DWORD> ran{0};
  HANDLE t = CreateThread(nullptr, 0, ReportId, &ran, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(nullptr, t);
  EXPECT_TRUE(TerminateThread(t, 5));
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(5u, code);
  EXPECT_EQ(0u, ran.load());
  CloseHandle(t);
}

namespace {

// A thread that, ended by TerminateThread in its first wait, waits once
// more while its frames unwind (a destructor that waits for something).
struct UnwindingWait {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> tid{0};
  std::atomic<bool> unwinding{false};
  ~UnwindingWait() {
    CloseHandle(never);
    CloseHandle(release);
  }
};

DWORD WINAPI WaitAgainWhileUnwinding(LPVOID p) {
  auto* ctx = static_cast<UnwindingWait*>(p);
  struct WaitOnTheWayOut {
    UnwindingWait* ctx;
    ~WaitOnTheWayOut() {
      ctx->unwinding = true;
      WaitForSingleObject(ctx->release, 10000);
    }
  } onTheWayOut{ctx};
  ctx->tid = GetCurrentThreadId();
  WaitForSingleObject(ctx->never, INFINITE);
  return 0;
}

// The state letter of one of this process's threads ('S' asleep, 'R'
// running), or 0.
char ThreadState(DWORD tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[512] = {};
  const size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  const char* close = std::strrchr(line, ')');  // the name may hold anything but ends before it
  return n && close && close[1] == ' ' ? close[2] : 0;
}

}  // namespace

// A wait that the thread's unwinding makes after TerminateThread sleeps
// like any other: the cancellation it was woken for is taken once, not
// again at every look at its objects.
TEST(Threads, AWaitWhileATerminatedThreadUnwindsSleeps) {
  UnwindingWait ctx;
  HANDLE t = CreateThread(nullptr, 0, WaitAgainWhileUnwinding, &ctx, 0, nullptr);
  ASSERT_NE(nullptr, t);
  // Asleep in its first wait.
  ASSERT_TRUE(qxtest::WaitUntil([&] { return ctx.tid != 0 && ThreadState(ctx.tid) == 'S'; }));
  ASSERT_TRUE(TerminateThread(t, 3));
  // In its second wait, it sleeps rather than spins.
  EXPECT_TRUE(qxtest::WaitUntil([&] { return ctx.unwinding && ThreadState(ctx.tid) == 'S'; }))
      << (ctx.unwinding ? "the wait on the way out spun" : "the thread did not unwind");
  SetEvent(ctx.release);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(3u, code);
  CloseHandle(t);
}

TEST(Threads, ClosedHandlesAreRefused) {
  HANDLE t = CreateThread(nullptr, 0, ReturnParameter, nullptr, 0, nullptr);
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  DWORD code;
  EXPECT_FALSE(GetExitCodeThread(t, &code));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(t, 0));
  EXPECT_FALSE(CloseHandle(t));
}

// One id for every thread of the process, and the one its parent knows it by.
TEST(Process, IdIsSharedByItsThreadsAndKnownToItsParent) {
  std::atomic<DWORD> fromThread{0};
  HANDLE t = CreateThread(nullptr, 0, ReportProcessId, &fromThread, 0, nullptr);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
  CloseHandle(t);
  EXPECT_EQ(GetCurrentProcessId(), fromThread.load());

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DWORD id = GetCurrentProcessId();
    _exit(write(fds[1], &id, sizeof id) == sizeof id ? 0 : 1);
  }
  close(fds[1]);
  DWORD childId = 0;
  EXPECT_EQ(static_cast<ssize_t>(sizeof childId), read(fds[0], &childId, sizeof childId));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(static_cast<DWORD>(child), childId);
  EXPECT_NE(GetCurrentProcessId(), childId);
}
