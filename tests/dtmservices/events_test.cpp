// The DTM thread's events: the whole table with its state rules, the one
// upload or download at a time, cancel, and going online and offline.
#include "dtm_services_test_support.h"

namespace qxtest {
namespace {

// ---- the table -------------------------------------------------------------------

struct SEventCase {
  const char* name;
  DWORD dwEvent;
  CComVariant (*data)();
  EqxFdtDtmState eState;
  HRESULT hrCaller;
  const char* pszCall;  // what the event leads to, "" for nothing of its own
  const char* pszArgs;
  bool bCalled;
  EqxFdtDtmState eStateAfter;
};

CComVariant NoData() { return CComVariant(); }
CComVariant Text() { return CComVariant(L"text"); }
CComVariant Document() { return CComVariant(L"<doc/>"); }
CComVariant One() { return CComVariant(1); }
CComVariant Zero() { return CComVariant(0); }
CComVariant ParamId() { return CComVariant(7u, VT_UI4); }
CComVariant Job() { return PackedJob(L"job-1", L"/FDT"); }
CComVariant Update() { return PackedUpdate(7, 500); }

const SEventCase kEvents[] = {
    {"Unknown0", 0, NoData, dsRUNNING, S_FALSE, "", "", false, dsRUNNING},
    {"Upload", 3, Job, dsONLINE, S_OK, "IDtmEvents::OnUploadFinished", "job-1|TRUE", true, dsONLINE},
    {"UploadOfNoRecord", 3, Text, dsONLINE, E_FAIL, "IqxFdtParameterHandler4::UploadDeviceParameter", "", false,
     dsONLINE},
    {"Download", 4, Job, dsONLINE, S_OK, "IDtmEvents::OnDownloadFinished", "job-1|TRUE", true, dsONLINE},
    {"CancelOfNoJob", 5, Text, dsONLINE, S_OK, "IqxFdtParameterHandler4::CancelRequestDeviceParameter", "", false,
     dsONLINE},
    {"AddRefresh", 6, Update, dsRUNNING, S_OK, "", "", false, dsRUNNING},
    {"ReleaseUnknownRefresh", 7, Update, dsRUNNING, E_FAIL, "", "", false, dsRUNNING},
    {"ShortenUnknownRefresh", 8, Update, dsRUNNING, E_FAIL, "", "", false, dsRUNNING},
    {"AnswerOfUnknownRefresh", 9, ParamId, dsRUNNING, S_OK, "", "", false, dsRUNNING},
    {"GoOnlineRefused", 10, NoData, dsRUNNING, E_FAIL, "IqxFdtBaseDTM::SetDTMState", "10", false, dsRUNNING},
    {"GoOnlineFailing", 10, NoData, dsCOMMUNICATIONSET, S_OK, "IqxFdtBaseDTM::SetDTMState", "10", true,
     dsCOMMUNICATIONSET},
    {"GoOfflineRefused", 11, NoData, dsCONFIGURED, E_FAIL, "IqxFdtBaseDTM::SetDTMState", "11", false,
     dsCONFIGURED},
    {"GoOffline", 11, NoData, dsONLINE, S_OK, "IqxFdtBaseDTM::SetDTMState", "11", true, dsCOMMUNICATIONSET},
    {"FunctionsChanged", 12, NoData, dsRUNNING, S_OK, "IDtmEvents::OnFunctionChanged", "DTM-1", true, dsRUNNING},
    {"FunctionsChangedBeforeRunning", 12, NoData, dsNEWENABLED, S_OK, "IDtmEvents::OnFunctionChanged", "DTM-1", false,
     dsNEWENABLED},
    {"Notice", 13, NoData, dsNEWENABLED, S_OK, "IDtmEvents::OnNavigation", "DTM-1", true, dsNEWENABLED},
    {"PreparedToRelease", 14, NoData, dsRUNNING, S_OK, "IDtmEvents::OnPreparedToRelease", "DTM-1", true, dsRUNNING},
    {"PreparedToReleaseCommunication", 15, NoData, dsRUNNING, S_OK, "IDtmEvents::OnPreparedToReleaseCommunication",
     "DTM-1", true, dsRUNNING},
    {"StorageNotice", 16, Document, dsONLINE, S_OK, "IDtmEvents::OnParameterChanged", "DTM-1|<doc/>", true, dsONLINE},
    {"StorageNoticeBeforeRunning", 16, Document, dsNEWCREATED, S_OK, "IDtmEvents::OnParameterChanged",
     "DTM-1|<doc/>", false, dsNEWCREATED},
    {"ErrorMessage", 17, Text, dsRUNNING, S_OK, "IDtmEvents::OnErrorMessage", "DTM-1|text", true, dsRUNNING},
    {"RelayedNotice", 18, Text, dsRUNNING, S_OK, "IDtmEvents::OnChannelFunctionChanged", "DTM-1|text", true,
     dsRUNNING},
    {"RelayedNotice2", 19, Text, dsRUNNING, S_OK, "IDtmEvents::OnPrint", "DTM-1|text", true, dsRUNNING},
    {"NoOperation", 20, NoData, dsRUNNING, S_OK, "", "", false, dsRUNNING},
    {"Online", 21, One, dsRUNNING, S_OK, "IDtmEvents::OnOnlineStateChanged", "DTM-1|TRUE", true, dsRUNNING},
    {"Offline", 21, Zero, dsRUNNING, S_OK, "IDtmEvents::OnOnlineStateChanged", "DTM-1|FALSE", true, dsRUNNING},
    {"ControlClosed", 22, Text, dsRUNNING, S_OK, "IDtmEvents::OnApplicationClosed", "text", true, dsRUNNING},
    {"Refused23", 23, NoData, dsRUNNING, S_FALSE, "", "", false, dsRUNNING},
    {"ItemList", 24, Text, dsONLINE, S_OK, "IqxSdaHandler::HandleItemListRequest", "text", true, dsONLINE},
    {"Read", 25, Document, dsONLINE, S_OK, "IqxSdaHandler::HandleReadRequest", "BSTR:<doc/>", true, dsONLINE},
    {"Write", 26, Document, dsONLINE, S_OK, "IqxSdaHandler::HandleWriteRequest", "BSTR:<doc/>", true, dsONLINE},
    {"CancelRequest", 27, Text, dsONLINE, S_OK, "IqxSdaHandler::HandleCancelRequest", "text", true, dsONLINE},
    {"RunningReached", 28, One, dsRUNNING, S_OK, "IqxFdtDtmEvents::DtmMessage", "UI4:64|I4:1", true, dsRUNNING},
    {"ConfiguredReached", 29, One, dsRUNNING, S_OK, "IqxFdtDtmEvents::DtmMessage", "UI4:65|I4:1", true, dsRUNNING},
    {"CommunicationSetReached", 30, One, dsRUNNING, S_OK, "IqxFdtDtmEvents::DtmMessage", "UI4:66|I4:1", true,
     dsRUNNING},
    {"OnlineReached", 31, One, dsRUNNING, S_OK, "IqxFdtDtmEvents::DtmMessage", "UI4:67|I4:1", true, dsRUNNING},
    {"DestroyedReached", 32, One, dsRUNNING, S_OK, "IqxFdtDtmEvents::DtmMessage", "UI4:68|I4:1", true, dsRUNNING},
    {"StateTransition", 33, Document, dsRUNNING, S_OK, "IDtmEvents2::OnStateChanged", "DTM-1|<doc/>", true,
     dsRUNNING},
    {"Unknown34", 34, NoData, dsRUNNING, S_FALSE, "", "", false, dsRUNNING},
    {"Unknown0xFFFF", 0xFFFF, NoData, dsRUNNING, S_FALSE, "", "", false, dsRUNNING},
};

class EventTable : public DtmServicesTest, public ::testing::WithParamInterface<SEventCase> {};

TEST_P(EventTable, ChecksOnTheCallersThreadAndRunsOnTheDtmThread) {
  const SEventCase& c = GetParam();
  StartWithFrame();
  ASSERT_TRUE(Drain());
  m_pDtm->m_bStateEvents = false;
  m_pDtm->SetState(c.eState);
  EXPECT_EQ(c.hrCaller, Send(c.dwEvent, c.data()));
  ASSERT_TRUE(Drain());
  if (*c.pszCall) {
    bool bCalled = false;
    for (const qxframe::SCallEntry& e : m_log->Find(c.pszCall)) bCalled = bCalled || !*c.pszArgs || e.args == c.pszArgs;
    EXPECT_EQ(c.bCalled, bCalled) << c.pszCall << " " << c.pszArgs;
  }
  EXPECT_EQ(c.eStateAfter, m_pDtm->State());
}

INSTANTIATE_TEST_SUITE_P(AllIds, EventTable, ::testing::ValuesIn(kEvents),
                         [](const ::testing::TestParamInfo<SEventCase>& info) { return std::string(info.param.name); });

class DtmEvents : public DtmServicesTest {
 protected:
  // Blocks the thread in a DtmMessage until the returned release is set.
  HANDLE BlockThread() {
    m_hBlocked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_pDtm->OnDtmMessage([this](const VARIANT& v) {
      if (v.vt == VT_BSTR && std::wstring(v.bstrVal) == L"block") {
        SetEvent(m_hBlocked);
        WaitForSingleObject(m_hRelease, 5000);
      }
    });
    EXPECT_EQ(S_OK, Send(teSTATE_REACHED_FIRST, CComVariant(L"block")));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(m_hBlocked, 5000));
    return m_hRelease;
  }
  void TearDown() override {
    if (m_hRelease) SetEvent(m_hRelease);
    DtmServicesTest::TearDown();
    if (m_hBlocked) CloseHandle(m_hBlocked);
    if (m_hRelease) CloseHandle(m_hRelease);
  }
  HANDLE m_hBlocked = nullptr;
  HANDLE m_hRelease = nullptr;
};

// ---- one upload or download at a time --------------------------------------------

TEST_F(DtmEvents, ASecondTransferAndGoingOfflineAreRefusedWhileOneRuns) {
  StartWithFrame();
  m_pDtm->SetState(dsONLINE);
  m_pDtm->HoldTransfers(true);
  ASSERT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-1", L"/FDT")));
  ASSERT_TRUE(m_pDtm->WaitTransferEntered(5000));
  EXPECT_EQ(E_FAIL, Send(teUPLOAD, PackedJob(L"job-2", L"/FDT")));
  EXPECT_EQ(E_FAIL, Send(teDOWNLOAD, PackedJob(L"job-3", L"/FDT")));
  EXPECT_EQ(E_FAIL, Send(teGO_OFFLINE));
  EXPECT_EQ(dsONLINE, m_pDtm->State());
  m_pDtm->ReleaseTransfer();
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnUploadFinished", "job-1|TRUE"));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(1u, Count("IqxFdtParameterHandler4::UploadDeviceParameter"));
  EXPECT_EQ(0u, Count("IqxFdtParameterHandler4::DownloadDeviceParameter"));
  // The accepted job was told to the DTM at once, on the caller's thread.
  auto accepted = m_log->Find("IqxFdtDtmEvents::DtmMessage");
  ASSERT_FALSE(accepted.empty());
  EXPECT_EQ("UI4:48|BOOL:0", accepted.front().args);
  EXPECT_EQ(GetCurrentThreadId(), accepted.front().dwRunThread);
  EXPECT_EQ(S_OK, Send(teDOWNLOAD, PackedJob(L"job-4", L"/FDT")));
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnDownloadFinished", "job-4|TRUE"));
}

TEST_F(DtmEvents, AFailedTransferReportsItsErrorBeforeItsEnd) {
  struct SCase {
    DWORD dwEvent;
    const wchar_t* pszTranslation;  // of the toolkit message, or null for none
    bool bTranslation;              // the DTM translates at all
    const char* pszError;
    const char* pszFinished;
  };
  const SCase kCases[] = {
      {teUPLOAD, L"Hochladen fehlgeschlagen", true, "DTM-1|Hochladen fehlgeschlagen", "IDtmEvents::OnUploadFinished"},
      {teUPLOAD, nullptr, true, "DTM-1|Upload parameters failed", "IDtmEvents::OnUploadFinished"},
      {teDOWNLOAD, L"Laden fehlgeschlagen", true, "DTM-1|Laden fehlgeschlagen", "IDtmEvents::OnDownloadFinished"},
      {teDOWNLOAD, nullptr, false, "DTM-1|Download parameters failed", "IDtmEvents::OnDownloadFinished"},
  };
  StartWithFrame();
  m_pDtm->SetState(dsONLINE);
  m_pDtm->m_bTransferSuccess = false;
  int n = 0;
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.pszError);
    m_log->Clear();
    const DWORD dwMessage = c.dwEvent == teUPLOAD ? 1008 : 1007;
    std::wstring xpath = L"localization/ToolkitMessages/Message[@id=\"" + std::to_wstring(dwMessage) + L"\"]";
    m_pDtm->SetText(xpath, c.pszTranslation ? c.pszTranslation : L"");
    m_pDtm->Lack(__uuidof(IqxFdtTranslation), !c.bTranslation);
    std::wstring invokeId = L"job-" + std::to_wstring(++n);
    ASSERT_EQ(S_OK, Send(c.dwEvent, PackedJob(invokeId.c_str(), L"/FDT")));
    ASSERT_TRUE(WaitForCall(c.pszFinished, qx::WideToUtf8(invokeId) + "|FALSE"));
    auto entries = m_log->Entries();
    size_t nError = 0, nFinished = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].what == "IDtmEvents::OnErrorMessage" && entries[i].args == c.pszError) nError = i + 1;
      if (entries[i].what == c.pszFinished) nFinished = i + 1;
    }
    EXPECT_NE(0u, nError);
    EXPECT_LT(nError, nFinished);
    ASSERT_TRUE(Drain());  // the job has ended on the thread
  }
}

