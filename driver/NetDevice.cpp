#include "NetDevice.h"

#include <cstdio>
#include <cstring>

#include "include/qxFFdrv.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "GatewayConversation.h"

CNetDevice::CNetDevice(const char* name, const SInterfaceName& parts)
    : CDriverDevice(name),
      m_nModule(parts.nModule),
      m_nChannel(parts.nChannel),
      m_GatewayAddress{},
      m_hThread(nullptr),
      m_hRequestMutex(nullptr),
      m_hRequestEvent(nullptr),
      m_hDoneEvent(nullptr),
      m_lStop(0),
      m_bClosed(false),
      m_dwNextId(0),
      m_dwWaitingId(0),
      m_dwCompletedId(0),
      m_byCode(0),
      m_abyPayload{},
      m_wPayloadLength(0),
      m_abyReply{},
      m_wReplyLength(0),
      m_byStatus(QXFF_FAILURE),
      m_dwPostedId(0),
      m_dwAnsweredId(0),
      m_Socket(INVALID_SOCKET),
      m_ActiveSocket(INVALID_SOCKET),
      m_wSequence(0),
      m_bConnected(false) {
  std::snprintf(m_szHost, sizeof m_szHost, "%s", parts.strHost.c_str());
  WSADATA data;
  m_bWinsock = WSAStartup(MAKEWORD(1, 1), &data) == 0;
  InitializeCriticalSectionAndSpinCount(&m_csRequest, 0);
}

CNetDevice::~CNetDevice() {
  Close();
  CloseHandles();
  DeleteCriticalSection(&m_csRequest);
  if (m_bWinsock) WSACleanup();
}

BYTE CNetDevice::Start() { return Transact(trelbox::kStart, nullptr, 0, nullptr, 0); }

BYTE CNetDevice::WriteCommand(const BYTE* frame) {
  return Transact(trelbox::kWriteCommand, frame, QXFF_FRAME_SIZE, nullptr, 0);
}

BYTE CNetDevice::ReadReport(BYTE* frame) { return Transact(trelbox::kReadReport, nullptr, 0, frame, QXFF_FRAME_SIZE); }

int CNetDevice::Open() {
  m_Config = ReadDriverConfig();
  m_hRequestMutex = CreateMutexW(nullptr, FALSE, nullptr);
  m_hRequestEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_hRequestMutex || !m_hRequestEvent || !m_hDoneEvent || !m_bWinsock) {
    CloseHandles();
    return QXFF_FAILURE;
  }
  m_hThread = CreateThread(nullptr, 0, ConnectionThreadProc, this, 0, nullptr);
  if (!m_hThread) {
    CloseHandles();
    return QXFF_FAILURE;
  }
  if (WaitForSingleObject(m_hDoneEvent, kConnectTimeout) != WAIT_OBJECT_0) {
    StopThread();  // the thread must be gone before anything it uses is freed
    CloseHandles();
    return QXFF_FAILURE;
  }
  EnterCriticalSection(&m_csRequest);
  BYTE status = m_byStatus;
  LeaveCriticalSection(&m_csRequest);
  if (status == QXFF_OK) {
    SetThreadPriority(m_hThread, THREAD_PRIORITY_TIME_CRITICAL);
    m_bConnected = true;
  }
  return status;
}

// The handles stay until the object goes, so that a caller still inside
// Transact never touches a closed one.
int CNetDevice::Close() {
  m_bConnected = false;
  StopThread();
  return QXFF_OK;
}

void CNetDevice::StopThread() {
  if (!m_hThread) return;
  EnterCriticalSection(&m_csRequest);
  m_bClosed = true;  // callers that have not handed over yet are refused
  LeaveCriticalSection(&m_csRequest);
  InterlockedExchange(&m_lStop, 1);
  SetEvent(m_hRequestEvent);
  EnterCriticalSection(&m_csRequest);
  if (m_ActiveSocket != INVALID_SOCKET) shutdown(m_ActiveSocket, SD_BOTH);
  LeaveCriticalSection(&m_csRequest);
  // Every step of the thread is bounded, so this wait ends.
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  InterlockedExchange(&m_lStop, 0);
  // A caller still waiting learns at once that no reply comes (it looks at
  // m_bClosed once woken).
  SetEvent(m_hDoneEvent);
}

