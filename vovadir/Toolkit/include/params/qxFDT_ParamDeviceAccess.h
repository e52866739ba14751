// Device reads and writes, started and blocking, the answers that come back into the table, and the addressed messages for the controls.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
#pragma once

#include <string>


namespace qxfdt_detail {

// Whether a record is served by the device for the access bit (PS_READ or
// PS_WRITE): device parameters (mode 1) that carry it.
inline bool IsDeviceParameter(const ParInfo& sParInfo, DWORD dwAccessBit) {
  return sParInfo.m_dwMode == 1 && (sParInfo.m_dwStatus & dwAccessBit) != 0;
}

// Stores a value in the table through validation and sets or clears the
// changed bit (set: the device has not seen the value yet).
template <class THandler>
HRESULT StoreValidatedValue(THandler* pHandler, VARIANT vParID, DWORD dwParID, VARIANT vValue, bool bChanged) {
  VARIANT_BOOL vbValid = VARIANT_FALSE;
  HRESULT hRes = pHandler->SetValidateParameter(vParID, vValue, &vbValid);
  // The flag first: a refusal is E_FAIL whatever the call returned.
  QXFDT_CHECK(VARIANT_TRUE == vbValid, E_FAIL);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  ParInfo sStatus;
  hRes = pHandler->GetParamAttributes(dwParID, PARATTR_STATUS, &sStatus);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  const DWORD dwStatus = bChanged ? (sStatus.m_dwStatus | PS_CHANGED) : (sStatus.m_dwStatus & ~PS_CHANGED);
  hRes = pHandler->SetParameterStatus(dwParID, dwStatus);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

}  // namespace qxfdt_detail

// The first steps of every device read and write, started or blocking: the
// id converted, the id and the flag pointer checked (a write looks at the id
// first, a read at the pointer), the flag cleared, and whether the device
// serves the parameter in that direction (PS_READ or PS_WRITE).
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::StartDeviceAccess(VARIANT vParID, VARIANT_BOOL* pvbSuccess,
                                                          DWORD dwAccessBit, DWORD* pdwParID, bool* pbDevice) {
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  if (dwAccessBit == PS_WRITE) QXFDT_CHECK(dwParID != 0xFFFFFFFF, E_INVALIDARG);
  QXFDT_CHECK(pvbSuccess != 0, E_INVALIDARG);
  QXFDT_CHECK(dwParID != 0xFFFFFFFF, E_INVALIDARG);
  *pvbSuccess = VARIANT_FALSE;
  ParInfo sParInfo;
  hRes = GetParamAttributes(dwParID, PARATTR_MODE | PARATTR_STATUS, &sParInfo);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  *pdwParID = dwParID;
  *pbDevice = qxfdt_detail::IsDeviceParameter(sParInfo, dwAccessBit);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ReadDeviceParameter()");
  DWORD dwParID = 0;
  bool bDevice = false;
  HRESULT hRes = StartDeviceAccess(vParID, pvbSuccess, PS_READ, &dwParID, &bDevice);
  if (FAILED(hRes)) return hRes;
  if (!bDevice) return S_OK;

  CComPtr<IqxFdtCommClient> spCommClient = QueryOwner<IqxFdtCommClient>();
  QXFDT_CHECK(spCommClient != 0, E_FAIL);
  hRes = NotifyParameterAccess(dwParID, 1);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  // Started, not awaited: the answer comes through OnDevParResponse.
  hRes = spCommClient->ReadDeviceParameter(vParID, pvbSuccess);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::WriteDeviceParameter(VARIANT vParID, VARIANT vValue,
                                                             VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::WriteDeviceParameter()");
  DWORD dwParID = 0;
  bool bDevice = false;
  HRESULT hRes = StartDeviceAccess(vParID, pvbSuccess, PS_WRITE, &dwParID, &bDevice);
  if (FAILED(hRes)) return hRes;
  if (!bDevice || !IsDtmOnline()) {
    // Into the table; a device parameter keeps the change for the next download.
    hRes = qxfdt_detail::StoreValidatedValue(this, vParID, dwParID, vValue, bDevice);
    if (FAILED(hRes)) return hRes;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  CComPtr<IqxFdtCommClient> spCommClient = QueryOwner<IqxFdtCommClient>();
  QXFDT_CHECK(spCommClient != 0, E_FAIL);
  // The flag is the client's: a write it could not start is reported as not taken.
  hRes = spCommClient->WriteDeviceParameter(vParID, vValue, pvbSuccess);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::OnDevParResponse(VARIANT_BOOL vbSuccess, VARIANT vParID, VARIANT vValue,
                                                         BSTR bsErrorText) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::OnDevParResponse()");
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  if (CComPtr<IqxFdtDtmEvents> spDtmEvents = QueryOwner<IqxFdtDtmEvents>()) {
    hRes = spDtmEvents->DtmMessage(CComVariant(static_cast<LONG>(PH_DTMMSG_DEVICE_ANSWER)),
                                   CComVariant(dwParID, VT_UI4));
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  }
  ParInfo sParInfo;
  hRes = GetParamAttributes(dwParID, PARATTR_STATUS, &sParInfo);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  KeepLastDeviceAnswer(vbSuccess != 0, dwParID, vValue, bsErrorText);
  if (vbSuccess) return TakeDeviceValue(vParID, dwParID, sParInfo.m_dwStatus, vValue);
  return ReportDeviceError(vParID, vValue, bsErrorText);
}

// The answer that a blocking read or write looks at once it returns.
template <class T>
void CqxFDT_ParameterHandlerImpl<T>::KeepLastDeviceAnswer(bool bSuccess, DWORD dwParID, const VARIANT& vValue,
                                                          BSTR bsErrorText) {
  std::lock_guard<std::mutex> lock(m_lockDevPar);
  m_bLastDevParSuccess = bSuccess;
  m_dwLastDevParID = dwParID;
  if (bSuccess) {
    m_bsLastDevParError.Empty();
    m_vLastDevParValue = vValue;
  } else {
    m_bsLastDevParError = bsErrorText;
  }
}

// The device has answered: the parameter is neither pending nor changed, and
// its cache holds the device's value.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::TakeDeviceValue(VARIANT vParID, DWORD dwParID, DWORD dwStatus,
                                                        VARIANT vValue) {
  CComPtr<IqxFdtParameterInfo> spParamInfo = QueryOwner<IqxFdtParameterInfo>();
  QXFDT_CHECK(spParamInfo != 0, E_POINTER);
  const DWORD dwAnswered = dwStatus & ~(PS_DEVICE_PENDING | PS_CHANGED);
  HRESULT hRes = spParamInfo->PutParameterAttribute(vParID, CComVariant(static_cast<LONG>(PARATTR_STATUS)),
                                                    CComVariant(dwAnswered, VT_UI4));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  hRes = SetParameterValueCache(dwParID, vValue);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

// The device refused: the open controls hear of it and the owner reports it.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ReportDeviceError(VARIANT vParID, VARIANT vValue, BSTR bsErrorText) {
  if (CComPtr<IqxFdtActiveXContainer> spContainer = QueryOwner<IqxFdtActiveXContainer>()) {
    HRESULT hRes = spContainer->FireErrorDevParResponse(vParID, vValue, bsErrorText);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  }
  // The device's text is data: it is reported whole, never read as a format.
  ReportError(qxfdt_detail::Narrow(bsErrorText).c_str());
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CancelRequestDeviceParameter(VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::CancelRequestDeviceParameter()");
  QXFDT_CHECK(pvbSuccess != 0, E_INVALIDARG);
  // Read by a running upload or download on another thread.
  m_bCancelRequest.store(true);
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::InitializeCommunicationCache(BOOL* pbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::InitializeCommunicationCache()");
  QXFDT_CHECK(pbResult != 0, E_POINTER);
  *pbResult = FALSE;
  LONG lCount = 0;
  HRESULT hRes = Count(&lCount);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  const ParInfo sFresh;  // its cache value is empty
  for (LONG lIndex = 0; lIndex < lCount; ++lIndex) {
    ParInfo sParInfo;
    hRes = Item(lIndex, &sParInfo);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    hRes = SetParamAttributes(sParInfo.m_dwParID, PARATTR_CACHEVALUE, sFresh);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  }
  *pbResult = TRUE;
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PackAddressedMsgDoc(VARIANT vAddress, VARIANT vMessage, VARIANT* pvPacked) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PackAddressedMsgDoc()");
  QXFDT_CHECK(pvPacked != 0, E_POINTER);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  QXFDT_CHECK(psa != 0, E_OUTOFMEMORY);
  LONG lIndex = 0;
  HRESULT hRes = SafeArrayPutElement(psa, &lIndex, &vAddress);
  if (SUCCEEDED(hRes)) {
    lIndex = 1;
    hRes = SafeArrayPutElement(psa, &lIndex, &vMessage);
  }
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
    SafeArrayDestroy(psa);
    return hRes;
  }
  // The caller's VARIANT is taken as empty: it is overwritten, not cleared.
  pvPacked->vt = VT_ARRAY | VT_VARIANT;
  pvPacked->parray = psa;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::BlockingReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::BlockingReadDeviceParameter()");
  DWORD dwParID = 0;
  bool bDevice = false;
  HRESULT hRes = StartDeviceAccess(vParID, pvbSuccess, PS_READ, &dwParID, &bDevice);
  if (FAILED(hRes)) return hRes;
  if (!bDevice) return S_OK;

  CComPtr<IqxFdtSyncCommClient> spSyncCommClient = QueryOwner<IqxFdtSyncCommClient>();
  QXFDT_CHECK(spSyncCommClient != 0, E_FAIL);
  hRes = NotifyParameterAccess(dwParID, 1);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  // Returns once the device has answered; the answer came through OnDevParResponse.
  hRes = spSyncCommClient->BlockingReadDeviceParameter(vParID, pvbSuccess);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  hRes = NotifyParameterAccess(dwParID, 2);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::BlockingWriteDeviceParameter(VARIANT vParID, VARIANT vValue,
                                                                     VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::BlockingWriteDeviceParameter()");
  DWORD dwParID = 0;
  bool bDevice = false;
  HRESULT hRes = StartDeviceAccess(vParID, pvbSuccess, PS_WRITE, &dwParID, &bDevice);
  if (FAILED(hRes)) return hRes;
  if (!bDevice) {
    hRes = qxfdt_detail::StoreValidatedValue(this, CComVariant(dwParID, VT_UI4), dwParID, vValue, false);
    if (FAILED(hRes)) return hRes;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  if (!IsDtmOnline()) {
    // Not written now: kept as a change for the next download.
    hRes = qxfdt_detail::StoreValidatedValue(this, vParID, dwParID, vValue, true);
    if (FAILED(hRes)) return hRes;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  CComPtr<IqxFdtSyncCommClient> spSyncCommClient = QueryOwner<IqxFdtSyncCommClient>();
  QXFDT_CHECK(spSyncCommClient != 0, E_FAIL);
  hRes = NotifyParameterAccess(dwParID, 3);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  // The flag is the client's: a write the device refused is reported as refused.
  hRes = spSyncCommClient->BlockingWriteDeviceParameter(vParID, vValue, pvbSuccess);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  hRes = NotifyParameterAccess(dwParID, 4);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}
