// Private properties: named values kept in one small XML document per parameter.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
//
// The document is the parameter's attribute 0x800000:
//   <PrivateProperties><Property name="..." value="..." type="VT_I4"/>...</PrivateProperties>
// A Property element may hold child nodes instead; its value is then its markup.
#pragma once

#include <string>
#include <string_view>

#include "qxFDT_TypeNames.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_XmlFunctions.h"

namespace qxfdt_detail {

// An XPath string literal that stands for exactly the text: quoted with the
// quote it lacks, or joined by concat() when it holds both.
inline std::wstring XPathLiteral(std::wstring_view text) {
  if (text.find(L'"') == std::wstring_view::npos) return L"\"" + std::wstring(text) + L"\"";
  if (text.find(L'\'') == std::wstring_view::npos) return L"'" + std::wstring(text) + L"'";
  std::wstring literal = L"concat(";
  bool bFirst = true;
  auto add = [&](const std::wstring& part) {
    if (!bFirst) literal += L", ";
    literal += part;
    bFirst = false;
  };
  for (size_t nStart = 0;;) {
    size_t nQuote = text.find(L'"', nStart);
    std::wstring_view piece = text.substr(nStart, nQuote == std::wstring_view::npos ? std::wstring_view::npos
                                                                                   : nQuote - nStart);
    if (!piece.empty()) add(L"\"" + std::wstring(piece) + L"\"");
    if (nQuote == std::wstring_view::npos) break;
    add(L"'\"'");
    nStart = nQuote + 1;
  }
  return literal + L")";
}

// "Property[@name=...]" selecting exactly the properties of that name.
inline CComBSTR PropertySelection(BSTR bsPropName) {
  std::wstring selection = L"Property[@name=" + XPathLiteral(std::wstring_view(bsPropName ? bsPropName : L"",
                                                                               SysStringLen(bsPropName))) + L"]";
  return CComBSTR(static_cast<int>(selection.size()), selection.data());
}

// The attribute that holds the private-property document.
inline CComVariant PrivatePropsAttribute() { return CComVariant(static_cast<LONG>(PARATTR_PRIVATEPROPS)); }

// The first Property element of that name, or null when there is none;
// S_FALSE when the selection fails, a failing length query returned.
inline HRESULT SelectFirstProperty(IXMLDOMNode* pRoot, BSTR bsPropName, IXMLDOMNode** ppProperty) {
  *ppProperty = nullptr;
  CComPtr<IXMLDOMNodeList> spList;
  HRESULT hRes = pRoot->selectNodes(PropertySelection(bsPropName), &spList);
  if (FAILED(hRes) || !spList) return S_FALSE;
  LONG lLength = 0;
  hRes = spList->get_length(&lLength);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  if (lLength > 0) spList->get_item(0, ppProperty);
  return S_OK;
}

inline bool HasAttributeNode(IXMLDOMNode* pNode, LPCWSTR pszSelection) {
  return XMLNodeExists(pNode, CComBSTR(pszSelection)) != 0;
}

// The attribute node itself: its failure, or E_FAIL when there is none.
inline HRESULT SelectValueNode(IXMLDOMNode* pNode, IXMLDOMNode** ppValueNode) {
  CComPtr<IXMLDOMNode> spValueNode;
  HRESULT hRes = pNode->selectSingleNode(CComBSTR(L"@value"), &spValueNode);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes) && (spValueNode.p != 0))) return FAILED(hRes) ? hRes : E_FAIL;
  *ppValueNode = spValueNode.Detach();
  return S_OK;
}

