// Any VARIANT, one-dimensional arrays included, through an IStream, and byte
// arrays to and from memory streams.
//
// Layout of SaveVariantToStream / LoadVariantFromStream: the 16-bit VARTYPE;
// a fixed-size scalar as 1, 2, 4 or 8 raw little-endian bytes; an object
// saved with OleSaveToStream (the null class id for no object); a byte
// array as its hex text in text form; any other array as the 32-bit element
// count followed by the elements (fixed-size ones as one block of raw bytes,
// texts in text form, VARIANTs and objects each as a complete nested
// layout); any other scalar as its text in text form, written in the
// invariant locale's form. The lower bound is not stored: a loaded array has
// lower bound 0.
#pragma once

#include <cstring>
#include <vector>

#include "com/streams.h"
#include "qxFDT_HexText.h"
#include "qxFDT_RawElement.h"
#include "qxFDT_StreamForm.h"
#include "qxFDT_Trace.h"

namespace qxfdt_detail {

HRESULT SaveVariant(IStream* pStream, const VARIANT& vValue, int nDepth);
HRESULT LoadVariant(IStream* pStream, VARIANT* pvDest, int nDepth);

inline HRESULT SaveScalarAsText(IStream* pStream, const VARIANT& vValue) {
  VARIANT vText;
  VariantInit(&vText);
  HRESULT hRes = ValueToStoredText(vValue, &vText);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  hRes = WriteText(pStream, vText.bstrVal);
  VariantClear(&vText);
  return hRes;
}

inline HRESULT SaveByteArray(IStream* pStream, const VARIANT& vValue) {
  BSTR bsHex = nullptr;
  HRESULT hRes = ByteArrayToHexBstr(const_cast<VARIANT*>(&vValue), &bsHex, false);
  if (FAILED(hRes)) return hRes;
  hRes = WriteText(pStream, bsHex);
  SysFreeString(bsHex);
  return hRes;
}

// Texts, VARIANTs and objects one by one, from the lower bound.
inline HRESULT SaveArrayElements(IStream* pStream, SAFEARRAY* psa, VARTYPE vtElement, int nDepth) {
  const ULONG nCount = psa->rgsabound[0].cElements;
  const LONG lLower = psa->rgsabound[0].lLbound;
  for (ULONG i = 0; i < nCount; ++i) {
    LONG lIndex = lLower + static_cast<LONG>(i);
    VARIANT vElement;
    VariantInit(&vElement);
    HRESULT hRes = vtElement == VT_VARIANT ? SafeArrayGetElement(psa, &lIndex, &vElement)
                                           : SafeArrayGetElement(psa, &lIndex, &vElement.llVal);
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    if (vtElement != VT_VARIANT) vElement.vt = vtElement;
    hRes = vtElement == VT_BSTR ? WriteText(pStream, vElement.bstrVal) : SaveVariant(pStream, vElement, nDepth + 1);
    VariantClear(&vElement);
    if (FAILED(hRes)) return hRes;
  }
  return S_OK;
}

inline HRESULT SaveArray(IStream* pStream, const VARIANT& vValue, int nDepth) {
  SAFEARRAY* psa = vValue.parray;
  QXFDT_CHECK(0 != psa, E_UNEXPECTED);
  QXFDT_CHECK(1 == psa->cDims, E_INVALIDARG);
  const VARTYPE vtElement = static_cast<VARTYPE>(vValue.vt & ~VT_ARRAY);
  const ULONG cbElement = FixedValueSize(vtElement);
  const bool bOneByOne = vtElement == VT_BSTR || vtElement == VT_VARIANT || vtElement == VT_DISPATCH ||
                         vtElement == VT_UNKNOWN;
  if (!cbElement && !bOneByOne) return E_INVALIDARG;
  const ULONG nCount = psa->rgsabound[0].cElements;
  if (FAILED(WriteDWord(pStream, nCount))) return E_FAIL;
  if (bOneByOne) return SaveArrayElements(pStream, psa, vtElement, nDepth);
  ULONGLONG ullBytes = static_cast<ULONGLONG>(nCount) * cbElement;
  if (ullBytes > 0xFFFFFFFFull) return E_INVALIDARG;
  if (ullBytes == 0) return S_OK;
  HRESULT hRes = WriteBytes(pStream, psa->pvData, static_cast<ULONG>(ullBytes));
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

inline HRESULT SaveVariant(IStream* pStream, const VARIANT& vValue, int nDepth) {
  if (nDepth > kMaxStreamNesting) return E_INVALIDARG;
  HRESULT hRes = WriteVarType(pStream, vValue.vt);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  const VARTYPE vt = vValue.vt;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return SaveObjectToStream(pStream, vValue.punkVal);
  if (ULONG cb = FixedValueSize(vt)) return WriteBytes(pStream, &vValue.llVal, cb);
  if (vt == (VT_ARRAY | VT_UI1)) return SaveByteArray(pStream, vValue);
  if (vt & VT_ARRAY) return SaveArray(pStream, vValue, nDepth);
  if (vt == VT_BSTR) return WriteText(pStream, vValue.bstrVal);
  return SaveScalarAsText(pStream, vValue);
}

// ---- loading ----

// Moves a new byte array into the destination, releasing its old value.
inline HRESULT StoreArrayOfBytes(VARIANT* pvDest, SAFEARRAY* psa) {
  if (!psa) return E_OUTOFMEMORY;
  HRESULT hRes = VariantClear(pvDest);
  if (FAILED(hRes)) {
    SafeArrayDestroy(psa);
    return hRes;
  }
  pvDest->vt = VT_ARRAY | VT_UI1;
  pvDest->parray = psa;
  return S_OK;
}

// The destination was cleared before the load began.
inline HRESULT StoreLoadedArray(VARIANT* pvDest, SAFEARRAY* psa, VARTYPE vtElement) {
  pvDest->vt = static_cast<VARTYPE>(VT_ARRAY | vtElement);
  pvDest->parray = psa;
  return S_OK;
}

inline HRESULT LoadFixedArray(IStream* pStream, VARIANT* pvDest, VARTYPE vtElement, ULONG nCount) {
  const ULONG cbElement = FixedValueSize(vtElement);
  QXFDT_CHECK(MayHoldElements(pStream, nCount, cbElement), E_FAIL);
  SAFEARRAY* psa = SafeArrayCreateVector(vtElement, 0, nCount);
  QXFDT_CHECK(psa, E_OUTOFMEMORY);
  HRESULT hRes = nCount ? ReadBytes(pStream, psa->pvData, nCount * cbElement) : S_OK;
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
    SafeArrayDestroy(psa);
    return hRes;
  }
  return StoreLoadedArray(pvDest, psa, vtElement);
}

inline HRESULT LoadTextArray(IStream* pStream, VARIANT* pvDest, ULONG nCount) {
  QXFDT_CHECK(MayHoldElements(pStream, nCount, sizeof(DWORD)), E_FAIL);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, nCount);
  QXFDT_CHECK(psa, E_OUTOFMEMORY);
  BSTR* pTexts = static_cast<BSTR*>(psa->pvData);
  for (ULONG i = 0; i < nCount; ++i) {
    HRESULT hRes = ReadText(pStream, &pTexts[i]);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
      SafeArrayDestroy(psa);
      return hRes;
    }
  }
  return StoreLoadedArray(pvDest, psa, VT_BSTR);
}

