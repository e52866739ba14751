// Conversion of VARIANTs and of raw elements with the toolkit's own rules:
// empty texts read as zero, byte arrays travel as hex text, and a scalar
// converts into and out of an array of any element type.
#pragma once

#include <vector>

#include "qxFDT_HexText.h"
#include "qxFDT_RawElement.h"
#include "qxFDT_Trace.h"

namespace qxfdt_detail {

// One conversion target: the OLE Automation function of each source.
#define QXFDT_NUMERIC_TARGET(Name, T)                                                                    \
  struct STarget##Name {                                                                                 \
    typedef T type;                                                                                      \
    static HRESULT FromI1(CHAR v, LCID, ULONG, T* p) { return Var##Name##FromI1(v, p); }                 \
    static HRESULT FromI2(SHORT v, LCID, ULONG, T* p) { return Var##Name##FromI2(v, p); }                \
    static HRESULT FromI4(LONG v, LCID, ULONG, T* p) { return Var##Name##FromI4(v, p); }                 \
    static HRESULT FromUI1(BYTE v, LCID, ULONG, T* p) { return Var##Name##FromUI1(v, p); }               \
    static HRESULT FromUI2(USHORT v, LCID, ULONG, T* p) { return Var##Name##FromUI2(v, p); }             \
    static HRESULT FromUI4(ULONG v, LCID, ULONG, T* p) { return Var##Name##FromUI4(v, p); }              \
    static HRESULT FromR4(FLOAT v, LCID, ULONG, T* p) { return Var##Name##FromR4(v, p); }                \
    static HRESULT FromR8(DOUBLE v, LCID, ULONG, T* p) { return Var##Name##FromR8(v, p); }               \
    static HRESULT FromCy(CY v, LCID, ULONG, T* p) { return Var##Name##FromCy(v, p); }                   \
    static HRESULT FromDate(DATE v, LCID, ULONG, T* p) { return Var##Name##FromDate(v, p); }             \
    static HRESULT FromBool(VARIANT_BOOL v, LCID, ULONG, T* p) { return Var##Name##FromBool(v, p); }     \
    static HRESULT FromDec(const DECIMAL* v, LCID, ULONG, T* p) { return Var##Name##FromDec(v, p); }     \
    static HRESULT FromStr(BSTR v, LCID l, ULONG f, T* p) { return Var##Name##FromStr(v, l, f, p); }     \
    static HRESULT FromDisp(IDispatch* v, LCID l, ULONG, T* p) { return Var##Name##FromDisp(v, l, p); } \
  }

// The generated wrappers give every source the same four-argument form, so ConvertRawTo can call
// any target alike. The numeric targets drop the locale and flags, except that FromStr passes on
// both and FromDisp passes on the locale.
QXFDT_NUMERIC_TARGET(I1, CHAR);
QXFDT_NUMERIC_TARGET(I2, SHORT);
QXFDT_NUMERIC_TARGET(I4, LONG);
QXFDT_NUMERIC_TARGET(UI1, BYTE);
QXFDT_NUMERIC_TARGET(UI2, USHORT);
QXFDT_NUMERIC_TARGET(UI4, ULONG);
QXFDT_NUMERIC_TARGET(R4, FLOAT);
QXFDT_NUMERIC_TARGET(R8, DOUBLE);
QXFDT_NUMERIC_TARGET(Cy, CY);
QXFDT_NUMERIC_TARGET(Date, DATE);
QXFDT_NUMERIC_TARGET(Bool, VARIANT_BOOL);
QXFDT_NUMERIC_TARGET(Dec, DECIMAL);
#undef QXFDT_NUMERIC_TARGET

// Written out by hand because the VarBstrFrom functions take the locale and flags for every
// source, which the macro's wrappers would drop. The member names and signatures match the numeric
// targets, so ConvertRawTo accepts this type too. Each BSTR produced is a new allocation that the
// caller must free.
struct STargetBstr {
  typedef BSTR type;
  static HRESULT FromI1(CHAR v, LCID l, ULONG f, BSTR* p) { return VarBstrFromI1(v, l, f, p); }
  static HRESULT FromI2(SHORT v, LCID l, ULONG f, BSTR* p) { return VarBstrFromI2(v, l, f, p); }
  static HRESULT FromI4(LONG v, LCID l, ULONG f, BSTR* p) { return VarBstrFromI4(v, l, f, p); }
  static HRESULT FromUI1(BYTE v, LCID l, ULONG f, BSTR* p) { return VarBstrFromUI1(v, l, f, p); }
  static HRESULT FromUI2(USHORT v, LCID l, ULONG f, BSTR* p) { return VarBstrFromUI2(v, l, f, p); }
  static HRESULT FromUI4(ULONG v, LCID l, ULONG f, BSTR* p) { return VarBstrFromUI4(v, l, f, p); }
  static HRESULT FromR4(FLOAT v, LCID l, ULONG f, BSTR* p) { return VarBstrFromR4(v, l, f, p); }
  static HRESULT FromR8(DOUBLE v, LCID l, ULONG f, BSTR* p) { return VarBstrFromR8(v, l, f, p); }
  static HRESULT FromCy(CY v, LCID l, ULONG f, BSTR* p) { return VarBstrFromCy(v, l, f, p); }
  static HRESULT FromDate(DATE v, LCID l, ULONG f, BSTR* p) { return VarBstrFromDate(v, l, f, p); }
  static HRESULT FromBool(VARIANT_BOOL v, LCID l, ULONG f, BSTR* p) { return VarBstrFromBool(v, l, f, p); }
  static HRESULT FromDec(const DECIMAL* v, LCID l, ULONG f, BSTR* p) { return VarBstrFromDec(v, l, f, p); }
  static HRESULT FromStr(BSTR, LCID, ULONG, BSTR*) { return DISP_E_TYPEMISMATCH; }  // equal types copy
  static HRESULT FromDisp(IDispatch* v, LCID l, ULONG f, BSTR* p) { return VarBstrFromDisp(v, l, f, p); }
};

// Converts a raw element of type vtIn into the target's type.
template <class Target>
HRESULT ConvertRawTo(const void* pIn, VARTYPE vtIn, LCID lcid, ULONG dwFlags, void* pOut) {
  // pIn and pOut point at bare values, not at VARIANTs. pOut must be large and aligned enough for
  // Target::type, which is 2 bytes for STargetI2 but 16 for STargetDec.
  typename Target::type* p = static_cast<typename Target::type*>(pOut);
  // vtIn alone decides how the bytes at pIn are read, so it must name the type really stored
  // there. VT_INT, VT_UINT, VT_I8 and VT_UI8 have no case here and end in DISP_E_TYPEMISMATCH.
  switch (vtIn) {
    case VT_I1: return Target::FromI1(*static_cast<const CHAR*>(pIn), lcid, dwFlags, p);
    case VT_I2: return Target::FromI2(*static_cast<const SHORT*>(pIn), lcid, dwFlags, p);
    case VT_I4: return Target::FromI4(*static_cast<const LONG*>(pIn), lcid, dwFlags, p);
    case VT_UI1: return Target::FromUI1(*static_cast<const BYTE*>(pIn), lcid, dwFlags, p);
    case VT_UI2: return Target::FromUI2(*static_cast<const USHORT*>(pIn), lcid, dwFlags, p);
    case VT_UI4: return Target::FromUI4(*static_cast<const ULONG*>(pIn), lcid, dwFlags, p);
    case VT_R4: return Target::FromR4(*static_cast<const FLOAT*>(pIn), lcid, dwFlags, p);
    case VT_R8: return Target::FromR8(*static_cast<const DOUBLE*>(pIn), lcid, dwFlags, p);
    case VT_CY: return Target::FromCy(*static_cast<const CY*>(pIn), lcid, dwFlags, p);
    case VT_DATE: return Target::FromDate(*static_cast<const DATE*>(pIn), lcid, dwFlags, p);
    case VT_BOOL: return Target::FromBool(*static_cast<const VARIANT_BOOL*>(pIn), lcid, dwFlags, p);
    case VT_DECIMAL: return Target::FromDec(static_cast<const DECIMAL*>(pIn), lcid, dwFlags, p);
    case VT_BSTR: return Target::FromStr(*static_cast<const BSTR*>(pIn), lcid, dwFlags, p);
    case VT_DISPATCH: return Target::FromDisp(*static_cast<IDispatch* const*>(pIn), lcid, dwFlags, p);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// The destination VARIANT receives a VARIANT of the source's own type.
inline HRESULT WrapRawInVariant(const void* pIn, VARTYPE vtIn, VARIANT* pvOut) {
  // VariantInit overwrites without releasing, so pvOut must not own anything on entry. It also
  // fixes the result for the next test: a source type that cannot be wrapped yields VT_EMPTY with
  // S_OK, not an error.
  VariantInit(pvOut);
  if (!IsValueType(vtIn) && vtIn != VT_DISPATCH) return S_OK;
  if (vtIn == VT_DECIMAL) {
    pvOut->decVal = *static_cast<const DECIMAL*>(pIn);
    pvOut->vt = VT_DECIMAL;  // after the value: the decimal overlays the type field
    return S_OK;
  }
  // The type word is set only once the copy has succeeded. After a failure pvOut is still
  // VT_EMPTY, and clearing it later cannot release a value that was never stored.
  HRESULT hRes = CopyRawElement(pIn, &pvOut->llVal, vtIn);
  if (SUCCEEDED(hRes)) pvOut->vt = vtIn;
  return hRes;
}

// Text conversions take the flags without their three lowest bits, and
// LOCALE_NOUSEROVERRIDE for VARIANT_NOUSEROVERRIDE.
inline ULONG TextConversionFlags(ULONG dwFlags) {
  // The VARIANT_ flags and the flags of the text functions use different bits, so the override
  // request is translated instead of passed through. For example, 0x0C loses its bit 0x04 and
  // becomes 0x08 combined with LOCALE_NOUSEROVERRIDE.
  return (dwFlags & ~7u) | ((dwFlags & VARIANT_NOUSEROVERRIDE) ? static_cast<ULONG>(LOCALE_NOUSEROVERRIDE) : 0u);
}

}  // namespace qxfdt_detail

// Converts one raw element. A converted text or interface belongs to the caller.
inline HRESULT ConvertBetweenVarTypes(const void* pIn, void* pOut, VARTYPE vtIn, VARTYPE vtOut, LCID lcid,
                                      ULONG dwFlags) {
  using namespace qxfdt_detail;
  QXFDT_TRACE_METHOD(L"ConvertBetweenVarTypes");
  if (!pIn || !pOut) return E_INVALIDARG;
  // Equal types are copied before any dispatch, which is why STargetBstr::FromStr can refuse its
  // input: a text to text request does not get that far.
  if (vtIn == vtOut) return CopyRawElement(pIn, pOut, vtIn);
  if (vtIn == VT_BSTR || vtOut == VT_BSTR) dwFlags = TextConversionFlags(dwFlags);
  if (vtOut == VT_VARIANT) return WrapRawInVariant(pIn, vtIn, static_cast<VARIANT*>(pOut));
  // ConvertRawTo has no VT_INT case, so this one pair is served here. VT_INT to VT_R8, for
  // instance, still ends in DISP_E_TYPEMISMATCH.
  if (vtOut == VT_I4 && vtIn == VT_INT) {
    *static_cast<LONG*>(pOut) = *static_cast<const INT*>(pIn);
    return S_OK;
  }
  // The target type picks the template and ConvertRawTo then picks the source, so a new target
  // needs a struct and a case here, while a new source needs a member in every target struct and a
  // case there.
  switch (vtOut) {
    case VT_I1: return ConvertRawTo<STargetI1>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_I2: return ConvertRawTo<STargetI2>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_I4: return ConvertRawTo<STargetI4>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_UI1: return ConvertRawTo<STargetUI1>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_UI2: return ConvertRawTo<STargetUI2>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_UI4: return ConvertRawTo<STargetUI4>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_R4: return ConvertRawTo<STargetR4>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_R8: return ConvertRawTo<STargetR8>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_CY: return ConvertRawTo<STargetCy>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_DATE: return ConvertRawTo<STargetDate>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_BOOL: return ConvertRawTo<STargetBool>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_DECIMAL: return ConvertRawTo<STargetDec>(pIn, vtIn, lcid, dwFlags, pOut);
    case VT_BSTR: return ConvertRawTo<STargetBstr>(pIn, vtIn, lcid, dwFlags, pOut);
    default: return DISP_E_TYPEMISMATCH;
  }
}

namespace qxfdt_detail {

// The bounds of every dimension, first dimension first.
inline std::vector<SAFEARRAYBOUND> ArrayBounds(SAFEARRAY* psa) {
  // SafeArrayGetLBound and SafeArrayGetUBound count dimensions from 1, hence d + 1. The resulting
  // order, first dimension first, is the one SafeArrayCreate expects and the one NextIndex walks.
  std::vector<SAFEARRAYBOUND> bounds(psa->cDims);
  for (UINT d = 0; d < psa->cDims; ++d) {
    LONG lLower = 0, lUpper = -1;
    SafeArrayGetLBound(psa, d + 1, &lLower);
    SafeArrayGetUBound(psa, d + 1, &lUpper);
    bounds[d].lLbound = lLower;
    // The subtraction is done in 64 bits because the distance between two LONG bounds can exceed a
    // LONG. Bounds -2 and 3 give 6 elements; an empty dimension has its upper bound one below the
    // lower and gives 0.
    bounds[d].cElements = static_cast<ULONG>(static_cast<LONGLONG>(lUpper) - lLower + 1);
  }
  return bounds;
}

// Advances the index vector, first dimension fastest; false after the last.
inline bool NextIndex(std::vector<LONG>& index, const std::vector<SAFEARRAYBOUND>& bounds) {
  // Works like an odometer: a dimension at its end is reset to its lower bound and the next one is
  // advanced. With bounds 0..1 and 1..2 the order is (0,1), (1,1), (0,2), (1,2), and then false
  // with the index back at (0,1).
  for (size_t d = 0; d < index.size(); ++d) {
    // Compared in 64 bits, since lower bound plus count may pass the largest LONG: a single
    // element at 2147483647 gives the limit 2147483648.
    if (static_cast<LONGLONG>(index[d]) + 1 < static_cast<LONGLONG>(bounds[d].lLbound) + bounds[d].cElements) {
      ++index[d];
      return true;
    }
    index[d] = bounds[d].lLbound;
  }
  return false;
}

// Converts the element at one index of psa into psaNew.
inline HRESULT ConvertArrayElement(SAFEARRAY* psa, SAFEARRAY* psaNew, LONG* pIndex, VARTYPE vtFrom, VARTYPE vtTo) {
  RawElement in, out;
  ClearRawElement(&in);
  ClearRawElement(&out);
  // SafeArrayGetElement hands out a copy of a text and a new reference to an interface, so the
  // element read here has to be released once it is converted, whether or not the conversion
  // worked.
  HRESULT hRes = SafeArrayGetElement(psa, pIndex, &in);
  if (FAILED(hRes)) return hRes;
  hRes = ConvertBetweenVarTypes(&in, &out, vtFrom, vtTo, 0, 0);
  FreeRawElement(&in, vtFrom);
  if (FAILED(hRes)) return hRes;
  // SafeArrayPutElement stores its own copy of a text or its own reference, so the local value is
  // freed afterwards on success and on failure alike.
  hRes = SafeArrayPutElement(psaNew, pIndex, PutArgument(&out, vtTo));
  FreeRawElement(&out, vtTo);
  return hRes;
}

}  // namespace qxfdt_detail

// A new array of element type vtTo with the dimensions and bounds of psa,
// each element converted (locale 0, no flags).
inline HRESULT ConvertSafeArray(SAFEARRAY* psa, SAFEARRAY** ppsaOut, VARTYPE vtFrom, VARTYPE vtTo, LCID lcid,
                                ULONG dwFlags) {
  using namespace qxfdt_detail;
  QXFDT_TRACE_METHOD(L"ConvertSafeArray");
  (void)lcid;
  (void)dwFlags;
  // An array without dimensions is refused because the index vector would be empty and
  // SafeArrayGetElement would have no position to read.
  if (!psa || !ppsaOut || psa->cDims == 0) return E_INVALIDARG;
  *ppsaOut = nullptr;
  std::vector<SAFEARRAYBOUND> bounds = ArrayBounds(psa);
  // The new array gets the same bounds as the source, so one index vector addresses the matching
  // element in both.
  SAFEARRAY* psaNew = SafeArrayCreate(vtTo, psa->cDims, bounds.data());
  if (!psaNew) return E_OUTOFMEMORY;
  ULONGLONG nTotal = 1;
  std::vector<LONG> index(psa->cDims);
  for (UINT d = 0; d < psa->cDims; ++d) {
    nTotal *= bounds[d].cElements;
    index[d] = bounds[d].lLbound;
  }
  // The loop reads an element before it tests for the end, so it must not start when any dimension
  // is empty. Dimensions of 2 and 3 give a total of 6; 2 and 0 give 0, and an empty array of the
  // same shape is returned.
  if (nTotal > 0) {
    do {
      HRESULT hRes = ConvertArrayElement(psa, psaNew, index.data(), vtFrom, vtTo);
      if (FAILED(hRes)) {
        // Destroying the array also releases the elements already converted. The caller's pointer
        // stays null, because it is set only after the last element.
        SafeArrayDestroy(psaNew);
        return hRes;
      }
    } while (NextIndex(index, bounds));
  }
  *ppsaOut = psaNew;
  return S_OK;
}

namespace qxfdt_detail {

// Moves a finished array into the destination, releasing its old value.
inline HRESULT StoreArray(VARIANT* pvDest, SAFEARRAY* psa, VARTYPE vtElement) {
  // Takes ownership of psa in every case: it ends up in pvDest or is destroyed here, so callers
  // must not touch it after the call. The clear can fail, for instance when the old value is a
  // locked array.
  HRESULT hRes = VariantClear(pvDest);
  if (FAILED(hRes)) {
    SafeArrayDestroy(psa);
    return hRes;
  }
  pvDest->vt = static_cast<VARTYPE>(VT_ARRAY | vtElement);
  pvDest->parray = psa;
  return S_OK;
}

// Moves a finished raw element of type vt into the destination.
inline HRESULT StoreRaw(VARIANT* pvDest, RawElement* pRaw, VARTYPE vt) {
  // Ownership of the raw element passes in here just as with StoreArray. Its text or interface
  // pointer is moved, not copied, so a caller that freed it after success would leave pvDest
  // dangling.
  HRESULT hRes = VariantClear(pvDest);
  if (FAILED(hRes)) {
    FreeRawElement(pRaw, vt);
    return hRes;
  }
  if (vt == VT_DECIMAL) {
    pvDest->decVal = pRaw->decVal;
  } else {
    std::memcpy(&pvDest->llVal, pRaw, sizeof(pvDest->llVal));  // every scalar fits in 8 bytes
  }
  // Set last, because assigning decVal overwrites the bytes that hold the type word.
  pvDest->vt = vt;
  return S_OK;
}

// The ranges rely on the numeric order of the VARTYPE constants: VT_I2 to VT_DATE also takes in
// VT_R4, VT_R8 and VT_CY, and VT_I1 to VT_UINT takes in the 64-bit integers. VT_DECIMAL lies
// outside both, so an empty text bound for it goes on to the ordinary conversion.
inline bool IsNumericOrBoolean(VARTYPE vt) {
  return (vt >= VT_I2 && vt <= VT_DATE) || vt == VT_BOOL || (vt >= VT_I1 && vt <= VT_UINT);
}

// The empty text: zero, false, or an array of VARIANTs with no elements.
inline HRESULT ConvertEmptyText(VARIANT* pvDest, VARTYPE vt, bool* pbDone) {
  *pbDone = true;
  // pbDone stays true on the failure paths as well, so the caller returns that error instead of
  // trying another conversion.
  if (IsNumericOrBoolean(vt)) {
    HRESULT hRes = VariantClear(pvDest);
    if (FAILED(hRes)) return hRes;
    std::memset(&pvDest->llVal, 0, sizeof(pvDest->llVal));
    pvDest->vt = vt;
    return S_OK;
  }
  if (vt == (VT_ARRAY | VT_VARIANT)) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    if (!psa) return E_OUTOFMEMORY;
    return StoreArray(pvDest, psa, VT_VARIANT);
  }
  *pbDone = false;
  return S_OK;
}

// A scalar into a one-element array (lower bound 0) of vtElement.
inline HRESULT ScalarToArray(VARIANT* pvDest, const VARIANT* pvSrc, VARTYPE vtElement, LCID lcid, ULONG dwFlags) {
  if (!IsValueType(pvSrc->vt) && pvSrc->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  RawElement out;
  ClearRawElement(&out);
  // The value is converted before pvDest is changed, so source and destination may be the same
  // VARIANT. A VT_I4 of 7 aimed at VT_ARRAY|VT_R8 becomes a one-element array holding 7.0 at index
  // 0.
  HRESULT hRes = ConvertBetweenVarTypes(ValuePointer(pvSrc), &out, pvSrc->vt, vtElement, lcid, dwFlags);
  if (FAILED(hRes)) return hRes;
  SAFEARRAY* psa = SafeArrayCreateVector(vtElement, 0, 1);
  if (!psa) {
    FreeRawElement(&out, vtElement);
    return E_OUTOFMEMORY;
  }
  LONG lIndex = 0;
  hRes = SafeArrayPutElement(psa, &lIndex, PutArgument(&out, vtElement));
  FreeRawElement(&out, vtElement);
  if (FAILED(hRes)) {
    SafeArrayDestroy(psa);
    return hRes;
  }
  return StoreArray(pvDest, psa, vtElement);
}

// The target is an array type.
inline HRESULT ConvertToArray(VARIANT* pvDest, const VARIANT* pvSrc, VARTYPE vt, LCID lcid, ULONG dwFlags) {
  VARTYPE vtElement = static_cast<VARTYPE>(vt & ~VT_ARRAY);
  // No value becomes an array with no elements, not an array holding one empty element.
  if (pvSrc->vt == VT_EMPTY || pvSrc->vt == VT_NULL) {
    SAFEARRAY* psa = SafeArrayCreateVector(vtElement, 0, 0);
    if (!psa) return E_OUTOFMEMORY;
    return StoreArray(pvDest, psa, vtElement);
  }
  if (pvSrc->vt & VT_ARRAY) {
    SAFEARRAY* psaNew = nullptr;
    // ConvertSafeArray builds a separate array, so the source's array is still whole when
    // StoreArray clears pvDest, even if both are one VARIANT.
    HRESULT hRes = ConvertSafeArray(pvSrc->parray, &psaNew, static_cast<VARTYPE>(pvSrc->vt & ~VT_ARRAY), vtElement,
                                    lcid, dwFlags);
    if (FAILED(hRes)) return hRes;
    return StoreArray(pvDest, psaNew, vtElement);
  }
  return ScalarToArray(pvDest, pvSrc, vtElement, lcid, dwFlags);
}

// An array source into a scalar target: its first element.
inline HRESULT ConvertFirstElement(VARIANT* pvDest, const VARIANT* pvSrc, VARTYPE vt, LCID lcid, ULONG dwFlags) {
  SAFEARRAY* psa = pvSrc->parray;
  if (!psa) return E_POINTER;
  if (psa->cDims == 0) return E_INVALIDARG;
  if (!IsValueType(vt)) return DISP_E_TYPEMISMATCH;
  std::vector<LONG> index(psa->cDims);
  // The first element sits at the lower bound of each dimension, which need not be 0: an array
  // with bounds 1..5 is read at index 1.
  for (UINT d = 0; d < psa->cDims; ++d) SafeArrayGetLBound(psa, d + 1, &index[d]);
  VARTYPE vtElement = static_cast<VARTYPE>(pvSrc->vt & ~VT_ARRAY);
  RawElement in, out;
  ClearRawElement(&in);
  ClearRawElement(&out);
  // An array with no elements has nothing at this index, so the call fails and its error is
  // returned with pvDest unchanged.
  HRESULT hRes = SafeArrayGetElement(psa, index.data(), &in);
  if (FAILED(hRes)) return hRes;
  hRes = ConvertBetweenVarTypes(&in, &out, vtElement, vt, lcid, dwFlags);
  FreeRawElement(&in, vtElement);
  if (FAILED(hRes)) return hRes;
  return StoreRaw(pvDest, &out, vt);
}

// A date through its serial number.
inline HRESULT ConvertDateThroughDouble(VARIANT* pvDest, const VARIANT* pvSrc, LCID lcid, USHORT wFlags) {
  // The temporary keeps the source intact until its number is known, so pvDest may be pvSrc. A
  // source that reads as 45000.5 gives noon on 15 March 2023.
  VARIANT vDouble;
  VariantInit(&vDouble);
  HRESULT hRes = VariantChangeTypeEx(&vDouble, pvSrc, lcid, wFlags, VT_R8);
  if (SUCCEEDED(hRes)) hRes = VariantChangeTypeEx(pvDest, &vDouble, lcid, wFlags, VT_DATE);
  VariantClear(&vDouble);
  return SUCCEEDED(hRes) ? S_OK : hRes;
}

}  // namespace qxfdt_detail

// Converts pvSrc into pvDest (which may be the same VARIANT) as type vt.
inline HRESULT ConvertVariantType(VARIANT* pvDest, VARIANT* pvSrc, VARTYPE vt, LCID lcid, USHORT wFlags) {
  using namespace qxfdt_detail;
  QXFDT_TRACE_METHOD(L"ConvertVariantType");
  if (!pvDest || !pvSrc) return E_INVALIDARG;
  // Compares the whole type word, so an array request matches only an array of the same element
  // type. Copying onto itself is skipped.
  if (pvSrc->vt == vt) return pvDest == pvSrc ? S_OK : VariantCopy(pvDest, pvSrc);
  // SysStringLen gives 0 for a null BSTR, so null and empty texts are treated alike. A text of one
  // blank has length 1 and takes the ordinary route.
  if (pvSrc->vt == VT_BSTR && SysStringLen(pvSrc->bstrVal) == 0) {
    bool bDone = false;
    HRESULT hRes = ConvertEmptyText(pvDest, vt, &bDone);
    if (bDone) return hRes;
  }
  // The two hex cases stand ahead of VariantChangeTypeEx so that the toolkit's form of a byte
  // array applies whatever that function would do. In both, the new value is complete before the
  // destination is cleared, which allows converting in place.
  if (vt == VT_BSTR && pvSrc->vt == (VT_ARRAY | VT_UI1)) {
    BSTR bsHex = nullptr;
    HRESULT hRes = ByteArrayToHexBstr(pvSrc, &bsHex, false);
    if (FAILED(hRes)) return hRes;
    RawElement raw;
    raw.bstrVal = bsHex;
    return StoreRaw(pvDest, &raw, VT_BSTR);
  }
  if (vt == (VT_ARRAY | VT_UI1) && pvSrc->vt == VT_BSTR) {
    VARIANT vBytes;
    VariantInit(&vBytes);
    HRESULT hRes = HexBstrToByteArray(&vBytes, pvSrc->bstrVal, true);
    if (FAILED(hRes)) return hRes;
    return StoreArray(pvDest, vBytes.parray, VT_UI1);
  }
  // Only the low five flag bits go to VariantChangeTypeEx, so 0x25 is passed as 0x05. The array
  // fallbacks below receive wFlags unmasked.
  const USHORT wChangeFlags = static_cast<USHORT>(wFlags & 0x1F);
  HRESULT hRes = VariantChangeTypeEx(pvDest, pvSrc, lcid, wChangeFlags, vt);
  if (SUCCEEDED(hRes)) return hRes;
  // The fallbacks run only after the system conversion has failed, and they read pvSrc again. The
  // array target is tested first, so array to array converts every element; only an array aimed at
  // a scalar is reduced to its first element.
  if (vt & VT_ARRAY) return ConvertToArray(pvDest, pvSrc, vt, lcid, wFlags);
  if (pvSrc->vt & VT_ARRAY) return ConvertFirstElement(pvDest, pvSrc, vt, lcid, wFlags);
  if (vt == VT_DATE && SUCCEEDED(ConvertDateThroughDouble(pvDest, pvSrc, lcid, wChangeFlags))) return S_OK;
  // When the detour through a double fails too, the caller gets the error of the first, direct
  // attempt.
  return hRes;
}
