// Documents validated through the schema cache with our FDT schema files
// (tests/schemas): the retry that adds a schema a document names, typed
// values, and documents the schemas refuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/source_path.h"
#include "xml_test_util.h"

using namespace xmltest;
namespace fs = std::filesystem;

namespace {

const fs::path kSchemaDir = qxtest::SourcePath(__FILE__).parent_path() / ".." / ".." / "schemas";

// The schema file of that name in the schema folder, compared as Windows
// compares file names.
std::wstring SchemaFile(const std::wstring& name) {
  auto lower = [](std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
  };
  for (const auto& entry : fs::directory_iterator(kSchemaDir))
    if (lower(entry.path().filename().wstring()) == lower(name)) return entry.path().wstring();
  return {};
}

// The schema names a parse error reason holds: each run of letters, digits
// and underscores before ".xml", as the system's document handler reads it.
std::vector<std::wstring> NamedSchemas(const std::wstring& reason) {
  std::vector<std::wstring> names;
  for (size_t at = reason.find(L".xml"); at != std::wstring::npos; at = reason.find(L".xml", at + 4)) {
    size_t start = at;
    while (start > 0 && (std::iswalnum(reason[start - 1]) || reason[start - 1] == L'_')) --start;
    if (start < at) names.push_back(reason.substr(start, at - start) + L".xml");
  }
  return names;
}

class Validation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kSchemaDir)) GTEST_SKIP() << "no schema files at " << kSchemaDir;
    cache = NewSchemaCache();
  }
  HRESULT Add(const std::wstring& name) {
    std::wstring path = SchemaFile(name);
    return cache->add(Bstr(L"x-schema:" + name), Var(path.c_str()).v);
  }
  Ptr<IXMLDOMDocument2> Attached() {
    auto doc = NewDocument();
    EXPECT_EQ(S_OK, doc->putref_schemas(Var(cache.get()).v));
    return doc;
  }
  long Error(IXMLDOMDocument2* doc, std::wstring* reason = nullptr) {
    Ptr<IXMLDOMParseError> error;
    doc->get_parseError(error.Out());
    LONG code = 0;
    error->get_errorCode(&code);
    Bstr text;
    error->get_reason(text.Out());
    if (reason) *reason = text.str();
    return code;
  }
  Ptr<IXMLDOMSchemaCollection> cache;
};

TEST_F(Validation, MissingSchemasAreAddedOneRetryAtATime) {
  ASSERT_EQ(S_OK, Add(L"FDTDataTypesSchema.xml"));
  auto doc = Attached();
  int attempts = 0;
  bool loaded = false;
  while (!loaded && attempts++ < 10) {
    loaded = LoadXml(doc.get(), kReadRequest);
    if (loaded) break;
    std::wstring reason;
    ASSERT_EQ(Code(0x800C0006), Error(doc.get(), &reason)) << Narrow(reason);
    std::vector<std::wstring> names = NamedSchemas(reason);
    ASSERT_EQ(1u, names.size()) << Narrow(reason);
    ASSERT_EQ(S_OK, Add(names[0])) << Narrow(names[0]);
  }
  EXPECT_TRUE(loaded);
  EXPECT_EQ(4, attempts);  // the communication, FF data-type and FMS schemas were missing
  LONG length = 0;
  cache->get_length(&length);
  EXPECT_EQ(4, length);
  Bstr uri;
  ASSERT_EQ(S_OK, cache->get_namespaceURI(3, uri.Out()));
  EXPECT_EQ(L"x-schema:FdtFFFmsSchema.xml", uri.str());
}

