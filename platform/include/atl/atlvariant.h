// CComVariant: a VARIANT that owns its value, with ATL's semantics.
// Include atl/atlcomcli.h.
//
// Stream form (ATL's): the 16-bit VARTYPE, then the value: 1, 2, 4 or 8
// raw little-endian bytes for the fixed-size types; an object saved with
// OleSaveToStream (the null class id for no object); any other type as the
// text form of CComBSTR, converted back to the stored type on reading.
// Arrays and references have no stream form.
#pragma once

#include <cstring>

#include "atl/atlbstr.h"
#include "com/streams.h"
#include "oleaut/value_size.h"

namespace qx::atl {

constexpr LCID kUserDefaultLocale = 0x0400;

inline HRESULT WriteVarType(IStream* pStream, VARTYPE vt) {
  const BYTE bytes[2] = {static_cast<BYTE>(vt), static_cast<BYTE>(vt >> 8)};
  return WriteExactly(pStream, bytes, 2);
}

// What OleSaveToStream does, for an object that has IPersistStreamInit.
inline HRESULT SaveWithClassId(IPersistStreamInit* persist, IStream* pStream) {
  CLSID clsid;
  HRESULT hr = persist->GetClassID(&clsid);
  if (SUCCEEDED(hr)) hr = WriteClassStm(pStream, clsid);
  if (SUCCEEDED(hr)) hr = persist->Save(pStream, TRUE);
  return hr;
}

// The element type of an array, also from its features when it has no
// recorded VARTYPE.
inline HRESULT SafeArrayActualVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  if (SUCCEEDED(SafeArrayGetVartype(psa, pvt))) return S_OK;
  if (psa->fFeatures & FADF_BSTR) *pvt = VT_BSTR;
  else if (psa->fFeatures & FADF_UNKNOWN) *pvt = VT_UNKNOWN;
  else if (psa->fFeatures & FADF_DISPATCH) *pvt = VT_DISPATCH;
  else if (psa->fFeatures & FADF_VARIANT) *pvt = VT_VARIANT;
  else return E_INVALIDARG;
  return S_OK;
}

}  // namespace qx::atl

class CComVariant : public tagVARIANT {
 public:
  CComVariant() noexcept { Init(); }
  ~CComVariant() { Clear(); }

