// The toolkit's free functions on COM automation values: conversions and
// hex text, deep comparison and small array helpers, CFdtVariant and the
// variant streams, enumeration definitions, small utilities, FDT data-type
// words, VARTYPE names and value elements, XML value access, resources and
// paths. Every part of the DTM
// module includes this header; the toolkit is header-only.
#pragma once

#include "qxFDT_EnumDef.h"
#include "qxFDT_HexText.h"
#include "qxFDT_Resources.h"
#include "qxFDT_Trace.h"
#include "qxFDT_TypeNames.h"
#include "qxFDT_ValueXml.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_Variant.h"
#include "qxFDT_VariantArrays.h"
#include "qxFDT_VariantConvert.h"
#include "qxFDT_defines.h"
