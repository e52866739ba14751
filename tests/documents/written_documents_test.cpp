// Every document the system writes loads, validated, through the toolkit's
// document loader with the schema files of tests/schemas: a writer that
// drifts from the schemas fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "kernel/utf.h"
#include "qxFDT_FFH1_ResponseInfo.h"
#include "qxFDT_Functions.h"
#include "qxfdt_xmlhandlerimpl.h"
#include "support/build_paths.h"
#include "support/recorded_errors.h"
#include "written_documents.h"

namespace doctest {

std::string Narrow(const std::wstring& text) { return qx::WideToUtf8(text); }

CComPtr<IXMLDOMDocument2> ReadDocumentFile(const std::string& name) {
  std::ifstream file(qxtest::SourceDir() + "/tests/platform/xdr/documents/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  CComPtr<IXMLDOMDocument2> spDoc;
  EXPECT_EQ(S_OK, CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                   reinterpret_cast<void**>(&spDoc)));
  if (!spDoc) return nullptr;
  spDoc->put_validateOnParse(VARIANT_FALSE);
  VARIANT_BOOL vbParsed = VARIANT_FALSE;
  spDoc->loadXML(CComBSTR(qx::Utf8ToWide(bytes.str()).c_str()), &vbParsed);
  EXPECT_EQ(VARIANT_TRUE, vbParsed) << name;
  return vbParsed == VARIANT_TRUE ? spDoc : nullptr;
}

CComBSTR NewCommunicationReference() {
  CComBSTR bsRef;
  EXPECT_EQ(S_OK, CreateInvokeId(&bsRef));
  return bsRef;
}

namespace {

// The rows of every part of the system that writes documents.
std::vector<WrittenDocument> WrittenDocumentTable() {
  std::vector<WrittenDocument> rows;
  for (auto part : {DataModelDocuments, ParameterDocuments, DtmParameterDocuments}) {
    std::vector<WrittenDocument> more = part();
    rows.insert(rows.end(), more.begin(), more.end());
  }
  return rows;
}

// Loads as the DTM does: its schema list from our schema folder, and any
// other schema a document names added from there on demand.
class CDocumentLoader : public CqxFDTXMLHandlerImpl<CDocumentLoader>, public qxtest::CRecordedErrors {
 public:
  static const LPCWSTR* GetXmlSchemaTable() { return g_qxFDT_DtmSchemaTable; }

  // Empty when the text loads; else what the loader reported.
  std::string Load(const std::wstring& text) {
    errors.clear();
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    const HRESULT hRes = LoadXMLDocument(CComBSTR(static_cast<int>(text.size()), text.c_str()), &spDoc, &vbParsed);
    std::string report;
    for (const std::string& error : errors) report += error + "\n";
    if (hRes != S_OK || vbParsed != VARIANT_TRUE) report += "not loaded (" + std::to_string(hRes) + ")\n";
    return report;
  }
};

class WrittenDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, loader_.InitializeSchemaCache(CComBSTR((qxtest::SourceDir() + "/tests/schemas").c_str())));
    ASSERT_TRUE(loader_.errors.empty()) << loader_.errors.front();
  }
  void TearDown() override { CoUninitialize(); }

  CDocumentLoader loader_;
};

TEST_F(WrittenDocuments, EveryDocumentTheSystemWritesIsValidAgainstOurSchemas) {
  const std::vector<WrittenDocument> rows = WrittenDocumentTable();
  std::set<std::string> names;
  for (const WrittenDocument& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "two rows of one name";
    const std::wstring text = row.write();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ("", loader_.Load(text)) << Narrow(text);
  }
  EXPECT_GE(rows.size(), 100u);
}

// The loader refuses what our schemas refuse, so the table above can fail.
TEST_F(WrittenDocuments, ADocumentOurSchemasRefuseDoesNotLoad) {
  CComBSTR bsDoc;
  ASSERT_EQ(S_OK, CreateConnectResponseDoc(CComBSTR(L"connection 7"), &bsDoc));
  const std::string report = loader_.Load(Text(bsDoc));
  EXPECT_NE(std::string::npos, report.find("uuid")) << report;
}

}  // namespace
}  // namespace doctest
