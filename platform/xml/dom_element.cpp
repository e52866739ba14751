// The node object as an element, an attribute, character data or a
// processing instruction.
#include "dom_node.h"
#include "xml_checker.h"
#include "xml_nsfixup.h"

namespace qx::xml {

namespace {

// The namespace a prefix stands for at an element: its own and its
// ancestors' declarations, or the namespace an element was made in.
std::wstring ResolvePrefix(const Node* element, std::wstring_view prefix) {
  if (prefix == L"xml") return std::wstring(kXmlNamespace);
  std::wstring declaration = DeclarationName(prefix);
  for (const Node* e = element; e && e->type == NODE_ELEMENT; e = e->parent) {
    if (const Node* a = FindAttribute(e, declaration)) return std::wstring(a->value);
    if (PrefixOf(e->name) == prefix && !e->nsUri.empty()) return std::wstring(e->nsUri);
  }
  return {};
}

}  // namespace

STDMETHODIMP CDomNode::get_tagName(BSTR* tagName) {
  if (!tagName) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return ReturnString(m_node->name, tagName);
}

STDMETHODIMP CDomNode::getAttribute(BSTR name, VARIANT* value) {
  if (!value) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  VariantInit(value);
  Node* attribute = FindAttribute(m_node, ViewOf(name));
  if (!attribute) {
    value->vt = VT_NULL;
    return S_FALSE;
  }
  return ReturnStringVariant(attribute->value, value);
}

STDMETHODIMP CDomNode::setAttribute(BSTR name, VARIANT value) {
  std::wstring_view qname = ViewOf(name);
  if (!IsValidQName(qname)) return E_FAIL;
  std::wstring text;
  XmlGuard guard(XmlLock());
  HRESULT hr = VariantText(value, &text);
  if (FAILED(hr)) return hr;
  Node* attribute = FindAttribute(m_node, qname);
  if (!attribute) {
    attribute = AppendNewAttribute(m_node, std::wstring(qname), {});
    std::wstring_view prefix = PrefixOf(qname);
    if (IsNamespaceDeclaration(qname))
      attribute->nsUri = kXmlnsNamespace;
    else if (!prefix.empty())
      attribute->nsUri = ResolvePrefix(m_node, prefix);
  }
  attribute->value = std::move(text);
  Touch(m_node);
  return S_OK;
}

STDMETHODIMP CDomNode::removeAttribute(BSTR name) {
  XmlGuard guard(XmlLock());
  Node* attribute = FindAttribute(m_node, ViewOf(name));
  if (!attribute) return S_FALSE;
  RemoveAttributeNode(m_node, attribute);
  CollectIfUnreferenced(attribute);
  return S_OK;
}

STDMETHODIMP CDomNode::getAttributeNode(BSTR name, IXMLDOMAttribute** attributeNode) {
  if (!attributeNode) return E_INVALIDARG;
  *attributeNode = nullptr;
  XmlGuard guard(XmlLock());
  Node* attribute = FindAttribute(m_node, ViewOf(name));
  return attribute ? WrapAs(attribute, attributeNode) : S_FALSE;
}

STDMETHODIMP CDomNode::setAttributeNode(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) {
  if (attributeNode) *attributeNode = nullptr;
  XmlGuard guard(XmlLock());
  Node* attribute = NodeOf(DOMAttribute);
  if (!attribute) return E_INVALIDARG;
  Node* replaced = nullptr;
  HRESULT hr = SetAttributeNode(m_node, attribute, &replaced);
  if (FAILED(hr) || !replaced) return hr;
  if (attributeNode) return WrapAs(replaced, attributeNode);
  CollectIfUnreferenced(replaced);
  return S_OK;
}

STDMETHODIMP CDomNode::removeAttributeNode(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) {
  if (attributeNode) *attributeNode = nullptr;
  XmlGuard guard(XmlLock());
  Node* attribute = NodeOf(DOMAttribute);
  if (!attribute || attribute->parent != m_node || attribute->type != NODE_ATTRIBUTE) return E_INVALIDARG;
  RemoveAttributeNode(m_node, attribute);
  if (attributeNode) return WrapAs(attribute, attributeNode);
  CollectIfUnreferenced(attribute);
  return S_OK;
}

// Adjacent text nodes become one and empty ones go, through the subtree.
STDMETHODIMP CDomNode::normalize() {
  XmlGuard guard(XmlLock());
  std::vector<Node*> stack{m_node};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    Node* c = n->firstChild;
    while (c) {
      Node* next = c->next;
      if (c->type == NODE_TEXT && next && next->type == NODE_TEXT) {
        c->value += next->value;
        DetachChild(next);
        CollectIfUnreferenced(next);
        continue;
      }
      if (c->type == NODE_TEXT && c->value.empty()) {
        DetachChild(c);
        CollectIfUnreferenced(c);
      } else if (c->type == NODE_ELEMENT) {
        stack.push_back(c);
      }
      c = next;
    }
  }
  Touch(m_node);
  return S_OK;
}

