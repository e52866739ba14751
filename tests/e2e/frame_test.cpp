// The command-line frame's steps end to end, in process: the DTM created by
// its CLSID (its class object and the channel's registered in the process,
// so that the test can shorten the channel's waits), the real FF H1 channel,
// the test driver module over the in-process simulator. The values read,
// written and reloaded are checked; then the road's failures: the interface
// vanishing while a device DTM talks, a station leaving between the scan and
// the read, a damaged data-set file.
#include "support/sim_driver.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "FrameSession.h"
#include "qxFFvovaDir.h"
#include "registry/registry.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/held_channel.h"
#include "support/named_pipe.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_bin.h"
#include "toolkit/toolkit_test_support.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;

const char kSerial[] = "3000030";
const char kInterfaceName[] = "qxFF USB: 3000030";
// PT-101's resource block (at 300) holds 0x1234 in STRATEGY (303); LT-104
// waits at a default address.
const char kSegment[] =
    "interface serial=3000030 list-self=no\n"
    "station address=20 tag=\"PT-101\" id=\"00ABCD0001-PT-0000000101\" manufacturer=0x00ABCD device-type=0x0001 "
    "device-rev=2 dd-rev=1 vfd-tag=\"PT-101 FBAP\"\n"
    "  block resource tag=\"PT-101 RB\"\n"
    "  param index=3 hex=1234\n"
    "  block ai tag=\"PT-101 AI\" value=1.25\n"
    "station address=249 tag=\"LT-104\" id=\"00ABCD0003-LT-0000000104\" manufacturer=0x00ABCD device-type=0x0003 "
    "vfd-tag=\"LT-104 FBAP\"\n"
    "  block resource tag=\"LT-104 RB\"\n";

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class FrameEndToEnd : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_TRUE(driver_.ok());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(S_OK, qxtest::RegisterFFH1ChannelClass(&channelFactory_, &channelCookie_));
    ASSERT_EQ(S_OK, CqxFFvovaDir::_ClassFactoryCreatorClass::CreateInstance(
                        reinterpret_cast<void*>(&CqxFFvovaDir::_CreatorClass::CreateInstance), __uuidof(IUnknown),
                        reinterpret_cast<void**>(&dtmFactory_)));
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_qxFFvovaDir, dtmFactory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &dtmCookie_));
    ASSERT_EQ("", driver_.Plug("", kSegment));
    out_ = std::tmpfile();
    ASSERT_NE(nullptr, out_);
    err_ = std::tmpfile();
    ASSERT_NE(nullptr, err_);
    options_.moduleFolder = qxtest::TestBin();
    options_.schemaFolder = qxtest::SourceDir() + "/tests/schemas";
    options_.translationFolder = qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION";
    options_.dataSetFile = folder_.Path("project.dataset");
    options_.stepTimeoutMs = 20000;
    options_.writeHex = "BEEF";
    MakeSession();
  }
  // A session of options_.
  void MakeSession() {
    session_ = std::make_unique<qxffframe::CFrameSession>(options_, out_);
    session_->onConfigured = [](IUnknown* pDtm) {
      CFFH1Channel* pChannel = qxtest::HeldFFH1Channel(pDtm);
      if (!pChannel) return;
      SFFH1Timings& timings = pChannel->Interface().m_Timings;
      qxtest::ShortenTimings(timings);
      timings.dwFmsRetryPause = 10;
      timings.dwVfdSearchPause = 10;
      timings.dwReleasePause = 1;
    };
  }
  void TearDown() override {
    session_.reset();
    if (out_) std::fclose(out_);
    if (err_) std::fclose(err_);
    if (dtmCookie_) CoRevokeClassObject(dtmCookie_);
    if (channelCookie_) CoRevokeClassObject(channelCookie_);
    dtmFactory_.Release();
    channelFactory_.Release();
    driver_.UnplugAll();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  static std::string Text(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
  }
  // The steps up to the topology, each one succeeding.
  void UpToTheTopology() {
    ASSERT_TRUE(session_->RegisterModule()) << session_->Error();
    ASSERT_TRUE(session_->CreateDtm()) << session_->Error();
    ASSERT_TRUE(session_->SetInterface()) << session_->Error();
    ASSERT_TRUE(session_->GoOnline()) << session_->Error();
    ASSERT_TRUE(session_->ReadLiveList()) << session_->Error();
    ASSERT_TRUE(session_->ScanTopology()) << session_->Error();
  }
  template <class F>
  void WithCore(F f) {
    ASSERT_TRUE(driver_.WithCore(kSerial, [&](qxsim::InterfaceCore& core, qxsim::SimTime now) { f(core, now); }));
  }
  CFFH1Channel* Channel() { return qxtest::HeldFFH1Channel(session_->Dtm()); }
  // At most 5 s.
  bool WaitForNoConnection() {
    for (int i = 0; i < 500; ++i) {
      if (Channel()->GetConnectionCount() == 0) return true;
      Sleep(10);
    }
    return Channel()->GetConnectionCount() == 0;
  }
  int State(IUnknown* pDtm) {
    CComQIPtr<IqxFdtBaseDTM> spBase(pDtm);
    EqxFdtDtmState eState = dsNOTHING;
    if (spBase) spBase->GetDTMState(&eState);
    return eState;
  }

  simdrv::TestDriver driver_;
  qxtest::TempFolder folder_{"qxtest-e2e"};
  CComPtr<IUnknown> channelFactory_, dtmFactory_;
  DWORD channelCookie_ = 0, dtmCookie_ = 0;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
  qxffframe::SOptions options_;
  std::unique_ptr<qxffframe::CFrameSession> session_;
};

