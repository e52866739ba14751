// The DTM thread: one worker per DTM object, in the multithreaded
// apartment, that runs whatever may take long, talks to the device or calls
// back into the frame. Callers turn such work into numbered thread events:
// HandleEvent checks an event on the caller's thread and queues it (or
// handles it at once), and the thread's loop runs the queued events one at a
// time in posting order through HandleThreadMessage.
//
// CqxFDT_DtmThreadImpl is the thread object (queue, interface pointers, the
// running upload or download, the parameter refresh table and its timer);
// CqxFDT_ThreadManagerImpl (qxFDT_ThreadManagerImpl.h), a base of the DTM
// class, starts and stops the thread. The events themselves are in
// qxFDT_DtmThreadEvents.h, the refresh table in qxFDT_ParamUpdate.h.
#pragma once

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "ParamCollection.h"
#include "atl/atlbase.h"
#include "atl/atlcomcli.h"
#include "com/combase.h"
#include "kernel/handles.h"
#include "kernel/messages.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Serialization.h"
#include "qxFDT_TimerImpl.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"

// Ends the thread's loop; never handled as an event.
#define QXFDT_THREAD_QUIT static_cast<LONG>(0xFFFF0000u)

// The thread events (the data each carries is in qxFDT_DtmThreadEvents.h).
enum EqxFdtThreadEvent : LONG {
  teSET_DTM = 1,
  teSET_FRAME = 2,
  teUPLOAD = 3,
  teDOWNLOAD = 4,
  teCANCEL = 5,
  teADD_PARAM_UPDATE = 6,
  teRELEASE_PARAM_UPDATE = 7,
  teSHORTEN_PARAM_UPDATE = 8,
  tePARAM_UPDATE_ANSWER = 9,
  teGO_ONLINE = 10,
  teGO_OFFLINE = 11,
  teFUNCTIONS_CHANGED = 12,
  teNOTICE = 13,
  tePREPARED_TO_RELEASE = 14,
  tePREPARED_TO_RELEASE_COMMUNICATION = 15,
  teSTORAGE_NOTICE = 16,
  teERROR_MESSAGE = 17,
  teRELAYED_NOTICE = 18,
  teRELAYED_NOTICE2 = 19,
  teNO_OP = 20,
  teONLINE_STATE = 21,
  teCONTROL_CLOSED = 22,
  teREFUSED = 23,
  teSDA_ITEM_LIST = 24,
  teSDA_READ = 25,
  teSDA_WRITE = 26,
  teSDA_CANCEL = 27,
  teSTATE_REACHED_FIRST = 28,  // dsRUNNING
  teSTATE_REACHED_LAST = 32,   // dsDESTROYED
  teSTATE_TRANSITION = 33,
};

// How long the thread waits for a cancel that is half-way (ms).
#define QXFDT_CANCEL_SETTLE_WAIT 5000

// DtmMessage ids that the thread sends to its DTM.
#define QXFDT_DTMMSG_JOB_ACCEPTED 48
#define QXFDT_DTMMSG_STATE_REACHED_OFFSET 36

// Toolkit message texts of a failed transfer.
#define QXFDT_TKMSG_DOWNLOAD_FAILED 1007
#define QXFDT_TKMSG_UPLOAD_FAILED 1008

// One parameter of the refresh table.
struct SqxFDT_ParamUpdateEntry {
  DWORD m_dwParID = 0;
  DWORD m_dwPeriod = 0;     // ms, the shortest period asked for
  DWORD m_dwCountdown = 0;  // ms until the next read
  BYTE m_byBusy = 0;        // a read was asked for and its answer has not come
  LONG m_lRefCount = 0;     // requests that hold the entry
};

class CqxFDT_DtmThreadImpl : public CTimerImpl<CqxFDT_DtmThreadImpl> {
 public:
  CqxFDT_DtmThreadImpl();
  virtual ~CqxFDT_DtmThreadImpl();
  CqxFDT_DtmThreadImpl(const CqxFDT_DtmThreadImpl&) = delete;
  CqxFDT_DtmThreadImpl& operator=(const CqxFDT_DtmThreadImpl&) = delete;

