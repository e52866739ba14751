// Every document file of tests/platform/xdr/documents loaded as the system
// loads documents: loadXML on a DOMDocument that validates on parse, with a
// schema cache holding our schema files (tests/schemas) attached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/utf.h"
#include "support/source_path.h"
#include "xml_test_util.h"

using namespace xmltest;
namespace fs = std::filesystem;

namespace {

const fs::path kTests = qxtest::SourcePath(__FILE__).parent_path() / ".." / "..";
const fs::path kDocuments = kTests / "platform" / "xdr" / "documents";
const fs::path kSchemas = kTests / "schemas";

std::vector<std::string> DocumentNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kDocuments, error))
    if (entry.path().extension() == ".xml") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring ReadDocument(const std::string& name) {
  std::ifstream file(kDocuments / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return qx::Utf8ToWide(bytes.str());
}

struct Failure {
  LONG code = 0;
  LONG line = 0;
  std::wstring reason;
};

Failure ErrorOf(IXMLDOMDocument2* doc) {
  Failure failure;
  Ptr<IXMLDOMParseError> error;
  EXPECT_EQ(S_OK, doc->get_parseError(error.Out()));
  error->get_errorCode(&failure.code);
  error->get_line(&failure.line);
  Bstr reason;
  error->get_reason(reason.Out());
  failure.reason = reason.str();
  return failure;
}

class DocumentFiles : public ::testing::TestWithParam<std::string> {
 protected:
  // One cache for all files: every schema file under "x-schema:" and its
  // file name, as the system's schema lists add them.
  static void SetUpTestSuite() {
    cache_ = new Ptr<IXMLDOMSchemaCollection>(NewSchemaCache());
    for (const auto& entry : fs::directory_iterator(kSchemas)) {
      if (entry.path().extension() != ".xml") continue;
      const std::wstring uri = L"x-schema:" + entry.path().filename().wstring();
      EXPECT_EQ(S_OK, (*cache_)->add(Bstr(uri), Var(entry.path().wstring().c_str()).v)) << entry.path();
    }
  }
  static void TearDownTestSuite() {
    delete cache_;
    cache_ = nullptr;
  }

  static Ptr<IXMLDOMDocument2> Validating(IXMLDOMSchemaCollection* cache) {
    auto doc = NewDocument();
    EXPECT_EQ(S_OK, doc->put_validateOnParse(VARIANT_TRUE));
    EXPECT_EQ(S_OK, doc->putref_schemas(Var(cache).v));
    return doc;
  }

  static inline Ptr<IXMLDOMSchemaCollection>* cache_ = nullptr;
};

TEST(DocumentFilesFolder, HoldsTheDocumentsAndTheSchemas) {
  EXPECT_GE(DocumentNames().size(), 100u);
  EXPECT_TRUE(fs::exists(kSchemas / "FdtFFH1CommunicationSchema.xml"));
}

TEST_P(DocumentFiles, LoadValidatedThroughTheSchemaCache) {
  const std::wstring text = ReadDocument(GetParam());
  ASSERT_FALSE(text.empty());
  auto doc = Validating(cache_->get());
  ASSERT_TRUE(LoadXml(doc.get(), text)) << [&] {
    const Failure f = ErrorOf(doc.get());
    return Narrow(f.reason) + " (line " + std::to_string(f.line) + ")";
  }();
  EXPECT_EQ(0, ErrorOf(doc.get()).code);
  Ptr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(root.Out()));

  // What the validated document writes (defaults included) validates again
  // and writes the same.
  const std::wstring written = XmlOf(doc.get());
  auto again = Validating(cache_->get());
  ASSERT_TRUE(LoadXml(again.get(), written)) << Narrow(ErrorOf(again.get()).reason);
  EXPECT_EQ(written, XmlOf(again.get()));

  // The schemas were asked: a cache without them refuses a document that
  // names one, naming the schema; a document naming none just loads.
  auto bare = Validating(NewSchemaCache().get());
  if (text.find(L"x-schema:") == std::wstring::npos) {
    EXPECT_TRUE(LoadXml(bare.get(), text));
  } else {
    EXPECT_FALSE(LoadXml(bare.get(), text));
    const Failure f = ErrorOf(bare.get());
    EXPECT_EQ(Code(0x800C0006), f.code);
    EXPECT_NE(std::wstring::npos, f.reason.find(L"x-schema:")) << Narrow(f.reason);
  }
}

INSTANTIATE_TEST_SUITE_P(Xdr, DocumentFiles, ::testing::ValuesIn(DocumentNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.size() - 4);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
