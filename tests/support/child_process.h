// A bounded wait for a child process the test spawned: a child that does not
// end in time is killed (and reaped), so no test waits for ever.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace qxtest {

// True when the child ended within the limit, its status in *pStatus.
inline bool WaitForChild(pid_t pid, int* pStatus, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t done = 0;
  while ((done = waitpid(pid, pStatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done != 0) return true;
  kill(pid, SIGKILL);
  waitpid(pid, pStatus, 0);
  return false;
}

}  // namespace qxtest