// One element of a VARIANT or object array: a nested layout, which for an
// object array must yield exactly that object type.
inline HRESULT LoadNestedElement(IStream* pStream, VARIANT* pvElement, VARTYPE vtElement, int nDepth) {
  VARIANT vVal;
  VariantInit(&vVal);
  HRESULT hRes = LoadVariant(pStream, &vVal, nDepth + 1);
  bool bAccepted = vtElement == VT_VARIANT                ? QXFDT_ASSERT(SUCCEEDED(hRes))
                   : vtElement == VT_DISPATCH             ? QXFDT_ASSERT(SUCCEEDED(hRes) && vVal.vt == VT_DISPATCH)
                                                          : QXFDT_ASSERT(SUCCEEDED(hRes) && vVal.vt == VT_UNKNOWN);
  if (!bAccepted) {
    VariantClear(&vVal);
    return FAILED(hRes) ? hRes : E_INVALIDARG;
  }
  std::memcpy(static_cast<void*>(pvElement), &vVal, sizeof(VARIANT));
  return S_OK;
}

// Nested elements are gathered first, so memory grows only with what the
// stream really holds.
inline HRESULT LoadNestedArray(IStream* pStream, VARIANT* pvDest, VARTYPE vtElement, ULONG nCount, int nDepth) {
  QXFDT_CHECK(MayHoldElements(pStream, nCount, 2), E_FAIL);
  std::vector<VARIANT> elements;
  elements.reserve(nCount < 1024 ? nCount : 1024);
  HRESULT hRes = S_OK;
  for (ULONG i = 0; i < nCount && SUCCEEDED(hRes); ++i) {
    VARIANT vElement;
    hRes = LoadNestedElement(pStream, &vElement, vtElement, nDepth);
    if (SUCCEEDED(hRes)) elements.push_back(vElement);
  }
  SAFEARRAY* psa = SUCCEEDED(hRes) ? SafeArrayCreateVector(vtElement, 0, nCount) : nullptr;
  if (SUCCEEDED(hRes) && !QXFDT_ASSERT(psa)) hRes = E_OUTOFMEMORY;
  if (FAILED(hRes)) {
    for (VARIANT& v : elements) VariantClear(&v);
    return hRes;
  }
  for (ULONG i = 0; i < nCount; ++i) {
    if (vtElement == VT_VARIANT)
      std::memcpy(static_cast<void*>(static_cast<VARIANT*>(psa->pvData) + i), &elements[i], sizeof(VARIANT));
    else
      static_cast<IUnknown**>(psa->pvData)[i] = elements[i].punkVal;
  }
  return StoreLoadedArray(pvDest, psa, vtElement);
}

