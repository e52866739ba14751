#include "schema_cache.h"

#include <atomic>
#include <cwctype>
#include <new>
#include <vector>

#include "dom_node.h"
#include "dom_util.h"
#include "xml_chars.h"
#include "xml_serialize.h"

namespace qx::xml {

namespace {

// The URI as an xmlns attribute would give it: outer white space trimmed,
// inner runs of white space made one blank.
std::wstring NormalizedUri(std::wstring_view uri) {
  std::wstring out;
  bool space = false;
  for (wchar_t c : uri) {
    if (IsXmlSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += L' ';
    space = false;
    out += c;
  }
  return out;
}

// "x-schema:" URIs name files, and file names compare without regard to
// case; other URIs compare exactly.
bool SameSchemaUri(std::wstring_view a, std::wstring_view b) {
  constexpr std::wstring_view kScheme = L"x-schema:";
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case: a document names the schema as it was added
  if (a.substr(0, kScheme.size()) != kScheme || b.substr(0, kScheme.size()) != kScheme) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

class CSchemaCache final : public IXMLDOMSchemaCollection, public IQxSchemaLookup {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG refs = --m_refs;
    if (refs == 0) delete this;
    return refs;
  }
  QX_XML_NO_DISPATCH

  STDMETHODIMP add(BSTR namespaceURI, VARIANT var) override;
  STDMETHODIMP get(BSTR namespaceURI, IXMLDOMNode** schemaNode) override;
  STDMETHODIMP remove(BSTR namespaceURI) override;
  STDMETHODIMP get_length(LONG* length) override;
  STDMETHODIMP get_namespaceURI(LONG index, BSTR* uri) override;
  STDMETHODIMP addCollection(IXMLDOMSchemaCollection* otherCollection) override;
  STDMETHODIMP get__newEnum(IUnknown** ppUnk) override;

  std::shared_ptr<const XdrSchema> STDMETHODCALLTYPE FindSchema(const std::wstring& uri) override;

 private:
  struct Entry {
    std::wstring uri;
    std::wstring location;  // the file it came from; empty for one given as a document
    std::shared_ptr<const XdrSchema> schema;
  };
  Entry* Find(std::wstring_view uri);
  void Put(Entry entry);

  std::vector<Entry> m_entries;  // in the order they were added
  std::atomic<ULONG> m_refs{1};
};

STDMETHODIMP CSchemaCache::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMSchemaCollection)
    *ppv = static_cast<IXMLDOMSchemaCollection*>(this);
  else if (riid == __uuidof(IQxSchemaLookup))
    *ppv = static_cast<IQxSchemaLookup*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

CSchemaCache::Entry* CSchemaCache::Find(std::wstring_view uri) {
  for (Entry& e : m_entries)
    if (SameSchemaUri(e.uri, uri)) return &e;
  return nullptr;
}

void CSchemaCache::Put(Entry entry) {
  if (Entry* existing = Find(entry.uri))
    *existing = std::move(entry);
  else
    m_entries.push_back(std::move(entry));
}

STDMETHODIMP CSchemaCache::add(BSTR namespaceURI, VARIANT var) {
  const VARIANT* v = var.vt == (VT_VARIANT | VT_BYREF) && var.pvarVal ? var.pvarVal : &var;
  if (v->vt == VT_NULL || v->vt == VT_EMPTY) return remove(namespaceURI);
  XmlError error;
  Entry entry{NormalizedUri(ViewOf(namespaceURI)), {}, nullptr};
  if (v->vt == VT_BSTR) {
    // The file is read outside the lock: documents go on meanwhile.
    entry.location.assign(ViewOf(v->bstrVal));
    entry.schema = LoadXdrSchema(entry.location, &error);
  } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
    // A document (or a node of one) of ours that holds the schema.
    std::wstring text;
    {
      XmlGuard guard(XmlLock());
      Node* node = CDomNode::NodeOf(v->vt == VT_UNKNOWN ? v->punkVal : v->pdispVal);
      if (!node) return E_INVALIDARG;
      text = NodeXml(node->doc->document);
    }
    entry.schema = LoadXdrSchemaFromText(std::wstring_view(text), &error);
  } else {
    return E_INVALIDARG;
  }
  if (!entry.schema) return FAILED(error.code) ? error.code : E_FAIL;
  XmlGuard guard(XmlLock());
  Put(std::move(entry));
  return S_OK;
}

STDMETHODIMP CSchemaCache::get(BSTR namespaceURI, IXMLDOMNode** schemaNode) {
  if (!schemaNode) return E_INVALIDARG;
  *schemaNode = nullptr;
  XmlGuard guard(XmlLock());
  Entry* entry = Find(NormalizedUri(ViewOf(namespaceURI)));
  if (!entry || entry->location.empty()) return S_FALSE;
  // The schema as a document of its own, read again from its file.
  IXMLDOMDocument* doc = nullptr;
  HRESULT hr = QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc));
  if (FAILED(hr)) return hr;
  VARIANT path;
  VariantInit(&path);
  path.vt = VT_BSTR;
  path.bstrVal = SysAllocString(entry->location.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  doc->put_validateOnParse(VARIANT_FALSE);
  hr = doc->load(path, &loaded);
  VariantClear(&path);
  IXMLDOMElement* element = nullptr;
  if (loaded) hr = doc->get_documentElement(&element);
  doc->Release();
  if (!element) return FAILED(hr) ? hr : S_FALSE;
  hr = element->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(schemaNode));
  element->Release();
  return hr;
}

