// Runs trelbox-sim as a child process for one test or benchmark and points
// the driver's gateway settings at it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_bin.h"

extern char** environ;

namespace qxtest {

class TrelboxProcess {
 public:
  // Starts the simulator with `args`; false when it did not report ready.
  bool Start(std::vector<std::string> args) {
    std::string path = TestBin() + "/trelbox-sim";
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      pid_ = -1;
      return false;
    }
    std::string line;
    pollfd p = {out[0], POLLIN, 0};
    char c;
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1) line += c;
    close(out[0]);
    char address[64] = {};
    unsigned udp = 0, tcp = 0;
    if (std::sscanf(line.c_str(), "ready %63s %u %u", address, &udp, &tcp) != 3) return false;
    address_ = address;
    udpPort_ = udp;
    tcpPort_ = tcp;
    return true;
  }

  // Points the driver at this gateway.
  void Configure() const {
    setenv("QXFF_TRELBOX_BROADCAST", address_.c_str(), 1);
    setenv("QXFF_TRELBOX_UDP_PORT", std::to_string(udpPort_).c_str(), 1);
    setenv("QXFF_TRELBOX_TCP_PORT", std::to_string(tcpPort_).c_str(), 1);
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  ~TrelboxProcess() { Stop(); }

  const std::string& address() const { return address_; }
  // A number field of the simulator's /proc status ("VmSize", "Threads"); -1 when absent.
  long Status(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, field.size() + 1, field + ":") == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
  }
  unsigned tcpPort() const { return tcpPort_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  unsigned udpPort_ = 0;
  unsigned tcpPort_ = 0;
};

}  // namespace qxtest
