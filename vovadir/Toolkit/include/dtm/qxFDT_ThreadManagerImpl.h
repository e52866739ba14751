// CqxFDT_ThreadManagerImpl: the base of the DTM class that owns the DTM
// thread. The DTM core starts the thread in its environment step, hands it
// the frame's pointer, sends it events, switches the parameter refresh, and
// stops the thread when it is prepared to release.
// Included by qxFDT_DtmThreadImpl.h.
//
// T, the DTM class, supplies GetControllingUnknown(); TThread is the thread
// object.
#pragma once

// How long a stop waits for the thread before it ends it the hard way, and
// how long it then waits for it to be gone (ms).
#define QXFDT_THREAD_STOP_WAIT 30000u
#define QXFDT_THREAD_TERMINATE_WAIT 5000u

template <class T, class TThread = CqxFDT_DtmThreadImpl>
class CqxFDT_ThreadManagerImpl {
 public:
  CqxFDT_ThreadManagerImpl() = default;
  virtual ~CqxFDT_ThreadManagerImpl() {
    // The DTM stops its thread when prepared to release; a thread left
    // running is stopped before the thread object goes.
    if (m_hThread) ThreadMgr_StopThread();
  }
  CqxFDT_ThreadManagerImpl(const CqxFDT_ThreadManagerImpl&) = delete;
  CqxFDT_ThreadManagerImpl& operator=(const CqxFDT_ThreadManagerImpl&) = delete;

  // Starts the thread once; true also when it runs already.
  bool ThreadMgr_StartThread();
  // Stops the refresh, cancels a running transfer, drops the DTM pointers,
  // and ends the thread after the events queued before; always true. A
  // thread that has not ended within the bound is terminated when
  // bMayTerminate, else left to end by itself: it holds no DTM pointer
  // once it gets past its queued events, and the next start or the DTM's
  // release waits for it again.
  bool ThreadMgr_StopThread(bool bMayTerminate = true);
  HRESULT SendThreadEvent(DWORD dwEventId, VARIANT vData);
  // Kind 1 the DTM, kind 2 the frame; null clears.
  HRESULT SetInterfacePointer(DWORD dwKind, IUnknown* pUnk);
  bool SendQuitAndWait(HANDLE hThread);
  HRESULT StartParameterUpdate() { return m_DtmThread.SetTimerPeriod(CComVariant(100)); }
  HRESULT StopParameterUpdate() { return m_DtmThread.SetTimerPeriod(CComVariant(0)); }
  // The refresh period in milliseconds; 0 while the refresh is stopped.
  UINT GetParameterUpdatePeriod() const { return m_DtmThread.GetElapse(); }
  DWORD MainThreadProc(HANDLE hStartEvent);
  static DWORD WINAPI _ThreadProc(LPVOID pvStart);

  bool IsThreadRunning() const { return m_hThread != nullptr && !m_bThreadEnding; }
  DWORD GetDtmThreadId() const { return m_dwThreadId; }
  HANDLE GetDtmThreadHandle() const { return m_hThread; }
  void SetThreadStopWait(DWORD dwMilliseconds) { m_dwStopWait = dwMilliseconds; }

 protected:
  struct SThreadStart {
    CqxFDT_ThreadManagerImpl* pManager;
    HANDLE hStartEvent;
  };

  // Waits again for a thread whose stop ran out of time; true once it is gone.
  bool WaitForEndingThread(DWORD dwWait, bool bMayTerminate);
  void ForgetThread();
  // A reference on the DTM for one job of its thread, unless the DTM's
  // count has reached zero (it is being released).
  bool TryHoldDtm() {
    T* pT = static_cast<T*>(this);
    if (IsAggregated()) {
      pT->GetControllingUnknown()->AddRef();
      return true;
    }
    LONG lCount = InterlockedCompareExchange(&pT->m_dwRef, 0, 0);
    while (lCount > 0) {
      LONG lSeen = InterlockedCompareExchange(&pT->m_dwRef, lCount + 1, lCount);
      if (lSeen == lCount) return true;
      lCount = lSeen;
    }
    return false;
  }
  bool IsAggregated() {
    T* pT = static_cast<T*>(this);
    return pT->GetControllingUnknown() != pT->GetUnknown();
  }

  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
  // The thread was told to stop and has not ended yet.
  bool m_bThreadEnding = false;
  DWORD m_dwStopWait = QXFDT_THREAD_STOP_WAIT;
  TThread m_DtmThread;
};

