// Raw elements: a value as a SAFEARRAY stores it (a BSTR element is the
// string pointer, a DECIMAL the 16-byte decimal, a VARIANT the whole
// VARIANT). Shared by the conversions and the streams.
#pragma once

#include <cstring>

#include "oleaut/oleauto.h"
#include "oleaut/value_size.h"

namespace qxfdt_detail {

// Room for any raw element.
union RawElement {
  CHAR cVal;
  BYTE bVal;
  SHORT iVal;
  USHORT uiVal;
  LONG lVal;
  ULONG ulVal;
  LONGLONG llVal;
  ULONGLONG ullVal;
  FLOAT fltVal;
  DOUBLE dblVal;
  CY cyVal;
  DATE date;
  VARIANT_BOOL boolVal;
  SCODE scode;
  DECIMAL decVal;
  BSTR bstrVal;
  IUnknown* punkVal;
  IDispatch* pdispVal;
  VARIANT varVal;
};

inline void ClearRawElement(RawElement* p) { std::memset(static_cast<void*>(p), 0, sizeof(RawElement)); }

// The byte size of a fixed-size scalar type, 0 for the others.
using qx::FixedValueSize;

// The value types of the conversions.
inline bool IsValueType(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
      return true;
    default:
      return false;
  }
}

inline bool IsPointerType(VARTYPE vt) { return vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH; }

// Where the raw value of a scalar VARIANT lies.
inline const void* ValuePointer(const VARIANT* pv) {
  return pv->vt == VT_DECIMAL ? static_cast<const void*>(&pv->decVal) : static_cast<const void*>(&pv->llVal);
}

// Copies a raw element of type vt; the copy owns what it refers to.
inline HRESULT CopyRawElement(const void* pIn, void* pOut, VARTYPE vt) {
  if (ULONG cb = FixedValueSize(vt)) {
    std::memcpy(pOut, pIn, cb);
    return S_OK;
  }
  switch (vt) {
    case VT_DECIMAL:
      std::memcpy(pOut, pIn, sizeof(DECIMAL));
      return S_OK;
    case VT_BSTR: {
      BSTR bsIn = *static_cast<const BSTR*>(pIn);
      BSTR bsOut = bsIn ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bsIn), SysStringByteLen(bsIn)) : nullptr;
      if (bsIn && !bsOut) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(pOut) = bsOut;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* p = *static_cast<IUnknown* const*>(pIn);
      if (p) p->AddRef();
      *static_cast<IUnknown**>(pOut) = p;
      return S_OK;
    }
    case VT_VARIANT:
      VariantInit(static_cast<VARIANT*>(pOut));
      return VariantCopy(static_cast<VARIANT*>(pOut), static_cast<const VARIANT*>(pIn));
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Releases what a raw element refers to.
inline void FreeRawElement(void* p, VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      SysFreeString(*static_cast<BSTR*>(p));
      *static_cast<BSTR*>(p) = nullptr;
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (IUnknown* pUnk = *static_cast<IUnknown**>(p)) pUnk->Release();
      *static_cast<IUnknown**>(p) = nullptr;
      break;
    case VT_VARIANT:
      VariantClear(static_cast<VARIANT*>(p));
      break;
    default:
      break;
  }
}

// What SafeArrayPutElement takes for an element: the pointer itself for
// texts and interfaces, the address of the value for the others.
inline void* PutArgument(void* pRaw, VARTYPE vt) { return IsPointerType(vt) ? *static_cast<void**>(pRaw) : pRaw; }

}  // namespace qxfdt_detail