// The value of a Property element into the result, as the element keeps it.
inline HRESULT ReadPropertyValue(IXMLDOMNode* pProperty, VARIANT* pvPropValue) {
  VARIANT_BOOL vbChildren = VARIANT_FALSE;
  if (SUCCEEDED(pProperty->hasChildNodes(&vbChildren)) && vbChildren == VARIANT_TRUE) {
    CComBSTR bsXml;
    HRESULT hRes = pProperty->get_xml(&bsXml);
    if (FAILED(hRes)) return S_FALSE;
    VariantClear(pvPropValue);
    pvPropValue->vt = VT_BSTR;
    pvPropValue->bstrVal = bsXml.Detach();
    return S_OK;
  }
  if (HasAttributeNode(pProperty, L"@type")) {
    CComBSTR bsType;
    if (FAILED(GetXMLValue(&bsType, pProperty, CComBSTR(L"@type")))) return S_FALSE;
    VARTYPE vtStored = VT_EMPTY;
    StringToVarType(bsType, &vtStored);
    if (!HasAttributeNode(pProperty, L"@value")) return S_OK;
    HRESULT hRes = GetXMLVariantValue(pProperty, CComBSTR(L"@value"), pvPropValue, vtStored);
    return FAILED(hRes) ? hRes : S_OK;
  }
  if (HasAttributeNode(pProperty, L"@value")) {
    CComPtr<IXMLDOMNode> spValueNode;
    HRESULT hRes = SelectValueNode(pProperty, &spValueNode);
    if (FAILED(hRes)) return hRes;
    CComVariant vTyped;
    if (FAILED(spValueNode->get_nodeTypedValue(&vTyped))) return S_FALSE;
    VariantClear(pvPropValue);
    return vTyped.Detach(pvPropValue);
  }
  return S_FALSE;
}

// A new Property element with name, value and type, in that order.
inline HRESULT AppendProperty(IXMLDOMDocument2* pDoc, BSTR bsPropName, const VARIANT& vPropValue) {
  CComPtr<IXMLDOMNode> spNewNode;
  HRESULT hRes = AppendXMLElement(pDoc, CComBSTR(L"PrivateProperties"), CComBSTR(L"Property"), &spNewNode);
  QXFDT_CHECK(spNewNode != 0, E_POINTER);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return S_FALSE;
  CComBSTR bsValue, bsType;
  ConvertValueToString(vPropValue, &bsValue);
  VarTypeToString(vPropValue.vt, &bsType);
  const std::pair<LPCWSTR, BSTR> attributes[] = {{L"name", bsPropName}, {L"value", bsValue}, {L"type", bsType}};
  for (const auto& attribute : attributes) {
    hRes = SetXMLAttribute(pDoc, spNewNode, CComBSTR(attribute.first), CComVariant(attribute.second ? attribute.second : L""));
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  }
  return S_OK;
}

