// CqxFDT_MultiThreadingHandler<T>: a channel's worker thread. It runs in the
// multithreaded apartment and serves one thread message queue: requests,
// the start (the owner opens its interface) and the stop (closes it), and
// channel messages, one at a time in the order posted. The owner's DTM, the
// frame's container and each requester's callback reach it only marshalled.
//
// The owner class T supplies
//   CComPtr<IDtm> GetDtmPtr();  CComPtr<IFdtContainer> GetContainerPtr();
//   std::atomic<LONG> m_eChannelState;
//   HRESULT InitializeInterface();  HRESULT UninitializeInterface();
//   HRESULT HandleRequest(UINT nKind, baseRequestInfo*, IFdtCommunicationEvents*);
//   HRESULT HandleScanRequest(UINT nKind, baseRequestInfo*, IDtmEvents*);
//   HRESULT HandleDroppedRequest(UINT nKind, baseRequestInfo*, IFdtCommunicationEvents*, IDtmEvents*);
//   STDMETHOD(ChannelMessage)(VARIANT vMessage, VARIANT vData);
//   HRESULT SendProgressEvent(BSTR, short, VARIANT_BOOL);
//   void ReleaseWorkerCallbacks();
//
// Life of the worker: none, starting, running, stopping. Only one thread
// starts or stops it at a time; others wait for the outcome, and the thread
// that starts or stops it (while it dispatches messages) is refused a second
// start or stop. Every wait for the worker is also a wait on its thread
// handle, so a worker that died ends it; the stop joins the thread before it
// returns, and a start that fails after the thread exists ends and joins it.
// The stop and the quit reach the worker through events when its queue
// cannot take them.
#pragma once

#include <atomic>
#include <mutex>

#include "ConnectionInfo.h"
#include "atl/atlcomcli.h"
#include "kernel/messages.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "qxFDT_FFH1_RequestInfo.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"

// The worker's thread messages.
#define QXFDT_WM_REQUEST (WM_USER + 100)          // wParam kind, lParam the request record
#define QXFDT_WM_START (WM_USER + 101)            // open the interface
#define QXFDT_WM_STOP (WM_USER + 104)             // close the interface
#define QXFDT_WM_CHANNEL_MESSAGE (WM_USER + 105)  // lParam an SqxFDT_ChannelMessage

// How long the stop waits for the worker's confirmation before it writes
// its assertion line (it goes on waiting for the thread's end).
#define QXFDT_STOP_CONFIRM_WAIT 20000u

// Channel states (m_eChannelState).
#define CS_NEW 0
#define CS_STARTING 1
#define CS_RUNNING 2
#define CS_ABORTED 4

// One channel message on its way to the worker; the worker frees it.
struct SqxFDT_ChannelMessage {
  DWORD dwCode = 0;
  CComVariant vData;
};

// An interface pointer that one thread sets while others read it: each
// read takes a counted copy under the lock.
template <class I>
class CqxFDT_LockedPtr {
 public:
  CComPtr<I> Get() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sp;
  }
  void Set(I* p) {
    CComPtr<I> spOld;
    {
      std::lock_guard<std::mutex> g(m_lock);
      spOld.Attach(m_sp.Detach());
      m_sp = p;
    }
  }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  mutable std::mutex m_lock;
  CComPtr<I> m_sp;
};

// How the request entries reach the worker.
class CqxFDT_RequestHandler {
 public:
  virtual HRESULT ExecuteRequest(UINT nKind, baseRequestInfo* pRequestInfo) = 0;
  virtual HRESULT StartRequestHandler() = 0;
  virtual HRESULT StopRequestHandler() = 0;
  virtual ~CqxFDT_RequestHandler() {}
};

