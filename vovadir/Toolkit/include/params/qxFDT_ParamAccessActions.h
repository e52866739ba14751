// Conditional access actions around device reads, writes and value changes, and the parameters one parameter stands for.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
#pragma once

#include <algorithm>
#include <cwchar>
#include <string>

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::NotifyParameterAccess(DWORD dwParID, DWORD dwAccessType) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::NotifyParameterAccess()");
  CComPtr<IqxFdtParameterHandler4> spParamHandler4 = QueryOwner<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler4 != 0, E_POINTER);
  HRESULT hRes = InvokeParamAction(dwParID, dwAccessType, spParamHandler4);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  // Read and write accesses also run the actions of the lists that hold the parameter.
  static constexpr DWORD kListCode[] = {0x15, 0x25, 0x16, 0x26};
  if (dwAccessType < 1 || dwAccessType > 4) return hRes;
  hRes = InvokeCondAccActionMethod(CComVariant(dwParID, VT_UI4), kListCode[dwAccessType - 1]);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

namespace qxfdt_detail {

// The 32-bit value of an integer member of an action record or of a list
// entry; false for a value that is no number.
inline bool CondAccWord(const VARIANT& v, DWORD* pdwWord) {
  switch (v.vt) {
    case VT_I1: *pdwWord = static_cast<DWORD>(static_cast<LONG>(v.cVal)); return true;
    case VT_UI1: *pdwWord = v.bVal; return true;
    case VT_I2: *pdwWord = static_cast<DWORD>(static_cast<LONG>(v.iVal)); return true;
    case VT_UI2: *pdwWord = v.uiVal; return true;
    case VT_I4:
    case VT_INT: *pdwWord = static_cast<DWORD>(v.lVal); return true;
    case VT_UI4:
    case VT_UINT: *pdwWord = v.ulVal; return true;
    default: {
      CComVariant vWord;
      if (FAILED(VariantChangeType(&vWord, const_cast<VARIANT*>(&v), 0, VT_UI4))) return false;
      *pdwWord = vWord.ulVal;
      return true;
    }
  }
}

// Whether a record with access A and phase P serves an action code. A code
// with the read-and-write bit asks for both directions, so only
// read-and-write records (A = 4) pass it.
inline bool CondAccRecordMatches(DWORD dwAccess, DWORD dwPhase, DWORD dwActionCode) {
  const bool bAccess14 = dwAccess == 1 || dwAccess == 4;
  const bool bAccess24 = dwAccess == 2 || dwAccess == 4;
  if ((dwActionCode & (CAA_READ | CAA_READWRITE)) && !bAccess14) return false;
  if ((dwActionCode & (CAA_WRITE | CAA_READWRITE)) && !bAccess24) return false;
  if ((dwActionCode & (CAA_READ | CAA_WRITE | CAA_READWRITE)) && !bAccess14 && !bAccess24) return false;
  for (DWORD dwBit : {CAA_PHASE8, CAA_BEFORE, CAA_AFTER_SUCCESS, CAA_AFTER_FAILURE})
    if ((dwActionCode & dwBit) && dwPhase != dwBit) return false;
  return true;
}

// Whether a record serves an action code, by its access and phase words; a
// record whose access is no number serves none, one whose phase is none has
// phase 0.
inline bool CondAccRecordServes(const SqxFDT_CondAccActionInfo& sRecord, DWORD dwActionCode) {
  DWORD dwAccess = 0;
  DWORD dwPhase = 0;
  if (!CondAccWord(sRecord.m_vAccess, &dwAccess)) return false;
  if (!CondAccWord(sRecord.m_vPhase, &dwPhase)) dwPhase = 0;
  return CondAccRecordMatches(dwAccess, dwPhase, dwActionCode);
}

// Whether a key of the list provider names the record's list: both VT_NULL,
// or the same type and equal; the unsigned and one-byte signed integers by
// their value, everything else by the standard comparison.
inline bool CondAccKeysMatch(const VARIANT& vKey, const VARIANT& vRecordKey) {
  if (vKey.vt == VT_NULL || vRecordKey.vt == VT_NULL) return vKey.vt == VT_NULL && vRecordKey.vt == VT_NULL;
  if (vKey.vt != vRecordKey.vt) return false;
  switch (vKey.vt) {
    case VT_I1: return vKey.cVal == vRecordKey.cVal;
    case VT_UI2: return vKey.uiVal == vRecordKey.uiVal;
    case VT_UI4: return vKey.ulVal == vRecordKey.ulVal;
    case VT_UI8: return vKey.ullVal == vRecordKey.ullVal;
    default:
      return VarCmp(const_cast<VARIANT*>(&vKey), const_cast<VARIANT*>(&vRecordKey), 0x400, 0) ==
             static_cast<HRESULT>(VARCMP_EQ);
  }
}

// Calls fn with each element of a VARIANT array, in order, while it returns
// S_FALSE: S_FALSE once all are visited, else what fn returned. An array or
// an element that cannot be read fails with its assertion line.
template <class TFunction>
HRESULT VisitVariantArray(const VARIANT& vArray, TFunction&& fn) {
  DWORD dwCount = 0;
  LONG lLower = 0;
  HRESULT hRes = GetVariantArrayInfo(&dwCount, &lLower, vArray);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  for (DWORD i = 0; i < dwCount; ++i) {
    CComVariant vElement;
    hRes = GetVariantArrayElement(&vElement, lLower + static_cast<LONG>(i), vArray);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    hRes = fn(static_cast<const VARIANT&>(vElement));
    if (hRes != S_FALSE) return hRes;
  }
  return S_FALSE;
}

}  // namespace qxfdt_detail

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::InvokeCondAccActionMethod(VARIANT vParID, DWORD dwActionCode) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::InvokeCondAccActionMethod()");
  CComPtr<IqxFdtParameterHandler4> spParamHandler4 = QueryOwner<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler4 != 0, E_POINTER);
  CComPtr<IqxFdtCommClient> spCommClient = QueryOwner<IqxFdtCommClient>();
  QXFDT_CHECK(spCommClient != 0, E_POINTER);
  SqxFDT_CondAccActionInfo sActionInfo;
  HRESULT hRes = GetParActionInfo(vParID, dwActionCode, &sActionInfo);
  if (!sActionInfo.m_pfnAction) return hRes;
  hRes = sActionInfo.m_pfnAction(spParamHandler4, spCommClient, vParID);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::InvokeCondAccActionMethodForParamList(VARIANT vListKey, DWORD dwActionCode) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::InvokeCondAccActionMethodForParamList()");
  CComPtr<IqxFdtParameterLists> spParamList = QueryOwner<IqxFdtParameterLists>();
  QXFDT_CHECK(spParamList, E_NOINTERFACE);
  CComPtr<IqxFdtParameterHandler4> spParamHandler4 = QueryOwner<IqxFdtParameterHandler4>();
  QXFDT_CHECK(spParamHandler4 != 0, E_POINTER);
  CComPtr<IqxFdtCommClient> spCommClient = QueryOwner<IqxFdtCommClient>();
  QXFDT_CHECK(spCommClient != 0, E_POINTER);

  CComVariant vParIds;
  CComVariant vExtra;
  HRESULT hRes = spParamList->GetParamListEntries(vListKey, &vParIds, &vExtra);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  DWORD dwCount = 0;
  LONG lLower = 0;
  HRESULT hResInfo = GetVariantArrayInfo(&dwCount, &lLower, vParIds);
  if (!QXFDT_ASSERT(SUCCEEDED(hResInfo))) dwCount = 0;
  // One list may hold several parameters whose records name the same action:
  // it runs once per call, or again after it failed.
  std::vector<PFN_QXFDT_LIST_ACTION> vecDone;
  for (DWORD i = 0; i < dwCount; ++i) {
    CComVariant vElement;
    HRESULT hResElement = GetVariantArrayElement(&vElement, lLower + static_cast<LONG>(i), vParIds);
    if (!QXFDT_ASSERT(SUCCEEDED(hResElement))) break;
    SqxFDT_CondAccActionInfo sActionInfo;
    hRes = GetParActionInfo(vElement, dwActionCode, &sActionInfo);
    PFN_QXFDT_LIST_ACTION pfnAction = sActionInfo.m_pfnAction;
    if (!pfnAction || std::find(vecDone.begin(), vecDone.end(), pfnAction) != vecDone.end()) continue;
    hRes = pfnAction(spParamHandler4, spCommClient, vElement);
    if (QXFDT_ASSERT(SUCCEEDED(hRes))) vecDone.push_back(pfnAction);
  }
  return hRes;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetParActionInfo(VARIANT vParID, DWORD dwActionCode,
                                                         SqxFDT_CondAccActionInfo* psActionInfo) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetParActionInfo()");
  QXFDT_CHECK(psActionInfo != 0, E_POINTER);
  CComPtr<IqxFdtParameterLists> spParamList = QueryOwner<IqxFdtParameterLists>();
  if (!spParamList) return S_FALSE;
  psActionInfo->m_pfnAction = nullptr;
  DWORD dwParID = 0;
  if (m_vecCondAccActions.empty() || !qxfdt_detail::CondAccWord(vParID, &dwParID)) return S_FALSE;
  // The first record that serves the code and whose list holds the parameter.
  for (const SqxFDT_CondAccActionInfo* pRecord : m_vecCondAccActions) {
    if (!qxfdt_detail::CondAccRecordServes(*pRecord, dwActionCode)) continue;
    HRESULT hRes = IsInActionList(spParamList, pRecord->m_vListKey, dwParID);
    if (FAILED(hRes)) return hRes;
    if (hRes == S_OK) {
      *psActionInfo = *pRecord;
      return S_FALSE;
    }
  }
  return S_FALSE;
}

