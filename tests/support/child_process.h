// A test's second process: this test program again, running one case; and a
// bounded wait for it: a child that does not end in time is killed (and
// reaped), so no test waits for ever.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_bin.h"

extern char** environ;

namespace qxtest {

// Runs the case `test` (Suite.Name) of the test program `program` in a new
// process, with this one's environment less the variables named in `drop`
// and plus `extra` ("NAME=value"). A shard's settings are always left out:
// the child runs its one case whichever shard started it. The pid, or -1.
inline pid_t SpawnCase(const std::string& program, const std::string& test, const std::vector<std::string>& extra,
                       const std::vector<std::string>& drop = {}) {
  auto dropped = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "GTEST_TOTAL_SHARDS" || name == "GTEST_SHARD_INDEX") return true;
    for (const std::string& d : drop)
      if (name == d) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!dropped(*e)) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {path.data(), filter.data(), nullptr};
  pid_t pid = -1;
  return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

// The same, of this very program.
inline pid_t SpawnOwnCase(const std::string& test, const std::vector<std::string>& extra = {}) {
  const std::string self = ProgramPath();
  return self.empty() ? -1 : SpawnCase(self, test, extra);
}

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