TEST_F(DtmEvents, ATransferWithoutTheFramesEventsStillFreesTheJob) {
  ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
  m_pDtm->SetState(dsONLINE);
  ASSERT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-1", L"/FDT")));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-2", L"/FDT")));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(S_OK, Send(teGO_OFFLINE));
}

TEST_F(DtmEvents, AJobWithoutAnInvokeIdIsRefused) {
  StartWithFrame();
  m_pDtm->SetState(dsONLINE);
  EXPECT_EQ(E_FAIL, Send(teUPLOAD, PackedJob(L"", L"/FDT")));
  EXPECT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-1", L"/FDT")));
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnUploadFinished", "job-1|TRUE"));
}

// ---- cancel ----------------------------------------------------------------------

TEST_F(DtmEvents, ACancelledTransferEndsWithoutANoticeAndHoldsTheNextOneOffUntilItEnded) {
  StartWithFrame();
  m_pDtm->SetState(dsONLINE);
  m_pDtm->m_bIgnoreCancel = true;  // the transfer goes on a while after its cancel
  m_pDtm->HoldTransfers(true);
  ASSERT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-1", L"/FDT")));
  ASSERT_TRUE(m_pDtm->WaitTransferEntered(5000));
  EXPECT_EQ(S_OK, Send(teCANCEL, CComVariant(L"job-1")));
  EXPECT_EQ(1u, Count("IqxFdtParameterHandler4::CancelRequestDeviceParameter"));
  // The cancelled transfer still runs: nothing new starts meanwhile.
  EXPECT_EQ(E_FAIL, Send(teUPLOAD, PackedJob(L"job-2", L"/FDT")));
  EXPECT_EQ(E_FAIL, Send(teGO_OFFLINE));
  m_pDtm->ReleaseTransfer();
  ASSERT_TRUE(Drain());
  EXPECT_EQ(0u, Count("IDtmEvents::OnUploadFinished"));
  EXPECT_EQ(0u, Count("IDtmEvents::OnErrorMessage"));
  m_pDtm->HoldTransfers(false);
  ASSERT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-2", L"/FDT")));
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnUploadFinished", "job-2|TRUE"));
  ASSERT_TRUE(Drain());
  EXPECT_EQ((std::vector<std::string>{"job-2|TRUE"}), ArgsOf("IDtmEvents::OnUploadFinished"));
}

