// Every XML document of the system is read and written with these free
// functions. Readers take a node and an XPath relative to it (evaluated
// with selectSingleNode, so "@name" is an attribute of the node) and give
// one typed value: mandatory (GetXMLValue: nothing selected is E_FAIL) or
// optional (GetOptXMLValue: nothing selected is S_OK with the validity
// flag clear). No selection language or namespace table is set on any
// document: names in an expression match names as written in the document,
// prefix and local name, whatever their namespace URI.
//
// BSTR outputs are new strings owned by the caller and must be empty on
// entry. ForEachSelectedNode is the one walk over the nodes an XPath
// selects; the QXFF_READ macros read a record's values. The HTML template
// loaders of the module's resources belong here too.
#pragma once

#include <string>
#include <vector>

#include "atl/atlcomcli.h"
#include "com/combase.h"
#include "kernel/locale.h"
#include "kernel/utf.h"
#include "qxFDT_Resources.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_Variant.h"
#include "qxFDT_VariantConvert.h"
#include "qxFDT_defines.h"
#include "xml/msxml.h"

namespace qxfdt_detail {

// Replaces the first "." (or, without one, the first ",") of a number text
// by the system's decimal separator, when that is one character. True when
// the text now holds the system's separator, so that it must be read with
// the system's separators and not the user's.
inline bool UseSystemDecimalSeparator(VARIANT* pvValue) {
  std::string text = qx::WideToUtf8(std::wstring_view(pvValue->bstrVal ? pvValue->bstrVal : L"",
                                                       SysStringLen(pvValue->bstrVal)));
  if (text.size() > 1024) text.resize(1024);
  WCHAR szDecimal[8] = {0};
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SDECIMAL, szDecimal, 8) != 2) return false;
  size_t nPos = text.find('.');
  if (nPos == std::string::npos) nPos = text.find(',');
  if (nPos == std::string::npos || szDecimal[0] > 0x7F) return false;
  text[nPos] = static_cast<char>(szDecimal[0]);
  std::wstring wide = qx::Utf8ToWide(text);
  BSTR bsNew = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!bsNew) return false;
  SysFreeString(pvValue->bstrVal);
  pvValue->bstrVal = bsNew;
  return true;
}

// A value in the variant stream form, held as hex text.
inline HRESULT DecodeStreamedValue(VARIANT* pvValue) {
  CComVariant vBytes;
  HRESULT hRes = HexBstrToByteArray(&vBytes, pvValue->bstrVal, true);
  if (FAILED(hRes)) return hRes;
  CComPtr<IStream> spStream;
  VariantArrayToStream(vBytes, &spStream);
  QXFDT_CHECK(spStream, E_POINTER);
  return LoadVariantFromStream(spStream, pvValue);
}

}  // namespace qxfdt_detail

// The value of the node that bsParam selects, converted to vtRequested.
inline HRESULT GetXMLVariantValue(IXMLDOMNode* pNode, BSTR bsParam, VARIANT* vtRetValue, VARTYPE vtRequested) {
  QXFDT_TRACE_METHOD(L"GetXMLVariantValue");
  QXFDT_CHECK(pNode != 0 && vtRetValue != 0, E_POINTER);
  QXFDT_CHECK(SysStringLen(bsParam) != 0, E_INVALIDARG);
  CComPtr<IXMLDOMNode> spSubNode;
  HRESULT hRes = pNode->selectSingleNode(bsParam, &spSubNode);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes) && (spSubNode.p != 0))) return FAILED(hRes) ? hRes : E_FAIL;
  VariantClear(vtRetValue);
  hRes = vtRequested == VT_BSTR ? spSubNode->get_nodeValue(vtRetValue) : spSubNode->get_nodeTypedValue(vtRetValue);
  if (FAILED(hRes)) return hRes;
  // A user whose separators differ from the system's would otherwise read
  // "2.5" as 25.
  LCID lcid = 0;
  if ((vtRequested == VT_R4 || vtRequested == VT_R8) && vtRetValue->vt == VT_BSTR &&
      qxfdt_detail::UseSystemDecimalSeparator(vtRetValue))
    lcid = LOCALE_SYSTEM_DEFAULT;
  if (vtRequested == (VT_ARRAY | VT_VARIANT) && vtRetValue->vt == VT_BSTR) {
    hRes = qxfdt_detail::DecodeStreamedValue(vtRetValue);
    if (FAILED(hRes)) return hRes;
  }
  hRes = ConvertVariantType(vtRetValue, vtRetValue, vtRequested, lcid, 0);
  return FAILED(hRes) ? hRes : S_OK;
}

