// One channel of an FF module in a Trelbox gateway, reached over UDP and TCP.
// A connection thread owns the channel's socket; callers hand it one request
// at a time and wait for the reply.
#pragma once

#include <atomic>

#include "DriverConfig.h"
#include "DriverDevice.h"
#include "InterfaceName.h"
#include "SocketIo.h"
#include "SpinWait.h"
#include "kernel/sync.h"
#include "net/winsock.h"

class CNetDevice : public CDriverDevice {
 public:
  CNetDevice(const char* name, const SInterfaceName& parts);
  ~CNetDevice() override;

  BYTE Start() override;
  BYTE WriteCommand(const BYTE* frame) override;
  BYTE ReadReport(BYTE* frame) override;
  int Open() override;
  int Close() override;

  // Hands one request to the connection thread and waits at most 5000 ms.
  BYTE Transact(BYTE code, const BYTE* payload, WORD length, BYTE* reply, WORD capacity);

  static constexpr DWORD kRequestTimeout = 5000;
  static constexpr DWORD kConnectTimeout = 30000;

 private:
  static DWORD WINAPI ConnectionThreadProc(LPVOID self);
  void ConnectionThread();
  int Connect();
  int ConnectChannel();
  // A request as the connection thread took it over.
  struct SRequest {
    DWORD id = 0;
    BYTE code = 0;
    WORD length = 0;
    BYTE payload[264];
  };

  // Waits for a request handed over after the one last looked at; false
  // when the thread is to stop.
  bool AwaitRequest(DWORD* seen);
  void ServeRequest(const SRequest& request);
  void Deliver(DWORD id, BYTE status, const BYTE* reply, WORD replyLength);

  int NetIdentify(sockaddr_in* address, uint32_t serial, int moduleIndex, int channel);
  int NetRequestPort(sockaddr_in* address, int module, int channel);

  // Sockets the thread is using, so that Close can cut a blocked call short.
  SOCKET OpenSocket(int type);
  void CloseSocket(SOCKET* s);
  bool StopRequested();
  void StopThread();
  void CloseHandles();

  char m_szHost[42];
  int m_nModule;
  int m_nChannel;
  sockaddr_in m_GatewayAddress;
  SDriverConfig m_Config;
  bool m_bWinsock;

  HANDLE m_hThread;
  HANDLE m_hRequestMutex;
  HANDLE m_hRequestEvent;
  HANDLE m_hDoneEvent;
  volatile LONG m_lStop;
  bool m_bClosed;  // set once the thread is being stopped, under m_csRequest

  // The request being handed over and its reply, guarded by m_csRequest. The
  // thread works on copies, and a reply reaches the caller only while the
  // caller still waits for that very request.
  CRITICAL_SECTION m_csRequest;
  DWORD m_dwNextId;
  DWORD m_dwWaitingId;    // request the caller waits for; 0: none
  DWORD m_dwCompletedId;  // request whose reply is in m_abyReply
  BYTE m_byCode;
  BYTE m_abyPayload[264];
  WORD m_wPayloadLength;
  BYTE m_abyReply[256];
  WORD m_wReplyLength;
  BYTE m_byStatus;

  // Hints for the spins before the waits, read without the lock: the id of
  // the last request handed over, and of the last one answered to a caller
  // that waited for it. The events and the fields under m_csRequest stay
  // what decides.
  std::atomic<DWORD> m_dwPostedId;
  std::atomic<DWORD> m_dwAnsweredId;
  CSpinWait m_CallerSpin;  // under m_hRequestMutex
  CSpinWait m_ThreadSpin;  // the connection thread's

  SOCKET m_Socket;        // the channel connection; the thread's own
  CSocketReader m_Connection;  // reads m_Socket
  SOCKET m_ActiveSocket;  // whichever socket the thread is blocked on, under m_csRequest
  WORD m_wSequence;
  std::atomic<bool> m_bConnected;
};