template <class T>
class CqxFDT_MultiThreadingHandler : public CqxFDT_RequestHandler {
 public:
  CqxFDT_MultiThreadingHandler() { m_hSettled = CreateEventW(nullptr, TRUE, TRUE, nullptr); }
  ~CqxFDT_MultiThreadingHandler() override;
  CqxFDT_MultiThreadingHandler(const CqxFDT_MultiThreadingHandler&) = delete;
  CqxFDT_MultiThreadingHandler& operator=(const CqxFDT_MultiThreadingHandler&) = delete;

  HRESULT ExecuteRequest(UINT nKind, baseRequestInfo* pRequestInfo) override;
  HRESULT StartRequestHandler() override;
  HRESULT StopRequestHandler() override;

  bool StartThread();
  bool EndThread();

  // Posts to the worker and, with a handle, waits for it (dispatching the
  // caller's messages); refused on the worker itself.
  bool SendAndWait(UINT uMsg, WPARAM wParam, LPARAM lParam, HANDLE hWait);
  // Posts to the worker from any thread.
  bool SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

  HRESULT MarshalInterface(IUnknown* pUnk, IStream** ppStream);
  HRESULT UnMarshalInterface(IStream* pStream, IDtm** ppComObj) { return UnMarshal(pStream, ppComObj); }
  HRESULT UnMarshalInterface(IStream* pStream, IFdtCommunicationEvents** ppComObj) {
    return UnMarshal(pStream, ppComObj);
  }
  HRESULT UnMarshalInterface(IStream* pStream, IFdtContainer** ppComObj) { return UnMarshal(pStream, ppComObj); }

  // The DTM and the frame's container valid on the calling thread.
  HRESULT GetDtmByCurrentThread(IDtm** ppDtm);
  HRESULT GetContainerForCurrentThread(IFdtContainer** ppContainer);

  bool ShowProgress(BSTR bsText, DWORD dwPercent, bool bRunning);

  bool IsWorkerThread() const { return m_uThreadId.load() != 0 && GetCurrentThreadId() == m_uThreadId.load(); }
  // Frees a request record and the reference it holds to its connection.
  static void FreeRequest(baseRequestInfo* pRequestInfo);
  // True from the worker's creation until it ends: requests are taken.
  bool IsWorkerAccepting() {
    std::lock_guard<std::mutex> g(m_lockWorker);
    return m_bAcceptPosts;
  }

 protected:
  enum EWorkerState { wsNONE, wsSTARTING, wsRUNNING, wsSTOPPING };

  T* Owner() { return static_cast<T*>(this); }
  static DWORD WINAPI Start(LPVOID pv);
  DWORD MainThreadProc();