template <class T, class TThread>
bool CqxFDT_ThreadManagerImpl<T, TThread>::ThreadMgr_StartThread() {
  // A thread still ending from an earlier stop owns the thread object until it is gone.
  if (m_bThreadEnding && !WaitForEndingThread(m_dwStopWait, false)) return false;
  if (m_hThread) return true;
  HANDLE hThreadInitialized = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  QXFDT_CHECK(hThreadInitialized, false);
  // The thread owns the block, so a thread that ends early frees it too.
  SThreadStart* pStart = new (std::nothrow) SThreadStart{this, hThreadInitialized};
  if (!QXFDT_ASSERT(pStart)) {
    CloseHandle(hThreadInitialized);
    return false;
  }
  m_hThread = CreateThread(nullptr, 0, &_ThreadProc, pStart, CREATE_SUSPENDED, &m_dwThreadId);
  if (!QXFDT_ASSERT(m_hThread)) {
    delete pStart;
    CloseHandle(hThreadInitialized);
    return false;
  }
  m_DtmThread.SetDtmHold([this] { return TryHoldDtm(); }, IsAggregated());
  // The DTM pointer is the thread's first event, ahead of whatever was
  // queued before the start, so none of those finds the thread without it.
  SetInterfacePointer(teSET_DTM, static_cast<T*>(this)->GetControllingUnknown());
  ResumeThread(m_hThread);
  // A thread that ends before it came up ends the wait as well.
  HANDLE ahWait[2] = {hThreadInitialized, m_hThread};
  DWORD dwWait = WaitAnyWithMessageLoop(2, ahWait, INFINITE);
  CloseHandle(hThreadInitialized);
  bool bRet = dwWait == WAIT_OBJECT_0;
  if (!QXFDT_ASSERT(bRet)) {
    if (dwWait == WAIT_OBJECT_0 + 1) {
      CloseHandle(m_hThread);
      m_hThread = nullptr;
      m_dwThreadId = 0;
      m_DtmThread.SetNonThreadDtm(nullptr);
      m_DtmThread.ResetAfterTermination();
    }
    return false;
  }
  m_DtmThread.EnableTimer(true);
  return true;
}

template <class T, class TThread>
bool CqxFDT_ThreadManagerImpl<T, TThread>::ThreadMgr_StopThread(bool bMayTerminate) {
  if (!m_hThread) return true;
  if (GetCurrentThreadId() == m_dwThreadId) {
    // The DTM's last reference was the thread's own: the thread ends as
    // soon as the release returns, and nobody waits for it.
    m_DtmThread.EnableTimer(false);
    m_DtmThread.DestroyedOnThread();
    ForgetThread();
    return true;
  }
  if (m_bThreadEnding) {
    WaitForEndingThread(m_dwStopWait, bMayTerminate);
    return true;
  }
  // A late switch to online can start no timer from here on.
  m_DtmThread.EnableTimer(false);
  // The quit waits behind the queued events: a transfer must not hold it.
  m_DtmThread.CancelRunningJob();
  SetInterfacePointer(1, nullptr);
  m_bThreadEnding = true;
  bool bRet = SendQuitAndWait(m_hThread);
  if (bRet) {
    // Whatever is queued now stood behind the quit: a new thread must not
    // find an old quit first.
    m_DtmThread.DiscardQueuedEvents();
    ForgetThread();
    return true;
  }
  QXFDT_ASSERT(bRet);
  WaitForEndingThread(0, bMayTerminate);
  return true;
}

