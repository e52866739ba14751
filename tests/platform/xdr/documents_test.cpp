// Every document the system reads or writes, as the files under documents/
// hold them, validated against the schemas of tests/schemas; and changed
// copies of some of them that the schemas must refuse.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/source_path.h"
#include "xdr_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qx::xml;
using xdrtest::SchemaSet;

const fs::path kHere = qxtest::SourcePath(__FILE__).parent_path();
const fs::path kDocuments = kHere / "documents";
const fs::path kSchemas = kHere / ".." / ".." / "schemas";

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The schema folder as the system's schema search sees it: a file is found
// by its name without regard to case.
class SchemaFolder {
 public:
  SchemaFolder() {
    for (const auto& entry : fs::directory_iterator(kSchemas)) {
      if (entry.path().extension() != ".xml") continue;
      XmlError error;
      auto schema = LoadXdrSchema(entry.path().wstring(), &error);
      EXPECT_TRUE(schema) << entry.path() << ": " << SchemaSet::Narrow(error.reason) << " line " << error.line;
      byName_[Lower(entry.path().filename().string())] = schema;
    }
  }

  SchemaLookup Lookup() {
    return [this](const std::wstring& uri) -> std::shared_ptr<const XdrSchema> {
      const std::string name = Lower(SchemaSet::Narrow(uri.substr(uri.find(L':') + 1)));
      const auto it = byName_.find(name);
      if (it == byName_.end()) return nullptr;
      used_.insert(it->first);
      return it->second;
    };
  }

  size_t Count() const { return byName_.size(); }
  std::set<std::string> Unused() const {
    std::set<std::string> unused;
    for (const auto& entry : byName_)
      if (!used_.count(entry.first)) unused.insert(entry.first);
    return unused;
  }

 private:
  std::map<std::string, std::shared_ptr<const XdrSchema>> byName_;
  std::set<std::string> used_;
};

struct Validated {
  bool parsed = false;
  bool valid = false;
  std::string undeclaredPrefixes;
  XmlError error;
};

Validated ValidateText(const std::string& text, SchemaFolder& schemas) {
  Validated result;
  pugi::xml_document doc;
  result.parsed = static_cast<bool>(
      doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8));
  if (!result.parsed) return result;
  result.undeclaredPrefixes = xdrtest::UndeclaredPrefixes(doc);
  MissingSchema missing;
  result.valid = ValidateDocument(doc, schemas.Lookup(), &result.error, &missing, text);
  return result;
}

std::vector<fs::path> DocumentFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kDocuments))
    if (entry.path().extension() == ".xml") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(XdrDocuments, EveryDocumentIsValidAgainstOurSchemas) {
  SchemaFolder schemas;
  EXPECT_EQ(29u, schemas.Count());
  const auto files = DocumentFiles();
  EXPECT_GE(files.size(), 100u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto result = ValidateText(ReadFile(file), schemas);
    ASSERT_TRUE(result.parsed);
    EXPECT_EQ("", result.undeclaredPrefixes);
    EXPECT_TRUE(result.valid) << SchemaSet::Narrow(result.error.reason) << " at line " << result.error.line << ":"
                              << result.error.linepos;
  }
  // Every schema serves a document; the user information only comes from frames.
  EXPECT_THAT(schemas.Unused(), testing::IsEmpty());
}

struct Changed {
  const char* document;
  const char* from;  // text replaced, wherever it stands in the document
  const char* to;
  HRESULT code;
  const char* detail;
};