  // ---- on the caller's thread ----
  // Checks the event and queues it, or handles it at once.
  virtual HRESULT HandleEvent(VARIANT vId, VARIANT vData);
  // The refresh period in ms (VARIANT convertible to VT_I4); 0 stops.
  virtual HRESULT SetTimerPeriod(VARIANT vMilliseconds);
  // Appends an event with a deep copy of its data.
  HRESULT PostMessage(LONG lEventId, VARIANT vData);

  // ---- on the DTM thread ----
  virtual DWORD MessageLoop();
  HRESULT HandleThreadMessage(LONG lEventId, VARIANT vData);
  // DtmMessage(id as VT_UI4, data) to the DTM, through the thread's pointer.
  HRESULT SendDtmMessage(DWORD dwMessageId, VARIANT vData);
  // The toolkit message in the DTM's language; the text stays as it was
  // when the translation lacks it.
  HRESULT GetErrorMessage(DWORD dwMessageId, BSTR* pbsMessage);
  HRESULT Upload(BSTR bsInvokeId, BSTR bsParameterSelection);
  HRESULT Download(BSTR bsInvokeId, BSTR bsParameterSelection);
  HRESULT DoGoOnline();
  HRESULT DoGoOffline();

  // ---- for the thread manager ----
  // Sets the callers' DTM pointer (its IqxFdtBaseDTM; null clears). The
  // thread object is part of its DTM, so it keeps the pointer without a
  // reference.
  void SetNonThreadDtm(IUnknown* pUnkDtm);
  // How the thread takes a reference on its DTM for one job: the function
  // answers false once the DTM is being released. With bKeep (an
  // aggregated DTM, whose count lies with its outer object) the thread
  // holds its DTM from event 1 until the pointer is cleared, as the stop does.
  void SetDtmHold(std::function<bool()> fnTryHold, bool bKeep);
  // The DTM goes away on this thread (its last reference was the thread's):
  // the loop ends without touching the thread object again.
  void DestroyedOnThread() { *m_spGone = true; }
  std::shared_ptr<std::atomic<bool>> GoneFlag() { return m_spGone; }
  // Stops a running upload or download: the transfer is asked to cancel and
  // the frame gets no notice of it.
  void CancelRunningJob();
  // Releases the pointers unmarshalled into the thread; run on the thread
  // before it leaves its apartment (or after a thread that had to be
  // terminated, since nothing else will).
  void ReleaseThreadPointers();
  // After a thread that had to be terminated: its events, its transfer and
  // its pointers are dropped, so a new thread starts clean.
  void ResetAfterTermination();
  // Frees every queued event unhandled: what is left once the thread has
  // ended would stand behind its quit.
  void DiscardQueuedEvents();
  // Whether going offline could start now: no upload or download runs.
  bool CanGoOffline();
  // Whether the loop still has events queued (for tests and traces).
  size_t QueuedEventCount();

  // A copy of the refresh entry of a parameter; false when it has none.
  bool GetParamUpdateEntry(DWORD dwParID, SqxFDT_ParamUpdateEntry* pEntry);

  // ---- the refresh timer's owner hooks ----
  CComPtr<IUnknown> HoldForTimer();
  bool OnTimer(DWORD dwElapsed);

 protected:
  struct SQueueEntry {
    LONG lEventId = 0;
    CComVariant vData;
    bool bAhead = false;  // a pointer event, taken before anything queued earlier
  };

  HRESULT PostEntry(LONG lEventId, VARIANT vData, bool bAhead);
  // Frees an event that will never run; event 10's waiter is released and a
  // queued transfer ends.
  void DiscardEntry(SQueueEntry& entry);
  void DispatchThreadWindowMessages();
  CComPtr<IqxFdtBaseDTM> NonThreadDtm();
  static HRESULT SendDtmMessageTo(IqxFdtBaseDTM* pDtm, DWORD dwMessageId, VARIANT vData);