template <class T, class TThread>
bool CqxFDT_ThreadManagerImpl<T, TThread>::WaitForEndingThread(DWORD dwWait, bool bMayTerminate) {
  if (WaitWithMessageLoop(m_hThread, dwWait)) {
    m_DtmThread.DiscardQueuedEvents();
    ForgetThread();
    return true;
  }
  if (!bMayTerminate) return false;
  QXFDT_ASSERT(!"the DTM thread did not end and is terminated");
  TerminateThread(m_hThread, 1);
  bool bEnded = WaitWithMessageLoop(m_hThread, QXFDT_THREAD_TERMINATE_WAIT);
  // Only a thread that is gone leaves the thread object to this thread.
  if (QXFDT_ASSERT(bEnded)) m_DtmThread.ResetAfterTermination();
  ForgetThread();
  return true;
}

template <class T, class TThread>
void CqxFDT_ThreadManagerImpl<T, TThread>::ForgetThread() {
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  m_dwThreadId = 0;
  m_bThreadEnding = false;
}

template <class T, class TThread>
HRESULT CqxFDT_ThreadManagerImpl<T, TThread>::SendThreadEvent(DWORD dwEventId, VARIANT vData) {
  return m_DtmThread.HandleEvent(CComVariant(dwEventId, VT_UI4), vData);
}

template <class T, class TThread>
HRESULT CqxFDT_ThreadManagerImpl<T, TThread>::SetInterfacePointer(DWORD dwKind, IUnknown* pUnk) {
  QXFDT_CHECK(dwKind == static_cast<DWORD>(teSET_DTM) || dwKind == static_cast<DWORD>(teSET_FRAME), E_INVALIDARG);
  CComPtr<IStream> spStream;
  if (pUnk) {
    IStream* pUnkStream = nullptr;
    HRESULT hRes = CoMarshalInterThreadInterfaceInStream(IID_IUnknown, pUnk, &pUnkStream);
    if (!QXFDT_ASSERT(0 != pUnkStream)) return SUCCEEDED(hRes) ? E_POINTER : hRes;
    spStream.Attach(pUnkStream);
  }
  if (dwKind == teSET_DTM) m_DtmThread.SetNonThreadDtm(pUnk);
  CComVariant vStream;
  vStream.vt = VT_UNKNOWN;
  vStream.punkVal = spStream.Detach();
  return SendThreadEvent(dwKind, vStream);
}

template <class T, class TThread>
bool CqxFDT_ThreadManagerImpl<T, TThread>::SendQuitAndWait(HANDLE hThread) {
  QXFDT_CHECK(0 != m_hThread, false);
  HRESULT hRes = m_DtmThread.PostMessage(QXFDT_THREAD_QUIT, CComVariant());
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return false;
  if (!hThread) return true;
  // Bounded: a handler that never returns must not hold the caller for ever.
  bool bRet = WaitWithMessageLoop(hThread, m_dwStopWait);
  QXFDT_CHECK(bRet, false);
  return true;
}

template <class T, class TThread>
DWORD WINAPI CqxFDT_ThreadManagerImpl<T, TThread>::_ThreadProc(LPVOID pvStart) {
  std::unique_ptr<SThreadStart> pStart(static_cast<SThreadStart*>(pvStart));
  return pStart->pManager->MainThreadProc(pStart->hStartEvent);
}

template <class T, class TThread>
DWORD CqxFDT_ThreadManagerImpl<T, TThread>::MainThreadProc(HANDLE hStartEvent) {
  HRESULT hRes = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  HANDLE hThreadInitialized = hStartEvent;
  if (QXFDT_ASSERT(hThreadInitialized)) SetEvent(hThreadInitialized);
  const std::shared_ptr<std::atomic<bool>> spGone = m_DtmThread.GoneFlag();
  m_DtmThread.MessageLoop();
  // What was unmarshalled into this apartment is let go inside it (by the
  // thread object's destructor when the DTM went on this thread).
  if (!*spGone) m_DtmThread.ReleaseThreadPointers();
  if (SUCCEEDED(hRes)) CoUninitialize();
  return 0;
}
