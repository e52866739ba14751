// Writers of XML documents: the one escaper of values written into a
// document, elements, parsed fragments grafted under a node or beside a
// sibling, and attributes. Included by qxFDT_XmlFunctions.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "atl/atlcomcli.h"
#include "com/combase.h"
#include "qxFDT_Trace.h"
#include "xml/msxml.h"

// Where the elements of a fragment list go.
enum EqxFDT_FragmentPlace {
  fpAPPEND = 0,        // as last children of the node
  fpINSERTBEFORE = 1,  // before the node, in its parent
  fpINSERTAFTER = 2    // directly after the node, in its parent (so in reverse order)
};

// True for a character that XML 1.0 can carry.
inline bool IsXmlTextChar(wchar_t c) {
  const unsigned long u = static_cast<unsigned long>(c);
  if (u < 0x20) return u == 0x9 || u == 0xA || u == 0xD;
  if (u >= 0xD800 && u <= 0xDFFF) return false;
  if (u == 0xFFFE || u == 0xFFFF) return false;
  return u <= 0x10FFFF;
}

// The text as it may stand between the double quotes of an attribute (or in
// element content) and read back unchanged. A character that XML cannot
// carry at all becomes U+FFFD, so that no document we write is ill-formed.
inline std::wstring XmlEscape(std::wstring_view text) {
  std::wstring escaped;
  escaped.reserve(text.size() + 8);
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      // Attribute values are normalised on reading: keep white space exact.
      case L'\t': escaped += L"&#9;"; break;
      case L'\n': escaped += L"&#10;"; break;
      case L'\r': escaped += L"&#13;"; break;
      default: escaped += IsXmlTextChar(c) ? c : static_cast<wchar_t>(0xFFFD); break;
    }
  }
  return escaped;
}
inline std::wstring XmlEscape(BSTR bsText) {
  return XmlEscape(std::wstring_view(bsText ? bsText : L"", SysStringLen(bsText)));
}
inline std::wstring XmlEscape(const CComBSTR& bsText) { return XmlEscape(bsText.m_str); }

namespace qxfdt_detail {

inline HRESULT CreateScratchDocument(IXMLDOMDocument2** ppDoc) {
  HRESULT hRes = CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                  reinterpret_cast<void**>(ppDoc));
  if (SUCCEEDED(hRes) && !*ppDoc) hRes = E_FAIL;
  return hRes;
}

// A scratch document holding the parsed text; a text that does not parse
// leaves it empty.
inline HRESULT ParseScratch(BSTR bsText, IXMLDOMDocument2** ppDoc) {
  CComPtr<IXMLDOMDocument2> spDoc;
  HRESULT hRes = CreateScratchDocument(&spDoc);
  if (FAILED(hRes)) return hRes;
  spDoc->put_async(VARIANT_FALSE);
  spDoc->put_resolveExternals(VARIANT_FALSE);
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  hRes = spDoc->loadXML(bsText, &vbSuccess);
  QXFDT_ASSERT(VARIANT_TRUE == vbSuccess);
  QXFDT_ASSERT(S_OK == hRes);
  *ppDoc = spDoc.Detach();
  return S_OK;
}

}  // namespace qxfdt_detail

// Creates an element in the namespace (empty allowed) and appends it as the
// parent's last child.
inline HRESULT xml_AddElement(IXMLDOMDocument* pDoc, IXMLDOMNode* pParentNode, BSTR bsElementName, BSTR bsNameSpace,
                              IXMLDOMNode** ppNode) {
  QXFDT_TRACE_METHOD(L"xml_AddElement");
  QXFDT_CHECK(ppNode != 0, E_POINTER);
  *ppNode = nullptr;
  QXFDT_CHECK(pDoc != 0, E_POINTER);
  QXFDT_CHECK(pParentNode != 0, E_POINTER);
  QXFDT_CHECK(SysStringLen(bsElementName) != 0, E_INVALIDARG);
  QXFDT_CHECK(0 != bsNameSpace, E_INVALIDARG);
  CComVariant vType(static_cast<int>(NODE_ELEMENT));
  CComPtr<IXMLDOMNode> spNode;
  HRESULT hRes = pDoc->createNode(vType, bsElementName, bsNameSpace, &spNode);
  QXFDT_CHECK(S_OK == hRes, hRes);
  CComPtr<IXMLDOMNode> spAppended;
  hRes = pParentNode->appendChild(spNode, &spAppended);
  if (hRes == S_OK) *ppNode = spAppended.Detach();
  return hRes;
}