// 1 when bsParam selects a node, 0 when it does not.
inline HRESULT XMLNodeExists(IXMLDOMNode* pNode, BSTR bsParam) {
  QXFDT_TRACE_METHOD(L"XMLNodeExists");
  QXFDT_CHECK(pNode != 0, E_POINTER);
  QXFDT_CHECK(SysStringLen(bsParam) != 0, E_INVALIDARG);
  CComPtr<IXMLDOMNode> spSubNode;
  HRESULT hRes = pNode->selectSingleNode(bsParam, &spSubNode);
  return SUCCEEDED(hRes) && spSubNode ? 1 : 0;
}

// Calls fn for each node that the path selects under the node, in document
// order, until fn returns false; false when the selection fails or fn did.
template <class TFunction>
bool ForEachSelectedNode(IXMLDOMNode* pNode, LPCWSTR pszPath, TFunction&& fn) {
  QXFDT_CHECK(0 != pNode, false);
  CComPtr<IXMLDOMNodeList> spList;
  HRESULT hRes = pNode->selectNodes(CComBSTR(pszPath), &spList);
  QXFDT_CHECK(SUCCEEDED(hRes) && spList, false);
  LONG nLength = 0;
  QXFDT_CHECK(SUCCEEDED(spList->get_length(&nLength)), false);
  for (LONG i = 0; i < nLength; ++i) {
    CComPtr<IXMLDOMNode> spItem;
    if (FAILED(spList->get_item(i, &spItem)) || !spItem) continue;
    if (!fn(spItem.p)) return false;
  }
  return true;
}

// The nodes that the path selects under the node, in document order; false
// when the selection fails.
inline bool GetSelectedNodes(IXMLDOMNode* pNode, LPCWSTR pszPath, std::vector<CComPtr<IXMLDOMNode>>* pNodes) {
  return ForEachSelectedNode(pNode, pszPath, [pNodes](IXMLDOMNode* pItem) {
    pNodes->emplace_back(pItem);
    return true;
  });
}

namespace qxfdt_detail {

// Moves the value of a converted VARIANT into a typed member.
inline void TakeValue(VARIANT& v, BYTE* p) { *p = v.bVal; }
inline void TakeValue(VARIANT& v, short* p) { *p = v.iVal; }
inline void TakeValue(VARIANT& v, WORD* p) { *p = v.uiVal; }
inline void TakeValue(VARIANT& v, DWORD* p) { *p = v.ulVal; }
inline void TakeValue(VARIANT& v, LONG* p) { *p = v.lVal; }
inline void TakeValue(VARIANT& v, bool* p) { *p = v.boolVal != 0; }
inline void TakeValue(VARIANT& v, BSTR* p) {
  *p = v.bstrVal;
  v.vt = VT_EMPTY;
}

template <class T>
struct SXmlType;
template <> struct SXmlType<BYTE> { static constexpr VARTYPE vt = VT_UI1; };
template <> struct SXmlType<short> { static constexpr VARTYPE vt = VT_I2; };
template <> struct SXmlType<WORD> { static constexpr VARTYPE vt = VT_UI2; };
template <> struct SXmlType<DWORD> { static constexpr VARTYPE vt = VT_UI4; };
template <> struct SXmlType<LONG> { static constexpr VARTYPE vt = VT_I4; };
template <> struct SXmlType<bool> { static constexpr VARTYPE vt = VT_BOOL; };
template <> struct SXmlType<BSTR> { static constexpr VARTYPE vt = VT_BSTR; };

template <class T>
HRESULT ReadXmlValue(T* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  CComVariant vValue;
  HRESULT hRes = GetXMLVariantValue(pNode, bsParam, &vValue, SXmlType<T>::vt);
  if (FAILED(hRes)) return hRes;
  if (pValue) TakeValue(vValue, pValue);
  return S_OK;
}

template <class T>
HRESULT ReadRequiredXmlValue(T* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  if (XMLNodeExists(pNode, bsParam) == 0) return E_FAIL;
  return ReadXmlValue(pValue, pNode, bsParam);
}

template <class T>
HRESULT ReadOptionalXmlValue(T* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsParam) {
  if (pbValid) *pbValid = false;
  if (XMLNodeExists(pNode, bsParam) == 0) return S_OK;
  HRESULT hRes = ReadXmlValue(pValue, pNode, bsParam);
  if (SUCCEEDED(hRes) && pbValid) *pbValid = true;
  return hRes;
}

}  // namespace qxfdt_detail