TEST_F(FrameEndToEnd, EveryStepSucceedsAndTheValuesAndTheDataSetComeBack) {
  ASSERT_EQ(0, session_->Run(err_)) << Text(err_) << Text(out_);
  EXPECT_EQ("", Text(err_));
  EXPECT_EQ(kInterfaceName, session_->InterfaceName());

  const std::vector<qxffframe::SStation>& live = session_->LiveList();
  ASSERT_EQ(2u, live.size());
  EXPECT_EQ(20u, live[0].address);
  EXPECT_EQ("PT-101", live[0].pdTag);
  EXPECT_EQ("00ABCD0001-PT-0000000101", live[0].deviceId);
  EXPECT_EQ(249u, live[1].address);
  EXPECT_EQ("LT-104", live[1].pdTag);

  // The scan read each function-block VFD's resource block.
  const std::vector<qxffframe::SScanStation>& topology = session_->Topology();
  ASSERT_EQ(2u, topology.size());
  ASSERT_EQ(1u, topology[0].vfds.size());
  EXPECT_EQ("PT-101 FBAP", topology[0].vfds[0].tag);
  EXPECT_EQ(1u, topology[0].vfds[0].devType);
  EXPECT_EQ(2u, topology[0].vfds[0].deviceRevision);
  EXPECT_EQ(1u, topology[0].vfds[0].ddRevision);
  ASSERT_EQ(1u, topology[1].vfds.size());
  EXPECT_EQ(3u, topology[1].vfds[0].devType);

  // The default station is the first with a function-block VFD: PT-101.
  EXPECT_EQ("1234", session_->ValueRead());
  EXPECT_EQ("BEEF", session_->ValueWritten());
  EXPECT_EQ("BEEF", session_->ValueReadBack());

  const qxffframe::SDataSetView& saved = session_->SavedView();
  EXPECT_EQ(kInterfaceName, saved.interfaceName);
  EXPECT_THAT(saved.busParameters, HasSubstr("node 18, slot time 8"));
  ASSERT_EQ(1u, saved.channels.size());
  EXPECT_EQ("qxFF-1/FFH1Channel, tag \"qxFF Channel\"", saved.channels[0]);
  EXPECT_TRUE(session_->ReloadedView() == saved);
  EXPECT_FALSE(FileText(folder_.Path("project.dataset")).empty());
  EXPECT_EQ(nullptr, session_->Dtm()) << "the second DTM was not let go";

  const std::string out = Text(out_);
  EXPECT_THAT(out, HasSubstr("FMS read       index 303 = 1234"));
  EXPECT_THAT(out, HasSubstr("FMS read       index 303 = BEEF (as written)"));
  EXPECT_THAT(out, HasSubstr("Every step succeeded."));
}

// A DTM that reports an error while every step does what it asked (here
// the translation it cannot find, so its pages speak English whatever the
// user's language) fails the run: exit 3, the report on the last line,
// and no word of success. It used to end "Every step succeeded.", exit 0.
TEST_F(FrameEndToEnd, ARunInWhichTheDtmReportedAnErrorEndsWithThreeNamingTheReport) {
  qxtest::TempFolder empty("qxtest-e2e-translation");
  options_.translationFolder = empty.Path();
  MakeSession();
  EXPECT_EQ(3, session_->Run(err_)) << Text(err_) << Text(out_);
  ASSERT_FALSE(session_->ErrorReports().empty());
  const std::string err = Text(err_);
  EXPECT_EQ(0u, err.rfind("qxff-frame: every step ran, but the DTM reported ", 0)) << err;
  EXPECT_THAT(err, ::testing::EndsWith(": Invalid translation file: Error 0x800c0006; Line 0, Column 0; The system "
                                      "cannot locate the object specified.\n"));
  EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << "one line";
  const std::string out = Text(out_);
  EXPECT_THAT(out, HasSubstr("11. Reload the data set into a second DTM"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Every step succeeded.")));
}

// The interface vanishes under the device DTM's read: the channel aborts
// the device's connection (the read's end: every request taken is answered
// or its connection aborted), a scan of the lost interface is answered with
// the communication error, and the frame still takes the DTM offline and
// releases it.
TEST_F(FrameEndToEnd, TheInterfaceVanishingWhileOnlineEndsTheReadAndTheFrameGoesOfflineCleanly) {
  ASSERT_NO_FATAL_FAILURE(UpToTheTopology());
  WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.Faults().SetForCode(qxsim::kFmsRequest, {.vanish = true});
  });
  EXPECT_FALSE(session_->TalkToDevice());
  EXPECT_EQ("the channel aborted the connection during the FMS read (OnAbort)", session_->Error());
  EXPECT_EQ(1u, session_->Log().Find("IFdtCommunicationEvents::OnAbort").size());
  EXPECT_TRUE(session_->Log().Find("out IFdtCommunication::DisconnectRequest").empty())
      << "the frame asked to disconnect an aborted connection";
  // The channel removes the connection after its OnAbort (channel message 9990).
  EXPECT_TRUE(WaitForNoConnection()) << "the aborted connection stayed in the channel";
  EXPECT_FALSE(session_->ScanTopology());
  EXPECT_EQ("the scan failed: communication error \"noConnection\" (code 0000002A)", session_->Error());
  CComPtr<IUnknown> spDtm = session_->Dtm();
  EXPECT_TRUE(session_->GoOffline()) << session_->Error();
  EXPECT_TRUE(session_->ReleaseDtm()) << session_->Error();
  EXPECT_EQ(dsZOMBIE, State(spDtm));
}

TEST_F(FrameEndToEnd, AStationLeavingBetweenTheScanAndTheReadFailsThatStepOnly) {
  ASSERT_NO_FATAL_FAILURE(UpToTheTopology());
  WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime now) {
    ASSERT_TRUE(core.SetStationPresent("00ABCD0001-PT-0000000101", false, now));
  });
  EXPECT_FALSE(session_->TalkToDevice());
  EXPECT_THAT(session_->Error(), HasSubstr("FMS initiate"));
  EXPECT_EQ("", session_->ValueRead());
  EXPECT_TRUE(WaitForNoConnection()) << "the device DTM stayed connected";
  // The rest of the road still works.
  EXPECT_TRUE(session_->SaveDataSet()) << session_->Error();
  EXPECT_TRUE(session_->GoOffline()) << session_->Error();
  EXPECT_TRUE(session_->ReleaseDtm()) << session_->Error();
}

TEST_F(FrameEndToEnd, ADamagedDataSetFileIsRefusedAndNothingChanges) {
  ASSERT_TRUE(session_->RegisterModule()) << session_->Error();
  ASSERT_TRUE(session_->CreateDtm()) << session_->Error();
  ASSERT_TRUE(session_->SetInterface()) << session_->Error();
  ASSERT_TRUE(session_->SaveDataSet()) << session_->Error();
  ASSERT_TRUE(session_->ReleaseDtm()) << session_->Error();
  const std::string path = folder_.Path("project.dataset");
  const std::string good = FileText(path);
  ASSERT_GT(good.size(), 40u);
  struct SCase {
    const char* what;
    std::string bytes;
  };
  std::string huge = good;
  huge.replace(0, 4, "\xFF\xFF\xFF\x7F");
  const SCase cases[] = {
      {"cut in half", good.substr(0, good.size() / 2)},
      {"a first count beyond the file", huge},
      {"empty", ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << c.bytes;
    }
    EXPECT_FALSE(session_->ReloadDataSet());
    EXPECT_THAT(session_->Error(), HasSubstr("refused the data set"));
    EXPECT_EQ(dsUP, State(session_->Dtm())) << "the refused DTM changed its state";
    EXPECT_EQ(c.bytes, FileText(path)) << "the file was changed";
    session_->Shutdown();
  }
  // The undamaged file still loads.
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << good;
  }
  EXPECT_TRUE(session_->ReloadDataSet()) << session_->Error();
  EXPECT_EQ(kInterfaceName, session_->ReloadedView().interfaceName);
}