  CComVariant(const VARIANT& varSrc) {
    Init();
    InternalCopy(&varSrc);
  }
  CComVariant(const CComVariant& varSrc) : tagVARIANT() {
    Init();
    InternalCopy(&varSrc);
  }
  CComVariant(CComVariant&& varSrc) noexcept : tagVARIANT() {
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&varSrc), sizeof(VARIANT));
    varSrc.vt = VT_EMPTY;
  }
  CComVariant(LPCOLESTR lpszSrc) {
    Init();
    *this = lpszSrc;
  }
  CComVariant(LPCSTR lpszSrc) {
    Init();
    *this = lpszSrc;
  }
  CComVariant(const CComBSTR& bstrSrc) {
    Init();
    *this = bstrSrc;
  }
  CComVariant(bool bSrc) noexcept { Set(VT_BOOL).boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE; }
  // A 32-bit integer: VT_I4, VT_INT or VT_ERROR (LONG and int are one type here).
  CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) {
    Init();
    if (vtSrc != VT_I4 && vtSrc != VT_INT && vtSrc != VT_ERROR) BadType();
    Set(vtSrc).lVal = nSrc;
  }
  CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4) {
    Init();
    if (vtSrc != VT_UI4 && vtSrc != VT_UINT) BadType();
    Set(vtSrc).ulVal = nSrc;
  }
  CComVariant(BYTE nSrc) noexcept { Set(VT_UI1).bVal = nSrc; }
  CComVariant(char cSrc) noexcept { Set(VT_I1).cVal = cSrc; }
  CComVariant(short nSrc) noexcept { Set(VT_I2).iVal = nSrc; }
  CComVariant(unsigned short nSrc) noexcept { Set(VT_UI2).uiVal = nSrc; }
  // `long` is 64 bits here; the 32-bit Windows long is LONG.
  CComVariant(long nSrc) noexcept { Set(VT_I8).llVal = nSrc; }
  CComVariant(long long nSrc) noexcept { Set(VT_I8).llVal = nSrc; }
  CComVariant(unsigned long nSrc) noexcept { Set(VT_UI8).ullVal = nSrc; }
  CComVariant(unsigned long long nSrc) noexcept { Set(VT_UI8).ullVal = nSrc; }
  CComVariant(float fltSrc) noexcept { Set(VT_R4).fltVal = fltSrc; }
  CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) {
    Init();
    if (vtSrc != VT_R8 && vtSrc != VT_DATE) BadType();
    Set(vtSrc).dblVal = dblSrc;
  }
  CComVariant(CY cySrc) noexcept { Set(VT_CY).cyVal = cySrc; }
  CComVariant(const DECIMAL& decSrc) noexcept {
    Init();
    decVal = decSrc;
    vt = VT_DECIMAL;  // after the value: the decimal overlays the type field
  }
  CComVariant(IDispatch* pSrc) noexcept {
    Set(VT_DISPATCH).pdispVal = pSrc;
    if (pSrc) pSrc->AddRef();
  }
  CComVariant(IUnknown* pSrc) noexcept {
    Set(VT_UNKNOWN).punkVal = pSrc;
    if (pSrc) pSrc->AddRef();
  }
  // A copy of the array, typed VT_ARRAY | its element type.
  CComVariant(const SAFEARRAY* pSrc) {
    Init();
    *this = pSrc;
  }

  CComVariant& operator=(const CComVariant& varSrc) {
    if (this != &varSrc) InternalCopy(&varSrc);
    return *this;
  }
  CComVariant& operator=(const VARIANT& varSrc) {
    if (static_cast<const VARIANT*>(this) != &varSrc) InternalCopy(&varSrc);
    return *this;
  }
  CComVariant& operator=(CComVariant&& varSrc) noexcept {
    if (this != &varSrc) {
      Clear();
      std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&varSrc), sizeof(VARIANT));
      varSrc.vt = VT_EMPTY;
    }
    return *this;
  }
  CComVariant& operator=(const CComBSTR& bstrSrc) {
    BSTR copy = bstrSrc.Copy();
    if (!copy && bstrSrc.m_str) Fail(E_OUTOFMEMORY);
    TakeBstr(copy);
    return *this;
  }
  CComVariant& operator=(LPCOLESTR lpszSrc) {
    BSTR copy = lpszSrc ? SysAllocString(lpszSrc) : nullptr;
    if (!copy && lpszSrc) Fail(E_OUTOFMEMORY);
    TakeBstr(copy);
    return *this;
  }
  CComVariant& operator=(LPCSTR lpszSrc) {
    BSTR copy = lpszSrc ? qx::atl::AllocFromUtf8(lpszSrc) : nullptr;
    if (!copy && lpszSrc) Fail(E_OUTOFMEMORY);
    TakeBstr(copy);
    return *this;
  }
  CComVariant& operator=(bool bSrc) {
    Reset(VT_BOOL).boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
    return *this;
  }
  CComVariant& operator=(int nSrc) {
    Reset(VT_I4).lVal = nSrc;
    return *this;
  }
  CComVariant& operator=(unsigned int nSrc) {
    Reset(VT_UI4).ulVal = nSrc;
    return *this;
  }
  CComVariant& operator=(BYTE nSrc) {
    Reset(VT_UI1).bVal = nSrc;
    return *this;
  }
  CComVariant& operator=(char cSrc) {
    Reset(VT_I1).cVal = cSrc;
    return *this;
  }
  CComVariant& operator=(short nSrc) {
    Reset(VT_I2).iVal = nSrc;
    return *this;
  }
  CComVariant& operator=(unsigned short nSrc) {
    Reset(VT_UI2).uiVal = nSrc;
    return *this;
  }
  CComVariant& operator=(long nSrc) {
    Reset(VT_I8).llVal = nSrc;
    return *this;
  }
  CComVariant& operator=(long long nSrc) {
    Reset(VT_I8).llVal = nSrc;
    return *this;
  }
  CComVariant& operator=(unsigned long nSrc) {
    Reset(VT_UI8).ullVal = nSrc;
    return *this;
  }
  CComVariant& operator=(unsigned long long nSrc) {
    Reset(VT_UI8).ullVal = nSrc;
    return *this;
  }
  CComVariant& operator=(float fltSrc) {
    Reset(VT_R4).fltVal = fltSrc;
    return *this;
  }
  CComVariant& operator=(double dblSrc) {
    Reset(VT_R8).dblVal = dblSrc;
    return *this;
  }
  CComVariant& operator=(CY cySrc) {
    Reset(VT_CY).cyVal = cySrc;
    return *this;
  }
  CComVariant& operator=(IDispatch* pSrc) {
    if (pSrc) pSrc->AddRef();  // first: pSrc may be what we hold
    Reset(VT_EMPTY);
    vt = VT_DISPATCH;
    pdispVal = pSrc;
    return *this;
  }
  CComVariant& operator=(IUnknown* pSrc) {
    if (pSrc) pSrc->AddRef();
    Reset(VT_EMPTY);
    vt = VT_UNKNOWN;
    punkVal = pSrc;
    return *this;
  }
  CComVariant& operator=(const SAFEARRAY* pSrc) {
    if (!pSrc) Fail(E_INVALIDARG);
    VARTYPE elementType = VT_EMPTY;
    HRESULT hr = qx::atl::SafeArrayActualVartype(const_cast<SAFEARRAY*>(pSrc), &elementType);
    SAFEARRAY* copy = nullptr;
    if (SUCCEEDED(hr)) hr = SafeArrayCopy(const_cast<SAFEARRAY*>(pSrc), &copy);
    if (FAILED(hr)) Fail(hr);
    Reset(VT_EMPTY);
    vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    parray = copy;
    return *this;
  }

  // Same type and equal value (VarCmp); objects compare by pointer; two
  // VT_NULLs are equal.
  bool operator==(const VARIANT& varSrc) const noexcept {
    if (this == &varSrc) return true;
    if (vt == VT_NULL && varSrc.vt == VT_NULL) return true;
    if (vt != varSrc.vt) return false;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return punkVal == varSrc.punkVal;
    return Cmp(varSrc) == static_cast<HRESULT>(VARCMP_EQ);
  }
  bool operator!=(const VARIANT& varSrc) const noexcept { return !operator==(varSrc); }
  bool operator==(const CComVariant& varSrc) const noexcept { return operator==(static_cast<const VARIANT&>(varSrc)); }
  bool operator!=(const CComVariant& varSrc) const noexcept { return !operator==(varSrc); }
  bool operator<(const VARIANT& varSrc) const noexcept {
    if (vt == VT_NULL && varSrc.vt == VT_NULL) return false;
    return Cmp(varSrc) == static_cast<HRESULT>(VARCMP_LT);
  }
  bool operator>(const VARIANT& varSrc) const noexcept {
    if (vt == VT_NULL && varSrc.vt == VT_NULL) return false;
    return Cmp(varSrc) == static_cast<HRESULT>(VARCMP_GT);
  }

  HRESULT Clear() noexcept { return VariantClear(this); }
  HRESULT Copy(const VARIANT* pSrc) noexcept { return VariantCopy(this, const_cast<VARIANT*>(pSrc)); }

  // The value as text (a copy for a text, a conversion otherwise).
  HRESULT CopyTo(BSTR* pstrDest) const noexcept {
    if (!pstrDest) return E_POINTER;
    *pstrDest = nullptr;
    if (vt == VT_BSTR) {
      *pstrDest = SysAllocStringByteLen(reinterpret_cast<const char*>(bstrVal), SysStringByteLen(bstrVal));
      return (!*pstrDest && bstrVal) ? E_OUTOFMEMORY : S_OK;
    }
    CComVariant text;
    HRESULT hr = VariantChangeType(&text, const_cast<CComVariant*>(this), 0, VT_BSTR);
    if (SUCCEEDED(hr)) {
      *pstrDest = text.bstrVal;
      text.vt = VT_EMPTY;
    }
    return hr;
  }

  // Takes over the value of pSrc, which becomes VT_EMPTY.
  HRESULT Attach(VARIANT* pSrc) noexcept {
    if (!pSrc) return E_INVALIDARG;
    if (pSrc == this) return S_OK;
    HRESULT hr = Clear();
    if (SUCCEEDED(hr)) {
      std::memcpy(static_cast<VARIANT*>(this), pSrc, sizeof(VARIANT));
      pSrc->vt = VT_EMPTY;
    }
    return hr;
  }
  // Hands the value to pDest (cleared first); this becomes VT_EMPTY.
  HRESULT Detach(VARIANT* pDest) noexcept {
    if (!pDest) return E_POINTER;
    if (pDest == this) return S_OK;
    HRESULT hr = VariantClear(pDest);
    if (SUCCEEDED(hr)) {
      std::memcpy(pDest, static_cast<VARIANT*>(this), sizeof(VARIANT));
      vt = VT_EMPTY;
    }
    return hr;
  }

  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) noexcept {
    VARIANT* pVar = const_cast<VARIANT*>(pSrc ? pSrc : this);
    return VariantChangeType(this, pVar, 0, vtNew);
  }

  HRESULT WriteToStream(IStream* pStream) const noexcept;
  // Written as type vtWrite when given (converted first).
  HRESULT WriteToStream(IStream* pStream, VARTYPE vtWrite) const noexcept {
    if (vtWrite == VT_EMPTY || vtWrite == vt) return WriteToStream(pStream);
    CComVariant converted;
    HRESULT hr = converted.ChangeType(vtWrite, this);
    return FAILED(hr) ? hr : converted.WriteToStream(pStream);
  }
  // Replaces the value with the next one in the stream; vtExpected, when
  // given, is the only type accepted. On failure the value is VT_EMPTY and
  // the stream stands where the value began.
  HRESULT ReadFromStream(IStream* pStream, VARTYPE vtExpected = VT_EMPTY) noexcept;

 private:
  void Init() noexcept { std::memset(static_cast<VARIANT*>(this), 0, sizeof(VARIANT)); }
  // For constructors: a fresh value of type t.
  CComVariant& Set(VARTYPE t) noexcept {
    Init();
    vt = t;
    return *this;
  }
  // Clears a value of another type first.
  CComVariant& Reset(VARTYPE t) {
    if (vt != t || t == VT_EMPTY) {
      HRESULT hr = Clear();
      if (FAILED(hr)) AtlThrow(hr);
      vt = t;
    }
    return *this;
  }
  void TakeBstr(BSTR b) {
    HRESULT hr = Clear();
    if (FAILED(hr)) {
      SysFreeString(b);
      AtlThrow(hr);
    }
    vt = VT_BSTR;
    bstrVal = b;
  }
  [[noreturn]] void Fail(HRESULT hr) {
    Clear();
    vt = VT_ERROR;
    scode = hr;
    AtlThrow(hr);
  }
  [[noreturn]] void BadType() {
    vt = VT_ERROR;
    scode = E_INVALIDARG;
    AtlThrow(E_INVALIDARG);
  }
  void InternalCopy(const VARIANT* pSrc) {
    HRESULT hr = Copy(pSrc);
    if (FAILED(hr)) Fail(hr);
  }
  HRESULT Cmp(const VARIANT& other) const noexcept {
    return VarCmp(const_cast<CComVariant*>(this), const_cast<VARIANT*>(&other), qx::atl::kUserDefaultLocale, 0);
  }

  HRESULT WriteObject(IStream* pStream) const noexcept;
  HRESULT WriteText(IStream* pStream) const noexcept;
  HRESULT ReadValue(IStream* pStream, VARTYPE vtExpected) noexcept;
  HRESULT ReadObject(IStream* pStream, VARTYPE vtRead) noexcept;
};

