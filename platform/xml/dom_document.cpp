// The node object as a document: loading, creating nodes, settings and
// schemas.
#include <cstdio>

#include "../kernel/paths.h"
#include "dom_collections.h"
#include "dom_node.h"
#include "kernel/utf.h"
#include "schema_cache.h"
#include "xml_checker.h"
#include "xml_loader.h"
#include "xml_serialize.h"

namespace qx::xml {

namespace {

Node* DocumentElementOf(Node* document) {
  for (Node* c = document->firstChild; c; c = c->next)
    if (c->type == NODE_ELEMENT) return c;
  return nullptr;
}

HRESULT PutFlag(Node* node, bool DocState::*flag, VARIANT_BOOL value) {
  XmlGuard guard(XmlLock());
  node->doc->*flag = value != VARIANT_FALSE;
  return S_OK;
}

HRESULT GetFlag(Node* node, bool DocState::*flag, VARIANT_BOOL* value) {
  if (!value) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  *value = node->doc->*flag ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

const VARIANT* Dereferenced(const VARIANT& v) { return v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal ? v.pvarVal : &v; }

bool PathOf(const VARIANT& source, std::wstring* path) {
  const VARIANT* v = Dereferenced(source);
  if (v->vt == VT_BSTR) path->assign(ViewOf(v->bstrVal));
  else if (v->vt == (VT_BSTR | VT_BYREF) && v->pbstrVal) path->assign(ViewOf(*v->pbstrVal));
  else return false;
  return true;
}

DOMNodeType NodeTypeOf(const VARIANT& type) {
  const VARIANT* v = Dereferenced(type);
  if (v->vt == VT_BSTR) {
    static constexpr std::pair<std::wstring_view, DOMNodeType> kNames[] = {
        {L"element", NODE_ELEMENT}, {L"attribute", NODE_ATTRIBUTE}, {L"text", NODE_TEXT},
        {L"cdatasection", NODE_CDATA_SECTION}, {L"comment", NODE_COMMENT},
        {L"processinginstruction", NODE_PROCESSING_INSTRUCTION}};
    for (const auto& [name, kind] : kNames)
      if (ViewOf(v->bstrVal) == name) return kind;
    return NODE_INVALID;
  }
  VARIANT number;
  VariantInit(&number);
  if (FAILED(VariantChangeType(&number, v, 0, VT_I4))) return NODE_INVALID;
  return static_cast<DOMNodeType>(number.lVal);
}

// Properties MSXML documents know; ours keep only the selection ones.
bool IsKnownProperty(std::wstring_view name) {
  static constexpr std::wstring_view kNames[] = {
      L"SelectionLanguage", L"SelectionNamespaces", L"ServerHTTPRequest", L"NewParser", L"ProhibitDTD",
      L"ResolveExternals", L"ValidateOnParse", L"AllowDocumentFunction", L"AllowXsltScript", L"MaxElementDepth",
      L"MaxXMLSize", L"UseInlineSchema", L"ForcedResync", L"NormalizeAttributeValues", L"MultipleErrorMessages"};
  for (std::wstring_view known : kNames)
    if (known == name) return true;
  return false;
}

}  // namespace

HRESULT CDomNode::LoadText(std::wstring_view text, const std::wstring& url, VARIANT_BOOL* isSuccessful) {
  *isSuccessful = VARIANT_FALSE;
  DocState* doc = m_node->doc;
  LoadOptions options;
  options.preserveWhiteSpace = doc->preserveWhiteSpace;
  // Without a schema cache, "x-schema:" schemas would be fetched; they are
  // not, so such a document fails as an unreachable schema does.
  options.validate = doc->validateOnParse && (doc->schemas || doc->resolveExternals);
  options.lookup = LookupOf(doc->schemas);
  LoadedDocument loaded;
  ParseErrorInfo error;
  if (!ParseDocument(text, doc, options, &loaded, &error)) {
    for (Node* n : loaded.nodes) CollectIfUnreferenced(n);
    error.url = url;
    doc->lastError = std::move(error);
    return S_FALSE;
  }
  CommitDocument(doc, &loaded);
  doc->lastError = ParseErrorInfo{};
  doc->url = url;
  *isSuccessful = VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CDomNode::loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) {
  if (!isSuccessful) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return LoadText(ViewOf(bstrXML), {}, isSuccessful);
}

STDMETHODIMP CDomNode::load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) {
  if (!isSuccessful) return E_INVALIDARG;
  *isSuccessful = VARIANT_FALSE;
  std::wstring path;
  if (!PathOf(xmlSource, &path)) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  std::wstring text;
  ParseErrorInfo error;
  if (!ReadDocumentFile(path, &text, &error)) {
    m_node->doc->lastError = std::move(error);
    return S_FALSE;
  }
  return LoadText(text, path, isSuccessful);
}

STDMETHODIMP CDomNode::save(VARIANT destination) {
  std::wstring path;
  if (!PathOf(destination, &path) || path.empty()) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  std::string bytes = WideToUtf8(NodeXml(m_node));
  FILE* file = std::fopen(qx::NativePath(std::wstring_view(path)).c_str(), "wb");
  if (!file) return E_ACCESSDENIED;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fclose(file) == 0 && ok;
  return ok ? S_OK : E_FAIL;
}

STDMETHODIMP CDomNode::get_parseError(IXMLDOMParseError** errorObj) {
  if (!errorObj) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return CParseError::Create(m_node->doc->lastError, errorObj);
}

STDMETHODIMP CDomNode::get_documentElement(IXMLDOMElement** DOMElement) {
  if (!DOMElement) return E_INVALIDARG;
  *DOMElement = nullptr;
  XmlGuard guard(XmlLock());
  Node* element = DocumentElementOf(m_node);
  return element ? WrapAs(element, DOMElement) : S_FALSE;
}

STDMETHODIMP CDomNode::putref_documentElement(IXMLDOMElement* DOMElement) {
  XmlGuard guard(XmlLock());
  Node* element = NodeOf(DOMElement);
  if (!element || element->type != NODE_ELEMENT) return E_INVALIDARG;
  Node* old = DocumentElementOf(m_node);
  if (old == element) return S_OK;
  if (!old) return InsertChild(m_node, element, nullptr);
  Node* next = old->next;
  DetachChild(old);
  HRESULT hr = InsertChild(m_node, element, next);
  if (FAILED(hr)) {
    InsertChild(m_node, old, next);
    return hr;
  }
  CollectIfUnreferenced(old);
  return S_OK;
}

HRESULT CDomNode::CreateNamed(DOMNodeType type, std::wstring_view name, std::wstring_view nsUri, REFIID riid,
                              void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!IsValidQName(name)) return E_FAIL;
  Node* node = NewNode(m_node->doc, type, std::wstring(name));
  node->nsUri = type == NODE_ATTRIBUTE && IsNamespaceDeclaration(name) ? std::wstring(kXmlnsNamespace)
                                                                         : std::wstring(nsUri);
  HRESULT hr = Wrap(node, riid, out);
  if (FAILED(hr)) CollectIfUnreferenced(node);
  return hr;
}

