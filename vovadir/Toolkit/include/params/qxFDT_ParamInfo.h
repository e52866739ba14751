// Parameter information: describing, counting and listing parameters, and
// their single attributes, addresses and modes.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
#pragma once

namespace qxfdt_detail {

inline bool IsParamAttribute(DWORD dwAttribute) {
  return dwAttribute != 0 && dwAttribute <= PARATTR_PRIVATEPROPS && (dwAttribute & (dwAttribute - 1)) == 0;
}

// The member an attribute selects, as a VARIANT of its result type: words
// as VT_UI4, the data type and the value kind as VT_UI2, the persistent flag
// as VT_BOOL of its low 16 bits, texts and VARIANTs as copies.
inline HRESULT ReadParamAttribute(const ParInfo& sInfo, DWORD dwAttribute, VARIANT* pvResult) {
  VariantInit(pvResult);
  return WithParamMember(dwAttribute, [&](auto pm) -> HRESULT {
    using Member = std::remove_cv_t<std::remove_reference_t<decltype(sInfo.*pm)>>;
    const Member& member = sInfo.*pm;
    if constexpr (std::is_same_v<Member, VARIANT>) {
      return VariantCopy(pvResult, &member);
    } else if constexpr (std::is_same_v<Member, BSTR>) {
      pvResult->vt = VT_BSTR;
      pvResult->bstrVal = CopyBstr(member);
    } else if constexpr (std::is_same_v<Member, DWORD>) {
      pvResult->vt = VT_UI4;
      pvResult->ulVal = member;
    } else if constexpr (std::is_same_v<Member, BOOL>) {
      pvResult->vt = VT_BOOL;
      pvResult->boolVal = static_cast<VARIANT_BOOL>(member & 0xFFFF);
    } else {
      static_assert(std::is_same_v<Member, USHORT>, "an attribute member of another type");
      pvResult->vt = VT_UI2;
      pvResult->uiVal = member;
    }
    return S_OK;
  });
}

// A text attribute takes a string, converted when the value is none; a
// value that does not convert is refused with the conversion's result.
inline HRESULT TextFromVariant(const VARIANT& vValue, BSTR* pbsText) {
  CComVariant vText;
  HRESULT hRes = VariantChangeType(&vText, const_cast<VARIANT*>(&vValue), 0, VT_BSTR);
  if (FAILED(hRes)) return DISP_E_TYPEMISMATCH;
  *pbsText = CopyBstr(vText.bstrVal);
  return S_OK;
}

// A word attribute takes the value converted to VT_UI4; anything that does
// not convert is refused.
inline HRESULT WordFromVariant(const VARIANT& vValue, VARTYPE vtWord, DWORD* pdwWord) {
  CComVariant vWord;
  HRESULT hRes = VariantChangeType(&vWord, const_cast<VARIANT*>(&vValue), 0, vtWord);
  if (FAILED(hRes)) return DISP_E_TYPEMISMATCH;
  switch (vtWord) {
    case VT_UI4: *pdwWord = vWord.ulVal; break;
    default: *pdwWord = static_cast<DWORD>(static_cast<LONG>(vWord.boolVal)); break;
  }
  return S_OK;
}

// Puts the value into the member an attribute selects: VARIANTs as they
// come, texts converted to a string, words and the value kind converted to
// VT_UI4 (the value kind keeps its low 16 bits), the persistent flag
// converted to VT_BOOL and widened with its sign. The data type never
// changes here.
inline HRESULT WriteParamAttribute(DWORD dwAttribute, const VARIANT& vValue, ParInfo* pInfo) {
  if (dwAttribute == PARATTR_TYPE) return E_FAIL;
  return WithParamMember(dwAttribute, [&](auto pm) -> HRESULT {
    using Member = std::remove_cv_t<std::remove_reference_t<decltype(pInfo->*pm)>>;
    Member& member = pInfo->*pm;
    if constexpr (std::is_same_v<Member, VARIANT>) {
      HRESULT hRes = VariantClear(&member);
      return SUCCEEDED(hRes) ? VariantCopy(&member, &vValue) : hRes;
    } else if constexpr (std::is_same_v<Member, BSTR>) {
      BSTR bsText = nullptr;
      HRESULT hRes = TextFromVariant(vValue, &bsText);
      if (FAILED(hRes)) return hRes;
      SysFreeString(member);
      member = bsText;
      return S_OK;
    } else {
      DWORD dwWord = 0;
      HRESULT hRes = WordFromVariant(vValue, std::is_same_v<Member, BOOL> ? VT_BOOL : VT_UI4, &dwWord);
      if (SUCCEEDED(hRes)) member = static_cast<Member>(dwWord);
      return hRes;
    }
  });
}

// An out VARIANT that answers with a 32-bit word: what it held is freed first.
inline void PutWordResult(VARIANT* pvResult, DWORD dwWord) {
  VariantClear(pvResult);
  pvResult->vt = VT_UI4;
  pvResult->ulVal = dwWord;
}

}  // namespace qxfdt_detail

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParameterInfo(DWORD dwParID, VARIANT* pvValue, BSTR* pbsName,
                                                         VARTYPE* pvtType, VARIANT* pvMinValue, VARIANT* pvMaxValue,
                                                         VARIANT* pvDefaultValue, DWORD* pdwStatus) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParameterInfo()");
  QXFDT_CHECK((dwParID != 0xFFFFFFFF), E_INVALIDARG);
  ParInfo sInfo;
  HRESULT hRes = GetParamAttributes(dwParID, PARATTR_ALL, &sInfo);
  if (FAILED(hRes)) return hRes;
  if (pbsName) *pbsName = qxfdt_detail::CopyBstr(sInfo.m_bsName);
  if (pvtType) *pvtType = sInfo.m_vtType;
  HRESULT hResult = S_OK;
  const std::pair<VARIANT*, const VARIANT*> copies[] = {{pvValue, &sInfo.m_vValue},
                                                        {pvMinValue, &sInfo.m_vMinValue},
                                                        {pvMaxValue, &sInfo.m_vMaxValue},
                                                        {pvDefaultValue, &sInfo.m_vDefaultValue}};
  for (const auto& copy : copies) {
    if (!copy.first) continue;
    hRes = VariantCopy(copy.first, copy.second);
    if (FAILED(hRes)) hResult = hRes;
  }
  if (pdwStatus) *pdwStatus = sInfo.m_dwStatus;
  return hResult;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParameterInfo(VARIANT vParID, VARIANT* pvValue, BSTR* pbsName,
                                                         VARTYPE* pvtType, VARIANT* pvMinValue, VARIANT* pvMaxValue,
                                                         VARIANT* pvDefaultValue, VARIANT* pvStatus) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParameterInfo()");
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  DWORD dwStatus = 0;
  hRes = GetParameterInfo(dwParID, pvValue, pbsName, pvtType, pvMinValue, pvMaxValue, pvDefaultValue,
                          pvStatus ? &dwStatus : nullptr);
  if (SUCCEEDED(hRes) && pvStatus) qxfdt_detail::PutWordResult(pvStatus, dwStatus);
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PutParameterInfo(DWORD dwParID, VARIANT* pvValue, DWORD* pdwStatus) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PutParameterInfo()");
  QXFDT_CHECK(dwParID != 0xFFFFFFFF, E_INVALIDARG);
  ParInfo sInfo;
  HRESULT hRes = GetParamAttributes(dwParID, PARATTR_TYPE, &sInfo);
  if (FAILED(hRes)) return hRes;
  DWORD dwMask = 0;
  if (pvValue) {
    CComVariant vValue;
    hRes = VariantCopy(&vValue, pvValue);
    if (SUCCEEDED(hRes)) hRes = VariantChangeType(&vValue, &vValue, 0, sInfo.m_vtType);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    hRes = VariantCopy(&sInfo.m_vValue, &vValue);
    if (FAILED(hRes)) return hRes;
    dwMask |= PARATTR_VALUE;
  }
  if (pdwStatus) {
    sInfo.m_dwStatus = *pdwStatus;
    dwMask |= PARATTR_STATUS;
  }
  if (dwMask == 0) return S_OK;
  return SetParamAttributes(dwParID, dwMask, sInfo);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PutParameterInfo(VARIANT vParID, VARIANT* pvValue, VARIANT* pvStatus) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PutParameterInfo()");
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  // The status is the VARIANT's 32-bit payload, whatever its type.
  DWORD dwStatus = pvStatus ? pvStatus->ulVal : 0;
  return PutParameterInfo(dwParID, pvValue, pvStatus ? &dwStatus : nullptr);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParameterCount(DWORD* pdwCount) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParameterCount()");
  QXFDT_CHECK(pdwCount != 0, E_INVALIDARG);
  LONG lCount = 0;
  HRESULT hRes = Count(&lCount);
  if (SUCCEEDED(hRes)) *pdwCount = static_cast<DWORD>(lCount);
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParameterCount(VARIANT* pvCount) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParameterCount()");
  QXFDT_CHECK(pvCount != 0, E_INVALIDARG);
  DWORD dwCount = 0;
  HRESULT hRes = GetParameterCount(&dwCount);
  if (SUCCEEDED(hRes)) qxfdt_detail::PutWordResult(pvCount, dwCount);
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParameterIdByIndex(LONG lIndex, DWORD* pdwParID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParameterIdByIndex()");
  QXFDT_CHECK(pdwParID != 0, E_INVALIDARG);
  ParInfo sInfo;
  HRESULT hRes = Item(lIndex, &sInfo);
  if (SUCCEEDED(hRes)) *pdwParID = sInfo.m_dwParID;
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParameterIdByIndex(VARIANT vIndex, VARIANT* pvParID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParameterIdByIndex()");
  QXFDT_CHECK(pvParID != 0, E_INVALIDARG);
  DWORD dwIndex = 0;
  HRESULT hRes = ParIdFromVariant(vIndex, &dwIndex);
  if (FAILED(hRes)) return hRes;
  DWORD dwParID = 0;
  hRes = GetParameterIdByIndex(static_cast<LONG>(dwIndex), &dwParID);
  if (SUCCEEDED(hRes)) qxfdt_detail::PutWordResult(pvParID, dwParID);
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParameterAttribute(VARIANT vParID, VARIANT vAttribute,
                                                              VARIANT* pvAttrValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParameterAttribute()");
  QXFDT_CHECK(pvAttrValue != 0, E_INVALIDARG);
  if (vAttribute.vt == VT_BSTR) return GetPrivateProperty(vParID, vAttribute.bstrVal, pvAttrValue);
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  DWORD dwAttribute = 0;
  hRes = ParIdFromVariant(vAttribute, &dwAttribute);
  if (FAILED(hRes)) return hRes;
  ParInfo sInfo;
  hRes = GetParamAttributes(dwParID, dwAttribute, &sInfo);
  if (FAILED(hRes)) return hRes;
  if (!qxfdt_detail::IsParamAttribute(dwAttribute)) return E_FAIL;
  CComVariant vResult;
  hRes = qxfdt_detail::ReadParamAttribute(sInfo, dwAttribute, &vResult);
  if (FAILED(hRes)) return hRes;
  VariantClear(pvAttrValue);
  return vResult.Detach(pvAttrValue);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PutParameterAttribute(VARIANT vParID, VARIANT vAttribute,
                                                              VARIANT vAttrValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PutParameterAttribute()");
  if (vAttribute.vt == VT_BSTR) return PutPrivateProperty(vParID, vAttribute.bstrVal, vAttrValue);
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  DWORD dwAttribute = 0;
  hRes = ParIdFromVariant(vAttribute, &dwAttribute);
  if (FAILED(hRes)) return hRes;
  if (!qxfdt_detail::IsParamAttribute(dwAttribute) || dwAttribute == PARATTR_TYPE) return E_FAIL;
  ParInfo sInfo;
  hRes = qxfdt_detail::WriteParamAttribute(dwAttribute, vAttrValue, &sInfo);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  return SetParamAttributes(dwParID, dwAttribute, sInfo);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParamAddress(VARIANT vParID, VARIANT* pvAddress) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParamAddress()");
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(pvAddress != 0, E_INVALIDARG);
  ParInfo sInfo;
  hRes = GetParamAttributes(dwParID, PARATTR_ADDRESS, &sInfo);
  if (FAILED(hRes)) return hRes;
  VariantCopy(pvAddress, &sInfo.m_vAddress);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PutParameterAddress(VARIANT vParID, VARIANT vAddress) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PutParameterAddress()");
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK((dwParID != 0xFFFFFFFF), E_INVALIDARG);
  ParInfo sInfo;
  hRes = VariantCopy(&sInfo.m_vAddress, &vAddress);
  if (FAILED(hRes)) return hRes;
  return SetParamAttributes(dwParID, PARATTR_ADDRESS, sInfo);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParameterMode(VARIANT vParID, VARIANT* pvMode) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParameterMode()");
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(pvMode != 0, E_POINTER);
  ParInfo sInfo;
  hRes = GetParamAttributes(dwParID, PARATTR_MODE, &sInfo);
  if (FAILED(hRes)) return hRes;
  qxfdt_detail::PutWordResult(pvMode, sInfo.m_dwMode);
  return S_OK;
}