// As above, the parent being the first node that bsPath selects in the document.
inline HRESULT xml_AddElement(IXMLDOMDocument* pDoc, BSTR bsPath, BSTR bsElementName, BSTR bsNameSpace,
                              IXMLDOMNode** ppNode) {
  QXFDT_TRACE_METHOD(L"xml_AddElement");
  QXFDT_CHECK(ppNode != 0, E_POINTER);
  *ppNode = nullptr;
  QXFDT_CHECK(pDoc != 0, E_POINTER);
  QXFDT_CHECK(SysStringLen(bsElementName) != 0, E_INVALIDARG);
  QXFDT_CHECK(0 != bsPath, E_INVALIDARG);
  QXFDT_CHECK(0 != bsNameSpace, E_INVALIDARG);
  CComPtr<IXMLDOMNode> spParent;
  HRESULT hRes = pDoc->selectSingleNode(bsPath, &spParent);
  QXFDT_CHECK(S_OK == hRes, hRes);
  return xml_AddElement(pDoc, spParent.p, bsElementName, bsNameSpace, ppNode);
}

// Parses the fragment as a document of its own and moves its first child
// under the parent. The namespace is checked but not used.
inline HRESULT xml_AddFragment(IXMLDOMDocument* pDoc, IXMLDOMNode* pParentNode, BSTR bsFragment, BSTR bsNameSpace,
                               IXMLDOMNode** ppNode) {
  QXFDT_TRACE_METHOD(L"xml_AddFragment");
  QXFDT_CHECK(ppNode != 0, E_POINTER);
  *ppNode = nullptr;
  QXFDT_CHECK(pDoc != 0, E_POINTER);
  QXFDT_CHECK(pParentNode != 0, E_POINTER);
  QXFDT_CHECK(SysStringLen(bsFragment) != 0, E_INVALIDARG);
  QXFDT_CHECK(0 != bsNameSpace, E_INVALIDARG);
  CComPtr<IXMLDOMDocument2> spScratch;
  HRESULT hRes = qxfdt_detail::ParseScratch(bsFragment, &spScratch);
  if (FAILED(hRes)) return hRes;
  CComPtr<IXMLDOMNode> spFirst;
  hRes = spScratch->get_firstChild(&spFirst);
  if (FAILED(hRes)) return hRes;
  if (!spFirst) return E_FAIL;
  CComPtr<IXMLDOMNode> spRemoved, spAppended;
  spScratch->removeChild(spFirst, &spRemoved);
  hRes = pParentNode->appendChild(spFirst, &spAppended);
  if (hRes == S_OK) *ppNode = spAppended.Detach();
  return hRes;
}

namespace qxfdt_detail {

// Puts one element of a fragment list at its place beside or under pNode.
inline HRESULT PlaceFragmentNode(IXMLDOMNode* pNode, IXMLDOMNode* pNew, EqxFDT_FragmentPlace ePlace,
                                 IXMLDOMNode** ppPlaced) {
  if (ePlace == fpAPPEND) return pNode->appendChild(pNew, ppPlaced);
  CComPtr<IXMLDOMNode> spParent;
  HRESULT hRes = pNode->get_parentNode(&spParent);
  if (FAILED(hRes)) return hRes;
  if (!spParent) return E_FAIL;
  CComPtr<IXMLDOMNode> spNext;
  if (ePlace == fpINSERTAFTER) {
    pNode->get_nextSibling(&spNext);
    if (!spNext) return spParent->appendChild(pNew, ppPlaced);
  }
  CComVariant vRef(static_cast<IUnknown*>(ePlace == fpINSERTAFTER ? spNext.p : pNode));
  return spParent->insertBefore(pNew, vRef, ppPlaced);
}

}  // namespace qxfdt_detail

// Parses a list of elements inside a wrapper element that gives them the
// namespace as default namespace, and puts each at ePlace relative to
// pNode. *ppNode is the last element placed.
inline HRESULT xml_AddFragment(IXMLDOMDocument* pParentDoc, IXMLDOMNode* pNode, BSTR bsFragmentList,
                               BSTR bsNameSpace, IXMLDOMNode** ppNode, EqxFDT_FragmentPlace ePlace) {
  QXFDT_TRACE_METHOD(L"xml_AddFragment");
  QXFDT_CHECK(ppNode != 0, E_POINTER);
  *ppNode = nullptr;
  QXFDT_CHECK(pParentDoc != 0, E_POINTER);
  if (ePlace == fpAPPEND) {
    IXMLDOMNode* pParentNode = pNode;
    QXFDT_CHECK(pParentNode != 0, E_POINTER);
  } else {
    IXMLDOMNode* pSibblingNode = pNode;
    QXFDT_CHECK(pSibblingNode != 0, E_POINTER);
  }
  QXFDT_CHECK(SysStringLen(bsFragmentList) != 0, E_INVALIDARG);
  QXFDT_CHECK(0 != bsNameSpace, E_INVALIDARG);
  std::wstring wrapped = SysStringLen(bsNameSpace)
                             ? L"<f xmlns=\"" + XmlEscape(bsNameSpace) + L"\" >"
                             : std::wstring(L"<f>");
  wrapped.append(bsFragmentList, SysStringLen(bsFragmentList));
  wrapped += L"</f>";
  CComBSTR bsWrapped(static_cast<int>(wrapped.size()), wrapped.data());
  CComPtr<IXMLDOMDocument2> spScratch;
  HRESULT hRes = qxfdt_detail::ParseScratch(bsWrapped, &spScratch);
  if (FAILED(hRes)) return hRes;
  std::vector<CComPtr<IXMLDOMNode>> elements;
  if (!GetSelectedNodes(spScratch, L"//f/*", &elements)) return E_FAIL;
  hRes = E_FAIL;
  for (CComPtr<IXMLDOMNode>& spElement : elements) {
    CComPtr<IXMLDOMNode> spOldParent, spRemoved, spPlaced;
    spElement->get_parentNode(&spOldParent);
    if (spOldParent) spOldParent->removeChild(spElement, &spRemoved);
    hRes = qxfdt_detail::PlaceFragmentNode(pNode, spElement, ePlace, &spPlaced);
    if (SUCCEEDED(hRes) && spPlaced) {
      if (*ppNode) (*ppNode)->Release();
      *ppNode = spPlaced.Detach();
    }
  }
  return hRes;
}