HRESULT CDomNode::CreateData(DOMNodeType type, BSTR data, REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  Node* node = NewNode(m_node->doc, type, {}, std::wstring(ViewOf(data)));
  HRESULT hr = Wrap(node, riid, out);
  if (FAILED(hr)) CollectIfUnreferenced(node);
  return hr;
}

STDMETHODIMP CDomNode::createElement(BSTR tagName, IXMLDOMElement** element) {
  XmlGuard guard(XmlLock());
  return CreateNamed(NODE_ELEMENT, ViewOf(tagName), {}, IID_IXMLDOMElement, reinterpret_cast<void**>(element));
}

STDMETHODIMP CDomNode::createAttribute(BSTR name, IXMLDOMAttribute** attribute) {
  XmlGuard guard(XmlLock());
  return CreateNamed(NODE_ATTRIBUTE, ViewOf(name), {}, IID_IXMLDOMAttribute, reinterpret_cast<void**>(attribute));
}

STDMETHODIMP CDomNode::createTextNode(BSTR data, IXMLDOMText** text) {
  XmlGuard guard(XmlLock());
  return CreateData(NODE_TEXT, data, IID_IXMLDOMText, reinterpret_cast<void**>(text));
}

STDMETHODIMP CDomNode::createComment(BSTR data, IXMLDOMComment** comment) {
  XmlGuard guard(XmlLock());
  return CreateData(NODE_COMMENT, data, IID_IXMLDOMComment, reinterpret_cast<void**>(comment));
}

