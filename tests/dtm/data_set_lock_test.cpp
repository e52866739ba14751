// The data-set lock with the stand-in frame: counted requests, the frame
// asked once, the unlock held while the data set is transient, another
// client holding the lock, the functions' lock count, and the frame's
// notices of changed parameters. Also the channel section with a channel
// that keeps no data of its own (the stand-in channel).
#include <gtest/gtest.h>

#include "dtm_test_support.h"

namespace qxdtmtest {
namespace {

class DataSetLockTest : public DtmTest {
 protected:
  void SetUp() override {
    DtmTest::SetUp();
    GiveEnvironment(false);
    ASSERT_EQ(S_OK, base_->SetDTMState(dsCONFIGURED));
    Settle();
    log_->Clear();
  }
  // The frame's lock calls made for the DTM (not the test's own).
  size_t FrameLocks() { return log_->Find("IFdtContainer::LockDataSet", "frame").size() - ownLocks_; }
  size_t FrameUnlocks() { return log_->Find("IFdtContainer::UnlockDataSet", "frame").size() - ownUnlocks_; }
  void Persistent() { ASSERT_EQ(S_OK, dtm_->SetStorageState(0)); }
  std::vector<std::string> Editable() { return Calls(*log_, {"IqxFdtActiveX4::ActiveXMessage"}); }
  // Another client of the frame takes or gives back the lock.
  void Other(bool bLock) {
    VARIANT_BOOL done = VARIANT_FALSE;
    if (bLock) {
      ASSERT_EQ(S_OK, frame_->Container()->LockDataSet(CComBSTR(L"other"), &done));
      ++ownLocks_;
    } else {
      ASSERT_EQ(S_OK, frame_->Container()->UnlockDataSet(CComBSTR(L"other"), &done));
      ++ownUnlocks_;
    }
    ASSERT_TRUE(done);
  }
  size_t ownLocks_ = 0, ownUnlocks_ = 0;
};

TEST_F(DataSetLockTest, TwoLocksAskTheFrameOnceAndTheLastUnlockGivesItBack) {
  Persistent();
  ASSERT_EQ(S_OK, base_->LockDataSet(TRUE));
  ASSERT_EQ(S_OK, base_->LockDataSet(TRUE));
  EXPECT_EQ(1u, FrameLocks());
  EXPECT_TRUE(dtm_->m_bDataSetLocked);
  EXPECT_EQ(L"dtm1", frame_->LockHolder());
  ASSERT_EQ(S_OK, base_->UnlockDataSet());
  EXPECT_EQ(0u, FrameUnlocks()) << "one request still holds it";
  EXPECT_TRUE(dtm_->m_bDataSetLocked);
  ASSERT_EQ(S_OK, base_->UnlockDataSet());
  EXPECT_EQ(1u, FrameUnlocks());
  EXPECT_FALSE(dtm_->m_bDataSetLocked);
  EXPECT_EQ(L"", frame_->LockHolder());
}

TEST_F(DataSetLockTest, AnUnbalancedUnlockIsRefusedAndTakesNoOtherHoldersCount) {
  Persistent();
  EXPECT_EQ(E_UNEXPECTED, base_->UnlockDataSet());
  ASSERT_EQ(S_OK, base_->LockDataSet(TRUE));
  // A function that never locked gives nothing back of the lock above.
  EXPECT_EQ(E_UNEXPECTED, dtm_->UnlockDataSetForFunction());
  EXPECT_EQ(1u, dtm_->m_dwDatasetLockCount.load());
  EXPECT_EQ(0u, dtm_->m_dwFunctionLockCount.load());
  EXPECT_TRUE(dtm_->m_bDataSetLocked);
  ASSERT_EQ(S_OK, base_->UnlockDataSet());
  EXPECT_EQ(E_UNEXPECTED, base_->UnlockDataSet());
  EXPECT_EQ(0u, dtm_->m_dwDatasetLockCount.load());
  EXPECT_EQ(1u, FrameUnlocks());
}

TEST_F(DataSetLockTest, ATransientDataSetKeepsTheLockUntilTheNextSave) {
  ASSERT_EQ(S_OK, dtm_->SetStorageState(1));
  ASSERT_EQ(S_OK, base_->LockDataSet(TRUE));
  ASSERT_EQ(S_OK, base_->UnlockDataSet());
  EXPECT_TRUE(dtm_->m_bDataSetLocked) << "held while the data set is transient";
  EXPECT_TRUE(dtm_->m_bUnlockPending);
  EXPECT_EQ(0u, FrameUnlocks());
  // A new lock takes the held one over: nothing asked, nothing given back.
  ASSERT_EQ(S_OK, base_->LockDataSet(TRUE));
  EXPECT_FALSE(dtm_->m_bUnlockPending);
  EXPECT_EQ(1u, FrameLocks());
  Persistent();
  EXPECT_EQ(0u, FrameUnlocks()) << "still counted";
  ASSERT_EQ(S_OK, dtm_->SetStorageState(1));
  ASSERT_EQ(S_OK, base_->UnlockDataSet());
  EXPECT_EQ(0u, FrameUnlocks());
  Persistent();  // the save
  EXPECT_EQ(1u, FrameUnlocks());
  EXPECT_FALSE(dtm_->m_bDataSetLocked);
  EXPECT_FALSE(dtm_->m_bUnlockPending);
}

TEST_F(DataSetLockTest, WhileAnotherClientHoldsTheLockTheDtmWaitsAndAsksWhenItIsFree) {
  Other(true);
  ASSERT_EQ(S_OK, CComQIPtr<IFdtEvents>(base_)->OnLockDataSet(CComBSTR(L"dtm1"), CComBSTR(L"u")));
  EXPECT_TRUE(dtm_->m_bDataSetLockedByOther);
  EXPECT_EQ(std::vector<std::string>{"IqxFdtActiveX4::ActiveXMessage UI4:9993|BOOL:0"}, Editable());
  log_->Clear();
  ownLocks_ = ownUnlocks_ = 0;

  ASSERT_EQ(S_OK, dtm_->LockDataSetForFunction());
  EXPECT_EQ(0u, FrameLocks()) << "the frame is not asked while another holds the lock";
  EXPECT_EQ(1u, dtm_->m_dwDatasetLockCount.load());
  EXPECT_FALSE(dtm_->m_bDataSetLocked);
  EXPECT_EQ(std::vector<std::string>{"IqxFdtActiveX4::ActiveXMessage UI4:9993|BOOL:0"}, Editable());

  log_->Clear();
  Other(false);
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_EQ(S_OK, CComQIPtr<IFdtEvents>(base_)->OnUnlockDataSet(CComBSTR(L"dtm1"), CComBSTR(L"u"), &result));
  EXPECT_TRUE(result);
  EXPECT_FALSE(dtm_->m_bDataSetLockedByOther);
  EXPECT_EQ(1u, FrameLocks()) << "the waiting function asks again";
  EXPECT_TRUE(dtm_->m_bDataSetLocked);
  EXPECT_EQ(1u, dtm_->m_dwDatasetLockCount.load()) << "an uncounted request";
  EXPECT_EQ(std::vector<std::string>{"IqxFdtActiveX4::ActiveXMessage UI4:9993|BOOL:1"}, Editable());

  Persistent();
  ASSERT_EQ(S_OK, dtm_->UnlockDataSetForFunction());
  EXPECT_EQ(1u, FrameUnlocks());
  // With no function waiting the frame is not asked.
  log_->Clear();
  ownLocks_ = 0;
  ASSERT_EQ(S_OK, CComQIPtr<IFdtEvents>(base_)->OnUnlockDataSet(CComBSTR(L"dtm1"), CComBSTR(L"u"), &result));
  EXPECT_TRUE(result);
  EXPECT_EQ(0u, FrameLocks());
}

TEST_F(DataSetLockTest, ARefusedUnlockIsReportedAndTheDtmConsidersItselfUnlocked) {
  Persistent();
  ASSERT_EQ(S_OK, base_->LockDataSet(TRUE));
  frame_->Peer().SetAnswer("IFdtContainer::UnlockDataSet", {qxframe::EAnswer::kRefuse});
  EXPECT_EQ(E_FAIL, base_->UnlockDataSet());
  EXPECT_FALSE(dtm_->m_bDataSetLocked);
  const std::vector<qxframe::SCallEntry> errors = log_->Find("IDtmEvents::OnErrorMessage");
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].args.find("UnlockDataSet failed")) << errors[0].args;
}

