// VariantChangeType(Ex): the special sources and targets (empty, null,
// errors, objects, arrays) here; value types go through the Conv<> matrix.
#include <cstring>

#include "ole_convert.h"
#include "ole_variant.h"

namespace qx {

namespace {

template <Kind K>
HRESULT CoerceFrom(const VARIANT& s, const ConvCtx& c, typename Conv<K>::Type* o) {
  using C = Conv<K>;
  switch (s.vt) {
    case VT_EMPTY: return C::FromInt(0, c, o);
    case VT_I1: return C::FromInt(s.cVal, c, o);
    case VT_I2: return C::FromInt(s.iVal, c, o);
    case VT_I4:
    case VT_INT: return C::FromInt(s.lVal, c, o);
    case VT_I8: return C::FromInt(s.llVal, c, o);
    case VT_UI1: return C::FromInt(s.bVal, c, o);
    case VT_UI2: return C::FromInt(s.uiVal, c, o);
    case VT_UI4:
    case VT_UINT: return C::FromInt(s.ulVal, c, o);
    case VT_UI8: return C::FromInt(s.ullVal, c, o);
    case VT_R4: return C::FromR4(s.fltVal, c, o);
    case VT_R8: return C::FromR8(s.dblVal, c, o);
    case VT_DATE: return C::FromDate(s.date, c, o);
    case VT_CY: return C::FromCy(s.cyVal, c, o);
    case VT_DECIMAL: return C::FromDec(s.decVal, c, o);
    case VT_BOOL: return C::FromBool(s.boolVal, c, o);
    case VT_BSTR: return C::FromStr(s.bstrVal, c, o);
    default: return DISP_E_TYPEMISMATCH;
  }
}

template <Kind K>
HRESULT Store(VARIANT& result, const VARIANT& s, const ConvCtx& c, VARTYPE vt) {
  typename Conv<K>::Type value{};
  HRESULT hr = CoerceFrom<K>(s, c, &value);
  if (FAILED(hr)) return hr;
  if constexpr (K == Kind::DEC) {
    result.decVal = value;
  } else {
    PutValue(result, value);
  }
  result.vt = vt;
  return S_OK;
}

}  // namespace

HRESULT CoerceScalarTo(VARIANT& result, const VARIANT& src, LCID lcid, ULONG dwFlags, VARTYPE vt) {
  ConvCtx c{lcid, dwFlags};
  switch (vt) {
    case VT_I1: return Store<Kind::I1>(result, src, c, vt);
    case VT_I2: return Store<Kind::I2>(result, src, c, vt);
    case VT_I4:
    case VT_INT: return Store<Kind::I4>(result, src, c, vt);
    case VT_I8: return Store<Kind::I8>(result, src, c, vt);
    case VT_UI1: return Store<Kind::UI1>(result, src, c, vt);
    case VT_UI2: return Store<Kind::UI2>(result, src, c, vt);
    case VT_UI4:
    case VT_UINT: return Store<Kind::UI4>(result, src, c, vt);
    case VT_UI8: return Store<Kind::UI8>(result, src, c, vt);
    case VT_R4: return Store<Kind::R4>(result, src, c, vt);
    case VT_R8: return Store<Kind::R8>(result, src, c, vt);
    case VT_CY: return Store<Kind::CY>(result, src, c, vt);
    case VT_DATE: return Store<Kind::DATE>(result, src, c, vt);
    case VT_BOOL: return Store<Kind::BOOL>(result, src, c, vt);
    case VT_DECIMAL: return Store<Kind::DEC>(result, src, c, vt);
    case VT_BSTR: return Store<Kind::BSTR>(result, src, c, vt);
    default: return DISP_E_TYPEMISMATCH;
  }
}

namespace {

HRESULT Coerce(VARIANT& result, const VARIANT& s, LCID lcid, USHORT wFlags, VARTYPE vt);

// Targets VT_EMPTY and VT_NULL drop any value but an error code; a null
// is not empty.
HRESULT ToNothing(VARIANT& result, VARTYPE st, VARTYPE vt) {
  bool bValue = st <= VT_UINT && st != VT_ERROR && st != 15;
  if (!bValue || (st == VT_NULL && vt == VT_EMPTY)) return DISP_E_TYPEMISMATCH;
  result.vt = vt;
  return S_OK;
}

// Targets VT_UNKNOWN and VT_DISPATCH: only objects qualify, and nothing
// (VT_EMPTY) as a null VT_DISPATCH.
HRESULT ToInterface(VARIANT& result, const VARIANT& s, VARTYPE vt) {
  IUnknown* pUnk = nullptr;
  if (s.vt == VT_UNKNOWN || s.vt == VT_DISPATCH) {
    if (s.punkVal) {
      HRESULT hr = s.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                             reinterpret_cast<void**>(&pUnk));
      if (FAILED(hr)) return hr;
    }
  } else if (s.vt != VT_EMPTY || vt != VT_DISPATCH) {
    return DISP_E_TYPEMISMATCH;
  }
  result.punkVal = pUnk;
  result.vt = vt;
  return S_OK;
}

// Size in bytes of an integer type, negative for an unsigned one; 0 for
// other types.
int SignedWidth(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return 1;
    case VT_UI1: return -1;
    case VT_I2: return 2;
    case VT_UI2: return -2;
    case VT_I4:
    case VT_INT: return 4;
    case VT_UI4:
    case VT_UINT: return -4;
    case VT_I8: return 8;
    case VT_UI8: return -8;
    default: return 0;
  }
}