  // Events (qxFDT_DtmThreadEvents.h).
  HRESULT CheckTransferJob(LONG lEventId, VARIANT vData);
  HRESULT CancelJob(VARIANT vData);
  HRESULT CheckGoOnline(VARIANT vData);
  HRESULT CheckGoOffline();
  HRESULT CancelSdaRequest(VARIANT vData);
  HRESULT SetThreadDtm(VARIANT vData);
  HRESULT SetFrame(VARIANT vData);
  HRESULT RunTransferJob(LONG lEventId);
  HRESULT RunTransfer(bool bUpload, BSTR bsInvokeId, BSTR bsParameterSelection);
  HRESULT GoOnlineAndSignal(VARIANT vData);
  // Signals and closes the waiter's handle that event 10 carries.
  static void GoOnlineSignal(VARIANT& vData);
  HRESULT SendFrameNotice(LONG lEventId, VARIANT vData);
  HRESULT SendFrameStateNotice(LONG lEventId, VARIANT vData);
  HRESULT SendSdaRequest(LONG lEventId, VARIANT vData);
  HRESULT StateReached(LONG lEventId, VARIANT vData);
  std::unique_lock<std::mutex> LockSettledJob();
  bool JobIs(BSTR bsInvokeId);
  bool ClaimJobEnd(BSTR bsInvokeId);
  void EndJob();

  // Refresh table (qxFDT_ParamUpdate.h).
  HRESULT ChangeParamUpdate(LONG lEventId, VARIANT vData);
  HRESULT ParamUpdateAnswered(VARIANT vData);
  void ClearBusy(DWORD dwParID);

  // ---- queue ----
  std::mutex m_lockQueue;
  std::list<SQueueEntry> m_Queue;

  // ---- interface pointers ----
  std::mutex m_lockPointers;                  // guards m_pNonThreadDtm
  IqxFdtBaseDTM* m_pNonThreadDtm = nullptr;   // the callers' side, no reference
  IqxFdtBaseDTM* m_pThreadDtm = nullptr;      // the DTM thread's, no reference
  CComPtr<IqxFdtBaseDTM> m_spDtm;             // the DTM thread's, held during one job
  CComPtr<IqxFdtBaseDTM> m_spDtmKept;         // an aggregated DTM, held throughout
  std::function<bool()> m_fnTryHold;
  bool m_bKeepDtm = false;
  std::shared_ptr<std::atomic<bool>> m_spGone = std::make_shared<std::atomic<bool>>(false);
  CComPtr<IUnknown> m_spFrame;              // the frame's object as it came, on the DTM thread
  CComPtr<IDtmEvents> m_spDtmEvents;        // the frame's event sink, on the DTM thread

  // ---- the one upload or download ----
  std::mutex m_lockJob;
  std::condition_variable m_cvJob;
  SOnlineParamData m_Job;        // m_bsFirst invoke id (empty: none), m_bsSecond parameter selection
  bool m_bJobActive = false;     // from acceptance until the thread has ended the job
  bool m_bCancelPending = false;  // a cancel is asking the parameter handler

  // ---- refresh table, under the timer lock ----
  std::map<DWORD, SqxFDT_ParamUpdateEntry> m_ParamUpdateTable;
};

// ---- construction ---------------------------------------------------------------

inline CqxFDT_DtmThreadImpl::CqxFDT_DtmThreadImpl() {
  // The manager enables the timer while its thread runs.
  this->EnableTimer(false);
}

inline CqxFDT_DtmThreadImpl::~CqxFDT_DtmThreadImpl() {
  this->EnableTimer(false);
  DiscardQueuedEvents();
  m_Job.m_bsFirst.Empty();
  m_Job.m_bsSecond.Empty();
  m_spDtmEvents.Release();
  m_spFrame.Release();
  m_spDtm.Release();
  m_spDtmKept.Release();
  m_pThreadDtm = nullptr;
  std::lock_guard<std::mutex> g(m_lockPointers);
  m_pNonThreadDtm = nullptr;
}

