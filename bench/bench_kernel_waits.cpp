// The platform's events beside a bare std::condition_variable: a signal and
// its wake-up between two threads (two auto-reset events, ping-pong), and
// eight threads that each signal and take an event of their own. Each kernel
// object keeps its state under its own lock, so the eight threads do not
// meet one another: their rate grows with the processors as the bare ones'
// does. A critical section's uncontended take and give-back beside a
// std::mutex's. Prints each ratio last.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "baseline_ratio.h"
#include "kernel/sync.h"
#include "kernel/threads.h"

namespace {

struct PingPong {
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  volatile LONG stop = 0;
  ~PingPong() {
    CloseHandle(ping);
    CloseHandle(pong);
  }
};

DWORD WINAPI Echo(LPVOID p) {
  auto* pp = static_cast<PingPong*>(p);
  for (;;) {
    WaitForSingleObject(pp->ping, INFINITE);
    if (InterlockedCompareExchange(&pp->stop, 0, 0)) return 0;
    SetEvent(pp->pong);
  }
}

void BM_EventPingPong(benchmark::State& state) {
  PingPong pp;
  HANDLE echo = CreateThread(nullptr, 0, Echo, &pp, 0, nullptr);
  for (auto _ : state) {
    SetEvent(pp.ping);
    WaitForSingleObject(pp.pong, INFINITE);
  }
  InterlockedExchange(&pp.stop, 1);
  SetEvent(pp.ping);
  WaitForSingleObject(echo, INFINITE);
  CloseHandle(echo);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_ConditionVariablePingPong(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable ping, pong;
  bool pinged = false, ponged = false, stop = false;
  std::thread echo([&] {
    std::unique_lock<std::mutex> l(lock);
    for (;;) {
      ping.wait(l, [&] { return pinged || stop; });
      if (stop) return;
      pinged = false;
      ponged = true;
      pong.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> l(lock);
    pinged = true;
    ping.notify_one();
    pong.wait(l, [&] { return ponged; });
    ponged = false;
  }
  {
    std::lock_guard<std::mutex> l(lock);
    stop = true;
  }
  ping.notify_one();
  echo.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

// Each benchmark thread sets an auto-reset event of its own and takes it.
void BM_OwnEventEightThreads(benchmark::State& state) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    SetEvent(e);
    WaitForSingleObject(e, INFINITE);
  }
  CloseHandle(e);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnEventEightThreads)->Threads(8)->UseRealTime();

void BM_OwnConditionVariableEightThreads(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable cv;
  bool set = false;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> l(lock);
      set = true;
    }
    cv.notify_one();
    std::unique_lock<std::mutex> l(lock);
    cv.wait(l, [&] { return set; });
    set = false;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnConditionVariableEightThreads)->Threads(8)->UseRealTime();

// A critical section taken and given back by its only user, beside a
// std::mutex: the path nearly every take goes, where the check for an ended
// thread is all the platform adds.
void BM_CriticalSectionEnterLeave(benchmark::State& state) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  for (auto _ : state) {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSectionEnterLeave);

void BM_CriticalSectionTryEnterLeave(benchmark::State& state) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  for (auto _ : state) {
    if (TryEnterCriticalSection(&cs)) LeaveCriticalSection(&cs);
  }
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSectionTryEnterLeave);

void BM_StdMutexLockUnlock(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}
BENCHMARK(BM_StdMutexLockUnlock);

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_EventPingPong", "BM_ConditionVariablePingPong"},
                              {"BM_OwnEventEightThreads", "BM_OwnConditionVariableEightThreads"},
                              {"BM_CriticalSectionEnterLeave", "BM_StdMutexLockUnlock"},
                              {"BM_CriticalSectionTryEnterLeave", "BM_StdMutexLockUnlock"});