// Without --data-set the data set goes into the user's own qxff-frame
// folder; when that name holds something else (a link planted there), the
// save step fails and says why, and nothing is written through the link.
TEST_F(FrameEndToEnd, WithoutAFolderOfTheUsersOwnTheDefaultDataSetIsNotSavedAndTheErrorSaysWhy) {
  qxtest::TempFolder runtime("qxtest-e2e-runtime");
  ASSERT_EQ(0, chmod(runtime.Path().c_str(), 0700));
  qxtest::TempFolder elsewhere("qxtest-e2e-elsewhere");
  ASSERT_EQ(0, symlink(elsewhere.Path().c_str(), runtime.Path("qxff-frame").c_str()));
  qxtest::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  options_.dataSetFile.clear();
  MakeSession();
  ASSERT_TRUE(session_->RegisterModule()) << session_->Error();
  ASSERT_TRUE(session_->CreateDtm()) << session_->Error();
  ASSERT_TRUE(session_->SetInterface()) << session_->Error();
  EXPECT_FALSE(session_->SaveDataSet());
  EXPECT_EQ("no folder of the user's own for the data set (" + runtime.Path("qxff-frame") +
                " is not used: it is a symbolic link); name a file with --data-set",
            session_->Error());
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
  EXPECT_TRUE(session_->ReleaseDtm()) << session_->Error();
}

// Tags holding markup characters come out of the scan as the station holds
// them, name the station with --pd-tag and open its FMS association.
TEST_F(FrameEndToEnd, TagsWithMarkupAreReadAsTheyAreAndNameTheStation) {
  const char kTag[] = "R&D <\"1\"> 'a'";
  const char kVfdTag[] = "R&D <\"1\"> FBAP";
  driver_.UnplugAll();
  ASSERT_EQ("", driver_.Plug("",
                             "interface serial=3000030 list-self=no\n"
                             "station address=20 tag=\"R&D <\\\"1\\\"> 'a'\" id=\"00ABCD0001-PT-0000000101\" "
                             "manufacturer=0x00ABCD device-type=0x0001 vfd-tag=\"R&D <\\\"1\\\"> FBAP\"\n"
                             "  block resource tag=\"RB\"\n"
                             "  param index=3 hex=1234\n"));
  options_.pdTag = kTag;
  MakeSession();
  ASSERT_NO_FATAL_FAILURE(UpToTheTopology());
  ASSERT_EQ(1u, session_->Topology().size());
  EXPECT_EQ(kTag, session_->Topology()[0].pdTag);
  ASSERT_EQ(1u, session_->Topology()[0].vfds.size());
  EXPECT_EQ(kVfdTag, session_->Topology()[0].vfds[0].tag);
  ASSERT_TRUE(session_->TalkToDevice()) << session_->Error();
  EXPECT_EQ("BEEF", session_->ValueReadBack());
  const std::string out = Text(out_);
  EXPECT_THAT(out, HasSubstr(std::string("device DTM for ") + kTag + " at 20, VFD \"" + kVfdTag + "\""));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("&amp;")));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("&lt;")));
}

// The frame sets the DTM's language: the one asked for, else the user's
// from the environment, as the browser takes its own.
TEST_F(FrameEndToEnd, TheDtmSpeaksTheLanguageOfTheOptionElseOfTheEnvironment) {
  const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* name : kNames) {
    const char* v = getenv(name);
    saved.push_back({v ? v : "", v != nullptr});
  }
  struct {
    LONG option;
    const char* lang;
    const char* language;
    LONG expected;
  } cases[] = {
      {0, "de_DE.UTF-8", nullptr, 1031}, {0, "en_US.UTF-8", nullptr, 1033}, {0, "C", "de", 1031},
      {0, nullptr, nullptr, 1033},       {1033, "de_DE.UTF-8", nullptr, 1033}, {1031, "C", nullptr, 1031},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.option << " LANG=" << (c.lang ? c.lang : "(none)"));
    for (const char* name : kNames) unsetenv(name);
    if (c.lang) setenv("LANG", c.lang, 1);
    if (c.language) setenv("LANGUAGE", c.language, 1);
    options_.language = c.option;
    MakeSession();
    ASSERT_TRUE(session_->RegisterModule()) << session_->Error();
    ASSERT_TRUE(session_->CreateDtm()) << session_->Error();
    CComQIPtr<IqxFdtBaseDTM> spBase(session_->Dtm());
    LONG lLanguage = 0;
    ASSERT_EQ(S_OK, spBase->GetCurLanguageId(&lLanguage));
    EXPECT_EQ(c.expected, lLanguage);
    EXPECT_THAT(Text(out_), HasSubstr("SetLanguage    " + std::string(c.expected == 1031 ? "German (1031)" : "English (1033)")));
    session_->Shutdown();
  }
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].second)
      setenv(kNames[i], saved[i].first.c_str(), 1);
    else
      unsetenv(kNames[i]);
  }
}

// A new DTM tells its user of no error: nothing failed. (Errors of its
// start are told once it runs.)
TEST_F(FrameEndToEnd, ANewDtmReportsNoError) {
  ASSERT_TRUE(session_->RegisterModule()) << session_->Error();
  ASSERT_TRUE(session_->CreateDtm()) << session_->Error();
  ASSERT_TRUE(session_->SetInterface()) << session_->Error();
  ASSERT_TRUE(session_->GoOnline()) << session_->Error();
  std::string errors;
  for (const qxframe::SCallEntry& e : session_->Log().Find("IDtmEvents::OnErrorMessage")) errors += e.args + "\n";
  EXPECT_EQ("", errors);
  EXPECT_THAT(Text(out_), ::testing::Not(HasSubstr("DTM error")));
}

// The frame shows each error report and message the DTM sends once, in
// order, as its user reads them; other calls are not shown.
TEST_F(FrameEndToEnd, TheDtmsErrorReportsAndMessagesAreShownOnce) {
  auto add = [&](const char* what, const std::string& args) {
    qxframe::SCallEntry e;
    e.who = "frame";
    e.what = what;
    e.args = args;
    session_->Log().Finish(session_->Log().Begin(e), S_OK, "");
  };
  add("IDtmEvents::OnErrorMessage", "qxFF-1|Init parameter X: address change type returns -2147352571");
  add("IDtmEvents::OnProgress", "qxFF-1|Scan|50|TRUE");
  add("IFdtDialog::UserDialog",
      "qxFF-1|<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><FDTUserMessage title=\"Save &amp; go\">"
      "<TextLine fdt:string=\"The data set &lt;1&gt; changed.\"/></FDTUserMessage></FDT>");
  add("IDtmEvents::OnErrorMessage", "qxFF-1|two\nlines");
  session_->ShowFrameMessages();
  session_->ShowFrameMessages();
  EXPECT_EQ(
      "    DTM error      Init parameter X: address change type returns -2147352571\n"
      "    DTM message    Save & go: The data set <1> changed.\n"
      "    DTM error      two\n"
      "                   lines\n",
      Text(out_));
}

