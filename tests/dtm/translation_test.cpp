// The DTM translates itself from the translation file in the folder the
// registry names: the file of the module's resources, a file that is not
// there, not valid or not a file (reported once, the DTM untranslated), and a language
// change that reaches the parameter store, the channel and the open control.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "dtm_test_support.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"

namespace qxdtmtest {
namespace {

class DtmTranslation : public DtmTest {
 protected:
  // The folder the registry names, and the file it holds (none when null).
  virtual const char* FileText() { return nullptr; }
  void BeforeDtm() override {
    DtmTest::BeforeDtm();
    if (const char* text = FileText()) {
      qxtest::WriteBytes(folder_.Path("qxFF_VovaDirTranslation.xml"), text);
      SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath", qx::Utf8ToWide(folder_.Path()));
    }
  }

  std::string Name(DWORD id) {
    CComQIPtr<IqxFdtParameterInfo> info(base_);
    CComVariant value;
    EXPECT_EQ(S_OK, info->GetParameterAttribute(CComVariant(static_cast<unsigned>(id), VT_UI4), CComVariant(4, VT_I4),
                                                &value));
    return value.vt == VT_BSTR ? qxframe::Narrow(value.bstrVal) : "?";
  }
  std::string Text(const wchar_t* path) {
    CComQIPtr<IqxFdtTranslation> translation(base_);
    CComBSTR text;
    VARIANT_BOOL found = VARIANT_FALSE;
    translation->Translate(CComBSTR(path), &text, &found);
    return found ? qxframe::Narrow(text) : "-";
  }
  // The DTM running: what it kept to report reaches the frame.
  void Run() {
    GiveEnvironment(false);
    ASSERT_EQ(S_OK, base_->SetDTMState(dsRUNNING));
    Settle();
  }
  // The frame's error notices about the translation file.
  std::vector<std::string> ErrorNotices() {
    std::vector<std::string> out;
    for (const std::string& call : FrameCalls())
      if (call.rfind("IDtmEvents::OnErrorMessage", 0) == 0 && call.find("translation") != std::string::npos)
        out.push_back(call);
    return out;
  }

