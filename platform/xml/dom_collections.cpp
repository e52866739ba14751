#include "dom_collections.h"

#include <new>
#include <span>

#include "dom_node.h"
#include "xml_checker.h"

namespace qx::xml {

namespace {

template <class Object, class Itf>
HRESULT QueryOne(Object* self, Itf* itf, REFIID own, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IDispatch && riid != own) return E_NOINTERFACE;
  self->AddRef();
  *ppv = itf;
  return S_OK;
}

HRESULT ItemAt(std::span<Node* const> items, long index, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return S_FALSE;
  return CDomNode::WrapAs(items[static_cast<size_t>(index)], out);
}

}  // namespace

// ---- node lists ----------------------------------------------------------

HRESULT CNodeList::Snapshot(const std::vector<Node*>& nodes, IXMLDOMNodeList** out) {
  auto* list = new (std::nothrow) CNodeList();
  if (!list) return E_OUTOFMEMORY;
  list->m_items = nodes;
  for (Node* n : nodes) Pin(n);
  *out = list;
  return S_OK;
}

HRESULT CNodeList::ChildrenOf(Node* parent, IXMLDOMNodeList** out) {
  auto* list = new (std::nothrow) CNodeList();
  if (!list) return E_OUTOFMEMORY;
  list->m_parent = parent;
  Pin(parent);
  *out = list;
  return S_OK;
}

CNodeList::~CNodeList() {
  if (m_parent) {
    Unpin(m_parent);
    return;
  }
  for (Node* n : m_items) Unpin(n);
}

// A child list is read again whenever its document changed since.
const std::vector<Node*>& CNodeList::Items() {
  if (m_parent && m_generation != m_parent->doc->generation) {
    m_items.clear();
    for (Node* c = m_parent->firstChild; c; c = c->next) m_items.push_back(c);
    m_generation = m_parent->doc->generation;
  }
  return m_items;
}

STDMETHODIMP CNodeList::QueryInterface(REFIID riid, void** ppv) {
  return QueryOne(this, static_cast<IXMLDOMNodeList*>(this), IID_IXMLDOMNodeList, riid, ppv);
}

STDMETHODIMP_(ULONG) CNodeList::Release() {
  XmlGuard guard(XmlLock());
  ULONG refs = --m_refs;
  if (refs == 0) delete this;
  return refs;
}

STDMETHODIMP CNodeList::get_item(LONG index, IXMLDOMNode** listItem) {
  XmlGuard guard(XmlLock());
  return ItemAt(Items(), index, listItem);
}

STDMETHODIMP CNodeList::get_length(LONG* listLength) {
  if (!listLength) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  *listLength = static_cast<long>(Items().size());
  return S_OK;
}

STDMETHODIMP CNodeList::nextNode(IXMLDOMNode** nextItem) {
  XmlGuard guard(XmlLock());
  HRESULT hr = ItemAt(Items(), m_position, nextItem);
  if (hr == S_OK) ++m_position;
  return hr;
}

STDMETHODIMP CNodeList::reset() {
  XmlGuard guard(XmlLock());
  m_position = 0;
  return S_OK;
}

STDMETHODIMP CNodeList::get__newEnum(IUnknown** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}

// ---- attribute maps ------------------------------------------------------

CNamedNodeMap::CNamedNodeMap(Node* element) : m_element(element) { Pin(element); }

CNamedNodeMap::~CNamedNodeMap() { Unpin(m_element); }

HRESULT CNamedNodeMap::AttributesOf(Node* element, IXMLDOMNamedNodeMap** out) {
  auto* map = new (std::nothrow) CNamedNodeMap(element);
  if (!map) return E_OUTOFMEMORY;
  *out = map;
  return S_OK;
}

STDMETHODIMP CNamedNodeMap::QueryInterface(REFIID riid, void** ppv) {
  return QueryOne(this, static_cast<IXMLDOMNamedNodeMap*>(this), IID_IXMLDOMNamedNodeMap, riid, ppv);
}

STDMETHODIMP_(ULONG) CNamedNodeMap::Release() {
  XmlGuard guard(XmlLock());
  ULONG refs = --m_refs;
  if (refs == 0) delete this;
  return refs;
}

STDMETHODIMP CNamedNodeMap::getNamedItem(BSTR name, IXMLDOMNode** namedItem) {
  if (!namedItem) return E_INVALIDARG;
  *namedItem = nullptr;
  XmlGuard guard(XmlLock());
  Node* attribute = FindAttribute(m_element, ViewOf(name));
  return attribute ? CDomNode::WrapAs(attribute, namedItem) : S_FALSE;
}

STDMETHODIMP CNamedNodeMap::setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) {
  if (nameItem) *nameItem = nullptr;
  XmlGuard guard(XmlLock());
  Node* attribute = CDomNode::NodeOf(newItem);
  if (!attribute || attribute->type != NODE_ATTRIBUTE) return E_INVALIDARG;
  Node* replaced = nullptr;
  HRESULT hr = SetAttributeNode(m_element, attribute, &replaced);
  if (FAILED(hr)) return hr;
  if (replaced) CollectIfUnreferenced(replaced);
  return nameItem ? CDomNode::WrapAs(attribute, nameItem) : S_OK;
}

