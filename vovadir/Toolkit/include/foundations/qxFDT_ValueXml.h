// FDT value elements: fdt:Variant with its dataType word, and the
// fdt:NumberData, fdt:StringData and fdt:TimeData elements. Values placed
// into attributes are escaped, so no text makes a document ill-formed.
#pragma once

#include <string>

#include "atl/atlcomcli.h"
#include "qxFDT_HexText.h"
#include "qxFDT_Trace.h"
#include "qxFDT_TypeNames.h"
#include "qxFDT_Variant.h"
#include "qxFDT_XmlFunctions.h"

namespace qxfdt_detail {

// The value as the operating system writes it (user locale, no value property).
inline HRESULT ValueText(const VARIANT& vValue, std::wstring* pText) {
  CComVariant vText;
  HRESULT hRes = VariantChangeType(&vText, const_cast<VARIANT*>(&vValue), VARIANT_NOVALUEPROP, VT_BSTR);
  if (FAILED(hRes)) return hRes;
  pText->assign(vText.bstrVal ? vText.bstrVal : L"", SysStringLen(vText.bstrVal));
  return S_OK;
}

inline HRESULT HexText(const VARIANT& vValue, std::wstring* pText) {
  CComBSTR bsHex;
  HRESULT hRes = ByteArrayToHexBstr(const_cast<VARIANT*>(&vValue), &bsHex, false);
  if (FAILED(hRes)) return hRes;
  pText->assign(bsHex.m_str ? bsHex.m_str : L"", bsHex.Length());
  return S_OK;
}

// The opening piece of the value element and the value's text; S_FALSE
// for a type that has none.
inline HRESULT FdtDataPieces(const VARIANT& vValue, std::wstring* pOpening, std::wstring* pText) {
  switch (vValue.vt) {
    case VT_I2:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_UI1:
    case VT_UI4:
      *pOpening = L"<fdt:NumberData number=\"";
      return ValueText(vValue, pText);
    case VT_DATE:
      *pOpening = L"<fdt:TimeData time=\"";
      return ValueText(vValue, pText);
    case VT_BSTR:
      *pOpening = L"<fdt:StringData string=\"";
      pText->assign(vValue.bstrVal ? vValue.bstrVal : L"", SysStringLen(vValue.bstrVal));
      return S_OK;
    case VT_ARRAY | VT_UI1:
      *pOpening = L"<fdt:StringData string=\"";
      return HexText(vValue, pText);
    default:
      return S_FALSE;
  }
}

}  // namespace qxfdt_detail

// The value as an fdt:Variant element: S_FALSE and no text for a type
// without an FDT data-type word of its own.
inline HRESULT CFdtVariant::ToFdtVariantXml(BSTR* pbsXml) const {
  QXFDT_TRACE_METHOD(L"CFdtVariant::ToFdtVariantXml");
  if (!pbsXml) return E_POINTER;
  LPCWSTR pszWord = nullptr;
  switch (vt) {
    case VT_I4: pszWord = L"int"; break;
    case VT_R4: pszWord = L"float"; break;
    case VT_R8: pszWord = L"double"; break;
    case VT_UI1: pszWord = L"byte"; break;
    case VT_UI4: pszWord = L"unsigned"; break;
    case VT_DATE: pszWord = L"dateAndTime"; break;
    case VT_BSTR: pszWord = L"ascii"; break;
    case VT_ARRAY | VT_UI1: pszWord = L"hexString"; break;
    default: return S_FALSE;
  }
  std::wstring opening, text;
  HRESULT hRes = qxfdt_detail::FdtDataPieces(*this, &opening, &text);
  if (hRes != S_OK) return hRes;
  std::wstring xml = L"<fdt:Variant xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dataType=\"";
  xml += pszWord;
  xml += L"\"> " + opening + XmlEscape(text) + L"\" /></fdt:Variant>";
  return qxfdt_detail::SetText(pbsXml, xml);
}

// Reads the value of an fdt:Variant node: S_FALSE (value untouched) for an
// unknown dataType word, E_FAIL without one.
inline HRESULT CFdtVariant::FromFdtVariantXml(IXMLDOMNode* pNode) {
  QXFDT_TRACE_METHOD(L"CFdtVariant::FromFdtVariantXml");
  if (!pNode) return E_INVALIDARG;
  CComBSTR bsDataType;
  if (FAILED(GetXMLTextValue(pNode, CComBSTR(L"@dataType"), &bsDataType))) return E_FAIL;
  VARTYPE vtValue = VT_EMPTY;
  if (!GetVariantTypeForFdtTypeName(bsDataType, &vtValue)) return S_FALSE;
  if (vtValue == (VT_ARRAY | VT_UI1)) {
    CComBSTR bsHex;
    if (FAILED(GetXMLTextValue(pNode, CComBSTR(L"fdt:StringData/@string"), &bsHex))) return E_FAIL;
    return HexBstrToByteArray(this, bsHex, true);
  }
  LPCWSTR pszPath = vtValue == VT_DATE   ? L"fdt:TimeData/@time"
                    : vtValue == VT_BSTR ? L"fdt:StringData/@string"
                                         : L"fdt:NumberData/@number";
  return GetXMLVariantValue(pNode, CComBSTR(pszPath), this, vtValue);
}

// The value as an fdt:NumberData, fdt:TimeData or fdt:StringData element;
// S_FALSE and no text for any other type.
inline HRESULT VariantToFdtDataXml(VARIANT vValue, BSTR* pbsDestination) {
  QXFDT_TRACE_METHOD(L"VariantToFdtDataXml");
  QXFDT_CHECK(0 != pbsDestination, E_INVALIDARG);
  std::wstring opening, text;
  HRESULT hRes = qxfdt_detail::FdtDataPieces(vValue, &opening, &text);
  if (hRes != S_OK) return hRes;
  return qxfdt_detail::SetText(pbsDestination, opening + XmlEscape(text) + L"\" />");
}
