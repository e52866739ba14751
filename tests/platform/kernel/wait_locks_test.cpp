// Waits and signals from many threads at once, now that each kernel object
// keeps its state under a lock of its own: no wake-up is lost, a wait for
// several objects takes their locks in one order whatever order its handles
// come in, and a wait for all takes all or nothing. Every loop is bounded in
// count, every wait in time: a lost wake-up or a deadlock fails the wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/messages.h"
#include "kernel/sync.h"
#include "kernel/threads.h"

namespace {

constexpr DWORD kBound = 10000;  // ms: far beyond any wait that is answered

// Two threads hand a turn back and forth through two auto-reset events,
// the wake-up of one always racing the other's next wait.
TEST(WaitLocks, APingPongOfAutoResetEventsLosesNoWakeUp) {
  struct Pair {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> failures{0};
  } pair;
  constexpr int kRounds = 20000;
  std::thread echo([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (WaitForSingleObject(pair.ping, kBound) != WAIT_OBJECT_0) {
        ++pair.failures;
        return;
      }
      SetEvent(pair.pong);
    }
  });
  int answered = 0;
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(pair.ping);
    if (WaitForSingleObject(pair.pong, kBound) != WAIT_OBJECT_0) break;
    ++answered;
  }
  echo.join();
  EXPECT_EQ(kRounds, answered);
  EXPECT_EQ(0, pair.failures.load());
  CloseHandle(pair.ping);
  CloseHandle(pair.pong);
}

// Each thread waits for all of the same two mutexes, the handles given in
// opposite order by half of them: the locks are taken in one order, so no
// two waits block each other, and each owns both or neither.
TEST(WaitLocks, WaitsForAllInOppositeOrdersNeitherDeadlockNorShare) {
  HANDLE a = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE b = CreateMutexW(nullptr, FALSE, nullptr);
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  constexpr int kThreads = 4;
  constexpr int kRounds = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const HANDLE order[2][2] = {{a, b}, {b, a}};
      for (int i = 0; i < kRounds; ++i) {
        if (WaitForMultipleObjects(2, order[t % 2], TRUE, kBound) != WAIT_OBJECT_0) {
          ++failures;
          return;
        }
        if (inside.fetch_add(1) != 0) ++overlaps;
        inside.fetch_sub(1);
        ReleaseMutex(a);
        ReleaseMutex(b);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, overlaps.load());
  CloseHandle(a);
  CloseHandle(b);
}

// Eight threads each set and take an event of their own while a ninth
// waits for any of them and gives back what it took: no set is lost between
// the nine waits that race for it.
TEST(WaitLocks, ThreadsWithEventsOfTheirOwnRunSideBySide) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;
  HANDLE own[kThreads];
  for (auto& e : own) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> failures{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        SetEvent(own[t]);
        if (WaitForSingleObject(own[t], kBound) != WAIT_OBJECT_0) {
          ++failures;
          break;
        }
      }
      if (++finished == kThreads) SetEvent(done);
    });
  }
  // The watcher: any of the eight, or the end.
  HANDLE watched[kThreads + 1];
  for (int t = 0; t < kThreads; ++t) watched[t] = own[t];
  watched[kThreads] = done;
  for (;;) {
    const DWORD r = WaitForMultipleObjects(kThreads + 1, watched, FALSE, kBound);
    if (r == WAIT_OBJECT_0 + kThreads) break;
    if (r >= WAIT_OBJECT_0 + kThreads) {
      ++failures;
      break;
    }
    SetEvent(watched[r - WAIT_OBJECT_0]);  // the owner waits for it
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  for (auto& e : own) CloseHandle(e);
  CloseHandle(done);
}

// A wait for all of two semaphores takes one unit of each or none: the
// units taken and given back balance, with threads taking single units in
// between.
TEST(WaitLocks, AWaitForAllTakesEveryObjectOrNone) {
  HANDLE s[2] = {CreateSemaphoreW(nullptr, 2, 2, nullptr), CreateSemaphoreW(nullptr, 2, 2, nullptr)};
  std::atomic<int> failures{0};
  constexpr int kRounds = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (WaitForMultipleObjects(2, s, TRUE, kBound) != WAIT_OBJECT_0) {
          ++failures;
          return;
        }
        if (!ReleaseSemaphore(s[0], 1, nullptr) || !ReleaseSemaphore(s[1], 1, nullptr)) ++failures;
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (WaitForSingleObject(s[t], kBound) != WAIT_OBJECT_0) {
          ++failures;
          return;
        }
        if (!ReleaseSemaphore(s[t], 1, nullptr)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  // Both are full again: a release beyond the maximum fails.
  for (HANDLE h : s) {
    EXPECT_FALSE(ReleaseSemaphore(h, 1, nullptr));
    CloseHandle(h);
  }
}

// Posts from several threads wake a thread that waits for its queue and an
// event at once; every message arrives.
TEST(WaitLocks, PostsFromManyThreadsWakeAMessageWait) {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const DWORD self = GetCurrentThreadId();
  constexpr int kPosters = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([self] {
      for (int i = 0; i < kEach; ++i) {
        // A full queue refuses; the post is tried again once room is made.
        while (!PostThreadMessageW(self, WM_USER, 0, 0)) std::this_thread::yield();
      }
    });
  }
  int received = 0;
  while (received < kPosters * kEach) {
    const DWORD r = MsgWaitForMultipleObjects(1, &never, FALSE, kBound, QS_ALLINPUT);
    if (r != WAIT_OBJECT_0 + 1) break;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ++received;
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(kPosters * kEach, received);
  CloseHandle(never);
}

}  // namespace
