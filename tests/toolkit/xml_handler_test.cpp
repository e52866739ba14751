// The XML document handler: the schema cache of an owner filled from a tree
// of schema files, the registry fallback, documents that name schemas the
// cache lacks, and the reports to the owner.
#include <filesystem>
#include <string>
#include <vector>

#include "qxfdt_xmlhandlerimpl.h"
#include "support/recorded_errors.h"
#include "xml_test_support.h"

namespace {

namespace fs = std::filesystem;
using qxtest::Text;

// An owner as the DTM, the channel and the controls are: it receives the
// handler's reports through OnError and names its schema list.
class COwner : public CqxFDTXMLHandlerImpl<COwner>, public qxtest::CRecordedErrors {
 public:
  static const LPCWSTR* GetXmlSchemaTable() { return s_pTable; }

  using CqxFDTXMLHandlerImpl<COwner>::m_bReportParseErrors;
  using CqxFDTXMLHandlerImpl<COwner>::m_bsSchemaPath;
  using CqxFDTXMLHandlerImpl<COwner>::m_spSchemaCache;

  static inline const LPCWSTR* s_pTable = g_qxFDT_DtmSchemaTable;
};

class XmlHandler : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    COwner::s_pTable = g_qxFDT_DtmSchemaTable;
  }
  void TearDown() override {
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // Copies one of our schema files to folder/name.
  void PutSchema(const std::string& file, const std::string& where, const std::string& name = "") {
    fs::create_directories(schemas_.Path(where));
    fs::copy_file(qxtest::SchemaFolder() / file, fs::path(schemas_.Path(where)) / (name.empty() ? file : name),
                  fs::copy_options::overwrite_existing);
  }
  void PutAllSchemas(const std::string& where = "") {
    for (const auto& entry : fs::directory_iterator(qxtest::SchemaFolder()))
      if (entry.path().extension() == ".xml") PutSchema(entry.path().filename().string(), where);
  }
  CComBSTR Folder(const std::string& where = "") { return CComBSTR(schemas_.WidePath(where).c_str()); }

  std::wstring Found(COwner& owner, const std::string& folder, const wchar_t* name, HRESULT expected = S_OK) {
    CComBSTR path;
    EXPECT_EQ(expected, owner.SearchSchemaFile(Folder(folder), CComBSTR(name), &path));
    return Text(path);
  }

  static LONG CacheLength(COwner& owner) {
    LONG length = -1;
    owner.m_spSchemaCache->get_length(&length);
    return length;
  }

  qxtest::TempFolder schemas_;
};

TEST_F(XmlHandler, SearchFindsTheFileInTheFolderThenDepthFirstBelowIt) {
  COwner owner;
  PutSchema("FDTDataTypesSchema.xml", "a/b");
  EXPECT_EQ(schemas_.WidePath("a/b/FDTDataTypesSchema.xml"), Found(owner, "", L"FDTDataTypesSchema.xml"));
  PutSchema("FDTDataTypesSchema.xml", "B");
  EXPECT_EQ(schemas_.WidePath("a/b/FDTDataTypesSchema.xml"), Found(owner, "", L"FDTDataTypesSchema.xml"))
      << "the first folder the file system lists wins";
  PutSchema("FDTDataTypesSchema.xml", "");
  EXPECT_EQ(schemas_.WidePath("FDTDataTypesSchema.xml"), Found(owner, "", L"FDTDataTypesSchema.xml"))
      << "a copy in the folder itself beats both";
  EXPECT_EQ(schemas_.WidePath("FDTDataTypesSchema.xml"), Found(owner, "", L"fdtdatatypesschema.XML"))
      << "names compare without regard to case and come back as the file system has them";
  std::wstring withSeparator = Found(owner, "a/", L"FDTDataTypesSchema.xml");
  EXPECT_EQ(schemas_.WidePath("a/b/FDTDataTypesSchema.xml"), withSeparator);
  Found(owner, "", L"Missing.xml", S_FALSE);
  Found(owner, "no/such/folder", L"FDTDataTypesSchema.xml", S_FALSE);
}

TEST_F(XmlHandler, SearchChecksItsArguments) {
  COwner owner;
  CComBSTR path;
  EXPECT_EQ(E_INVALIDARG, owner.SearchSchemaFile(nullptr, CComBSTR(L"a.xml"), &path));
  EXPECT_EQ(E_INVALIDARG, owner.SearchSchemaFile(Folder(), nullptr, &path));
  EXPECT_EQ(E_INVALIDARG, owner.SearchSchemaFile(Folder(), CComBSTR(L""), &path));
  EXPECT_EQ(E_INVALIDARG, owner.SearchSchemaFile(Folder(), CComBSTR(L"a.xml"), nullptr));
  EXPECT_EQ(S_FALSE, owner.SearchSchemaFile(CComBSTR(L""), CComBSTR(L"a.xml"), &path)) << "no folder, no search";
}

