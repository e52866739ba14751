// Socket transfers with deadlines: a message is read in full or not at all.
#pragma once

#include "kernel/types.h"
#include "net/winsock.h"

enum class IoResult { Done, TimedOut, Closed, Failed };

// Sends every byte (the socket's send time-out bounds each call).
bool SendAll(SOCKET s, const BYTE* data, size_t length);

// The receiving side of one connection. A receive takes whatever has come,
// up to the room of the buffer, and what goes beyond the message asked for
// stays for the next one, as it would have stayed in the socket: a reply
// whose header and payload come together costs one receive.
class CSocketReader {
 public:
  explicit CSocketReader(SOCKET s = INVALID_SOCKET) : m_Socket(s) {}

  // Reads exactly `length` bytes before `deadline` (a GetTickCount64 value);
  // a receive may end up to kTimeoutSlackMs after it.
  IoResult Read(BYTE* data, size_t length, ULONGLONG deadline);
  // True when a byte has come that was not read yet.
  bool HasMore();
  SOCKET Socket() const { return m_Socket; }

  static constexpr DWORD kTimeoutSlackMs = 20;
  static constexpr DWORD kLongestWaitMs = 60000;  // a longer wait is taken in steps

 private:
  // Sets the socket's receive time-out near `remainingMs`; false when it cannot.
  bool BoundReceive(ULONGLONG remainingMs);

  SOCKET m_Socket;
  DWORD m_dwTimeout = 0;  // the receive time-out set on the socket, 0: none yet
  BYTE m_abyBuffer[512];  // more than the longest message
  size_t m_nRead = 0;     // bytes of the buffer handed out
  size_t m_nFilled = 0;   // bytes in the buffer
};

// Connects within `timeoutMs`; the socket stays blocking afterwards.
bool ConnectWithin(SOCKET s, const sockaddr_in& address, DWORD timeoutMs);
// Waits until the socket is readable or the time-out passes.
bool WaitReadable(SOCKET s, DWORD timeoutMs);
