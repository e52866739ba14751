// The exported VarXxxFromYyy functions, each a door into the Conv<> matrix.
#include <cwchar>
#include <cwctype>

#include "ole_convert.h"

namespace qx {

std::wstring IntToText(Int128 value) {
  UInt128 magnitude = static_cast<UInt128>(value < 0 ? -value : value);
  std::wstring text;
  do {
    text.insert(text.begin(), static_cast<wchar_t>(L'0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude);
  return value < 0 ? L"-" + text : text;
}

BSTR AllocText(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

namespace {

bool EqualsNoCase(const OLECHAR* psz, const wchar_t* word) {
  for (; *psz && *word; ++psz, ++word)
    if (std::towupper(*psz) != std::towupper(*word)) return false;
  return !*psz && !*word;
}

}  // namespace

// "True" and "False" in any case, the "#TRUE#" and "#FALSE#" of written
// files exactly so ("#False#" is no boolean), or any number (non-zero is
// true).
HRESULT BoolFromText(const OLECHAR* psz, const ConvCtx& c, VARIANT_BOOL* pOut) {
  if (!psz) return DISP_E_TYPEMISMATCH;
  if (EqualsNoCase(psz, L"True") || std::wcscmp(psz, L"#TRUE#") == 0) {
    *pOut = VARIANT_TRUE;
    return S_OK;
  }
  if (EqualsNoCase(psz, L"False") || std::wcscmp(psz, L"#FALSE#") == 0) {
    *pOut = VARIANT_FALSE;
    return S_OK;
  }
  ParsedNumber number;
  HRESULT hr = ParseNumberText(psz, OleLocaleFor(c.lcid, c.flags), number);
  double value = 0;
  if (SUCCEEDED(hr)) hr = ParsedToDouble(number, value);
  if (FAILED(hr)) return hr;
  *pOut = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT DecimalFromDouble(double value, int precision, DECIMAL* pOut) {
  if (!std::isfinite(value)) return DISP_E_OVERFLOW;
  ParsedNumber number;
  if (value != 0) {
    int exp10 = 0;
    SignificantDigits(value, precision, number.digits, exp10);
    number.bNegative = value < 0;
    number.exp10 = exp10 - static_cast<long>(number.digits.size()) + 1;
  }
  HRESULT hr = ParsedToDecimal(number, *pOut);
  if (SUCCEEDED(hr)) pOut->wReserved = 0;
  return hr;
}

// The value property of an object, converted as any VARIANT would be.
template <Kind K>
HRESULT FromDispatch(IDispatch* pdisp, LCID lcid, typename Conv<K>::Type* pOut) {
  if (!pOut) return E_INVALIDARG;
  VARIANT vSource, vResult;
  VariantInit(&vSource);
  V_VT(&vSource) = VT_DISPATCH;
  V_DISPATCH(&vSource) = pdisp;
  VariantInit(&vResult);
  HRESULT hr = VariantChangeTypeEx(&vResult, &vSource, lcid, 0, Conv<K>::vt);
  if (FAILED(hr)) return hr;
  if constexpr (K == Kind::DEC) {
    *pOut = V_DECIMAL(&vResult);
    pOut->wReserved = 0;
  } else {
    GetValue(vResult, *pOut);
  }
  return S_OK;
}

}  // namespace qx

using qx::Conv;
using qx::ConvCtx;
using qx::Int128;
using qx::Kind;

#define QX_CONV(K, method, value, ctx) (pOut ? Conv<Kind::K>::method(value, ctx, pOut) : E_INVALIDARG)

#define QX_DEFINE_VAR_FROM(T, name, K)                                                                      \
  HRESULT WINAPI Var##name##FromI1(CHAR v, T* pOut) { return QX_CONV(K, FromInt, Int128(v), {}); }         \
  HRESULT WINAPI Var##name##FromI2(SHORT v, T* pOut) { return QX_CONV(K, FromInt, Int128(v), {}); }        \
  HRESULT WINAPI Var##name##FromI4(LONG v, T* pOut) { return QX_CONV(K, FromInt, Int128(v), {}); }         \
  HRESULT WINAPI Var##name##FromI8(LONG64 v, T* pOut) { return QX_CONV(K, FromInt, Int128(v), {}); }       \
  HRESULT WINAPI Var##name##FromUI1(BYTE v, T* pOut) { return QX_CONV(K, FromInt, Int128(v), {}); }        \
  HRESULT WINAPI Var##name##FromUI2(USHORT v, T* pOut) { return QX_CONV(K, FromInt, Int128(v), {}); }      \
  HRESULT WINAPI Var##name##FromUI4(ULONG v, T* pOut) { return QX_CONV(K, FromInt, Int128(v), {}); }       \
  HRESULT WINAPI Var##name##FromUI8(ULONG64 v, T* pOut) { return QX_CONV(K, FromInt, Int128(v), {}); }     \
  HRESULT WINAPI Var##name##FromR4(FLOAT v, T* pOut) { return QX_CONV(K, FromR4, v, {}); }                 \
  HRESULT WINAPI Var##name##FromR8(DOUBLE v, T* pOut) { return QX_CONV(K, FromR8, v, {}); }                \
  HRESULT WINAPI Var##name##FromCy(CY v, T* pOut) { return QX_CONV(K, FromCy, v, {}); }                    \
  HRESULT WINAPI Var##name##FromDate(DATE v, T* pOut) { return QX_CONV(K, FromDate, v, {}); }              \
  HRESULT WINAPI Var##name##FromBool(VARIANT_BOOL v, T* pOut) { return QX_CONV(K, FromBool, v, {}); }      \
  HRESULT WINAPI Var##name##FromDec(const DECIMAL* v, T* pOut) {                                            \
    return v ? QX_CONV(K, FromDec, *v, {}) : E_INVALIDARG;                                                  \
  }                                                                                                         \
  HRESULT WINAPI Var##name##FromStr(const OLECHAR* s, LCID lcid, ULONG flags, T* pOut) {                    \
    return QX_CONV(K, FromStr, s, (ConvCtx{lcid, flags}));                                                  \
  }                                                                                                         \
  HRESULT WINAPI Var##name##FromDisp(IDispatch* p, LCID lcid, T* pOut) { return qx::FromDispatch<Kind::K>(p, lcid, pOut); }

extern "C" {
QX_DEFINE_VAR_FROM(CHAR, I1, I1)
QX_DEFINE_VAR_FROM(SHORT, I2, I2)
QX_DEFINE_VAR_FROM(LONG, I4, I4)
QX_DEFINE_VAR_FROM(LONG64, I8, I8)
QX_DEFINE_VAR_FROM(BYTE, UI1, UI1)
QX_DEFINE_VAR_FROM(USHORT, UI2, UI2)
QX_DEFINE_VAR_FROM(ULONG, UI4, UI4)
QX_DEFINE_VAR_FROM(ULONG64, UI8, UI8)
QX_DEFINE_VAR_FROM(FLOAT, R4, R4)
QX_DEFINE_VAR_FROM(DOUBLE, R8, R8)
QX_DEFINE_VAR_FROM(CY, Cy, CY)
QX_DEFINE_VAR_FROM(DATE, Date, DATE)
QX_DEFINE_VAR_FROM(VARIANT_BOOL, Bool, BOOL)
QX_DEFINE_VAR_FROM(DECIMAL, Dec, DEC)

#define QX_BSTR_CONV(method, value) \
  (pbstrOut ? Conv<Kind::BSTR>::method(value, ConvCtx{lcid, dwFlags}, pbstrOut) : E_INVALIDARG)

HRESULT WINAPI VarBstrFromI1(CHAR cIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromInt, Int128(cIn)); }
HRESULT WINAPI VarBstrFromI2(SHORT iVal, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromInt, Int128(iVal)); }
HRESULT WINAPI VarBstrFromI4(LONG lIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromInt, Int128(lIn)); }
HRESULT WINAPI VarBstrFromI8(LONG64 i64In, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromInt, Int128(i64In)); }
HRESULT WINAPI VarBstrFromUI1(BYTE bVal, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromInt, Int128(bVal)); }
HRESULT WINAPI VarBstrFromUI2(USHORT uiIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromInt, Int128(uiIn)); }
HRESULT WINAPI VarBstrFromUI4(ULONG ulIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromInt, Int128(ulIn)); }
HRESULT WINAPI VarBstrFromUI8(ULONG64 ui64In, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromInt, Int128(ui64In)); }
HRESULT WINAPI VarBstrFromR4(FLOAT fltIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromR4, fltIn); }
HRESULT WINAPI VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromR8, dblIn); }
HRESULT WINAPI VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromCy, cyIn); }
HRESULT WINAPI VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromDate, dateIn); }
HRESULT WINAPI VarBstrFromBool(VARIANT_BOOL boolIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) { return QX_BSTR_CONV(FromBool, boolIn); }
HRESULT WINAPI VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return pdecIn ? QX_BSTR_CONV(FromDec, *pdecIn) : E_INVALIDARG;
}
HRESULT WINAPI VarBstrFromDisp(IDispatch* pdispIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  (void)dwFlags;
  return qx::FromDispatch<Kind::BSTR>(pdispIn, lcid, pbstrOut);
}
}  // extern "C"
