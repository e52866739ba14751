// The DTM with the real FF H1 channel on the simulated segment (the test
// driver module over the in-process simulator), driven by the stand-in
// frame: created, configured with short channel timings, and released
// with every thread stopped.
#pragma once

#include "support/sim_driver.h"

#include <functional>
#include <string>
#include <vector>

#include "FFH1Channel.h"
#include "frame/StandInDevice.h"
#include "frame/StandInFrame.h"
#include "qxFFvovaDir.h"
#include "support/build_paths.h"
#include "support/channel_collection.h"
#include "support/held_channel.h"
#include "support/thread_count.h"
#include "support/wait_until.h"
#include "toolkit/toolkit_test_support.h"
#include "dtm_test_support.h"

namespace qxdtmtest {

inline const std::string kDefaultSegment = qxtest::SourceDir() + "/sim/segments/default.seg";
// The interface's serial is this program's own.
inline const char kSerial[] = "2000020";
inline const char kInterfaceName[] = "qxFF USB: 2000020";

using qxtest::WaitUntil;

class SegmentDtmTest : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath",
              qx::Utf8ToWide(qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION"));
    ASSERT_TRUE(driver_.ok());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    frame_ = std::make_unique<qxframe::CStandInFrame>(log_);
    frame_->SetSchemaPath(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"));
    device_ = std::make_unique<qxframe::CStandInDevice>(log_);
    ASSERT_EQ(S_OK, qxtest::RegisterChannelCollection());
    ASSERT_EQ(S_OK, qxtest::RegisterFFH1ChannelClass(&factory_, &cookie_));
  }
  void TearDown() override {
    ReleaseDtm();
    if (cookie_) CoRevokeClassObject(cookie_);
    factory_.Release();
    device_.reset();
    frame_.reset();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  void CreateDtm() {
    ASSERT_EQ(S_OK, CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                                reinterpret_cast<void**>(&base_)));
    dtm_ = static_cast<CqxFFvovaDir*>(base_.p);
    idtm_ = CComQIPtr<IDtm>(base_);
    idtm2_ = CComQIPtr<IDtm2>(base_);
    // A new data set: the collection with the DTM's one channel.
    CComQIPtr<IqxFdtChannelContainer4> channels(base_);
    VARIANT_BOOL created = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channels->InitNewChannelContainer(&created));
    ASSERT_TRUE(created);
    ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
  }

  // The frame lets go of the DTM: every reference the test holds.
  void ReleaseDtm() {
    if (!dtm_) return;
    dtm_->ThreadMgr_StopThread();
    dtm_->JoinWorkerThreads();
    dtm_ = nullptr;
    idtm_.Release();
    idtm2_.Release();
    base_.Release();
  }

  // The channel the container holds under its name, as the channel class.
  CFFH1Channel* Channel() { return qxtest::HeldFFH1Channel(base_); }

  // A call that answers S_OK and TRUE.
  void Call(const char* what, const std::function<HRESULT(VARIANT_BOOL*)>& call) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, call(&ok)) << what;
    EXPECT_EQ(VARIANT_TRUE, ok) << what;
  }
  bool WaitForState(EqxFdtDtmState state, int nMs = 10000) {
    return WaitUntil([&] { return dtm_->m_eDtmState.load() == state; }, nMs);
  }

  // Creation to dsCONFIGURED, the channel bound and given short waits.
  void Configure() {
    CreateDtm();
    Call("Environment2", [&](VARIANT_BOOL* ok) {
      return idtm2_->Environment2(CComBSTR(L"dtm1"), CComBSTR(FrameInfo(L"1").c_str()), frame_->Container(), ok);
    });
    ASSERT_EQ(dsNEWENABLED, dtm_->m_eDtmState.load());
    Call("InitNew", [&](VARIANT_BOOL* ok) { return idtm_->InitNew(CComBSTR(kDeviceType), ok); });
    ASSERT_EQ(dsRUNNING, dtm_->m_eDtmState.load());
    channel_ = Channel();
    ASSERT_NE(nullptr, channel_);
    qxtest::ShortenTimings(channel_->Interface().m_Timings);
    Call("Config", [&](VARIANT_BOOL* ok) { return idtm_->Config(CComBSTR(UserInfo(L"planningEngineer").c_str()), ok); });
    ASSERT_EQ(dsCONFIGURED, dtm_->m_eDtmState.load());
  }

  // From dsCOMMUNICATIONSET to the release, every thread stopped.
  void ReleaseFromCommunicationSet() {
    Call("ReleaseCommunication", [&](VARIANT_BOOL* ok) { return idtm_->ReleaseCommunication(ok); });
    EXPECT_EQ(dsCONFIGURED, dtm_->m_eDtmState.load());
    Call("PrepareToRelease", [&](VARIANT_BOOL* ok) { return idtm_->PrepareToRelease(ok); });
    EXPECT_EQ(dsZOMBIE, dtm_->m_eDtmState.load());
    EXPECT_FALSE(dtm_->IsThreadRunning());
    channel_ = nullptr;
    ReleaseDtm();
  }
  static void ExpectThreadsBackTo(int nBefore) {
    int threads = 0;
    for (int i = 0; i < 500 && (threads = qxtest::ThreadCount()) > nBefore; ++i) Sleep(10);
    EXPECT_LE(threads, nBefore);
  }
  std::vector<std::string> FrameCalls() {
    std::vector<std::string> out;
    for (const qxframe::SCallEntry& e : log_->Entries())
      if (e.who == "frame") out.push_back(e.what + " " + e.args);
    return out;
  }

  bool WaitForIdentified(size_t nStations) {
    return WaitUntil([&] {
      std::vector<SSlaveProp> live = channel_->Interface().SnapshotLiveList();
      if (live.size() != nStations) return false;
      for (const SSlaveProp& p : live)
        if (!p.bsDeviceID) return false;
      return true;
    });
  }

  simdrv::TestDriver driver_;
  std::shared_ptr<qxframe::CCallLog> log_ = std::make_shared<qxframe::CCallLog>();
  std::unique_ptr<qxframe::CStandInFrame> frame_;
  std::unique_ptr<qxframe::CStandInDevice> device_;
  CComPtr<IUnknown> factory_;
  DWORD cookie_ = 0;
  CComPtr<IqxFdtBaseDTM> base_;
  CComPtr<IDtm> idtm_;
  CComPtr<IDtm2> idtm2_;
  CqxFFvovaDir* dtm_ = nullptr;
  CFFH1Channel* channel_ = nullptr;  // held by the DTM's container
};

}  // namespace qxdtmtest