// Schema names are file names: the cache finds "FdtFFFMSSchema.xml" for a
// document that writes "FdtFFFmsSchema.xml".
TEST_F(Validation, SchemaNamesCompareWithoutCase) {
  for (const wchar_t* name : {L"FDTDataTypesSchema.xml", L"FdtFFDataTypesSchema.xml", L"FdtFFFMSSchema.xml",
                              L"FdtFFH1CommunicationSchema.xml"})
    ASSERT_EQ(S_OK, Add(name));
  auto doc = Attached();
  EXPECT_TRUE(LoadXml(doc.get(), kReadRequest));
  // Adding the other spelling replaces the entry; removing either spelling removes it.
  ASSERT_EQ(S_OK, Add(L"FdtFFFmsSchema.xml"));
  LONG length = 0;
  cache->get_length(&length);
  EXPECT_EQ(4, length);
  ASSERT_EQ(S_OK, cache->remove(Bstr(L"x-schema:fdtfffmsschema.XML")));
  cache->get_length(&length);
  EXPECT_EQ(3, length);
  EXPECT_FALSE(LoadXml(doc.get(), kReadRequest));
}

TEST_F(Validation, TypedValuesFollowTheSchema) {
  for (const wchar_t* name : {L"FDTDataTypesSchema.xml", L"FdtFFDataTypesSchema.xml", L"FdtFFFmsSchema.xml",
                              L"FdtFFH1CommunicationSchema.xml"})
    ASSERT_EQ(S_OK, Add(name));
  auto doc = Attached();
  ASSERT_TRUE(LoadXml(doc.get(), kReadRequest));
  struct Typed {
    const wchar_t* path;
    VARTYPE vt;
    const wchar_t* dataType;
  };
  const Typed cases[] = {
      {L"FDT/fms:FmsReadRequest/fftypes:SubIndex/@subIndex", VT_UI4, L"ui4"},
      {L"FDT/fms:FmsReadRequest/fms:AccessSpecificationVar/fftypes:Index/@fdt:index", VT_UI4, L"ui4"},
      {L"FDT/fms:FmsReadRequest/@fftypes:communicationReference", VT_BSTR, L"uuid"},
      {L"FDT/fms:FmsReadRequest/fftypes:SubIndex", VT_BSTR, nullptr},
  };
  for (const Typed& c : cases) {
    Ptr<IXMLDOMNode> node = Select(doc.get(), c.path);
    ASSERT_TRUE(node) << Narrow(c.path);
    Var value;
    ASSERT_EQ(S_OK, node->get_nodeTypedValue(value.Out()));
    EXPECT_EQ(c.vt, value.v.vt) << Narrow(c.path);
    Var type;
    HRESULT hr = node->get_dataType(type.Out());
    if (c.dataType) {
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(c.dataType, type.str());
    } else {
      EXPECT_EQ(S_FALSE, hr);
      EXPECT_EQ(VT_NULL, type.v.vt);
    }
  }
  Var subIndex;
  Select(doc.get(), L"//@subIndex")->get_nodeTypedValue(subIndex.Out());
  EXPECT_EQ(3u, subIndex.v.ulVal);
}

// The types a load's validation found stay with the nodes while the
// document keeps those schemas; without schemas nothing is typed.
TEST_F(Validation, TypedValuesNeedTheSchemasTheDocumentWasValidatedWith) {
  for (const wchar_t* name : {L"FDTDataTypesSchema.xml", L"FdtFFDataTypesSchema.xml", L"FdtFFFmsSchema.xml",
                              L"FdtFFH1CommunicationSchema.xml"})
    ASSERT_EQ(S_OK, Add(name));
  auto doc = Attached();
  ASSERT_TRUE(LoadXml(doc.get(), kReadRequest));
  Ptr<IXMLDOMNode> subIndex = Select(doc.get(), L"//@subIndex");
  Var typed;
  ASSERT_EQ(S_OK, subIndex->get_nodeTypedValue(typed.Out()));
  EXPECT_EQ(VT_UI4, typed.v.vt);
  ASSERT_EQ(S_OK, doc->putref_schemas(Var().v));
  ASSERT_EQ(S_OK, subIndex->get_nodeTypedValue(typed.Out()));
  EXPECT_EQ(VT_BSTR, typed.v.vt);
  Var type;
  EXPECT_EQ(S_FALSE, subIndex->get_dataType(type.Out()));
}

