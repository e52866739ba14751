// Deep comparison of VARIANTs and small builders and readers of
// one-dimensional arrays (lower bound 0 for every array made here).
// Destinations hold a valid VARIANT on entry; what they held is released.
#pragma once

#include <cstring>
#include <string>

#include "kernel/locale.h"
#include "kernel/utf.h"
#include "qxFDT_RawElement.h"
#include "qxFDT_Trace.h"

namespace qxfdt_detail {

// Element count and lower bound of a one-dimensional array.
inline bool OneDimension(SAFEARRAY* psa, ULONG* pulCount, LONG* plLower) {
  if (!psa || psa->cDims != 1) return false;
  *pulCount = psa->rgsabound[0].cElements;
  *plLower = psa->rgsabound[0].lLbound;
  return true;
}

inline bool AreDatesEqual(VARIANT vA, VARIANT vB) {
  VARIANT tA, tB;
  VariantInit(&tA);
  VariantInit(&tB);
  bool bEqual = SUCCEEDED(VariantChangeType(&tA, &vA, 0, VT_BSTR)) &&
                SUCCEEDED(VariantChangeType(&tB, &vB, 0, VT_BSTR)) &&
                SysStringLen(tA.bstrVal) == SysStringLen(tB.bstrVal) &&
                std::wmemcmp(tA.bstrVal ? tA.bstrVal : L"", tB.bstrVal ? tB.bstrVal : L"",
                             SysStringLen(tA.bstrVal)) == 0;
  VariantClear(&tA);
  VariantClear(&tB);
  return bEqual;
}

inline bool AreByteArraysEqual(VARIANT vA, VARIANT vB) {
  if (vB.vt != vA.vt || !vA.parray || !vB.parray) return false;
  ULONG nA = 0, nB = 0;
  LONG lA = 0, lB = 0;
  if (!OneDimension(vA.parray, &nA, &lA) || !OneDimension(vB.parray, &nB, &lB) || nA != nB) return false;
  return nA == 0 || std::memcmp(vA.parray->pvData, vB.parray->pvData, nA) == 0;
}

}  // namespace qxfdt_detail

inline bool IsVariantEqual(VARIANT vA, VARIANT vB);

namespace qxfdt_detail {

inline bool AreVariantArraysEqual(VARIANT vA, VARIANT vB) {
  if (vB.vt != vA.vt || !vA.parray || !vB.parray) return false;
  ULONG nA = 0, nB = 0;
  LONG lA = 0, lB = 0;
  if (!OneDimension(vA.parray, &nA, &lA) || !OneDimension(vB.parray, &nB, &lB)) return false;
  if (nA != nB || lA != lB) return false;
  for (ULONG i = 0; i < nA; ++i) {
    LONG lIndex = lA + static_cast<LONG>(i);
    VARIANT eA, eB;
    VariantInit(&eA);
    VariantInit(&eB);
    HRESULT hRes = SafeArrayGetElement(vA.parray, &lIndex, &eA);
    if (SUCCEEDED(hRes)) hRes = SafeArrayGetElement(vB.parray, &lIndex, &eB);
    bool bEqual = QXFDT_ASSERT(SUCCEEDED(hRes)) && IsVariantEqual(eA, eB);
    VariantClear(&eA);
    VariantClear(&eB);
    if (!bEqual) return false;
  }
  return true;
}

}  // namespace qxfdt_detail