// The DTM says 100 % while it shows the bar and again as it hides it: the
// frame prints a progress line once for each value, and a new title or a
// new value is printed again.
TEST_F(FrameEndToEnd, AProgressLineIsPrintedOnceForEachValue) {
  auto add = [&](const std::string& args) {
    qxframe::SCallEntry e;
    e.who = "frame";
    e.what = "IDtmEvents::OnProgress";
    e.args = "qxFF-1|" + args;
    session_->Log().Finish(session_->Log().Begin(e), S_OK, "");
  };
  for (const char* args : {"scan...|0|TRUE", "scan...|50|TRUE", "scan...|100|TRUE", "scan...|100|TRUE"}) add(args);
  session_->PrintProgress();
  add("scan...|100|FALSE");
  session_->PrintProgress();
  add("qxFF init|100|FALSE");
  add("scan...|100|FALSE");
  session_->PrintProgress();
  EXPECT_EQ(
      "    progress       scan...      [####################] 100%\n"
      "    progress       qxFF init    [####################] 100%\n"
      "    progress       scan...      [####################] 100%\n",
      Text(out_));
}

// What a folder holds, below it too, each entry with its kind and size, for
// a check that a refused run left it as it was.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st;
    lstat(entry.path().c_str(), &st);
    entries.push_back(std::filesystem::relative(entry.path(), folder).string() + " " +
                      std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(S_ISREG(st.st_mode) ? st.st_size : 0));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A save keeps the old file unless the new one's bytes all reached the
// disk, and writes them into a new file of its own beside it: a link to a
// device planted where a fixed name would have been is neither opened nor
// removed. A path that names no regular file (a device, a pipe, a folder)
// is refused and stays what it was: renamed over, a device node or a pipe
// became a file of the data set.
TEST(FrameSave, TheFileIsReplacedOnlyByAWholeNewOneOfItsOwn) {
  qxtest::TempFolder folder("qxtest-e2e-save");
  const std::string path = folder.Path("project.dataset");
  std::string error;
  const std::string old = "old data set";
  ASSERT_TRUE(qxffframe::WriteFileWhole(path, old.data(), old.size(), &error)) << error;
  EXPECT_EQ(old, FileText(path));
  ASSERT_EQ(0, symlink("/dev/full", (path + ".partial").c_str()));
  const std::string fresh = "new data set";
  ASSERT_TRUE(qxffframe::WriteFileWhole(path, fresh.data(), fresh.size(), &error)) << error;
  EXPECT_EQ(fresh, FileText(path));
  struct stat st;
  ASSERT_EQ(0, lstat((path + ".partial").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link was replaced";
  EXPECT_EQ(2u, Entries(folder.Path()).size()) << "a file was left beside it";

  ASSERT_TRUE(qxtest::MakeNamedPipe(folder.Path("pipe")));
  ASSERT_EQ(0, symlink("/dev/null", folder.Path("device").c_str()));
  ASSERT_EQ(0, mkdir(folder.Path("folder").c_str(), 0700));
  const struct {
    std::string path, why;
  } refused[] = {
      {folder.Path("pipe"), " is a named pipe, not a file"},
      {folder.Path("device"), " is a device, not a file"},
      {folder.Path("folder"), " is a folder"},
      {folder.Path("none/x.dataset"), ""},
  };
  const std::vector<std::string> before = Entries(folder.Path());
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    bool bWritten = true;
    ASSERT_TRUE(qxtest::EndsWithoutWaiting(
        folder.Path("pipe"), [&] { bWritten = qxffframe::WriteFileWhole(c.path, fresh.data(), fresh.size(), &error); }));
    EXPECT_FALSE(bWritten);
    EXPECT_THAT(error, HasSubstr(c.why.empty() ? "none/x.dataset" : "cannot write " + c.path + ": " + c.path + c.why));
    EXPECT_EQ(before, Entries(folder.Path()));
  }
}

// Run by the test below in a process of its own: a save whose write fails
// (here at a file size limit) keeps the old file and removes the new one.
TEST(FrameSaveChild, AFailedWriteLeavesTheOldFileAlone) {
  const char* path = std::getenv("QXTEST_SAVE_PATH");
  if (!path) GTEST_SKIP() << "run by FrameSave.AFailedWriteKeepsTheOldFileAndLeavesNothingBeside";
  signal(SIGXFSZ, SIG_IGN);
  const struct rlimit limit = {4, 4};
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  const std::string fresh = "a new data set, longer than the limit";
  std::string error;
  EXPECT_FALSE(qxffframe::WriteFileWhole(path, fresh.data(), fresh.size(), &error));
  EXPECT_EQ("cannot write " + std::string(path) + ": " + std::strerror(EFBIG), error);
}

TEST(FrameSave, AFailedWriteKeepsTheOldFileAndLeavesNothingBeside) {
  qxtest::TempFolder folder("qxtest-e2e-save");
  const std::string path = folder.Path("project.dataset");
  std::string error;
  ASSERT_TRUE(qxffframe::WriteFileWhole(path, "old", 3, &error)) << error;
  const pid_t pid = qxtest::SpawnOwnCase("FrameSaveChild.AFailedWriteLeavesTheOldFileAlone",
                                         {"QXTEST_SAVE_PATH=" + path});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_TRUE(qxtest::WaitForChild(pid, &status, std::chrono::seconds(60))) << "the child did not end within 60 s";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's case failed";
  EXPECT_EQ("old", FileText(path));
  EXPECT_EQ(std::vector<std::string>{"project.dataset " + std::to_string(S_IFREG) + " 3"}, Entries(folder.Path()));
}

// An interface that takes the link parameters and never answers: going
// online ends within the step's bound with a message, never a hang.
TEST_F(FrameEndToEnd, ADeadInterfaceEndsGoingOnlineWithAMessage) {
  ASSERT_TRUE(session_->RegisterModule()) << session_->Error();
  ASSERT_TRUE(session_->CreateDtm()) << session_->Error();
  ASSERT_TRUE(session_->SetInterface()) << session_->Error();
  WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.Faults().SetForCode(qxsim::kSetLinkParameters, {.vanish = true});
  });
  const auto start = std::chrono::steady_clock::now();
  const bool bOnline = session_->GoOnline() && session_->ReadLiveList();
  EXPECT_FALSE(bOnline);
  EXPECT_EQ("no station in the live list", session_->Error());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45));
  session_->Shutdown();
  EXPECT_EQ(nullptr, session_->Dtm());
}

// ---- the program ------------------------------------------------------------------------

using SRun = qxtest::ProgramRun;

