// The whole life of a DTM through the frame's calls with the stand-in
// channel, and the release of a DTM that was never prepared to release.
#include <gtest/gtest.h>

#include <functional>

#include "dtm_test_support.h"
#include "support/thread_count.h"

namespace qxdtmtest {
namespace {

using qxtest::ThreadCount;

class WholeLifeTest : public DtmTest {
 protected:
  void SetUp() override {
    threadsBefore_ = ThreadCount();
    DtmTest::SetUp();
    CComQIPtr<IqxFdtActiveXManagement> controls(base_);
    ASSERT_EQ(S_OK, controls->UnregisterActiveX(CComBSTR(L"control1")));
    idtm_ = CComQIPtr<IDtm>(base_);
    idtm2_ = CComQIPtr<IDtm2>(base_);
  }
  void TearDown() override {
    idtm_.Release();
    idtm2_.Release();
    DtmTest::TearDown();
  }

  // A call that answers S_OK and TRUE and leaves the DTM in the state.
  void Call(const char* what, const std::function<HRESULT(VARIANT_BOOL*)>& call, EqxFdtDtmState state) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, call(&ok)) << what;
    EXPECT_EQ(VARIANT_TRUE, ok) << what;
    EXPECT_TRUE(WaitForState(state)) << what << " left " << dtm_->m_eDtmState.load();
  }
  bool WaitForState(EqxFdtDtmState state) {
    for (int i = 0; i < 500; ++i) {
      if (dtm_->m_eDtmState.load() == state) return true;
      Sleep(10);
    }
    return false;
  }

  // From creation to online and back to dsZOMBIE, the thread stopped.
  void Live() {
    ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
    Call("Environment2",
         [&](VARIANT_BOOL* ok) {
           return idtm2_->Environment2(CComBSTR(L"dtm1"), CComBSTR(FrameInfo(L"1").c_str()), frame_->Container(), ok);
         },
         dsNEWENABLED);
    Call("InitNew", [&](VARIANT_BOOL* ok) { return idtm_->InitNew(CComBSTR(kDeviceType), ok); }, dsRUNNING);
    Call("Config", [&](VARIANT_BOOL* ok) { return idtm_->Config(CComBSTR(UserInfo(L"planningEngineer").c_str()), ok); }, dsCONFIGURED);
    // The channel's worker says it is connected; a stand-in is told here.
    Call("SetCommunication", [&](VARIANT_BOOL* ok) { return idtm_->SetCommunication(nullptr, ok); },
         dsGOINGONLINE);
    base_->SetDTMState(dsONLINE);
    Call("PrepareToReleaseCommunication", [&](VARIANT_BOOL* ok) { return idtm_->PrepareToReleaseCommunication(ok); },
         dsCOMMUNICATIONSET);
    Call("ReleaseCommunication", [&](VARIANT_BOOL* ok) { return idtm_->ReleaseCommunication(ok); }, dsCONFIGURED);
    Call("PrepareToRelease", [&](VARIANT_BOOL* ok) { return idtm_->PrepareToRelease(ok); }, dsZOMBIE);
    EXPECT_FALSE(dtm_->IsThreadRunning());
  }

  // The frame lets go of the DTM: every reference the test holds.
  void ReleaseDtm() {
    dtm_->JoinWorkerThreads();
    dtm_ = nullptr;
    idtm_.Release();
    idtm2_.Release();
    events_.Release();
    base_.Release();
  }

  int threadsBefore_ = 0;
  CComPtr<IDtm> idtm_;
  CComPtr<IDtm2> idtm2_;
};

TEST_F(WholeLifeTest, TheFrameTakesTheDtmOnlineAndBackToItsReleaseWithTheStandInChannel) {
  Live();
  const std::vector<std::string> frame = FrameCalls();
  EXPECT_NE(frame.end(), std::find(frame.begin(), frame.end(), "IDtmEvents::OnPreparedToReleaseCommunication dtm1"));
  EXPECT_NE(frame.end(), std::find(frame.begin(), frame.end(), "IDtmEvents::OnPreparedToRelease dtm1"));
  // Enabled going online; ended going offline, releasing the communication
  // and releasing the channels.
  auto channel = Calls(*log_, {"IqxFdtBaseChannel::EnableCommunication", "IqxFdtBaseChannel::EndCommunication"});
  EXPECT_EQ((std::vector<std::string>{"IqxFdtBaseChannel::EnableCommunication ", "IqxFdtBaseChannel::EndCommunication ",
                                      "IqxFdtBaseChannel::EndCommunication ", "IqxFdtBaseChannel::EndCommunication "}),
            channel);
}