STDMETHODIMP CDomNode::get_name(BSTR* attributeName) {
  if (!attributeName) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return ReturnString(m_node->name, attributeName);
}

STDMETHODIMP CDomNode::get_value(VARIANT* attributeValue) {
  if (!attributeValue) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return ReturnStringVariant(m_node->value, attributeValue);
}

STDMETHODIMP CDomNode::put_value(VARIANT attributeValue) { return put_nodeValue(attributeValue); }

STDMETHODIMP CDomNode::get_data(BSTR* data) {
  if (!data) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return ReturnString(m_node->value, data);
}

STDMETHODIMP CDomNode::put_data(BSTR data) {
  XmlGuard guard(XmlLock());
  return SetValueText(ViewOf(data));
}

STDMETHODIMP CDomNode::get_length(LONG* dataLength) {
  if (!dataLength) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  *dataLength = static_cast<long>(m_node->value.size());
  return S_OK;
}

STDMETHODIMP CDomNode::substringData(LONG offset, LONG count, BSTR* data) {
  if (!data) return E_INVALIDARG;
  *data = nullptr;
  XmlGuard guard(XmlLock());
  const std::wstring_view value = m_node->value;
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) > value.size()) return E_INVALIDARG;
  return ReturnString(value.substr(static_cast<size_t>(offset), static_cast<size_t>(count)), data);
}

HRESULT CDomNode::EditData(LONG offset, LONG count, std::wstring_view insert) {
  std::pmr::wstring& value = m_node->value;
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) > value.size()) return E_INVALIDARG;
  value.replace(static_cast<size_t>(offset), static_cast<size_t>(count), insert);
  Touch(m_node);
  return S_OK;
}

STDMETHODIMP CDomNode::appendData(BSTR data) {
  XmlGuard guard(XmlLock());
  return EditData(static_cast<long>(m_node->value.size()), 0, ViewOf(data));
}

STDMETHODIMP CDomNode::insertData(LONG offset, BSTR data) {
  XmlGuard guard(XmlLock());
  return EditData(offset, 0, ViewOf(data));
}

STDMETHODIMP CDomNode::deleteData(LONG offset, LONG count) {
  XmlGuard guard(XmlLock());
  return EditData(offset, count, {});
}

STDMETHODIMP CDomNode::replaceData(LONG offset, LONG count, BSTR data) {
  XmlGuard guard(XmlLock());
  return EditData(offset, count, ViewOf(data));
}

STDMETHODIMP CDomNode::splitText(LONG offset, IXMLDOMText** rightHandTextNode) {
  if (!rightHandTextNode) return E_INVALIDARG;
  *rightHandTextNode = nullptr;
  XmlGuard guard(XmlLock());
  std::pmr::wstring& value = m_node->value;
  if (offset < 0 || static_cast<size_t>(offset) > value.size()) return E_INVALIDARG;
  Node* tail = NewNode(m_node->doc, m_node->type, {}, std::wstring_view(value).substr(static_cast<size_t>(offset)));
  value.erase(static_cast<size_t>(offset));
  Touch(m_node);
  if (m_node->parent) InsertChild(m_node->parent, tail, m_node->next);
  HRESULT hr = WrapAs(tail, rightHandTextNode);
  if (FAILED(hr)) CollectIfUnreferenced(tail);
  return hr;
}

STDMETHODIMP CDomNode::get_target(BSTR* name) {
  if (!name) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return ReturnString(m_node->name, name);
}

}  // namespace qx::xml
