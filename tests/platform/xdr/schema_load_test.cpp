// Loading XDR schema files: what loads, and the clear error of each fault.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/named_pipe.h"
#include "support/temp_folder.h"
#include "xdr_test_support.h"

namespace {

using qx::xml::LoadXdrSchema;
using qx::xml::LoadXdrSchemaFromText;
using qx::xml::XmlError;
using xdrtest::SchemaSet;

std::string Schema(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n"
         "<Schema name=\"T\" xmlns=\"urn:schemas-microsoft-com:xml-data\"\n"
         "        xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\n" +
         body + "\n</Schema>\n";
}

struct BadSchema {
  const char* what;
  std::string text;
  HRESULT code;
  const char* reason;  // a part of the reason
  long line;
};

std::string Nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<group>";
    close += "</group>";
  }
  return "<ElementType name=\"A\" content=\"eltOnly\">" + open + "<element type=\"A\"/>" + close + "</ElementType>";
}

const std::vector<BadSchema>& BadSchemas() {
  static const std::vector<BadSchema> cases = {
      {"not well-formed", "<Schema xmlns=\"urn:schemas-microsoft-com:xml-data\"><ElementType name=\"a\">", qx::xml::XML_E_NOTWF,
       "not well-formed", 1},
      {"no XDR root", "<schema xmlns=\"urn:schemas-microsoft-com:xml-data\"/>", qx::xml::XML_E_INVALID, "root element", 1},
      {"Schema of another namespace", "<Schema xmlns=\"urn:other\"/>", qx::xml::XML_E_INVALID, "root element", 1},
      {"unknown element type", Schema("<ElementType name=\"A\" content=\"eltOnly\">\n<element type=\"Missing\"/></ElementType>"),
       qx::xml::XML_E_INVALID, "undeclared ElementType 'Missing'", 5},
      {"unknown attribute type", Schema("<ElementType name=\"A\">\n<attribute type=\"gone\"/></ElementType>"),
       qx::xml::XML_E_INVALID, "undeclared AttributeType 'gone'", 5},
      {"bad dt:type", Schema("<AttributeType name=\"a\" dt:type=\"integer\"/>"), qx::xml::XML_E_INVALID,
       "'integer' is not a valid dt:type", 4},
      {"bad dt:type in datatype", Schema("<ElementType name=\"A\">\n<datatype dt:type=\"UI4\"/></ElementType>"),
       qx::xml::XML_E_INVALID, "'UI4' is not a valid dt:type", 5},
      {"enumeration without values", Schema("<AttributeType name=\"a\" dt:type=\"enumeration\"/>"), qx::xml::XML_E_INVALID,
       "dt:values", 4},
      {"minOccurs 2", Schema("<ElementType name=\"A\" content=\"eltOnly\">\n<element type=\"A\" minOccurs=\"2\"/></ElementType>"),
       qx::xml::XML_E_INVALID, "minOccurs must be 0 or 1, not '2'", 5},
      {"maxOccurs unbounded",
       Schema("<ElementType name=\"A\" content=\"eltOnly\"><group maxOccurs=\"unbounded\"><element type=\"A\"/></group></ElementType>"),
       qx::xml::XML_E_INVALID, "maxOccurs must be 1 or *", 4},
      {"bad order", Schema("<ElementType name=\"A\" order=\"any\"/>"), qx::xml::XML_E_INVALID, "order must be seq, one or many", 4},
      {"bad content", Schema("<ElementType name=\"A\" content=\"text\"/>"), qx::xml::XML_E_INVALID, "content of ElementType 'A'", 4},
      {"bad model", Schema("<ElementType name=\"A\" model=\"half\"/>"), qx::xml::XML_E_INVALID, "open or closed", 4},
      {"bad required", Schema("<AttributeType name=\"a\" required=\"true\"/>"), qx::xml::XML_E_INVALID, "yes or no", 4},
      {"ElementType twice", Schema("<ElementType name=\"A\"/>\n<ElementType name=\"A\"/>"), qx::xml::XML_E_INVALID,
       "ElementType 'A' is declared twice", 5},
      {"AttributeType twice", Schema("<AttributeType name=\"a\"/><AttributeType name=\"a\"/>"), qx::xml::XML_E_INVALID,
       "AttributeType 'a' is declared twice", 4},
      {"attribute used twice", Schema("<AttributeType name=\"a\"/><ElementType name=\"A\"><attribute type=\"a\"/><attribute type=\"a\"/></ElementType>"),
       qx::xml::XML_E_INVALID, "attribute 'a' twice", 4},
      {"default outside the enumeration",
       Schema("<AttributeType name=\"a\" dt:type=\"enumeration\" dt:values=\"x y\" default=\"z\"/>"), qx::xml::XML_E_INVALID,
       "not in the enumeration", 4},
      {"default of the wrong type", Schema("<AttributeType name=\"a\" dt:type=\"ui1\"/><ElementType name=\"A\"><attribute type=\"a\" default=\"300\"/></ElementType>"),
       qx::xml::XML_E_INVALID, "as ui1 datatype", 4},
      {"undeclared prefix", Schema("<ElementType name=\"A\" content=\"eltOnly\"><element type=\"zz:B\"/></ElementType>"),
       qx::xml::XML_E_INVALID, "prefix 'zz'", 4},
      {"typed element with element content", Schema("<ElementType name=\"A\" content=\"eltOnly\" dt:type=\"int\"/>"),
       qx::xml::XML_E_INVALID, "must be textOnly", 4},
      {"elements in textOnly", Schema("<ElementType name=\"A\" content=\"textOnly\"><element type=\"A\"/></ElementType>"),
       qx::xml::XML_E_INVALID, "declares child elements", 4},
      {"mixed in sequence", Schema("<ElementType name=\"A\" content=\"mixed\" order=\"seq\"/>"), qx::xml::XML_E_INVALID,
       "requires order many", 4},
      {"unknown XDR element", Schema("<ElementType name=\"A\"><elements type=\"A\"/></ElementType>"), qx::xml::XML_E_INVALID,
       "'elements' is not allowed", 4},
      {"ElementType without name", Schema("<ElementType content=\"empty\"/>"), qx::xml::XML_E_INVALID, "has no name", 4},
      {"groups nested too deeply", Schema(Nested(70)), qx::xml::XML_E_INVALID, "nested too deeply", 4},
  };
  return cases;
}