  bool RunStart();
  void EndFailedStart();
  bool PostToWorker(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Waits for the handle or the worker's end, dispatching messages.
  bool WaitForWorker(HANDLE hEvent, DWORD dwTimeout);
  void JoinWorker();
  // Waits until no start or stop is under way; false when the calling
  // thread runs the one under way.
  bool WaitUntilSettled(std::unique_lock<std::mutex>& lock);

  // On the worker.
  bool DispatchWorkerMessage(const MSG& msg);
  // bDropped: the worker ends and the request is only answered as dropped.
  void HandleRequestMessage(UINT nKind, baseRequestInfo* pRequestInfo, bool bDropped = false);
  void HandleStartMessage();
  void HandleStopMessage();
  void HandleChannelMessage(SqxFDT_ChannelMessage* pData);
  void DiscardWorkerMessage(const MSG& msg);

  template <class I>
  HRESULT UnMarshal(IStream* pStream, I** ppComObj);
  struct SCheckTexts {
    LPCSTR pszOut;
    LPCSTR pszOutEmpty;
    LPCSTR pszWorkers;
    LPCSTR pszOwners;
  };
  template <class I>
  HRESULT GetForCurrentThread(I** pp, const CComPtr<I>& spWorkers, const CqxFDT_LockedPtr<I>& spOwners,
                              const SCheckTexts& texts);

  CComPtr<IStream> m_spDtmStream;
  CComPtr<IDtm> m_spThreadDtm;  // the worker's own
  HANDLE m_hReadyEvent = nullptr;
  HANDLE m_hStartEvent = nullptr;
  HANDLE m_hStopEvent = nullptr;  // set by the worker when the stop is done
  CComPtr<IStream> m_spContainerStream;
  CComPtr<IFdtContainer> m_spThreadContainer;  // the worker's own
  HANDLE m_hThread = nullptr;
  std::atomic<DWORD> m_uThreadId{0};
  std::atomic<bool> m_bStarted{false};

  // The life of the worker and the gate of its queue.
  std::mutex m_lockWorker;
  EWorkerState m_eWorkerState = wsNONE;
  DWORD m_dwSettlingThread = 0;  // the thread that runs the start or stop under way
  HANDLE m_hSettled = nullptr;   // set while no start or stop is under way
  bool m_bAcceptPosts = false;
  // Stop and quit for a worker whose queue cannot take them.
  HANDLE m_hStopRequest = nullptr;
  HANDLE m_hQuitRequest = nullptr;
  std::atomic<bool> m_bOwnerGone{false};
};

template <class T>
CqxFDT_MultiThreadingHandler<T>::~CqxFDT_MultiThreadingHandler() {
  // The owner stops the worker before it frees anything of its own. A worker
  // still here is ended without calling the owner, whose parts are gone.
  if (!QXFDT_ASSERT(!m_hThread)) {
    m_bOwnerGone = true;
    if (m_hQuitRequest) SetEvent(m_hQuitRequest);
    JoinWorker();
  }
  for (HANDLE* ph : {&m_hReadyEvent, &m_hStartEvent, &m_hStopRequest, &m_hQuitRequest}) {
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
  }
  m_spThreadContainer.Release();
  m_spThreadDtm.Release();
  if (m_hSettled) CloseHandle(m_hSettled);
}

// ---- starting ------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_MultiThreadingHandler<T>::StartRequestHandler() {
  QXFDT_TRACE_METHOD(L"CqxFDT_MultiThreadingHandler::StartRequestHandler");
  return StartThread() ? S_OK : E_FAIL;
}

template <class T>
bool CqxFDT_MultiThreadingHandler<T>::WaitUntilSettled(std::unique_lock<std::mutex>& lock) {
  while (m_eWorkerState == wsSTARTING || m_eWorkerState == wsSTOPPING) {
    if (!QXFDT_ASSERT(m_dwSettlingThread != GetCurrentThreadId())) return false;
    lock.unlock();
    WaitAnyWithMessageLoop(1, &m_hSettled, INFINITE);
    lock.lock();
  }
  return true;
}

template <class T>
bool CqxFDT_MultiThreadingHandler<T>::StartThread() {
  QXFDT_TRACE_METHOD(L"CqxFDT_MultiThreadingHandler::StartThread");
  {
    std::unique_lock<std::mutex> lock(m_lockWorker);
    if (!WaitUntilSettled(lock)) return false;
    if (m_eWorkerState == wsRUNNING) return true;
    m_eWorkerState = wsSTARTING;
    m_dwSettlingThread = GetCurrentThreadId();
    ResetEvent(m_hSettled);
  }
  bool bStarted = RunStart();
  std::lock_guard<std::mutex> g(m_lockWorker);
  m_eWorkerState = bStarted ? wsRUNNING : wsNONE;
  m_dwSettlingThread = 0;
  SetEvent(m_hSettled);
  return bStarted;
}