TEST_F(DtmEvents, ACancelOfAnotherIdOrARefusedCancelLeavesTheTransferToReport) {
  StartWithFrame();
  m_pDtm->SetState(dsONLINE);
  m_pDtm->HoldTransfers(true);
  m_pDtm->m_bCancelAnswer = false;
  ASSERT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-1", L"/FDT")));
  ASSERT_TRUE(m_pDtm->WaitTransferEntered(5000));
  EXPECT_EQ(S_OK, Send(teCANCEL, CComVariant(L"job-9")));
  EXPECT_EQ(0u, Count("IqxFdtParameterHandler4::CancelRequestDeviceParameter"));
  EXPECT_EQ(S_OK, Send(teCANCEL, CComVariant(L"job-1")));
  EXPECT_EQ(1u, Count("IqxFdtParameterHandler4::CancelRequestDeviceParameter"));
  m_pDtm->ReleaseTransfer();
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnUploadFinished", "job-1|TRUE"));
}

TEST_F(DtmEvents, ACancelledTransferReportsNothingAndACancelWithoutHandlerFails) {
  StartWithFrame();
  m_pDtm->SetState(dsONLINE);
  m_pDtm->HoldTransfers(true);
  ASSERT_EQ(S_OK, Send(teDOWNLOAD, PackedJob(L"job-1", L"/FDT")));
  ASSERT_TRUE(m_pDtm->WaitTransferEntered(5000));
  EXPECT_EQ(S_OK, Send(teCANCEL, CComVariant(L"job-1")));
  ASSERT_TRUE(Drain());
  EXPECT_EQ((std::vector<std::string>{"ABORT"}), ArgsOf("TransferEnded"));
  EXPECT_EQ(0u, Count("IDtmEvents::OnDownloadFinished"));
  EXPECT_EQ(0u, Count("IDtmEvents::OnErrorMessage"));
  m_pDtm->Lack(__uuidof(IqxFdtParameterHandler4));
  EXPECT_EQ(E_FAIL, Send(teCANCEL, CComVariant(L"job-1")));
}

