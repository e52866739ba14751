// Relations between parameters: the update and relation clauses of a parameter's relation text, run after its value changes.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
#pragma once

#include <cwchar>
#include <string>

// A chain of relations nested deeper than the handler allows:
// HRESULT_FROM_WIN32(ERROR_CIRCULAR_DEPENDENCY).
#define QXFDT_E_RELATION_CHAIN ((HRESULT)0x80070423L)

namespace qxfdt_detail {

// How deep relation runs are nested on this thread. A value relation sets its
// target, whose relations run inside that call, and a device answer that
// arrives inside a blocking read runs the relations of the parameter read.
inline thread_local int t_nRelationDepth = 0;
inline constexpr int kMaxRelationDepth = 32;

class CRelationDepth {
 public:
  CRelationDepth() { ++t_nRelationDepth; }
  ~CRelationDepth() { --t_nRelationDepth; }
  CRelationDepth(const CRelationDepth&) = delete;
  CRelationDepth& operator=(const CRelationDepth&) = delete;
  bool Allowed() const { return t_nRelationDepth <= kMaxRelationDepth; }
};

// The next token of a clause: up to the next ",", else the next ")", else the
// end. The rest starts after the separator; there is none when the separator
// was the last character. A closing bracket ends a token, not the reading.
inline std::wstring NextRelationToken(std::wstring* pRest) {
  size_t nSep = pRest->find(L',');
  if (nSep == std::wstring::npos) nSep = pRest->find(L')');
  std::wstring token = pRest->substr(0, nSep);
  if (nSep == std::wstring::npos || nSep + 1 >= pRest->size()) {
    pRest->clear();
  } else {
    pRest->erase(0, nSep + 1);
  }
  return token;
}

// A number as the C library reads it: leading blanks and a sign, up to the
// first non-digit; no number reads as 0.
inline LONG RelationNumber(const std::wstring& token) {
  return static_cast<LONG>(wcstol(token.c_str(), nullptr, 10));
}

}  // namespace qxfdt_detail

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PerformRelationActions(DWORD dwParID, DWORD dwRelationSet) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PerformRelationActions()");
  if (dwRelationSet == 0) return S_FALSE;
  // A chain of relations runs inside the value change that started it; one
  // that comes round to its start with values that never agree is cut here.
  qxfdt_detail::CRelationDepth depth;
  QXFDT_CHECK(depth.Allowed(), QXFDT_E_RELATION_CHAIN);
  HRESULT hResSum = S_OK;
  // Each clause reads the relation text afresh: an earlier clause may change it.
  auto relationText = [&](CComVariant* pvRelation) {
    ParInfo sInfo;
    HRESULT hRes = GetParamAttributes(dwParID, PARATTR_RELATION, &sInfo);
    if (SUCCEEDED(hRes)) hRes = VariantCopy(pvRelation, &sInfo.m_vRelation);
    return hRes;
  };
  auto contains = [](const CComVariant& v, LPCWSTR pszKey) {
    return v.vt == VT_BSTR && v.bstrVal && wcsstr(v.bstrVal, pszKey) != nullptr;
  };
  if (dwRelationSet & 0x1) {
    dwRelationSet &= ~0x1u;
    CComVariant vRelation;
    HRESULT hRes = relationText(&vRelation);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    if (contains(vRelation, L"update(")) {
      CComBSTR bsCopy(vRelation.bstrVal);
      hRes = PerformUpdateRelationActions(dwParID, bsCopy);
      if (FAILED(hRes)) hResSum = hRes;
    }
  }
  if (dwRelationSet & 0x2) {
    dwRelationSet &= ~0x2u;
    CComVariant vRelation;
    HRESULT hRes = relationText(&vRelation);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    if (contains(vRelation, L"relation(")) {
      CComBSTR bsCopy(vRelation.bstrVal);
      hRes = PerformRelationActions(dwParID, static_cast<LPCWSTR>(bsCopy));
      if (FAILED(hRes)) hResSum = hRes;
    }
  }
  if (!QXFDT_ASSERT(SUCCEEDED(hResSum))) return hResSum;
  // Bits of no known clause are only traced.
  const bool bUnknownRelationRequested = dwRelationSet != 0;
  if (bUnknownRelationRequested) LogTraceAssertion(__FILE__, __LINE__, "bUnknownRelationRequested");
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PerformUpdateRelationActions(DWORD /*dwParID*/, BSTR bsRelation) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PerformUpdateRelationActions()");
  const wchar_t* pwcPos = bsRelation ? wcsstr(bsRelation, L"update(") : nullptr;
  QXFDT_CHECK((0 != pwcPos) && (7 < wcslen(bsRelation)), E_INVALIDARG);
  HRESULT hResSum = S_OK;
  std::wstring rest(pwcPos + 7);
  while (!rest.empty()) {
    const DWORD dwTarget = static_cast<DWORD>(qxfdt_detail::RelationNumber(qxfdt_detail::NextRelationToken(&rest)));
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    HRESULT hRes = BlockingReadDeviceParameter(CComVariant(dwTarget, VT_UI4), &vbSuccess);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) hResSum = hRes;
  }
  return FAILED(hResSum) ? hResSum : S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PerformRelationActions(DWORD dwParID, LPCWSTR bsRelation) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PerformRelationActions()");
  const wchar_t* pwcPos = bsRelation ? wcsstr(bsRelation, L"relation(") : nullptr;
  QXFDT_CHECK((0 != pwcPos) && (7 < wcslen(bsRelation)), E_INVALIDARG);
  // During the DTM's upload the upload holds the delayed save itself.
  const bool bDelaySave = IsDtmOwner() && !m_bUploadActive;
  if (bDelaySave) DelaySave(TRUE);

  // Kind 1: the read is started, not awaited; after an upload its relation
  // check reads nothing.
  auto readTarget = [this](DWORD dwTarget) -> HRESULT {
    CComPtr<IqxFdtBaseDTM> spBaseDTM = QueryOwner<IqxFdtBaseDTM>();
    if (!spBaseDTM) return E_NOINTERFACE;
    EqxFdtDtmState eState = dsNOTHING;
    HRESULT hRes = spBaseDTM->GetDTMState(&eState);
    if (FAILED(hRes)) return hRes;
    if (eState != dsONLINE || m_bRelationCheckActive) return S_OK;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    return ReadDeviceParameter(CComVariant(dwTarget, VT_UI4), &vbSuccess);
  };

  HRESULT hResSum = S_OK;
  std::wstring rest(pwcPos + 9);
  while (!rest.empty()) {
    const size_t nComma = rest.find(L',');
    if (nComma == std::wstring::npos || nComma + 1 >= rest.size()) break;
    const LONG lKind = qxfdt_detail::RelationNumber(rest.substr(0, nComma));
    rest.erase(0, nComma + 1);
    const DWORD dwTarget = static_cast<DWORD>(qxfdt_detail::RelationNumber(qxfdt_detail::NextRelationToken(&rest)));
    HRESULT hRes = S_OK;
    switch (lKind) {
      case 1: hRes = readTarget(dwTarget); break;
      case 2: hRes = CallValidityRelCheck(dwParID, dwTarget); break;
      case 3: hRes = CallHandlingRelCheck(dwParID, dwTarget); break;
      case 4: hRes = CallEnumerationRelCheck(dwParID, dwTarget); break;
      case 5: hRes = CallValueRelCheck(dwParID, dwTarget); break;
      case 6: hRes = CallDefaultValueRelCheck(dwParID, dwTarget); break;
      case 7: hRes = CallMaxValueRelCheck(dwParID, dwTarget); break;
      case 8: hRes = CallMinValueRelCheck(dwParID, dwTarget); break;
      case 9: hRes = CallUnitRelCheck(dwParID, dwTarget); break;
      default: break;  // no such kind
    }
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) hResSum = hRes;
  }

  if (bDelaySave) DelaySave(FALSE);
  QXFDT_CHECK(SUCCEEDED(hResSum), hResSum);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::RelationCheckForAllParams() {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::RelationCheckForAllParams()");
  LONG lCount = 0;
  HRESULT hRes = Count(&lCount);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  for (LONG lIndex = 0; lIndex < lCount; ++lIndex) {
    ParInfo sParInfo;
    hRes = Item(lIndex, &sParInfo);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    const VARIANT& vRelation = sParInfo.m_vRelation;
    if (vRelation.vt != VT_BSTR || !vRelation.bstrVal || !wcsstr(vRelation.bstrVal, L"relation(")) continue;
    CComBSTR bsCopy(vRelation.bstrVal);
    hRes = PerformRelationActions(sParInfo.m_dwParID, static_cast<LPCWSTR>(bsCopy));
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  return S_OK;
}

// ---- the checks of the relation kinds ----
// The hooks are asked through the owner: an owner that declares a hook of the
// same name answers in place of the default one below.

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CallValidityRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::CallValidityRelCheck()");
  CComPtr<IqxFdtParameterHandler4> spParamHandler4 = QueryOwner<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler4 != 0, E_POINTER);
  // Unclaimed unless a hook says it handled the check.
  BOOL bHandled = FALSE;
  const BOOL bValid = Owner()->RelCheckValidity_Wrapper(spParamHandler4, dwSourceID, dwTargetID, &bHandled);
  if (!bHandled) return S_OK;
  CComPtr<IqxFdtParameterInfo> spParamInfo = QueryOwner<IqxFdtParameterInfo>();
  QXFDT_CHECK(spParamInfo != 0, E_POINTER);
  CComVariant vStatus;
  HRESULT hRes = spParamInfo->GetParameterAttribute(CComVariant(dwTargetID, VT_UI4),
                                                    CComVariant(static_cast<LONG>(PARATTR_STATUS)), &vStatus);
  DWORD dwStatus = SUCCEEDED(hRes) && vStatus.vt == VT_UI4 ? vStatus.ulVal : 0;
  dwStatus = bValid ? (dwStatus & ~PS_NOT_VALIDATED) : (dwStatus | PS_NOT_VALIDATED);
  SetParameterStatus(dwTargetID, dwStatus);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CallHandlingRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::CallHandlingRelCheck()");
  CComPtr<IqxFdtParameterHandler4> spParamHandler4 = QueryOwner<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler4 != 0, E_POINTER);
  BOOL bHandled = FALSE;
  const DWORD dwHandling = Owner()->RelCheckHandling_Wrapper(spParamHandler4, dwSourceID, dwTargetID, &bHandled);
  if (!bHandled) return S_OK;
  CComVariant vStatus;
  HRESULT hRes = GetParameterAttribute(CComVariant(dwTargetID, VT_UI4), CComVariant(static_cast<LONG>(PARATTR_STATUS)),
                                       &vStatus);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  DWORD dwStatus = vStatus.ulVal;
  dwStatus = (dwHandling & 0x2) ? (dwStatus | PS_HANDLED) : (dwStatus & ~PS_HANDLED);
  hRes = SetParameterStatus(dwTargetID, dwStatus);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CallEnumerationRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::CallEnumerationRelCheck()");
  CComPtr<IqxFdtParameterHandler4> spParamHandler4 = QueryOwner<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler4 != 0, E_POINTER);
  CComVariant vEnumRange;
  HRESULT hRes = Owner()->RelCheckEnumeration_Wrapper(spParamHandler4, dwSourceID, dwTargetID, &vEnumRange);
  QXFDT_CHECK(SUCCEEDED(hRes) && (VT_EMPTY != vEnumRange.vt), E_INVALIDARG);
  hRes = PutParameterAttribute(CComVariant(dwTargetID, VT_UI4), CComVariant(static_cast<LONG>(PARATTR_ENUMRANGE)),
                               vEnumRange);
  if (SUCCEEDED(hRes)) hRes = TranslateEnumParameter(dwTargetID);
  if (SUCCEEDED(hRes)) hRes = FireAddressedMessage(PH_AXMSG_ENUM_CHANGED, VT_I4, dwTargetID, CComVariant());
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CallValueRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::CallValueRelCheck()");
  CComPtr<IqxFdtParameterHandler4> spParamHandler4 = QueryOwner<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler4 != 0, E_POINTER);
  CComVariant vValue;
  HRESULT hRes = Owner()->RelCheckValue_Wrapper(spParamHandler4, dwSourceID, dwTargetID, &vValue);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  // The target's own relations run inside this call.
  hRes = SetParameterValue(CComVariant(dwTargetID, VT_UI4), vValue);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

