// Octet strings as hexadecimal text: upper-case digits, two per byte, high
// nibble first, no separators. Readers take either case. This is how byte
// arrays (VT_ARRAY|VT_UI1) cross XML documents and the toolkit's streams.
#pragma once

#include <cstring>

#include "oleaut/oleauto.h"
#include "qxFDT_Trace.h"

namespace qxfdt_detail {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of one hex digit, or -1.
inline int HexDigitValue(OLECHAR c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Decodes nBytes bytes from 2 * nBytes digits; false at the first non-digit.
inline bool DecodeHex(const OLECHAR* pszHex, BYTE* pBytes, size_t nBytes) {
  for (size_t i = 0; i < nBytes; ++i) {
    int hi = HexDigitValue(pszHex[2 * i]);
    int lo = HexDigitValue(pszHex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    pBytes[i] = static_cast<BYTE>((hi << 4) | lo);
  }
  return true;
}

// A new BSTR of the hex text of the bytes, or null when it cannot be allocated.
inline BSTR EncodeHex(const BYTE* pBytes, size_t nBytes) {
  if (nBytes > 0x1FFFFFFF) return nullptr;  // beyond any BSTR length
  BSTR bs = SysAllocStringLen(nullptr, static_cast<UINT>(2 * nBytes));
  if (!bs) return nullptr;
  for (size_t i = 0; i < nBytes; ++i) {
    bs[2 * i] = static_cast<OLECHAR>(kHexDigits[pBytes[i] >> 4]);
    bs[2 * i + 1] = static_cast<OLECHAR>(kHexDigits[pBytes[i] & 0xF]);
  }
  return bs;
}

}  // namespace qxfdt_detail

// True for the hex text of whole bytes, digits of either case; the empty
// text holds no bytes and is hex text too.
inline bool IsHexText(BSTR bsText) {
  const UINT nLength = SysStringLen(bsText);
  if (nLength % 2 != 0) return false;
  for (UINT i = 0; i < nLength; ++i)
    if (qxfdt_detail::HexDigitValue(bsText[i]) < 0) return false;
  return true;
}

// The hex text of a VT_ARRAY|VT_UI1. With bEmptyForNonArray, any other
// type gives an empty text and S_OK.
inline HRESULT ByteArrayToHexBstr(VARIANT* vtArray, BSTR* bsResult, bool bEmptyForNonArray = false) {
  QXFDT_TRACE_METHOD(L"ByteArrayToHexBstr");
  QXFDT_CHECK(vtArray != 0 && bsResult != 0, E_POINTER);
  if (vtArray->vt != (VT_ARRAY | VT_UI1) && bEmptyForNonArray) {
    *bsResult = SysAllocString(L"");
    return *bsResult ? S_OK : E_OUTOFMEMORY;
  }
  QXFDT_CHECK(vtArray->vt == (VT_ARRAY | VT_UI1), E_INVALIDARG);
  SAFEARRAY* psa = vtArray->parray;
  QXFDT_CHECK(psa != 0, E_UNEXPECTED);
  QXFDT_CHECK(vtArray->parray->cDims == 1, E_INVALIDARG);
  ULONG cElements = psa->rgsabound[0].cElements;
  if (cElements == 0 || !psa->pvData) {
    *bsResult = SysAllocString(L"");
    return *bsResult ? S_OK : E_OUTOFMEMORY;
  }
  BYTE* pBytes = nullptr;
  HRESULT hRes = SafeArrayAccessData(psa, reinterpret_cast<void**>(&pBytes));
  QXFDT_CHECK(S_OK == hRes, hRes);
  BSTR bs = qxfdt_detail::EncodeHex(pBytes, cElements);
  SafeArrayUnaccessData(psa);
  if (!bs) return E_OUTOFMEMORY;
  *bsResult = bs;
  return S_OK;
}

inline HRESULT ByteArrayToHexBstr(const BYTE* pBuffer, DWORD BufLen, BSTR* bsResult) {
  QXFDT_TRACE_METHOD(L"ByteArrayToHexBstr");
  QXFDT_CHECK(pBuffer != 0 && bsResult != 0, E_POINTER);
  QXFDT_CHECK(BufLen > 0, E_INVALIDARG);
  BSTR bs = qxfdt_detail::EncodeHex(pBuffer, BufLen);
  if (!bs) return E_OUTOFMEMORY;
  *bsResult = bs;
  return S_OK;
}

// Hex text into a VT_ARRAY|VT_UI1 (lower bound 0), no length limit. An
// empty text gives an empty array with bEmptyArrayForEmptyText, else VT_EMPTY.
inline HRESULT HexBstrToByteArray(VARIANT* pvDest, BSTR bsHex, bool bEmptyArrayForEmptyText = false) {
  QXFDT_TRACE_METHOD(L"HexBstrToByteArray");
  if (!pvDest) return E_POINTER;
  UINT dwSourceLen = SysStringLen(bsHex);
  if (dwSourceLen & 1) return E_INVALIDARG;
  SAFEARRAY* psa = nullptr;
  if (dwSourceLen > 0 || bEmptyArrayForEmptyText) {
    psa = SafeArrayCreateVector(VT_UI1, 0, dwSourceLen / 2);
    if (!psa) return E_FAIL;
    if (dwSourceLen > 0 &&
        !qxfdt_detail::DecodeHex(bsHex, static_cast<BYTE*>(psa->pvData), dwSourceLen / 2)) {
      SafeArrayDestroy(psa);
      return E_INVALIDARG;
    }
  }
  HRESULT hRes = VariantClear(pvDest);
  if (FAILED(hRes)) {
    if (psa) SafeArrayDestroy(psa);
    return hRes;
  }
  if (psa) {
    pvDest->vt = VT_ARRAY | VT_UI1;
    pvDest->parray = psa;
  }
  return S_OK;
}

// Hex text into a caller's buffer of at most 256 bytes; *pBufLen is the
// capacity on entry and the byte count (or the count needed) on return.
inline HRESULT HexBstrToByteArray(BYTE* pBuffer, DWORD* pBufLen, BSTR bstrSource) {
  QXFDT_TRACE_METHOD(L"HexBstrToByteArray");
  QXFDT_CHECK(0 != bstrSource, E_INVALIDARG);
  QXFDT_CHECK(0 != pBuffer, E_INVALIDARG);
  QXFDT_CHECK(0 != pBufLen, E_INVALIDARG);
  DWORD dwSourceLen = SysStringLen(bstrSource);
  QXFDT_CHECK(256 >= (dwSourceLen / 2), E_INVALIDARG);
  QXFDT_CHECK(0 == (dwSourceLen & 1), E_INVALIDARG);
  if (*pBufLen < dwSourceLen / 2) {
    QXFDT_ASSERT(!"buffer too small!");
    *pBufLen = dwSourceLen / 2;
    return E_OUTOFMEMORY;
  }
  BYTE bytes[256];
  if (!qxfdt_detail::DecodeHex(bstrSource, bytes, dwSourceLen / 2)) return E_INVALIDARG;
  std::memcpy(pBuffer, bytes, dwSourceLen / 2);
  *pBufLen = dwSourceLen / 2;
  return S_OK;
}

// The decoded byte count, or -1.
inline LONG BSTRToBytes(BSTR bsHex, BYTE* pDst, DWORD dwCapacity) {
  QXFDT_TRACE_METHOD(L"BSTRToBytes");
  QXFDT_CHECK(pDst, -1);
  UINT nLen = SysStringLen(bsHex);
  if (nLen == 0) return 0;
  if ((nLen & 1) || nLen / 2 > dwCapacity || nLen / 2 > 0x7FFFFFFF) return -1;
  if (!qxfdt_detail::DecodeHex(bsHex, pDst, nLen / 2)) return -1;
  return static_cast<LONG>(nLen / 2);
}

// A VT_ARRAY|VT_UI1 (lower bound 0) holding a copy of the bytes; the
// destination's previous value is released.
inline HRESULT BytesToVariantArray(const BYTE* pBytes, DWORD dwCount, VARIANT* pvDest) {
  QXFDT_TRACE_METHOD(L"BytesToVariantArray");
  if (dwCount == 0) return E_NOTIMPL;
  if (!pBytes || !pvDest) return E_POINTER;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, dwCount);
  if (!psa) return E_OUTOFMEMORY;
  std::memcpy(psa->pvData, pBytes, dwCount);
  HRESULT hRes = VariantClear(pvDest);
  if (FAILED(hRes)) {
    SafeArrayDestroy(psa);
    return hRes;
  }
  pvDest->vt = VT_ARRAY | VT_UI1;
  pvDest->parray = psa;
  return S_OK;
}
