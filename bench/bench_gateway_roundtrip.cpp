// A command and report round trip through the driver library and trelbox-sim
// on loopback, beside a bare TCP ping-pong that moves the same bytes: the
// command (8 + 256 bytes out, 8 back) and the report (8 out, 8 + 256 back).
// After both it prints the driver's rate as a share of the bare one: the
// bare round trip's time over the driver's ("ratio BM_BareTcpPingPong /
// BM_DriverRoundTrip"; the goal is at least 0.8), last. Each reports the
// thread switches per round trip ("switches": voluntary and forced, of every
// thread on both sides, trelbox-sim included; the goal is at most 6), and
// of them the caller's and trelbox-sim's ("caller", "peer").
//
// QXFF_BENCH_CPUS="a,b" places the threads instead of the scheduler: the
// driver's caller on processor a, its connection thread and trelbox-sim on b,
// and both ends of the bare ping-pong on b, each side's best placement.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "baseline_ratio.h"
#include "qxFFdrv.h"
#include "support/ff_frames.h"
#include "support/test_bin.h"
#include "support/trelbox_process.h"

namespace {

struct Placement {
  int caller = -1;  // the driver's caller
  int peer = -1;    // the connection thread with trelbox-sim, and the bare ping-pong
};

Placement ReadPlacement() {
  Placement p;
  const char* cpus = std::getenv("QXFF_BENCH_CPUS");
  if (!cpus || std::sscanf(cpus, "%d,%d", &p.caller, &p.peer) != 2) return Placement{};
  return p;
}

// Keeps the calling thread, and the threads and processes it starts from now
// on, to one processor; -1 leaves it to the scheduler.
void PinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The thread switches, voluntary and forced, of the task whose /proc folder is `task`.
long long Switches(const std::string& task) {
  long long total = 0;
  std::ifstream status(task + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      total += std::atoll(line.c_str() + line.find(':') + 1);
  return total;
}

// The same of every thread of process `pid`.
long long SwitchesOfProcess(pid_t pid) {
  long long total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    total += Switches(task.path().string());
  return total;
}

// Counts the switches over the timed loop: of the calling thread, of the
// rest of this process, of the other processes given.
class SwitchCounter {
 public:
  explicit SwitchCounter(pid_t other = 0) : other_(other) {}
  void Start() { Sample(start_); }
  void Report(benchmark::State& state) {
    if (state.iterations() == 0) return;
    long long end[3];
    Sample(end);
    const double n = static_cast<double>(state.iterations());
    state.counters["switches"] = static_cast<double>(end[1] + end[2] - start_[1] - start_[2]) / n;
    state.counters["caller"] = static_cast<double>(end[0] - start_[0]) / n;
    if (other_) state.counters["peer"] = static_cast<double>(end[2] - start_[2]) / n;
  }

 private:
  // [this thread, this process, the other process]
  void Sample(long long* counts) const {
    counts[0] = Switches("/proc/self/task/" + std::to_string(gettid()));
    counts[1] = SwitchesOfProcess(getpid());
    counts[2] = other_ ? SwitchesOfProcess(other_) : 0;
  }
  pid_t other_;
  long long start_[3] = {};
};

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void BM_DriverRoundTrip(benchmark::State& state) {
  const Placement place = ReadPlacement();
  PinTo(place.peer);  // trelbox-sim and the connection thread start from here
  qxtest::TrelboxProcess sim;  // trelbox-sim is built beside this program
  if (!sim.Start({"--udp-port", "0", "--tcp-port", "0"})) {
    state.SkipWithError(("trelbox-sim did not start from " + qxtest::TestBin()).c_str());
    return;
  }
  sim.Configure();
  int32_t error = 0;
  int32_t h = qxFF_OpenDevice(("zoVur FF: " + sim.address() + " Module1 Channel1").c_str(), &error);
  if (!h) {
    state.SkipWithError("open failed");
    return;
  }
  PinTo(place.caller);
  const qxframes::Frame command = qxframes::Command(qxframes::kGetLiveList);  // one report, made at once
  uint8_t report[QXFF_FRAME_SIZE];
  SwitchCounter switches(sim.pid());
  switches.Start();
  for (auto _ : state) {
    if (qxFF_WriteCommand(h, command.data()) != QXFF_OK || qxFF_ReadReport(h, report) != QXFF_OK || report[0] != 0x85) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  switches.Report(state);
  qxFF_CloseDevice(h);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DriverRoundTrip)->UseRealTime();

// The same byte counts over one loopback TCP connection, answered by a thread.
void BM_BareTcpPingPong(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const Placement place = ReadPlacement();
  PinTo(place.peer);
  std::thread server([listener] {
    int fd = ::accept(listener, nullptr, nullptr);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    uint8_t buf[264] = {};
    for (;;) {
      if (!ReadAll(fd, buf, 264) || ::send(fd, buf, 8, MSG_NOSIGNAL) != 8) break;
      if (!ReadAll(fd, buf, 8) || ::send(fd, buf, 264, MSG_NOSIGNAL) != 264) break;
    }
    ::close(fd);
  });
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  uint8_t buf[264] = {};
  SwitchCounter switches;
  switches.Start();
  for (auto _ : state) {
    ::send(fd, buf, 264, MSG_NOSIGNAL);
    ReadAll(fd, buf, 8);
    ::send(fd, buf, 8, MSG_NOSIGNAL);
    ReadAll(fd, buf, 264);
  }
  switches.Report(state);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  server.join();
  ::close(listener);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTcpPingPong)->UseRealTime();

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_BareTcpPingPong", "BM_DriverRoundTrip"});
