// Value validation: a proposed value checked against a parameter's definition, reported as status bits.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
#pragma once

#include "qxFDT_Variant.h"

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ValidateValue(VARIANT vParID, VARIANT vValue, LONG* plResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ValidateValue()");
  QXFDT_CHECK(plResult != 0, E_INVALIDARG);
  *plResult = static_cast<LONG>(PS_NOT_VALIDATED);
  CComVariant vTemp;
  HRESULT hRes = VariantCopy(&vTemp, &vParID);
  if (SUCCEEDED(hRes)) hRes = VariantChangeType(&vTemp, &vTemp, 0, VT_UI4);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  QXFDT_CHECK(VT_UI4 == V_VT(&vTemp), E_FAIL);
  ParInfo sParInfo;
  hRes = GetItemById(vTemp.ulVal, &sParInfo);
  if (FAILED(hRes)) return hRes;

  LONG lResult = static_cast<LONG>(sParInfo.m_dwStatus);
  *plResult = lResult;
  if (lResult & PS_NOT_VALIDATED) return S_OK;

  BOOL bValid = FALSE;
  switch (sParInfo.m_wValueType) {
    case VALTYPE_DEFAULT: hRes = ValidateDefaultValue(sParInfo, vValue, &bValid); break;
    case VALTYPE_ENUMERATION: hRes = ValidateEnumerationValue(sParInfo, vValue, &bValid); break;
    case VALTYPE_BITENUMERATION: hRes = ValidateBitEnumerationValue(sParInfo, vValue, &bValid); break;
    default: QXFDT_CHECK(false, E_FAIL);
  }
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);

  if (bValid) {
    lResult &= ~static_cast<LONG>(PS_INVALID);
  } else {
    lResult |= static_cast<LONG>(PS_INVALID);
  }
  if (!IsVariantEqual(vValue, sParInfo.m_vValue)) {
    lResult |= static_cast<LONG>(PS_CHANGED);
  } else if (sParInfo.m_dwMode != 0) {
    lResult &= ~static_cast<LONG>(PS_CHANGED);
  }
  *plResult = lResult;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::SetValidateParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::SetValidateParameter()");
  QXFDT_CHECK(0 != pvbResult, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  LONG lResult = 0;
  HRESULT hRes = ValidateValue(vParID, vValue, &lResult);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  // A parameter that is not validated keeps its value.
  if (lResult & PS_NOT_VALIDATED) {
    *pvbResult = VARIANT_TRUE;
    return S_OK;
  }
  DWORD dwParID = 0;
  hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  // The verdict goes into the status and the value is set whatever it says;
  // a value the parameter cannot take leaves the status as it was.
  ParInfo sOldStatus;
  hRes = GetParamAttributes(dwParID, PARATTR_STATUS, &sOldStatus);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  ParInfo sStatus;
  sStatus.m_dwStatus = static_cast<DWORD>(lResult);
  hRes = SetParamAttributes(dwParID, PARATTR_STATUS, sStatus);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  hRes = SetParameterValue(vParID, vValue);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
    SetParamAttributes(dwParID, PARATTR_STATUS, sOldStatus);
    return hRes;
  }
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ValidateDefaultValue(ParInfo sParInfo, VARIANT vValue, BOOL* pbValid) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ValidateDefaultValue()");
  QXFDT_CHECK(pbValid != 0, E_POINTER);
  *pbValid = FALSE;
  QXFDT_CHECK(VALTYPE_DEFAULT == sParInfo.m_wValueType, E_FAIL);
  if (vValue.vt == VT_EMPTY) {
    *pbValid = sParInfo.m_vtType == (VT_ARRAY | VT_VARIANT);
    return S_OK;
  }

  // A text's limits are lengths, given as texts.
  if (sParInfo.m_vtType == VT_BSTR && vValue.vt == VT_BSTR && sParInfo.m_vMaxValue.vt == VT_BSTR &&
      SysStringLen(sParInfo.m_vMaxValue.bstrVal) != 0) {
    CFdtVariant cvMin(sParInfo.m_vMinValue);
    CFdtVariant cvMax(sParInfo.m_vMaxValue);
    for (CFdtVariant* pcv : {&cvMin, &cvMax})
      if (pcv->vt != VT_I4 && pcv->vt != (VT_ARRAY | VT_UI1)) pcv->ChangeType(VT_I4);
    // A limit that is no number sets no length.
    const LONG lMin = cvMin.vt == VT_I4 ? cvMin.lVal : 0;
    if (cvMax.vt == VT_I4 && (lMin != 0 || cvMax.lVal != 0)) {
      const LONG lMax = cvMax.lVal;
      LONG lLength = static_cast<LONG>(SysStringLen(vValue.bstrVal));
      // An odd maximum leaves room for one more character.
      if ((lMax & 1) != 0 && lLength == lMax + 1) lLength = lMax;
      if (lLength > 0 && lLength > lMax) return S_OK;
    }
  }

  switch (sParInfo.m_vtType) {
    case VT_BSTR:
    case VT_BOOL:
    case VT_ARRAY | VT_UI1: *pbValid = TRUE; return S_OK;
    default: break;
  }
  if (IsVariantEqual(sParInfo.m_vMinValue, sParInfo.m_vMaxValue)) {
    *pbValid = TRUE;
    return S_OK;
  }
  CComVariant vNumber;
  CComVariant vMin;
  CComVariant vMax;
  if (SUCCEEDED(VariantChangeType(&vNumber, &vValue, 0, VT_R8)) &&
      SUCCEEDED(VariantChangeType(&vMin, &sParInfo.m_vMinValue, 0, VT_R8)) &&
      SUCCEEDED(VariantChangeType(&vMax, &sParInfo.m_vMaxValue, 0, VT_R8)))
    *pbValid = vMin.dblVal <= vNumber.dblVal && vNumber.dblVal <= vMax.dblVal;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ValidateEnumerationValue(ParInfo sParInfo, VARIANT vValue, BOOL* pbValid) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ValidateEnumerationValue()");
  QXFDT_CHECK(pbValid != 0, E_POINTER);
  *pbValid = FALSE;
  QXFDT_CHECK(VALTYPE_ENUMERATION == sParInfo.m_wValueType, E_FAIL);
  QXFDT_CHECK((VT_BSTR|VT_ARRAY) == V_VT(&sParInfo.m_vEnumRange), E_FAIL);
  CComVariant vNumber;
  if (FAILED(VariantChangeType(&vNumber, &vValue, 0, sParInfo.m_vtType)) || vNumber.vt != sParInfo.m_vtType ||
      FAILED(vNumber.ChangeType(VT_I4)) || vNumber.vt != VT_I4)
    return S_OK;
  DWORD dwPos = 0;
  CComBSTR bsName;
  *pbValid = GetEnumEntryByValue(sParInfo.m_vEnumRange, vNumber.lVal, &dwPos, &bsName) ? TRUE : FALSE;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ValidateBitEnumerationValue(ParInfo sParInfo, VARIANT vValue, BOOL* pbValid) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ValidateBitEnumerationValue()");
  QXFDT_CHECK(pbValid != 0, E_POINTER);
  CComVariant vBits;
  HRESULT hRes = VariantChangeType(&vBits, &vValue, 0, VT_UI4);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  DWORD dwCount = 0;
  hRes = GetEnumerationCount(sParInfo.m_vEnumRange, &dwCount);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  DWORD dwAllBits = 0;
  for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
    LONG lEntry = 0;
    CComBSTR bsName;
    hRes = GetEnumEntry(sParInfo.m_vEnumRange, dwPos, &lEntry, &bsName);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    dwAllBits |= static_cast<DWORD>(lEntry);
  }
  *pbValid = (vBits.ulVal & ~dwAllBits) == 0 ? TRUE : FALSE;
  return S_OK;
}