TEST_F(DtmEvents, AJobCancelledWhileQueuedNeverStarts) {
  StartWithFrame();
  m_pDtm->SetState(dsONLINE);
  HANDLE hRelease = BlockThread();
  ASSERT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-1", L"/FDT")));
  EXPECT_EQ(S_OK, Send(teCANCEL, CComVariant(L"job-1")));
  SetEvent(hRelease);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(0u, Count("IqxFdtParameterHandler4::UploadDeviceParameter"));
  EXPECT_EQ(0u, Count("IDtmEvents::OnUploadFinished"));
  EXPECT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-2", L"/FDT")));
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnUploadFinished", "job-2|TRUE"));
}

TEST_F(DtmEvents, TheSdaCancelRunsOnTheCallersThread) {
  StartWithFrame();
  EXPECT_EQ(S_OK, Send(teSDA_CANCEL, CComVariant(L"sda-1")));
  auto calls = m_log->Find("IqxSdaHandler::HandleCancelRequest");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(GetCurrentThreadId(), calls[0].dwRunThread);
  // A DTM without single-device data access leaves the requests be.
  m_pDtm->Lack(__uuidof(IqxSdaHandler));
  EXPECT_EQ(S_OK, Send(teSDA_CANCEL, CComVariant(L"sda-2")));
  EXPECT_EQ(S_OK, Send(teSDA_READ, CComVariant(L"<r/>")));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(0u, Count("IqxSdaHandler::HandleReadRequest"));
}

