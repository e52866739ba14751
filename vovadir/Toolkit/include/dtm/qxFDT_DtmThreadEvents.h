// The DTM thread's events: what HandleEvent checks and does on the caller's
// thread, and what HandleThreadMessage does on the DTM thread, with the
// upload and download jobs and going online and offline.
// Part of CqxFDT_DtmThreadImpl; included by qxFDT_DtmThreadImpl.h.
//
// Event data: 1 and 2 the marshalled stream (VT_UNKNOWN, empty clears);
// 3 and 4 a packed SOnlineParamData (invoke id, parameter selection); 5 the
// invoke id; 6-8 a packed SParamUpdateInfo; 9 the parameter id; 10 the
// sender's event handle (an integer of 32 or 64 bits, or nothing), which is
// signalled once the go-online job has run; 16-19, 22, 24 and 33 a text;
// 21 an integer, non-zero for online; 25, 26 the request; 28-32 the data
// of DtmMessage 64-68.
#pragma once

namespace qxfdt_detail {

inline HRESULT VariantText(VARIANT vData, CComBSTR& bsText) {
  CComVariant vText;
  HRESULT hRes = VariantChangeType(&vText, &vData, 0, VT_BSTR);
  if (FAILED(hRes)) return hRes;
  bsText.Attach(vText.bstrVal);
  vText.vt = VT_EMPTY;
  return S_OK;
}

inline bool StateHasFrame(EqxFdtDtmState eState) { return eState >= dsRUNNING && eState <= dsONLINE; }

// Exact comparison of two invoke ids; an empty one matches nothing.
inline bool SameInvokeId(BSTR bsId1, BSTR bsId2) {
  const UINT nLength = SysStringLen(bsId1);
  return nLength > 0 && nLength == SysStringLen(bsId2) && std::wmemcmp(bsId1, bsId2, nLength) == 0;
}

}  // namespace qxfdt_detail

// ---- the caller's side ------------------------------------------------------------

inline HRESULT CqxFDT_DtmThreadImpl::HandleEvent(VARIANT vId, VARIANT vData) {
  CComVariant vEvent;
  if (FAILED(VariantChangeType(&vEvent, &vId, 0, VT_UI4))) return S_FALSE;
  if (vEvent.ulVal < teSET_DTM || vEvent.ulVal > teSTATE_TRANSITION) return S_FALSE;
  const LONG lEvent = static_cast<LONG>(vEvent.ulVal);
  switch (lEvent) {
    case teSET_DTM:
    case teSET_FRAME:
      // A pointer that arrives goes ahead of the events queued before it, so
      // none of them finds the thread without its pointers; one that clears
      // keeps its place behind the events that still need the pointer.
      return PostEntry(lEvent, vData, vData.vt == VT_UNKNOWN && vData.punkVal != nullptr);
    case teUPLOAD:
    case teDOWNLOAD:
      return CheckTransferJob(lEvent, vData);
    case teCANCEL:
      return CancelJob(vData);
    case teADD_PARAM_UPDATE:
    case teRELEASE_PARAM_UPDATE:
    case teSHORTEN_PARAM_UPDATE:
      return ChangeParamUpdate(lEvent, vData);
    case tePARAM_UPDATE_ANSWER:
      return ParamUpdateAnswered(vData);
    case teGO_ONLINE:
      return CheckGoOnline(vData);
    case teGO_OFFLINE:
      return CheckGoOffline();
    case teREFUSED:
      return S_FALSE;
    case teSDA_CANCEL:
      return CancelSdaRequest(vData);
    default:
      return PostMessage(lEvent, vData);
  }
}

inline HRESULT CqxFDT_DtmThreadImpl::CheckTransferJob(LONG lEventId, VARIANT vData) {
  CComPtr<IqxFdtBaseDTM> m_spNonThreadDtm = NonThreadDtm();
  {
    std::lock_guard<std::mutex> g(m_lockJob);
    // One upload or download at a time, also while a cancelled one is still
    // ending on the thread.
    QXFDT_CHECK(!m_bJobActive, E_FAIL);
    SOnlineParamData sJob;
    QXFDT_CHECK(sJob.FromVariant(vData), E_FAIL);
    // Without an invoke id the job could never be reported.
    QXFDT_CHECK(sJob.m_bsFirst.Length() > 0, E_FAIL);
    m_Job.m_bsFirst.Attach(sJob.m_bsFirst.Detach());
    m_Job.m_bsSecond.Attach(sJob.m_bsSecond.Detach());
    m_bJobActive = true;
  }
  HRESULT hRes = SendDtmMessageTo(m_spNonThreadDtm, QXFDT_DTMMSG_JOB_ACCEPTED, CComVariant(false));
  QXFDT_ASSERT(SUCCEEDED(hRes));
  hRes = PostMessage(lEventId, CComVariant());
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
    EndJob();
    return E_FAIL;
  }
  return S_OK;
}

