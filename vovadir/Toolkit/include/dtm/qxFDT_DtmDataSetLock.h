// The frame's data-set lock as the DTM holds it: counted lock requests
// take the frame's lock once; the last release gives it back, but only once
// the data set is persistent (a transient data set keeps it until the next
// save). Functions (user interfaces) lock through LockDataSetForFunction and
// UnlockDataSetForFunction, whose count decides whether the DTM asks for the
// lock again when another client gives it up.
// Part of CqxFDT_BaseDTMImpl; included by qxFDT_BaseDTMImpl.h.
#pragma once

// ActiveX message: whether the open user interfaces may edit (VT_BOOL).
#define QXFDT_AXMSG_EDITABLE 9993u
// Toolkit message: the frame refused to take its lock back.
#define QXFDT_MSG_UNLOCK_FAILED 1011u

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::LockDataSet(BOOL bCount) {
  CComBSTR bsTag;
  CComPtr<IFdtContainer> spContainer = FrameContainer(bsTag);
  QXFDT_CHECK(spContainer, E_POINTER);
  if (bCount) ++m_dwDatasetLockCount;
  m_bUnlockPending = false;
  if (!m_bDataSetLocked && !m_bDataSetLockedByOther) {
    VARIANT_BOOL vbLocked = VARIANT_FALSE;
    spContainer->LockDataSet(bsTag, &vbLocked);
    m_bDataSetLocked = vbLocked != VARIANT_FALSE;
  }
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::UnlockDataSet() {
  DWORD dwCount = m_dwDatasetLockCount;
  do {
    QXFDT_CHECK(0 < dwCount, E_UNEXPECTED);
  } while (!m_dwDatasetLockCount.compare_exchange_weak(dwCount, dwCount - 1));
  m_bUnlockPending = dwCount == 1 && m_bDataSetLocked;
  return DoPendingUnlock();
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::DoPendingUnlock() {
  CComBSTR bsTag;
  CComPtr<IFdtContainer> spContainer = FrameContainer(bsTag);
  QXFDT_CHECK(spContainer, E_POINTER);
  if (!m_bUnlockPending) return S_OK;
  DWORD dwStorageState = 1;
  this->GetStorageState(&dwStorageState);
  if (m_dwDatasetLockCount != 0 || dwStorageState != 0) return S_OK;
  m_bDataSetLocked = false;
  m_bUnlockPending = false;
  VARIANT_BOOL vbUnlocked = VARIANT_FALSE;
  spContainer->UnlockDataSet(bsTag, &vbUnlocked);
  if (vbUnlocked != VARIANT_FALSE) return S_OK;
  CComBSTR bsText;
  TranslateBaseDtmMessage(QXFDT_MSG_UNLOCK_FAILED, &bsText);
  if (bsText.Length() == 0) bsText = L"UnlockDataSet failed. Please clean up database.";
  if (CComQIPtr<IDtmEvents> spEvents{spContainer}) spEvents->OnErrorMessage(bsTag, bsText);
  return E_FAIL;
}

// Gives the frame's lock back whatever the count: the DTM is being released.
template <class T, const CLSID* pclsid, class TThread>
void CqxFDT_BaseDTMImpl<T, pclsid, TThread>::ReleaseDataSetLock() {
  m_dwDatasetLockCount = 0;
  m_bUnlockPending = false;
  if (!m_bDataSetLocked.exchange(false)) return;
  CComBSTR bsTag;
  CComPtr<IFdtContainer> spContainer = FrameContainer(bsTag);
  if (!spContainer) return;
  VARIANT_BOOL vbUnlocked = VARIANT_FALSE;
  spContainer->UnlockDataSet(bsTag, &vbUnlocked);
  QXFDT_ASSERT(vbUnlocked != VARIANT_FALSE);
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SendEditable(bool bEditable) {
  CComPtr<IqxFdtActiveXContainer> spControls = QueryOwn<IqxFdtActiveXContainer>();
  if (!spControls) return S_OK;
  CComVariant vEditable;
  vEditable.vt = VT_BOOL;
  vEditable.boolVal = bEditable ? 1 : 0;  // 1, as the controls read it
  return spControls->FireActiveXMessage(CComVariant(QXFDT_AXMSG_EDITABLE, VT_UI4), vEditable);
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::LockDataSetForFunction() {
  ++m_dwFunctionLockCount;
  HRESULT hRes = LockDataSet(TRUE);
  if (FAILED(hRes)) {
    --m_dwFunctionLockCount;
    return hRes;
  }
  if (!m_bDataSetLocked) SendEditable(false);
  return S_OK;
}

// A release without a lock is refused and changes nothing.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::UnlockDataSetForFunction() {
  DWORD dwCount = m_dwFunctionLockCount;
  do {
    QXFDT_CHECK(0 < dwCount && "0 < m_dwFunctionLockCount", E_UNEXPECTED);
  } while (!m_dwFunctionLockCount.compare_exchange_weak(dwCount, dwCount - 1));
  return UnlockDataSet();
}

// ---- the frame's notices -----------------------------------------------------------

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnChildParameterChanged(BSTR) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::OnChildParameterChanged()");
  return S_FALSE;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnParameterChanged(BSTR, BSTR bsDocument) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::OnParameterChanged()");
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoadSuccess = VARIANT_FALSE;
  HRESULT hRes = this->LoadXMLDocument(bsDocument, &spDoc, &vbLoadSuccess);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(vbLoadSuccess == ((VARIANT_BOOL)-1) && spDoc, S_FALSE);
  CComPtr<IXMLDOMNode> spNode;
  QXFDT_CHECK(SUCCEEDED(spDoc->selectSingleNode(CComBSTR(L"OnParameterChangedDocument/PARAMETERS"), &spNode)),
              S_FALSE);
  if (spNode) {
    CComBSTR bsXml;
    QXFDT_CHECK(SUCCEEDED(spNode->get_xml(&bsXml)), S_FALSE);
    QXFDT_CHECK(SUCCEEDED(this->GetTransientParamsFromXML(bsXml)), S_FALSE);
  }
  spNode.Release();
  QXFDT_CHECK(
      SUCCEEDED(spDoc->selectSingleNode(CComBSTR(L"OnParameterChangedDocument/ChannelCollection"), &spNode)), S_FALSE);
  if (spNode) {
    CComBSTR bsXml;
    QXFDT_CHECK(SUCCEEDED(spNode->get_xml(&bsXml)), S_FALSE);
    if (CComPtr<IqxFdtChannelPersist> spChannels = QueryOwn<IqxFdtChannelPersist>())
      QXFDT_CHECK(SUCCEEDED(spChannels->GetChannelsFromXml(bsXml)), S_FALSE);
  }
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnLockDataSet(BSTR, BSTR) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::OnLockDataSet()");
  QXFDT_ASSERT(!m_bDataSetLocked && "!pT->m_bDataSetLocked");
  m_bDataSetLockedByOther = true;
  HRESULT hRes = SendEditable(false);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnUnlockDataSet(BSTR, BSTR, VARIANT_BOOL* result) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::OnUnlockDataSet()");
  QXFDT_CHECK(result != 0, E_POINTER);
  *result = VARIANT_FALSE;
  m_bDataSetLockedByOther = false;
  if (m_dwFunctionLockCount > 0) {
    HRESULT hRes = LockDataSet(FALSE);
    if (FAILED(hRes)) return hRes;
    hRes = SendEditable(m_bDataSetLocked);
    QXFDT_CHECK_HR(hRes);
  }
  *result = VARIANT_TRUE;
  return S_OK;
}
