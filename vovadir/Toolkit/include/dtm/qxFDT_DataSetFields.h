// The two field forms of the DTM's data set and of its channel section:
// string fields (a 32-bit byte count, then UTF-16LE with its closing zero;
// the count 0 is a null text) and value fields (a 16-bit VARTYPE, then a
// string field for VT_BSTR or 4 little-endian bytes for VT_I4 and VT_UI4).
// Stored data is outside input: a reader refuses what the forms do not
// allow, any other value type included, and then stands where the field
// began, so that nothing read before is disturbed.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcomcli.h"
#include "qxFDT_StreamForm.h"

namespace qxfdt_detail {

// A text field; the reader refuses an odd count, a count of 1, one above
// 0x100000 (E_ACCESSDENIED), one beyond what remains, a short read and a
// missing closing zero.
inline HRESULT WriteStringField(IStream* pStream, BSTR bs) { return WriteText(pStream, bs); }
inline HRESULT ReadStringField(IStream* pStream, BSTR* pbs) { return ReadText(pStream, pbs); }

inline bool IsDataSetValueType(VARTYPE vt) { return vt == VT_BSTR || vt == VT_I4 || vt == VT_UI4; }

inline HRESULT WriteValueField(IStream* pStream, const VARIANT& vValue) {
  QXFDT_CHECK(IsDataSetValueType(vValue.vt), E_INVALIDARG);
  HRESULT hRes = WriteVarType(pStream, vValue.vt);
  if (FAILED(hRes)) return hRes;
  if (vValue.vt == VT_BSTR) return WriteStringField(pStream, vValue.bstrVal);
  return WriteDWord(pStream, vValue.ulVal);
}

inline HRESULT ReadValueField(IStream* pStream, VARIANT* pvValue) {
  QXFDT_CHECK(pStream != 0 && pvValue != 0, E_POINTER);
  VariantClear(pvValue);
  bool bKnown = false;
  const ULONGLONG ullStart = qx::atl::StreamPosition(pStream, &bKnown);
  VARTYPE vt = VT_EMPTY;
  HRESULT hRes = ReadVarType(pStream, &vt);
  if (SUCCEEDED(hRes) && !IsDataSetValueType(vt)) hRes = DISP_E_BADVARTYPE;
  if (SUCCEEDED(hRes)) {
    if (vt == VT_BSTR) {
      BSTR bs = nullptr;
      hRes = ReadStringField(pStream, &bs);
      if (SUCCEEDED(hRes)) {
        pvValue->vt = VT_BSTR;
        pvValue->bstrVal = bs;
      }
    } else {
      DWORD dw = 0;
      hRes = ReadDWord(pStream, &dw);
      if (SUCCEEDED(hRes)) {
        pvValue->vt = vt;
        pvValue->ulVal = dw;
      }
    }
  }
  if (FAILED(hRes) && bKnown) qx::atl::SeekTo(pStream, ullStart);
  return hRes;
}

// A value field read as a 32-bit unsigned number (a text converts).
inline HRESULT ReadValueFieldAsUI4(IStream* pStream, DWORD* pdw) {
  CComVariant vValue;
  HRESULT hRes = ReadValueField(pStream, &vValue);
  if (SUCCEEDED(hRes)) hRes = vValue.ChangeType(VT_UI4);
  if (FAILED(hRes)) return hRes;
  *pdw = vValue.ulVal;
  return S_OK;
}

// The stream's position, to go back to on failure; false when it cannot tell.
inline bool StreamStart(IStream* pStream, ULONGLONG* pullStart) {
  bool bKnown = false;
  *pullStart = qx::atl::StreamPosition(pStream, &bKnown);
  return bKnown;
}

}  // namespace qxfdt_detail