  qxtest::TempFolder folder_{"qxdtm-translation"};
};

TEST_F(DtmTranslation, TheModulesFileTranslatesTheDtmIntoEnglishAndGerman) {
  EXPECT_EQ("Tag", Name(1));
  EXPECT_EQ("Device type", Name(991));
  CComQIPtr<IqxFdtDtmTranslation> dtmTranslation(base_);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, dtmTranslation->OnSetLanguage(1031, &ok));
  ASSERT_TRUE(ok);
  CComQIPtr<IqxFdtTranslationEvent> changed(base_);
  ASSERT_EQ(S_OK, changed->OnLanguageChanged(1031));
  EXPECT_EQ("Kennzeichen", Name(1));
  EXPECT_EQ("Gerätetyp", Name(991));
  EXPECT_EQ("Kanalkennzeichen", Text(L"localization/ChannelList/Channel/ParameterList/Parameter[@parId=\"1000\"]/Name"));
  EXPECT_EQ("Geräteliste", Text(L"localization/DTM/FunctionList/Function[@id=\"3\"]/Label"));
  EXPECT_EQ("Einstellungen des DTM konfigurieren.", Text(L"localization/DTM/FunctionList/Function[@id=\"1\"]/Help"));
  CComQIPtr<IqxFDT_AboutInformations> about(base_);
  CComBSTR path;
  ASSERT_EQ(S_OK, about->GetAboutFile(&path));
  EXPECT_EQ(qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION/AboutFile_de.htm", qxframe::Narrow(path));
}

// The frame's language change: the parameter store first, then the channel,
// then every open control in the order they registered.
TEST_F(DtmTranslation, ALanguageChangeReachesTheStoreTheChannelAndEveryControlInThatOrder) {
  qxframe::CStandInControl second(log_, "second");
  CComQIPtr<IqxFdtActiveXManagement>(base_)->RegisterActiveX(CComBSTR(L"control2"), second.Object(), 0);
  Run();
  log_->Clear();
  CComQIPtr<IDtm> idtm(base_);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, idtm->SetLanguage(1031, &ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ("Kennzeichen", Name(1));
  std::vector<std::string> heard;
  for (const qxframe::SCallEntry& e : log_->Entries())
    if (e.what == "IqxFdtBaseChannel::ChannelMessage" || e.what == "IqxFdtActiveX4::ActiveXMessage")
      heard.push_back(e.who + " " + Entry(e));
  EXPECT_EQ((std::vector<std::string>{"channel IqxFdtBaseChannel::ChannelMessage UI4:9984|I4:1031",
                                      "control IqxFdtActiveX4::ActiveXMessage UI4:9984|I4:1031",
                                      "second IqxFdtActiveX4::ActiveXMessage UI4:9984|I4:1031"}),
            heard);
  CComQIPtr<IqxFdtActiveXManagement>(base_)->UnregisterActiveX(CComBSTR(L"control2"));
}

class DtmWithoutFile : public DtmTranslation {
 protected:
  void BeforeDtm() override { SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath", qx::Utf8ToWide(folder_.Path())); }
};

TEST_F(DtmWithoutFile, RunsUntranslatedAndReportsTheMissingFileOnce) {
  EXPECT_EQ("Tag", Name(1));
  EXPECT_EQ("-", Text(L"localization/StringList/AboutFile"));
  Run();
  auto errors = ErrorNotices();
  ASSERT_EQ(1u, errors.size());
  // The report says what is wrong with the file: the parse error's reason.
  EXPECT_NE(std::string::npos,
            errors[0].find("|Invalid translation file:\r\nError 0x800c0006\nLine 0, Column 0\n\nThe system cannot "
                           "locate the object specified.\r\n"))
      << errors[0];
  // It speaks its built-in English and takes no other language.
  CComQIPtr<IDtm> idtm(base_);
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(S_OK, idtm->SetLanguage(1031, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(S_OK, idtm->SetLanguage(1033, &ok));
  EXPECT_TRUE(ok);
  LONG lLanguage = 0;
  ASSERT_EQ(S_OK, base_->GetCurLanguageId(&lLanguage));
  EXPECT_EQ(1033, lLanguage);
}

class DtmWithInvalidFile : public DtmTranslation {
 protected:
  const char* FileText() override {
    return "<!DOCTYPE localization [<!ELEMENT localization ANY>]>"
           "<localization><general><languages><language lcid=\"1033\" code=\"en\"/></languages></general>"
           "<DTM><ParameterList><Parameter parId=\"1\"><Name><locale code=\"en\">Injected</locale></Name>"
           "</Parameter></ParameterList></DTM></localization>";
  }
};

TEST_F(DtmWithInvalidFile, ATypeDeclarationIsRefusedAndReportedOnce) {
  EXPECT_EQ("Tag", Name(1));
  Run();
  auto errors = ErrorNotices();
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("|Invalid translation file:\r\nA document type declaration is not allowed."))
      << errors[0];
}

// A translation file that is no file: a folder is reported as one, and a
// named pipe is refused at once, not waited on for a writer. Should a read
// wait on the pipe all the same, a writer comes after 10 s to let it go,
// and the case fails.
struct SNotAFile {
  const char* name;
  bool folder;  // else a named pipe
  const char* reason;
};
void PrintTo(const SNotAFile& c, std::ostream* os) { *os << c.name; }

class DtmWithNotAFile : public DtmTranslation, public ::testing::WithParamInterface<SNotAFile> {
 protected:
  ~DtmWithNotAFile() override { LetGo(); }
  // Before the DTM, which loads the file as it starts.
  void BeforeDtm() override {
    DtmTest::BeforeDtm();
    ASSERT_EQ(0, GetParam().folder ? mkdir(File().c_str(), 0700) : mkfifo(File().c_str(), 0600));
    SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath", qx::Utf8ToWide(folder_.Path()));
    writer_ = std::thread([this, finished = done_.get_future()] {
      if (finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return;
      waitedOn_ = true;
      const int fd = open(File().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    });
  }
  std::string File() { return folder_.Path("qxFF_VovaDirTranslation.xml"); }
  // True when the DTM had to be let go of the pipe.
  bool LetGo() {
    if (writer_.joinable()) {
      done_.set_value();
      writer_.join();
    }
    return waitedOn_;
  }

 private:
  std::promise<void> done_;
  std::thread writer_;
  std::atomic<bool> waitedOn_{false};
};

TEST_P(DtmWithNotAFile, IsReportedOnceAndNeverWaitedOn) {
  Run();
  EXPECT_FALSE(LetGo()) << "the DTM waited on the pipe";
  auto errors = ErrorNotices();
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos,
            errors[0].find(std::string("|Invalid translation file:\r\n") +
                           (GetParam().folder ? "The file is a folder: " + File() : GetParam().reason)))
      << errors[0];
  EXPECT_EQ("Tag", Name(1));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DtmWithNotAFile,
                         ::testing::Values(SNotAFile{"Folder", true, ""},
                                           SNotAFile{"NamedPipe", false,
                                                     "Error 0x800c0006\nLine 0, Column 0\n\nThe system cannot "
                                                     "read the object specified: it is a named pipe, not a file."}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qxdtmtest