// Makes the worker, hands it the DTM and the container and has it open the
// interface. Every failure after the thread exists ends and joins it.
template <class T>
bool CqxFDT_MultiThreadingHandler<T>::RunStart() {
  m_bStarted = false;
  m_hReadyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hStopRequest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hQuitRequest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!QXFDT_ASSERT(m_hReadyEvent && m_hStopRequest && m_hQuitRequest) || !m_hSettled) {
    EndFailedStart();
    return false;
  }
  DWORD dwThreadId = 0;
  {
    std::lock_guard<std::mutex> g(m_lockWorker);
    m_hThread = CreateThread(nullptr, 0, &CqxFDT_MultiThreadingHandler::Start, this, 0, &dwThreadId);
    if (m_hThread) {
      m_uThreadId = dwThreadId;
      m_bAcceptPosts = true;
    }
  }
  if (!QXFDT_ASSERT(m_hThread)) {
    EndFailedStart();
    return false;
  }
  bool bRet = WaitForWorker(m_hReadyEvent, INFINITE);
  if (!QXFDT_ASSERT(bRet)) {
    EndFailedStart();
    return false;
  }
  // The DTM and the container, marshalled for the worker.
  CComPtr<IDtm> spDtm = Owner()->GetDtmPtr();
  if (spDtm) {
    CComPtr<IUnknown> spUnk;
    HRESULT hRes = spDtm->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spUnk));
    if (SUCCEEDED(hRes)) hRes = CoMarshalInterThreadInterfaceInStream(IID_IUnknown, spUnk, &m_spDtmStream);
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  m_spContainerStream.Release();
  CComPtr<IFdtContainer> spContainer = Owner()->GetContainerPtr();
  if (spContainer && FAILED(MarshalInterface(spContainer, &m_spContainerStream))) {
    EndFailedStart();
    return false;
  }
  m_hStartEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!QXFDT_ASSERT(m_hStartEvent)) {
    EndFailedStart();
    return false;
  }
  bRet = SendAndWait(QXFDT_WM_START, 0, 0, m_hStartEvent);
  QXFDT_ASSERT(bRet);
  if (!bRet || !m_bStarted) {
    EndFailedStart();
    return false;
  }
  CloseHandle(m_hStartEvent);
  m_hStartEvent = nullptr;
  CloseHandle(m_hReadyEvent);
  m_hReadyEvent = nullptr;
  return true;
}

// Ends a worker whose start failed (quits it, joins it) and frees what the
// start made.
template <class T>
void CqxFDT_MultiThreadingHandler<T>::EndFailedStart() {
  if (m_hThread) {
    SetEvent(m_hQuitRequest);
    JoinWorker();
  }
  m_spDtmStream.Release();
  m_spContainerStream.Release();
  for (HANDLE* ph : {&m_hReadyEvent, &m_hStartEvent, &m_hStopRequest, &m_hQuitRequest}) {
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
  }
}

// ---- stopping ------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_MultiThreadingHandler<T>::StopRequestHandler() {
  QXFDT_TRACE_METHOD(L"CqxFDT_MultiThreadingHandler::StopRequestHandler");
  bool bThreadEnded = EndThread();
  QXFDT_CHECK(bThreadEnded, E_FAIL);
  return S_OK;
}

template <class T>
bool CqxFDT_MultiThreadingHandler<T>::EndThread() {
  QXFDT_TRACE_METHOD(L"CqxFDT_MultiThreadingHandler::EndThread");
  if (!QXFDT_ASSERT(!IsWorkerThread())) return false;
  {
    std::unique_lock<std::mutex> lock(m_lockWorker);
    if (!WaitUntilSettled(lock)) return false;
    if (m_eWorkerState == wsNONE) return true;
    m_eWorkerState = wsSTOPPING;
    m_dwSettlingThread = GetCurrentThreadId();
    ResetEvent(m_hSettled);
  }
  m_hStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The stop follows what was posted before it; a full queue gets it by event.
  bool bRet = SendAndWait(QXFDT_WM_STOP, 0, 0, nullptr);
  if (!QXFDT_ASSERT(bRet)) SetEvent(m_hStopRequest);
  if (!m_hStopEvent || !WaitForWorker(m_hStopEvent, QXFDT_STOP_CONFIRM_WAIT))
    QXFDT_ASSERT(!"Thread end event not signaled!");
  JoinWorker();
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
  m_hStopEvent = nullptr;
  for (HANDLE* ph : {&m_hReadyEvent, &m_hStartEvent, &m_hStopRequest, &m_hQuitRequest}) {
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
  }
  std::lock_guard<std::mutex> g(m_lockWorker);
  m_eWorkerState = wsNONE;
  m_dwSettlingThread = 0;
  SetEvent(m_hSettled);
  return true;
}

