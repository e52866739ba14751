// Parameter definitions: AddEntry with its text and number forms, and the way a stored or imported value enters a
// defined parameter. Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace qxfdt_detail {

inline LPCSTR TextOrEmpty(LPCSTR psz) { return psz ? psz : ""; }

// The device address of a parameter defined without one.
inline constexpr LONG kNoParameterAddress = -1;

// One definition text as a value of the parameter's type; VT_EMPTY when it
// does not convert. Hex text for byte arrays and the empty text as zero or
// an empty array come with the toolkit conversion.
inline bool DefinitionTextToType(LPCSTR pszText, VARTYPE vtType, VARIANT* pvResult) {
  VariantClear(pvResult);
  CComVariant vText(TextOrEmpty(pszText));
  if (FAILED(ConvertVariantType(pvResult, &vText, vtType, 0, 0))) {
    VariantClear(pvResult);
    return false;
  }
  return true;
}

// A definition number as a value of the parameter's type; a result of
// another type counts as a failure too.
inline bool DefinitionNumberToType(double dNumber, VARTYPE vtType, VARIANT* pvResult) {
  VariantClear(pvResult);
  CComVariant vNumber(dNumber);
  if (FAILED(ConvertVariantType(pvResult, &vNumber, vtType, 0, 0)) || pvResult->vt != vtType) {
    VariantClear(pvResult);
    return false;
  }
  return true;
}

// The address as VT_UI4. A parameter defined without one (-1) has none
// (VT_EMPTY), which is no fault; an address that does not convert is
// reported to the owner, and the record has none either.
template <class TOwner>
void DefinitionAddress(TOwner* pOwner, LONG lAddress, LPCSTR pszName, VARIANT* pvAddress) {
  VariantClear(pvAddress);
  if (lAddress == kNoParameterAddress) return;
  pvAddress->vt = VT_I4;
  pvAddress->lVal = lAddress;
  HRESULT hRes = VariantChangeType(pvAddress, pvAddress, 0, VT_UI4);
  if (SUCCEEDED(hRes)) return;
  VariantClear(pvAddress);
  pOwner->OnError("Init parameter %s: address change type returns %d", TextOrEmpty(pszName), static_cast<int>(hRes));
}

// The record of one definition from its made values, added to the
// collection when there is one.
inline void AddDefinition(CParamCollection* pCollection, DWORD dwMode, DWORD dwParID, const VARIANT& vAddress,
                          LPCSTR pszName, DWORD dwNameID, VARTYPE vtType, const VARIANT& vMin, const VARIANT& vMax,
                          const VARIANT& vDefault, const VARIANT& vValue, BOOL bPersistent, DWORD dwStatus,
                          DWORD dwAttr0400, DWORD dwAttr0800, LPCSTR pszAttr1000, DWORD dwAttr2000, LPCSTR pszText8000,
                          WORD wValueType, const LPCSTR* ppszEnumEntries, DWORD dwUnit, LPCSTR pszRelation,
                          const PFN_QXFDT_PARAM_ACTION* ppfnActions, LPCSTR pszDisplayName, DWORD dwExtra,
                          LPCSTR pszAttr400000, LPCSTR pszAttr800000) {
  CComVariant vEnumRange;
  VARIANT vEntries = MakeBstrArray(ppszEnumEntries);
  vEnumRange.Attach(&vEntries);
  CComVariant vUnit;
  if (dwUnit != 0) vUnit = CComVariant(static_cast<unsigned int>(dwUnit), VT_UI4);
  CComBSTR bsName(pszName), bsAttr1000(pszAttr1000), bsText8000(pszText8000), bsDisplayName(pszDisplayName);
  CComVariant vRelation(pszRelation), vAttr400000(pszAttr400000), vAttr800000(pszAttr800000);
  ParInfo sParInfo(dwMode, dwParID, vAddress, bsName, dwNameID, vtType, vMin, vMax, vDefault, vValue, bPersistent,
                   dwStatus, dwAttr0400, dwAttr0800, bsAttr1000, dwAttr2000, bsText8000, wValueType, vEnumRange, vUnit,
                   vRelation, ppfnActions, bsDisplayName, dwExtra, vAttr400000, vAttr800000);
  if (pCollection) pCollection->AddParameter(sParInfo);
}

}  // namespace qxfdt_detail

template <class T>
void CqxFDT_ParameterHandlerImpl<T>::AddEntry(CParamCollection* pCollection, DWORD dwMode, DWORD dwParID, LONG lAddress,
                                              LPCSTR pszName, DWORD dwNameID, VARTYPE vtType, LPCSTR pszMin,
                                              LPCSTR pszMax, LPCSTR pszDefault, LPCSTR pszValue, BOOL bPersistent,
                                              DWORD dwStatus, DWORD dwAttr0400, DWORD dwAttr0800, LPCSTR pszAttr1000,
                                              DWORD dwAttr2000, LPCSTR pszText8000, WORD wValueType,
                                              const LPCSTR* ppszEnumEntries, DWORD dwUnit, LPCSTR pszRelation,
                                              const PFN_QXFDT_PARAM_ACTION* ppfnActions, LPCSTR pszDisplayName,
                                              DWORD dwExtra, LPCSTR pszAttr400000, LPCSTR pszAttr800000) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::AddEntry()");
  CComVariant vAddress;
  qxfdt_detail::DefinitionAddress(Owner(), lAddress, pszName, &vAddress);
  // Equal length limits make a fixed-length value: N bytes of zeros in hex.
  std::string fixedValue;
  const LPCSTR pszMinText = qxfdt_detail::TextOrEmpty(pszMin);
  const LPCSTR pszMaxText = qxfdt_detail::TextOrEmpty(pszMax);
  if (std::strcmp(pszMinText, pszMaxText) == 0) {
    const long lLength = std::atol(pszMaxText);
    if (lLength > 0) {
      fixedValue.assign(2 * static_cast<size_t>(lLength), '0');
      pszDefault = fixedValue.c_str();
      pszValue = fixedValue.c_str();
    }
  }
  CComVariant vMin, vMax, vDefault, vValue;
  InitStringValues(pszMin, pszMax, pszDefault, pszValue, pszName, vtType, &vMin, &vMax, &vDefault, &vValue, &dwStatus);
  qxfdt_detail::AddDefinition(pCollection, dwMode, dwParID, vAddress, pszName, dwNameID, vtType, vMin, vMax, vDefault,
                              vValue, bPersistent, dwStatus, dwAttr0400, dwAttr0800, pszAttr1000, dwAttr2000,
                              pszText8000, wValueType, ppszEnumEntries, dwUnit, pszRelation, ppfnActions,
                              pszDisplayName, dwExtra, pszAttr400000, pszAttr800000);
}