// Runs qxff-frame with the arguments and the environment's additions, as
// the user `runAs` when given (this process must be root then; exit code 77
// when that user may not run the build's program); at most 60 s.
SRun RunFrame(const std::vector<std::string>& args, const std::vector<std::string>& env,
              std::optional<uid_t> runAs = std::nullopt, const std::string& cwd = "") {
  const std::string program = qxtest::TestBin() + "/qxff-frame";
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  if (!runAs) return qxtest::RunProgram(argStrings, env, {}, std::chrono::seconds(60), cwd);
  SRun run;
  qxtest::TempFolder folder("qxtest-e2e-run");
  std::vector<char*> argv = qxtest::ExecArray(argStrings);
  std::vector<std::string> envStrings = qxtest::ChildEnvironment(env, {});
  std::vector<char*> envp = qxtest::ExecArray(envStrings);
  const int out = open(folder.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(folder.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    const bool dropped = dup2(out, 1) == 1 && dup2(err, 2) == 2 && setgroups(0, nullptr) == 0 &&
                         setgid(*runAs) == 0 && setuid(*runAs) == 0;
    if (!dropped || access(program.c_str(), X_OK) != 0) _exit(77);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  close(err);
  if (pid < 0) return run;
  int status = 0;
  if (!qxtest::WaitForChild(pid, &status, std::chrono::seconds(60))) {
    run.err = "(killed after 60 s)";
    return run;
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = FileText(folder.Path("out"));
  run.err += FileText(folder.Path("err"));
  return run;
}

TEST(FrameProgram, HelpListsTheOptionsAndABadOptionIsRefused) {
  const SRun help = RunFrame({"--help"}, {});
  EXPECT_EQ(0, help.exitCode) << help.err;
  for (const char* option : {"--registry", "--interface", "--pd-tag", "--index", "--value", "--data-set",
                             "--step-timeout", "--no-register"})
    EXPECT_THAT(help.out, HasSubstr(option));
  const SRun bad = RunFrame({"--index", "seven"}, {});
  EXPECT_EQ(2, bad.exitCode);
  EXPECT_THAT(bad.err, HasSubstr("bad option or value: --index"));
  EXPECT_THAT(help.out, HasSubstr("--language en|de"));
  const SRun french = RunFrame({"--language", "fr"}, {});
  EXPECT_EQ(2, french.exitCode);
  EXPECT_THAT(french.err, HasSubstr("bad option or value: --language"));
}

// Options the run could never use, or whose value it would not use, are
// refused before any step, naming the option and its value: the interface
// is never opened (its lock file in the runtime folder is not made) and no
// step is printed, so nothing reached a device. Before, the bad data-set
// path failed at the save, after the block parameter was written; a
// display that cannot be opened, or a platform the toolkit lacks or that
// has no screen, ended the program in the toolkit while the DTM was
// online; an empty schema folder, or one whose schema was a pipe or did not
// parse, failed step 2 without naming a file, a hive file that is no file,
// or a registry folder of QXFF_REGISTRY_DIR that is a file, failed step 1
// by a result code, and a second value or modules with
// --no-register went unused without a word. A data set that is a device or
// a pipe was replaced by a file at step 8, and a picture that is a pipe
// held the run for ever. Nothing the options name is changed.
TEST(FrameProgram, OptionsThatCannotWorkAreRefusedBeforeAnyStepNamingOptionAndValue) {
  qxtest::TempFolder folder("qxtest-e2e-options");
  const std::string file = folder.Path("file");
  std::ofstream(file) << "a file, not a folder";
  ASSERT_EQ(0, mkdir(folder.Path("read-only").c_str(), 0500));
  const std::string none = folder.Path("none");
  ASSERT_EQ(0, mkdir(folder.Path("empty").c_str(), 0700));
  // Registry folders whose hive files are no files.
  ASSERT_EQ(0, mkdir(folder.Path("hive-folder").c_str(), 0700));
  ASSERT_EQ(0, mkdir(folder.Path("hive-folder/HKEY_LOCAL_MACHINE.txt").c_str(), 0700));
  ASSERT_EQ(0, mkdir(folder.Path("hive-pipe").c_str(), 0700));
  ASSERT_EQ(0, mkfifo(folder.Path("hive-pipe/HKEY_CURRENT_USER.txt").c_str(), 0600));
  // Translation folders whose file the DTM would not take.
  ASSERT_EQ(0, mkdir(folder.Path("ill-formed").c_str(), 0700));
  std::ofstream(folder.Path("ill-formed/qxFF_VovaDirTranslation.xml")) << "<localization><general>\n</localization>";
  ASSERT_EQ(0, mkdir(folder.Path("file-a-folder").c_str(), 0700));
  ASSERT_EQ(0, mkdir(folder.Path("file-a-folder/qxFF_VovaDirTranslation.xml").c_str(), 0700));
  ASSERT_EQ(0, mkdir(folder.Path("file-a-pipe").c_str(), 0700));
  ASSERT_TRUE(qxtest::MakeNamedPipe(folder.Path("file-a-pipe/qxFF_VovaDirTranslation.xml")));
  // Schema folders with one schema the DTM could not load.
  for (const char* name : {"schema-pipe", "schema-ill-formed"})
    std::filesystem::copy(qxtest::SourceDir() + "/tests/schemas", folder.Path(name));
  const std::string schemaPipe = folder.Path("schema-pipe/DTMParameterSchema.xml");
  ASSERT_TRUE(std::filesystem::remove(schemaPipe));
  ASSERT_TRUE(qxtest::MakeNamedPipe(schemaPipe));
  const std::string schemaIllFormed = folder.Path("schema-ill-formed/FDTDataTypesSchema.xml");
  std::ofstream(schemaIllFormed) << "<Schema>\n  <ElementType";
  // What the data set or the picture would replace: a device node (as root;
  // else a link to one) and a named pipe.
  const std::string device = folder.Path("device");
  ASSERT_EQ(0, geteuid() == 0 ? mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3))
                              : symlink("/dev/null", device.c_str()));
  const std::string pipe = folder.Path("pipe");
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  // A registry folder its user may not write: the second user's, when this
  // process is root (root writes into any folder).
  qxtest::TempFolder shared("qxtest-e2e-shared");
  ASSERT_EQ(0, chmod(shared.Path().c_str(), 0755));
  const std::string readOnlyRegistry = shared.Path("registry");
  ASSERT_EQ(0, mkdir(readOnlyRegistry.c_str(), 0555));
  struct SCase {
    const char* what;
    std::vector<std::string> args, env;
    std::string message;
    bool plantedDataSetFolder = false;  // the default data set's folder is a link
    bool asRootItWorks = false;         // root writes into any folder
    bool asSecondUser = false;          // run as the second user when this process is root
    bool registryOfTheEnvironment = false;  // no --registry: the folder QXFF_REGISTRY_DIR or the default names
  };
  // Each folder option: a folder that does not exist, a file in its place.
  std::vector<SCase> folderCases;
  for (const char* option : {"--modules", "--schemas", "--translation"}) {
    folderCases.push_back({option, {option, none}, {}, std::string(option) + " \"" + none + "\": the folder " + none +
                                                           " does not exist"});
    folderCases.push_back({option, {option, file}, {}, std::string(option) + " \"" + file + "\": " + file +
                                                           " is not a folder"});
  }
  const SCase cases[] = {
      {"a value that is no number", {"--index", "seven"}, {}, "bad option or value: --index \"seven\""},
      {"no value", {"--index"}, {}, "bad option or value: --index (no value)"},
      {"no such page", {"--show", "front"}, {}, "bad option or value: --show \"front\""},
      {"no display",
       {"--show", "configuration"},
       {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
       "--show \"configuration\": no display to show it on"},
      {"a display that cannot be opened",
       {"--show", "configuration", "--screenshot", folder.Path("page.png")},
       {"DISPLAY=:999999", "QT_QPA_PLATFORM=xcb"},
       "--show \"configuration\": the display \":999999\" (DISPLAY) cannot be opened"},
      {"a window no one could close",
       {"--show", "configuration"},
       {"QT_QPA_PLATFORM=offscreen"},
       "--show \"configuration\": QT_QPA_PLATFORM=offscreen shows no window to close; add --screenshot"},
      {"a picture in a folder that does not exist",
       {"--show", "configuration", "--screenshot", none + "/page.png"},
       {"QT_QPA_PLATFORM=offscreen"},
       "--screenshot \"" + none + "/page.png\": the folder " + none + " does not exist"},
      {"a data set in a folder that does not exist",
       {"--data-set", none + "/x.dataset"},
       {},
       "--data-set \"" + none + "/x.dataset\": the folder " + none + " does not exist"},
      {"a data set that is a folder",
       {"--data-set", folder.Path()},
       {},
       "--data-set \"" + folder.Path() + "\": " + folder.Path() + " is a folder"},
      {"a data set below a file",
       {"--data-set", folder.Path("file/x.dataset")},
       {},
       "--data-set \"" + folder.Path("file/x.dataset") + "\": " + folder.Path("file") + " is not a folder"},
      {"a data set in a folder that takes no new files",
       {"--data-set", folder.Path("read-only/x.dataset")},
       {},
       "--data-set \"" + folder.Path("read-only/x.dataset") + "\": the folder " + folder.Path("read-only") +
           " takes no new files",
       false,
       true},
      {"the default data set without a folder of the user's own",
       {},
       {},
       "no folder of the user's own for the data set",
       true},
      // The registry makes its own folder, but not one above it.
      {"a registry in a folder that does not exist",
       {"--registry", none + "/registry"},
       {},
       "--registry \"" + none + "/registry\": the folder " + none + " does not exist"},
      {"a registry below a file",
       {"--registry", file + "/registry"},
       {},
       "--registry \"" + file + "/registry\": " + file + " is not a folder"},
      {"a registry that is a file", {"--registry", file}, {}, "--registry \"" + file + "\": " + file + " is not a folder"},
      {"a registry folder its user cannot write",
       {"--registry", readOnlyRegistry},
       {},
       "--registry \"" + readOnlyRegistry + "\": the folder " + readOnlyRegistry + " takes no new files",
       false,
       false,
       true},
      {"a translation folder without the translation",
       {"--translation", folder.Path()},
       {},
       "--translation \"" + folder.Path() + "\": " + folder.Path("qxFF_VovaDirTranslation.xml") +
           " cannot be read: No such file or directory"},
      {"a translation folder that nothing would write",
       {"--translation", folder.Path(), "--no-register"},
       {},
       "--translation \"" + folder.Path() +
           "\": the registry names no translation folder, and with --no-register none is written"},
      // The toolkit tries Wayland where the session has it, then X; without
      // either it ends the program (an abort, while the DTM was online).
      {"Wayland only, where the page cannot be shown",
       {"--show", "configuration"},
       {"DISPLAY=", "WAYLAND_DISPLAY=wayland-9", "QT_QPA_PLATFORM="},
       "--show \"configuration\": no Wayland display \"wayland-9\": "},
      {"the Wayland platform, where the page cannot be shown",
       {"--show", "configuration"},
       {"DISPLAY=", "WAYLAND_DISPLAY=wayland-9", "QT_QPA_PLATFORM=wayland"},
       "--show \"configuration\": no Wayland display \"wayland-9\": "},
      // Any other platform is started once, in a child, before any step:
      // one the toolkit lacks, one that has no screen to open.
      {"a platform the toolkit does not know",
       {"--show", "configuration"},
       {"DISPLAY=", "QT_QPA_PLATFORM=bogus"},
       "--show \"configuration\": the toolkit has no \"bogus\" platform plugin"},
      {"a platform without a screen",
       {"--show", "configuration"},
       {"DISPLAY=", "QT_QPA_PLATFORM=linuxfb:fb=" + none + "/fb0"},
       "--show \"configuration\": the toolkit's platform \"linuxfb\" has no screen: "},
      // A value the run would not use.
      {"an option given twice", {"--index", "5", "--index", "7"}, {}, "--index \"7\": given twice (first \"5\")"},
      {"a picture without a page",
       {"--screenshot", folder.Path("page.png")},
       {},
       "--screenshot \"" + folder.Path("page.png") + "\": it goes with --show, not given"},
      {"modules that nothing would register",
       {"--no-register", "--modules", folder.Path("empty")},
       {},
       "--modules \"" + folder.Path("empty") + "\": with --no-register no module is registered"},
      // What the DTM loads from the folders it is given.
      {"a schema folder without the schemas",
       {"--schemas", folder.Path("empty")},
       {},
       "--schemas \"" + folder.Path("empty") + "\": the folder " + folder.Path("empty") +
           " holds no DTMInformationSchema.xml (nor a folder below it), which the DTM loads"},
      {"a translation that does not parse",
       {"--translation", folder.Path("ill-formed")},
       {},
       "--translation \"" + folder.Path("ill-formed") + "\": " + folder.Path("ill-formed/qxFF_VovaDirTranslation.xml") +
           " does not load as the DTM loads it: "},
      {"a translation file that is a folder",
       {"--translation", folder.Path("file-a-folder")},
       {},
       "--translation \"" + folder.Path("file-a-folder") + "\": " +
           folder.Path("file-a-folder/qxFF_VovaDirTranslation.xml") +
           " does not load as the DTM loads it: The file is a folder: " +
           folder.Path("file-a-folder/qxFF_VovaDirTranslation.xml")},
      {"a registry whose hive file is a folder",
       {"--registry", folder.Path("hive-folder")},
       {},
       "--registry \"" + folder.Path("hive-folder") + "\": " + folder.Path("hive-folder/HKEY_LOCAL_MACHINE.txt") +
           " is a folder, not a registry file"},
      // The registry folder the run would use without --registry, named
      // for where it came from.
      {"a registry folder of QXFF_REGISTRY_DIR that is a file",
       {},
       {"QXFF_REGISTRY_DIR=" + file},
       "QXFF_REGISTRY_DIR \"" + file + "\": " + file + " is not a folder",
       false, false, false, true},
      {"a default registry folder below a file",
       {},
       {"QXFF_REGISTRY_DIR=", "XDG_CONFIG_HOME=" + file},
       "the registry folder under XDG_CONFIG_HOME \"" + file + "/qxff/registry\": the folder " + file +
           "/qxff/registry cannot be made: " + file + " is a file, not a folder",
       false, false, false, true},
      {"a translation file that is a named pipe",
       {"--translation", folder.Path("file-a-pipe")},
       {},
       "--translation \"" + folder.Path("file-a-pipe") + "\": " +
           folder.Path("file-a-pipe/qxFF_VovaDirTranslation.xml") +
           " does not load as the DTM loads it: The system cannot read the object specified: it is a named pipe, "
           "not a file."},
      {"a schema that is a named pipe",
       {"--schemas", folder.Path("schema-pipe")},
       {},
       "--schemas \"" + folder.Path("schema-pipe") + "\": " + schemaPipe +
           " does not load as the DTM loads it: The system cannot read the object specified: it is a named pipe, "
           "not a file."},
      {"a schema that does not parse",
       {"--schemas", folder.Path("schema-ill-formed")},
       {},
       "--schemas \"" + folder.Path("schema-ill-formed") + "\": " + schemaIllFormed +
           " does not load as the DTM loads it: Unexpected end of file. (line 2, column 15)"},
      // A place to write that is no regular file: the data set renamed over
      // it would replace it, a picture written into it would wait for ever.
      {"a data set that is a device", {"--data-set", device}, {}, "--data-set \"" + device + "\": " + device +
                                                                      " is a device, not a file"},
      {"a data set that is a named pipe", {"--data-set", pipe}, {}, "--data-set \"" + pipe + "\": " + pipe +
                                                                       " is a named pipe, not a file"},
      {"a picture that is a named pipe",
       {"--show", "configuration", "--screenshot", pipe},
       {"QT_QPA_PLATFORM=offscreen"},
       "--screenshot \"" + pipe + "\": " + pipe + " is a named pipe, not a file"},
      {"a registry whose hive file is a named pipe",
       {"--registry", folder.Path("hive-pipe")},
       {},
       "--registry \"" + folder.Path("hive-pipe") + "\": " + folder.Path("hive-pipe/HKEY_CURRENT_USER.txt") +
           " is a named pipe, not a registry file"},
  };
  std::vector<SCase> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), folderCases.begin(), folderCases.end());
  const std::vector<std::string> before = Entries(folder.Path());
  for (const SCase& c : all) {
    SCOPED_TRACE(c.what + std::string(" ") + (c.args.empty() ? "" : c.args.back()));
    if (c.asRootItWorks && geteuid() == 0) continue;
    qxtest::TempFolder runtime("qxtest-e2e-runtime");
    if (c.plantedDataSetFolder) {
      ASSERT_EQ(0, symlink(folder.Path().c_str(), runtime.Path("qxff-frame").c_str()));
    }
    std::vector<std::string> args;
    if (std::find(c.args.begin(), c.args.end(), "--registry") == c.args.end() && !c.registryOfTheEnvironment)
      args = {"--registry", runtime.Path("registry")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.Path(),
                                    "QXFF_USB_BACKEND=" + qxtest::TestBin() + "/libqxsimusb.so",
                                    "QXFF_SIMUSB_SEGMENT=" + qxtest::SourceDir() + "/sim/segments/default.seg"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const std::optional<uid_t> runAs = c.asSecondUser && geteuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt;
    const SRun run = RunFrame(args, env, runAs);
    if (runAs && run.exitCode == 77) continue;  // the second user may not run the build's programs
    EXPECT_EQ(2, run.exitCode) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("qxff-frame: " + c.message));
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr(" 1. "))) << "a step ran";
    EXPECT_FALSE(std::filesystem::exists(runtime.Path("qxff-simusb"))) << "the interface was opened";
    EXPECT_FALSE(std::filesystem::exists(runtime.Path("registry"))) << "the registry was written";
    EXPECT_EQ(before, Entries(folder.Path())) << "what the options name changed";
  }
  EXPECT_FALSE(std::filesystem::exists(none)) << "a registry's folder above was made";
  EXPECT_TRUE(std::filesystem::is_empty(readOnlyRegistry));
}

