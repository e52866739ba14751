// Upload, download and cancel of the DTM's online parameters against the
// stand-in frame and channel: the refusals by user level and state, the one
// pending job, the cancel of a queued job, and going online on demand when
// no channel ever sets the DTM online (the waits' bounds, the not-online
// text). The real channel's side is in online_segment_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "running_dtm_test.h"
#include "support/temp_folder.h"

namespace qxdtmtest {
namespace {

using ::testing::ElementsAre;

class OnlineParameterTest : public RunningDtmTest {
 protected:
  void SetUp() override {
    RunningDtmTest::SetUp();
    online_ = static_cast<IDtmOnlineParameter*>(dtm_);
  }

  // The DTM thread is held in the frame's OnPrint for the delay, so what is
  // queued behind it waits.
  void HoldThread(DWORD dwMs) {
    frame_->Peer().SetAnswer("IDtmEvents::OnPrint", {qxframe::EAnswer::kLate, dwMs});
    ASSERT_EQ(S_OK, dtm_->SendThreadEvent(19, CComVariant(L"hold")));
  }
  void ReleaseThread() {
    frame_->Peer().SetAnswer("IDtmEvents::OnPrint", {});
    Settle();
  }

  std::vector<std::string> Finished() {
    return Calls(*log_, {"IDtmEvents::OnUploadFinished", "IDtmEvents::OnDownloadFinished"});
  }

