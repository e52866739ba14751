#include "SocketIo.h"

#include <algorithm>
#include <cstring>

#include "kernel/time.h"

bool SendAll(SOCKET s, const BYTE* data, size_t length) {
  size_t sent = 0;
  while (sent < length) {
    int n = send(s, reinterpret_cast<const char*>(data + sent), static_cast<int>(length - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// select's answer for one socket: 1 readable, 0 not within the time-out, or
// SOCKET_ERROR.
int SelectReadable(SOCKET s, DWORD timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(static_cast<int>(s), &readable);
  timeval tv = {static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
  return select(0, &readable, nullptr, nullptr, &tv);
}

}  // namespace

bool WaitReadable(SOCKET s, DWORD timeoutMs) { return SelectReadable(s, timeoutMs) == 1; }

IoResult CSocketReader::Read(BYTE* data, size_t length, ULONGLONG deadline) {
  size_t got = 0;
  while (got < length) {
    if (m_nRead < m_nFilled) {
      size_t n = std::min(length - got, m_nFilled - m_nRead);
      std::memcpy(data + got, m_abyBuffer + m_nRead, n);
      m_nRead += n;
      got += n;
      continue;
    }
    m_nRead = m_nFilled = 0;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return IoResult::TimedOut;
    if (!BoundReceive(deadline - now)) return IoResult::Failed;
    // The receive itself waits, within the socket's time-out: no select first.
    int n = recv(m_Socket, reinterpret_cast<char*>(m_abyBuffer), static_cast<int>(sizeof m_abyBuffer), 0);
    if (n == 0) return IoResult::Closed;
    if (n < 0) {
      const int error = WSAGetLastError();
      if (error == WSAETIMEDOUT || error == WSAEINTR) continue;  // the deadline decides
      return IoResult::Failed;
    }
    m_nFilled = static_cast<size_t>(n);
  }
  return IoResult::Done;
}

// The receive time-out is set only when the one in force would end too far
// from the deadline, so that the exchanges of a connection, which share one
// time-out, set it once.
bool CSocketReader::BoundReceive(ULONGLONG remainingMs) {
  const DWORD wanted = remainingMs > kLongestWaitMs ? kLongestWaitMs : static_cast<DWORD>(remainingMs);
  const DWORD slack = wanted < kTimeoutSlackMs ? 0 : kTimeoutSlackMs;
  if (m_dwTimeout != 0 && m_dwTimeout <= wanted + slack && m_dwTimeout + slack >= wanted) return true;
  DWORD timeout = wanted == 0 ? 1 : wanted;  // 0 would mean no time-out
  if (setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout) != 0)
    return false;
  m_dwTimeout = timeout;
  return true;
}

bool CSocketReader::HasMore() { return m_nRead < m_nFilled || WaitReadable(m_Socket, 0); }

bool ConnectWithin(SOCKET s, const sockaddr_in& address, DWORD timeoutMs) {
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) return false;
  int r = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (r != 0 && WSAGetLastError() != WSAEWOULDBLOCK) return false;
  if (r != 0) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(static_cast<int>(s), &writable);
    timeval tv = {static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    if (select(0, nullptr, &writable, nullptr, &tv) != 1) return false;
    int error = 0;
    int len = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0 || error != 0) return false;
  }
  u_long off = 0;
  return ioctlsocket(s, FIONBIO, &off) == 0;
}
