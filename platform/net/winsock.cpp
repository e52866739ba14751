// The Winsock functions. This file sees the POSIX names unrenamed.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "net/winsock.h"

#include "../kernel/termination.h"

// The implementation calls the POSIX functions.
#undef socket
#undef bind
#undef listen
#undef accept
#undef connect
#undef send
#undef recv
#undef sendto
#undef recvfrom
#undef select
#undef setsockopt
#undef getsockopt
#undef shutdown
#undef getsockname
#undef gethostbyname

namespace qx {
namespace {

std::atomic<int> g_startups{0};
thread_local int t_wsaError = 0;

int MapErrno(int e) {
  switch (e) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAETIMEDOUT;  // a blocking call ran into its time-out
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Records the failure of the POSIX call just made and returns SOCKET_ERROR.
int Fail() {
  t_wsaError = MapErrno(errno);
  return SOCKET_ERROR;
}

// Every call starts here: a thread that TerminateThread ended goes no
// further (blocking calls look again when they return).
bool Started() {
  ParkIfTerminated();
  if (g_startups.load() > 0) return true;
  t_wsaError = WSANOTINITIALISED;
  return false;
}

int Fd(SOCKET s) { return s > static_cast<SOCKET>(INT32_MAX) ? -1 : static_cast<int>(s); }

// Converts a Windows millisecond time-out option into POSIX form.
bool IsTimeoutOption(int level, int optname) {
  return level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO);
}

}  // namespace

SOCKET WsSocket(int af, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    Fail();
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int WsBind(SOCKET s, const struct sockaddr* name, int namelen) {
  if (!Started()) return SOCKET_ERROR;
  return ::bind(Fd(s), name, static_cast<socklen_t>(namelen)) == 0 ? 0 : Fail();
}

int WsListen(SOCKET s, int backlog) {
  if (!Started()) return SOCKET_ERROR;
  return ::listen(Fd(s), backlog) == 0 ? 0 : Fail();
}

SOCKET WsAccept(SOCKET s, struct sockaddr* addr, int* addrlen) {
  if (!Started()) return INVALID_SOCKET;
  socklen_t len = addrlen ? static_cast<socklen_t>(*addrlen) : 0;
  int fd = ::accept4(Fd(s), addr, addrlen ? &len : nullptr, SOCK_CLOEXEC);
  ParkIfTerminated();
  if (fd < 0) {
    Fail();
    return INVALID_SOCKET;
  }
  if (addrlen) *addrlen = static_cast<int>(len);
  return static_cast<SOCKET>(fd);
}

int WsConnect(SOCKET s, const struct sockaddr* name, int namelen) {
  if (!Started()) return SOCKET_ERROR;
  for (;;) {
    const int r = ::connect(Fd(s), name, static_cast<socklen_t>(namelen));
    ParkIfTerminated();
    if (r == 0) return 0;
    if (errno != EINTR) return Fail();
  }
}

int WsSend(SOCKET s, const char* buf, int len, int flags) {
  if (!Started()) return SOCKET_ERROR;
  if (len < 0) {
    t_wsaError = WSAEINVAL;
    return SOCKET_ERROR;
  }
  ssize_t n = ::send(Fd(s), buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
  ParkIfTerminated();
  return n < 0 ? Fail() : static_cast<int>(n);
}

int WsRecv(SOCKET s, char* buf, int len, int flags) {
  if (!Started()) return SOCKET_ERROR;
  if (len < 0) {
    t_wsaError = WSAEINVAL;
    return SOCKET_ERROR;
  }
  ssize_t n = ::recv(Fd(s), buf, static_cast<size_t>(len), flags);
  ParkIfTerminated();
  return n < 0 ? Fail() : static_cast<int>(n);
}

int WsSendTo(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen) {
  if (!Started()) return SOCKET_ERROR;
  ssize_t n = ::sendto(Fd(s), buf, static_cast<size_t>(len < 0 ? 0 : len), flags | MSG_NOSIGNAL, to,
                       static_cast<socklen_t>(tolen));
  ParkIfTerminated();
  return n < 0 ? Fail() : static_cast<int>(n);
}

int WsRecvFrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
  if (!Started()) return SOCKET_ERROR;
  socklen_t flen = fromlen ? static_cast<socklen_t>(*fromlen) : 0;
  ssize_t n = ::recvfrom(Fd(s), buf, static_cast<size_t>(len < 0 ? 0 : len), flags, from, fromlen ? &flen : nullptr);
  ParkIfTerminated();
  if (n < 0) return Fail();
  if (fromlen) *fromlen = static_cast<int>(flen);
  return static_cast<int>(n);
}

// Windows' select ignores its first argument and returns the number of
// sockets that are ready; this one polls every descriptor in the sets.
int WsSelect(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout) {
  if (!Started()) return SOCKET_ERROR;
  pollfd polled[FD_SETSIZE];
  size_t count = 0;
  fd_set* sets[3] = {readfds, writefds, exceptfds};
  const short events[3] = {POLLIN, POLLOUT, POLLPRI};
  // A set usually holds one low descriptor: the sets are read a word at a
  // time.
  constexpr int kWordBits = 8 * sizeof(unsigned long);
  unsigned long words[3][FD_SETSIZE / kWordBits] = {};
  static_assert(sizeof words[0] == sizeof(fd_set), "fd_set is a bit set of FD_SETSIZE bits");
  for (int k = 0; k < 3; ++k)
    if (sets[k]) std::memcpy(words[k], sets[k], sizeof words[k]);
  for (int w = 0; w < FD_SETSIZE / kWordBits; ++w) {
    // Only the set bits of a word are visited, lowest first.
    for (unsigned long bits = words[0][w] | words[1][w] | words[2][w]; bits; bits &= bits - 1) {
      const int bit = __builtin_ctzl(bits);
      short wanted = 0;
      for (int k = 0; k < 3; ++k)
        if ((words[k][w] >> bit) & 1) wanted |= events[k];
      polled[count++] = pollfd{w * kWordBits + bit, wanted, 0};
    }
  }
  if (count == 0) {
    t_wsaError = WSAEINVAL;  // Windows refuses a select on no sockets
    return SOCKET_ERROR;
  }
  int ms = -1;
  if (timeout) {
    long long total = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    ms = total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
  }
  int r;
  do {
    r = ::poll(polled, count, ms);
    ParkIfTerminated();
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Fail();
  for (auto* set : sets)
    if (set) FD_ZERO(set);
  int ready = 0;
  for (size_t i = 0; i < count; ++i) {
    const pollfd& p = polled[i];
    if (readfds && (p.revents & (POLLIN | POLLHUP | POLLERR))) FD_SET(p.fd, readfds), ++ready;
    if (writefds && (p.revents & (POLLOUT | POLLERR))) FD_SET(p.fd, writefds), ++ready;
    if (exceptfds && (p.revents & POLLPRI)) FD_SET(p.fd, exceptfds), ++ready;
    if (p.revents & POLLNVAL) {
      t_wsaError = WSAENOTSOCK;
      return SOCKET_ERROR;
    }
  }
  return ready;
}

int WsSetSockOpt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (!Started()) return SOCKET_ERROR;
  if (IsTimeoutOption(level, optname)) {
    if (!optval || optlen < static_cast<int>(sizeof(DWORD))) {
      t_wsaError = WSAEFAULT;
      return SOCKET_ERROR;
    }
    DWORD ms;
    std::memcpy(&ms, optval, sizeof ms);
    struct timeval tv = {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    return ::setsockopt(Fd(s), level, optname, &tv, sizeof tv) == 0 ? 0 : Fail();
  }
  return ::setsockopt(Fd(s), level, optname, optval, static_cast<socklen_t>(optlen)) == 0 ? 0 : Fail();
}

int WsGetSockOpt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  if (!Started()) return SOCKET_ERROR;
  if (!optlen) {
    t_wsaError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  if (IsTimeoutOption(level, optname)) {
    struct timeval tv;
    socklen_t len = sizeof tv;
    if (::getsockopt(Fd(s), level, optname, &tv, &len) != 0) return Fail();
    if (*optlen < static_cast<int>(sizeof(DWORD))) {
      t_wsaError = WSAEFAULT;
      return SOCKET_ERROR;
    }
    DWORD ms = static_cast<DWORD>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    std::memcpy(optval, &ms, sizeof ms);
    *optlen = sizeof ms;
    return 0;
  }
  socklen_t len = static_cast<socklen_t>(*optlen);
  if (::getsockopt(Fd(s), level, optname, optval, &len) != 0) return Fail();
  *optlen = static_cast<int>(len);
  return 0;
}

int WsShutdown(SOCKET s, int how) {
  if (!Started()) return SOCKET_ERROR;
  return ::shutdown(Fd(s), how) == 0 ? 0 : Fail();
}

int WsGetSockName(SOCKET s, struct sockaddr* name, int* namelen) {
  if (!Started()) return SOCKET_ERROR;
  socklen_t len = namelen ? static_cast<socklen_t>(*namelen) : 0;
  if (::getsockname(Fd(s), name, &len) != 0) return Fail();
  if (namelen) *namelen = static_cast<int>(len);
  return 0;
}

// One result per thread, as Windows keeps it.
struct hostent* WsGetHostByName(const char* name) {
  if (!Started()) return nullptr;
  thread_local struct hostent entry;
  thread_local struct in_addr addresses[16];
  thread_local char* list[17];
  thread_local char storedName[256];
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (!name || getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) {
    t_wsaError = WSAHOST_NOT_FOUND;
    return nullptr;
  }
  int n = 0;
  for (addrinfo* a = found; a && n < 16; a = a->ai_next)
    addresses[n++] = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
  freeaddrinfo(found);
  for (int i = 0; i < n; ++i) list[i] = reinterpret_cast<char*>(&addresses[i]);
  list[n] = nullptr;
  std::strncpy(storedName, name, sizeof storedName - 1);
  storedName[sizeof storedName - 1] = 0;
  entry.h_name = storedName;
  entry.h_aliases = nullptr;
  entry.h_addrtype = AF_INET;
  entry.h_length = sizeof(in_addr);
  entry.h_addr_list = list;
  return &entry;
}

}  // namespace qx

extern "C" {

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  if (!lpWSAData) return WSAEFAULT;
  if (LOBYTE(wVersionRequested) < 1) return WSAVERNOTSUPPORTED;
  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  lpWSAData->wVersion = LOBYTE(wVersionRequested) >= 2 ? MAKEWORD(2, 2) : wVersionRequested;
  lpWSAData->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(lpWSAData->szDescription, "qx Winsock over POSIX sockets");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  lpWSAData->iMaxSockets = 0;
  lpWSAData->iMaxUdpDg = 0;
  ++qx::g_startups;
  return 0;
}

int WINAPI WSACleanup(void) {
  int n = qx::g_startups.load();
  while (n > 0 && !qx::g_startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) {
    qx::t_wsaError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  return 0;
}

int WINAPI WSAGetLastError(void) { return qx::t_wsaError; }
void WINAPI WSASetLastError(int iError) { qx::t_wsaError = iError; }

int WINAPI closesocket(SOCKET s) {
  if (!qx::Started()) return SOCKET_ERROR;
  return ::close(qx::Fd(s)) == 0 ? 0 : qx::Fail();
}

int WINAPI ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  if (!qx::Started()) return SOCKET_ERROR;
  if (!argp) {
    qx::t_wsaError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  if (static_cast<uint32_t>(cmd) == static_cast<uint32_t>(FIONBIO_WS) || cmd == FIONBIO) {
    int flags = fcntl(qx::Fd(s), F_GETFL);
    if (flags < 0) return qx::Fail();
    flags = *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(qx::Fd(s), F_SETFL, flags) == 0 ? 0 : qx::Fail();
  }
  if (static_cast<uint32_t>(cmd) == static_cast<uint32_t>(FIONREAD_WS) || cmd == FIONREAD) {
    int n = 0;
    if (ioctl(qx::Fd(s), FIONREAD, &n) != 0) return qx::Fail();
    *argp = static_cast<u_long>(n);
    return 0;
  }
  qx::t_wsaError = WSAEINVAL;
  return SOCKET_ERROR;
}

}  // extern "C"