// Mandatory values: E_FAIL (output untouched) when nothing is selected.
inline HRESULT GetXMLValue(BYTE* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadRequiredXmlValue(pValue, pNode, bsParam);
}
inline HRESULT GetXMLValue(short* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadRequiredXmlValue(pValue, pNode, bsParam);
}
inline HRESULT GetXMLValue(WORD* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadRequiredXmlValue(pValue, pNode, bsParam);
}
inline HRESULT GetXMLValue(DWORD* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadRequiredXmlValue(pValue, pNode, bsParam);
}
inline HRESULT GetXMLValue(LONG* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadRequiredXmlValue(pValue, pNode, bsParam);
}
inline HRESULT GetXMLValue(bool* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadRequiredXmlValue(pValue, pNode, bsParam);
}
inline HRESULT GetXMLValue(BSTR* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadRequiredXmlValue(pValue, pNode, bsParam);
}
// The value converted to the type the VARIANT holds on entry.
inline HRESULT GetXMLValue(VARIANT* pValue, IXMLDOMNode* pNode, BSTR bsParam) {
  if (XMLNodeExists(pNode, bsParam) == 0) return E_FAIL;
  if (!pValue) return E_POINTER;
  CComVariant vValue;
  HRESULT hRes = GetXMLVariantValue(pNode, bsParam, &vValue, pValue->vt);
  return FAILED(hRes) ? hRes : vValue.Detach(pValue);
}

// Optional values: nothing selected is S_OK with *pbValid false.
inline HRESULT GetOptXMLValue(BYTE* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadOptionalXmlValue(pValue, pbValid, pNode, bsParam);
}
inline HRESULT GetOptXMLValue(short* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadOptionalXmlValue(pValue, pbValid, pNode, bsParam);
}
inline HRESULT GetOptXMLValue(WORD* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadOptionalXmlValue(pValue, pbValid, pNode, bsParam);
}
inline HRESULT GetOptXMLValue(DWORD* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadOptionalXmlValue(pValue, pbValid, pNode, bsParam);
}
inline HRESULT GetOptXMLValue(bool* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadOptionalXmlValue(pValue, pbValid, pNode, bsParam);
}
inline HRESULT GetOptXMLValue(BSTR* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsParam) {
  return qxfdt_detail::ReadOptionalXmlValue(pValue, pbValid, pNode, bsParam);
}

// A required value of a record's reader: a missing or unconvertible one
// ends the reader with false and its assertion line. A text output must be
// empty before the read.
#define QXFF_READ(pValue, pNode, pszPath)                                                      \
  do {                                                                                         \
    if (!QXFDT_ASSERT(SUCCEEDED(GetXMLValue(pValue, pNode, CComBSTR(pszPath))))) return false; \
  } while (0)