TEST_F(XmlHandler, EachListLoadsIntoTheCacheFromAFolderTree) {
  PutAllSchemas("fdt/1.2");
  for (const LPCWSTR* table : {g_qxFDT_DtmSchemaTable, g_qxFDT_ChannelSchemaTable, g_qxFDT_ControlSchemaTable}) {
    COwner::s_pTable = table;
    COwner owner;
    EXPECT_EQ(S_OK, owner.InitializeSchemaCache(Folder()));
    EXPECT_TRUE(owner.errors.empty()) << owner.errors.front();
    LONG expected = 0;
    while (table[expected][0]) ++expected;
    EXPECT_EQ(expected, CacheLength(owner));
  }
}

TEST_F(XmlHandler, AMissingSchemaIsReportedOnceAndTheOthersStillLoad) {
  PutAllSchemas();
  std::filesystem::remove(schemas_.Path("FDTUserMessageSchema.xml"));
  COwner owner;
  EXPECT_EQ(S_OK, owner.InitializeSchemaCache(Folder()));
  ASSERT_EQ(1u, owner.errors.size());
  EXPECT_EQ("::InitializeSchemaCache\nProblems while loading schema \"FDTUserMessageSchema.xml\".\n"
            "IXMLDOMSchemaCollection->add() returns 00000001.",
            owner.errors[0]);
  EXPECT_EQ(11, CacheLength(owner));
}

TEST_F(XmlHandler, WithoutAFolderTheRegistryNamesOneAndItIsKept) {
  PutAllSchemas("registered");
  SetString(QXFDT_SCHEMA_PATHS_KEY, L"value0", schemas_.WidePath("registered"));
  COwner owner;
  EXPECT_EQ(S_OK, owner.InitializeSchemaCache(nullptr));
  EXPECT_TRUE(owner.errors.empty());
  EXPECT_EQ(12, CacheLength(owner));
  EXPECT_EQ(schemas_.WidePath("registered"), Text(owner.m_bsSchemaPath));
}

TEST_F(XmlHandler, DocumentsValidateAndTheFmsNamespaceResolvesToTheListedFile) {
  PutAllSchemas();
  COwner::s_pTable = g_qxFDT_ChannelSchemaTable;
  COwner owner;
  ASSERT_EQ(S_OK, owner.InitializeSchemaCache(Folder()));
  const LONG listed = CacheLength(owner);
  for (const char* name : {"ffh1_fms_abort_request.xml", "ffh1_connect_request.xml"}) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    EXPECT_EQ(S_OK, owner.LoadXMLDocument(CComBSTR(qxtest::ReadDocument(name).c_str()), &doc, &parsed)) << name;
    EXPECT_EQ(VARIANT_TRUE, parsed) << name;
    EXPECT_TRUE(doc);
    EXPECT_EQ(listed, CacheLength(owner)) << name << ": the listed FMS schema served, no second entry was added";
  }
  EXPECT_TRUE(owner.errors.empty()) << owner.errors.front();
}

TEST_F(XmlHandler, ASchemaNamedByADocumentIsAddedOnDemandAndKept) {
  PutAllSchemas();
  PutSchema("DTMDeviceListSchema.xml", "more/deep");
  std::filesystem::remove(schemas_.Path("DTMDeviceListSchema.xml"));
  COwner::s_pTable = g_qxFDT_ControlSchemaTable;
  COwner owner;
  ASSERT_EQ(S_OK, owner.InitializeSchemaCache(Folder()));
  LONG before = CacheLength(owner);
  CComBSTR text(qxtest::ReadDocument("device_list.xml").c_str());
  for (int i = 0; i < 2; ++i) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    EXPECT_EQ(S_OK, owner.LoadXMLDocument(text, &doc, &parsed));
    EXPECT_EQ(VARIANT_TRUE, parsed);
    EXPECT_EQ(before + 1, CacheLength(owner)) << "added once, kept for the next document";
  }
  EXPECT_TRUE(owner.errors.empty()) << owner.errors.front();
}

