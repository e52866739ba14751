// The size of each fixed-size OLE Automation value: one table for the
// VARIANT and SAFEARRAY functions, the CComVariant stream form and the
// toolkit's raw elements and variant streams.
#pragma once

#include "oleaut/oaidl.h"

namespace qx {

// The byte count of a value of a fixed-size scalar type (integers, reals,
// currency, dates, booleans, error codes); 0 for texts, interfaces,
// decimals, variants and every other type.
constexpr ULONG FixedValueSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    default:
      return 0;
  }
}

}  // namespace qx