TEST_F(DataSetLockTest, AnUploadWhoseLockFailedGivesBackNoOtherCount) {
  ASSERT_EQ(S_OK, base_->LockDataSet(TRUE));  // another holder's count
  {
    std::lock_guard<std::mutex> g(dtm_->m_lockFrame);
    dtm_->m_spContainer.Release();
  }
  dtm_->SetDTMState(dsONLINE);
  EXPECT_EQ(E_FAIL, base_->UploadAllFromDevice(CComVariant()));
  EXPECT_EQ(1u, dtm_->m_dwDatasetLockCount.load());
}

TEST_F(DataSetLockTest, TheFramesParameterDocumentIsTakenOver) {
  CComQIPtr<IFdtEvents> events(base_);
  EXPECT_EQ(S_FALSE, events->OnParameterChanged(CComBSTR(L"dtm1"), CComBSTR(L"<OnParameterChangedDocument>")));
  EXPECT_EQ(S_OK, events->OnParameterChanged(CComBSTR(L"dtm1"), CComBSTR(L"<OnParameterChangedDocument/>")));
  const wchar_t document[] =
      L"<OnParameterChangedDocument><PARAMETERS><Parameter id=\"1005\" name=\"x\" type=\"VT_BSTR\" value=\"dev-9\"/>"
      L"</PARAMETERS></OnParameterChangedDocument>";
  ASSERT_EQ(S_OK, events->OnParameterChanged(CComBSTR(L"dtm1"), CComBSTR(document)));
  CComVariant value;
  ASSERT_EQ(S_OK, dtm_->GetParameterValue(CComVariant(QXFDT_PARID_SELECTED_DEVICE, VT_UI4), &value));
  EXPECT_STREQ(L"dev-9", value.bstrVal);
  EXPECT_EQ(S_FALSE, events->OnChildParameterChanged(CComBSTR(L"child")));
}

TEST_F(DataSetLockTest, AChannelThatKeepsNoDataFailsTheChannelSection) {
  CComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_TRUE(FAILED(dtm_->SaveChannelContainer(stream, &ok)));
  EXPECT_FALSE(ok);
  // Its section loads no channel: the list stays as it was.
  LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  const std::vector<SChannelListEntry> before = dtm_->ChannelEntries();
  ok = VARIANT_TRUE;
  EXPECT_TRUE(FAILED(dtm_->LoadChannelContainer(stream, &ok)));
  EXPECT_FALSE(ok);
  ASSERT_EQ(before.size(), dtm_->ChannelEntries().size());
  EXPECT_EQ(std::wstring(before[0].bsName), std::wstring(dtm_->ChannelEntries()[0].bsName));
}

}  // namespace
}  // namespace qxdtmtest