STDMETHODIMP CDomNode::createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) {
  XmlGuard guard(XmlLock());
  return CreateData(NODE_CDATA_SECTION, data, IID_IXMLDOMCDATASection, reinterpret_cast<void**>(cdata));
}

STDMETHODIMP CDomNode::createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) {
  XmlGuard guard(XmlLock());
  HRESULT hr = CreateNamed(NODE_PROCESSING_INSTRUCTION, ViewOf(target), {}, IID_IXMLDOMProcessingInstruction,
                           reinterpret_cast<void**>(pi));
  if (SUCCEEDED(hr)) NodeOf(*pi)->value.assign(ViewOf(data));
  return hr;
}

STDMETHODIMP CDomNode::createNode(VARIANT Type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  XmlGuard guard(XmlLock());
  void** out = reinterpret_cast<void**>(node);
  switch (DOMNodeType type = NodeTypeOf(Type)) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE:
    case NODE_PROCESSING_INSTRUCTION: return CreateNamed(type, ViewOf(name), ViewOf(namespaceURI), IID_IXMLDOMNode, out);
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT: return CreateData(type, nullptr, IID_IXMLDOMNode, out);
    default: return E_INVALIDARG;
  }
}

STDMETHODIMP CDomNode::createDocumentFragment(IXMLDOMDocumentFragment** docFrag) {
  if (docFrag) *docFrag = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CDomNode::createEntityReference(BSTR, IXMLDOMEntityReference** entityRef) {
  if (entityRef) *entityRef = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CDomNode::getElementsByTagName(BSTR tagName, IXMLDOMNodeList** resultList) {
  if (!resultList) return E_INVALIDARG;
  *resultList = nullptr;
  XmlGuard guard(XmlLock());
  std::wstring_view name = ViewOf(tagName);
  std::vector<Node*> found;
  std::vector<Node*> stack;
  for (Node* c = m_node->lastChild; c; c = c->prev) stack.push_back(c);
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->type != NODE_ELEMENT) continue;
    if (name == L"*" || n->name == name) found.push_back(n);
    for (Node* c = n->lastChild; c; c = c->prev) stack.push_back(c);
  }
  return CNodeList::Snapshot(found, resultList);
}

