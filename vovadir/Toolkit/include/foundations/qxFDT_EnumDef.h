// Enumeration definitions: the allowed values and names of a parameter of
// an enumerated type, as a one-dimensional VT_ARRAY|VT_BSTR with one entry
// per text, "<value>;<name>". The value is decimal; an 'x' or 'X' before
// the semicolon makes the digits after it hexadecimal ("0x1F" and "x1F" are
// 31); a minus sign makes it negative. Other characters in the value part
// are skipped. An entry's position is its place in the array, from 0.
#pragma once

#include "kernel/locale.h"
#include "oleaut/oleauto.h"
#include "qxFDT_Trace.h"

namespace qxfdt_detail {

inline HRESULT CheckEnumDefinition(const VARIANT& vEnumDef, ULONG* pulCount) {
  QXFDT_CHECK(V_VT(&vEnumDef) == (VT_ARRAY | VT_BSTR), E_INVALIDARG);
  SAFEARRAY* psa = vEnumDef.parray;
  QXFDT_CHECK(psa != 0, E_UNEXPECTED);
  QXFDT_CHECK(psa->cDims == 1, E_INVALIDARG);
  *pulCount = psa->rgsabound[0].cElements;
  return S_OK;
}

inline int EnumDigitValue(OLECHAR c, int nBase) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (nBase == 16 && c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (nBase == 16 && c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Splits one entry text into its value and the position of its name.
inline LONG ParseEnumEntry(const OLECHAR* pszEntry, UINT nLength, UINT* pnNameStart) {
  UINT nParse = nLength;
  int nBase = 10;
  for (UINT i = 0; i < nLength; ++i) {
    if (pszEntry[i] == L';') {
      nParse = 0;
      break;
    }
    if (pszEntry[i] == L'x' || pszEntry[i] == L'X') {
      nBase = 16;
      nParse = i + 1;
      break;
    }
  }
  ULONG ulValue = 0;  // unsigned: a long digit run wraps instead of overflowing
  bool bNegative = false;
  UINT i = nParse;
  for (; i < nLength && pszEntry[i] != L';'; ++i) {
    if (pszEntry[i] == L'-') {
      bNegative = !bNegative;
    } else if (int nDigit = EnumDigitValue(pszEntry[i], nBase); nDigit >= 0) {
      ulValue = ulValue * static_cast<ULONG>(nBase) + static_cast<ULONG>(nDigit);
    }
  }
  *pnNameStart = i < nLength ? i + 1 : nLength;
  return static_cast<LONG>(bNegative ? 0u - ulValue : ulValue);
}

}  // namespace qxfdt_detail

inline HRESULT GetEnumerationCount(VARIANT vEnumDef, DWORD* pdwCount) {
  QXFDT_TRACE_METHOD(L"GetEnumerationCount");
  if (!pdwCount) return E_POINTER;
  *pdwCount = 0;
  ULONG ulCount = 0;
  HRESULT hRes = qxfdt_detail::CheckEnumDefinition(vEnumDef, &ulCount);
  if (FAILED(hRes)) return hRes;
  *pdwCount = ulCount;
  return S_OK;
}

// The value and a new copy of the name of the entry at dwPos.
inline HRESULT GetEnumEntry(VARIANT vEnumDef, DWORD dwPos, LONG* plValue, BSTR* pbsName) {
  QXFDT_TRACE_METHOD(L"GetEnumEntry");
  if (!plValue || !pbsName) return E_POINTER;
  ULONG count = 0;
  HRESULT hRes = qxfdt_detail::CheckEnumDefinition(vEnumDef, &count);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(dwPos < count, E_UNEXPECTED);
  BSTR bsEntry = static_cast<BSTR*>(vEnumDef.parray->pvData)[dwPos];
  const UINT nLength = SysStringLen(bsEntry);
  UINT nNameStart = 0;
  LONG lValue = qxfdt_detail::ParseEnumEntry(bsEntry, nLength, &nNameStart);
  BSTR bsName = SysAllocStringLen(nLength ? bsEntry + nNameStart : L"", nLength - nNameStart);
  if (!bsName) return E_OUTOFMEMORY;
  *plValue = lValue;
  *pbsName = bsName;
  return S_OK;
}

// The position and name (a new copy) of the first entry with that value.
inline bool GetEnumEntryByValue(VARIANT vEnumDef, LONG lValue, DWORD* pdwPos, BSTR* pbsName) {
  QXFDT_TRACE_METHOD(L"GetEnumEntryByValue");
  if (!pdwPos || !pbsName) return false;
  DWORD dwCount = 0;
  HRESULT hRes = GetEnumerationCount(vEnumDef, &dwCount);
  QXFDT_CHECK(SUCCEEDED(hRes), false);
  for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
    LONG lEntryValue = 0;
    BSTR bsName = nullptr;
    hRes = GetEnumEntry(vEnumDef, dwPos, &lEntryValue, &bsName);
    QXFDT_CHECK(SUCCEEDED(hRes), false);
    if (lEntryValue == lValue) {
      *pdwPos = dwPos;
      *pbsName = bsName;
      return true;
    }
    SysFreeString(bsName);
  }
  return false;
}

// The position and value of the first entry whose name equals bsName exactly.
inline bool GetEnumEntryByString(VARIANT vEnumDef, BSTR bsName, DWORD* pdwPos, LONG* plValue) {
  QXFDT_TRACE_METHOD(L"GetEnumEntryByString");
  if (!pdwPos || !plValue) return false;
  DWORD dwCount = 0;
  HRESULT hRes = GetEnumerationCount(vEnumDef, &dwCount);
  QXFDT_CHECK(SUCCEEDED(hRes), false);
  for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
    LONG lEntryValue = 0;
    BSTR bsEntryName = nullptr;
    hRes = GetEnumEntry(vEnumDef, dwPos, &lEntryValue, &bsEntryName);
    QXFDT_CHECK(SUCCEEDED(hRes), false);
    bool bEqual = VarBstrCmp(bsEntryName, bsName, LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
    SysFreeString(bsEntryName);
    if (bEqual) {
      *pdwPos = dwPos;
      *plValue = lEntryValue;
      return true;
    }
  }
  return false;
}
