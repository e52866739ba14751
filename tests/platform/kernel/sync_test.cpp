#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "kernel/messages.h"
#include "kernel/sync.h"
#include "kernel/threads.h"

#include "support/child_process.h"

namespace {

constexpr int kBusyThreads = 4;

// Runs `work` on kBusyThreads threads at once; true when all ended within a
// minute.
bool RunOnBusyThreads(LPTHREAD_START_ROUTINE work, LPVOID shared) {
  HANDLE threads[kBusyThreads];
  for (auto& t : threads) t = CreateThread(nullptr, 0, work, shared, 0, nullptr);
  const bool ended = WaitForMultipleObjects(kBusyThreads, threads, TRUE, 60000) == WAIT_OBJECT_0;
  for (auto& t : threads) CloseHandle(t);
  return ended;
}

}  // namespace

TEST(Events, ManualAndAutoResetAnswerWaitsAsOnWindows) {
  struct Case {
    BOOL manual;
    BOOL initial;
    DWORD first;
    DWORD second;
  } cases[] = {
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // stays signalled
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // one wait takes it
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const auto& c : cases) {
    HANDLE e = CreateEventW(nullptr, c.manual, c.initial, nullptr);
    EXPECT_EQ(c.first, WaitForSingleObject(e, 0));
    EXPECT_EQ(c.second, WaitForSingleObject(e, 0));
    SetEvent(e);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(e, 0));
    ResetEvent(e);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(e, 0));
    CloseHandle(e);
  }
}

TEST(Events, WaitForAnyGivesTheLowestSignalledIndexAndAllWaitsForEvery) {
  HANDLE e[3];
  for (auto& h : e) h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetEvent(e[2]);
  SetEvent(e[1]);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0 + 1), WaitForMultipleObjects(3, e, FALSE, 0));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0 + 2), WaitForMultipleObjects(3, e, FALSE, 0));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForMultipleObjects(3, e, FALSE, 10));

  SetEvent(e[0]);
  SetEvent(e[2]);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForMultipleObjects(3, e, TRUE, 10));
  // A wait for all that fails takes nothing.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(e[0], 0));
  SetEvent(e[0]);
  SetEvent(e[1]);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForMultipleObjects(3, e, TRUE, 0));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForMultipleObjects(3, e, FALSE, 0));
  for (auto& h : e) CloseHandle(h);
}

TEST(Events, ASetFromAnotherThreadWakesTheWaiter) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        Sleep(20);
        SetEvent(static_cast<HANDLE>(p));
        return 0;
      },
      e, 0, nullptr);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(e, 10000));
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  CloseHandle(e);
}

TEST(Events, NamesGiveTheSameObjectWithinTheProcess) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, L"qx-test-manual-name");
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, L"qx-test-manual-name");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  HANDLE c = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"qx-test-manual-name");
  ASSERT_NE(nullptr, c);
  SetEvent(b);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(a, 0));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(c, 0));
  HANDLE m = CreateMutexW(nullptr, FALSE, L"qx-test-manual-name");
  EXPECT_EQ(nullptr, m);  // the name belongs to an event
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  for (HANDLE h : {a, b, c}) CloseHandle(h);
  EXPECT_EQ(nullptr, OpenEventW(EVENT_ALL_ACCESS, FALSE, L"qx-test-manual-name"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(Mutexes, AreRecursiveOwnedAndAbandonedWithTheirThread) {
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(m, 0));  // owner enters again
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());

  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), 0); }, m, 0, nullptr);
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  EXPECT_EQ(static_cast<DWORD>(WAIT_ABANDONED_0), WaitForSingleObject(m, 10000));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

// The thread makes its message queue before it first owns a mutex, so its
// exit work is registered before its set of owned mutexes exists; the end of
// a thread the kernel did not start still abandons the mutex.
TEST(Mutexes, AreAbandonedByAnyThreadThatEndsOwningThem) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  std::thread owner([m] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    WaitForSingleObject(m, 0);
  });
  owner.join();
  EXPECT_EQ(static_cast<DWORD>(WAIT_ABANDONED_0), WaitForSingleObject(m, 10000));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(Semaphores, CountUpToTheirMaximum) {
  HANDLE s = CreateSemaphoreW(nullptr, 1, 2, nullptr);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(s, 0));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(s, 0));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(0, previous);
  // Past the maximum: Windows' error, and the count stays.
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TOO_MANY_POSTS), GetLastError());
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(s, 0));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(s, 0));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(s, 0));
  EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 3, 2, nullptr));
  CloseHandle(s);
}

