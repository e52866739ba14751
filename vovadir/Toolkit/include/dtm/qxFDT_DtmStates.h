// The DTM state machine: SetDTMState with its side effects in order, the
// state-transition document of FDT 1.2.1 frames, the delivery of the error
// texts collected before the DTM first ran. Included by qxFDT_BaseDTMImpl.h.
#pragma once

// The word of a communication state in the state-transition document; null
// for the other states.
inline LPCWSTR qxFDT_CommunicationStateWord(EqxFdtDtmState eState) {
  switch (eState) {
    case dsCOMMUNICATIONSET:
      return L"communicationSet";
    case dsGOINGONLINE:
      return L"goingOnline";
    case dsGOINGOFFLINE:
      return L"goingOffline";
    case dsONLINE:
      return L"online";
    default:
      return nullptr;
  }
}

// The transition document for the frame's IDtmEvents2.
inline std::wstring qxFDT_StateTransitionDocument(LPCWSTR pszPrevious, LPCWSTR pszCurrent) {
  std::wstring doc =
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMStateSchema.xml\" "
      L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DtmStateTransition><PreviousState fdt:dtmStateMachine=\"";
  doc += pszPrevious;
  doc += L"\" />\n<CurrentState fdt:dtmStateMachine=\"";
  doc += pszCurrent;
  doc += L"\" />\n </DtmStateTransition>\n</FDT>";
  return doc;
}

// The whole state change runs under the state lock, so changes made from
// the frame's thread, the DTM thread and a channel's worker never
// interleave. Only a move into dsONLINE is checked here: it comes from
// going online (or a failed disconnection back to it), never from a state
// in which no connection is being made.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SetDTMState(EqxFdtDtmState eNew) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::SetDTMState()");
  std::lock_guard<std::recursive_mutex> g(m_lockState);
  const EqxFdtDtmState eOld = m_eDtmState;
  if (dsONLINE == eNew &&
      !QXFDT_ASSERT(dsGOINGONLINE == eOld || dsGOINGOFFLINE == eOld || dsONLINE == eOld))
    return S_FALSE;
  const bool bStartPolling = eOld != dsONLINE && eNew == dsONLINE;
  const bool bStopPolling = eOld == dsONLINE && eNew != dsONLINE;
  if (bStartPolling || bStopPolling) NotifyOnlineChange(bStartPolling);
  if (dsCOMMUNICATIONSET == eNew && dsCONFIGURED == eOld) {
    BOOL bResult = FALSE;
    HRESULT hRes = this->InitializeCommunicationCache(&bResult);
    QXFDT_ASSERT(SUCCEEDED(hRes) && bResult);
  }
  m_eDtmState = eNew;
  UpdateDTMState();
  if (bStartPolling) this->StartParameterUpdate();
  if (bStopPolling) this->StopParameterUpdate();
  if (Event2Sink() && vsFDT_1_2_1 == m_vsFdtFrameVersion) DtmStateTransitionEvent(eNew, eOld);
  SendStateEvents(eNew, eOld);
  return S_OK;
}

// Frames without IDtmEvents2, and FDT 1.2 frames, learn of going online
// and offline through the DTM thread's online-state notice.
template <class T, const CLSID* pclsid, class TThread>
void CqxFDT_BaseDTMImpl<T, pclsid, TThread>::NotifyOnlineChange(bool bEntering) {
  const bool bNoEvents2 = !Event2Sink();
  if (bNoEvents2 || (EventSink() && vsFDT_1_2 == m_vsFdtFrameVersion)) {
    HRESULT hRes = this->SendThreadEvent(QXFDT_THREAD_EVENT_ONLINE_STATE, CComVariant(bEntering ? 1u : 0u, VT_UI4));
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
}

template <class T, const CLSID* pclsid, class TThread>
void CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SendStateEvents(EqxFdtDtmState eNew, EqxFdtDtmState eOld) {
  DWORD dwEvent = 0;
  switch (eNew) {
    case dsDESTROYED:
      dwEvent = DTMEVENT_STATEREACHED_DESTROYED - DTMEVENT_THREAD_OFFSET;
      break;
    case dsRUNNING:
      DeliverCollectedErrors();
      dwEvent = DTMEVENT_STATEREACHED_RUNNING - DTMEVENT_THREAD_OFFSET;
      break;
    case dsCONFIGURED:
      dwEvent = DTMEVENT_STATEREACHED_CONFIGURED - DTMEVENT_THREAD_OFFSET;
      break;
    case dsCOMMUNICATIONSET:
      SetEvent(m_hTransitionEvent);
      dwEvent = DTMEVENT_STATEREACHED_COMMUNICATIONSET - DTMEVENT_THREAD_OFFSET;
      break;
    case dsGOINGONLINE:
    case dsGOINGOFFLINE:
      ResetEvent(m_hTransitionEvent);
      break;
    case dsONLINE:
      SetEvent(m_hTransitionEvent);
      dwEvent = DTMEVENT_STATEREACHED_ONLINE - DTMEVENT_THREAD_OFFSET;
      break;
    default:
      break;
  }
  if (dwEvent == 0) return;
  HRESULT hRes = this->SendThreadEvent(dwEvent, CComVariant(static_cast<LONG>(eOld), VT_I4));
  QXFDT_ASSERT(SUCCEEDED(hRes));
}

// The texts are sent while the list's lock is held, so a text reported on
// another thread meanwhile follows them instead of overtaking them.
template <class T, const CLSID* pclsid, class TThread>
void CqxFDT_BaseDTMImpl<T, pclsid, TThread>::DeliverCollectedErrors() {
  std::lock_guard<std::mutex> g(m_lockErrors);
  if (!QXFDT_ASSERT(m_bCollectInitError)) return;
  m_bCollectInitError = false;
  for (CComBSTR& bsText : m_vecInitErrors) {
    HRESULT hRes = this->SendThreadEvent(QXFDT_THREAD_EVENT_ERROR, CComVariant(bsText));
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  m_vecInitErrors.clear();
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::UpdateDTMState() {
  CComPtr<IqxFdtActiveXContainer> spControls = QueryOwn<IqxFdtActiveXContainer>();
  if (spControls) {
    HRESULT hRes = spControls->FireSetDTMState(m_eDtmState);
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::DtmStateTransitionEvent(EqxFdtDtmState eNewState,
                                                                              EqxFdtDtmState ePreviousState) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::DtmStateTransitionEvent()");
  const bool bEvent2Sink = Event2Sink() != nullptr;
  QXFDT_CHECK(bEvent2Sink && (vsFDT_1_2_1 == m_vsFdtFrameVersion), E_UNEXPECTED);
  LPCWSTR pszPrevious = qxFDT_CommunicationStateWord(ePreviousState);
  LPCWSTR pszCurrent = qxFDT_CommunicationStateWord(eNewState);
  if (!pszPrevious || !pszCurrent) return S_FALSE;
  CComVariant vDocument(qxFDT_StateTransitionDocument(pszPrevious, pszCurrent).c_str());
  HRESULT hRes = this->SendThreadEvent(QXFDT_THREAD_EVENT_STATE_DOCUMENT, vDocument);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return S_OK;
}
