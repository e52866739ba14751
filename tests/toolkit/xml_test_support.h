// Helpers of the toolkit's XML tests: documents parsed without schemas,
// our schema files, and the documents of the schema tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "atl/atlcomcli.h"
#include "com/combase.h"
#include "support/source_path.h"
#include "toolkit_test_support.h"
#include "xml/msxml.h"

namespace qxtest {

// COM for the test's thread.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

// A document parsed from the text, without any schema.
inline CComPtr<IXMLDOMDocument2> Parse(const wchar_t* text) {
  CComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(S_OK, CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                   reinterpret_cast<void**>(&doc)));
  VARIANT_BOOL parsed = VARIANT_FALSE;
  EXPECT_EQ(S_OK, doc->loadXML(CComBSTR(text), &parsed));
  EXPECT_EQ(VARIANT_TRUE, parsed) << qx::WideToUtf8(text);
  return doc;
}

// A schema cache holding every one of our schema files, under "x-schema:"
// and its file name.
inline CComPtr<IXMLDOMSchemaCollection> SchemaCache();

// A document parsed from the text, validated against our schema files.
inline CComPtr<IXMLDOMDocument2> ParseValid(const wchar_t* text) {
  CComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(S_OK, CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                   reinterpret_cast<void**>(&doc)));
  CComPtr<IXMLDOMSchemaCollection> cache = SchemaCache();
  EXPECT_EQ(S_OK, doc->putref_schemas(CComVariant(static_cast<IUnknown*>(cache.p))));
  VARIANT_BOOL parsed = VARIANT_FALSE;
  EXPECT_EQ(S_OK, doc->loadXML(CComBSTR(text), &parsed));
  EXPECT_EQ(VARIANT_TRUE, parsed) << qx::WideToUtf8(text);
  return doc;
}

// The markup of a node.
inline std::wstring Xml(IXMLDOMNode* node) {
  CComBSTR xml;
  if (node) node->get_xml(&xml);
  return Text(xml);
}

inline CComPtr<IXMLDOMNode> Select(IXMLDOMNode* node, const wchar_t* path) {
  CComPtr<IXMLDOMNode> found;
  node->selectSingleNode(CComBSTR(path), &found);
  return found;
}

// Our schema files and the documents validated against them.
inline std::filesystem::path SchemaFolder() {
  return qxtest::SourcePath(__FILE__).parent_path().parent_path() / "schemas";
}
inline std::filesystem::path DocumentFolder() {
  return qxtest::SourcePath(__FILE__).parent_path().parent_path() / "platform" / "xdr" / "documents";
}

inline std::wstring ReadDocument(const std::string& name) {
  return qx::Utf8ToWide(ReadFile((DocumentFolder() / name).string()));
}

inline CComPtr<IXMLDOMSchemaCollection> SchemaCache() {
  CComPtr<IXMLDOMSchemaCollection> cache;
  EXPECT_EQ(S_OK, CoCreateInstance(__uuidof(XMLSchemaCache), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMSchemaCollection),
                                   reinterpret_cast<void**>(&cache)));
  for (const auto& entry : std::filesystem::directory_iterator(SchemaFolder())) {
    if (entry.path().extension() != ".xml") continue;
    std::wstring ns = L"x-schema:" + entry.path().filename().wstring();
    EXPECT_EQ(S_OK, cache->add(CComBSTR(ns.c_str()), CComVariant(entry.path().wstring().c_str())));
  }
  return cache;
}

}  // namespace qxtest