template <class T>
void CqxFDT_MultiThreadingHandler<T>::JoinWorker() {
  if (!m_hThread) return;
  WaitAnyWithMessageLoop(1, &m_hThread, INFINITE);
  std::lock_guard<std::mutex> g(m_lockWorker);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  m_uThreadId = 0;
}

// ---- posting -------------------------------------------------------------------

template <class T>
bool CqxFDT_MultiThreadingHandler<T>::PostToWorker(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> g(m_lockWorker);
  if (!m_bAcceptPosts) return false;
  return PostThreadMessageA(m_uThreadId, uMsg, wParam, lParam) != FALSE;
}

template <class T>
bool CqxFDT_MultiThreadingHandler<T>::WaitForWorker(HANDLE hEvent, DWORD dwTimeout) {
  HANDLE hWait[2] = {hEvent, m_hThread};
  return WaitAnyWithMessageLoop(2, hWait, dwTimeout) == WAIT_OBJECT_0;
}

template <class T>
bool CqxFDT_MultiThreadingHandler<T>::SendAndWait(UINT uMsg, WPARAM wParam, LPARAM lParam, HANDLE hWait) {
  QXFDT_CHECK(m_hThread != 0, false);
  QXFDT_CHECK(GetCurrentThreadId() != m_uThreadId, false);
  bool bRet = PostToWorker(uMsg, wParam, lParam);
  QXFDT_CHECK(bRet, false);
  return hWait ? WaitForWorker(hWait, INFINITE) : true;
}

template <class T>
bool CqxFDT_MultiThreadingHandler<T>::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  bool bRet = PostToWorker(uMsg, wParam, lParam);
  QXFDT_CHECK(bRet, false);
  return true;
}

template <class T>
HRESULT CqxFDT_MultiThreadingHandler<T>::ExecuteRequest(UINT nKind, baseRequestInfo* pRequestInfo) {
  QXFDT_TRACE_METHOD(L"CqxFDT_MultiThreadingHandler::ExecuteRequest");
  if (!IsWorkerAccepting()) return E_UNEXPECTED;
  QXFDT_CHECK(pRequestInfo, E_POINTER);
  baseConnReferenceInfo* pConnection = pRequestInfo->m_pConnection;
  if (pConnection) {
    HRESULT hRes = pConnection->PrepareCallbackForWorker([this](IFdtCommunicationEvents* pCallback, IStream** ppStream) {
      return MarshalInterface(pCallback, ppStream);
    });
    if (FAILED(hRes)) return hRes;
  }
  // From here on the worker owns the record (and its connection reference).
  return PostToWorker(QXFDT_WM_REQUEST, nKind, reinterpret_cast<LPARAM>(pRequestInfo)) ? S_OK : E_FAIL;
}

// ---- marshalling ---------------------------------------------------------------

template <class T>
HRESULT CqxFDT_MultiThreadingHandler<T>::MarshalInterface(IUnknown* pUnk, IStream** ppStream) {
  if (!pUnk || !ppStream || *ppStream) return E_POINTER;
  CComPtr<IUnknown> spUnk;
  HRESULT hRes = pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spUnk));
  if (!QXFDT_ASSERT(SUCCEEDED(hRes) && spUnk.p != 0)) return FAILED(hRes) ? hRes : E_UNEXPECTED;
  hRes = CoMarshalInterThreadInterfaceInStream(IID_IUnknown, spUnk, ppStream);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