// Deep comparison by the type of vA. VT_I1, VT_UI2 and VT_UI4 compare their
// bytes with the same bytes of vB whatever vB's type, so the comparison is
// not symmetric: VT_UI4 5 equals VT_I4 5, VT_I4 5 does not equal VT_UI4 5.
inline bool IsVariantEqual(VARIANT vA, VARIANT vB) {
  using namespace qxfdt_detail;
  switch (vA.vt) {
    case VT_EMPTY: return vB.vt == VT_EMPTY;
    case VT_NULL: return vB.vt == VT_NULL;
    case VT_DATE: return AreDatesEqual(vA, vB);
    case VT_I1: return vA.cVal == vB.cVal;
    case VT_UI2: return vA.uiVal == vB.uiVal;
    case VT_UI4: return vA.ulVal == vB.ulVal;
    case VT_ARRAY | VT_VARIANT: return AreVariantArraysEqual(vA, vB);
    case VT_ARRAY | VT_UI1: return AreByteArraysEqual(vA, vB);
    default:
      return vB.vt == vA.vt && VarCmp(&vA, &vB, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
  }
}

// A VT_ARRAY|VT_BSTR of the texts before the first empty (or null) one;
// VT_EMPTY for a null list or an empty first text.
inline VARIANT MakeBstrArray(const LPCSTR* ppszTexts) {
  VARIANT vResult;
  VariantInit(&vResult);
  ULONG nCount = 0;
  while (ppszTexts && ppszTexts[nCount] && ppszTexts[nCount][0]) ++nCount;
  if (nCount == 0) return vResult;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, nCount);
  if (!psa) return vResult;
  BSTR* pTexts = static_cast<BSTR*>(psa->pvData);
  for (ULONG i = 0; i < nCount; ++i) {
    std::wstring text = qx::Utf8ToWide(ppszTexts[i]);
    pTexts[i] = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!pTexts[i]) {
      SafeArrayDestroy(psa);
      return vResult;
    }
  }
  vResult.vt = VT_ARRAY | VT_BSTR;
  vResult.parray = psa;
  return vResult;
}

namespace qxfdt_detail {

// Moves the text of element lIndex of a VARIANT array to *pbs.
inline HRESULT TakeStringElement(SAFEARRAY* psa, LONG lIndex, BSTR* pbs) {
  VARIANT vTemp;
  VariantInit(&vTemp);
  HRESULT hRes = SafeArrayGetElement(psa, &lIndex, &vTemp);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  if (!QXFDT_ASSERT(VT_BSTR == V_VT(&vTemp))) {
    VariantClear(&vTemp);
    return E_INVALIDARG;
  }
  *pbs = vTemp.bstrVal;
  return S_OK;
}

}  // namespace qxfdt_detail

// The two texts of a two-element VT_ARRAY|VT_VARIANT (an invoke id and a
// request document travel so); the caller frees them.
inline HRESULT StringsFromVariant(VARIANT vArray, BSTR* pbsFirst, BSTR* pbsSecond) {
  QXFDT_CHECK(0 != pbsFirst, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsSecond, E_INVALIDARG);
  QXFDT_CHECK((VT_VARIANT | VT_ARRAY) == V_VT(&vArray), E_INVALIDARG);
  SAFEARRAY* psa = vArray.parray;
  QXFDT_CHECK(0 != psa, E_INVALIDARG);
  QXFDT_CHECK(1 == psa->cDims, E_INVALIDARG);
  HRESULT hRes = qxfdt_detail::TakeStringElement(psa, 0, pbsFirst);
  if (FAILED(hRes)) return hRes;
  return qxfdt_detail::TakeStringElement(psa, 1, pbsSecond);
}

namespace qxfdt_detail {

// Stores a new VARIANT array into the destination.
inline void StoreVariantArray(VARIANT* pvArray, SAFEARRAY* psa) {
  VariantClear(pvArray);
  pvArray->vt = VT_ARRAY | VT_VARIANT;
  pvArray->parray = psa;
}

}  // namespace qxfdt_detail

// A one-element VT_ARRAY|VT_VARIANT holding the value as VT_UI4.
inline HRESULT DWordToVariantArray(DWORD dwValue, VARIANT* pvArray) {
  QXFDT_CHECK(0 != pvArray, E_INVALIDARG);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  QXFDT_CHECK(0 != psa, E_POINTER);
  VARIANT* pElements = static_cast<VARIANT*>(psa->pvData);
  pElements[0].vt = VT_UI4;
  pElements[0].ulVal = dwValue;
  qxfdt_detail::StoreVariantArray(pvArray, psa);
  return S_OK;
}

