// Setting and reading parameter values: the one road by which a value, a
// cache value or a status changes under program control.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
#pragma once

#include <string>

namespace qxfdt_detail {

// A copy of the value converted to the parameter's type; the caller's value
// stays as it was.
inline HRESULT CopyAsParamType(const VARIANT& vValue, VARTYPE vtType, CComVariant* pvCopy) {
  HRESULT hRes = VariantCopy(pvCopy, &vValue);
  if (SUCCEEDED(hRes)) hRes = ConvertVariantType(pvCopy, pvCopy, vtType, 0, 0);
  return hRes;
}

}  // namespace qxfdt_detail

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::SetParameterValue(VARIANT vParID, VARIANT vValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::SetParameterValue()");
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  hRes = SetParameterValueBase(dwParID, vValue, true);
  return FAILED(hRes) ? hRes : S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParameterValue(VARIANT vParID, VARIANT* pvValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParameterValue()");
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(pvValue != 0, E_INVALIDARG);
  QXFDT_CHECK(dwParID != 0xFFFFFFFF, E_INVALIDARG);
  hRes = GetParamValue(dwParID, pvValue);
  return FAILED(hRes) ? hRes : S_OK;
}

// The change sequence: converted, compared, reported, stored, announced, and
// only then the relations, so that a relation's own events follow ours.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::SetParameterValueBase(DWORD dwParID, VARIANT vValue, bool bMarkChanged) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::SetParameterValueBase()");
  QXFDT_CHECK(dwParID != 0xFFFFFFFF, E_INVALIDARG);
  ParInfo sInfo;
  HRESULT hRes = GetParamAttributes(
      dwParID, PARATTR_MODE | PARATTR_NAME | PARATTR_TYPE | PARATTR_VALUE | PARATTR_PERSISTENT | PARATTR_STATUS,
      &sInfo);
  if (FAILED(hRes)) return hRes;

  CComVariant vNew;
  hRes = qxfdt_detail::CopyAsParamType(vValue, sInfo.m_vtType, &vNew);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;

  if (IsVariantEqual(vNew, sInfo.m_vValue)) {
    hRes = FireAddressedMessage(PH_AXMSG_VALUE_CHANGED, VT_UI4, dwParID, vNew);
    return FAILED(hRes) ? hRes : S_OK;
  }

  const std::string name = qxfdt_detail::Narrow(sInfo.m_bsName);
  Owner()->SendVariableEvent(sInfo.m_bsName ? name.c_str() : nullptr, sInfo.m_vValue, vNew, nullptr);

  hRes = VariantClear(&sInfo.m_vValue);
  if (SUCCEEDED(hRes)) hRes = VariantCopy(&sInfo.m_vValue, &vNew);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;

  const bool bDelaySave = IsDtmOwner() && sInfo.m_bPersistent != 0;
  if (bDelaySave) DelaySave(TRUE);

  hRes = NotifyParameterAccess(dwParID, 5);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  hRes = SetParamAttributes(dwParID, PARATTR_VALUE, sInfo);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  if (sInfo.m_dwMode == 1) SetDataSetState(1);
  if (!m_bUploadActive) {
    hRes = NotifyParameterAccess(dwParID, 6);
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  if (CComPtr<IqxFdtActiveXContainer> spContainer = QueryOwner<IqxFdtActiveXContainer>()) {
    // Fired even when packing fails: the controls then read the value themselves.
    CComVariant vPacked;
    hRes = PackAddressedMsgDoc(CComVariant(dwParID, VT_UI4), vNew, &vPacked);
    QXFDT_ASSERT(SUCCEEDED(hRes));
    hRes = spContainer->FireActiveXMessage(CComVariant(PH_AXMSG_VALUE_CHANGED, VT_UI4), vPacked);
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  if (bMarkChanged) {
    // The status is read again here: an access action may have changed it
    // since the record was read.
    ParInfo sStatus;
    hRes = GetParamAttributes(dwParID, PARATTR_STATUS, &sStatus);
    if (QXFDT_ASSERT(SUCCEEDED(hRes))) {
      sStatus.m_dwStatus |= PS_TRANSIENT;
      hRes = SetParamAttributes(dwParID, PARATTR_STATUS, sStatus);
      QXFDT_ASSERT(SUCCEEDED(hRes));
    }
    if (sInfo.m_bPersistent) Owner()->SetStorageState(TRUE);
  }
  if (bDelaySave) DelaySave(FALSE);

  hRes = PerformRelationActions(dwParID, static_cast<DWORD>(3));
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::SetParameterValueCache(DWORD dwParID, VARIANT vValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::SetParameterValueCache()");
  QXFDT_CHECK(dwParID != 0xFFFFFFFF, E_INVALIDARG);
  ParInfo sInfo;
  HRESULT hRes = GetParamAttributes(dwParID, PARATTR_TYPE, &sInfo);
  if (FAILED(hRes)) return hRes;
  CComVariant vNew;
  hRes = qxfdt_detail::CopyAsParamType(vValue, sInfo.m_vtType, &vNew);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  hRes = VariantCopy(&sInfo.m_vCacheValue, &vNew);
  if (SUCCEEDED(hRes)) hRes = SetParamAttributes(dwParID, PARATTR_CACHEVALUE, sInfo);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  hRes = FireAddressedMessage(PH_AXMSG_CACHE_CHANGED, VT_UI4, dwParID, vNew);
  if (FAILED(hRes)) return hRes;
  hRes = PerformRelationActions(dwParID, static_cast<DWORD>(3));
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::SetParameterStatus(DWORD dwParID, DWORD dwStatus) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::SetParameterStatus()");
  QXFDT_CHECK(dwParID != 0xFFFFFFFF, E_INVALIDARG);
  ParInfo sInfo;
  sInfo.m_dwStatus = dwStatus;
  HRESULT hRes = SetParamAttributes(dwParID, PARATTR_STATUS, sInfo);
  if (FAILED(hRes)) return hRes;
  hRes = FireAddressedMessage(PH_AXMSG_STATUS_CHANGED, VT_UI4, dwParID, CComVariant());
  return FAILED(hRes) ? hRes : S_OK;
}