inline HRESULT CqxFDT_DtmThreadImpl::CancelJob(VARIANT vData) {
  CComBSTR bsInvokeId;
  HRESULT hRes = qxfdt_detail::VariantText(vData, bsInvokeId);
  if (FAILED(hRes)) return hRes;
  CComQIPtr<IqxFdtParameterHandler4> spParHandler(NonThreadDtm());
  QXFDT_CHECK(spParHandler, E_FAIL);
  {
    std::unique_lock<std::mutex> lock = LockSettledJob();
    if (!qxfdt_detail::SameInvokeId(m_Job.m_bsFirst, bsInvokeId)) return S_OK;
    // A transfer that ends on this cancel waits for its outcome before it
    // decides on its notices.
    m_bCancelPending = true;
  }
  VARIANT_BOOL vbCancelled = VARIANT_FALSE;
  hRes = spParHandler->CancelRequestDeviceParameter(&vbCancelled);
  {
    std::lock_guard<std::mutex> g(m_lockJob);
    // The job then ends on the thread without a notice; a new one waits for that.
    if (SUCCEEDED(hRes) && vbCancelled != VARIANT_FALSE && qxfdt_detail::SameInvokeId(m_Job.m_bsFirst, bsInvokeId))
      m_Job.m_bsFirst.Empty();
    m_bCancelPending = false;
  }
  m_cvJob.notify_all();
  return S_OK;
}

inline void CqxFDT_DtmThreadImpl::CancelRunningJob() {
  CComBSTR bsInvokeId;
  {
    std::lock_guard<std::mutex> g(m_lockJob);
    if (!m_bJobActive || m_Job.m_bsFirst.Length() == 0) return;
    bsInvokeId = m_Job.m_bsFirst;
  }
  // The job gets no notice whatever the transfer does now.
  ClaimJobEnd(bsInvokeId);
  CComQIPtr<IqxFdtParameterHandler4> spParHandler(NonThreadDtm());
  if (spParHandler) {
    VARIANT_BOOL vbCancelled = VARIANT_FALSE;
    spParHandler->CancelRequestDeviceParameter(&vbCancelled);
  }
}

// The job lock, once no cancel is half-way (a cancel is one quick call of
// the parameter handler; the wait is bounded all the same).
inline std::unique_lock<std::mutex> CqxFDT_DtmThreadImpl::LockSettledJob() {
  std::unique_lock<std::mutex> lock(m_lockJob);
  bool bSettled = m_cvJob.wait_for(lock, std::chrono::milliseconds(QXFDT_CANCEL_SETTLE_WAIT),
                                   [this] { return !m_bCancelPending; });
  QXFDT_ASSERT(bSettled);
  return lock;
}

inline bool CqxFDT_DtmThreadImpl::JobIs(BSTR bsInvokeId) {
  std::unique_lock<std::mutex> lock = LockSettledJob();
  return qxfdt_detail::SameInvokeId(m_Job.m_bsFirst, bsInvokeId);
}

// Takes the job's end for the caller: true when the job still had that id,
// which is then freed. Only the taker sends the job's finished notice.
inline bool CqxFDT_DtmThreadImpl::ClaimJobEnd(BSTR bsInvokeId) {
  std::unique_lock<std::mutex> lock = LockSettledJob();
  if (!qxfdt_detail::SameInvokeId(m_Job.m_bsFirst, bsInvokeId)) return false;
  m_Job.m_bsFirst.Empty();
  return true;
}

inline void CqxFDT_DtmThreadImpl::EndJob() {
  std::lock_guard<std::mutex> g(m_lockJob);
  m_Job.m_bsFirst.Empty();
  m_Job.m_bsSecond.Empty();
  m_bJobActive = false;
}

