// A simulated Trelbox gateway on a loopback address: UDP identification,
// the TCP control port that hands out channel ports, and one TCP port per FF
// channel that carries the module frames to that channel's backend.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Options.h"
#include "sim/FrameEndpoint.h"

namespace trelbox_sim {

class Gateway {
 public:
  // Makes the simulated interface behind one FF channel (module 1-5, channel 0-3).
  using BackendFactory = std::function<std::unique_ptr<qxsim::FrameEndpoint>(int module, int channel)>;

  Gateway(const Options& options, BackendFactory factory);
  ~Gateway();

  // Binds every socket; false with a message on failure.
  bool Listen(std::string* error);
  // Serves until Stop; returns at once after Stop from another thread or a signal.
  void Run();
  void Stop();

  uint16_t udpPort() const { return udpPort_; }
  uint16_t tcpPort() const { return tcpPort_; }

 private:
  struct Channel {
    int module;
    int channel;
    int listener = -1;
    uint16_t port = 0;
    std::unique_ptr<qxsim::FrameEndpoint> backend;
    std::mutex lock;  // one request at a time per channel, as the hardware
  };

  int Bind(int type, uint16_t port, uint16_t* bound);
  void ServeUdp();
  void ServeControl(int fd);
  void ServeChannel(int fd, Channel* channel);
  bool Handshake(int fd);
  bool FaultApplies(Fault fault, int code);
  void Spawn(std::function<void()> work, int fd);
  void ReapFinished();

  Options options_;
  BackendFactory factory_;
  int udp_ = -1;
  int control_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t udpPort_ = 0;
  uint16_t tcpPort_ = 0;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::atomic<bool> stopping_{false};
  std::mutex connectionsLock_;
  std::set<int> connections_;
  // Connection threads by number; a thread that ends puts its number in
  // finished_ and the serving thread joins it at its next accept.
  std::map<uint64_t, std::thread> workers_;
  std::vector<uint64_t> finished_;
  uint64_t nextWorker_ = 0;
  std::set<Fault> usedOnce_;
};

}  // namespace trelbox_sim