TEST(CriticalSections, AreRecursiveAndExcludeOtherThreads) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  std::atomic<int> entered{-1};
  struct Args {
    CRITICAL_SECTION* cs;
    std::atomic<int>* entered;
  } args{&cs, &entered};
  auto probe = [](LPVOID p) -> DWORD {
    auto* a = static_cast<Args*>(p);
    BOOL got = TryEnterCriticalSection(a->cs);
    if (got) LeaveCriticalSection(a->cs);
    *a->entered = got;
    return 0;
  };
  HANDLE t = CreateThread(nullptr, 0, probe, &args, 0, nullptr);
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  EXPECT_EQ(0, entered.load());
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  t = CreateThread(nullptr, 0, probe, &args, 0, nullptr);
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  EXPECT_EQ(1, entered.load());
  DeleteCriticalSection(&cs);
}

// Threads that wait for a critical section sleep until its holder leaves it:
// a count that only its holders touch loses nothing, and each entry nests.
TEST(CriticalSections, LetWaitingThreadsInOneAtATime) {
  constexpr int kRounds = 20000;
  struct Shared {
    CRITICAL_SECTION cs;
    long count = 0;  // no atomic: the section alone guards it
  } shared;
  InitializeCriticalSection(&shared.cs);
  auto work = [](LPVOID p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    for (int i = 0; i < kRounds; ++i) {
      EnterCriticalSection(&s->cs);
      EnterCriticalSection(&s->cs);
      const long seen = s->count;
      if (i % 1000 == 0) Sleep(1);  // held across a sleep: the others wait on the word
      s->count = seen + 1;
      LeaveCriticalSection(&s->cs);
      LeaveCriticalSection(&s->cs);
    }
    return 0;
  };
  ASSERT_TRUE(RunOnBusyThreads(work, &shared));
  EXPECT_EQ(kBusyThreads * kRounds, shared.count);
  EXPECT_TRUE(TryEnterCriticalSection(&shared.cs));  // every thread left it whole
  LeaveCriticalSection(&shared.cs);
  DeleteCriticalSection(&shared.cs);
}

// Windows' results: the new value from increment and decrement, the old one
// from the others; a compare-exchange stores only on a match.
TEST(Interlocked, ReturnWhatWindowsReturnsAndWrapAround) {
  struct Case32 {
    const char* what;
    LONG start;
    LONG (*op)(volatile LONG*);
    LONG returned;
    LONG after;
  } cases32[] = {
      {"increment", 1, [](volatile LONG* p) { return InterlockedIncrement(p); }, 2, 2},
      {"increment past the top", INT32_MAX, [](volatile LONG* p) { return InterlockedIncrement(p); }, INT32_MIN,
       INT32_MIN},
      {"decrement below zero", 0, [](volatile LONG* p) { return InterlockedDecrement(p); }, -1, -1},
      {"exchange", 5, [](volatile LONG* p) { return InterlockedExchange(p, 9); }, 5, 9},
      {"exchange-add", 5, [](volatile LONG* p) { return InterlockedExchangeAdd(p, -7); }, 5, -2},
      {"compare-exchange, match", 5, [](volatile LONG* p) { return InterlockedCompareExchange(p, 9, 5); }, 5, 9},
      {"compare-exchange, no match", 5, [](volatile LONG* p) { return InterlockedCompareExchange(p, 9, 4); }, 5, 5},
  };
  for (const auto& c : cases32) {
    volatile LONG v = c.start;
    EXPECT_EQ(c.returned, c.op(&v)) << c.what;
    EXPECT_EQ(c.after, v) << c.what;
  }

  struct Case64 {
    const char* what;
    LONGLONG start;
    LONGLONG (*op)(volatile LONGLONG*);
    LONGLONG returned;
    LONGLONG after;
  } cases64[] = {
      {"increment past 32 bits", 0xFFFFFFFFLL, [](volatile LONGLONG* p) { return InterlockedIncrement64(p); },
       0x100000000LL, 0x100000000LL},
      {"decrement below 32 bits", 0x100000000LL, [](volatile LONGLONG* p) { return InterlockedDecrement64(p); },
       0xFFFFFFFFLL, 0xFFFFFFFFLL},
      {"exchange", 1, [](volatile LONGLONG* p) { return InterlockedExchange64(p, 1LL << 40); }, 1, 1LL << 40},
      {"compare-exchange, match", 1LL << 40,
       [](volatile LONGLONG* p) { return InterlockedCompareExchange64(p, 3, 1LL << 40); }, 1LL << 40, 3},
      {"compare-exchange, no match", 1LL << 40,
       [](volatile LONGLONG* p) { return InterlockedCompareExchange64(p, 3, 1); }, 1LL << 40, 1LL << 40},
  };
  for (const auto& c : cases64) {
    volatile LONGLONG v = c.start;
    EXPECT_EQ(c.returned, c.op(&v)) << c.what;
    EXPECT_EQ(c.after, v) << c.what;
  }

  int a = 0, b = 0;
  PVOID volatile p = &a;
  EXPECT_EQ(&a, InterlockedCompareExchangePointer(&p, &b, nullptr));
  EXPECT_EQ(&a, p);
  EXPECT_EQ(&a, InterlockedCompareExchangePointer(&p, &b, &a));
  EXPECT_EQ(&b, InterlockedExchangePointer(&p, nullptr));
  EXPECT_EQ(nullptr, p);
}