STDMETHODIMP CSchemaCache::remove(BSTR namespaceURI) {
  XmlGuard guard(XmlLock());
  std::wstring uri = NormalizedUri(ViewOf(namespaceURI));
  std::erase_if(m_entries, [&](const Entry& e) { return SameSchemaUri(e.uri, uri); });
  return S_OK;
}

STDMETHODIMP CSchemaCache::get_length(LONG* length) {
  if (!length) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  *length = static_cast<long>(m_entries.size());
  return S_OK;
}

STDMETHODIMP CSchemaCache::get_namespaceURI(LONG index, BSTR* uri) {
  if (!uri) return E_INVALIDARG;
  *uri = nullptr;
  XmlGuard guard(XmlLock());
  if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return E_FAIL;
  return ReturnString(m_entries[static_cast<size_t>(index)].uri, uri);
}

STDMETHODIMP CSchemaCache::addCollection(IXMLDOMSchemaCollection* otherCollection) {
  if (!otherCollection) return E_POINTER;
  auto* other = dynamic_cast<CSchemaCache*>(otherCollection);
  if (!other) return E_INVALIDARG;
  XmlGuard guard(XmlLock());
  if (other == this) return S_OK;
  for (const Entry& e : other->m_entries) Put(e);
  return S_OK;
}

STDMETHODIMP CSchemaCache::get__newEnum(IUnknown** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}

std::shared_ptr<const XdrSchema> STDMETHODCALLTYPE CSchemaCache::FindSchema(const std::wstring& uri) {
  XmlGuard guard(XmlLock());
  Entry* entry = Find(uri);
  return entry ? entry->schema : nullptr;
}

}  // namespace

SchemaLookup LookupOf(IUnknown* schemas) {
  IQxSchemaLookup* lookup = nullptr;
  if (!schemas || FAILED(schemas->QueryInterface(__uuidof(IQxSchemaLookup), reinterpret_cast<void**>(&lookup))))
    return [](const std::wstring&) { return std::shared_ptr<const XdrSchema>(); };
  lookup->Release();  // the document holding `schemas` keeps it alive
  return [lookup](const std::wstring& uri) { return lookup->FindSchema(uri); };
}

HRESULT CreateSchemaCache(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  auto* cache = new (std::nothrow) CSchemaCache();
  if (!cache) return E_OUTOFMEMORY;
  HRESULT hr = cache->QueryInterface(riid, ppv);
  cache->Release();
  return hr;
}

}  // namespace qx::xml
