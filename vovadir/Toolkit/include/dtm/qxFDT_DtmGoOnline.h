// Going online on demand: what an operation that needs the device does
// before it looks at the state. In dsCOMMUNICATIONSET the DTM thread is sent
// its go-online job, and the caller waits for the job to run; in every
// accepted state the caller then waits for the state to settle (the
// transition event), and reads the state again. Both waits pump the
// caller's messages and end after their bounds without an error: the state
// read afterwards decides. Part of CqxFDT_BaseDTMImpl; included by
// qxFDT_BaseDTMImpl.h.
#pragma once

// Sends the DTM thread its go-online job with a private event and waits for
// the job to have run, at most m_dwOnlineWait. The send's answer: S_OK when
// the job was queued.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::RunGoOnlineJob() {
  HANDLE hOnline = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  QXFDT_CHECK(hOnline, E_OUTOFMEMORY);
  // The thread signals a copy of its own; ours is closed after our wait.
  CComVariant vEvent(static_cast<ULONG>(reinterpret_cast<UINT_PTR>(hOnline)), VT_UI4);
  HRESULT hRes = this->SendThreadEvent(teGO_ONLINE, vEvent);
  if (QXFDT_ASSERT(S_OK == hRes)) WaitWithMessageLoop(hOnline, m_dwOnlineWait);
  CloseHandle(hOnline);
  return hRes;
}

// In dsCOMMUNICATIONSET, dsGOINGONLINE or dsONLINE: goes online when needed,
// waits for the settled state (at most m_dwTransitionWait) and puts the
// state it then reads into *peState; S_OK. Any other state: S_FALSE, no
// wait. A go-online job that could not be sent: its failure (E_FAIL for a
// refusal), no wait.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GoOnlineAndSettle(EqxFdtDtmState* peState) {
  QXFDT_CHECK(peState != 0, E_POINTER);
  const EqxFdtDtmState eState = m_eDtmState;
  *peState = eState;
  if (dsCOMMUNICATIONSET == eState) {
    HRESULT hRes = RunGoOnlineJob();
    if (S_OK != hRes) return FAILED(hRes) ? hRes : E_FAIL;
  } else if (dsGOINGONLINE != eState && dsONLINE != eState) {
    return S_FALSE;
  }
  WaitWithMessageLoop(m_hTransitionEvent, m_dwTransitionWait);
  *peState = m_eDtmState;
  return S_OK;
}