TEST(XdrSchemaLoad, FaultsGiveTheirCodeReasonAndLine) {
  for (const auto& bad : BadSchemas()) {
    SCOPED_TRACE(bad.what);
    XmlError error;
    EXPECT_FALSE(LoadXdrSchemaFromText(std::string_view(bad.text), &error));
    EXPECT_EQ(bad.code, error.code);
    EXPECT_THAT(SchemaSet::Narrow(error.reason), testing::HasSubstr(bad.reason));
    EXPECT_EQ(bad.line, error.line);
    EXPECT_GT(error.linepos, 0);
    EXPECT_FALSE(error.srcText.empty());
  }
}

TEST(XdrSchemaLoad, AcceptsTheWholeVocabularyUnderAnyPrefix) {
  const std::string text =
      "<s:Schema name=\"P\" xmlns:s=\"urn:schemas-microsoft-com:xml-data\" xmlns:d=\"urn:schemas-microsoft-com:datatypes\"\n"
      "          xmlns:fdt=\"x-schema:Other.xml\" xmlns:doc=\"urn:annotations\">\n"
      "  <s:description>Prefixed vocabulary, forward references, annotations.</s:description>\n"
      "  <doc:note>skipped</doc:note>\n"
      "  <s:ElementType name=\"Root\" content=\"eltOnly\" order=\"seq\" model=\"closed\">\n"
      "    <s:AttributeType name=\"local\" d:type=\"ui2\" default=\"7\"/>\n"
      "    <s:attribute type=\"local\"/>\n"
      "    <s:attribute type=\"global\" required=\"yes\"/>\n"
      "    <s:attribute type=\"fdt:tag\"/>\n"
      "    <s:element type=\"Later\" minOccurs=\"0\" maxOccurs=\"*\"/>\n"
      "    <s:group order=\"one\" minOccurs=\"1\" maxOccurs=\"1\"><s:element type=\"fdt:Elsewhere\"/><s:element type=\"Later\"/></s:group>\n"
      "  </s:ElementType>\n"
      "  <s:ElementType name=\"Later\"><s:datatype d:type=\"bin.base64\"/></s:ElementType>\n"
      "  <s:AttributeType name=\"global\" d:type=\"enumeration\" d:values=\" a  b\tc \"/>\n"
      "  <s:extends type=\"Root\"/>\n"
      "</s:Schema>\n";
  XmlError error;
  EXPECT_TRUE(LoadXdrSchemaFromText(std::string_view(text), &error)) << SchemaSet::Narrow(error.reason);
}

class XdrSchemaFile : public testing::Test {
 protected:

  std::wstring Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return std::wstring(dir_.begin(), dir_.end()) + L"/" + std::wstring(name.begin(), name.end());
  }

  qxtest::TempFolder folder_{"xdr_schema"};
  const std::string dir_ = folder_.Path();
};

TEST_F(XdrSchemaFile, AMissingFileAFolderOrAPipeIsObjectNotFound) {
  XmlError error;
  const std::wstring path = std::wstring(dir_.begin(), dir_.end()) + L"/Absent.xml";
  EXPECT_FALSE(LoadXdrSchema(path, &error));
  EXPECT_EQ(qx::xml::XML_E_SCHEMA_NOT_FOUND, error.code);
  EXPECT_NE(std::wstring::npos, error.reason.find(L"Absent.xml"));
  EXPECT_FALSE(LoadXdrSchema(std::wstring(dir_.begin(), dir_.end()), &error));
  EXPECT_EQ(qx::xml::XML_E_SCHEMA_NOT_FOUND, error.code);
  EXPECT_EQ(0u, error.reason.find(L"The system cannot read the object specified: it is a folder, not a file.\r\n"))
      << SchemaSet::Narrow(error.reason);
  // So is a named pipe, at once: it is not waited on for a writer.
  const std::string pipe = dir_ + "/Pipe.xml";
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  bool loaded = true;
  ASSERT_TRUE(qxtest::EndsWithoutWaiting(
      pipe, [&] { loaded = LoadXdrSchema(std::wstring(pipe.begin(), pipe.end()), &error) != nullptr; }));
  EXPECT_FALSE(loaded);
  EXPECT_EQ(qx::xml::XML_E_SCHEMA_NOT_FOUND, error.code);
  EXPECT_NE(std::wstring::npos, error.reason.find(L"Pipe.xml"));
  EXPECT_NE(std::wstring::npos, error.reason.find(L"it is a named pipe, not a file.")) << SchemaSet::Narrow(error.reason);
}

TEST_F(XdrSchemaFile, ReadsUtf8WithBomAndUtf16) {
  const std::string text = Schema("<ElementType name=\"A\" content=\"empty\"/>");
  std::string utf16 = "\xFF\xFE";
  for (char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  XmlError error;
  EXPECT_TRUE(LoadXdrSchema(Write("bom.xml", "\xEF\xBB\xBF" + text), &error)) << SchemaSet::Narrow(error.reason);
  EXPECT_TRUE(LoadXdrSchema(Write("wide.xml", utf16), &error)) << SchemaSet::Narrow(error.reason);
}

}  // namespace
