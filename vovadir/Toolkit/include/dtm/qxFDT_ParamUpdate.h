// The refresh of online parameters: the table that events 6-9 change and
// the 100 ms tick that counts it down and asks the DTM's parameter handler
// to read each parameter that is due.
// Part of CqxFDT_DtmThreadImpl; included by qxFDT_DtmThreadImpl.h.
//
// The table lives under the process-wide timer lock. A tick collects the
// due ids under the lock and sends the reads after leaving it, through the
// callers' DTM pointer (the tick runs on the thread that went online, not on
// the DTM thread), so a read that releases an entry cannot break the walk.
#pragma once

inline HRESULT CqxFDT_DtmThreadImpl::ChangeParamUpdate(LONG lEventId, VARIANT vData) {
  SParamUpdateInfo sInfo;
  QXFDT_CHECK(sInfo.FromVariant(vData), E_FAIL);
  const DWORD dwPeriod = sInfo.m_dwUpdate;
  std::lock_guard<std::mutex> g(CqxFDT_TimerBase::TimerLock());
  auto it = m_ParamUpdateTable.find(sInfo.m_dwParID);
  if (lEventId == teADD_PARAM_UPDATE) {
    if (it == m_ParamUpdateTable.end()) {
      SqxFDT_ParamUpdateEntry& entry = m_ParamUpdateTable[sInfo.m_dwParID];
      entry.m_dwParID = sInfo.m_dwParID;
      entry.m_dwPeriod = dwPeriod;
      entry.m_dwCountdown = dwPeriod;
      entry.m_lRefCount = 1;
      return S_OK;
    }
    if (dwPeriod < it->second.m_dwPeriod) {
      it->second.m_dwPeriod = dwPeriod;
      it->second.m_dwCountdown = std::min(it->second.m_dwCountdown, dwPeriod);
    }
    ++it->second.m_lRefCount;
    return S_OK;
  }
  QXFDT_CHECK(it != m_ParamUpdateTable.end(), E_FAIL);
  if (lEventId == teSHORTEN_PARAM_UPDATE) {
    if (dwPeriod < it->second.m_dwPeriod) {
      it->second.m_dwPeriod = dwPeriod;
      it->second.m_dwCountdown = std::min(it->second.m_dwCountdown, dwPeriod);
    }
    return S_OK;
  }
  if (--it->second.m_lRefCount <= 0) m_ParamUpdateTable.erase(it);
  return S_OK;
}

inline HRESULT CqxFDT_DtmThreadImpl::ParamUpdateAnswered(VARIANT vData) {
  CComVariant vParID;
  HRESULT hRes = VariantChangeType(&vParID, &vData, 0, VT_UI4);
  if (FAILED(hRes)) return hRes;
  ClearBusy(vParID.ulVal);
  return S_OK;
}

inline void CqxFDT_DtmThreadImpl::ClearBusy(DWORD dwParID) {
  std::lock_guard<std::mutex> g(CqxFDT_TimerBase::TimerLock());
  auto it = m_ParamUpdateTable.find(dwParID);
  if (it != m_ParamUpdateTable.end()) it->second.m_byBusy = 0;
}

inline bool CqxFDT_DtmThreadImpl::GetParamUpdateEntry(DWORD dwParID, SqxFDT_ParamUpdateEntry* pEntry) {
  std::lock_guard<std::mutex> g(CqxFDT_TimerBase::TimerLock());
  auto it = m_ParamUpdateTable.find(dwParID);
  if (it == m_ParamUpdateTable.end()) return false;
  *pEntry = it->second;
  return true;
}

// Under the timer lock: the DTM that the tick reads through; holding it keeps
// the DTM, and with it this object, alive through the tick. Without it the
// tick does nothing, not even count down.
inline CComPtr<IUnknown> CqxFDT_DtmThreadImpl::HoldForTimer() {
  std::lock_guard<std::mutex> g(m_lockPointers);
  CComPtr<IUnknown> spHold;
  if (m_pNonThreadDtm && m_fnTryHold && m_fnTryHold()) spHold.Attach(m_pNonThreadDtm);
  return spHold;
}

inline bool CqxFDT_DtmThreadImpl::OnTimer(DWORD dwElapsed) {
  std::vector<DWORD> vecDue;
  {
    std::lock_guard<std::mutex> g(CqxFDT_TimerBase::TimerLock());
    for (auto& [dwParID, entry] : m_ParamUpdateTable) {
      if (dwElapsed < entry.m_dwCountdown) {
        entry.m_dwCountdown -= dwElapsed;
      } else if (entry.m_byBusy) {
        entry.m_dwCountdown = 0;  // due again as soon as its answer is in
      } else {
        entry.m_dwCountdown = entry.m_dwPeriod;
        entry.m_byBusy = 1;
        vecDue.push_back(dwParID);
      }
    }
  }
  if (vecDue.empty()) return true;
  CComQIPtr<IqxFdtParameterHandler4> spParHandler(NonThreadDtm());
  for (DWORD dwParID : vecDue) {
    VARIANT_BOOL vbAccepted = VARIANT_FALSE;
    HRESULT hRes = QXFDT_ASSERT(spParHandler)
                       ? spParHandler->ReadDeviceParameter(CComVariant(dwParID, VT_UI4), &vbAccepted)
                       : E_NOINTERFACE;
    // A refused read is tried again one period later.
    if (FAILED(hRes) || vbAccepted == VARIANT_FALSE) ClearBusy(dwParID);
  }
  return true;
}
