// Short-lived worker threads of the DTM: each runs one delivery to the
// frame or to the open controls in a single-threaded apartment of its own,
// with the frame's container and the DTM handed over as marshalled
// pointers. Used for progress reports and the state-reached relay.
//
// A worker thread holds a reference on the module its code lives in and a
// lock on the COM module until its very end, releases both marshalled
// pointers before it leaves its apartment, and is joined by the DTM that
// started it (CqxFDT_WorkerThreads). What a worker shares with its DTM (the
// progress gate, the relay queue) is held by both, so either may end first.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "kernel/handles.h"
#include "kernel/modules.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"

// ActiveX message that tells the controls a state was reached.
#define QXFDT_AXMSG_STATE_REACHED 10003u

// One delivery run on a worker thread.
class CWorker {
 public:
  virtual ~CWorker() = default;
  // Both pointers are valid on the worker's own apartment.
  virtual HRESULT Execute(IFdtContainer* pContainer, IqxFdtBaseDTM* pDtm) = 0;
  // Runs once on the worker's thread after Execute, or in its place when
  // the thread could not reach the frame or the DTM.
  virtual void Finish() {}
};

// The gate that lets one progress report at a time travel to the frame: a
// manual-reset event, open when set.
class CqxFDT_ProgressGate {
 public:
  CqxFDT_ProgressGate() : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CqxFDT_ProgressGate() {
    if (m_hEvent) CloseHandle(m_hEvent);
  }
  CqxFDT_ProgressGate(const CqxFDT_ProgressGate&) = delete;
  CqxFDT_ProgressGate& operator=(const CqxFDT_ProgressGate&) = delete;

  void Open() { SetEvent(m_hEvent); }
  // Closes the gate if it is open; true when this call closed it.
  bool TryClose() {
    std::lock_guard<std::mutex> g(m_lock);
    if (WaitForSingleObject(m_hEvent, 0) != WAIT_OBJECT_0) return false;
    ResetEvent(m_hEvent);
    return true;
  }
  // Waits for the gate to open. A thread of a single-threaded apartment
  // dispatches its messages meanwhile; any other (a channel's worker) waits
  // plainly: its queue holds its own work, which a dispatch would drop.
  bool WaitOpen(DWORD dwTimeoutMs) {
    APTTYPE eType = APTTYPE_MTA;
    APTTYPEQUALIFIER eQualifier = APTTYPEQUALIFIER_NONE;
    if (SUCCEEDED(CoGetApartmentType(&eType, &eQualifier)) && (eType == APTTYPE_STA || eType == APTTYPE_MAINSTA))
      return WaitWithMessageLoop(m_hEvent, dwTimeoutMs);
    return WaitForSingleObject(m_hEvent, dwTimeoutMs) == WAIT_OBJECT_0;
  }

 private:
  std::mutex m_lock;
  HANDLE m_hEvent;
};

// The state-reached ids waiting for the controls, delivered in order by one
// worker at a time.
class CqxFDT_StateRelay {
 public:
  // Queues the id; true when no worker is draining and the caller must
  // start one.
  bool Push(DWORD dwId) {
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.push_back(dwId);
    if (m_bDraining) return false;
    m_bDraining = true;
    return true;
  }
  // The next id; false when none is left, and the relay then needs a new
  // worker for the next id.
  bool Pop(DWORD* pdwId) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_queue.empty()) {
      m_bDraining = false;
      return false;
    }
    *pdwId = m_queue.front();
    m_queue.pop_front();
    return true;
  }
  // The draining worker could not deliver: what it would have delivered is
  // dropped, and the next id starts a new worker.
  void Abandon() {
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.clear();
    m_bDraining = false;
  }

 private:
  std::mutex m_lock;
  std::deque<DWORD> m_queue;
  bool m_bDraining = false;
};

