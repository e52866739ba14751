// Helpers shared by the VARIANT and SAFEARRAY functions.
#pragma once

#include "oleaut/oleauto.h"
#include "oleaut/value_size.h"

namespace qx {

// DISP_E_BADVARTYPE for a type a VARIANT cannot hold.
HRESULT ValidateVariantType(VARTYPE vt);
// Bytes of one value of a base type as a VARIANT or SAFEARRAY holds it: the
// fixed-size ones from FixedValueSize, then texts, interfaces, decimals and
// variants; 0 for types without a value of their own.
ULONG ValueSize(VARTYPE base);
// A shallow VARIANT holding the value a VT_BYREF variant points at (a
// VT_VARIANT reference gives the inner variant). Other variants come back as
// they are.
HRESULT DerefVariant(const VARIANT& src, VARIANT& view);
// Conversion between value types, the source not by reference.
HRESULT CoerceScalarTo(VARIANT& result, const VARIANT& src, LCID lcid, ULONG dwFlags, VARTYPE vt);

}  // namespace qx