inline HRESULT CqxFDT_DtmThreadImpl::CheckGoOnline(VARIANT vData) {
  CComPtr<IqxFdtBaseDTM> m_spNonThreadDtm = NonThreadDtm();
  QXFDT_CHECK(m_spNonThreadDtm, E_FAIL);
  ULONGLONG ullHandle = 0;
  switch (vData.vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      ullHandle = vData.ulVal;
      break;
    case VT_I8:
    case VT_UI8:
      ullHandle = vData.ullVal;
      break;
    default:
      QXFDT_ASSERT(VT_UI8 == vData.vt);
      return E_INVALIDARG;
  }
  // The thread signals a handle of its own: the sender may close its handle
  // when its wait ends before the thread gets to the job.
  HANDLE hWaiter = nullptr;
  if (ullHandle) {
    BOOL bDuplicated = DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(ullHandle)),
                                       GetCurrentProcess(), &hWaiter, 0, FALSE, DUPLICATE_SAME_ACCESS);
    QXFDT_CHECK(bDuplicated, E_INVALIDARG);
  }
  CComVariant vWaiter;
  if (hWaiter) {
    vWaiter.vt = VT_UI8;
    vWaiter.ullVal = reinterpret_cast<UINT_PTR>(hWaiter);
  }
  EqxFdtDtmState eDtmState = dsNOTHING;
  HRESULT hRes = m_spNonThreadDtm->GetDTMState(&eDtmState);
  if (FAILED(hRes) || !QXFDT_ASSERT(dsCOMMUNICATIONSET == eDtmState)) {
    if (hWaiter) CloseHandle(hWaiter);
    return E_FAIL;
  }
  m_spNonThreadDtm->SetDTMState(dsGOINGONLINE);
  hRes = PostMessage(teGO_ONLINE, vWaiter);
  if (FAILED(hRes)) {
    m_spNonThreadDtm->SetDTMState(eDtmState);
    GoOnlineSignal(vWaiter);
    return hRes;
  }
  return S_OK;
}

inline bool CqxFDT_DtmThreadImpl::CanGoOffline() {
  std::lock_guard<std::mutex> g(m_lockJob);
  return !m_bJobActive && m_Job.m_bsFirst.Length() == 0;
}

inline HRESULT CqxFDT_DtmThreadImpl::CheckGoOffline() {
  CComPtr<IqxFdtBaseDTM> m_spNonThreadDtm = NonThreadDtm();
  QXFDT_CHECK(m_spNonThreadDtm, E_FAIL);
  QXFDT_CHECK(CanGoOffline(), E_FAIL);
  EqxFdtDtmState eDtmState = dsNOTHING;
  HRESULT hRes = m_spNonThreadDtm->GetDTMState(&eDtmState);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(dsONLINE == eDtmState, E_FAIL);
  m_spNonThreadDtm->SetDTMState(dsGOINGOFFLINE);
  hRes = PostMessage(teGO_OFFLINE, CComVariant());
  if (FAILED(hRes)) {
    m_spNonThreadDtm->SetDTMState(eDtmState);
    return hRes;
  }
  return S_OK;
}

inline HRESULT CqxFDT_DtmThreadImpl::CancelSdaRequest(VARIANT vData) {
  CComBSTR bsInvokeId;
  HRESULT hRes = qxfdt_detail::VariantText(vData, bsInvokeId);
  if (FAILED(hRes)) return hRes;
  CComQIPtr<IqxSdaHandler> spSda(NonThreadDtm());
  if (!spSda) return S_OK;
  return spSda->HandleCancelRequest(bsInvokeId);
}

// ---- the DTM thread's side --------------------------------------------------------

inline HRESULT CqxFDT_DtmThreadImpl::HandleThreadMessage(LONG lEventId, VARIANT vData) {
  switch (lEventId) {
    case teSET_DTM:
      return SetThreadDtm(vData);
    case teSET_FRAME:
      return SetFrame(vData);
    case teUPLOAD:
    case teDOWNLOAD:
      return RunTransferJob(lEventId);
    case teGO_ONLINE:
      return GoOnlineAndSignal(vData);
    case teGO_OFFLINE:
      return DoGoOffline();
    case teFUNCTIONS_CHANGED:
    case teNOTICE:
    case tePREPARED_TO_RELEASE:
    case tePREPARED_TO_RELEASE_COMMUNICATION:
    case teERROR_MESSAGE:
    case teRELAYED_NOTICE:
    case teRELAYED_NOTICE2:
      return SendFrameNotice(lEventId, vData);
    case teSTORAGE_NOTICE:
    case teONLINE_STATE:
    case teCONTROL_CLOSED:
    case teSTATE_TRANSITION:
      return SendFrameStateNotice(lEventId, vData);
    case teSDA_ITEM_LIST:
    case teSDA_READ:
    case teSDA_WRITE:
      return SendSdaRequest(lEventId, vData);
    default:
      if (lEventId >= teSTATE_REACHED_FIRST && lEventId <= teSTATE_REACHED_LAST) return StateReached(lEventId, vData);
      return S_FALSE;
  }
}

