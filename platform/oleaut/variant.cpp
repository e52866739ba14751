// VARIANT lifetime and copies. A VT_BYREF variant owns nothing; every other
// one owns its text, its array and one reference on its interface.
#include <cstring>

#include "ole_variant.h"

namespace qx {

namespace {

bool IsValidBase(VARTYPE base) {
  return (base <= VT_DECIMAL && base != 15) || (base >= VT_I1 && base <= VT_UINT) || base == VT_RECORD;
}

}  // namespace

HRESULT ValidateVariantType(VARTYPE vt) {
  if (vt & (VT_VECTOR | VT_RESERVED)) return DISP_E_BADVARTYPE;
  VARTYPE base = vt & VT_TYPEMASK;
  if (!IsValidBase(base)) return DISP_E_BADVARTYPE;
  bool bIndirect = (vt & (VT_ARRAY | VT_BYREF)) != 0;
  if (bIndirect && (base == VT_EMPTY || base == VT_NULL)) return DISP_E_BADVARTYPE;
  if (!bIndirect && base == VT_VARIANT) return DISP_E_BADVARTYPE;
  return S_OK;
}

ULONG ValueSize(VARTYPE base) {
  if (ULONG cb = FixedValueSize(base)) return cb;
  switch (base) {
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
  }
}

HRESULT DerefVariant(const VARIANT& src, VARIANT& view) {
  view = src;
  if (!(src.vt & VT_BYREF)) return S_OK;
  if (!src.byref) return E_INVALIDARG;
  VARTYPE vt = src.vt & ~VT_BYREF;
  if (vt == VT_VARIANT) {
    const VARIANT& inner = *src.pvarVal;
    if (inner.vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
    return DerefVariant(inner, view);
  }
  std::memset(&view, 0, sizeof(view));
  if (vt == VT_DECIMAL) {
    view.decVal = *src.pdecVal;
  } else {
    ULONG cb = (vt & VT_ARRAY) ? sizeof(SAFEARRAY*) : ValueSize(vt);
    if (!cb) return DISP_E_BADVARTYPE;
    std::memcpy(&view.llVal, src.byref, cb);
  }
  view.vt = vt;
  return S_OK;
}

}  // namespace qx

using qx::ValidateVariantType;

extern "C" {

void WINAPI VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  HRESULT hr = ValidateVariantType(pvarg->vt);
  if (FAILED(hr)) return hr;
  if (!(pvarg->vt & VT_BYREF)) {
    if (pvarg->vt & VT_ARRAY) {
      hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) return hr;
    } else if (pvarg->vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal) {
      pvarg->punkVal->Release();
    }
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  HRESULT hr = ValidateVariantType(pvargSrc->vt);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  std::memcpy(static_cast<void*>(pvargDest), pvargSrc, sizeof(VARIANT));
  VARTYPE vt = pvargSrc->vt;
  if (vt & VT_BYREF) return S_OK;
  if ((vt & VT_ARRAY) && pvargSrc->parray) {
    hr = SafeArrayCopy(pvargSrc->parray, &pvargDest->parray);
  } else if (vt == VT_BSTR && pvargSrc->bstrVal) {
    pvargDest->bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                               SysStringByteLen(pvargSrc->bstrVal));
    if (!pvargDest->bstrVal) hr = E_OUTOFMEMORY;
  } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvargSrc->punkVal) {
    pvargSrc->punkVal->AddRef();
  }
  if (FAILED(hr)) pvargDest->vt = VT_EMPTY;
  return hr;
}

HRESULT WINAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  HRESULT hr = ValidateVariantType(pvargSrc->vt);
  if (FAILED(hr)) return hr;
  VARIANT view, copy;
  hr = qx::DerefVariant(*pvargSrc, view);
  if (FAILED(hr)) return hr;
  VariantInit(&copy);
  hr = VariantCopy(&copy, &view);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvarDest = copy;
  return S_OK;
}

}  // extern "C"
