#include "datamodel_test_support.h"

#include <filesystem>

#include "kernel/utf.h"
#include "support/source_path.h"

namespace dmtest {

namespace {

namespace fs = std::filesystem;

// Every schema file of tests/schemas, under "x-schema:" and its file name.
CComPtr<IXMLDOMSchemaCollection> OurSchemas() {
  static CComPtr<IXMLDOMSchemaCollection> s_spCache = [] {
    CComPtr<IXMLDOMSchemaCollection> spCache;
    EXPECT_EQ(S_OK, QxCreateXMLSchemaCache(nullptr, IID_IXMLDOMSchemaCollection, reinterpret_cast<void**>(&spCache)));
    const fs::path folder = qxtest::SourcePath(__FILE__).parent_path() / ".." / "schemas";
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".xml") continue;
      CComBSTR bsUri(L"x-schema:");
      bsUri += entry.path().filename().wstring().c_str();
      HRESULT hRes = spCache->add(bsUri, CComVariant(entry.path().wstring().c_str()));
      EXPECT_EQ(S_OK, hRes) << entry.path();
    }
    return spCache;
  }();
  return s_spCache;
}

Parsed Parse(const std::wstring& text, bool bValidate) {
  Parsed result;
  CComPtr<IXMLDOMDocument2> spDoc;
  EXPECT_EQ(S_OK, QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&spDoc)));
  if (bValidate) {
    spDoc->putref_schemas(CComVariant(OurSchemas().p));
  } else {
    spDoc->put_validateOnParse(VARIANT_FALSE);
    spDoc->put_resolveExternals(VARIANT_FALSE);
  }
  VARIANT_BOOL vbParsed = VARIANT_FALSE;
  spDoc->loadXML(CComBSTR(static_cast<int>(text.size()), text.c_str()), &vbParsed);
  if (vbParsed == VARIANT_TRUE) {
    result.spDoc = spDoc;
    return result;
  }
  CComPtr<IXMLDOMParseError> spError;
  CComBSTR bsReason;
  LONG nLine = 0;
  if (SUCCEEDED(spDoc->get_parseError(&spError)) && spError) {
    spError->get_reason(&bsReason);
    spError->get_line(&nLine);
  }
  result.reason = Text(bsReason) + L" (line " + std::to_wstring(nLine) + L")";
  return result;
}

}  // namespace

std::string Narrow(const std::wstring& text) { return qx::WideToUtf8(text); }

Parsed ParsePlain(const std::wstring& text) { return Parse(text, false); }

Parsed ParseValidated(const std::wstring& text) { return Parse(text, true); }

std::wstring Replaced(std::wstring text, const std::wstring& from, const std::wstring& to) {
  const size_t nAt = text.find(from);
  EXPECT_NE(std::wstring::npos, nAt) << Narrow(from) << " not in " << Narrow(text);
  if (nAt != std::wstring::npos) text.replace(nAt, from.size(), to);
  return text;
}

}  // namespace dmtest