inline HRESULT CComVariant::WriteToStream(IStream* pStream) const noexcept {
  if (!pStream) return E_INVALIDARG;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return WriteObject(pStream);
  ULONG cb = qx::FixedValueSize(vt);
  if (cb == 0) return WriteText(pStream);
  BYTE bytes[2 + 8] = {static_cast<BYTE>(vt), static_cast<BYTE>(vt >> 8)};
  std::memcpy(bytes + 2, &llVal, cb);  // the value sits at the start of the union, little-endian
  return qx::atl::WriteExactly(pStream, bytes, 2 + cb);
}

inline HRESULT CComVariant::WriteObject(IStream* pStream) const noexcept {
  IPersistStream* persist = nullptr;
  IPersistStreamInit* persistInit = nullptr;  // objects without IPersistStream save through this one
  if (punkVal) {
    HRESULT hr = punkVal->QueryInterface(__uuidof(IPersistStream), reinterpret_cast<void**>(&persist));
    if (FAILED(hr)) hr = punkVal->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(&persistInit));
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = qx::atl::WriteVarType(pStream, vt);
  if (SUCCEEDED(hr)) {
    if (persist) hr = OleSaveToStream(persist, pStream);
    else if (persistInit) hr = qx::atl::SaveWithClassId(persistInit, pStream);
    else hr = WriteClassStm(pStream, CLSID_NULL);
  }
  if (persist) persist->Release();
  if (persistInit) persistInit->Release();
  return hr;
}