void CNetDevice::CloseHandles() {
  for (HANDLE* h : {&m_hRequestEvent, &m_hDoneEvent, &m_hRequestMutex}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
}

bool CNetDevice::StopRequested() { return InterlockedCompareExchange(&m_lStop, 0, 0) != 0; }

BYTE CNetDevice::Transact(BYTE code, const BYTE* payload, WORD length, BYTE* reply, WORD capacity) {
  if (!m_bConnected) return QXFF_NETWORK_FAILURE;
  WaitForSingleObject(m_hRequestMutex, INFINITE);
  EnterCriticalSection(&m_csRequest);
  if (m_bClosed) {  // closed while this caller waited for its turn
    LeaveCriticalSection(&m_csRequest);
    ReleaseMutex(m_hRequestMutex);
    return QXFF_NETWORK_FAILURE;
  }
  DWORD id = ++m_dwNextId;
  if (id == 0) id = ++m_dwNextId;
  m_byCode = code;
  m_wPayloadLength = length > trelbox::kMaxRequestPayload ? trelbox::kMaxRequestPayload : length;
  if (payload && m_wPayloadLength) std::memcpy(m_abyPayload, payload, m_wPayloadLength);
  m_dwWaitingId = id;
  // Reset before the thread or a close can see the request: a reply or a
  // close that comes at once then still sets the event for this caller.
  ResetEvent(m_hDoneEvent);
  LeaveCriticalSection(&m_csRequest);

  const ULONGLONG deadline = GetTickCount64() + kRequestTimeout;
  m_CallerSpin.Begin();
  m_dwPostedId.store(id, std::memory_order_release);
  SetEvent(m_hRequestEvent);
  // A reply over a fast link comes sooner than a sleeping caller would wake.
  bool spun = m_CallerSpin.Spin([&] { return m_dwAnsweredId.load(std::memory_order_acquire) == id; });
  BYTE status = QXFF_FAILURE;  // no reply in time
  for (;;) {
    if (!spun) {
      const ULONGLONG now = GetTickCount64();
      WaitForSingleObject(m_hDoneEvent, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
    spun = false;
    EnterCriticalSection(&m_csRequest);
    const bool answered = m_dwCompletedId == id;
    if (answered || m_bClosed || GetTickCount64() >= deadline) {
      if (answered) {
        status = m_byStatus;
        if (reply && capacity) std::memcpy(reply, m_abyReply, m_wReplyLength < capacity ? m_wReplyLength : capacity);
      } else if (m_bClosed) {
        status = QXFF_NETWORK_FAILURE;
      }
      m_dwWaitingId = 0;  // a reply that comes later is dropped
      LeaveCriticalSection(&m_csRequest);
      break;
    }
    // The event was set for a request an earlier caller gave up on: the
    // thread sets it for this one only after its reply is stored.
    ResetEvent(m_hDoneEvent);
    LeaveCriticalSection(&m_csRequest);
  }
  m_CallerSpin.End();
  ReleaseMutex(m_hRequestMutex);
  return status;
}

DWORD WINAPI CNetDevice::ConnectionThreadProc(LPVOID self) {
  static_cast<CNetDevice*>(self)->ConnectionThread();
  return 0;
}

void CNetDevice::ConnectionThread() {
  int status = Connect();
  EnterCriticalSection(&m_csRequest);
  m_byStatus = static_cast<BYTE>(status);
  LeaveCriticalSection(&m_csRequest);
  SetEvent(m_hDoneEvent);
  if (status != QXFF_OK) return;

  DWORD taken = 0;  // the last request served: each is sent once, however often the event comes
  DWORD seen = 0;   // the last request handed over that the thread has looked at
  m_ThreadSpin.Begin();
  while (AwaitRequest(&seen)) {
    SRequest request;
    EnterCriticalSection(&m_csRequest);
    request.id = m_dwWaitingId;
    const bool fresh = request.id != 0 && request.id != taken;
    if (fresh) {
      request.code = m_byCode;
      request.length = m_wPayloadLength;
      std::memcpy(request.payload, m_abyPayload, request.length);
    }
    LeaveCriticalSection(&m_csRequest);
    if (fresh) {
      m_ThreadSpin.End();
      taken = request.id;
      ServeRequest(request);
      m_ThreadSpin.Begin();
    }
    if (InterlockedExchange(&m_lStop, 0)) break;
  }
  CloseSocket(&m_Socket);
}

bool CNetDevice::AwaitRequest(DWORD* seen) {
  for (;;) {
    // The next request often follows at once; a spin that sees it leaves
    // the event set, and a later wait takes that in passing.
    const bool posted =
        m_ThreadSpin.Spin([&] { return m_dwPostedId.load(std::memory_order_acquire) != *seen || StopRequested(); });
    if (!posted) {
      if (WaitForSingleObject(m_hRequestEvent, 50) != WAIT_OBJECT_0) {
        if (InterlockedExchange(&m_lStop, 0)) return false;
        continue;
      }
      ResetEvent(m_hRequestEvent);
    }
    *seen = m_dwPostedId.load(std::memory_order_acquire);
    return InterlockedExchange(&m_lStop, 0) == 0;
  }
}

void CNetDevice::ServeRequest(const SRequest& request) {
  // A connection dropped after a time-out or a framing error is made anew,
  // so that a late reply can never be taken for the answer to this request.
  if (m_Socket == INVALID_SOCKET && ConnectChannel() != QXFF_OK) {
    Deliver(request.id, QXFF_NETWORK_FAILURE, nullptr, 0);
    return;
  }
  bool drop = false;
  BYTE reply[trelbox::kMaxReplyPayload];
  WORD replyLength = 0;
  BYTE status = GatewayExchange(m_Connection, request.code, trelbox::ModuleChannelByte(m_nModule, m_nChannel),
                                ++m_wSequence, request.payload, request.length, reply, &replyLength, &drop,
                                kRequestTimeout);
  if (drop) CloseSocket(&m_Socket);
  Deliver(request.id, status, reply, replyLength);
}

// The event is set after the lock is left, so that the woken caller does not
// run into it; a caller that wakes for a request it no longer waits for
// looks at the id and sleeps again (Transact).
void CNetDevice::Deliver(DWORD id, BYTE status, const BYTE* reply, WORD replyLength) {
  EnterCriticalSection(&m_csRequest);
  const bool waiting = m_dwWaitingId == id;
  if (waiting) {
    m_dwCompletedId = id;
    m_byStatus = status;
    if (replyLength) std::memcpy(m_abyReply, reply, replyLength);
    m_wReplyLength = replyLength;
  }
  LeaveCriticalSection(&m_csRequest);
  if (!waiting) return;
  m_dwAnsweredId.store(id, std::memory_order_release);
  SetEvent(m_hDoneEvent);
}