// ---- queue and loop ----------------------------------------------------------------

inline HRESULT CqxFDT_DtmThreadImpl::PostMessage(LONG lEventId, VARIANT vData) {
  return PostEntry(lEventId, vData, false);
}

inline HRESULT CqxFDT_DtmThreadImpl::PostEntry(LONG lEventId, VARIANT vData, bool bAhead) {
  std::list<SQueueEntry> node;
  SQueueEntry* psData = nullptr;
  try {
    psData = &node.emplace_back();
  } catch (const std::bad_alloc&) {
  }
  if (!QXFDT_ASSERT(0 != psData)) return E_OUTOFMEMORY;
  psData->lEventId = lEventId;
  psData->bAhead = bAhead;
  HRESULT hRes = VariantCopy(&psData->vData, &vData);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  std::lock_guard<std::mutex> g(m_lockQueue);
  auto where = m_Queue.end();
  if (bAhead) {
    where = m_Queue.begin();
    while (where != m_Queue.end() && where->bAhead) ++where;
  }
  m_Queue.splice(where, node);
  return S_OK;
}

inline void CqxFDT_DtmThreadImpl::DiscardEntry(SQueueEntry& entry) {
  switch (entry.lEventId) {
    case teGO_ONLINE:
      GoOnlineSignal(entry.vData);
      break;
    case teUPLOAD:
    case teDOWNLOAD:
      EndJob();
      break;
    default:
      break;
  }
  entry.vData.Clear();
}

// Between jobs the thread holds no reference on its DTM, so the frame's last
// release frees it (and stops this thread). The reference a job holds may
// be the last one: then the DTM, and this object with it, goes on this
// thread, and the loop ends without touching either again.
inline DWORD CqxFDT_DtmThreadImpl::MessageLoop() {
  const std::shared_ptr<std::atomic<bool>> spGone = m_spGone;
  for (;;) {
    std::list<SQueueEntry> taken;
    {
      std::lock_guard<std::mutex> g(m_lockQueue);
      if (!m_Queue.empty()) taken.splice(taken.begin(), m_Queue, m_Queue.begin());
    }
    if (taken.empty()) {
      // A timer started on this thread ticks through its dispatch.
      DispatchThreadWindowMessages();
      if (*spGone) return 0;
      Sleep(10);
      continue;
    }
    SQueueEntry& entry = taken.front();
    if (entry.lEventId == QXFDT_THREAD_QUIT) break;
    if (m_pThreadDtm && !m_spDtm && m_fnTryHold && m_fnTryHold()) m_spDtm.Attach(m_pThreadDtm);
    HRESULT hRes = HandleThreadMessage(entry.lEventId, entry.vData);
    QXFDT_ASSERT(SUCCEEDED(hRes));
    // A job that held nothing (the pointer's own) may have let the last go.
    if (*spGone) return 0;
    entry.vData.Clear();
    IqxFdtBaseDTM* pHeld = m_spDtm.Detach();
    if (pHeld) pHeld->Release();
    if (*spGone) return 0;
  }
  DiscardQueuedEvents();
  return 0;
}

inline void CqxFDT_DtmThreadImpl::DispatchThreadWindowMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

inline void CqxFDT_DtmThreadImpl::DiscardQueuedEvents() {
  std::list<SQueueEntry> queue;
  {
    std::lock_guard<std::mutex> g(m_lockQueue);
    queue.swap(m_Queue);
  }
  for (SQueueEntry& entry : queue) DiscardEntry(entry);
}

inline void CqxFDT_DtmThreadImpl::ResetAfterTermination() {
  DiscardQueuedEvents();
  EndJob();
  ReleaseThreadPointers();
}