TEST_F(DtmEvents, AFrameWithoutItsEventSinksGetsNoNotices) {
  m_frame->Peer().Lack(__uuidof(IDtmEvents));
  m_frame->Peer().Lack(__uuidof(IDtmEvents2));
  StartWithFrame();
  for (DWORD dwEvent : {12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 21u, 22u, 33u})
    EXPECT_EQ(S_OK, Send(dwEvent, CComVariant(L"1")));
  ASSERT_TRUE(Drain());
  for (const qxframe::SCallEntry& e : m_log->Entries()) EXPECT_NE("frame", e.who) << e.what;
}

// ---- going online ------------------------------------------------------------------

TEST_F(DtmEvents, GoingOnlineSignalsTheSendersHandleInEveryForm) {
  StartWithFrame();
  const VARTYPE kForms[] = {VT_UI4, VT_I4, VT_UI8, VT_I8};
  for (VARTYPE vt : kForms) {
    SCOPED_TRACE(vt);
    m_pDtm->SetState(dsCOMMUNICATIONSET);
    HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CComVariant vHandle;
    vHandle.vt = vt;
    vHandle.ullVal = reinterpret_cast<UINT_PTR>(hDone);
    ASSERT_EQ(S_OK, Send(teGO_ONLINE, vHandle));
    // No channel to enable: going online fails, and the sender is told.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hDone, 5000));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(dsCOMMUNICATIONSET, m_pDtm->State());
    CloseHandle(hDone);
  }
}