namespace qxfdt_detail {

// The object behind a marshalled stream, unmarshalled once on this thread.
inline CComPtr<IUnknown> UnmarshalStream(VARIANT vData) {
  CComPtr<IUnknown> spUnk;
  if (vData.vt != VT_UNKNOWN || !vData.punkVal) return spUnk;
  CComQIPtr<IStream> spStream(vData.punkVal);
  if (!QXFDT_ASSERT(spStream)) return spUnk;
  HRESULT hRes =
      CoGetInterfaceAndReleaseStream(spStream.Detach(), IID_IUnknown, reinterpret_cast<void**>(&spUnk));
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return spUnk;
}

}  // namespace qxfdt_detail

// The thread keeps its DTM's pointer without a reference (the stream's is
// let go here); each job takes one for its time.
inline HRESULT CqxFDT_DtmThreadImpl::SetThreadDtm(VARIANT vData) {
  CComPtr<IUnknown> spUnk = qxfdt_detail::UnmarshalStream(vData);
  CComQIPtr<IqxFdtBaseDTM> spDtm(spUnk);
  m_pThreadDtm = spDtm;
  m_spDtmKept.Release();
  if (m_bKeepDtm) m_spDtmKept = spDtm;
  return S_OK;
}

inline HRESULT CqxFDT_DtmThreadImpl::SetFrame(VARIANT vData) {
  CComPtr<IUnknown> spUnk = qxfdt_detail::UnmarshalStream(vData);
  m_spDtmEvents.Release();
  m_spFrame = spUnk;
  if (spUnk) spUnk->QueryInterface(__uuidof(IDtmEvents), reinterpret_cast<void**>(&m_spDtmEvents));
  return S_OK;
}

inline HRESULT CqxFDT_DtmThreadImpl::RunTransferJob(LONG lEventId) {
  CComBSTR bsInvokeId;
  CComBSTR bsSelection;
  {
    std::lock_guard<std::mutex> g(m_lockJob);
    bsInvokeId = m_Job.m_bsFirst;
    bsSelection = m_Job.m_bsSecond;
  }
  HRESULT hRes = S_OK;
  // A job cancelled while it was still queued does not start.
  if (bsInvokeId.Length() > 0)
    hRes = lEventId == teUPLOAD ? Upload(bsInvokeId, bsSelection) : Download(bsInvokeId, bsSelection);
  // Whichever way the transfer ended, the next one may start.
  EndJob();
  return hRes;
}

inline HRESULT CqxFDT_DtmThreadImpl::Upload(BSTR bsInvokeId, BSTR bsParameterSelection) {
  return RunTransfer(true, bsInvokeId, bsParameterSelection);
}

inline HRESULT CqxFDT_DtmThreadImpl::Download(BSTR bsInvokeId, BSTR bsParameterSelection) {
  return RunTransfer(false, bsInvokeId, bsParameterSelection);
}

inline HRESULT CqxFDT_DtmThreadImpl::RunTransfer(bool bUpload, BSTR bsInvokeId, BSTR bsParameterSelection) {
  CComQIPtr<IDtmEvents> spDtmEvents(m_spFrame);
  QXFDT_CHECK(spDtmEvents, E_FAIL);
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  CComQIPtr<IqxFdtParameterHandler4> spParHandler(m_spDtm);
  if (QXFDT_ASSERT(spParHandler)) {
    HRESULT hRes = bUpload ? spParHandler->UploadDeviceParameter(bsParameterSelection, &vbSuccess)
                           : spParHandler->DownloadDeviceParameter(0, &vbSuccess);
    // A cancelled transfer ends with E_ABORT, which is no fault.
    QXFDT_ASSERT(SUCCEEDED(hRes) || E_ABORT == hRes);
    if (FAILED(hRes)) vbSuccess = VARIANT_FALSE;
    if (vbSuccess == VARIANT_FALSE) {
      CComBSTR bsMessage;
      GetErrorMessage(bUpload ? QXFDT_TKMSG_UPLOAD_FAILED : QXFDT_TKMSG_DOWNLOAD_FAILED, &bsMessage);
      if (bsMessage.Length() == 0) bsMessage = bUpload ? L"Upload parameters failed" : L"Download parameters failed";
      if (JobIs(bsInvokeId)) {
        CComBSTR bsSystemTag;
        m_spDtm->GetSystemTag(&bsSystemTag);
        spDtmEvents->OnErrorMessage(bsSystemTag, bsMessage);
      }
    }
  }
  // The frame is called after the job lock is left: it may be calling us.
  if (ClaimJobEnd(bsInvokeId)) {
    if (bUpload)
      spDtmEvents->OnUploadFinished(bsInvokeId, vbSuccess);
    else
      spDtmEvents->OnDownloadFinished(bsInvokeId, vbSuccess);
  }
  return S_OK;
}

