// Upload, download and the online diagnosis with the real FF H1 channel on
// the simulated segment: online, going online on demand from
// dsCOMMUNICATIONSET, and with no interface to open. The DTM's parameters
// are its own (none is read from or written to a device), so an upload or
// a download finishes with success and leaves the data set's values as
// they were, all data loaded.
#include "segment_dtm_test.h"
#include "diagnosis_documents.h"

#include <gmock/gmock.h>

namespace qxdtmtest {
namespace {

using ::testing::ElementsAre;

class OnlineSegmentTest : public SegmentDtmTest {
 protected:
  void ConfigureWithShortWaits() {
    Configure();
    // Every wait of these calls ends well within a test's time.
    dtm_->m_dwOnlineWait = 10000;
    dtm_->m_dwTransitionWait = 10000;
    online_ = static_cast<IDtmOnlineParameter*>(dtm_);
    diagnosis_ = CComQIPtr<IDtmOnlineDiagnosis>(base_);
  }
  bool WaitForFrame(const std::string& call) {
    return log_->WaitFor([&](const qxframe::SCallEntry& e) { return e.what + " " + e.args == call; }, 10000);
  }
  // The DTM thread has handled what was queued before a marker of the
  // test's own: a job whose finished notice the frame read has also ended.
  void Settle() {
    const std::string marker = "settle-" + std::to_string(++settles_);
    ASSERT_EQ(S_OK, dtm_->SendThreadEvent(19, CComVariant(qx::Utf8ToWide(marker).c_str())));
    ASSERT_TRUE(WaitForFrame("IDtmEvents::OnPrint dtm1|" + marker));
  }
  std::wstring Document(HRESULT (IDtmOnlineDiagnosis::*call)(BSTR*)) {
    CComBSTR document;
    EXPECT_EQ(S_OK, (diagnosis_.p->*call)(&document));
    return std::wstring(document.m_str ? document.m_str : L"", document.Length());
  }
  // The values the data set stores.
  std::vector<std::string> StoredValues() {
    std::vector<std::string> out;
    CComQIPtr<IqxFdtParameterInfo> info(base_);
    for (DWORD id : {1u, 1004u, 1005u}) {
      CComVariant value;
      info->GetParameterAttribute(CComVariant(id, VT_UI4), CComVariant(static_cast<LONG>(PARATTR_VALUE), VT_I4),
                                  &value);
      CComVariant text;
      out.push_back(SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) ? qx::WideToUtf8(text.bstrVal)
                                                                            : "vt " + std::to_string(value.vt));
    }
    return out;
  }
  void ReleaseFromOnline() {
    Call("PrepareToReleaseCommunication", [&](VARIANT_BOOL* ok) { return idtm_->PrepareToReleaseCommunication(ok); });
    ASSERT_TRUE(WaitForState(dsCOMMUNICATIONSET));
    diagnosis_.Release();
    online_ = nullptr;
    ReleaseFromCommunicationSet();
  }

  IDtmOnlineParameter* online_ = nullptr;
  CComPtr<IDtmOnlineDiagnosis> diagnosis_;
  int settles_ = 0;
};

TEST_F(OnlineSegmentTest, AnOnlineDtmUploadsDownloadsAndReportsTheDeviceOk) {
  ASSERT_EQ("", driver_.PlugFile(kSerial, kDefaultSegment));
  ConfigureWithShortWaits();
  Call("SetCommunication", [&](VARIANT_BOOL* ok) { return idtm_->SetCommunication(nullptr, ok); });
  ASSERT_TRUE(WaitForState(dsONLINE));
  Settle();
  log_->Clear();  // the texts the DTM kept until it first ran
  const std::vector<std::string> before = StoredValues();

  Call("UploadRequest",
       [&](VARIANT_BOOL* ok) { return online_->UploadRequest(CComBSTR(L"up-1"), CComBSTR(L"/FDT"), ok); });
  EXPECT_TRUE(WaitForFrame("IDtmEvents::OnUploadFinished up-1|TRUE"));
  Settle();
  Call("DownloadRequest",
       [&](VARIANT_BOOL* ok) { return online_->DownloadRequest(CComBSTR(L"down-1"), CComBSTR(L"/FDT"), ok); });
  EXPECT_TRUE(WaitForFrame("IDtmEvents::OnDownloadFinished down-1|TRUE"));
  Settle();
  EXPECT_EQ(before, StoredValues());
  DWORD dwDataSetState = 0;
  dtm_->GetDataSetState(&dwDataSetState);
  EXPECT_EQ(3u, dwDataSetState);

  EXPECT_EQ(StatusDocument(L"ok"), Document(&IDtmOnlineDiagnosis::GetDeviceStatus));
  EXPECT_EQ(dsONLINE, dtm_->m_eDtmState.load());
  for (const qxframe::SCallEntry& e : log_->Find("IDtmEvents::OnErrorMessage")) ADD_FAILURE() << e.args;
  ReleaseFromOnline();
}

// The frame's communication is set while no interface is there; once one
// is plugged, an upload takes the DTM online and runs.
TEST_F(OnlineSegmentTest, AnUploadInDsCommunicationSetGoesOnlineOnDemand) {
  ConfigureWithShortWaits();
  Call("SetCommunication", [&](VARIANT_BOOL* ok) { return idtm_->SetCommunication(nullptr, ok); });
  ASSERT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
  ASSERT_EQ("", driver_.PlugFile(kSerial, kDefaultSegment));

  Call("UploadRequest",
       [&](VARIANT_BOOL* ok) { return online_->UploadRequest(CComBSTR(L"up-2"), CComBSTR(L"/FDT"), ok); });
  EXPECT_EQ(dsONLINE, dtm_->m_eDtmState.load());
  EXPECT_TRUE(WaitForFrame("IDtmEvents::OnUploadFinished up-2|TRUE"));
  Settle();
  ReleaseFromOnline();
}

// With no interface to open the DTM stays in dsCOMMUNICATIONSET: the
// requests tell the frame they found it not online, the diagnosis answers
// its not-online documents.
TEST_F(OnlineSegmentTest, WithoutAnInterfaceTheCallsFindTheDtmNotOnline) {
  ConfigureWithShortWaits();
  Call("SetCommunication", [&](VARIANT_BOOL* ok) { return idtm_->SetCommunication(nullptr, ok); });
  ASSERT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
  log_->Clear();

  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, online_->DownloadRequest(CComBSTR(L"down-2"), CComBSTR(L"/FDT"), &result));
  EXPECT_EQ(VARIANT_FALSE, result);
  EXPECT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
  EXPECT_TRUE(WaitForFrame("IDtmEvents::OnErrorMessage dtm1|DownloadRequest failed, because DTM is not online!"));

  EXPECT_EQ(StatusDocument(L"error"), Document(&IDtmOnlineDiagnosis::GetDeviceStatus));
  EXPECT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
  EXPECT_EQ(kNotOnlineCompare, Document(&IDtmOnlineDiagnosis::Compare));
  EXPECT_EQ(dsCOMMUNICATIONSET, dtm_->m_eDtmState.load());
  EXPECT_TRUE(log_->Find("IDtmEvents::OnDownloadFinished").empty());
  diagnosis_.Release();
  online_ = nullptr;
  ReleaseFromCommunicationSet();
}

}  // namespace
}  // namespace qxdtmtest
