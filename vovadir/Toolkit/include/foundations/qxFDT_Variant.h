// CFdtVariant, the toolkit's VARIANT value with a virtual destructor, in
// which parameter values and attributes live and travel through the DTM's
// data set; the typed getters; and the variant streams.
//
// Value layout of CFdtVariant::WriteToStream / ReadFromStream: the 16-bit
// VARTYPE, then 1, 2, 4 or 8 raw little-endian bytes for the fixed-size
// types (VT_I8 and VT_UI8 included), an object saved with OleSaveToStream
// for VT_UNKNOWN and VT_DISPATCH (the null class id for no object), the hex
// text of the bytes for VT_ARRAY|VT_UI1, and for every other type the value
// as text in the invariant locale's form, converted back to the stored type
// on reading.
//
// ToFdtVariantXml and FromFdtVariantXml are in qxFDT_ValueXml.h.
#pragma once

#include "atl/atlcomcli.h"
#include "com/streams.h"
#include "qxFDT_HexText.h"
#include "qxFDT_RawElement.h"
#include "qxFDT_StreamForm.h"
#include "qxFDT_Trace.h"
#include "qxFDT_VariantStream.h"

struct IXMLDOMNode;

class CFdtVariant : public CComVariant {
 public:
  CFdtVariant() noexcept {}
  CFdtVariant(DWORD dwValue) : CComVariant(dwValue, VT_UI4) {}
  // A failed copy leaves VT_ERROR with the failure code and raises it.
  CFdtVariant(const VARIANT& varSrc) : CComVariant(varSrc) {}
  CFdtVariant(const CFdtVariant& varSrc) : CComVariant(static_cast<const VARIANT&>(varSrc)) {}
  CFdtVariant(LPCOLESTR lpszSrc) : CComVariant(lpszSrc) {}
  virtual ~CFdtVariant() { Clear(); }

  CFdtVariant& operator=(const CFdtVariant& varSrc) {
    CComVariant::operator=(static_cast<const VARIANT&>(varSrc));
    return *this;
  }
  CFdtVariant& operator=(const VARIANT& varSrc) {
    CComVariant::operator=(varSrc);
    return *this;
  }

  // As VariantChangeType, except that a byte array converts only to its hex text.
  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) {
    if (!pSrc && vtNew == vt) return S_OK;
    VARIANT* pvSource = const_cast<VARIANT*>(pSrc ? pSrc : static_cast<const VARIANT*>(this));
    if (vt != (VT_ARRAY | VT_UI1)) return VariantChangeType(this, pvSource, 0, vtNew);
    if (vtNew != VT_BSTR) return E_FAIL;
    CComBSTR bsHex;
    HRESULT hRes = ByteArrayToHexBstr(pvSource, &bsHex, false);
    if (FAILED(hRes)) return hRes;
    HRESULT hrClear = Clear();
    if (FAILED(hrClear)) AtlThrow(hrClear);
    vt = VT_BSTR;
    bstrVal = bsHex.Copy();
    if (!bstrVal && bsHex.m_str) {
      vt = VT_ERROR;
      scode = E_OUTOFMEMORY;
    }
    return hRes;
  }

  HRESULT WriteToStream(IStream* pStream) const;
  HRESULT ReadFromStream(IStream* pStream);

  HRESULT ToFdtVariantXml(BSTR* pbsXml) const;
  HRESULT FromFdtVariantXml(IXMLDOMNode* pNode);

 private:
  HRESULT ReadTextValue(IStream* pStream, VARTYPE vtStored);
};

inline HRESULT CFdtVariant::WriteToStream(IStream* pStream) const {
  using qxfdt_detail::FixedValueSize;
  using qxfdt_detail::SaveObjectToStream;
  using qxfdt_detail::WriteBytes;
  using qxfdt_detail::WriteVarType;
  QXFDT_TRACE_METHOD(L"CFdtVariant::WriteToStream");
  if (!pStream) return E_INVALIDARG;
  HRESULT hRes = WriteVarType(pStream, vt);
  if (FAILED(hRes)) return hRes;
  if (ULONG cb = FixedValueSize(vt)) return WriteBytes(pStream, &llVal, cb);
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return SaveObjectToStream(pStream, punkVal);
  if (vt == VT_BSTR) return qxfdt_detail::WriteText(pStream, bstrVal);
  CComBSTR bsText;
  if (vt == (VT_ARRAY | VT_UI1)) {
    hRes = ByteArrayToHexBstr(const_cast<CFdtVariant*>(this), &bsText, false);
  } else {
    CComVariant vText;
    hRes = qxfdt_detail::ValueToStoredText(*this, &vText);
    if (SUCCEEDED(hRes)) {
      bsText.Attach(vText.bstrVal);
      vText.vt = VT_EMPTY;
    }
  }
  if (FAILED(hRes)) return hRes;
  return qxfdt_detail::WriteText(pStream, bsText);
}

