// A bounded wait for a condition that another thread makes true.
#pragma once

#include <functional>

#include "kernel/threads.h"

namespace qxtest {

// Polls every 5 ms until done() holds or nMs have passed; the last answer.
inline bool WaitUntil(const std::function<bool()>& done, int nMs = 10000) {
  for (int i = 0; i < nMs / 5; ++i) {
    if (done()) return true;
    Sleep(5);
  }
  return done();
}

}  // namespace qxtest
