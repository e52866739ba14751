#include "param_owner_fake.h"

namespace qxtest {

namespace {

std::string VarTypeText(VARTYPE vt) {
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: return "I1";
    case VT_UI1: return "UI1";
    case VT_I2: return "I2";
    case VT_UI2: return "UI2";
    case VT_I4: return "I4";
    case VT_UI4: return "UI4";
    case VT_I8: return "I8";
    case VT_UI8: return "UI8";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_BOOL: return "BOOL";
    case VT_BSTR: return "BSTR";
    case VT_ERROR: return "ERROR";
    case VT_VARIANT: return "VARIANT";
    default: return "VT" + std::to_string(vt);
  }
}

}  // namespace

std::string Describe(const VARIANT& v) {
  if (v.vt & VT_ARRAY) {
    std::string out = "ARRAY(" + VarTypeText(v.vt) + ")[";
    SAFEARRAY* psa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    if (psa && SafeArrayGetDim(psa) == 1) {
      LONG lower = 0, upper = -1;
      SafeArrayGetLBound(psa, 1, &lower);
      SafeArrayGetUBound(psa, 1, &upper);
      for (LONG i = lower; i <= upper; ++i) {
        CComVariant element;
        VARTYPE vt = v.vt & VT_TYPEMASK;
        if (vt == VT_VARIANT) {
          SafeArrayGetElement(psa, &i, &element);
        } else {
          // A scalar element: read it into a VARIANT of its type.
          element.vt = vt;
          SafeArrayGetElement(psa, &i, &element.bVal);
        }
        if (i > lower) out += ",";
        out += Describe(element);
      }
    }
    return out + "]";
  }
  switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: return "I1:" + std::to_string(v.cVal);
    case VT_UI1: return "UI1:" + std::to_string(v.bVal);
    case VT_I2: return "I2:" + std::to_string(v.iVal);
    case VT_UI2: return "UI2:" + std::to_string(v.uiVal);
    case VT_I4: return "I4:" + std::to_string(v.lVal);
    case VT_UI4: return "UI4:" + std::to_string(v.ulVal);
    case VT_I8: return "I8:" + std::to_string(v.llVal);
    case VT_UI8: return "UI8:" + std::to_string(v.ullVal);
    case VT_R4: return "R4:" + std::to_string(v.fltVal);
    case VT_R8: return "R8:" + std::to_string(v.dblVal);
    case VT_BOOL: return "BOOL:" + std::to_string(v.boolVal);
    case VT_ERROR: return "ERROR:" + std::to_string(v.scode);
    case VT_BSTR:
      return "BSTR:" + (v.bstrVal ? qx::WideToUtf8(std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal))) : "(null)");
    default: return VarTypeText(v.vt);
  }
}

}  // namespace qxtest

#define QXTEST_INSTANTIATE_TEMPLATE(...) template class __VA_ARGS__;
QXTEST_OWNER_FAKE_TEMPLATES(QXTEST_INSTANTIATE_TEMPLATE)
#undef QXTEST_INSTANTIATE_TEMPLATE