TEST_F(Validation, DocumentsTheSchemasRefuseDoNotLoad) {
  for (const wchar_t* name : {L"FDTDataTypesSchema.xml", L"FdtFFDataTypesSchema.xml", L"FdtFFFmsSchema.xml",
                              L"FdtFFH1CommunicationSchema.xml"})
    ASSERT_EQ(S_OK, Add(name));
  auto doc = Attached();
  ASSERT_TRUE(LoadXml(doc.get(), kReadRequest));
  const std::wstring bad[] = {
      // a value that is no ui4
      std::wstring(kReadRequest).replace(std::wstring(kReadRequest).find(L"subIndex=\"3\""), 12, L"subIndex=\"x\""),
      // an element the schema does not declare
      std::wstring(kReadRequest).replace(std::wstring(kReadRequest).find(L"</FDT>"), 6, L"<Unknown/></FDT>"),
  };
  for (const std::wstring& text : bad) {
    EXPECT_FALSE(LoadXml(doc.get(), text));
    std::wstring reason;
    LONG code = Error(doc.get(), &reason);
    EXPECT_NE(0, code);
    EXPECT_NE(Code(0x800C0006), code);
    EXPECT_EQ(L"\r\n", reason.substr(reason.size() - 2));
    EXPECT_EQ(1, Count(doc.get(), L"FDT/fms:FmsReadRequest")) << "the valid document stays";
  }
  doc->put_validateOnParse(VARIANT_FALSE);
  EXPECT_TRUE(LoadXml(doc.get(), bad[0]));
}

// A schema of our own, added to the cache as a document: a default, a
// required attribute, an enumeration, a sequence in a closed model.
const wchar_t kTestSchema[] =
    L"<Schema name=\"Test\" xmlns=\"urn:schemas-microsoft-com:xml-data\" "
    L"xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
    L"<AttributeType name=\"mode\" dt:type=\"enumeration\" dt:values=\"auto manual\" default=\"auto\"/>"
    L"<AttributeType name=\"key\" required=\"yes\"/>"
    L"<ElementType name=\"A\" content=\"empty\"/>"
    L"<ElementType name=\"B\" content=\"empty\"/>"
    L"<ElementType name=\"Leaf\" content=\"empty\" model=\"closed\"><attribute type=\"key\"/><attribute type=\"mode\"/>"
    L"</ElementType>"
    L"<ElementType name=\"Seq\" content=\"eltOnly\" order=\"seq\" model=\"closed\">"
    L"<element type=\"A\"/><element type=\"B\"/><element type=\"Leaf\" minOccurs=\"0\"/></ElementType>"
    L"</Schema>";

class OwnSchema : public Validation {
 protected:
  void SetUp() override {
    Validation::SetUp();
    auto schema = Loaded(kTestSchema);
    ASSERT_EQ(S_OK, cache->add(Bstr(L"x-schema:Test.xml"), Var(schema.get()).v));
  }
};