// The stream is consumed whatever follows.
template <class T>
template <class I>
HRESULT CqxFDT_MultiThreadingHandler<T>::UnMarshal(IStream* pStream, I** ppComObj) {
  QXFDT_CHECK(0 != pStream, E_INVALIDARG);
  if (!QXFDT_ASSERT(0 != ppComObj)) {
    CComPtr<IUnknown> spDiscard;
    CoGetInterfaceAndReleaseStream(pStream, IID_IUnknown, reinterpret_cast<void**>(&spDiscard));
    return E_INVALIDARG;
  }
  *ppComObj = nullptr;
  CComPtr<IUnknown> spUnk;
  HRESULT hRes = CoGetInterfaceAndReleaseStream(pStream, IID_IUnknown, reinterpret_cast<void**>(&spUnk));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  hRes = spUnk ? spUnk->QueryInterface(__uuidof(I), reinterpret_cast<void**>(ppComObj)) : E_UNEXPECTED;
  if (!QXFDT_ASSERT(SUCCEEDED(hRes) && (0 != *ppComObj))) return FAILED(hRes) ? hRes : E_UNEXPECTED;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_MultiThreadingHandler<T>::GetDtmByCurrentThread(IDtm** ppDtm) {
  T* pT = Owner();
  return GetForCurrentThread(ppDtm, m_spThreadDtm, pT->m_spDtm,
                             {"ppDtm", "0 == *ppDtm", "m_spThreadDtm", "pT->m_spDtm"});
}

template <class T>
HRESULT CqxFDT_MultiThreadingHandler<T>::GetContainerForCurrentThread(IFdtContainer** ppContainer) {
  T* pT = Owner();
  return GetForCurrentThread(ppContainer, m_spThreadContainer, pT->m_spContainer,
                             {"ppContainer", "0 == *ppContainer", "m_spThreadContainer", "pT->m_spContainer"});
}

// The worker's copy on the worker, the owner's elsewhere; the texts are the
// assertion lines of the four checks.
template <class T>
template <class I>
HRESULT CqxFDT_MultiThreadingHandler<T>::GetForCurrentThread(I** pp, const CComPtr<I>& spWorkers,
                                                            const CqxFDT_LockedPtr<I>& spOwners,
                                                            const SCheckTexts& texts) {
  if (!pp) {
    LogTraceAssertion(__FILE__, __LINE__, texts.pszOut);
    return E_POINTER;
  }
  if (*pp) {
    LogTraceAssertion(__FILE__, __LINE__, texts.pszOutEmpty);
    *pp = nullptr;
  }
  CComPtr<I> sp = IsWorkerThread() ? spWorkers : spOwners.Get();
  if (!sp) {
    LogTraceAssertion(__FILE__, __LINE__, IsWorkerThread() ? texts.pszWorkers : texts.pszOwners);
    return E_FAIL;
  }
  return sp->QueryInterface(__uuidof(I), reinterpret_cast<void**>(pp));
}

template <class T>
bool CqxFDT_MultiThreadingHandler<T>::ShowProgress(BSTR bsText, DWORD dwPercent, bool bRunning) {
  HRESULT hRes = Owner()->SendProgressEvent(bsText, static_cast<short>(dwPercent),
                                            bRunning ? VARIANT_TRUE : VARIANT_FALSE);
  QXFDT_CHECK(SUCCEEDED(hRes), false);
  return true;
}

// ---- the worker ----------------------------------------------------------------

template <class T>
DWORD WINAPI CqxFDT_MultiThreadingHandler<T>::Start(LPVOID pv) {
  auto* self = static_cast<CqxFDT_MultiThreadingHandler*>(pv);
  LogTraceFormat("CqxFDT_MultiThreadingHandler worker thread %u started\r\n",
                 static_cast<unsigned>(GetCurrentThreadId()));
  return self->MainThreadProc();
}

template <class T>
DWORD CqxFDT_MultiThreadingHandler<T>::MainThreadProc() {
  m_uThreadId = GetCurrentThreadId();
  HRESULT hRes = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
    std::lock_guard<std::mutex> g(m_lockWorker);
    m_bAcceptPosts = false;
    SetEvent(m_hReadyEvent);
    return 1;
  }
  MSG msg;
  PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetEvent(m_hReadyEvent);
  HANDLE hRequests[2] = {m_hStopRequest, m_hQuitRequest};
  bool bEnd = false;
  while (!bEnd) {
    DWORD dwWait = MsgWaitForMultipleObjectsEx(2, hRequests, INFINITE, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE);
    if (dwWait == WAIT_OBJECT_0) {
      HandleStopMessage();
      break;
    }
    if (dwWait != WAIT_OBJECT_0 + 2) break;  // quit, or the wait failed
    // One message at a time; a stop or quit by event is seen between two.
    while (!bEnd && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      bEnd = DispatchWorkerMessage(msg);
      if (!bEnd && WaitForMultipleObjects(2, hRequests, FALSE, 0) != WAIT_TIMEOUT) break;
    }
  }
  // Nothing is posted from here on; what is queued is drained: channel
  // messages still run, requests get the owner's answer for a worker that
  // ends. Callbacks, DTM and container go only after that.
  {
    std::lock_guard<std::mutex> g(m_lockWorker);
    m_bAcceptPosts = false;
  }
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DiscardWorkerMessage(msg);
  if (!m_bOwnerGone) Owner()->ReleaseWorkerCallbacks();
  m_spThreadContainer.Release();
  m_spThreadDtm.Release();
  CoUninitialize();
  return 0;
}