inline HRESULT LoadArray(IStream* pStream, VARIANT* pvDest, VARTYPE vtElement, int nDepth) {
  const bool bNested = vtElement == VT_VARIANT || vtElement == VT_DISPATCH || vtElement == VT_UNKNOWN;
  if (!FixedValueSize(vtElement) && vtElement != VT_BSTR && !bNested) return E_INVALIDARG;
  DWORD nCount = 0;
  HRESULT hRes = ReadDWord(pStream, &nCount);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  if (vtElement == VT_BSTR) return LoadTextArray(pStream, pvDest, nCount);
  if (bNested) return LoadNestedArray(pStream, pvDest, vtElement, nCount, nDepth);
  return LoadFixedArray(pStream, pvDest, vtElement, nCount);
}

inline HRESULT LoadByteArray(IStream* pStream, VARIANT* pvDest) {
  BSTR bsHex = nullptr;
  HRESULT hRes = ReadText(pStream, &bsHex);
  if (FAILED(hRes)) return hRes;
  if (SysStringLen(bsHex) == 0) {
    SysFreeString(bsHex);
    return S_FALSE;
  }
  hRes = HexBstrToByteArray(pvDest, bsHex, true);
  SysFreeString(bsHex);
  return hRes;
}

inline HRESULT LoadScalarFromText(IStream* pStream, VARIANT* pvDest, VARTYPE vt) {
  BSTR bsText = nullptr;
  HRESULT hRes = ReadText(pStream, &bsText);
  if (FAILED(hRes)) {
    SeekRelative(pStream, -2);
    return hRes;
  }
  pvDest->vt = VT_BSTR;
  pvDest->bstrVal = bsText;
  if (vt == VT_BSTR) return S_OK;
  hRes = StoredTextToValue(pvDest, vt);
  if (FAILED(hRes)) VariantClear(pvDest);
  return hRes;
}

inline HRESULT LoadVariant(IStream* pStream, VARIANT* pvDest, int nDepth) {
  QXFDT_CHECK(nDepth <= kMaxStreamNesting, E_FAIL);
  HRESULT hRes = VariantClear(pvDest);
  if (FAILED(hRes)) return hRes;
  VARTYPE vt = VT_EMPTY;
  hRes = ReadVarType(pStream, &vt);
  if (FAILED(hRes)) return hRes;
  if (vt == (VT_ARRAY | VT_UI1)) return LoadByteArray(pStream, pvDest);
  if (vt & VT_ARRAY) return LoadArray(pStream, pvDest, static_cast<VARTYPE>(vt & ~VT_ARRAY), nDepth);
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IUnknown* pUnk = nullptr;
    hRes = LoadObjectFromStream(pStream, vt, &pUnk);
    if (FAILED(hRes)) return hRes;
    pvDest->vt = vt;
    pvDest->punkVal = pUnk;
    return S_OK;
  }
  if (ULONG cb = FixedValueSize(vt)) {
    LONGLONG llValue = 0;
    hRes = ReadBytes(pStream, &llValue, cb);
    if (FAILED(hRes)) return hRes;
    pvDest->llVal = llValue;
    pvDest->vt = vt;
    return S_OK;
  }
  return LoadScalarFromText(pStream, pvDest, vt);
}

}  // namespace qxfdt_detail