// The translation folder the frame names in the registry, where the DTM
// reads it: stored absolute, so that it serves runs from every folder; one
// stored relative (as earlier runs stored it) or another one is replaced by
// the folder given; one whose translation the DTM would not take is refused
// and not stored (nor taken when the registry names it already), and with
// --no-register nothing is written. Runs stop at the interface, which this
// segment lacks, after step 1 wrote the folder. It used to store a relative
// folder as given, a folder whose file did not parse, and refuse every
// correction; a given folder the registry named went online unchecked.
TEST(FrameProgram, TheTranslationFolderIsStoredAbsoluteAndCanBeCorrected) {
  qxtest::TempFolder work("qxtest-e2e-translation");
  const std::string source = qxtest::SourceDir();
  const std::string shipped = source + "/vovadir/module/res/TRANSLATION";
  const std::string copy = work.Path("copy");
  std::filesystem::copy(shipped, copy);
  const std::string bad = work.Path("bad");
  ASSERT_EQ(0, mkdir(bad.c_str(), 0700));
  std::ofstream(bad + "/qxFF_VovaDirTranslation.xml") << "<localization>";
  struct SCase {
    const char* what;
    std::string stored;  // what the registry names first ("" nothing)
    std::vector<std::string> args;
    std::string cwd;
    int exitCode;
    std::string storedAfter;
    std::string message;  // "" no folder is written (exit 1), else on the output (1) or as the refusal (2)
  };
  const SCase cases[] = {
      {"a relative folder is stored absolute", "", {"--translation", "vovadir/module/res/TRANSLATION"}, source, 1,
       shipped, "translation folder " + shipped + "\n"},
      {"a folder stored relative is written anew", "vovadir/module/res/TRANSLATION", {"--translation", shipped}, "/", 1,
       shipped, "translation folder " + shipped + " (the registry named vovadir/module/res/TRANSLATION)"},
      {"another folder replaces the stored one", shipped, {"--translation", copy}, "", 1, copy,
       "translation folder " + copy + " (the registry named " + shipped + ")"},
      {"the stored folder is taken as it is", shipped, {"--translation", shipped + "/"}, "", 1, shipped, ""},
      {"a translation the DTM would not take is refused", shipped, {"--translation", bad}, "", 2, shipped,
       "--translation \"" + bad + "\": " + bad + "/qxFF_VovaDirTranslation.xml does not load as the DTM loads it: "},
      {"the folder the registry names is checked when given", bad, {"--translation", bad}, "", 2, bad,
       "--translation \"" + bad + "\": " + bad + "/qxFF_VovaDirTranslation.xml does not load as the DTM loads it: "},
      {"with --no-register no other is written", shipped, {"--translation", copy, "--no-register"}, "", 2, shipped,
       "--translation \"" + copy + "\": the registry names the translation folder " + shipped +
           ", which the DTM reads, and with --no-register no other is written; run without --no-register to name "
           "this one"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    qxtest::TempFolder runtime("qxtest-e2e-runtime");
    const std::string registry = runtime.Path("registry");
    qxtest::ScopedEnv in("QXFF_REGISTRY_DIR", registry.c_str());
    if (!c.stored.empty()) {
      HKEY hKey = nullptr;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\qxFF VovaDIR", 0,
                                               nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
      const std::wstring value = qx::Utf8ToWide(c.stored);
      EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(hKey, L"TranslationPath", 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(value.c_str()),
                                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
      RegCloseKey(hKey);
    }
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.Path(),
                                          "QXFF_USB_BACKEND=" + qxtest::TestBin() + "/libqxsimusb.so",
                                          "QXFF_SIMUSB_SEGMENT=none"};
    std::vector<std::string> args = {"--registry", registry, "--data-set", runtime.Path("x.dataset")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const SRun run = RunFrame(args, env, std::nullopt, c.cwd);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
    if (c.exitCode == 1) {
      EXPECT_THAT(run.err, HasSubstr("step 3, \"set the interface and bus parameters\", failed"));
      if (c.message.empty())
        EXPECT_THAT(run.out, ::testing::Not(HasSubstr("translation folder")));
      else
        EXPECT_THAT(run.out, HasSubstr(c.message));
    } else {
      EXPECT_THAT(run.err, HasSubstr("qxff-frame: " + c.message));
      EXPECT_THAT(run.out, ::testing::Not(HasSubstr(" 1. "))) << "a step ran";
    }
    EXPECT_EQ(c.storedAfter, qxffframe::RegistryTranslationFolder());
  }
}

// The sign the table above reads: a run that gets as far as going online
// has opened the interface, and its lock file is in the runtime folder.
TEST(FrameProgram, ARunThatWentOnlineLeavesTheInterfacesLockFile) {
  qxtest::TempFolder runtime("qxtest-e2e-runtime");
  const SRun run = RunFrame({"--registry", runtime.Path("registry"), "--data-set", runtime.Path("x.dataset"),
                             "--pd-tag", "nobody"},
                            {"XDG_RUNTIME_DIR=" + runtime.Path(),
                             "QXFF_USB_BACKEND=" + qxtest::TestBin() + "/libqxsimusb.so",
                             "QXFF_SIMUSB_SEGMENT=" + qxtest::SourceDir() + "/sim/segments/default.seg"});
  EXPECT_EQ(1, run.exitCode) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("no station \"nobody\" in the topology"));
  EXPECT_FALSE(std::filesystem::is_empty(runtime.Path("qxff-simusb")));
}

// Without any interface the program names the step that failed and why.
TEST(FrameProgram, NoInterfaceNamesTheFailingStep) {
  qxtest::TempFolder registry("qxtest-e2e-registry");
  const SRun run = RunFrame({"--registry", registry.Path(), "--data-set", registry.Path("x.dataset")},
                            {"QXFF_USB_BACKEND=" + qxtest::TestBin() + "/libqxsimusb.so", "QXFF_SIMUSB_SEGMENT=none"});
  EXPECT_EQ(1, run.exitCode) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("step 3, \"set the interface and bus parameters\", failed: the driver library lists "
                                 "no USB interface"));
  EXPECT_THAT(run.out, HasSubstr(" 2. Create the DTM"));
}

