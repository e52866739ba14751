// The pieces every stream layout of the toolkit is made of: the 16-bit
// VARTYPE, raw little-endian values, objects, the text form (a 32-bit byte count
// that includes a 2-byte terminator, then UTF-16LE and a zero character; a
// null text is the count 0 alone), and values stored as text.
#pragma once

#include <string_view>

#include "atl/atlcomcli.h"
#include "com/streams.h"
#include "kernel/locale.h"
#include "qxFDT_Trace.h"

namespace qxfdt_detail {

// Arrays nested deeper than this are refused when saving and loading.
inline constexpr int kMaxStreamNesting = 32;

inline HRESULT ReadBytes(IStream* pStream, void* pv, ULONG cb) {
  ULONG cbRead = 0;
  HRESULT hRes = pStream->Read(pv, cb, &cbRead);
  if (FAILED(hRes)) return hRes;
  return cbRead == cb ? S_OK : E_FAIL;
}

inline HRESULT WriteBytes(IStream* pStream, const void* pv, ULONG cb) {
  ULONG cbWritten = 0;
  HRESULT hRes = pStream->Write(pv, cb, &cbWritten);
  if (FAILED(hRes)) return hRes;
  return cbWritten == cb ? S_OK : STG_E_MEDIUMFULL;
}

inline HRESULT WriteVarType(IStream* pStream, VARTYPE vt) {
  const BYTE bytes[2] = {static_cast<BYTE>(vt), static_cast<BYTE>(vt >> 8)};
  return WriteBytes(pStream, bytes, 2);
}

inline HRESULT ReadVarType(IStream* pStream, VARTYPE* pvt) {
  BYTE bytes[2];
  HRESULT hRes = ReadBytes(pStream, bytes, 2);
  if (FAILED(hRes)) return E_FAIL;
  *pvt = static_cast<VARTYPE>(bytes[0] | (bytes[1] << 8));
  return S_OK;
}

inline HRESULT WriteDWord(IStream* pStream, DWORD dw) {
  const BYTE bytes[4] = {static_cast<BYTE>(dw), static_cast<BYTE>(dw >> 8), static_cast<BYTE>(dw >> 16),
                         static_cast<BYTE>(dw >> 24)};
  return WriteBytes(pStream, bytes, 4);
}

inline HRESULT ReadDWord(IStream* pStream, DWORD* pdw) {
  BYTE bytes[4];
  HRESULT hRes = ReadBytes(pStream, bytes, 4);
  if (FAILED(hRes)) return E_FAIL;
  *pdw = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
  return S_OK;
}

// A text in text form. The reader refuses a count of 1, an odd count, a
// count above 0x100000 (E_ACCESSDENIED), one beyond what the stream holds,
// a short read and a missing terminator, and then stands where the count began.
inline HRESULT WriteText(IStream* pStream, BSTR bs) {
  CComBSTR text;
  text.Attach(bs);
  HRESULT hRes = text.WriteToStream(pStream);
  text.Detach();
  return hRes;
}

inline HRESULT ReadText(IStream* pStream, BSTR* pbs) {
  CComBSTR text;
  HRESULT hRes = text.ReadFromStream(pStream);
  *pbs = text.Detach();
  return hRes;
}

// Bytes left between the position and the end, when the stream tells.
inline bool StreamRemaining(IStream* pStream, ULONGLONG* pullRemaining) {
  STATSTG st = {};
  if (FAILED(pStream->Stat(&st, STATFLAG_NONAME))) return false;
  LARGE_INTEGER zero = {};
  ULARGE_INTEGER pos = {};
  if (FAILED(pStream->Seek(zero, STREAM_SEEK_CUR, &pos))) return false;
  *pullRemaining = st.cbSize.QuadPart > pos.QuadPart ? st.cbSize.QuadPart - pos.QuadPart : 0;
  return true;
}

// False when count elements of at least cbMin bytes each cannot follow:
// more than the stream holds, or, for a stream that does not tell its
// size, more than 16 MiB.
inline bool MayHoldElements(IStream* pStream, ULONGLONG ullCount, ULONG cbMin) {
  ULONGLONG ullRemaining = 0;
  if (!StreamRemaining(pStream, &ullRemaining)) ullRemaining = 16u << 20;
  return ullCount <= ullRemaining / (cbMin ? cbMin : 1);
}

inline void SeekRelative(IStream* pStream, LONGLONG llMove) {
  LARGE_INTEGER move;
  move.QuadPart = llMove;
  pStream->Seek(move, STREAM_SEEK_CUR, nullptr);
}

// A value without a fixed size is stored as its text in the invariant
// locale's form ("." as decimal separator, no thousands separator), so a
// data set saved under one user's separators loads unchanged under another's.
inline HRESULT ValueToStoredText(const VARIANT& vValue, VARIANT* pvText) {
  return VariantChangeTypeEx(pvText, const_cast<VARIANT*>(&vValue), LOCALE_INVARIANT, VARIANT_NOVALUEPROP, VT_BSTR);
}

// The stored text held in *pvValue (VT_BSTR), converted in place to vt.
// Earlier data sets carry the separator of the user who saved them; as no
// stored number has a thousands separator, a "," in a text without "." is
// the decimal separator.
inline HRESULT StoredTextToValue(VARIANT* pvValue, VARTYPE vt) {
  if (BSTR bs = pvValue->bstrVal) {
    const std::wstring_view text(bs, SysStringLen(bs));
    const size_t nComma = text.find(L',');
    if (nComma != std::wstring_view::npos && text.find(L'.') == std::wstring_view::npos) bs[nComma] = L'.';
  }
  return VariantChangeTypeEx(pvValue, pvValue, LOCALE_INVARIANT, 0, vt);
}

// An object through IPersistStream, else IPersistStreamInit; no object is
// the null class id.
inline HRESULT SaveObjectToStream(IStream* pStream, IUnknown* pUnk) {
  if (!pUnk) return WriteClassStm(pStream, CLSID_NULL);
  CComPtr<IPersistStream> spPersist;
  HRESULT hRes = pUnk->QueryInterface(__uuidof(IPersistStream), reinterpret_cast<void**>(&spPersist));
  if (FAILED(hRes)) {
    CComPtr<IPersistStreamInit> spPersistInit;
    hRes = pUnk->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(&spPersistInit));
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    // The first slots of both interfaces are the same; OleSaveToStream
    // reaches the object through its own answer.
    return OleSaveToStream(reinterpret_cast<IPersistStream*>(spPersistInit.p), pStream);
  }
  return OleSaveToStream(spPersist, pStream);
}

// An object saved by SaveObjectToStream. A class that is not registered,
// and the null class id, give success with no object.
inline HRESULT LoadObjectFromStream(IStream* pStream, VARTYPE vt, IUnknown** ppUnk) {
  *ppUnk = nullptr;
  HRESULT hRes = OleLoadFromStream(pStream, vt == VT_DISPATCH ? __uuidof(IDispatch) : __uuidof(IUnknown),
                                   reinterpret_cast<void**>(ppUnk));
  if (hRes == REGDB_E_CLASSNOTREG) {
    *ppUnk = nullptr;
    return S_OK;
  }
  return hRes;
}

}  // namespace qxfdt_detail