// S_OK when a list that the component names by the record's key holds the
// parameter, S_FALSE when none does. The keys are asked for anew each time:
// an action may change the lists.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::IsInActionList(IqxFdtParameterLists* pParamList, const VARIANT& vListKey,
                                                       DWORD dwParID) {
  CComVariant vKeys;
  CComVariant vExtra;
  HRESULT hRes = pParamList->GetParamListKeys(m_vParamListSelector, &vKeys, &vExtra);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  return qxfdt_detail::VisitVariantArray(vKeys, [&](const VARIANT& vKey) -> HRESULT {
    if (!qxfdt_detail::CondAccKeysMatch(vKey, vListKey)) return S_FALSE;
    CComVariant vParIds;
    CComVariant vListExtra;
    HRESULT hResList = pParamList->GetParamListEntries(vKey, &vParIds, &vListExtra);
    if (!QXFDT_ASSERT(SUCCEEDED(hResList))) return hResList;
    return qxfdt_detail::VisitVariantArray(vParIds, [dwParID](const VARIANT& vEntry) -> HRESULT {
      DWORD dwEntry = 0;
      return qxfdt_detail::CondAccWord(vEntry, &dwEntry) && dwEntry == dwParID ? S_OK : S_FALSE;
    });
  });
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetContainedParameters(DWORD dwParID, BYTE byRead, BSTR* pbsParameters) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetContainedParameters()");
  QXFDT_CHECK(pbsParameters != 0, E_POINTER);
  auto hexId = [](DWORD dwId) {
    WCHAR szId[9];
    swprintf(szId, 9, L"%08X", static_cast<unsigned>(dwId));
    return std::wstring(szId);
  };
  auto result = [&](const std::wstring& text) {
    *pbsParameters = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!*pbsParameters) AtlThrow(E_OUTOFMEMORY);
    return S_OK;
  };
  CComPtr<IqxFdtContainedParameters> spContained = QueryOwner<IqxFdtContainedParameters>();
  if (!spContained) return result(hexId(dwParID));

  CComVariant vParams;
  // The provider's result is not looked at: its answer speaks for itself.
  spContained->GetContainedParameters(CComVariant(byRead ? 1u : 2u, VT_UI4), CComVariant(dwParID, VT_UI4), &vParams);
  QXFDT_CHECK((VT_ARRAY|VT_UI4) == V_VT(&vParams), E_UNEXPECTED);
  SAFEARRAY* psa = vParams.parray;
  QXFDT_CHECK(0 != psa, E_UNEXPECTED);
  // The elements are read as 32-bit words: an array of another width is refused.
  QXFDT_CHECK(psa->cDims >= 1 && psa->cbElements == sizeof(ULONG), E_UNEXPECTED);
  LONG lLower = 0;
  LONG lUpper = -1;
  SafeArrayGetLBound(psa, 1, &lLower);
  SafeArrayGetUBound(psa, 1, &lUpper);
  void* pvData = nullptr;
  HRESULT hRes = SafeArrayAccessData(psa, &pvData);
  QXFDT_CHECK(S_OK == hRes, hRes);
  std::wstring text;
  const ULONG* pIds = static_cast<const ULONG*>(pvData);
  for (LONGLONG i = 0; i < static_cast<LONGLONG>(lUpper) - lLower + 1; ++i) text += hexId(pIds[i]);
  SafeArrayUnaccessData(psa);
  return result(text);
}