// Handles one message; true after the stop, which ends the loop.
template <class T>
bool CqxFDT_MultiThreadingHandler<T>::DispatchWorkerMessage(const MSG& msg) {
  switch (msg.message) {
    case QXFDT_WM_REQUEST:
      HandleRequestMessage(static_cast<UINT>(msg.wParam), reinterpret_cast<baseRequestInfo*>(msg.lParam));
      return false;
    case QXFDT_WM_START:
      HandleStartMessage();
      return false;
    case QXFDT_WM_STOP:
      HandleStopMessage();
      return true;
    case QXFDT_WM_CHANNEL_MESSAGE:
      HandleChannelMessage(reinterpret_cast<SqxFDT_ChannelMessage*>(msg.lParam));
      return false;
    case WM_QUIT:
      return true;
    default:
      DispatchMessageA(&msg);
      return false;
  }
}

template <class T>
void CqxFDT_MultiThreadingHandler<T>::DiscardWorkerMessage(const MSG& msg) {
  switch (msg.message) {
    case QXFDT_WM_REQUEST:
      LogTraceLine("CqxFDT_MultiThreadingHandler: request dropped, the worker ends\r\n");
      if (m_bOwnerGone)
        FreeRequest(reinterpret_cast<baseRequestInfo*>(msg.lParam));
      else
        HandleRequestMessage(static_cast<UINT>(msg.wParam), reinterpret_cast<baseRequestInfo*>(msg.lParam), true);
      break;
    case QXFDT_WM_CHANNEL_MESSAGE:
      if (m_bOwnerGone)
        delete reinterpret_cast<SqxFDT_ChannelMessage*>(msg.lParam);
      else
        HandleChannelMessage(reinterpret_cast<SqxFDT_ChannelMessage*>(msg.lParam));
      break;
    case QXFDT_WM_START:
    case QXFDT_WM_STOP:
    case WM_QUIT:
      break;
    default:
      DispatchMessageA(&msg);
      break;
  }
}

template <class T>
void CqxFDT_MultiThreadingHandler<T>::FreeRequest(baseRequestInfo* pRequestInfo) {
  if (!pRequestInfo) return;
  baseConnReferenceInfo* pConnection = pRequestInfo->m_pConnection;
  pRequestInfo->Release();
  if (pConnection) pConnection->Release();  // the record's reference
}

