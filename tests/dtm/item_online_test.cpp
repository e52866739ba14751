// Item requests queued in dsCOMMUNICATIONSET with the real FF H1 channel on
// the simulated segment (the test driver module over the in-process
// simulator): the request takes the DTM online first and is then answered
// from the device; with no interface to open the DTM falls back to
// dsCOMMUNICATIONSET and every item is answered invalid, within the wait.
// The item parameters and their device are the tests' own
// (item_test_support.h): none of the DTM's parameters reaches a device.
#include "support/sim_driver.h"

#include <functional>
#include <string>
#include <vector>

#include "FFH1Channel.h"
#include "frame/StandInFrame.h"
#include "support/build_paths.h"
#include "support/channel_collection.h"
#include "support/held_channel.h"
#include "support/wait_until.h"
#include "toolkit/toolkit_test_support.h"
#include "dtm_test_support.h"
#include "item_test_support.h"

namespace qxdtmtest {
namespace {

const std::string kSegment = qxtest::SourceDir() + "/sim/segments/default.seg";
const char kItemSerial[] = "2000021";

using qxtest::WaitUntil;

// A test first plugs an interface or leaves it out, then calls CommunicationSet(), which builds
// the DTM and hands it the communication. Requests go straight to the DTM, and their answers are
// picked out of the frame's call log by Answer().
class ItemOnlineTest : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath",
              qx::Utf8ToWide(qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION"));
    ASSERT_TRUE(driver_.ok());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    frame_ = std::make_unique<qxframe::CStandInFrame>(log_);
    frame_->SetSchemaPath(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"));
    ASSERT_EQ(S_OK, qxtest::RegisterChannelCollection());
    ASSERT_EQ(S_OK, qxtest::RegisterFFH1ChannelClass(&factory_, &cookie_));
  }
  void TearDown() override {
    // A DTM that does not get back to dsCOMMUNICATIONSET within the wait skips both release calls,
    // but its threads are still stopped and joined below.
    if (dtm_ && WaitForState(dsCOMMUNICATIONSET)) {
      // As the frame releases a DTM: the channel's threads end first.
      Call("ReleaseCommunication", [&](VARIANT_BOOL* ok) { return idtm_->ReleaseCommunication(ok); });
      Call("PrepareToRelease", [&](VARIANT_BOOL* ok) { return idtm_->PrepareToRelease(ok); });
    }
    if (dtm_) {
      // The threads must have ended before the references below go, since those keep the DTM
      // alive.
      dtm_->ThreadMgr_StopThread();
      dtm_->JoinWorkerThreads();
    }
    // The order matters: once these references are gone, the device's Release() drops the one from
    // CreateDtmOnDevice, and its FinalRelease lets go of the DTM it aggregates.
    idtm_.Release();
    base_.Release();
    dtm_ = nullptr;
    if (device_) device_->Release();
    device_ = nullptr;
    if (cookie_) CoRevokeClassObject(cookie_);
    factory_.Release();
    frame_.reset();
    driver_.UnplugAll();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // Checks both results of an FDT call. The flag starts as VARIANT_FALSE, so a method that returns
  // S_OK without setting it fails the check too.
  void Call(const char* what, const std::function<HRESULT(VARIANT_BOOL*)>& call) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, call(&ok)) << what;
    EXPECT_EQ(VARIANT_TRUE, ok) << what;
  }
  bool WaitForState(EqxFdtDtmState state) {
    return WaitUntil([&] { return dtm_->m_eDtmState.load() == state; });
  }

  // Created on the test's device, configured, given the communication: the
  // DTM is online or, without an interface, back in dsCOMMUNICATIONSET.
  void CommunicationSet() {
    ASSERT_EQ(S_OK, CreateDtmOnDevice(&device_, &base_));
    // The device's interface map passes interfaces it does not list on to the DTM, so this pointer
    // is the DTM's own and can be cast down.
    dtm_ = static_cast<CqxFFvovaDir*>(base_.p);
    idtm_ = CComQIPtr<IDtm>(base_);
    CComQIPtr<IDtm2> idtm2(base_);
    CComQIPtr<IqxFdtChannelContainer4> channels(base_);
    VARIANT_BOOL created = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channels->InitNewChannelContainer(&created));
    ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
    Call("Environment2", [&](VARIANT_BOOL* ok) {
      return idtm2->Environment2(CComBSTR(L"dtm1"), CComBSTR(FrameInfo(L"1").c_str()), frame_->Container(), ok);
    });
    Call("InitNew", [&](VARIANT_BOOL* ok) { return idtm_->InitNew(CComBSTR(kDeviceType), ok); });
    CFFH1Channel* channel = qxtest::HeldFFH1Channel(base_);
    ASSERT_NE(nullptr, channel);
    qxtest::ShortenTimings(channel->Interface().m_Timings);
    Call("Config", [&](VARIANT_BOOL* ok) { return idtm_->Config(CComBSTR(UserInfo(L"planningEngineer").c_str()), ok); });
    // Answer() waits up to 20000, twice this value, which leaves room for a request that uses up
    // the transition wait before it is answered.
    dtm_->m_dwTransitionWait = 10000;
    // Mode 1 makes it a device parameter, and status 0x30 is readable (0x10) plus device-writable
    // (0x20). The DTM's value starts at 0 while the device holds 7, so an answer of 7 must have
    // come from the device.
    ASSERT_EQ(S_OK, AddItemParam(dtm_, {5002, L"Counter", VT_UI4, 1, 0x30, 0x3000, 0, nullptr, CComVariant(0u, VT_UI4),
                                        {}, {}, {}}));
    device_->SetValue(5002, CComVariant(7u, VT_UI4));
    Call("SetCommunication", [&](VARIANT_BOOL* ok) { return idtm_->SetCommunication(nullptr, ok); });
    // Checked before any release, because a release is handed to the device client as well and
    // would raise the count.
    EXPECT_EQ(1, device_->m_nCommunicationHandovers.load()) << "the aggregating device client is told";
  }
  void BackToCommunicationSet() {
    Call("PrepareToReleaseCommunication", [&](VARIANT_BOOL* ok) { return idtm_->PrepareToReleaseCommunication(ok); });
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
  }
  // The logged arguments are the invoke id, a bar and the document. For "read-1" the prefix is
  // "read-1|", which "read-10|" does not match, and the document starts at index 7. If no answer
  // comes, the entry stays empty and so does the result, which fails the callers' size check.
  std::vector<SItemAnswer> Answer(const std::string& what, const std::string& invokeId) {
    qxframe::SCallEntry e;
    const std::string method = "IDtmSingleDeviceDataAccessEvents::" + what;
    EXPECT_TRUE(log_->WaitFor(
        [&](const qxframe::SCallEntry& c) { return c.what == method && c.args.rfind(invokeId + "|", 0) == 0; }, 20000,
        &e));
    return e.args.size() > invokeId.size() ? ParseItemAnswer(e.args.substr(invokeId.size() + 1))
                                           : std::vector<SItemAnswer>{};
  }