// Delivers the relay's state-reached ids to every open control, as ActiveX
// message 10003 with the id.
class CActiveXMessageWorker : public CWorker {
 public:
  explicit CActiveXMessageWorker(std::shared_ptr<CqxFDT_StateRelay> spRelay) : m_spRelay(std::move(spRelay)) {}

  HRESULT Execute(IFdtContainer* pContainer, IqxFdtBaseDTM* pDtm) override {
    if (!pContainer || !pDtm) return E_FAIL;
    CComQIPtr<IqxFdtActiveXContainer> spControls(pDtm);
    if (!QXFDT_ASSERT(spControls)) return E_FAIL;
    m_bDrained = true;
    DWORD dwId = 0;
    while (m_spRelay->Pop(&dwId)) {
      HRESULT hRes =
          spControls->FireActiveXMessage(CComVariant(QXFDT_AXMSG_STATE_REACHED, VT_UI4), CComVariant(dwId, VT_UI4));
      QXFDT_ASSERT(SUCCEEDED(hRes));
    }
    return S_OK;
  }
  void Finish() override {
    if (!m_bDrained) m_spRelay->Abandon();
  }

 private:
  std::shared_ptr<CqxFDT_StateRelay> m_spRelay;
  bool m_bDrained = false;
};

// Delivers one progress report to the frame's IDtmEvents and opens the
// gate again, whatever became of the delivery.
class CProgressMessageWorker : public CWorker {
 public:
  CProgressMessageWorker(BSTR bsText, short nPercent, VARIANT_BOOL vbShow, std::shared_ptr<CqxFDT_ProgressGate> spGate)
      : m_bsText(bsText), m_nPercent(nPercent), m_vbShow(vbShow), m_spGate(std::move(spGate)) {}

  HRESULT Execute(IFdtContainer* pContainer, IqxFdtBaseDTM* pDtm) override {
    QXFDT_CHECK(pContainer && pDtm, E_FAIL);
    CComBSTR bsSystemTag;
    HRESULT hRes = pDtm->GetSystemTag(&bsSystemTag);
    QXFDT_CHECK_HR(hRes);
    CComQIPtr<IDtmEvents> spDtmEvents(pContainer);
    QXFDT_CHECK(spDtmEvents, E_FAIL);
    hRes = spDtmEvents->OnProgress(bsSystemTag, m_bsText, m_nPercent, m_vbShow);
    QXFDT_ASSERT(SUCCEEDED(hRes));
    return hRes;
  }
  void Finish() override { m_spGate->Open(); }

 private:
  CComBSTR m_bsText;
  short m_nPercent;
  VARIANT_BOOL m_vbShow;
  std::shared_ptr<CqxFDT_ProgressGate> m_spGate;
};

// The worker threads one DTM started; joined before the DTM is freed.
class CqxFDT_WorkerThreads {
 public:
  CqxFDT_WorkerThreads() = default;
  CqxFDT_WorkerThreads(const CqxFDT_WorkerThreads&) = delete;
  CqxFDT_WorkerThreads& operator=(const CqxFDT_WorkerThreads&) = delete;
  ~CqxFDT_WorkerThreads() { JoinAll(); }