inline HRESULT SaveVariantToStream(IStream* pStream, VARIANT vValue) {
  QXFDT_TRACE_METHOD(L"SaveVariantToStream");
  QXFDT_CHECK(0 != pStream, E_INVALIDARG);
  return qxfdt_detail::SaveVariant(pStream, vValue, 0);
}

// Replaces the destination's value with the next one in the stream. An
// empty byte array loads as VT_EMPTY with S_FALSE.
inline HRESULT LoadVariantFromStream(IStream* pStream, VARIANT* pvDest) {
  QXFDT_TRACE_METHOD(L"LoadVariantFromStream");
  QXFDT_CHECK(0 != pStream, E_INVALIDARG);
  if (!pvDest) return E_POINTER;
  return qxfdt_detail::LoadVariant(pStream, pvDest, 0);
}

// A new memory stream holding exactly the bytes, positioned at the start.
inline HRESULT VariantArrayToStream(VARIANT vArray, IStream** ppStream) {
  QXFDT_TRACE_METHOD(L"VariantArrayToStream");
  QXFDT_CHECK(ppStream, E_POINTER);
  *ppStream = nullptr;
  QXFDT_CHECK((VT_ARRAY | VT_UI1) == vArray.vt, E_FAIL);
  QXFDT_CHECK(0 != vArray.parray, E_FAIL);
  QXFDT_CHECK(1 == vArray.parray->cDims, E_FAIL);
  const ULONG nCount = vArray.parray->rgsabound[0].cElements;
  if (nCount == 0) return CreateStreamOnHGlobal(nullptr, TRUE, ppStream);
  HGLOBAL hGlobal = GlobalAlloc(GMEM_MOVEABLE, nCount);
  QXFDT_CHECK(0 != hGlobal, E_OUTOFMEMORY);
  void* pBytes = GlobalLock(hGlobal);
  if (!pBytes) {
    GlobalFree(hGlobal);
    return E_OUTOFMEMORY;
  }
  std::memcpy(pBytes, vArray.parray->pvData, nCount);
  GlobalUnlock(hGlobal);
  HRESULT hRes = CreateStreamOnHGlobal(hGlobal, TRUE, ppStream);
  if (FAILED(hRes)) GlobalFree(hGlobal);
  return hRes;
}

// The whole content of a memory stream as a VT_ARRAY|VT_UI1; an empty
// stream gives an empty array.
inline HRESULT StreamToVariantArray(IStream* pStream, VARIANT* pvArray) {
  QXFDT_TRACE_METHOD(L"StreamToVariantArray");
  QXFDT_CHECK(pStream, E_POINTER);
  QXFDT_CHECK(pvArray, E_POINTER);
  STATSTG st = {};
  HRESULT hRes = pStream->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hRes)) return hRes;
  HGLOBAL hGlobal = nullptr;
  hRes = GetHGlobalFromStream(pStream, &hGlobal);
  QXFDT_CHECK(SUCCEEDED(hRes) && hGlobal, E_FAIL);
  if (st.cbSize.QuadPart > GlobalSize(hGlobal) || st.cbSize.QuadPart > 0xFFFFFFFFull) return E_FAIL;
  const DWORD dwCount = static_cast<DWORD>(st.cbSize.QuadPart);
  if (dwCount == 0) return qxfdt_detail::StoreArrayOfBytes(pvArray, SafeArrayCreateVector(VT_UI1, 0, 0));
  const BYTE* pBytes = static_cast<const BYTE*>(GlobalLock(hGlobal));
  QXFDT_CHECK(pBytes, E_FAIL);
  hRes = BytesToVariantArray(pBytes, dwCount, pvArray);
  GlobalUnlock(hGlobal);
  return hRes;
}