  simdrv::TestDriver driver_;
  std::shared_ptr<qxframe::CCallLog> log_ = std::make_shared<qxframe::CCallLog>();
  std::unique_ptr<qxframe::CStandInFrame> frame_;
  CComPtr<IUnknown> factory_;
  DWORD cookie_ = 0;
  ATL::CComObject<CSimItemDevice>* device_ = nullptr;
  CComPtr<IqxFdtBaseDTM> base_;
  CComPtr<IDtm> idtm_;
  // Not counted: valid only while base_ or device_ keeps the DTM alive.
  CqxFFvovaDir* dtm_ = nullptr;
};

TEST_F(ItemOnlineTest, ARequestInCommunicationSetTakesTheDtmOnlineOverTheSegmentFirst) {
  // Plugged before CommunicationSet(), so the interface is there when the DTM first tries to go
  // online.
  ASSERT_EQ("", driver_.PlugFile(kItemSerial, kSegment));
  CommunicationSet();
  ASSERT_TRUE(WaitForState(dsONLINE));
  BackToCommunicationSet();
  IDtmSingleDeviceDataAccess* sda = dtm_;
  struct SCase {
    const char* invokeId;
    bool bWrite;
  };
  // The read comes first because it expects the 7 set at the start; the write then replaces it
  // with 9.
  for (const SCase& c : {SCase{"read-1", false}, SCase{"write-1", true}}) {
    SCOPED_TRACE(c.invokeId);
    ASSERT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
    const CComBSTR bsId(qx::Utf8ToWide(c.invokeId).c_str());
    if (c.bWrite)
      ASSERT_EQ(S_OK, sda->WriteRequest(bsId, CComBSTR(ItemDocument({{L"5002", VariantMarkup(L"unsigned", L"9")}}).c_str())));
    else
      ASSERT_EQ(S_OK, sda->ReadRequest(bsId, CComBSTR(SelectionDocument({L"5002"}).c_str())));
    const std::vector<SItemAnswer> answers = Answer(c.bWrite ? "OnWriteResponse" : "OnReadResponse", c.invokeId);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ("good", answers[0].quality);
    EXPECT_NE(std::string::npos, answers[0].content.find(c.bWrite ? "number=\"9\"" : "number=\"7\""))
        << answers[0].content;
    EXPECT_EQ(dsONLINE, dtm_->m_eDtmState.load());
    BackToCommunicationSet();
  }
  // Two requests make three device calls: the write is followed by a read of the same parameter.
  EXPECT_EQ((std::vector<std::string>{"read 5002", "write 5002 9", "read 5002"}), device_->Calls());
}

TEST_F(ItemOnlineTest, WithoutAnInterfaceEveryItemIsAnsweredInvalid) {
  CommunicationSet();
  ASSERT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
  IDtmSingleDeviceDataAccess* sda = dtm_;
  // The same id twice must give two entries, so duplicates are not merged.
  ASSERT_EQ(S_OK, sda->ReadRequest(CComBSTR(L"r-off"), CComBSTR(SelectionDocument({L"5002", L"5002"}).c_str())));
  const std::vector<SItemAnswer> answers = Answer("OnReadResponse", "r-off");
  ASSERT_EQ(2u, answers.size());
  for (const SItemAnswer& a : answers) {
    EXPECT_EQ("bad", a.quality);
    EXPECT_EQ(kInvalidValue, a.content);
  }
  EXPECT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
  // The device holds a value for 5002 and would have answered, so the empty list shows that the
  // requests never reached it.
  EXPECT_EQ(std::vector<std::string>{}, device_->Calls());
}

}  // namespace
}  // namespace qxdtmtest