// Default value, maximum and minimum: the hook's value stored as the attribute.
template <class T>
template <class THook>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CallLimitRelCheck(DWORD dwSourceID, DWORD dwTargetID, DWORD dwAttribute,
                                                          THook hook) {
  CComPtr<IqxFdtParameterHandler4> spParamHandler4 = QueryOwner<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler4 != 0, E_POINTER);
  CComVariant vValue;
  HRESULT hRes = hook(spParamHandler4.p, dwSourceID, dwTargetID, &vValue);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  hRes = PutParameterAttribute(CComVariant(dwTargetID, VT_UI4), CComVariant(static_cast<LONG>(dwAttribute)), vValue);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CallDefaultValueRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::CallDefaultValueRelCheck()");
  return CallLimitRelCheck(dwSourceID, dwTargetID, PARATTR_DEFAULT,
                           [this](auto... args) { return Owner()->RelCheckDefaultValue_Wrapper(args...); });
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CallMaxValueRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::CallMaxValueRelCheck()");
  return CallLimitRelCheck(dwSourceID, dwTargetID, PARATTR_MAX,
                           [this](auto... args) { return Owner()->RelCheckMaxValue_Wrapper(args...); });
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CallMinValueRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::CallMinValueRelCheck()");
  return CallLimitRelCheck(dwSourceID, dwTargetID, PARATTR_MIN,
                           [this](auto... args) { return Owner()->RelCheckMinValue_Wrapper(args...); });
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CallUnitRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::CallUnitRelCheck()");
  CComPtr<IqxFdtParameterInfo> spParamInfo = QueryOwner<IqxFdtParameterInfo>();
  QXFDT_CHECK(spParamInfo != 0, E_FAIL);
  const CComVariant vTarget(dwTargetID, VT_UI4);
  const CComVariant vUnitAttribute(static_cast<LONG>(PARATTR_UNIT));
  CComVariant vUnit;
  if (FAILED(spParamInfo->GetParameterAttribute(vTarget, vUnitAttribute, &vUnit))) vUnit.Clear();
  if (vUnit.vt != VT_BSTR) {
    // No unit text to derive: the controls only refresh.
    HRESULT hRes = FireAddressedMessage(PH_AXMSG_VALUE_CHANGED, VT_I4, dwTargetID, CComVariant());
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    return S_OK;
  }
  CComPtr<IqxFdtParameterHandler4> spParamHandler4 = QueryOwner<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler4 != 0, E_POINTER);
  CComBSTR bsUnit;
  HRESULT hRes = Owner()->RelCheckUnitString_Wrapper(spParamHandler4, dwSourceID, dwTargetID, &bsUnit);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  VARIANT vNewUnit;
  vNewUnit.vt = VT_BSTR;
  vNewUnit.bstrVal = bsUnit;  // lent for the call
  hRes = PutParameterAttribute(vTarget, vUnitAttribute, vNewUnit);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  hRes = FireAddressedMessage(PH_AXMSG_VALUE_CHANGED, VT_I4, dwTargetID, CComVariant());
  if (SUCCEEDED(hRes)) hRes = FireAddressedMessage(PH_AXMSG_CACHE_CHANGED, VT_I4, dwTargetID, CComVariant());
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

