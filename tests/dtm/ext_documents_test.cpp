// The DTM's external documents: none of its own, and the rendering of a
// list for one device type, with paths taken from the module's folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dtm_test_support.h"

namespace qxdtmtest {
namespace {

class ExtDocumentsTest : public DtmTest {
 protected:
  void SetUp() override {
    DtmTest::SetUp();
    docs_ = CComQIPtr<IqxFdtExtDocument>(base_);
    ASSERT_TRUE(docs_);
    folder_ = qxfdt_detail::ModuleDirectory();
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    docs_.Release();
    if (!made_.empty()) std::filesystem::remove_all(qx::WideToUtf8(folder_ + made_));
    DtmTest::TearDown();
  }
  // A file below the module's folder, named by the test's process.
  std::wstring MakeFile(const std::wstring& name) {
    made_ = L"qx_extdoc_" + std::to_wstring(getpid());
    std::filesystem::create_directories(qx::WideToUtf8(folder_ + made_));
    std::ofstream(qx::WideToUtf8(folder_ + made_ + L"/" + name)) << "x";
    return made_ + L"/" + name;
  }
  static SqxFDT_ExtDocument Doc(DWORD kind, const wchar_t* path, const wchar_t* deviceType = L"") {
    SqxFDT_ExtDocument doc;
    doc.bsLabel = L"Manual \"A\" & B";
    doc.bsHelp = L"help";
    doc.dwClassification = 2;
    doc.lLanguageId = 1031;
    doc.dwKind = kind;
    doc.bsPath = path;
    doc.dwGraphicState = 3;
    doc.bsParameters = L"-x";
    doc.bsDeviceTypeId = deviceType;
    return doc;
  }
  std::wstring Documents(const wchar_t* deviceType) {
    CComBSTR out;
    EXPECT_EQ(S_OK, docs_->GetDtmDocuments(&out, deviceType ? CComBSTR(deviceType) : CComBSTR()));
    return out.m_str ? std::wstring(out.m_str) : L"<null>";
  }

  CComPtr<IqxFdtExtDocument> docs_;
  std::wstring folder_, made_;
};

TEST_F(ExtDocumentsTest, TheDtmDeclaresNoneAndAnswersANullText) {
  for (const wchar_t* deviceType : {L"", L"FF H1", static_cast<const wchar_t*>(nullptr)}) {
    // Out texts are overwritten, never freed: the test keeps what it put there.
    CComBSTR stale(L"x");
    BSTR docs = stale, bitmaps = stale, icons = stale;
    CComBSTR id(deviceType);
    EXPECT_EQ(S_OK, docs_->GetDtmDocuments(&docs, id));
    EXPECT_EQ(S_OK, docs_->GetDeviceBitmaps(&bitmaps, id));
    EXPECT_EQ(S_OK, docs_->GetDeviceIcons(&icons, id));
    EXPECT_EQ(nullptr, docs);
    EXPECT_EQ(nullptr, bitmaps);
    EXPECT_EQ(nullptr, icons);
  }
  EXPECT_EQ(E_POINTER, docs_->GetDtmDocuments(nullptr, nullptr));
}

TEST_F(ExtDocumentsTest, ADocumentRendersWithItsFullPathAndEscapedTexts) {
  const std::wstring relative = MakeFile(L"manual.pdf");
  dtm_->AddExtDocument(Doc(edkDOCUMENT_FILE, relative.c_str()));
  EXPECT_EQ(L"<fdt:DtmDocument xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" label=\"Manual &quot;A&quot; &amp; B\" "
            L"help=\"help\"  documentClassification=\"technicalDocumentation\" documentLanguageId=\"1031\">\t"
            L"<fdt:DocumentFile file=\"" + folder_ + relative + L"\" /></fdt:DtmDocument>\n",
            Documents(L"any"));
}

// Where no file is found, the file name alone in the module's folder; an
// entry for another device type stays out, and one without classification.
TEST_F(ExtDocumentsTest, EachKindAndPathRendersByTheRules) {
  const std::wstring absolute = folder_ + MakeFile(L"tool.sh");
  dtm_->AddExtDocument(Doc(edkDOCUMENT_URL, L"http://example.invalid/doc/page.html"));
  dtm_->AddExtDocument(Doc(edkEXECUTABLE, absolute.c_str(), L"FF H1"));
  dtm_->AddExtDocument(Doc(edkDOCUMENT_FILE, L"missing/file.pdf", L"other"));
  SqxFDT_ExtDocument unclassified = Doc(edkDOCUMENT_FILE, L"x.pdf");
  unclassified.dwClassification = 9;
  dtm_->AddExtDocument(unclassified);
  dtm_->AddExtDocument(Doc(edkDEVICE_BITMAP, L"pictures/device.bmp"));
  SqxFDT_ExtDocument icon = Doc(edkDEVICE_ICON, L"device.ico");
  icon.dwGraphicState = 0;
  dtm_->AddExtDocument(icon);

  const std::wstring head = L"<fdt:DtmDocument xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" label=\"Manual &quot;A&quot; "
                            L"&amp; B\" help=\"help\"  documentClassification=\"technicalDocumentation\" "
                            L"documentLanguageId=\"1031\">\t";
  EXPECT_EQ(head + L"<fdt:DocumentUrl url=\"" + folder_ + L"page.html\" /></fdt:DtmDocument>\n" + head +
                L"<fdt:DocumentExe file=\"" + absolute + L"\" parameters=\"-x\" /></fdt:DtmDocument>\n",
            Documents(L"FF H1"));
  EXPECT_EQ(head + L"<fdt:DocumentUrl url=\"" + folder_ + L"page.html\" /></fdt:DtmDocument>\n", Documents(nullptr));
  CComBSTR bitmaps, icons;
  ASSERT_EQ(S_OK, docs_->GetDeviceBitmaps(&bitmaps, nullptr));
  ASSERT_EQ(S_OK, docs_->GetDeviceIcons(&icons, nullptr));
  EXPECT_EQ(L"<fdt:DeviceBitmap xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" deviceGraphicState=\"oem\" path=\"" +
                folder_ + L"device.bmp\" />\n",
            std::wstring(bitmaps.m_str));
  EXPECT_EQ(L"<fdt:DeviceIcon xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"  path=\"" + folder_ + L"device.ico\" />\n",
            std::wstring(icons.m_str));
}

TEST(ExtDocumentPathTest, APathIsAbsoluteWithASchemeADriveOrTheRoot) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"doc/manual.pdf", true},      {L"manual.pdf", true},         {L"HTTP://host/a", false},
      {L"ftp://host/a", false},       {L"file://x", false},          {L"C:\\doc\\a.pdf", false},
      {L"c:/doc/a.pdf", false},       {L"/usr/share/a.pdf", false},  {L"", true},
  };
  for (const auto& [path, relative] : cases) EXPECT_EQ(relative, qxfdt_detail::IsRelativePath(path)) << qx::WideToUtf8(path);
}

}  // namespace
}  // namespace qxdtmtest