// Changes a document's writer or a device DTM could make by mistake.
const std::vector<Changed> kChanged = {
    {"ffh1_fms_read_request.xml", "fms:AccessSpecificationVar", "fms:AccessSpecificationVL", XML_INVALID_CONTENT,
     "fms:AccessSpecificationVL"},
    {"ffh1_fms_read_request.xml", "fftypes:communicationReference", "fftypes:commReference", XML_ATTRIBUTE_NOT_DEFINED,
     "fftypes:commReference"},
    {"ffh1_sm_standard_response.xml", "mutipleResponsefromWhoHasPDTag", "multipleResponsefromWhoHasPDTag",
     XML_ATTRIBUTE_VALUE, "reasonCode"},
    {"ffh1_fms_abort_request.xml", "\"FMSUSER\"", "\"fmsuser\"", XML_ATTRIBUTE_VALUE, "abortIdentifier"},
    {"ffh1_fms_initiate_request.xml", "connectOption=\"FBAPConnect\"", "connectOption=\"fbapConnect\"", XML_ATTRIBUTE_VALUE,
     "connectOption"},
    {"ffh1_fms_initiate_request.xml", "<fftypes:VfdTag", "<fftypes:Index", XML_INVALID_CONTENT, "fftypes:Index"},
    {"ffh1_fms_get_od_response.xml", "numberOfObjectDescriptions=\"3\"", "numberOfObjectDescriptions=\"300\"",
     XML_ATTRIBUTE_VALUE, "as ui1 datatype"},
    {"ffh1_fms_read_response.xml", "byteArray=\"0A0B0C\"", "byteArray=\"0A0B0\"", XML_ATTRIBUTE_VALUE, "as bin.hex datatype"},
    {"ffh1_sm_identify_request.xml", "selector=\"0\" ", "", XML_REQUIRED_ATTRIBUTE_MISSING, "'selector'"},
    {"ffh1_sm_find_tag_query_fb.xml", "<SmQueryFB", "<SmQueryFB fdt:tag2=\"x\"", XML_ATTRIBUTE_NOT_DEFINED, "fdt:tag2"},
    {"ffh1_sm_set_pd_tag_request.xml", "clearPDTag=\"1\"", "clearPDTag=\"true\"", XML_ATTRIBUTE_VALUE, "as boolean datatype"},
    {"ffh1_connect_response.xml", "<ConnectResponse", "<ConnectResponse2", XML_ELEMENT_UNDECLARED, "ConnectResponse2"},
    {"ffh1_fms_status_response.xml", "needsCommissioning", "needsCommisioning", XML_ATTRIBUTE_VALUE, "physicalStatus"},
    {"device_list.xml", "showUserInterface=\"noUserInterface\"", "showUserInterface=\"openGUI\"", XML_ATTRIBUTE_VALUE,
     "showUserInterface"},
    {"device_list.xml", "fdt:systemTag=\"DTM1\"", "systemTag=\"DTM1\"", XML_ATTRIBUTE_NOT_DEFINED, "'systemTag'"},
    {"scan_identification.xml", "resultState=\"provisional\"", "resultState=\"partial\"", XML_ATTRIBUTE_VALUE, "resultState"},
    {"scan_identification.xml", "fieldbusident:dev_type=\"257\"", "fieldbusident:dev_type=\"x\"", XML_ATTRIBUTE_VALUE,
     "as ui2 datatype"},
    {"dtm_information.xml", "languageId=\"1033\"", "languageId=\"en\"", XML_ATTRIBUTE_VALUE, "as ui4 datatype"},
    {"dtm_information.xml", "<FDTVersion major=\"1\" minor=\"2\"/>", "", XML_INVALID_CONTENT, "Expecting: FDTVersion."},
    {"dtm_parameters.xml", "fdt:dataSetState\t=\"validModified\"", "fdt:dataSetState\t=\"modified\"", XML_ATTRIBUTE_VALUE,
     "dataSetState"},
    {"dtm_state_transition.xml", "\"goingOnline\"", "\"running\"", XML_ATTRIBUTE_VALUE, "dtmStateMachine"},
    {"dtm_functions.xml", "functionId =\"3\"", "functionId =\"three\"", XML_ATTRIBUTE_VALUE, "as i4 datatype"},
    {"function_call.xml", "func:functionId=\"3\"", "functionId=\"3\"", XML_ATTRIBUTE_NOT_DEFINED, "'functionId'"},
    {"operation_phase.xml", "notSupported", "planning", XML_ATTRIBUTE_VALUE, "operationPhase"},
    {"user_message.xml", "buttonsYesNo", "buttonsYesNoMaybe", XML_ATTRIBUTE_VALUE, "messageButtons"},
    {"audit_trail_function.xml", "<AuditTrailFunctionEvent fdt:display=\"Device List\"/>", "", XML_ELEMENT_NOT_COMPLETE,
     "Expecting: AuditTrailFunctionEvent, AuditTrailVariableEvent, AuditTrailDeviceStatusEvent."},
    {"dtm_item_list_answer.xml", "qualityBits=\"good\"", "qualityBits=\"fine\"", XML_ATTRIBUTE_VALUE, "qualityBits"},
    {"fdt_variant_int.xml", "dataType=\"int\"", "dataType=\"Int\"", XML_ATTRIBUTE_VALUE, "dataType"},
    {"topology_scan.xml", "fftypes:devID=\"0011223344-ABC\"", "", XML_REQUIRED_ATTRIBUTE_MISSING, "'fftypes:devID'"},
    {"channel_parameters.xml", "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"", "xmlns:fdt=\"x-schema:FDTTypes.xml\"",
     XML_E_SCHEMA_NOT_FOUND, "x-schema:FDTTypes.xml"},
};

TEST(XdrDocuments, ChangedDocumentsAreRefused) {
  SchemaFolder schemas;
  for (const auto& c : kChanged) {
    SCOPED_TRACE(std::string(c.document) + ": " + c.from + " -> " + c.to);
    std::string text = ReadFile(kDocuments / c.document);
    const std::string from = c.from, to = c.to;
    ASSERT_NE(std::string::npos, text.find(from));
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    const auto result = ValidateText(text, schemas);
    ASSERT_TRUE(result.parsed);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(c.code, result.error.code) << SchemaSet::Narrow(result.error.reason);
    EXPECT_THAT(SchemaSet::Narrow(result.error.reason), testing::HasSubstr(c.detail));
  }
}

}  // namespace