TEST_F(DtmEvents, GoingOnlineRefusesAHandleItCannotTakeAndChangesNothing) {
  StartWithFrame();
  m_pDtm->SetState(dsCOMMUNICATIONSET);
  CComVariant vBadHandle(0x7FFFFFF0u, VT_UI4);
  EXPECT_EQ(E_INVALIDARG, Send(teGO_ONLINE, vBadHandle));
  EXPECT_EQ(E_INVALIDARG, Send(teGO_ONLINE, CComVariant(L"handle")));
  EXPECT_EQ(dsCOMMUNICATIONSET, m_pDtm->State());
}

TEST_F(DtmEvents, ASenderMayCloseItsHandleBeforeTheThreadGetsThere) {
  StartWithFrame();
  m_pDtm->SetState(dsCOMMUNICATIONSET);
  HANDLE hRelease = BlockThread();
  HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CComVariant vHandle;
  vHandle.vt = VT_UI8;
  vHandle.ullVal = reinterpret_cast<UINT_PTR>(hDone);
  ASSERT_EQ(S_OK, Send(teGO_ONLINE, vHandle));
  EXPECT_EQ(dsGOINGONLINE, m_pDtm->State());
  // The sender's wait ended: it closes its handle; the thread signals its own.
  CloseHandle(hDone);
  SetEvent(hRelease);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(dsCOMMUNICATIONSET, m_pDtm->State());
}

TEST_F(DtmEvents, AGoOnlineThatNeverRunsStillReleasesItsSender) {
  StartWithFrame();
  m_pDtm->SetState(dsCOMMUNICATIONSET);
  HANDLE hRelease = BlockThread();
  HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CComVariant vHandle;
  vHandle.vt = VT_UI8;
  vHandle.ullVal = reinterpret_cast<UINT_PTR>(hDone);
  ASSERT_EQ(S_OK, m_pDtm->DtmThread().PostMessage(QXFDT_THREAD_QUIT, CComVariant()));
  ASSERT_EQ(S_OK, Send(teGO_ONLINE, vHandle));
  SetEvent(hRelease);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hDone, 5000));
  CloseHandle(hDone);
}

}  // namespace
}  // namespace qxtest
