// Comparisons of VARIANTs and BSTRs, and BSTR concatenation. Numbers
// compare by value whatever their types; texts compare as words do, by
// letters first and their case after (NORM_IGNORECASE drops the case); a
// number sorts before a text.
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <locale.h>

#include "ole_number.h"
#include "ole_variant.h"

namespace qx {
namespace {

locale_t TextLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// One character's place in a text comparison: symbols before digits before
// letters, a letter by its small form, and its case apart. NUL carries no
// weight at all.
struct Weight {
  int group = 0;  // 0 symbol, 1 digit, 2 letter
  wint_t primary = 0;
  bool bUpper = false;
};

Weight WeightOf(wchar_t c) {
  Weight w;
  const locale_t locale = TextLocale();
  const auto wc = static_cast<wint_t>(c);
  bool bLetter, bDigit = c >= L'0' && c <= L'9';
  if (locale) {
    bLetter = iswalpha_l(wc, locale) != 0;
    w.primary = towlower_l(wc, locale);
    w.bUpper = w.primary != wc;
  } else {
    bLetter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    w.bUpper = c >= L'A' && c <= L'Z';
    w.primary = w.bUpper ? wc + 0x20 : wc;
  }
  w.group = bLetter ? 2 : bDigit ? 1 : 0;
  return w;
}

// The next character of a text that carries a weight, from i on; false at
// the end.
bool NextWeighed(BSTR text, UINT cch, UINT& i, Weight& w) {
  while (i < cch && text[i] == L'\0') ++i;
  if (i == cch) return false;
  w = WeightOf(text[i++]);
  return true;
}

HRESULT Order(int sign) { return sign < 0 ? VARCMP_LT : sign > 0 ? VARCMP_GT : VARCMP_EQ; }

enum class Class { kEmpty, kText, kInteger, kReal, kExact };

struct Operand {
  VARTYPE vt = VT_EMPTY;
  Class cls = Class::kEmpty;
  Int128 integer = 0;
  double real = 0;
  DecParts exact;
  BSTR text = nullptr;
};

HRESULT Classify(const VARIANT& v, Operand& op) {
  op.vt = v.vt;
  switch (v.vt) {
    case VT_EMPTY: op.cls = Class::kEmpty; return S_OK;
    case VT_BSTR: op.cls = Class::kText; op.text = v.bstrVal; return S_OK;
    case VT_I1: op.integer = v.cVal; break;
    case VT_I2: op.integer = v.iVal; break;
    case VT_BOOL: op.integer = v.boolVal; break;
    case VT_I4:
    case VT_INT: op.integer = v.lVal; break;
    case VT_I8: op.integer = v.llVal; break;
    case VT_UI1: op.integer = v.bVal; break;
    case VT_UI2: op.integer = v.uiVal; break;
    case VT_UI4:
    case VT_UINT: op.integer = v.ulVal; break;
    case VT_UI8: op.integer = v.ullVal; break;
    case VT_R4: op.cls = Class::kReal; op.real = v.fltVal; return S_OK;
    case VT_R8: op.cls = Class::kReal; op.real = v.dblVal; return S_OK;
    case VT_DATE: op.cls = Class::kReal; op.real = v.date; return S_OK;
    case VT_CY:
      op.cls = Class::kExact;
      op.exact.bNegative = v.cyVal.int64 < 0;
      op.exact.scale = 4;
      op.exact.mantissa = static_cast<UInt128>(v.cyVal.int64 < 0 ? -static_cast<Int128>(v.cyVal.int64) : v.cyVal.int64);
      return S_OK;
    case VT_DECIMAL:
      op.cls = Class::kExact;
      return UnpackDecimal(v.decVal, op.exact) ? S_OK : E_INVALIDARG;
    default: return DISP_E_TYPEMISMATCH;
  }
  op.cls = Class::kInteger;
  return S_OK;
}

double AsReal(const Operand& op) {
  if (op.cls == Class::kReal) return op.real;
  if (op.cls == Class::kExact) return DecimalToDouble(op.exact);
  return static_cast<double>(op.integer);
}

DecParts AsExact(const Operand& op) {
  if (op.cls == Class::kExact) return op.exact;
  DecParts parts;
  parts.bNegative = op.integer < 0;
  parts.mantissa = static_cast<UInt128>(op.integer < 0 ? -op.integer : op.integer);
  return parts;
}

// An R4 against an R8 or a DATE (a double too) compares at R4 precision, as
// on Windows: 0.1f equals 0.1. A double beyond the R4 range keeps its value.
bool IsDouble(VARTYPE vt) { return vt == VT_R8 || vt == VT_DATE; }
double AtSinglePrecision(double value) { return std::fabs(value) <= FLT_MAX ? static_cast<float>(value) : value; }

HRESULT CompareNumbers(const Operand& a, const Operand& b) {
  if (a.cls == Class::kReal || b.cls == Class::kReal) {
    double x = AsReal(a), y = AsReal(b);
    if (a.vt == VT_R4 ? IsDouble(b.vt) : b.vt == VT_R4 && IsDouble(a.vt)) {
      x = AtSinglePrecision(x);
      y = AtSinglePrecision(y);
    }
    return x < y ? VARCMP_LT : x > y ? VARCMP_GT : VARCMP_EQ;
  }
  if (a.cls == Class::kExact || b.cls == Class::kExact) return Order(CompareDecimal(AsExact(a), AsExact(b)));
  return Order(a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0);
}

HRESULT CompareOperands(const Operand& a, const Operand& b, LCID lcid, ULONG dwFlags) {
  bool aText = a.cls == Class::kText, bText = b.cls == Class::kText;
  if (aText || bText) {
    if (aText && bText) return VarBstrCmp(a.text, b.text, lcid, dwFlags);
    if (a.cls == Class::kEmpty) return VarBstrCmp(nullptr, b.text, lcid, dwFlags);
    if (b.cls == Class::kEmpty) return VarBstrCmp(a.text, nullptr, lcid, dwFlags);
    return aText ? VARCMP_GT : VARCMP_LT;
  }
  return CompareNumbers(a, b);
}

}  // namespace
}  // namespace qx