// The frame's last release frees a DTM whose thread runs, and the thread ends.
TEST_F(WholeLifeTest, ADtmNeverPreparedToReleaseIsFreedWithItsThread) {
  GiveEnvironment(false);
  base_->SetDTMState(dsRUNNING);
  Settle();
  HANDLE thread = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), dtm_->GetDtmThreadHandle(), GetCurrentProcess(), &thread, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  ReleaseDtm();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 10000));
  CloseHandle(thread);
}

// A DTM whose thread cannot take event 10 does not wait for it.
TEST_F(WholeLifeTest, SetCommunicationWithoutAThreadReturnsAtOnce) {
  dtm_->m_eDtmState = dsCONFIGURED;
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, idtm_->SetCommunication(nullptr, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
  dtm_->m_eDtmState = dsUP;
}

// With no channel nothing could put the DTM online: the go-online job puts
// it back at once instead of leaving it going online for good.
TEST_F(WholeLifeTest, GoingOnlineWithoutAChannelFallsBackToCommunicationSet) {
  ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
  Call("Environment", [&](VARIANT_BOOL* ok) { return idtm_->Environment(CComBSTR(L"dtm1"), frame_->Container(), ok); },
       dsNEWENABLED);
  Call("InitNew", [&](VARIANT_BOOL* ok) { return idtm_->InitNew(CComBSTR(kDeviceType), ok); }, dsRUNNING);
  Call("Config", [&](VARIANT_BOOL* ok) { return idtm_->Config(CComBSTR(UserInfo(L"planningEngineer").c_str()), ok); },
       dsCONFIGURED);
  // The collection the frame sees holds no channel.
  CComQIPtr<IDtmChannel> spDtmChannel(base_);
  CComPtr<IChannelCollection> spCollection;
  ASSERT_EQ(S_OK, spDtmChannel->GetChannels(&spCollection));
  CComQIPtr<IChannelCollectionAdmin> spAdmin(spCollection);
  ASSERT_NE(nullptr, spAdmin.p);
  CComVariant vKey(L"FFH1Channel");
  ASSERT_EQ(S_OK, spAdmin->Remove(&vKey));
  LONG lCount = -1;
  ASSERT_EQ(S_OK, spCollection->get_Count(&lCount));
  ASSERT_EQ(0, lCount);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, idtm_->SetCommunication(nullptr, &ok));
  EXPECT_TRUE(ok);
  // The job has ended when the call returns.
  EXPECT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
  Call("ReleaseCommunication", [&](VARIANT_BOOL* ok) { return idtm_->ReleaseCommunication(ok); }, dsCONFIGURED);
  Call("PrepareToRelease", [&](VARIANT_BOOL* ok) { return idtm_->PrepareToRelease(ok); }, dsZOMBIE);
}

TEST_F(WholeLifeTest, NothingIsLeftRunningAfterTheRelease) {
  // The process's own helpers (the timer's thread) start with the first
  // life; the count is taken around a second one.
  Live();
  dtm_->JoinWorkerThreads();
  VARIANT_BOOL ok = VARIANT_FALSE;
  threadsBefore_ = ThreadCount();
  {
    CComPtr<IqxFdtBaseDTM> second;
    ASSERT_EQ(S_OK, CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                                reinterpret_cast<void**>(&second)));
    CComQIPtr<IDtm> dtm(second);
    CComQIPtr<IqxFdtChannelContainer4> channels(second);
    ASSERT_EQ(S_OK, channels->InitNewChannelContainer(&ok));
    ASSERT_EQ(S_OK, second->SetDTMState(dsNEWCREATED));
    ASSERT_EQ(S_OK, dtm->Environment(CComBSTR(L"dtm2"), frame_->Container(), &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(S_OK, dtm->PrepareToRelease(&ok));
    ASSERT_TRUE(ok);
  }
  ReleaseDtm();
  int threads = 0;
  for (int i = 0; i < 500 && (threads = ThreadCount()) > threadsBefore_; ++i) Sleep(10);
  EXPECT_LE(threads, threadsBefore_);
}

}  // namespace
}  // namespace qxdtmtest