inline void CqxFDT_DtmThreadImpl::GoOnlineSignal(VARIANT& vData) {
  if (vData.vt != VT_UI8 || !vData.ullVal) return;
  HANDLE hWaiter = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(vData.ullVal));
  SetEvent(hWaiter);
  CloseHandle(hWaiter);
  vData.vt = VT_EMPTY;
}

inline HRESULT CqxFDT_DtmThreadImpl::GoOnlineAndSignal(VARIANT vData) {
  HRESULT hRes = DoGoOnline();
  GoOnlineSignal(vData);
  return hRes;
}

inline HRESULT CqxFDT_DtmThreadImpl::DoGoOnline() {
  QXFDT_CHECK(m_spDtm, E_FAIL);
  EqxFdtDtmState eDtmState = dsNOTHING;
  HRESULT hRes = m_spDtm->GetDTMState(&eDtmState);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(dsGOINGONLINE == eDtmState, S_FALSE);
  CComQIPtr<IqxFdtChannelContainer4> spContainer(m_spDtm);
  hRes = spContainer ? spContainer->EnableCommunication() : E_NOINTERFACE;
  // The channels told set dsONLINE once they are connected; with none told
  // nothing would ever end dsGOINGONLINE.
  if (hRes != S_OK) m_spDtm->SetDTMState(dsCOMMUNICATIONSET);
  return S_OK;
}

inline HRESULT CqxFDT_DtmThreadImpl::DoGoOffline() {
  QXFDT_CHECK(m_spDtm, E_FAIL);
  EqxFdtDtmState eDtmState = dsNOTHING;
  HRESULT hRes = m_spDtm->GetDTMState(&eDtmState);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(dsGOINGOFFLINE == eDtmState, S_FALSE);
  CComQIPtr<IqxFdtChannelContainer4> spContainer(m_spDtm);
  VARIANT_BOOL vbResult = VARIANT_FALSE;
  hRes = spContainer ? spContainer->EndCommunication(&vbResult) : E_NOINTERFACE;
  bool bEnded = QXFDT_ASSERT(SUCCEEDED(hRes) && VARIANT_FALSE != vbResult);
  m_spDtm->SetDTMState(bEnded ? dsCOMMUNICATIONSET : dsONLINE);
  return S_OK;
}

// Events 12-15 and 17-19, through the frame's event sink held since event 2.
inline HRESULT CqxFDT_DtmThreadImpl::SendFrameNotice(LONG lEventId, VARIANT vData) {
  QXFDT_CHECK(m_spDtm, E_FAIL);
  if (lEventId == teFUNCTIONS_CHANGED) {
    EqxFdtDtmState eDtmState = dsNOTHING;
    if (FAILED(m_spDtm->GetDTMState(&eDtmState)) || !qxfdt_detail::StateHasFrame(eDtmState)) return S_FALSE;
  }
  CComBSTR bsSystemTag;
  m_spDtm->GetSystemTag(&bsSystemTag);
  QXFDT_CHECK(m_spDtmEvents, E_FAIL);
  CComBSTR bsText;
  if (lEventId >= teERROR_MESSAGE) {
    HRESULT hRes = qxfdt_detail::VariantText(vData, bsText);
    if (FAILED(hRes)) return hRes;
  }
  switch (lEventId) {
    case teFUNCTIONS_CHANGED:
      return m_spDtmEvents->OnFunctionChanged(bsSystemTag);
    case teNOTICE:
      return m_spDtmEvents->OnNavigation(bsSystemTag);
    case tePREPARED_TO_RELEASE:
      return m_spDtmEvents->OnPreparedToRelease(bsSystemTag);
    case tePREPARED_TO_RELEASE_COMMUNICATION:
      return m_spDtmEvents->OnPreparedToReleaseCommunication(bsSystemTag);
    case teERROR_MESSAGE:
      return m_spDtmEvents->OnErrorMessage(bsSystemTag, bsText);
    case teRELAYED_NOTICE:
      return m_spDtmEvents->OnChannelFunctionChanged(bsSystemTag, bsText);
    default:
      return m_spDtmEvents->OnPrint(bsSystemTag, bsText);
  }
}