TEST(Interlocked, CountsFromManyThreadsLoseNothing) {
  constexpr int kRounds = 10000;
  struct Shared {
    volatile LONG count = 0;
    volatile LONGLONG count64 = 0;
  } shared;
  auto work = [](LPVOID p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    for (int i = 0; i < kRounds; ++i) {
      InterlockedIncrement(&s->count);
      InterlockedExchangeAdd(&s->count, 2);
      InterlockedDecrement64(&s->count64);
    }
    return 0;
  };
  ASSERT_TRUE(RunOnBusyThreads(work, &shared));
  EXPECT_EQ(kBusyThreads * kRounds * 3, shared.count);
  EXPECT_EQ(-static_cast<LONGLONG>(kBusyThreads) * kRounds, shared.count64);
}

namespace {

// Unique to the test process (the holder is given its parent's name), so
// that test runs side by side do not share the lock.
std::string OpenerName() {
  const char* name = getenv("QX_TEST_HOLDER_LOCK");
  return name ? name : "qx-test-opener-lock-" + std::to_string(getpid());
}

// Runs this test program again as a second process that takes the opener
// lock and holds it until it is killed.
pid_t StartHolder(int* readyFd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = qxtest::SpawnOwnCase(
      "CrossProcess.HolderBody",
      {"QX_TEST_HOLDER_FD=" + std::to_string(fds[1]), "QX_TEST_HOLDER_LOCK=" + OpenerName()});
  close(fds[1]);
  *readyFd = fds[0];
  return pid;
}

}  // namespace

TEST(CrossProcess, HolderBody) {
  const char* fd = getenv("QX_TEST_HOLDER_FD");
  if (!fd) GTEST_SKIP() << "runs only as the second process of NamedAutoResetEventIsALockBetweenProcesses";
  HANDLE h = CreateEventA(nullptr, FALSE, TRUE, OpenerName().c_str());
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(h, 100));
  ASSERT_EQ(1, write(atoi(fd), "x", 1));
  Sleep(60000);  // killed by the first process long before
}

TEST(CrossProcess, NamedAutoResetEventIsALockBetweenProcesses) {
  int ready = -1;
  pid_t holder = StartHolder(&ready);
  ASSERT_GT(holder, 0);
  char c;
  ASSERT_EQ(1, read(ready, &c, 1));  // the holder has taken the lock
  close(ready);

  HANDLE h = CreateEventA(nullptr, FALSE, TRUE, OpenerName().c_str());
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(h, 100));

  kill(holder, SIGKILL);
  int status;
  waitpid(holder, &status, 0);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(h, 100));
  // Held here now: a second wait times out until we give it back.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(h, 10));
  SetEvent(h);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(h, 100));
  SetEvent(h);
  CloseHandle(h);
}