inline HRESULT CFdtVariant::ReadTextValue(IStream* pStream, VARTYPE vtStored) {
  BSTR bsText = nullptr;
  HRESULT hRes = qxfdt_detail::ReadText(pStream, &bsText);
  if (FAILED(hRes)) return hRes;
  if (vtStored == (VT_ARRAY | VT_UI1)) {
    hRes = HexBstrToByteArray(this, bsText, true);
    SysFreeString(bsText);
    return hRes;
  }
  vt = VT_BSTR;
  bstrVal = bsText;
  if (vtStored == VT_BSTR) return S_OK;
  hRes = qxfdt_detail::StoredTextToValue(this, vtStored);
  if (FAILED(hRes)) Clear();
  return hRes;
}

inline HRESULT CFdtVariant::ReadFromStream(IStream* pStream) {
  using qxfdt_detail::FixedValueSize;
  using qxfdt_detail::LoadObjectFromStream;
  using qxfdt_detail::ReadBytes;
  using qxfdt_detail::ReadVarType;
  QXFDT_TRACE_METHOD(L"CFdtVariant::ReadFromStream");
  if (!pStream) return E_INVALIDARG;
  HRESULT hRes = Clear();
  if (FAILED(hRes)) return hRes;
  VARTYPE vtStored = VT_EMPTY;
  hRes = ReadVarType(pStream, &vtStored);
  if (FAILED(hRes)) return hRes;
  if (ULONG cb = FixedValueSize(vtStored)) {
    LONGLONG llValue = 0;
    hRes = ReadBytes(pStream, &llValue, cb);
    if (FAILED(hRes)) return hRes;
    llVal = llValue;
    vt = vtStored;
    return S_OK;
  }
  if (vtStored == VT_UNKNOWN || vtStored == VT_DISPATCH) {
    IUnknown* pUnk = nullptr;
    hRes = LoadObjectFromStream(pStream, vtStored, &pUnk);
    if (FAILED(hRes)) return hRes;
    vt = vtStored;
    punkVal = pUnk;
    return S_OK;
  }
  return ReadTextValue(pStream, vtStored);
}

// ---- typed getters: the value directly, or converted (no flags) ----

namespace qxfdt_detail {

template <VARTYPE vtWanted>
HRESULT ChangeToType(const VARIANT& vValue, CComVariant* pvTemp) {
  HRESULT hRes = VariantChangeType(pvTemp, const_cast<VARIANT*>(&vValue), 0, vtWanted);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  return S_OK;
}

}  // namespace qxfdt_detail

inline HRESULT GetVariantValue(const VARIANT& vValue, DWORD* pdwValue) {
  QXFDT_CHECK(pdwValue, E_POINTER);
  if (vValue.vt == VT_UI4) {
    *pdwValue = vValue.ulVal;
    return S_OK;
  }
  CComVariant vTemp;
  HRESULT hRes = qxfdt_detail::ChangeToType<VT_UI4>(vValue, &vTemp);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(VT_UI4 == V_VT(&vTemp), E_FAIL);
  *pdwValue = vTemp.ulVal;
  return S_OK;
}

inline HRESULT GetVariantValue(const VARIANT& vValue, VARIANT_BOOL* pvbValue) {
  QXFDT_CHECK(pvbValue, E_POINTER);
  if (vValue.vt == VT_BOOL) {
    *pvbValue = vValue.boolVal;
    return S_OK;
  }
  CComVariant vTemp;
  HRESULT hRes = qxfdt_detail::ChangeToType<VT_BOOL>(vValue, &vTemp);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(VT_BOOL == V_VT(&vTemp), E_FAIL);
  *pvbValue = vTemp.boolVal;
  return S_OK;
}

// The pointer receives a new reference.
inline HRESULT GetVariantValue(const VARIANT& vValue, IUnknown** ppunkValue) {
  QXFDT_CHECK(ppunkValue, E_POINTER);
  CComVariant vTemp;
  if (vValue.vt != VT_UNKNOWN) {
    HRESULT hRes = qxfdt_detail::ChangeToType<VT_UNKNOWN>(vValue, &vTemp);
    if (FAILED(hRes)) return hRes;
    QXFDT_CHECK(VT_UNKNOWN == V_VT(&vTemp), E_FAIL);
  }
  IUnknown* pUnk = vValue.vt == VT_UNKNOWN ? vValue.punkVal : vTemp.punkVal;
  if (pUnk) pUnk->AddRef();
  *ppunkValue = pUnk;
  return S_OK;
}

// A new copy of the text.
inline HRESULT GetVariantValue(const VARIANT& vValue, BSTR* pbsValue) {
  QXFDT_CHECK(pbsValue, E_POINTER);
  CComVariant vTemp;
  if (vValue.vt != VT_BSTR) {
    HRESULT hRes = qxfdt_detail::ChangeToType<VT_BSTR>(vValue, &vTemp);
    if (FAILED(hRes)) return hRes;
    QXFDT_CHECK(VT_BSTR == V_VT(&vTemp), E_FAIL);
  }
  BSTR bs = vValue.vt == VT_BSTR ? vValue.bstrVal : vTemp.bstrVal;
  BSTR bsCopy = bs ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bs), SysStringByteLen(bs)) : nullptr;
  if (bs && !bsCopy) return E_OUTOFMEMORY;
  *pbsValue = bsCopy;
  return S_OK;
}

