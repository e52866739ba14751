#include "Gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>

#include "TrelboxProtocol.h"

namespace trelbox_sim {
namespace {

constexpr int kIoTimeoutMs = 10000;

bool SendAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// A message in TCP segments cut at `cuts` (ascending) with a pause after
// each: the reader must wait for the rest rather than take what came first.
bool SendInPieces(int fd, const uint8_t* data, size_t length, std::initializer_list<size_t> cuts) {
  size_t sent = 0;
  for (size_t cut : cuts) {
    if (cut <= sent || cut >= length) continue;
    if (!SendAll(fd, data + sent, cut - sent)) return false;
    sent = cut;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return SendAll(fd, data + sent, length - sent);
}

bool RecvAll(int fd, uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::recv(fd, data, length, 0);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The requests of one channel connection: a receive takes whatever has come,
// so a request whose header and payload come together costs one, and what
// goes beyond one request stays for the next.
class RequestReader {
 public:
  explicit RequestReader(int fd) : fd_(fd) {}
  // Waits for the next request to begin, without a time limit: a channel
  // stays open while its client keeps it, however long it is idle. The
  // receive itself waits, one receive time-out after another, so a request
  // costs no poll before it; a stop shuts the socket down, which ends the wait.
  bool AwaitNext(const std::atomic<bool>& stopping) {
    while (read_ == filled_) {
      ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      if (n > 0) {
        read_ = 0;
        filled_ = static_cast<size_t>(n);
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || stopping) {
        return false;
      }
    }
    return true;
  }
  bool Read(uint8_t* data, size_t length) {
    while (length > 0) {
      if (read_ == filled_) {
        ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        if (n <= 0) return false;
        read_ = 0;
        filled_ = static_cast<size_t>(n);
      }
      size_t n = std::min(length, filled_ - read_);
      std::memcpy(data, buffer_ + read_, n);
      read_ += n;
      data += n;
      length -= n;
    }
    return true;
  }

 private:
  int fd_;
  uint8_t buffer_[1024];
  size_t read_ = 0;
  size_t filled_ = 0;
};

// One request of a channel connection, header and payload; false when the
// connection ended or what came is no module frame.
bool ReadRequest(RequestReader& requests, trelbox::Header* request, uint8_t* payload) {
  uint8_t raw[trelbox::kHeaderSize];
  if (!requests.Read(raw, sizeof raw)) return false;
  *request = trelbox::Header::Read(raw);
  if (request->start != trelbox::kFrameStart || request->length > trelbox::kMaxRequestPayload) return false;
  return requests.Read(payload, request->length);
}

// The simulated interface's answer to one request: the status byte, and a
// report's 256 bytes in `data`.
uint8_t Serve(qxsim::FrameEndpoint& backend, const trelbox::Header& request, const uint8_t* payload, uint8_t* data,
              uint16_t* length) {
  *length = 0;
  if (request.code == trelbox::kStart) return 0;
  if (request.code == trelbox::kWriteCommand && request.length == 256)
    return static_cast<uint8_t>(backend.WriteCommand(payload));
  if (request.code == trelbox::kReadReport) {
    const uint8_t status = static_cast<uint8_t>(backend.ReadReport(data));
    if (status == 0) *length = 256;
    return status;
  }
  return 4;
}

void SetTimeouts(int fd) {
  timeval tv = {kIoTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

uint8_t SlotType(const std::string& modules, int module) {
  if (module < 1 || module > 5) return 0;
  char c = modules[static_cast<size_t>(module - 1)];
  return c == '-' ? 0 : static_cast<uint8_t>(c);
}

}  // namespace

Gateway::Gateway(const Options& options, BackendFactory factory) : options_(options), factory_(std::move(factory)) {}

Gateway::~Gateway() {
  Stop();
  for (int fd : {udp_, control_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
  for (auto& c : channels_)
    if (c->listener >= 0) close(c->listener);
}

int Gateway::Bind(int type, uint16_t port, uint16_t* bound) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, options_.address.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && ::listen(fd, 128) != 0)) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *bound = ntohs(a.sin_port);
  return fd;
}

bool Gateway::Listen(std::string* error) {
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    *error = "cannot make the wake-up pipe";
    return false;
  }
  udp_ = Bind(SOCK_DGRAM, options_.udpPort, &udpPort_);
  control_ = Bind(SOCK_STREAM, options_.tcpPort, &tcpPort_);
  if (udp_ < 0 || control_ < 0) {
    *error = "cannot listen on " + options_.address + " (UDP " + std::to_string(options_.udpPort) + ", TCP " +
             std::to_string(options_.tcpPort) + "): " + std::strerror(errno);
    return false;
  }
  for (int module = 1; module <= 5; ++module) {
    int count = trelbox::ChannelsOfModuleType(SlotType(options_.modules, module));
    for (int channel = 0; channel < count; ++channel) {
      auto c = std::make_unique<Channel>();
      c->module = module;
      c->channel = channel;
      c->listener = Bind(SOCK_STREAM, 0, &c->port);
      c->backend = factory_(module, channel);
      if (c->listener < 0 || !c->backend) {
        *error = "cannot set up module " + std::to_string(module) + " channel " + std::to_string(channel + 1);
        return false;
      }
      channels_.push_back(std::move(c));
    }
  }
  return true;
}

void Gateway::Run() {
  for (;;) {
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {udp_, POLLIN, 0}, {control_, POLLIN, 0}};
    for (auto& c : channels_) fds.push_back({c->listener, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents || stopping_) break;
    if (fds[1].revents & POLLIN) ServeUdp();
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      SetTimeouts(fd);
      if (i == 2)
        Spawn([this, fd] { ServeControl(fd); }, fd);
      else
        Spawn([this, fd, c = channels_[i - 3].get()] { ServeChannel(fd, c); }, fd);
    }
  }
  stopping_ = true;
  {
    std::lock_guard<std::mutex> g(connectionsLock_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& [number, t] : workers_) t.join();
  workers_.clear();
  finished_.clear();
}

void Gateway::Stop() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
  }
}

// Called by the serving thread only, which alone touches workers_.
void Gateway::Spawn(std::function<void()> work, int fd) {
  ReapFinished();
  {
    std::lock_guard<std::mutex> g(connectionsLock_);
    connections_.insert(fd);
  }
  const uint64_t number = nextWorker_++;
  workers_.emplace(number, std::thread([this, work = std::move(work), fd, number] {
    work();
    std::lock_guard<std::mutex> g(connectionsLock_);
    connections_.erase(fd);
    ::close(fd);
    finished_.push_back(number);
  }));
}

// Joins the connection threads that have ended, so that a long run keeps
// only the stacks of the connections still open.
void Gateway::ReapFinished() {
  std::vector<uint64_t> ended;
  {
    std::lock_guard<std::mutex> g(connectionsLock_);
    ended.swap(finished_);
  }
  for (uint64_t number : ended) {
    auto it = workers_.find(number);
    it->second.join();
    workers_.erase(it);
  }
}

bool Gateway::FaultApplies(Fault fault, int code) {
  auto it = options_.faults.find(fault);
  if (it == options_.faults.end()) return false;
  if (it->second.code >= 0 && it->second.code != code) return false;
  if (!it->second.once) return true;
  std::lock_guard<std::mutex> g(connectionsLock_);
  return usedOnce_.insert(fault).second;
}

void Gateway::ServeUdp() {
  char request[128] = {};
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  ssize_t n = ::recvfrom(udp_, request, sizeof request - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  unsigned serial = 0;
  if (n <= 0) return;
  request[n] = 0;
  if (std::strcmp(request, trelbox::kSearchRequest) == 0) {
    // A search by address: the serial number as upper-case hexadecimal text.
    if (FaultApplies(Fault::SilentUdp, -1)) return;
    char text[16];
    int length = std::snprintf(text, sizeof text, "%X", options_.serial) + 1;
    ::sendto(udp_, text, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    return;
  }
  if (std::sscanf(request, trelbox::kIdentRequest, &serial) != 1 || serial != options_.serial) return;
  if (FaultApplies(Fault::SilentUdp, -1)) return;
  // The module types of slots 1-8, then the serial number (big-endian).
  uint8_t reply[12] = {};
  for (int module = 1; module <= 5; ++module) reply[module - 1] = SlotType(options_.modules, module);
  for (int i = 0; i < 4; ++i) reply[8 + i] = static_cast<uint8_t>(options_.serial >> (24 - 8 * i));
  size_t length = FaultApplies(Fault::ShortIdent, -1) ? 7 : sizeof reply;
  ::sendto(udp_, reply, length, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
}

bool Gateway::Handshake(int fd) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  uint8_t challenge[trelbox::kChallengeSize];
  challenge[0] = 1;
  uint64_t value = random();
  trelbox::WriteLittleEndian64(value, challenge + 1);
  uint8_t answer[8];
  bool sent = FaultApplies(Fault::SplitChallenge, -1) ? SendInPieces(fd, challenge, sizeof challenge, {4})
                                                      : SendAll(fd, challenge, sizeof challenge);
  if (!sent || !RecvAll(fd, answer, sizeof answer)) return false;
  uint64_t expected = trelbox::HandshakeResponse(value, options_.keyMultiplier, options_.keyAddend);
  bool accepted = trelbox::ReadLittleEndian64(answer) == expected && !FaultApplies(Fault::RefuseHandshake, -1);
  uint8_t verdict[2] = {static_cast<uint8_t>(accepted ? 0 : 1), 0};
  size_t length = accepted && FaultApplies(Fault::LongVerdict, -1) ? 2 : 1;
  return SendAll(fd, verdict, length) && accepted;
}

void Gateway::ServeControl(int fd) {
  if (!Handshake(fd)) return;
  char text[65] = {};
  size_t length = 0;
  while (length < sizeof text - 1) {
    if (::recv(fd, text + length, 1, 0) != 1) return;
    if (text[length++] == 0) break;
  }
  int module = 0;
  int channel = 0;
  uint8_t reply[4] = {1, 0, 0, 0};
  if (std::sscanf(text, trelbox::kPortRequest, &module, &channel) == 2 && !FaultApplies(Fault::PortError, -1)) {
    reply[0] = 0;
    reply[1] = SlotType(options_.modules, module);
    for (auto& c : channels_) {
      if (c->module == module && c->channel == channel) {
        reply[2] = static_cast<uint8_t>(c->port & 0xFF);
        reply[3] = static_cast<uint8_t>(c->port >> 8);
      }
    }
  }
  if (FaultApplies(Fault::ShortPortReply, -1))
    SendAll(fd, reply, 3);
  else if (FaultApplies(Fault::SplitPortReply, -1))
    SendInPieces(fd, reply, sizeof reply, {2});
  else
    SendAll(fd, reply, sizeof reply);
}

// A reply as the channel's connection sends it: a report's 256 bytes, or
// more when a fault announces a longer payload.
struct Gateway::Reply {
  trelbox::Header header;
  uint8_t data[300] = {};
  uint16_t length = 0;
};

void Gateway::ServeChannel(int fd, Channel* channel) {
  if (!Handshake(fd)) return;
  RequestReader requests(fd);
  trelbox::Header request;
  uint8_t payload[trelbox::kMaxRequestPayload];
  while (!stopping_ && requests.AwaitNext(stopping_) && ReadRequest(requests, &request, payload)) {
    const int code = request.code;
    if (FaultApplies(Fault::DropConnection, code)) return;
    if (FaultApplies(Fault::NoReply, code)) continue;
    Reply reply;
    reply.header.moduleChannel = request.moduleChannel;
    reply.header.sequence = request.sequence;
    {
      std::lock_guard<std::mutex> g(channel->lock);
      reply.header.code = Serve(*channel->backend, request, payload, reply.data, &reply.length);
    }
    reply.header.length = reply.length;
    Misshape(code, &reply);
    if (!SendReply(fd, reply, FaultApplies(Fault::Split, code))) return;
  }
}

void Gateway::Misshape(int code, Reply* reply) {
  trelbox::Header& header = reply->header;
  if (FaultApplies(Fault::WrongSequence, code)) header.sequence = static_cast<uint16_t>(header.sequence + 1);
  if (FaultApplies(Fault::WrongModule, code)) header.moduleChannel ^= 0x01;
  if (FaultApplies(Fault::BadFirstByte, code)) header.start = 'X';
  if (FaultApplies(Fault::LongPayload, code)) header.length = reply->length = sizeof reply->data;
  if (FaultApplies(Fault::LateReply, code)) {
    for (int i = 0; i < 60 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool Gateway::SendReply(int fd, const Reply& reply, bool inPieces) {
  uint8_t out[trelbox::kHeaderSize + sizeof reply.data];
  reply.header.Write(out);
  std::memcpy(out + trelbox::kHeaderSize, reply.data, reply.length);
  const size_t total = trelbox::kHeaderSize + reply.length;
  // Cut inside the header, between header and payload, inside the payload.
  return inPieces ? SendInPieces(fd, out, total, {4, trelbox::kHeaderSize, trelbox::kHeaderSize + reply.length / 2})
                  : SendAll(fd, out, total);
}

}  // namespace trelbox_sim