// An optional value: its flag is cleared, and set when the value is there.
#define QXFF_READ_OPT(pValue, pbValid, pNode, pszPath)                                                     \
  do {                                                                                                     \
    if (!QXFDT_ASSERT(SUCCEEDED(GetOptXMLValue(pValue, pbValid, pNode, CComBSTR(pszPath))))) return false; \
  } while (0)

// As GetOptXMLValue for a text, tried at the node and then at each ancestor.
inline HRESULT GetOptXMLValueFromAncestors(BSTR* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsParam) {
  QXFDT_TRACE_METHOD(L"GetOptXMLValueFromAncestors");
  CComPtr<IXMLDOMNode> spNode(pNode);
  HRESULT hRes = S_OK;
  for (int nGuard = 0; spNode && nGuard < 100000; ++nGuard) {
    hRes = GetOptXMLValue(pValue, pbValid, spNode, bsParam);
    if (FAILED(hRes) || (pbValid && *pbValid)) return hRes;
    CComPtr<IXMLDOMNode> spParent;
    hRes = spNode->get_parentNode(&spParent);
    spNode = spParent;
  }
  return hRes;
}

namespace qxfdt_detail {

// The selected node, for the text and markup readers.
inline HRESULT SelectForText(IXMLDOMNode* pNode, BSTR bsParam, BSTR* pbsRetValue, IXMLDOMNode** ppSubNode) {
  QXFDT_CHECK(pNode != 0 && pbsRetValue != 0, E_POINTER);
  QXFDT_CHECK(SysStringLen(bsParam) != 0, E_INVALIDARG);
  CComPtr<IXMLDOMNode> spSubNode;
  HRESULT hRes = pNode->selectSingleNode(bsParam, &spSubNode);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes) && (spSubNode.p != 0))) return FAILED(hRes) ? hRes : E_FAIL;
  *ppSubNode = spSubNode.Detach();
  return S_OK;
}

}  // namespace qxfdt_detail

// The text of the selected node.
inline HRESULT GetXMLTextValue(IXMLDOMNode* pNode, BSTR bsParam, BSTR* pbsRetValue) {
  QXFDT_TRACE_METHOD(L"GetXMLTextValue");
  CComPtr<IXMLDOMNode> spSubNode;
  HRESULT hRes = qxfdt_detail::SelectForText(pNode, bsParam, pbsRetValue, &spSubNode);
  if (FAILED(hRes)) return hRes;
  hRes = spSubNode->get_text(pbsRetValue);
  return FAILED(hRes) ? hRes : S_OK;
}

// The markup of the selected node.
inline HRESULT GetXMLNodeXml(IXMLDOMNode* pNode, BSTR bsParam, BSTR* pbsRetValue) {
  QXFDT_TRACE_METHOD(L"GetXMLNodeXml");
  CComPtr<IXMLDOMNode> spSubNode;
  HRESULT hRes = qxfdt_detail::SelectForText(pNode, bsParam, pbsRetValue, &spSubNode);
  if (FAILED(hRes)) return hRes;
  hRes = spSubNode->get_xml(pbsRetValue);
  return FAILED(hRes) ? hRes : S_OK;
}

inline HRESULT GetXMLNodeText(IXMLDOMNode* pNode, BSTR bsParam, BSTR* pbsUtf8Text) {
  QXFDT_TRACE_METHOD(L"GetXMLNodeText");
  QXFDT_CHECK(0 != pNode, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsUtf8Text, E_INVALIDARG);
  *pbsUtf8Text = nullptr;
  CComPtr<IXMLDOMNode> spSubNode;
  HRESULT hRes = pNode->selectSingleNode(bsParam, &spSubNode);
  if (FAILED(hRes)) return hRes;
  if (!spSubNode) return E_POINTER;
  hRes = spSubNode->get_text(pbsUtf8Text);
  return FAILED(hRes) ? hRes : S_OK;
}

#include "qxFDT_XmlWriters.h"