template <class T>
void CqxFDT_MultiThreadingHandler<T>::HandleRequestMessage(UINT nKind, baseRequestInfo* pRequestInfo, bool bDropped) {
  if (!QXFDT_ASSERT(pRequestInfo)) return;
  baseConnReferenceInfo* pConnection = pRequestInfo->m_pConnection;
  CComPtr<IFdtCommunicationEvents> spCallback;
  if (pConnection) {
    if (IStream* pStream = pConnection->TakeCallbackStream()) {
      CComPtr<IFdtCommunicationEvents> spWorkerCallback;
      HRESULT hRes = UnMarshalInterface(pStream, &spWorkerCallback);
      if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
        // This request cannot be answered; the worker goes on with the next.
        LogTraceLine("CqxFDT_MultiThreadingHandler: request dropped, its callback cannot be unmarshalled\r\n");
        FreeRequest(pRequestInfo);
        return;
      }
      pConnection->SetWorkerCallback(spWorkerCallback);
    }
    spCallback = pConnection->GetWorkerCallback();
  }
  T* pT = Owner();
  CComPtr<IDtmEvents> spSink;
  if (nKind == reqSCAN && m_spThreadContainer)
    m_spThreadContainer->QueryInterface(__uuidof(IDtmEvents), reinterpret_cast<void**>(&spSink));
  if (bDropped) {
    pT->HandleDroppedRequest(nKind, pRequestInfo, spCallback, spSink);
  } else if (nKind == reqSCAN) {
    pT->HandleScanRequest(nKind, pRequestInfo, spSink);
  } else {
    pT->HandleRequest(nKind, pRequestInfo, spCallback);
  }
  spCallback.Release();
  FreeRequest(pRequestInfo);
}

template <class T>
void CqxFDT_MultiThreadingHandler<T>::HandleStartMessage() {
  m_bStarted = false;
  if (m_spDtmStream) {
    HRESULT hRes = UnMarshalInterface(m_spDtmStream.Detach(), &m_spThreadDtm);
    QXFDT_ASSERT(SUCCEEDED(hRes) && m_spThreadDtm);
  }
  if (m_spContainerStream) {
    HRESULT hRes = UnMarshalInterface(m_spContainerStream.Detach(), &m_spThreadContainer);
    QXFDT_ASSERT(SUCCEEDED(hRes) && m_spThreadContainer);
  }
  T* pT = Owner();
  if (m_spThreadDtm && m_spThreadContainer) {
    pT->m_eChannelState = CS_STARTING;
    HRESULT hRes = pT->InitializeInterface();
    if (FAILED(hRes)) {
      pT->m_eChannelState = CS_NEW;
      m_spThreadDtm.Release();
      m_spThreadContainer.Release();
    } else if (hRes == S_OK) {
      pT->m_eChannelState = CS_RUNNING;
      m_bStarted = true;
    }
  }
  SetEvent(m_hStartEvent);
}

template <class T>
void CqxFDT_MultiThreadingHandler<T>::HandleStopMessage() {
  T* pT = Owner();
  HRESULT hRes = pT->UninitializeInterface();
  QXFDT_ASSERT(SUCCEEDED(hRes));
  pT->m_eChannelState = CS_ABORTED;
  // The callbacks, the DTM and the container stay until the queue is
  // drained (requests still queued are answered through them); the worker
  // lets go of them before it ends, and the stop waits for that end.
  if (m_hStopEvent) SetEvent(m_hStopEvent);
}

template <class T>
void CqxFDT_MultiThreadingHandler<T>::HandleChannelMessage(SqxFDT_ChannelMessage* pData) {
  SqxFDT_ChannelMessage* sData = pData;
  if (!QXFDT_ASSERT(sData)) return;
  CComVariant vCode(sData->dwCode, VT_UI4);
  HRESULT hRes = Owner()->ChannelMessage(vCode, sData->vData);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  delete sData;
}
