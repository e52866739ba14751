// Helpers of the MSXML tests: an owning interface pointer, BSTR and VARIANT
// makers, and documents made and loaded in one step.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "oleaut/oleauto.h"
#include "xml/msxml.h"

namespace xmltest {

template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(const Ptr& other) : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  Ptr& operator=(Ptr other) {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~Ptr() { Reset(); }
  void Reset() {
    if (m_p) m_p->Release();
    m_p = nullptr;
  }
  T** Out() {
    Reset();
    return &m_p;
  }
  T* operator->() const { return m_p; }
  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  template <class Q>
  Ptr<Q> As() const {
    Ptr<Q> q;
    if (m_p) m_p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(q.Out()));
    return q;
  }

 private:
  T* m_p = nullptr;
};

// A BSTR that frees itself.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const wchar_t* text) : m_s(text ? SysAllocString(text) : nullptr) {}
  explicit Bstr(const std::wstring& text) : m_s(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(m_s); }
  BSTR* Out() {
    SysFreeString(m_s);
    m_s = nullptr;
    return &m_s;
  }
  operator BSTR() const { return m_s; }
  std::wstring str() const { return m_s ? std::wstring(m_s, SysStringLen(m_s)) : std::wstring(); }

 private:
  BSTR m_s = nullptr;
};

// A VARIANT that clears itself.
class Var {
 public:
  Var() { VariantInit(&v); }
  explicit Var(const wchar_t* text) : Var() {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
  }
  explicit Var(long value) : Var() {
    v.vt = VT_I4;
    v.lVal = value;
  }
  explicit Var(IUnknown* object) : Var() {
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    if (object) object->AddRef();
  }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  ~Var() { VariantClear(&v); }
  VARIANT* Out() {
    VariantClear(&v);
    return &v;
  }
  std::wstring str() const { return v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal) : std::wstring(); }
  VARIANT v;
};

inline Ptr<IXMLDOMDocument2> NewDocument() {
  Ptr<IXMLDOMDocument2> doc;
  EXPECT_EQ(S_OK, QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(doc.Out())));
  return doc;
}

inline Ptr<IXMLDOMSchemaCollection> NewSchemaCache() {
  Ptr<IXMLDOMSchemaCollection> cache;
  EXPECT_EQ(S_OK, QxCreateXMLSchemaCache(nullptr, IID_IXMLDOMSchemaCollection, reinterpret_cast<void**>(cache.Out())));
  return cache;
}

// loadXML's result and success flag together: S_OK with true or S_FALSE with false.
inline bool LoadXml(IXMLDOMDocument2* doc, const std::wstring& text) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  HRESULT hr = doc->loadXML(Bstr(text), &ok);
  EXPECT_EQ(ok == VARIANT_TRUE ? S_OK : S_FALSE, hr);
  return ok == VARIANT_TRUE;
}

inline Ptr<IXMLDOMDocument2> Loaded(const std::wstring& text) {
  Ptr<IXMLDOMDocument2> doc = NewDocument();
  EXPECT_TRUE(LoadXml(doc.get(), text)) << "text: " << std::string(text.begin(), text.end());
  return doc;
}

inline Ptr<IXMLDOMElement> Root(IXMLDOMDocument2* doc) {
  Ptr<IXMLDOMElement> root;
  EXPECT_EQ(S_OK, doc->get_documentElement(root.Out()));
  return root;
}

inline std::wstring XmlOf(IXMLDOMNode* node) {
  Bstr xml;
  EXPECT_EQ(S_OK, node->get_xml(xml.Out()));
  return xml.str();
}

inline std::wstring NameOf(IXMLDOMNode* node) {
  Bstr name;
  EXPECT_EQ(S_OK, node->get_nodeName(name.Out()));
  return name.str();
}

inline std::wstring TextOf(IXMLDOMNode* node) {
  Bstr text;
  EXPECT_EQ(S_OK, node->get_text(text.Out()));
  return text.str();
}

inline Ptr<IXMLDOMNode> Select(IXMLDOMNode* node, const wchar_t* path) {
  Ptr<IXMLDOMNode> found;
  node->selectSingleNode(Bstr(path), found.Out());
  return found;
}

inline long Count(IXMLDOMNode* node, const wchar_t* path) {
  Ptr<IXMLDOMNodeList> list;
  if (FAILED(node->selectNodes(Bstr(path), list.Out())) || !list) return -1;
  LONG length = -1;
  list->get_length(&length);
  return length;
}

// A read request of the FF communication schema, as a frame application sends it.
inline constexpr wchar_t kReadRequest[] =
    L"<?xml version=\"1.0\"?>\n"
    L"<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n"
    L"    xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n"
    L"    xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n"
    L"    xmlns:fms=\"x-schema:FdtFFFmsSchema.xml\">\n"
    L"<fms:FmsReadRequest\n\tfftypes:communicationReference=\"A17B2C3D-4E5F-4071-8C17-9E0F1A2B3C17\">\n"
    L"<fms:AccessSpecificationVar>\n\t<fftypes:Index   fdt:index=\"1234\" />\n</fms:AccessSpecificationVar>\n"
    L"<fftypes:SubIndex subIndex=\"3\" />\n"
    L"</fms:FmsReadRequest>\n"
    L"</FDT>\n";

// An HRESULT as errorCode gives it (a long holding the signed value).
inline long Code(uint32_t hr) { return static_cast<HRESULT>(hr); }

inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace xmltest