extern "C" {

HRESULT WINAPI VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID /*lcid*/, ULONG dwFlags) {
  // Letters decide first, over the whole text ("a" before "B", "ab" before
  // "AC"); where they agree, the first difference in case does: the small
  // letter first.
  const UINT cchLeft = SysStringLen(bstrLeft), cchRight = SysStringLen(bstrRight);
  // The same code units are equal under every rule; lookups mostly meet those.
  if (cchLeft == cchRight && (!cchLeft || std::memcmp(bstrLeft, bstrRight, cchLeft * sizeof(OLECHAR)) == 0))
    return VARCMP_EQ;
  // An empty text comes before every other, also one of NULs only ("" before
  // "\0"), although NULs after equal text weigh nothing.
  if (!cchLeft || !cchRight) return cchLeft ? VARCMP_GT : VARCMP_LT;
  UINT i = 0, j = 0;
  HRESULT byCase = VARCMP_EQ;
  for (;;) {
    qx::Weight l, r;
    bool bLeft = qx::NextWeighed(bstrLeft, cchLeft, i, l), bRight = qx::NextWeighed(bstrRight, cchRight, j, r);
    if (!bLeft || !bRight) {
      if (bLeft != bRight) return bLeft ? VARCMP_GT : VARCMP_LT;
      break;
    }
    if (l.group != r.group) return l.group < r.group ? VARCMP_LT : VARCMP_GT;
    if (l.primary != r.primary) return l.primary < r.primary ? VARCMP_LT : VARCMP_GT;
    if (byCase == VARCMP_EQ && l.bUpper != r.bUpper) byCase = r.bUpper ? VARCMP_LT : VARCMP_GT;
  }
  return (dwFlags & NORM_IGNORECASE) ? VARCMP_EQ : byCase;
}

HRESULT WINAPI VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags) {
  if (!pvarLeft || !pvarRight) return E_INVALIDARG;
  HRESULT hr = qx::ValidateVariantType(pvarLeft->vt);
  if (SUCCEEDED(hr)) hr = qx::ValidateVariantType(pvarRight->vt);
  if (FAILED(hr)) return hr;
  VARIANT left, right;
  hr = qx::DerefVariant(*pvarLeft, left);
  if (SUCCEEDED(hr)) hr = qx::DerefVariant(*pvarRight, right);
  if (FAILED(hr)) return hr;
  if (left.vt == VT_NULL || right.vt == VT_NULL) return VARCMP_NULL;
  qx::Operand a, b;
  hr = qx::Classify(left, a);
  if (SUCCEEDED(hr)) hr = qx::Classify(right, b);
  if (FAILED(hr)) return hr;
  return qx::CompareOperands(a, b, lcid, dwFlags);
}

HRESULT WINAPI VarBstrCat(BSTR bstrLeft, BSTR bstrRight, LPBSTR pbstrResult) {
  if (!pbstrResult) return E_INVALIDARG;
  UINT cbLeft = SysStringByteLen(bstrLeft), cbRight = SysStringByteLen(bstrRight);
  if (cbLeft > 0x7FFFFFF0u - cbRight) return E_OUTOFMEMORY;
  BSTR bstrResult = SysAllocStringByteLen(nullptr, cbLeft + cbRight);
  if (!bstrResult) return E_OUTOFMEMORY;
  if (cbLeft) std::memcpy(bstrResult, bstrLeft, cbLeft);
  if (cbRight) std::memcpy(reinterpret_cast<char*>(bstrResult) + cbLeft, bstrRight, cbRight);
  *pbstrResult = bstrResult;
  return S_OK;
}

}  // extern "C"