// Between a signed and an unsigned integer of one size the bits are kept
// without a range check (VT_I1 -1 is VT_UI1 255, VT_I4 -1 is VT_UI4
// 4294967295, VT_UI4 4294967295 is VT_I4 -1), as Windows' VariantChangeType
// does; the VarXxxFromYyy functions still check.
bool ReinterpretSign(VARIANT& result, const VARIANT& s, VARTYPE vt) {
  int width = SignedWidth(s.vt);
  if (!width || width != -SignedWidth(vt)) return false;
  result.llVal = 0;
  std::memcpy(&result.llVal, &s.llVal, static_cast<size_t>(width < 0 ? -width : width));
  result.vt = vt;
  return true;
}

// An object converts through its value property (DISPID_VALUE).
HRESULT FromObject(VARIANT& result, const VARIANT& s, LCID lcid, USHORT wFlags, VARTYPE vt) {
  if (s.vt != VT_DISPATCH || (wFlags & VARIANT_NOVALUEPROP)) return DISP_E_TYPEMISMATCH;
  if (!s.pdispVal) return DISP_E_BADVARTYPE;
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  VARIANT value, view;
  VariantInit(&value);
  HRESULT hr = s.pdispVal->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &params, &value, nullptr, nullptr);
  if (SUCCEEDED(hr)) hr = DerefVariant(value, view);
  // The value of a value is not looked up again.
  if (SUCCEEDED(hr)) hr = Coerce(result, view, lcid, wFlags | VARIANT_NOVALUEPROP, vt);
  VariantClear(&value);
  return hr;
}

HRESULT FromBoolToText(VARIANT& result, const VARIANT& s, LCID lcid, USHORT wFlags, ULONG dwFlags) {
  result.vt = VT_BSTR;
  if (wFlags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) return VarBstrFromBool(s.boolVal, lcid, dwFlags, &result.bstrVal);
  HRESULT hr = VarBstrFromI2(s.boolVal, lcid, dwFlags, &result.bstrVal);
  if (FAILED(hr)) result.vt = VT_EMPTY;
  return hr;
}

HRESULT Coerce(VARIANT& result, const VARIANT& s, LCID lcid, USHORT wFlags, VARTYPE vt) {
  VARTYPE st = s.vt;
  if (st == vt) return VariantCopy(&result, &s);
  if ((st | vt) & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  if (vt == VT_EMPTY || vt == VT_NULL) return ToNothing(result, st, vt);
  // A null or an error code converts to nothing else.
  if (st == VT_NULL || st == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return ToInterface(result, s, vt);
  if (st == VT_UNKNOWN || st == VT_DISPATCH) return FromObject(result, s, lcid, wFlags, vt);
  if (ReinterpretSign(result, s, vt)) return S_OK;
  ULONG dwFlags = (wFlags & VARIANT_NOUSEROVERRIDE) ? LOCALE_NOUSEROVERRIDE : 0;
  if (vt == VT_BSTR && st == VT_EMPTY) {
    result.bstrVal = SysAllocString(L"");
    result.vt = VT_BSTR;
    return result.bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  if (vt == VT_BSTR && st == VT_BOOL) return FromBoolToText(result, s, lcid, wFlags, dwFlags);
  if (wFlags & VARIANT_LOCALBOOL) dwFlags |= VAR_LOCALBOOL;
  if (wFlags & VARIANT_USE_NLS) dwFlags |= LOCALE_USE_NLS;
  return CoerceScalarTo(result, s, lcid, dwFlags, vt);
}

HRESULT ValidateTarget(VARTYPE vt) {
  if (vt & VT_BYREF) return DISP_E_BADVARTYPE;
  if (vt == VT_EMPTY || vt == VT_NULL) return S_OK;
  return ValidateVariantType(vt);
}

}  // namespace
}  // namespace qx

namespace {
constexpr LCID kUserDefaultLcid = 0x0400;
}

extern "C" {

HRESULT WINAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                   VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  HRESULT hr = qx::ValidateVariantType(pvarSrc->vt);
  if (FAILED(hr)) return hr;
  hr = qx::ValidateTarget(vt);
  if (FAILED(hr)) return hr;
  VARIANT view, result;
  hr = qx::DerefVariant(*pvarSrc, view);
  if (FAILED(hr)) return hr;
  VariantInit(&result);
  hr = qx::Coerce(result, view, lcid, wFlags, vt);
  if (FAILED(hr)) return hr;
  // Written only now: the destination may be the source.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}

HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, kUserDefaultLcid, wFlags, vt);
}

}  // extern "C"