  // Marshals both pointers and runs the worker on a thread of its own,
  // which then owns it. On failure nothing is left behind but the worker,
  // which stays the caller's.
  HRESULT Start(CWorker* pWorker, IFdtContainer* pContainer, IqxFdtBaseDTM* pDtm) {
    auto* pBlock = new (std::nothrow) SBlock;
    if (!pBlock) return E_OUTOFMEMORY;
    HRESULT hRes = CoMarshalInterThreadInterfaceInStream(__uuidof(IFdtContainer), pContainer, &pBlock->pContainer);
    if (SUCCEEDED(hRes))
      hRes = CoMarshalInterThreadInterfaceInStream(__uuidof(IqxFdtBaseDTM), pDtm, &pBlock->pDtm);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
      pBlock->ReleaseStreams();
      delete pBlock;
      return E_FAIL;
    }
    pBlock->pWorker = pWorker;
    // The thread's own references: the code it runs stays loaded, and the
    // COM module says it cannot be unloaded, until the thread has ended.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadFunc),
                       &pBlock->hModule);
    ATL::AtlModuleLock();
    std::lock_guard<std::mutex> g(m_lock);
    PruneEnded();
    DWORD dwThreadId = 0;
    HANDLE hThread = CreateThread(nullptr, 0, ThreadFunc, pBlock, 0, &dwThreadId);
    if (!QXFDT_ASSERT(0 != hThread)) {
      ATL::AtlModuleUnlock();
      if (pBlock->hModule) FreeLibrary(pBlock->hModule);
      pBlock->ReleaseStreams();
      delete pBlock;
      return E_FAIL;
    }
    m_threads.push_back({hThread, dwThreadId});
    return S_OK;
  }

  // Waits for every worker thread but the calling one. A worker that is
  // still running holds its DTM, so when the DTM is freed each of them is
  // past its last use of it.
  void JoinAll() {
    std::vector<SThread> threads;
    {
      std::lock_guard<std::mutex> g(m_lock);
      threads.swap(m_threads);
    }
    for (const SThread& t : threads) {
      if (t.dwThreadId != GetCurrentThreadId()) WaitForSingleObject(t.hThread, INFINITE);
      CloseHandle(t.hThread);
    }
  }

  size_t RunningCount() {
    std::lock_guard<std::mutex> g(m_lock);
    PruneEnded();
    return m_threads.size();
  }

 private:
  struct SBlock {
    IStream* pContainer = nullptr;
    IStream* pDtm = nullptr;
    CWorker* pWorker = nullptr;
    HMODULE hModule = nullptr;
    void ReleaseStreams() {
      if (pContainer) pContainer->Release();
      if (pDtm) pDtm->Release();
      pContainer = pDtm = nullptr;
    }
  };
  struct SThread {
    HANDLE hThread;
    DWORD dwThreadId;
  };

  static DWORD WINAPI ThreadFunc(LPVOID pv) {
    auto* pBlock = static_cast<SBlock*>(pv);
    HMODULE hModule = pBlock->hModule;
    RunWorker(pBlock);
    ATL::AtlModuleUnlock();
    if (hModule) FreeLibraryAndExitThread(hModule, 0);
    return 0;
  }

  static void RunWorker(SBlock* pBlock) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      CComPtr<IFdtContainer> spFdtContainer;
      CComPtr<IqxFdtBaseDTM> spBaseDtm;
      HRESULT hRes = CoGetInterfaceAndReleaseStream(pBlock->pContainer, __uuidof(IFdtContainer),
                                                    reinterpret_cast<void**>(&spFdtContainer));
      pBlock->pContainer = nullptr;
      QXFDT_ASSERT(SUCCEEDED(hRes) && spFdtContainer);
      hRes = CoGetInterfaceAndReleaseStream(pBlock->pDtm, __uuidof(IqxFdtBaseDTM), reinterpret_cast<void**>(&spBaseDtm));
      pBlock->pDtm = nullptr;
      QXFDT_ASSERT(SUCCEEDED(hRes) && spBaseDtm);
      if (spFdtContainer && spBaseDtm) pBlock->pWorker->Execute(spFdtContainer, spBaseDtm);
      pBlock->pWorker->Finish();
      delete pBlock->pWorker;
      // The frame goes first: once the DTM is released it may be freed, and
      // the DTM joins this thread then.
      spFdtContainer.Release();
      spBaseDtm.Release();
    }
    delete pBlock;
    CoUninitialize();
  }

  void PruneEnded() {
    for (auto it = m_threads.begin(); it != m_threads.end();) {
      if (WaitForSingleObject(it->hThread, 0) == WAIT_OBJECT_0) {
        CloseHandle(it->hThread);
        it = m_threads.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex m_lock;
  std::vector<SThread> m_threads;
};