HRESULT CNamedNodeMap::Remove(Node* attribute, IXMLDOMNode** out) {
  if (!attribute) return S_FALSE;
  RemoveAttributeNode(m_element, attribute);
  if (out) return CDomNode::WrapAs(attribute, out);
  CollectIfUnreferenced(attribute);
  return S_OK;
}

STDMETHODIMP CNamedNodeMap::removeNamedItem(BSTR name, IXMLDOMNode** namedItem) {
  if (namedItem) *namedItem = nullptr;
  XmlGuard guard(XmlLock());
  return Remove(FindAttribute(m_element, ViewOf(name)), namedItem);
}

STDMETHODIMP CNamedNodeMap::get_item(LONG index, IXMLDOMNode** listItem) {
  XmlGuard guard(XmlLock());
  return ItemAt(m_element->attributes, index, listItem);
}

STDMETHODIMP CNamedNodeMap::get_length(LONG* listLength) {
  if (!listLength) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  *listLength = static_cast<long>(m_element->attributes.size());
  return S_OK;
}

Node* CNamedNodeMap::Qualified(BSTR baseName, BSTR namespaceURI) const {
  for (Node* a : m_element->attributes)
    if (LocalNameOf(a->name) == ViewOf(baseName) && a->nsUri == ViewOf(namespaceURI)) return a;
  return nullptr;
}

STDMETHODIMP CNamedNodeMap::getQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) {
  if (!qualifiedItem) return E_INVALIDARG;
  *qualifiedItem = nullptr;
  XmlGuard guard(XmlLock());
  Node* attribute = Qualified(baseName, namespaceURI);
  return attribute ? CDomNode::WrapAs(attribute, qualifiedItem) : S_FALSE;
}

STDMETHODIMP CNamedNodeMap::removeQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) {
  if (qualifiedItem) *qualifiedItem = nullptr;
  XmlGuard guard(XmlLock());
  return Remove(Qualified(baseName, namespaceURI), qualifiedItem);
}

STDMETHODIMP CNamedNodeMap::nextNode(IXMLDOMNode** nextItem) {
  XmlGuard guard(XmlLock());
  HRESULT hr = ItemAt(m_element->attributes, m_position, nextItem);
  if (hr == S_OK) ++m_position;
  return hr;
}

STDMETHODIMP CNamedNodeMap::reset() {
  XmlGuard guard(XmlLock());
  m_position = 0;
  return S_OK;
}

STDMETHODIMP CNamedNodeMap::get__newEnum(IUnknown** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}

// ---- parse errors --------------------------------------------------------

HRESULT CParseError::Create(const ParseErrorInfo& info, IXMLDOMParseError** out) {
  auto* error = new (std::nothrow) CParseError(info);
  if (!error) return E_OUTOFMEMORY;
  *out = error;
  return S_OK;
}

STDMETHODIMP CParseError::QueryInterface(REFIID riid, void** ppv) {
  return QueryOne(this, static_cast<IXMLDOMParseError*>(this), IID_IXMLDOMParseError, riid, ppv);
}

STDMETHODIMP_(ULONG) CParseError::Release() {
  ULONG refs = --m_refs;
  if (refs == 0) delete this;
  return refs;
}

// Every property answers S_FALSE while there is no error, as MSXML's do.
HRESULT CParseError::Number(long value, LONG* out) const {
  if (!out) return E_INVALIDARG;
  *out = value;
  return m_info.error.code == S_OK ? S_FALSE : S_OK;
}

HRESULT CParseError::Text(const std::wstring& value, BSTR* out) const {
  if (!out) return E_INVALIDARG;
  HRESULT hr = ReturnString(value, out);
  return FAILED(hr) || m_info.error.code != S_OK ? hr : S_FALSE;
}

STDMETHODIMP CParseError::get_errorCode(LONG* errorCode) { return Number(m_info.error.code, errorCode); }
STDMETHODIMP CParseError::get_url(BSTR* urlString) { return Text(m_info.url, urlString); }
STDMETHODIMP CParseError::get_reason(BSTR* reasonString) { return Text(m_info.error.reason, reasonString); }
STDMETHODIMP CParseError::get_srcText(BSTR* sourceString) { return Text(m_info.error.srcText, sourceString); }
STDMETHODIMP CParseError::get_line(LONG* lineNumber) { return Number(m_info.error.line, lineNumber); }
STDMETHODIMP CParseError::get_linepos(LONG* linePosition) { return Number(m_info.error.linepos, linePosition); }
STDMETHODIMP CParseError::get_filepos(LONG* filePosition) { return Number(m_info.filepos, filePosition); }

}  // namespace qx::xml