// The new value into an existing Property element: S_FALSE when its type
// differs; an element without a value attribute stays as it was.
inline HRESULT UpdateProperty(IXMLDOMNode* pProperty, const VARIANT& vPropValue, bool (*pfnTypesEqual)(BSTR, BSTR)) {
  if (HasAttributeNode(pProperty, L"@type")) {
    CComBSTR bsStoredType, bsNewType;
    if (FAILED(GetXMLValue(&bsStoredType, pProperty, CComBSTR(L"@type")))) return S_FALSE;
    VarTypeToString(vPropValue.vt, &bsNewType);
    if (!pfnTypesEqual(bsStoredType, bsNewType)) return S_FALSE;
  }
  if (!HasAttributeNode(pProperty, L"@value")) return S_OK;
  CComPtr<IXMLDOMNode> spValueNode;
  HRESULT hRes = SelectValueNode(pProperty, &spValueNode);
  if (FAILED(hRes)) return hRes;
  CComBSTR bsValue;
  ConvertValueToString(vPropValue, &bsValue);
  hRes = spValueNode->put_text(bsValue ? bsValue.m_str : CComBSTR(L"").m_str);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

// Splits off the first two "|"-separated parts.
inline void FirstTwoParts(const std::wstring& text, std::wstring* pFirst, std::wstring* pSecond) {
  size_t nBar = text.find(L'|');
  *pFirst = text.substr(0, nBar);
  if (nBar == std::wstring::npos) {
    pSecond->clear();
    return;
  }
  size_t nNext = text.find(L'|', nBar + 1);
  *pSecond = text.substr(nBar + 1, nNext == std::wstring::npos ? std::wstring::npos : nNext - nBar - 1);
}

}  // namespace qxfdt_detail

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetPrivateProperty(VARIANT vParID, BSTR bsPropName, VARIANT* pvPropValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetPrivateProperty()");
  QXFDT_CHECK(pvPropValue != 0, E_POINTER);
  CComVariant vDocument;
  HRESULT hRes = GetParameterAttribute(vParID, qxfdt_detail::PrivatePropsAttribute(), &vDocument);
  if (FAILED(hRes)) return hRes;
  if (vDocument.vt != VT_BSTR) {
    QXFDT_ASSERT(!"You have to overwrite GetPrivateProperties!");
    return E_NOTIMPL;
  }
  // An empty text holds no property; it is not parsed, so no parse error is reported for it.
  if (SysStringLen(vDocument.bstrVal) == 0) return S_FALSE;
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  hRes = Owner()->LoadXMLDocument(vDocument.bstrVal, &spDoc, &vbSuccess);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes)) || !QXFDT_ASSERT(VARIANT_FALSE != vbSuccess)) return S_FALSE;
  CComPtr<IXMLDOMNode> spRoot;
  if (FAILED(spDoc->selectSingleNode(CComBSTR(L"PrivateProperties"), &spRoot)) || !spRoot) return S_FALSE;
  CComPtr<IXMLDOMNode> spProperty;
  hRes = qxfdt_detail::SelectFirstProperty(spRoot, bsPropName, &spProperty);
  if (hRes != S_OK) return hRes;
  if (!spProperty) return S_FALSE;
  return qxfdt_detail::ReadPropertyValue(spProperty, pvPropValue);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::PutPrivateProperty(VARIANT vParID, BSTR bsPropName, VARIANT vPropValue) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::PutPrivateProperty()");
  CComVariant vDocument;
  HRESULT hRes = GetParameterAttribute(vParID, qxfdt_detail::PrivatePropsAttribute(), &vDocument);
  if (FAILED(hRes)) return hRes;
  if (vDocument.vt != VT_BSTR) {
    QXFDT_ASSERT(!"You have to overwrite GetPrivateProperties");
    return E_NOTIMPL;
  }
  CComBSTR bsDocument(vDocument.bstrVal);
  if (bsDocument.Length() == 0) bsDocument = L"<PrivateProperties> </PrivateProperties>";
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  hRes = Owner()->LoadXMLDocument(bsDocument, &spDoc, &vbSuccess);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes)) || !QXFDT_ASSERT(VARIANT_FALSE != vbSuccess)) return S_FALSE;
  // A document without its root element is left alone.
  CComPtr<IXMLDOMNode> spRoot;
  if (FAILED(spDoc->selectSingleNode(CComBSTR(L"PrivateProperties"), &spRoot)) || !spRoot) return S_OK;
  CComPtr<IXMLDOMNode> spProperty;
  hRes = qxfdt_detail::SelectFirstProperty(spRoot, bsPropName, &spProperty);
  if (FAILED(hRes)) return hRes;
  if (hRes == S_FALSE) return S_OK;  // nothing stored
  hRes = spProperty ? qxfdt_detail::UpdateProperty(spProperty, vPropValue, &VarTypeStringsEqual)
                    : qxfdt_detail::AppendProperty(spDoc, bsPropName, vPropValue);
  if (hRes != S_OK) return hRes;

  CComBSTR bsXml;
  if (FAILED(spDoc->get_xml(&bsXml))) return S_FALSE;
  return PutParameterAttribute(vParID, qxfdt_detail::PrivatePropsAttribute(), CComVariant(bsXml));
}

// Compares two VARTYPE names, such as "VT_VARIANT | VT_ARRAY" and "VT_ARRAY|VT_VARIANT".
template <class T>
bool CqxFDT_ParameterHandlerImpl<T>::VarTypeStringsEqual(BSTR bsType1, BSTR bsType2) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::VarTypeStringsEqual()");
  CComBSTR bsFirst(bsType1), bsSecond(bsType2);
  if (FAILED(KillSeperators(&bsFirst, L" ")) || FAILED(KillSeperators(&bsSecond, L" "))) return false;
  const std::wstring a = qxfdt_detail::BstrText(bsFirst), b = qxfdt_detail::BstrText(bsSecond);
  if (a.find(L'|') == std::wstring::npos) return b == a;
  std::wstring aFirst, aSecond, bFirst, bSecond;
  qxfdt_detail::FirstTwoParts(a, &aFirst, &aSecond);
  if (b.find(aFirst) == std::wstring::npos || b.find(aSecond) == std::wstring::npos) return false;
  if (b.find(L'|') == std::wstring::npos) return b == a;
  qxfdt_detail::FirstTwoParts(b, &bFirst, &bSecond);
  return a.find(bFirst) != std::wstring::npos && a.find(bSecond) != std::wstring::npos;
}