  IDtmOnlineParameter* online_ = nullptr;
};

TEST_F(OnlineParameterTest, RequestsOutsideTheCommunicationStatesOrByAnObserverAreRefusedWithNothingSent) {
  struct SRequest {
    const char* name;
    std::function<HRESULT(IDtmOnlineParameter*, VARIANT_BOOL*)> call;
  };
  const SRequest requests[] = {
      {"UploadRequest",
       [](IDtmOnlineParameter* o, VARIANT_BOOL* r) { return o->UploadRequest(CComBSTR(L"u1"), CComBSTR(L"/FDT"), r); }},
      {"DownloadRequest", [](IDtmOnlineParameter* o,
                             VARIANT_BOOL* r) { return o->DownloadRequest(CComBSTR(L"d1"), CComBSTR(L"/FDT"), r); }},
      {"CancelAction", [](IDtmOnlineParameter* o, VARIANT_BOOL* r) { return o->CancelAction(CComBSTR(L"u1"), r); }},
  };
  for (const SRequest& request : requests) {
    SCOPED_TRACE(request.name);
    EXPECT_EQ(E_POINTER, request.call(online_, nullptr));
    for (EqxFdtDtmState state : {dsNEWENABLED, dsRUNNING, dsCONFIGURED, dsGOINGOFFLINE}) {
      dtm_->m_eDtmState = state;
      VARIANT_BOOL result = VARIANT_TRUE;
      EXPECT_EQ(S_FALSE, request.call(online_, &result)) << "state " << state;
      EXPECT_EQ(VARIANT_FALSE, result);
      EXPECT_EQ(state, dtm_->m_eDtmState.load());
    }
    dtm_->m_eDtmState = dsONLINE;
    dtm_->m_dwUserLevel = FUR_OBSERVER;
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, request.call(online_, &result)) << "an observer";
    EXPECT_EQ(VARIANT_FALSE, result);
    dtm_->m_dwUserLevel = FUR_PLANNING_ENGINEER;
  }
  dtm_->m_eDtmState = dsNEWENABLED;
  Settle();
  EXPECT_THAT(FrameCalls(), ::testing::IsEmpty()) << "nothing reached the frame";
}

TEST_F(OnlineParameterTest, AnUploadInDsOnlineReachesTheFramesUploadFinishedWithItsInvokeId) {
  GoTo(dsONLINE);
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_EQ(S_OK, online_->UploadRequest(CComBSTR(L"up-1"), CComBSTR(L"/FDT"), &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  Settle();
  EXPECT_THAT(Finished(), ElementsAre("IDtmEvents::OnUploadFinished up-1|TRUE"));
  DWORD dwState = 0;
  dtm_->GetDataSetState(&dwState);
  EXPECT_EQ(3u, dwState) << "all data loaded";
  EXPECT_TRUE(log_->Find("IDtmEvents::OnErrorMessage").empty());
}

TEST_F(OnlineParameterTest, ADownloadInDsOnlineReachesTheFramesDownloadFinished) {
  GoTo(dsONLINE);
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_EQ(S_OK, online_->DownloadRequest(CComBSTR(L"down-1"), CComBSTR(L"/FDT"), &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  Settle();
  EXPECT_THAT(Finished(), ElementsAre("IDtmEvents::OnDownloadFinished down-1|TRUE"));
}

// The controls' DtmMessage 49 and 50 start the same requests for all
// parameters.
TEST_F(OnlineParameterTest, TheControlsMessagesStartAnUploadAndADownload) {
  GoTo(dsONLINE);
  EXPECT_EQ(S_OK, Message(49, CComVariant(L"ctl-up")));
  Settle();
  EXPECT_EQ(S_OK, Message(50, CComVariant(L"ctl-down")));
  Settle();
  EXPECT_THAT(Finished(),
              ElementsAre("IDtmEvents::OnUploadFinished ctl-up|TRUE", "IDtmEvents::OnDownloadFinished ctl-down|TRUE"));
}

TEST_F(OnlineParameterTest, ASecondJobIsRefusedWhileOneIsPendingAndTheFirstStillFinishes) {
  GoTo(dsONLINE);
  HoldThread(300);
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_EQ(S_OK, online_->UploadRequest(CComBSTR(L"first"), CComBSTR(L"/FDT"), &result));
  ASSERT_EQ(VARIANT_TRUE, result);
  for (bool bUpload : {true, false}) {
    result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, bUpload ? online_->UploadRequest(CComBSTR(L"second"), CComBSTR(L"/FDT"), &result)
                               : online_->DownloadRequest(CComBSTR(L"second"), CComBSTR(L"/FDT"), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
  }
  // A cancel of an id that is not pending changes nothing and is answered TRUE.
  result = VARIANT_FALSE;
  EXPECT_EQ(S_OK, online_->CancelAction(CComBSTR(L"second"), &result));
  EXPECT_EQ(VARIANT_TRUE, result);
  ReleaseThread();
  EXPECT_THAT(Finished(), ElementsAre("IDtmEvents::OnUploadFinished first|TRUE"));
}

TEST_F(OnlineParameterTest, ACancelledJobIsClearedAndGetsNoFinishedNotice) {
  GoTo(dsONLINE);
  for (bool bUpload : {true, false}) {
    SCOPED_TRACE(bUpload ? "upload" : "download");
    log_->Clear();
    HoldThread(300);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, bUpload ? online_->UploadRequest(CComBSTR(L"job"), CComBSTR(L"/FDT"), &result)
                            : online_->DownloadRequest(CComBSTR(L"job"), CComBSTR(L"/FDT"), &result));
    result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, online_->CancelAction(CComBSTR(L"job"), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    ReleaseThread();
    EXPECT_THAT(Finished(), ::testing::IsEmpty());
    EXPECT_TRUE(log_->Find("IDtmEvents::OnErrorMessage").empty());
    // The slot is free again.
    ASSERT_EQ(S_OK, online_->UploadRequest(CComBSTR(L"next"), CComBSTR(L"/FDT"), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    Settle();
    EXPECT_THAT(Finished(), ElementsAre("IDtmEvents::OnUploadFinished next|TRUE"));
  }
}

// A channel that never sets the DTM online: the request takes the DTM to
// dsGOINGONLINE, waits within its bounds, and tells the frame it is not
// online, the text passed whole (a "%" in it stays as it is).
TEST_F(OnlineParameterTest, ADtmThatDoesNotComeOnlineTellsTheFrameWithinTheWaitsBounds) {
  struct SCase {
    bool bUpload;
    const char* text;
  };
  const SCase cases[] = {{true, "dtm1|UploadRequest failed, because DTM is not online!"},
                         {false, "dtm1|DownloadRequest failed, because DTM is not online!"}};
  dtm_->m_dwOnlineWait = 100;
  dtm_->m_dwTransitionWait = 100;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    dtm_->m_eDtmState = dsRUNNING;
    GoTo(dsCOMMUNICATIONSET);
    log_->Clear();
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, c.bUpload ? online_->UploadRequest(CComBSTR(L"u"), CComBSTR(L"/FDT"), &result)
                                 : online_->DownloadRequest(CComBSTR(L"d"), CComBSTR(L"/FDT"), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(dsGOINGONLINE, dtm_->m_eDtmState.load()) << "the go-online job was sent";
    EXPECT_EQ(1u, log_->Find("IqxFdtBaseChannel::EnableCommunication").size());
    Settle();
    EXPECT_THAT(Calls(*log_, {"IDtmEvents::OnErrorMessage"}),
                ElementsAre("IDtmEvents::OnErrorMessage " + std::string(c.text)));
    EXPECT_THAT(Finished(), ::testing::IsEmpty());
  }
}

TEST_F(OnlineParameterTest, SendPackedThreadEventPacksAnyRecord) {
  GoTo(dsONLINE);
  SOnlineParamData job(L"packed", L"/FDT");
  EXPECT_EQ(S_OK, dtm_->SendPackedThreadEvent(teUPLOAD, job));
  Settle();
  EXPECT_THAT(Finished(), ElementsAre("IDtmEvents::OnUploadFinished packed|TRUE"));
  // A job without an invoke id is refused by the thread, and so is the send.
  SOnlineParamData unnamed(L"", L"/FDT");
  EXPECT_EQ(E_FAIL, dtm_->SendPackedThreadEvent(teUPLOAD, unnamed));
}

// A translation whose not-online message holds conversions reaches the
// frame as it stands.
class OnlineParameterTranslated : public OnlineParameterTest {
 protected:
  void BeforeDtm() override {
    qxtest::WriteBytes(folder_.Path("qxFF_VovaDirTranslation.xml"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><localization><general><languages>"
                       "<language lcid=\"1033\" code=\"en\">English</language></languages></general>"
                       "<ToolkitMessages><Message id=\"1010\"><locale code=\"en\">Not online: %s%n%d 100%</locale>"
                       "</Message></ToolkitMessages></localization>");
    SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath", qx::Utf8ToWide(folder_.Path()));
  }
  qxtest::TempFolder folder_{"qxdtm-online-translation"};
};

TEST_F(OnlineParameterTranslated, TheNotOnlineTextIsNeverAFormat) {
  dtm_->m_dwTransitionWait = 50;
  GoTo(dsGOINGONLINE);
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, online_->DownloadRequest(CComBSTR(L"d"), CComBSTR(L"/FDT"), &result));
  Settle();
  EXPECT_THAT(Calls(*log_, {"IDtmEvents::OnErrorMessage"}),
              ElementsAre("IDtmEvents::OnErrorMessage dtm1|Not online: %s%n%d 100%"));
}

}  // namespace
}  // namespace qxdtmtest