TEST_F(OwnSchema, ADefaultAttributeOfTheSchemaIsInTheLoadedDocument) {
  const wchar_t kLeaf[] = L"<t:Leaf xmlns:t=\"x-schema:Test.xml\" key=\"k\"/>";
  auto doc = Attached();
  ASSERT_TRUE(LoadXml(doc.get(), kLeaf));
  Ptr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(root.Out()));
  Ptr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(S_OK, root->get_attributes(attributes.Out()));
  Ptr<IXMLDOMNode> mode;
  ASSERT_EQ(S_OK, attributes->getNamedItem(Bstr(L"mode"), mode.Out()));
  Var value;
  ASSERT_EQ(S_OK, mode->get_nodeValue(value.Out()));
  EXPECT_EQ(L"auto", value.str());
  EXPECT_EQ(L"<t:Leaf xmlns:t=\"x-schema:Test.xml\" key=\"k\" mode=\"auto\"/>", XmlOf(root.get()));
  EXPECT_EQ(1, Count(doc.get(), L"t:Leaf[@mode=\"auto\"]"));

  // A value given in the document is kept; without validation no default comes.
  ASSERT_TRUE(LoadXml(doc.get(), L"<t:Leaf xmlns:t=\"x-schema:Test.xml\" key=\"k\" mode=\"manual\"/>"));
  EXPECT_EQ(L"manual", TextOf(Select(doc.get(), L"t:Leaf/@mode").get()));
  doc->put_validateOnParse(VARIANT_FALSE);
  ASSERT_TRUE(LoadXml(doc.get(), kLeaf));
  ASSERT_EQ(S_OK, doc->get_documentElement(root.Out()));
  ASSERT_EQ(S_OK, root->get_attributes(attributes.Out()));
  EXPECT_EQ(S_FALSE, attributes->getNamedItem(Bstr(L"mode"), mode.Out()));
  EXPECT_EQ(kLeaf, XmlOf(root.get()));
}

TEST_F(OwnSchema, RefusedDocumentsGiveTheCodeAndNameTheElementOrAttribute) {
  struct Case {
    const char* what;
    const wchar_t* text;
    uint32_t code;
    const wchar_t* named;
  };
  const Case cases[] = {
      {"missing required attribute", L"<t:Leaf xmlns:t=\"x-schema:Test.xml\"/>", 0xC00CE020, L"'key'"},
      {"value outside the enumeration", L"<t:Leaf xmlns:t=\"x-schema:Test.xml\" key=\"k\" mode=\"fast\"/>", 0xC00CE017,
       L"'mode'"},
      {"wrong order", L"<t:Seq xmlns:t=\"x-schema:Test.xml\"><t:B/><t:A/></t:Seq>", 0xC00CE014, L"'t:B'"},
      {"unknown element in a closed model",
       L"<t:Seq xmlns:t=\"x-schema:Test.xml\"><t:A/><t:B/><x:Other xmlns:x=\"urn:other\"/></t:Seq>", 0xC00CE014,
       L"'x:Other'"},
  };
  auto doc = Attached();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(LoadXml(doc.get(), c.text));
    std::wstring reason;
    EXPECT_EQ(Code(c.code), Error(doc.get(), &reason)) << Narrow(reason);
    EXPECT_NE(std::wstring::npos, reason.find(c.named)) << Narrow(reason);
    Ptr<IXMLDOMElement> root;
    EXPECT_EQ(S_FALSE, doc->get_documentElement(root.Out())) << "nothing of the refused document stays";
  }
}

TEST_F(Validation, ValidateChecksTheDocumentAsItIsNow) {
  for (const wchar_t* name : {L"FDTDataTypesSchema.xml", L"FdtFFDataTypesSchema.xml", L"FdtFFFmsSchema.xml",
                              L"FdtFFH1CommunicationSchema.xml"})
    ASSERT_EQ(S_OK, Add(name));
  auto doc = Attached();
  ASSERT_TRUE(LoadXml(doc.get(), kReadRequest));
  Ptr<IXMLDOMParseError> error;
  EXPECT_EQ(S_OK, doc->validate(error.Out()));
  Ptr<IXMLDOMElement> root;
  doc->get_documentElement(root.Out());
  Ptr<IXMLDOMNode> stray;
  ASSERT_EQ(S_OK, doc->createNode(Var(1L).v, Bstr(L"Unknown"), Bstr(L"x-schema:FdtFFH1CommunicationSchema.xml"),
                                  stray.Out()));
  ASSERT_EQ(S_OK, root->appendChild(stray.get(), nullptr));
  EXPECT_EQ(S_FALSE, doc->validate(error.Out()));
  LONG code = 0;
  error->get_errorCode(&code);
  EXPECT_NE(0, code);
  EXPECT_EQ(1, Count(doc.get(), L"FDT/Unknown"));
}

}  // namespace