template <class T>
void CqxFDT_ParameterHandlerImpl<T>::AddEntry(CParamCollection* pCollection, DWORD dwMode, DWORD dwParID, LONG lAddress,
                                              LPCSTR pszName, DWORD dwNameID, VARTYPE vtType, double dMin, double dMax,
                                              double dDefault, double dValue, BOOL bPersistent, DWORD dwStatus,
                                              DWORD dwAttr0400, DWORD dwAttr0800, LPCSTR pszAttr1000, DWORD dwAttr2000,
                                              LPCSTR pszText8000, WORD wValueType, const LPCSTR* ppszEnumEntries,
                                              DWORD dwUnit, LPCSTR pszRelation,
                                              const PFN_QXFDT_PARAM_ACTION* ppfnActions, LPCSTR pszDisplayName,
                                              DWORD dwExtra, LPCSTR pszAttr400000, LPCSTR pszAttr800000) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::AddEntry()");
  CComVariant vAddress;
  qxfdt_detail::DefinitionAddress(Owner(), lAddress, pszName, &vAddress);
  CComVariant vMin, vMax, vDefault, vValue;
  InitDoubleValues(dMin, dMax, dDefault, dValue, vtType, &vMin, &vMax, &vDefault, &vValue, &dwStatus);
  qxfdt_detail::AddDefinition(pCollection, dwMode, dwParID, vAddress, pszName, dwNameID, vtType, vMin, vMax, vDefault,
                              vValue, bPersistent, dwStatus, dwAttr0400, dwAttr0800, pszAttr1000, dwAttr2000,
                              pszText8000, wValueType, ppszEnumEntries, dwUnit, pszRelation, ppfnActions,
                              pszDisplayName, dwExtra, pszAttr400000, pszAttr800000);
}

template <class T>
void CqxFDT_ParameterHandlerImpl<T>::InitStringValues(LPCSTR pszMin, LPCSTR pszMax, LPCSTR pszDefault, LPCSTR pszValue,
                                                      LPCSTR /*pszName*/, VARTYPE vtType, VARIANT* pvMin,
                                                      VARIANT* pvMax, VARIANT* pvDefault, VARIANT* pvValue,
                                                      DWORD* pdwStatus) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::InitStringValues()");
  using qxfdt_detail::DefinitionTextToType;
  bool bError = false;
  // Texts and arrays are limited in length; other types get their limits
  // when the record converts them.
  if (vtType == VT_BSTR || (vtType & VT_ARRAY)) {
    const bool bMin = DefinitionTextToType(pszMin, VT_UI4, pvMin);
    const bool bMax = DefinitionTextToType(pszMax, VT_UI4, pvMax);
    if (!bMin || !bMax) {
      bError = true;
      DefinitionTextToType(pszMin, vtType, pvMin);
      DefinitionTextToType(pszMax, vtType, pvMax);
    }
  }
  if (!DefinitionTextToType(pszDefault, vtType, pvDefault)) bError = true;
  if (!DefinitionTextToType(pszValue, vtType, pvValue)) bError = true;
  if (pdwStatus && bError) *pdwStatus |= PS_NOT_VALIDATED;
}

template <class T>
void CqxFDT_ParameterHandlerImpl<T>::InitDoubleValues(double dMin, double dMax, double dDefault, double dValue,
                                                      VARTYPE vtType, VARIANT* pvMin, VARIANT* pvMax,
                                                      VARIANT* pvDefault, VARIANT* pvValue, DWORD* pdwStatus) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::InitDoubleValues()");
  using qxfdt_detail::DefinitionNumberToType;
  bool bError = false;
  if (!DefinitionNumberToType(dMin, vtType, pvMin)) bError = true;
  if (!DefinitionNumberToType(dMax, vtType, pvMax)) bError = true;
  if (!DefinitionNumberToType(dDefault, vtType, pvDefault)) bError = true;
  if (!DefinitionNumberToType(dValue, vtType, pvValue)) bError = true;
  if (dMin > dMax) bError = true;
  // Equal limits are no range: nothing is compared with them.
  if (dMax > dMin) {
    if (dDefault < dMin || dDefault > dMax) bError = true;
    if (dValue < dMin || dValue > dMax) bError = true;
  }
  if (pdwStatus && bError) *pdwStatus |= PS_INVALID;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::InitParameterValue(VARIANT vParID, VARIANT vValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::InitParameterValue()");
  DWORD dwParID = 0;
  HRESULT hRes = ParIdFromVariant(vParID, &dwParID);
  if (FAILED(hRes)) return hRes;
  hRes = SetParameterValueBase(dwParID, vValue, false);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  return S_OK;
}