// ---- the default hooks ----

template <class T>
BOOL CqxFDT_ParameterHandlerImpl<T>::RelCheckValidity_Wrapper(IqxFdtParameterHandler4* /*pHandler*/,
                                                              DWORD /*dwSourceID*/, DWORD /*dwTargetID*/,
                                                              BOOL* pbHandled) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::RelCheckValidity_Wrapper()");
  if (!pbHandled) {
    LogTraceAssertion(__FILE__, __LINE__, "bHandled != 0");
    return FALSE;
  }
  return TRUE;
}

template <class T>
DWORD CqxFDT_ParameterHandlerImpl<T>::RelCheckHandling_Wrapper(IqxFdtParameterHandler4* /*pHandler*/,
                                                               DWORD /*dwSourceID*/, DWORD /*dwTargetID*/,
                                                               BOOL* pbHandled) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::RelCheckHandling_Wrapper()");
  if (!pbHandled) {
    LogTraceAssertion(__FILE__, __LINE__, "bHandled != 0");
    return 0;
  }
  return 2;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::RelCheckEnumeration_Wrapper(IqxFdtParameterHandler4* /*pHandler*/,
                                                                    DWORD /*dwSourceID*/, DWORD /*dwTargetID*/,
                                                                    VARIANT* pvEnumRange) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::RelCheckEnumeration_Wrapper()");
  QXFDT_CHECK(pvEnumRange != 0, E_INVALIDARG);
  return E_NOTIMPL;
}

