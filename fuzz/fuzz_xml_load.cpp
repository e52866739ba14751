// Arbitrary text to loadXML, once validated against our FDT schemas and once
// without validation; of what loads, every element is selected and written,
// and the document's own text must load again (validated again when it was
// validated) and write the same.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tests/support/source_path.h"
#include "kernel/utf.h"
#include "oleaut/oleauto.h"
#include "xml/msxml.h"

namespace {

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T** Out() { return &p; }
};

// The first byte chooses how the rest is read: UTF-8, or raw 32-bit units
// (so that surrogates, non-characters and NULs reach the parser too).
std::wstring TextOf(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  if ((data[0] & 1) == 0) return qx::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  std::wstring text;
  for (size_t i = 1; i + 4 <= size; i += 4)
    text.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 | uint32_t(data[i + 3]) << 24));
  return text;
}

std::wstring Xml(IXMLDOMNode* node) {
  BSTR xml = nullptr;
  if (FAILED(node->get_xml(&xml))) std::abort();
  std::wstring text(xml ? xml : L"", SysStringLen(xml));
  SysFreeString(xml);
  return text;
}

bool Load(IXMLDOMDocument2* doc, const std::wstring& text) {
  BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  HRESULT hr = doc->loadXML(bstr, &ok);
  SysFreeString(bstr);
  if (hr != (ok ? S_OK : S_FALSE)) std::abort();
  return ok == VARIANT_TRUE;
}

void SelectAndWrite(IXMLDOMDocument2* doc) {
  Ref<IXMLDOMNodeList> list;
  BSTR all = SysAllocString(L"//*");
  HRESULT hr = doc->selectNodes(all, list.Out());
  SysFreeString(all);
  if (hr != S_OK) std::abort();
  Ref<IXMLDOMNode> node;
  for (int i = 0; i < 64 && list.p->nextNode(node.Out()) == S_OK; ++i) {
    Xml(node.p);
    node.p->Release();
    node.p = nullptr;
  }
}

// A cache with our FDT schema files, when the source tree has them.
IXMLDOMSchemaCollection* SchemaCache() {
  static IXMLDOMSchemaCollection* cache = [] {
    IXMLDOMSchemaCollection* c = nullptr;
    if (FAILED(QxCreateXMLSchemaCache(nullptr, IID_IXMLDOMSchemaCollection, reinterpret_cast<void**>(&c))))
      std::abort();
    const std::filesystem::path dir = qxtest::SourcePath(__FILE__).parent_path() / ".." / "tests" / "schemas";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      if (entry.path().extension() != ".xml") continue;
      std::wstring name = entry.path().filename().wstring();
      if (name == L"FdtFFFMSSchema.xml") name = L"FdtFFFmsSchema.xml";  // as the documents write it
      BSTR ns = SysAllocString((L"x-schema:" + name).c_str());
      VARIANT path;
      VariantInit(&path);
      path.vt = VT_BSTR;
      path.bstrVal = SysAllocString(entry.path().wstring().c_str());
      c->add(ns, path);
      VariantClear(&path);
      SysFreeString(ns);
    }
    return c;
  }();
  return cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = TextOf(data, size);

  Ref<IXMLDOMDocument2> validated;
  if (FAILED(QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(validated.Out()))))
    std::abort();
  VARIANT schemas;
  VariantInit(&schemas);
  schemas.vt = VT_UNKNOWN;
  schemas.punkVal = SchemaCache();
  validated.p->putref_schemas(schemas);
  if (Load(validated.p, text)) {
    SelectAndWrite(validated.p);
    // What a validated document writes (defaults added) is valid too.
    const std::wstring written = Xml(validated.p);
    Ref<IXMLDOMDocument2> again;
    if (FAILED(QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(again.Out()))))
      std::abort();
    again.p->putref_schemas(schemas);
    if (!Load(again.p, written) || Xml(again.p) != written) std::abort();
  }

  Ref<IXMLDOMDocument2> plain;
  if (FAILED(QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(plain.Out())))) std::abort();
  plain.p->put_resolveExternals(VARIANT_FALSE);
  if (!Load(plain.p, text)) return 0;
  SelectAndWrite(plain.p);
  const std::wstring written = Xml(plain.p);
  Ref<IXMLDOMDocument2> again;
  if (FAILED(QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(again.Out())))) std::abort();
  again.p->put_resolveExternals(VARIANT_FALSE);
  if (!Load(again.p, written) || Xml(again.p) != written) std::abort();
  return 0;
}