// A two-element VT_ARRAY|VT_VARIANT of the two texts, in argument order.
inline HRESULT VariantPairToArray(LPCWSTR pszFirst, LPCWSTR pszSecond, VARIANT* pvArray) {
  QXFDT_CHECK(0 != pvArray, E_INVALIDARG);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  QXFDT_CHECK(0 != psa, E_OUTOFMEMORY);
  VARIANT* pElements = static_cast<VARIANT*>(psa->pvData);
  LPCWSTR texts[2] = {pszFirst, pszSecond};
  for (int i = 0; i < 2; ++i) {
    pElements[i].bstrVal = texts[i] ? SysAllocString(texts[i]) : nullptr;
    pElements[i].vt = VT_BSTR;
    if (texts[i] && !pElements[i].bstrVal) {
      SafeArrayDestroy(psa);
      return E_OUTOFMEMORY;
    }
  }
  qxfdt_detail::StoreVariantArray(pvArray, psa);
  return S_OK;
}

// Appends a copy of the value to a one-dimensional VARIANT array; VT_EMPTY
// becomes a one-element array.
inline HRESULT AppendToVariantArray(VARIANT vValue, VARIANT* pvArray) {
  if (!pvArray) return E_POINTER;
  if (pvArray->vt == VT_EMPTY) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    QXFDT_CHECK(0 != psa, E_OUTOFMEMORY);
    pvArray->vt = VT_ARRAY | VT_VARIANT;
    pvArray->parray = psa;
  }
  if (pvArray->vt != (VT_ARRAY | VT_VARIANT)) return E_INVALIDARG;
  SAFEARRAY* psa = pvArray->parray;
  ULONG nCount = 0;
  LONG lLower = 0;
  QXFDT_CHECK(qxfdt_detail::OneDimension(psa, &nCount, &lLower), E_INVALIDARG);
  SAFEARRAYBOUND bound = {nCount + 1, lLower};
  HRESULT hRes = SafeArrayRedim(psa, &bound);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  LONG lIndex = lLower + static_cast<LONG>(nCount);
  hRes = SafeArrayPutElement(psa, &lIndex, &vValue);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) VariantClear(pvArray);
  return hRes;
}

// Element count and lower bound of the first dimension; 0 and 0 for VT_EMPTY.
inline HRESULT GetVariantArrayInfo(DWORD* pdwCount, LONG* plLowerBound, VARIANT vArray) {
  if (!pdwCount || !plLowerBound) return E_POINTER;
  if (vArray.vt == VT_EMPTY) {
    *pdwCount = 0;
    *plLowerBound = 0;
    return S_OK;
  }
  SAFEARRAY* psa = (vArray.vt & VT_ARRAY) && !(vArray.vt & VT_BYREF) ? vArray.parray : nullptr;
  QXFDT_CHECK(0 != psa, E_INVALIDARG);
  LONG lUpper = -1;
  SafeArrayGetLBound(psa, 1, plLowerBound);
  SafeArrayGetUBound(psa, 1, &lUpper);
  *pdwCount = static_cast<DWORD>(static_cast<LONGLONG>(lUpper) - *plLowerBound + 1);
  return S_OK;
}

// The element at lIndex of a one-dimensional array, as a VARIANT of the
// element's own type.
inline HRESULT GetVariantArrayElement(VARIANT* pvElement, LONG lIndex, VARIANT vArray) {
  if (!pvElement) return E_POINTER;
  VariantInit(pvElement);
  SAFEARRAY* psa = (vArray.vt & VT_ARRAY) && !(vArray.vt & VT_BYREF) ? vArray.parray : nullptr;
  QXFDT_CHECK(0 != psa, E_INVALIDARG);
  if (psa->cDims != 1) return E_INVALIDARG;
  VARTYPE vtElement = static_cast<VARTYPE>(vArray.vt & ~VT_ARRAY);
  if (vtElement == VT_VARIANT) {
    HRESULT hRes = SafeArrayGetElement(psa, &lIndex, pvElement);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    return S_OK;
  }
  if (!qxfdt_detail::FixedValueSize(vtElement) && !qxfdt_detail::IsPointerType(vtElement) &&
      vtElement != VT_DECIMAL)
    return E_INVALIDARG;
  qxfdt_detail::RawElement raw;
  qxfdt_detail::ClearRawElement(&raw);
  HRESULT hRes = SafeArrayGetElement(psa, &lIndex, &raw);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  if (vtElement == VT_DECIMAL) {
    pvElement->decVal = raw.decVal;
  } else {
    std::memcpy(&pvElement->llVal, &raw, sizeof(pvElement->llVal));
  }
  pvElement->vt = vtElement;
  return S_OK;
}