// Sets the attribute bsName of the node to the value, replacing one of that name.
inline HRESULT SetXMLAttribute(IXMLDOMDocument* pDoc, IXMLDOMNode* pNode, BSTR bsName, VARIANT vValue) {
  QXFDT_TRACE_METHOD(L"SetXMLAttribute");
  QXFDT_CHECK(0 != pDoc, E_POINTER);
  if (!pNode) return E_POINTER;
  CComPtr<IXMLDOMNamedNodeMap> spNodeMap;
  HRESULT hRes = pNode->get_attributes(&spNodeMap);
  QXFDT_CHECK(spNodeMap, FAILED(hRes) ? hRes : E_FAIL);
  CComPtr<IXMLDOMAttribute> spAttr;
  hRes = pDoc->createAttribute(bsName, &spAttr);
  QXFDT_CHECK(spAttr, FAILED(hRes) ? hRes : E_FAIL);
  hRes = spAttr->put_nodeValue(vValue);
  if (FAILED(hRes)) return hRes;
  CComPtr<IXMLDOMNode> spOld;
  hRes = spNodeMap->setNamedItem(spAttr, &spOld);
  return FAILED(hRes) ? hRes : S_OK;
}

// Creates an element without namespace under the node that bsPath selects.
inline HRESULT AppendXMLElement(IXMLDOMDocument* pDoc, BSTR bsPath, BSTR bsElementName, IXMLDOMNode** pNode) {
  QXFDT_TRACE_METHOD(L"AppendXMLElement");
  QXFDT_CHECK(0 != pDoc, E_POINTER);
  QXFDT_CHECK(0 != pNode, E_POINTER);
  *pNode = nullptr;
  CComPtr<IXMLDOMNode> spNode;
  pDoc->selectSingleNode(bsPath, &spNode);
  QXFDT_CHECK(spNode, E_FAIL);
  CComPtr<IXMLDOMElement> spElem;
  pDoc->createElement(bsElementName, &spElem);
  QXFDT_CHECK(spElem, E_FAIL);
  spNode->appendChild(spElem, pNode);
  QXFDT_CHECK(0 != *pNode, E_FAIL);
  return S_OK;
}

// The text as MSXML writes it between the double quotes of an attribute.
inline HRESULT EscapeXMLAttributeValue(BSTR bsText, BSTR* pbsXmlText) {
  QXFDT_TRACE_METHOD(L"EscapeXMLAttributeValue");
  QXFDT_CHECK(0 != pbsXmlText, E_POINTER);
  CComPtr<IXMLDOMDocument2> spDoc;
  HRESULT hRes = qxfdt_detail::CreateScratchDocument(&spDoc);
  if (FAILED(hRes)) return hRes;
  CComPtr<IXMLDOMAttribute> spAttr;
  hRes = spDoc->createAttribute(CComBSTR(L"test"), &spAttr);
  if (FAILED(hRes) || !spAttr) return FAILED(hRes) ? hRes : E_FAIL;
  CComVariant vText(bsText ? bsText : L"");
  spAttr->put_nodeValue(vText);
  CComBSTR bsXml;
  hRes = spAttr->get_xml(&bsXml);
  std::wstring_view xml(bsXml.m_str ? bsXml.m_str : L"", bsXml.Length());
  size_t nFirst = xml.find(L'"');
  size_t nSecond = nFirst == std::wstring_view::npos ? nFirst : xml.find(L'"', nFirst + 1);
  std::wstring_view value = nSecond == std::wstring_view::npos ? std::wstring_view() : xml.substr(nFirst + 1, nSecond - nFirst - 1);
  *pbsXmlText = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  return hRes;
}