// A second user whose temporary folder is a shared one that already holds
// another user's qxff-frame.dataset: the run keeps its default data set in
// a folder of its own and leaves that file alone.
TEST(FrameProgram, AnotherUsersDataSetInASharedTemporaryFolderIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "running as a second user needs root";
  constexpr uid_t kSecondUser = 65534;
  qxtest::TempFolder shared("qxtest-e2e-shared");
  ASSERT_EQ(0, chmod(shared.Path().c_str(), 01777));
  const std::string theirs = shared.Path("qxff-frame.dataset");
  std::ofstream(theirs) << "another user's";
  ASSERT_EQ(0, chmod(theirs.c_str(), 0644));
  // The second user's home and runtime folder (where its own folders go),
  // apart from any other run of this test.
  qxtest::TempFolder home("qxtest-e2e-home");
  ASSERT_EQ(0, chown(home.Path().c_str(), kSecondUser, kSecondUser));
  qxtest::TempFolder runtime("qxtest-e2e-run");
  ASSERT_EQ(0, chown(runtime.Path().c_str(), kSecondUser, kSecondUser));
  const std::string ownFolder = runtime.Path("qxff-frame");
  const SRun run = RunFrame({"--registry", home.Path("registry")},
                            {"TMPDIR=" + shared.Path(), "HOME=" + home.Path(), "XDG_RUNTIME_DIR=" + runtime.Path(),
                             "QXFF_USB_BACKEND=" + qxtest::TestBin() + "/libqxsimusb.so",
                             "QXFF_SIMUSB_SEGMENT=" + qxtest::SourceDir() + "/sim/segments/default.seg"},
                            kSecondUser);
  if (run.exitCode == 77) GTEST_SKIP() << "the second user may not run the build's programs";
  EXPECT_EQ(0, run.exitCode) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr(" bytes into " + ownFolder + "/qxff-frame.dataset"));
  EXPECT_EQ("another user's", FileText(theirs));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(shared.Path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"qxff-frame.dataset"}, left);
}

// A module that is not registered: the frame names the result.
TEST(FrameProgram, AnUnregisteredDtmIsNamedByItsResult) {
  qxtest::TempFolder registry("qxtest-e2e-registry");
  const SRun run =
      RunFrame({"--registry", registry.Path(), "--data-set", registry.Path("x.dataset"), "--no-register"},
               {"QXFF_USB_BACKEND=" + qxtest::TestBin() + "/libqxsimusb.so", "QXFF_SIMUSB_SEGMENT=none"});
  EXPECT_EQ(1, run.exitCode) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("failed: the class is not registered (REGDB_E_CLASSNOTREG, 0x80040154)"));
}

}  // namespace
