// Several threads closing one handle at the same moment.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "qxFFdrv.h"

namespace drivertest {

// The results of `closers` threads that call qxFF_CloseDevice(h) together,
// sorted.
inline std::vector<int32_t> RaceCloses(int32_t h, int closers = 3) {
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  std::vector<int32_t> results(static_cast<size_t>(closers), -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < closers; ++i)
    threads.emplace_back([&, i] {
      ready++;
      while (!go.load()) std::this_thread::yield();
      results[static_cast<size_t>(i)] = qxFF_CloseDevice(h);
    });
  while (ready.load() < closers) std::this_thread::yield();
  go = true;
  for (auto& t : threads) t.join();
  std::sort(results.begin(), results.end());
  return results;
}

}  // namespace drivertest