inline size_t CqxFDT_DtmThreadImpl::QueuedEventCount() {
  std::lock_guard<std::mutex> g(m_lockQueue);
  return m_Queue.size();
}

// ---- pointers --------------------------------------------------------------------

inline void CqxFDT_DtmThreadImpl::SetNonThreadDtm(IUnknown* pUnkDtm) {
  CComQIPtr<IqxFdtBaseDTM> spNew(pUnkDtm);
  std::lock_guard<std::mutex> g(m_lockPointers);
  m_pNonThreadDtm = spNew;
}

inline void CqxFDT_DtmThreadImpl::SetDtmHold(std::function<bool()> fnTryHold, bool bKeep) {
  m_fnTryHold = std::move(fnTryHold);
  m_bKeepDtm = bKeep;
}

// Callers reach the thread object through their DTM, which they hold.
inline CComPtr<IqxFdtBaseDTM> CqxFDT_DtmThreadImpl::NonThreadDtm() {
  std::lock_guard<std::mutex> g(m_lockPointers);
  return CComPtr<IqxFdtBaseDTM>(m_pNonThreadDtm);
}

inline void CqxFDT_DtmThreadImpl::ReleaseThreadPointers() {
  m_spDtmEvents.Release();
  m_spFrame.Release();
  m_spDtm.Release();
  m_spDtmKept.Release();
  m_pThreadDtm = nullptr;
}

// ---- messages to the DTM ---------------------------------------------------------

inline HRESULT CqxFDT_DtmThreadImpl::SendDtmMessageTo(IqxFdtBaseDTM* pDtm, DWORD dwMessageId, VARIANT vData) {
  CComQIPtr<IqxFdtDtmEvents> spEvents(pDtm);
  QXFDT_CHECK(spEvents, E_FAIL);
  HRESULT hRes = spEvents->DtmMessage(CComVariant(dwMessageId, VT_UI4), vData);
  return SUCCEEDED(hRes) ? S_OK : hRes;
}

inline HRESULT CqxFDT_DtmThreadImpl::SendDtmMessage(DWORD dwMessageId, VARIANT vData) {
  return SendDtmMessageTo(m_spDtm, dwMessageId, vData);
}

inline HRESULT CqxFDT_DtmThreadImpl::GetErrorMessage(DWORD dwMessageId, BSTR* pbsMessage) {
  QXFDT_CHECK(pbsMessage, E_UNEXPECTED);
  CComBSTR bsXPath;
  HRESULT hRes = FormatFdtBSTR(&bsXPath, L"localization/ToolkitMessages/Message[@id=\"%d\"]",
                               static_cast<int>(dwMessageId));
  if (FAILED(hRes)) return hRes;
  CComQIPtr<IqxFdtTranslation> spTranslation(m_spDtm);
  if (!spTranslation) return S_OK;
  CComBSTR bsText;
  VARIANT_BOOL vbFound = VARIANT_FALSE;
  hRes = spTranslation->Translate(bsXPath, &bsText, &vbFound);
  if (SUCCEEDED(hRes) && vbFound != VARIANT_FALSE) {
    SysFreeString(*pbsMessage);
    *pbsMessage = bsText.Detach();
  }
  return S_OK;
}

inline HRESULT CqxFDT_DtmThreadImpl::SetTimerPeriod(VARIANT vMilliseconds) {
  CComVariant vPeriod;
  HRESULT hRes = VariantChangeType(&vPeriod, &vMilliseconds, 0, VT_I4);
  if (FAILED(hRes)) return hRes;
  bool bSuccess = vPeriod.lVal >= 0 && this->SetElapse(static_cast<UINT>(vPeriod.lVal));
  QXFDT_CHECK(bSuccess, E_FAIL);
  return S_OK;
}

#include "qxFDT_DtmThreadEvents.h"
#include "qxFDT_ParamUpdate.h"
#include "qxFDT_ThreadManagerImpl.h"
