// The node object: identity, interfaces by node kind, and the properties
// every node has.
#include "dom_node.h"

#include <new>

#include "dom_collections.h"
#include "xml_checker.h"
#include "xml_mirror.h"
#include "xml_serialize.h"
#include "xml_typed.h"

namespace qx::xml {

CDomNode::CDomNode(Node* node) : m_node(node) {
  node->wrapper = this;
  Pin(node);
}

HRESULT CDomNode::Wrap(Node* node, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  XmlGuard guard(XmlLock());
  auto* object = static_cast<CDomNode*>(node->wrapper);
  if (!object) object = new (std::nothrow) CDomNode(node);
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

Node* CDomNode::NodeOf(IUnknown* object) {
  auto* node = dynamic_cast<CDomNode*>(object);
  return node ? node->m_node : nullptr;
}

IXMLDOMNode* CDomNode::Primary() {
  switch (m_node->type) {
    case NODE_DOCUMENT: return static_cast<IXMLDOMDocument2*>(this);
    case NODE_ATTRIBUTE: return static_cast<IXMLDOMAttribute*>(this);
    case NODE_TEXT:
    case NODE_CDATA_SECTION: return static_cast<IXMLDOMCDATASection*>(this);
    case NODE_COMMENT: return static_cast<IXMLDOMComment*>(this);
    case NODE_PROCESSING_INSTRUCTION: return static_cast<IXMLDOMProcessingInstruction*>(this);
    default: return static_cast<IXMLDOMElement*>(this);
  }
}

STDMETHODIMP CDomNode::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const bool text = Is(NODE_TEXT) || Is(NODE_CDATA_SECTION);
  void* p = nullptr;
  if (riid == IID_IUnknown)
    p = Identity();
  else if (riid == IID_IDispatch)
    p = static_cast<IDispatch*>(Primary());
  else if (riid == IID_IXMLDOMNode)
    p = Primary();
  else if (riid == IID_IXMLDOMDocument && Is(NODE_DOCUMENT))
    p = static_cast<IXMLDOMDocument*>(static_cast<IXMLDOMDocument2*>(this));
  else if (riid == IID_IXMLDOMDocument2 && Is(NODE_DOCUMENT))
    p = static_cast<IXMLDOMDocument2*>(this);
  else if (riid == IID_IXMLDOMElement && Is(NODE_ELEMENT))
    p = static_cast<IXMLDOMElement*>(this);
  else if (riid == IID_IXMLDOMAttribute && Is(NODE_ATTRIBUTE))
    p = static_cast<IXMLDOMAttribute*>(this);
  else if (riid == IID_IXMLDOMCharacterData && text)
    p = static_cast<IXMLDOMCharacterData*>(static_cast<IXMLDOMCDATASection*>(this));
  else if (riid == IID_IXMLDOMCharacterData && Is(NODE_COMMENT))
    p = static_cast<IXMLDOMCharacterData*>(static_cast<IXMLDOMComment*>(this));
  else if (riid == IID_IXMLDOMText && text)
    p = static_cast<IXMLDOMText*>(static_cast<IXMLDOMCDATASection*>(this));
  else if (riid == IID_IXMLDOMCDATASection && Is(NODE_CDATA_SECTION))
    p = static_cast<IXMLDOMCDATASection*>(this);
  else if (riid == IID_IXMLDOMComment && Is(NODE_COMMENT))
    p = static_cast<IXMLDOMComment*>(this);
  else if (riid == IID_IXMLDOMProcessingInstruction && Is(NODE_PROCESSING_INSTRUCTION))
    p = static_cast<IXMLDOMProcessingInstruction*>(this);
  if (!p) return E_NOINTERFACE;
  AddRef();
  *ppv = p;
  return S_OK;
}

STDMETHODIMP_(ULONG) CDomNode::AddRef() { return ++m_refs; }

// The count drops under the lock, so a node's object is never found by
// Wrap while it is being destroyed.
STDMETHODIMP_(ULONG) CDomNode::Release() {
  XmlGuard guard(XmlLock());
  ULONG refs = --m_refs;
  if (refs == 0) {
    m_node->wrapper = nullptr;
    Unpin(m_node);
    delete this;
  }
  return refs;
}

HRESULT CDomNode::Navigate(Node* target, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return target ? WrapAs(target, out) : S_FALSE;
}

STDMETHODIMP CDomNode::get_nodeName(BSTR* name) {
  if (!name) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  switch (m_node->type) {
    case NODE_TEXT: return ReturnString(L"#text", name);
    case NODE_CDATA_SECTION: return ReturnString(L"#cdata-section", name);
    case NODE_COMMENT: return ReturnString(L"#comment", name);
    case NODE_DOCUMENT: return ReturnString(L"#document", name);
    case NODE_DOCUMENT_FRAGMENT: return ReturnString(L"#document-fragment", name);
    default: return ReturnString(m_node->name, name);
  }
}

STDMETHODIMP CDomNode::get_nodeValue(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  VariantInit(value);
  if (!HasCharacterData(m_node->type)) {
    value->vt = VT_NULL;
    return S_FALSE;
  }
  return ReturnStringVariant(m_node->value, value);
}

HRESULT CDomNode::SetValueText(std::wstring_view text) {
  m_node->value.assign(text);
  Touch(m_node);
  return S_OK;
}

STDMETHODIMP CDomNode::put_nodeValue(VARIANT value) {
  XmlGuard guard(XmlLock());
  if (!HasCharacterData(m_node->type)) return E_FAIL;
  std::wstring text;
  HRESULT hr = VariantText(value, &text);
  return FAILED(hr) ? hr : SetValueText(text);
}

STDMETHODIMP CDomNode::get_nodeType(DOMNodeType* type) {
  if (!type) return E_INVALIDARG;
  *type = m_node->type;
  return S_OK;
}

STDMETHODIMP CDomNode::get_parentNode(IXMLDOMNode** parent) {
  XmlGuard guard(XmlLock());
  return Navigate(Is(NODE_ATTRIBUTE) ? nullptr : m_node->parent, parent);
}

STDMETHODIMP CDomNode::get_childNodes(IXMLDOMNodeList** childList) {
  if (!childList) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return CNodeList::ChildrenOf(m_node, childList);
}

STDMETHODIMP CDomNode::get_firstChild(IXMLDOMNode** firstChild) {
  XmlGuard guard(XmlLock());
  return Navigate(m_node->firstChild, firstChild);
}

STDMETHODIMP CDomNode::get_lastChild(IXMLDOMNode** lastChild) {
  XmlGuard guard(XmlLock());
  return Navigate(m_node->lastChild, lastChild);
}

STDMETHODIMP CDomNode::get_previousSibling(IXMLDOMNode** previousSibling) {
  XmlGuard guard(XmlLock());
  return Navigate(m_node->prev, previousSibling);
}

STDMETHODIMP CDomNode::get_nextSibling(IXMLDOMNode** nextSibling) {
  XmlGuard guard(XmlLock());
  return Navigate(m_node->next, nextSibling);
}

STDMETHODIMP CDomNode::get_attributes(IXMLDOMNamedNodeMap** attributeMap) {
  if (!attributeMap) return E_INVALIDARG;
  *attributeMap = nullptr;
  XmlGuard guard(XmlLock());
  return Is(NODE_ELEMENT) ? CNamedNodeMap::AttributesOf(m_node, attributeMap) : S_FALSE;
}

STDMETHODIMP CDomNode::hasChildNodes(VARIANT_BOOL* hasChild) {
  if (!hasChild) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  *hasChild = m_node->firstChild ? VARIANT_TRUE : VARIANT_FALSE;
  return m_node->firstChild ? S_OK : S_FALSE;
}

STDMETHODIMP CDomNode::get_ownerDocument(IXMLDOMDocument** DOMDocument) {
  if (!DOMDocument) return E_INVALIDARG;
  *DOMDocument = nullptr;
  XmlGuard guard(XmlLock());
  return Is(NODE_DOCUMENT) ? S_FALSE : WrapAs(m_node->doc->document, DOMDocument);
}

STDMETHODIMP CDomNode::get_nodeTypeString(BSTR* nodeType) {
  if (!nodeType) return E_INVALIDARG;
  static const wchar_t* const kNames[] = {L"",        L"element",  L"attribute",   L"text",
                                          L"cdatasection", L"entityreference", L"entity", L"processinginstruction",
                                          L"comment", L"document", L"documenttype", L"documentfragment",
                                          L"notation"};
  auto type = static_cast<size_t>(m_node->type);
  return ReturnString(type < std::size(kNames) ? kNames[type] : L"", nodeType);
}

STDMETHODIMP CDomNode::get_text(BSTR* text) {
  if (!text) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return ReturnString(NodeText(m_node, m_node->doc->preserveWhiteSpace), text);
}

STDMETHODIMP CDomNode::put_text(BSTR text) {
  XmlGuard guard(XmlLock());
  if (HasCharacterData(m_node->type)) return SetValueText(ViewOf(text));
  if (!Is(NODE_ELEMENT)) return E_FAIL;
  while (Node* c = m_node->firstChild) {
    DetachChild(c);
    CollectIfUnreferenced(c);
  }
  if (SysStringLen(text) > 0) InsertChild(m_node, NewNode(m_node->doc, NODE_TEXT, {}, std::wstring(ViewOf(text))), nullptr);
  Touch(m_node);
  return S_OK;
}

STDMETHODIMP CDomNode::get_specified(VARIANT_BOOL* isSpecified) {
  if (!isSpecified) return E_INVALIDARG;
  *isSpecified = m_node->specified ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CDomNode::get_definition(IXMLDOMNode** definitionNode) {
  if (!definitionNode) return E_INVALIDARG;
  *definitionNode = nullptr;
  return S_FALSE;
}

STDMETHODIMP CDomNode::get_nodeTypedValue(VARIANT* typedValue) {
  if (!typedValue) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  VariantInit(typedValue);
  return TypedValue(m_node, typedValue);
}

STDMETHODIMP CDomNode::put_nodeTypedValue(VARIANT typedValue) {
  std::wstring text;
  XmlGuard guard(XmlLock());
  HRESULT hr = VariantText(typedValue, &text);
  if (FAILED(hr)) return hr;
  BSTR value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!value && !text.empty()) return E_OUTOFMEMORY;
  hr = put_text(value);
  SysFreeString(value);
  return hr;
}

STDMETHODIMP CDomNode::get_dataType(VARIANT* dataTypeName) {
  if (!dataTypeName) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  VariantInit(dataTypeName);
  std::wstring_view name = XdrDataTypeName(DataTypeOf(m_node));
  if (name.empty()) {
    dataTypeName->vt = VT_NULL;
    return S_FALSE;
  }
  return ReturnStringVariant(name, dataTypeName);
}

STDMETHODIMP CDomNode::put_dataType(BSTR) { return E_NOTIMPL; }

STDMETHODIMP CDomNode::get_xml(BSTR* xmlString) {
  if (!xmlString) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return ReturnString(NodeXml(m_node), xmlString);
}

STDMETHODIMP CDomNode::transformNode(IXMLDOMNode*, BSTR* xmlString) {
  if (xmlString) *xmlString = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CDomNode::transformNodeToObject(IXMLDOMNode*, VARIANT) { return E_NOTIMPL; }

STDMETHODIMP CDomNode::selectNodes(BSTR queryString, IXMLDOMNodeList** resultList) {
  if (!resultList) return E_INVALIDARG;
  *resultList = nullptr;
  XmlGuard guard(XmlLock());
  std::vector<Node*> nodes;
  HRESULT hr = SelectNodes(m_node, ViewOf(queryString), &nodes);
  return FAILED(hr) ? hr : CNodeList::Snapshot(nodes, resultList);
}

STDMETHODIMP CDomNode::selectSingleNode(BSTR queryString, IXMLDOMNode** resultNode) {
  if (!resultNode) return E_INVALIDARG;
  *resultNode = nullptr;
  XmlGuard guard(XmlLock());
  Node* node = nullptr;
  HRESULT hr = SelectSingleNode(m_node, ViewOf(queryString), &node);
  if (FAILED(hr)) return hr;
  return node ? WrapAs(node, resultNode) : S_FALSE;
}

STDMETHODIMP CDomNode::get_parsed(VARIANT_BOOL* isParsed) {
  if (!isParsed) return E_INVALIDARG;
  *isParsed = VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CDomNode::get_namespaceURI(BSTR* namespaceURI) {
  if (!namespaceURI) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return ReturnString(Is(NODE_ELEMENT) || Is(NODE_ATTRIBUTE) ? std::wstring_view(m_node->nsUri) : std::wstring_view(),
                      namespaceURI, true);
}

STDMETHODIMP CDomNode::get_prefix(BSTR* prefixString) {
  if (!prefixString) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  bool named = Is(NODE_ELEMENT) || Is(NODE_ATTRIBUTE);
  return ReturnString(named ? PrefixOf(m_node->name) : std::wstring_view(), prefixString, true);
}

STDMETHODIMP CDomNode::get_baseName(BSTR* nameString) {
  if (!nameString) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  bool named = Is(NODE_ELEMENT) || Is(NODE_ATTRIBUTE) || Is(NODE_PROCESSING_INSTRUCTION);
  return ReturnString(named ? LocalNameOf(m_node->name) : std::wstring_view(), nameString, true);
}

}  // namespace qx::xml