inline HRESULT CComVariant::WriteText(IStream* pStream) const noexcept {
  if (vt & (VT_ARRAY | VT_BYREF | VT_VECTOR)) return DISP_E_BADVARTYPE;
  CComVariant text;
  const VARIANT* source = this;
  if (vt != VT_BSTR) {
    HRESULT hr = VariantChangeType(&text, const_cast<CComVariant*>(this), VARIANT_NOVALUEPROP, VT_BSTR);
    if (FAILED(hr)) return hr;
    source = &text;
  }
  HRESULT hr = qx::atl::WriteVarType(pStream, vt);
  if (FAILED(hr)) return hr;
  try {
    return qx::atl::WriteStreamText(pStream, source->bstrVal);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

inline HRESULT CComVariant::ReadFromStream(IStream* pStream, VARTYPE vtExpected) noexcept {
  if (!pStream) return E_INVALIDARG;
  HRESULT hr = Clear();
  if (FAILED(hr)) return hr;
  Init();  // no stale bytes beside a value narrower than the union
  bool known = false;
  ULONGLONG start = qx::atl::StreamPosition(pStream, &known);
  try {
    hr = ReadValue(pStream, vtExpected);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    Clear();
    Init();
    if (known) qx::atl::SeekTo(pStream, start);
  }
  return hr;
}

inline HRESULT CComVariant::ReadValue(IStream* pStream, VARTYPE vtExpected) noexcept {
  BYTE type[2];
  HRESULT hr = qx::atl::ReadExactly(pStream, type, 2);
  if (FAILED(hr)) return hr;
  VARTYPE vtRead = static_cast<VARTYPE>(type[0] | (type[1] << 8));
  if (vtExpected != VT_EMPTY && vtRead != vtExpected) return E_FAIL;
  if (vtRead & (VT_ARRAY | VT_BYREF | VT_VECTOR | VT_RESERVED)) return DISP_E_BADVARTYPE;
  if (vtRead == VT_UNKNOWN || vtRead == VT_DISPATCH) return ReadObject(pStream, vtRead);
  if (ULONG cb = qx::FixedValueSize(vtRead)) {
    BYTE value[8] = {};
    hr = qx::atl::ReadExactly(pStream, value, cb);
    if (FAILED(hr)) return hr;
    vt = vtRead;
    std::memcpy(&llVal, value, cb);
    return S_OK;
  }
  BSTR text = nullptr;
  hr = qx::atl::ReadStreamText(pStream, &text);
  if (FAILED(hr)) return hr;
  vt = VT_BSTR;
  bstrVal = text;
  return vtRead == VT_BSTR ? S_OK : ChangeType(vtRead);
}

inline HRESULT CComVariant::ReadObject(IStream* pStream, VARTYPE vtRead) noexcept {
  IUnknown* object = nullptr;
  REFIID iid = vtRead == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch;
  HRESULT hr = OleLoadFromStream(pStream, iid, reinterpret_cast<void**>(&object));
  if (hr == REGDB_E_CLASSNOTREG) hr = S_OK;  // the null object is saved as a class no one registers
  if (FAILED(hr)) return hr;
  vt = vtRead;
  punkVal = object;
  return S_OK;
}