TEST_F(XmlHandler, ASchemaThatCannotBeFoundEndsAfterOneAttemptWithTheParseError) {
  PutAllSchemas();
  COwner owner;
  ASSERT_EQ(S_OK, owner.InitializeSchemaCache(Folder()));
  CComPtr<IXMLDOMDocument2> doc;
  VARIANT_BOOL parsed = VARIANT_TRUE;
  EXPECT_EQ(S_OK, owner.LoadXMLDocument(CComBSTR(L"<x:A xmlns:x=\"x-schema:NoSuchSchema.xml\"/>"), &doc, &parsed));
  EXPECT_EQ(VARIANT_FALSE, parsed);
  EXPECT_FALSE(doc);
  ASSERT_EQ(1u, owner.errors.size());
  EXPECT_EQ(0u, owner.errors[0].find("::LoadXMLDocument (ParseError)\nError 0x800c0006\nLine ")) << owner.errors[0];
  EXPECT_NE(std::string::npos, owner.errors[0].find("NoSuchSchema.xml"));
}

TEST_F(XmlHandler, ASchemaThatIsAddedButNeverSatisfiesTheDocumentEndsTheRetries) {
  PutAllSchemas();
  COwner owner;
  ASSERT_EQ(S_OK, owner.InitializeSchemaCache(Folder()));
  // The document asks for a path-qualified namespace: the file of its name
  // is found and added under its plain name, which never satisfies it.
  CComPtr<IXMLDOMDocument2> doc;
  VARIANT_BOOL parsed = VARIANT_TRUE;
  EXPECT_EQ(S_OK, owner.LoadXMLDocument(
                      CComBSTR(L"<x:A xmlns:x=\"x-schema:sub/FDTUserMessageSchema.xml\"/>"), &doc, &parsed));
  EXPECT_EQ(VARIANT_FALSE, parsed);
  EXPECT_EQ(1u, owner.errors.size());
}

TEST_F(XmlHandler, IllFormedDocumentsAnswerSOkAndLeaveTheCallersDocument) {
  PutAllSchemas();
  COwner owner;
  CComPtr<IXMLDOMDocument2> doc = qxtest::Parse(L"<previous/>");
  IXMLDOMDocument2* previous = doc;
  VARIANT_BOOL parsed = VARIANT_TRUE;
  EXPECT_EQ(E_POINTER, owner.LoadXMLDocument(CComBSTR(L"<a/>"), &doc, &parsed)) << "no cache yet";
  EXPECT_TRUE(owner.errors.empty());
  ASSERT_EQ(S_OK, owner.InitializeSchemaCache(Folder()));
  EXPECT_EQ(S_OK, owner.LoadXMLDocument(CComBSTR(L"<a><b></a>"), &doc, &parsed));
  EXPECT_EQ(VARIANT_FALSE, parsed);
  EXPECT_EQ(previous, doc.p);
  ASSERT_EQ(1u, owner.errors.size());
  EXPECT_EQ(0u, owner.errors[0].find("::LoadXMLDocument (ParseError)\nError 0x")) << owner.errors[0];

  owner.m_bReportParseErrors = FALSE;
  EXPECT_EQ(S_FALSE, owner.LoadXMLDocument(CComBSTR(L"<a><b></a>"), &doc, &parsed));
  EXPECT_EQ(1u, owner.errors.size());
  EXPECT_EQ(S_OK, owner.LoadXMLDocument(CComBSTR(L"<fine/>"), &doc, &parsed));
  EXPECT_EQ(VARIANT_TRUE, parsed);
  EXPECT_NE(previous, doc.p);
  EXPECT_EQ(E_INVALIDARG, owner.LoadXMLDocument(nullptr, &doc, &parsed));
  EXPECT_EQ(E_POINTER, owner.LoadXMLDocument(CComBSTR(L"<a/>"), nullptr, &parsed));
}

TEST_F(XmlHandler, TheParseErrorText) {
  COwner owner;
  CComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(S_OK, CoCreateInstance(__uuidof(DOMDocument), nullptr, CLSCTX_ALL, __uuidof(IXMLDOMDocument2),
                                   reinterpret_cast<void**>(&doc)));
  VARIANT_BOOL parsed = VARIANT_TRUE;
  doc->loadXML(CComBSTR(L"<a>\n  <b></a>"), &parsed);
  CComPtr<IXMLDOMParseError> error;
  doc->get_parseError(&error);
  LONG code = 0, line = 0, column = 0;
  CComBSTR reason;
  error->get_errorCode(&code);
  error->get_line(&line);
  error->get_linepos(&column);
  error->get_reason(&reason);
  CComBSTR text(L"stale");
  EXPECT_EQ(S_OK, owner.GetParseError(doc, &text));
  EXPECT_EQ(qx::Format(L"Error 0x%08x\nLine %ld, Column %ld\n\n", static_cast<unsigned>(code), line, column) +
                Text(reason),
            Text(text));
  EXPECT_EQ(E_POINTER, owner.GetParseError(nullptr, &text));
}

}  // namespace