STDMETHODIMP CDomNode::nodeFromID(BSTR, IXMLDOMNode** node) {
  if (node) *node = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CDomNode::get_doctype(IXMLDOMDocumentType** documentType) {
  if (!documentType) return E_INVALIDARG;
  *documentType = nullptr;
  return S_FALSE;
}

STDMETHODIMP CDomNode::get_implementation(IXMLDOMImplementation** impl) {
  if (impl) *impl = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CDomNode::get_readyState(LONG* value) {
  if (!value) return E_INVALIDARG;
  *value = 4;  // loading is synchronous: always complete
  return S_OK;
}

STDMETHODIMP CDomNode::get_url(BSTR* urlString) {
  if (!urlString) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  return ReturnString(m_node->doc->url, urlString, true);
}

STDMETHODIMP CDomNode::get_async(VARIANT_BOOL* isAsync) { return GetFlag(m_node, &DocState::async, isAsync); }
STDMETHODIMP CDomNode::put_async(VARIANT_BOOL isAsync) { return PutFlag(m_node, &DocState::async, isAsync); }
STDMETHODIMP CDomNode::abort() { return S_OK; }

STDMETHODIMP CDomNode::get_validateOnParse(VARIANT_BOOL* isValidating) {
  return GetFlag(m_node, &DocState::validateOnParse, isValidating);
}
STDMETHODIMP CDomNode::put_validateOnParse(VARIANT_BOOL isValidating) {
  return PutFlag(m_node, &DocState::validateOnParse, isValidating);
}
STDMETHODIMP CDomNode::get_resolveExternals(VARIANT_BOOL* isResolving) {
  return GetFlag(m_node, &DocState::resolveExternals, isResolving);
}
STDMETHODIMP CDomNode::put_resolveExternals(VARIANT_BOOL isResolving) {
  return PutFlag(m_node, &DocState::resolveExternals, isResolving);
}
STDMETHODIMP CDomNode::get_preserveWhiteSpace(VARIANT_BOOL* isPreserving) {
  return GetFlag(m_node, &DocState::preserveWhiteSpace, isPreserving);
}
STDMETHODIMP CDomNode::put_preserveWhiteSpace(VARIANT_BOOL isPreserving) {
  return PutFlag(m_node, &DocState::preserveWhiteSpace, isPreserving);
}

// Loading is synchronous, so there is nothing to report to these sinks.
STDMETHODIMP CDomNode::put_onreadystatechange(VARIANT) { return S_OK; }
STDMETHODIMP CDomNode::put_ondataavailable(VARIANT) { return S_OK; }
STDMETHODIMP CDomNode::put_ontransformnode(VARIANT) { return S_OK; }

STDMETHODIMP CDomNode::get_namespaces(IXMLDOMSchemaCollection** namespaceCollection) {
  if (namespaceCollection) *namespaceCollection = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CDomNode::get_schemas(VARIANT* otherCollection) {
  if (!otherCollection) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  VariantInit(otherCollection);
  IUnknown* schemas = m_node->doc->schemas;
  IDispatch* dispatch = nullptr;
  if (!schemas || FAILED(schemas->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    otherCollection->vt = VT_NULL;
    return S_FALSE;
  }
  otherCollection->vt = VT_DISPATCH;
  otherCollection->pdispVal = dispatch;
  return S_OK;
}

STDMETHODIMP CDomNode::putref_schemas(VARIANT otherCollection) {
  const VARIANT* v = Dereferenced(otherCollection);
  IUnknown* object = nullptr;
  if (v->vt == VT_UNKNOWN) object = v->punkVal;
  else if (v->vt == VT_DISPATCH) object = v->pdispVal;
  else if (v->vt != VT_NULL && v->vt != VT_EMPTY) return E_INVALIDARG;
  IUnknown* lookup = nullptr;
  if (object && FAILED(object->QueryInterface(__uuidof(IQxSchemaLookup), reinterpret_cast<void**>(&lookup))))
    return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  IUnknown* old = m_node->doc->schemas;
  m_node->doc->schemas = lookup;
  m_node->doc->validationStamp = 0;  // types found with other schemas do not hold
  Touch(m_node);
  if (old) old->Release();
  return S_OK;
}

STDMETHODIMP CDomNode::validate(IXMLDOMParseError** errorObj) {
  if (!errorObj) return E_INVALIDARG;
  *errorObj = nullptr;
  XmlGuard guard(XmlLock());
  std::unique_ptr<Mirror> copy = BuildMirror(m_node);
  ParseErrorInfo info;
  MissingSchema missing;
  bool valid = ValidateDocument(copy->doc, LookupOf(m_node->doc->schemas), &info.error, &missing);
  copy.reset();
  m_node->doc->mirror.reset();  // the copy took the nodes' handles; the next selection builds anew
  if (!valid && info.error.code == S_OK) info.error.code = E_FAIL;
  if (valid) info = ParseErrorInfo{};
  HRESULT hr = CParseError::Create(info, errorObj);
  return FAILED(hr) ? hr : valid ? S_OK : S_FALSE;
}

STDMETHODIMP CDomNode::setProperty(BSTR name, VARIANT value) {
  std::wstring_view property = ViewOf(name);
  if (!IsKnownProperty(property)) return E_INVALIDARG;
  if (property != L"SelectionLanguage" && property != L"SelectionNamespaces") return S_OK;
  const VARIANT* v = Dereferenced(value);
  if (v->vt != VT_BSTR) return E_INVALIDARG;
  std::wstring_view text = ViewOf(v->bstrVal);
  XmlGuard guard(XmlLock());
  if (property == L"SelectionNamespaces") {
    m_node->doc->selectionNamespaces.assign(text);
    return S_OK;
  }
  if (text != L"XPath" && text != L"XSLPattern") return E_FAIL;
  m_node->doc->selectionLanguage.assign(text);
  return S_OK;
}

STDMETHODIMP CDomNode::getProperty(BSTR name, VARIANT* value) {
  if (!value) return E_INVALIDARG;
  VariantInit(value);
  std::wstring_view property = ViewOf(name);
  if (!IsKnownProperty(property)) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  if (property == L"SelectionLanguage") return ReturnStringVariant(m_node->doc->selectionLanguage, value);
  if (property == L"SelectionNamespaces") return ReturnStringVariant(m_node->doc->selectionNamespaces, value);
  return S_FALSE;
}

}  // namespace qx::xml
