// A test's second process: this test program again, running one case; and a
// bounded wait for it: a child that does not end in time is killed (and
// reaped), so no test waits for ever. And a program of the build run to its
// end, its outputs caught, or started and left running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_bin.h"

extern char** environ;

namespace qxtest {

// This process's environment less the variables named in `drop` and those
// that `extra` sets, plus `extra` ("NAME=value").
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra,
                                                 const std::vector<std::string>& drop) {
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.compare(0, entry.find('='), name) == 0;
  };
  auto dropped = [&](const std::string& entry) {
    for (const std::string& d : drop)
      if (named(entry, d)) return true;
    for (const std::string& e : extra)
      if (named(entry, e.substr(0, e.find('=')))) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!dropped(*e)) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The strings as an exec call takes them, ended by a null; valid while the
// strings are.
inline std::vector<char*> ExecArray(std::vector<std::string>& strings) {
  std::vector<char*> array;
  for (std::string& s : strings) array.push_back(s.data());
  array.push_back(nullptr);
  return array;
}

// Runs the case `test` (Suite.Name) of the test program `program` in a new
// process, with this one's environment less the variables named in `drop`
// and plus `extra` ("NAME=value"). A shard's settings are always left out:
// the child runs its one case whichever shard started it. The pid, or -1.
inline pid_t SpawnCase(const std::string& program, const std::string& test, const std::vector<std::string>& extra,
                       const std::vector<std::string>& drop = {}) {
  std::vector<std::string> left = drop;
  left.insert(left.end(), {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"});
  std::vector<std::string> env = ChildEnvironment(extra, left);
  std::vector<char*> envp = ExecArray(env);
  std::vector<std::string> args = {program, "--gtest_filter=" + test};
  std::vector<char*> argv = ExecArray(args);
  pid_t pid = -1;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// The same, of this very program.
inline pid_t SpawnOwnCase(const std::string& test, const std::vector<std::string>& extra = {}) {
  const std::string self = ProgramPath();
  return self.empty() ? -1 : SpawnCase(self, test, extra);
}

// True when the child ended within the limit, its status in *pStatus;
// otherwise it is killed, with its process group when `group` says it leads
// one.
inline bool WaitForChild(pid_t pid, int* pStatus, std::chrono::milliseconds limit, bool group = false) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t done = 0;
  while ((done = waitpid(pid, pStatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done != 0) return true;
  kill(group ? -pid : pid, SIGKILL);
  waitpid(pid, pStatus, 0);
  return false;
}

// Spawns `argv` (argv[0] the program's path) with the environment that
// ChildEnvironment(extra, drop) makes, in a process group of its own, after
// `setUp` added its file actions (where the outputs go): its pid, or -1.
template <class SetUp>
pid_t SpawnInGroup(std::vector<std::string> argv, const std::vector<std::string>& extra,
                   const std::vector<std::string>& drop, SetUp setUp) {
  std::vector<std::string> env = ChildEnvironment(extra, drop);
  std::vector<char*> envp = ExecArray(env);
  std::vector<char*> argp = ExecArray(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  setUp(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Starts `argv` as SpawnInGroup does, its outputs going into the files
// `outPath` and `errPath`, and leaves it running: its pid, or -1. End it
// with WaitForChild(pid, &status, limit, true).
inline pid_t StartProgram(std::vector<std::string> argv, const std::vector<std::string>& extra,
                          const std::vector<std::string>& drop, const std::string& outPath,
                          const std::string& errPath) {
  return SpawnInGroup(std::move(argv), extra, drop, [&](posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_addopen(actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  });
}

// What a program run by RunProgram did: its exit code (-1 when it did not
// end by itself within the limit, or did not start) and its two outputs.
struct ProgramRun {
  int exitCode = -1;
  std::string out, err;
};

// Runs `argv` (argv[0] the program's path) with the environment that
// ChildEnvironment(extra, drop) makes, its outputs caught in files. It runs
// in a process group of its own, killed whole when it outlives `limit`
// (said at the end of `err`), so that a script's children go with it.
// With `cwd` it starts in that folder.
inline ProgramRun RunProgram(std::vector<std::string> argv, const std::vector<std::string>& extra,
                             const std::vector<std::string>& drop, std::chrono::milliseconds limit,
                             const std::string& cwd = "") {
  ProgramRun run;
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  if (!out || !err) {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    return run;
  }
  const pid_t pid = SpawnInGroup(std::move(argv), extra, drop, [&](posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_adddup2(actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(actions, fileno(err), 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(actions, cwd.c_str());
  });
  int status = 0;
  bool killed = false;
  if (pid > 0) {
    killed = !WaitForChild(pid, &status, limit, true);
    if (!killed && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  for (auto [file, text] : {std::pair{out, &run.out}, std::pair{err, &run.err}}) {
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text->append(buffer, n);
    std::fclose(file);
  }
  if (killed) run.err += "(killed after " + std::to_string(limit.count()) + " ms)";
  return run;
}

}  // namespace qxtest