// Events 16, 21, 22 and 33, through the frame's interface asked for afresh.
inline HRESULT CqxFDT_DtmThreadImpl::SendFrameStateNotice(LONG lEventId, VARIANT vData) {
  if (lEventId == teSTATE_TRANSITION) {
    QXFDT_CHECK(m_spDtm, E_FAIL);
    CComQIPtr<IDtmEvents2> spDtmEvents2(m_spFrame);
    QXFDT_CHECK(spDtmEvents2, E_NOINTERFACE);
    CComBSTR bsDocument;
    HRESULT hRes = qxfdt_detail::VariantText(vData, bsDocument);
    if (FAILED(hRes)) return hRes;
    CComBSTR bsSystemTag;
    m_spDtm->GetSystemTag(&bsSystemTag);
    return spDtmEvents2->OnStateChanged(bsSystemTag, bsDocument);
  }
  CComPtr<IDtmEvents> spDtmEvents;
  if (lEventId != teCONTROL_CLOSED) {
    QXFDT_CHECK(m_spDtm, E_FAIL);
    if (lEventId == teSTORAGE_NOTICE) {
      EqxFdtDtmState eDtmState = dsNOTHING;
      if (FAILED(m_spDtm->GetDTMState(&eDtmState)) || !qxfdt_detail::StateHasFrame(eDtmState)) return S_FALSE;
    }
  }
  if (m_spFrame) m_spFrame->QueryInterface(__uuidof(IDtmEvents), reinterpret_cast<void**>(&spDtmEvents));
  QXFDT_CHECK(spDtmEvents, E_FAIL);
  if (lEventId == teCONTROL_CLOSED) {
    CComBSTR bsInvokeId;
    HRESULT hRes = qxfdt_detail::VariantText(vData, bsInvokeId);
    if (FAILED(hRes)) return hRes;
    return spDtmEvents->OnApplicationClosed(bsInvokeId);
  }
  CComBSTR bsSystemTag;
  m_spDtm->GetSystemTag(&bsSystemTag);
  if (lEventId == teONLINE_STATE) {
    CComVariant vOnline;
    HRESULT hRes = VariantChangeType(&vOnline, &vData, 0, VT_I4);
    if (FAILED(hRes)) return hRes;
    return spDtmEvents->OnOnlineStateChanged(bsSystemTag, vOnline.lVal ? VARIANT_TRUE : VARIANT_FALSE);
  }
  CComBSTR bsDocument;
  HRESULT hRes = qxfdt_detail::VariantText(vData, bsDocument);
  if (FAILED(hRes)) return hRes;
  return spDtmEvents->OnParameterChanged(bsSystemTag, bsDocument);
}

// Events 24-26; a DTM without single-device data access leaves them be.
inline HRESULT CqxFDT_DtmThreadImpl::SendSdaRequest(LONG lEventId, VARIANT vData) {
  CComQIPtr<IqxSdaHandler> spSda(m_spDtm);
  if (!spSda) return S_OK;
  if (lEventId == teSDA_READ) return spSda->HandleReadRequest(vData);
  if (lEventId == teSDA_WRITE) return spSda->HandleWriteRequest(vData);
  CComBSTR bsInvokeId;
  HRESULT hRes = qxfdt_detail::VariantText(vData, bsInvokeId);
  if (FAILED(hRes)) return hRes;
  return spSda->HandleItemListRequest(bsInvokeId);
}

inline HRESULT CqxFDT_DtmThreadImpl::StateReached(LONG lEventId, VARIANT vData) {
  return SendDtmMessage(static_cast<DWORD>(lEventId + QXFDT_DTMMSG_STATE_REACHED_OFFSET), vData);
}