namespace qxfdt_detail {

// The source's current value, as the default value hooks answer.
inline HRESULT RelationSourceValue(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID, VARIANT* pvValue) {
  QXFDT_CHECK(pHandler != 0, E_POINTER);
  CComVariant vValue;
  HRESULT hRes = pHandler->GetParameterValue(CComVariant(dwSourceID, VT_UI4), &vValue);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  if (pvValue) return vValue.Detach(pvValue);
  return S_OK;
}

}  // namespace qxfdt_detail

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::RelCheckValue_Wrapper(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID,
                                                              DWORD /*dwTargetID*/, VARIANT* pvValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::RelCheckValue_Wrapper()");
  return qxfdt_detail::RelationSourceValue(pHandler, dwSourceID, pvValue);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::RelCheckDefaultValue_Wrapper(IqxFdtParameterHandler4* pHandler,
                                                                     DWORD dwSourceID, DWORD /*dwTargetID*/,
                                                                     VARIANT* pvValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::RelCheckDefaultValue_Wrapper()");
  return qxfdt_detail::RelationSourceValue(pHandler, dwSourceID, pvValue);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::RelCheckMaxValue_Wrapper(IqxFdtParameterHandler4* pHandler,
                                                                 DWORD dwSourceID, DWORD /*dwTargetID*/,
                                                                 VARIANT* pvValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::RelCheckMaxValue_Wrapper()");
  return qxfdt_detail::RelationSourceValue(pHandler, dwSourceID, pvValue);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::RelCheckMinValue_Wrapper(IqxFdtParameterHandler4* pHandler,
                                                                 DWORD dwSourceID, DWORD /*dwTargetID*/,
                                                                 VARIANT* pvValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::RelCheckMinValue_Wrapper()");
  return qxfdt_detail::RelationSourceValue(pHandler, dwSourceID, pvValue);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::RelCheckUnitString_Wrapper(IqxFdtParameterHandler4* pHandler,
                                                                   DWORD dwSourceID, DWORD /*dwTargetID*/,
                                                                   BSTR* pbsUnit) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::RelCheckUnitString_Wrapper()");
  CComVariant vValue;
  HRESULT hRes = qxfdt_detail::RelationSourceValue(pHandler, dwSourceID, &vValue);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(VT_BSTR == vValue.vt, E_INVALIDARG);
  if (pbsUnit) *pbsUnit = qxfdt_detail::CopyBstr(vValue.bstrVal);
  return S_OK;
}
