// DtmMessage: the message table, Broadcast to channels and controls,
// progress through the gate with a slow or failing frame, the state-reached
// relay in order, the whole-device upload's refusals, the audit value texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dtm_test_support.h"

namespace qxdtmtest {
namespace {

using ::testing::ElementsAreArray;

CComVariant ProgressArray(std::vector<CComVariant> elements, UINT nDims = 1) {
  CComVariant v;
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(elements.size()), 0}, {1, 0}};
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = SafeArrayCreate(VT_VARIANT, nDims, bounds);
  for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
    LONG index[2] = {i, 0};
    SafeArrayPutElement(v.parray, index, &elements[i]);
  }
  return v;
}

CComVariant Progress(short percent, const wchar_t* text, bool show) {
  return ProgressArray({CComVariant(percent), CComVariant(text), CComVariant(show)});
}

class DtmMessageTest : public DtmTest {
 protected:
  void SetUp() override {
    DtmTest::SetUp();
    GiveEnvironment(false);
    base_->SetDTMState(dsRUNNING);
    Settle();
    log_->Clear();
  }
};

struct SMessageCase {
  const char* name;
  CComVariant id;
  CComVariant data;
  HRESULT expected;
  const char* frameCall;  // what the frame is to receive, or null for nothing
};

TEST_F(DtmMessageTest, EachIdOfTheTableAnswersAndActsAsItSays) {
  const SMessageCase cases[] = {
      {"4 does nothing", CComVariant(4u, VT_UI4), CComVariant(), S_OK, nullptr},
      {"an unknown id", CComVariant(9999u, VT_UI4), CComVariant(), S_FALSE, nullptr},
      {"below the state ids", CComVariant(63u, VT_UI4), CComVariant(), S_FALSE, nullptr},
      {"an id that is not a number", CComVariant(L"x"), CComVariant(), DISP_E_TYPEMISMATCH, nullptr},
      {"16 takes any text", CComVariant(16u, VT_UI4), CComVariant(5L), S_OK, "IDtmEvents::OnErrorMessage dtm1|5"},
      {"16 as a text id", CComVariant(L"16"), CComVariant(L"boom"), S_OK, "IDtmEvents::OnErrorMessage dtm1|boom"},
      {"10004 only a BSTR", CComVariant(10004u, VT_UI4), CComVariant(5L), E_UNEXPECTED, nullptr},
      {"10004 a null BSTR", CComVariant(10004u, VT_UI4), CComVariant(static_cast<BSTR>(nullptr)), S_OK,
       "IDtmEvents::OnErrorMessage dtm1|"},
      {"10004 is no format", CComVariant(10004u, VT_UI4), CComVariant(L"%s%n"), S_OK,
       "IDtmEvents::OnErrorMessage dtm1|%s%n"},
      {"17 tells the frame a control closed", CComVariant(17u, VT_UI4), CComVariant(L"inv-1"), S_OK,
       "IDtmEvents::OnApplicationClosed inv-1"},
      {"18 an unpackable record", CComVariant(L"18"), CComVariant(3L), E_FAIL, nullptr},
      {"2 needs a control key", CComVariant(2u, VT_UI4), CComVariant(3L), DISP_E_TYPEMISMATCH, nullptr},
      {"2 with a key", CComVariant(2u, VT_UI4), CComVariant(L"control1"), S_OK, nullptr},
      {"48 needs a flag", CComVariant(48u, VT_UI4), CComVariant(L"maybe"), DISP_E_TYPEMISMATCH, nullptr},
      {"52 needs a flag", CComVariant(52u, VT_UI4), CComVariant(L"maybe"), DISP_E_TYPEMISMATCH, nullptr},
      {"10005 must be an array", CComVariant(10005u, VT_UI4), CComVariant(5L), E_UNEXPECTED, nullptr},
      {"10005 needs three elements", CComVariant(10005u, VT_UI4),
       ProgressArray({CComVariant(short{5}), CComVariant(L"t")}), E_UNEXPECTED, nullptr},
      {"10005 one dimension", CComVariant(10005u, VT_UI4),
       ProgressArray({CComVariant(short{5}), CComVariant(L"t"), CComVariant(true)}, 2), E_UNEXPECTED, nullptr},
      {"10005 percent as I2", CComVariant(10005u, VT_UI4),
       ProgressArray({CComVariant(5L), CComVariant(L"t"), CComVariant(true)}), E_UNEXPECTED, nullptr},
      {"10005 text as BSTR", CComVariant(10005u, VT_UI4),
       ProgressArray({CComVariant(short{5}), CComVariant(5L), CComVariant(true)}), E_UNEXPECTED, nullptr},
      {"10005 show as BOOL", CComVariant(10005u, VT_UI4),
       ProgressArray({CComVariant(short{5}), CComVariant(L"t"), CComVariant(5L)}), E_UNEXPECTED, nullptr},
      {"10005 reports progress", CComVariant(10005u, VT_UI4), Progress(40, L"reading", false), S_OK,
       "IDtmEvents::OnProgress dtm1|reading|40|FALSE"},
  };
  for (const SMessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    EXPECT_EQ(c.expected, events_->DtmMessage(c.id, c.data));
    Settle();
    std::vector<std::string> frameCalls = FrameCalls();
    if (c.frameCall)
      EXPECT_THAT(frameCalls, ElementsAreArray({c.frameCall}));
    else
      EXPECT_TRUE(frameCalls.empty());
  }
}

TEST_F(DtmMessageTest, ProgressRecordOfTheChannelReachesTheFrame) {
  SProgressEvent record;
  record.m_bsText = L"scan";
  record.m_nPercent = 70;
  record.m_bRunning = true;
  CComVariant packed;
  ASSERT_TRUE(record.ToVariant(&packed));
  EXPECT_EQ(S_OK, Message(18, packed));
  dtm_->JoinWorkerThreads();
  EXPECT_EQ(1u, log_->Find("IDtmEvents::OnProgress").size());
  EXPECT_EQ("dtm1|scan|70|TRUE", log_->Find("IDtmEvents::OnProgress")[0].args);
}

// While the frame takes its time with one report, reports it may skip are
// dropped at once and one it may not skip waits 200 ms, then is dropped.
TEST_F(DtmMessageTest, ASlowFrameGetsTheFirstReportAndTheGateDropsWhatComesMeanwhile) {
  frame_->Peer().SetAnswer("IDtmEvents::OnProgress", {qxframe::EAnswer::kLate, 400});
  EXPECT_EQ(S_OK, dtm_->SendProgress(CComBSTR(L"one"), 10, VARIANT_TRUE));
  EXPECT_EQ(S_OK, dtm_->SendProgress(CComBSTR(L"two"), 20, VARIANT_TRUE));
  EXPECT_EQ(S_OK, dtm_->SendProgress(CComBSTR(L"three"), 30, VARIANT_TRUE));
  DWORD dwStart = GetTickCount();
  EXPECT_EQ(S_FALSE, dtm_->SendProgress(CComBSTR(L"four"), 40, VARIANT_FALSE));
  EXPECT_GE(GetTickCount() - dwStart, 150u);
  dtm_->JoinWorkerThreads();
  frame_->Peer().ResetAnswers();
  EXPECT_EQ(S_OK, dtm_->SendProgress(CComBSTR(L"five"), 50, VARIANT_TRUE));
  dtm_->JoinWorkerThreads();
  EXPECT_THAT(Calls(*log_, {"IDtmEvents::OnProgress"}),
              ElementsAreArray({"IDtmEvents::OnProgress dtm1|one|10|TRUE", "IDtmEvents::OnProgress dtm1|five|50|TRUE"}));
}

// A delivery the frame refuses, or that cannot reach the frame, still opens
// the gate: later reports are not held up or dropped.
TEST_F(DtmMessageTest, AFailedDeliveryOpensTheGateAgain) {
  frame_->Peer().SetAnswer("IDtmEvents::OnProgress", {qxframe::EAnswer::kFail, 0, E_FAIL});
  EXPECT_EQ(S_OK, dtm_->SendProgress(CComBSTR(L"lost"), 10, VARIANT_FALSE));
  dtm_->JoinWorkerThreads();
  frame_->Peer().ResetAnswers();
  frame_->Peer().Lack(__uuidof(IDtmEvents));
  EXPECT_EQ(S_OK, dtm_->SendProgress(CComBSTR(L"no sink"), 20, VARIANT_FALSE));
  dtm_->JoinWorkerThreads();
  frame_->Peer().ResetAnswers();
  // A closed gate would hold this report 200 ms and drop it (S_FALSE).
  EXPECT_EQ(S_OK, dtm_->SendProgress(CComBSTR(L"after"), 30, VARIANT_FALSE)) << "the gate was closed";
  dtm_->JoinWorkerThreads();
  EXPECT_THAT(Calls(*log_, {"IDtmEvents::OnProgress"}),
              ElementsAreArray({"IDtmEvents::OnProgress dtm1|lost|10|FALSE", "IDtmEvents::OnProgress dtm1|after|30|FALSE"}));
}

TEST_F(DtmMessageTest, ProgressNeedsTheFramesSink) {
  CComPtr<IqxFdtBaseDTM> second;
  ASSERT_EQ(S_OK, CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                              reinterpret_cast<void**>(&second)));
  EXPECT_EQ(E_FAIL, static_cast<CqxFFvovaDir*>(second.p)->SendProgress(CComBSTR(L"x"), 1, VARIANT_TRUE));
}

// The controls hear of the states in the order they were reached, also
// when they take their time with each.
TEST_F(DtmMessageTest, StateReachedMessagesReachTheControlsInOrder) {
  control_->Peer().SetAnswer("IqxFdtActiveX4::ActiveXMessage", {qxframe::EAnswer::kLate, 20});
  const DWORD ids[] = {64, 65, 66, 67, 66, 65, 68, 64};
  std::vector<std::string> expected;
  for (DWORD id : ids) {
    EXPECT_EQ(S_OK, Message(id, CComVariant(7L)));
    expected.push_back("IqxFdtActiveX4::ActiveXMessage UI4:10003|UI4:" + std::to_string(id));
  }
  dtm_->JoinWorkerThreads();
  EXPECT_THAT(Calls(*log_, {"IqxFdtActiveX4::ActiveXMessage"}), ElementsAreArray(expected));
  EXPECT_EQ(E_INVALIDARG, dtm_->OnStateReachedMessage(69));
}

// Channels first, then controls; a failing control does not hide the
// channels' message, and the failure comes back.
TEST_F(DtmMessageTest, BroadcastReachesChannelsThenControlsAndReturnsTheFailure) {
  EXPECT_EQ(S_OK, base_->Broadcast(CComVariant(9984u, VT_UI4), CComVariant(static_cast<LONG>(1031))));
  EXPECT_THAT(Calls(*log_, {"IqxFdtBaseChannel::ChannelMessage", "IqxFdtActiveX4::ActiveXMessage"}),
              ElementsAreArray({"IqxFdtBaseChannel::ChannelMessage UI4:9984|I4:1031",
                                "IqxFdtActiveX4::ActiveXMessage UI4:9984|I4:1031"}));
  log_->Clear();
  control_->Peer().SetAnswer("IqxFdtActiveX4::ActiveXMessage", {qxframe::EAnswer::kFail, 0, E_ACCESSDENIED});
  EXPECT_EQ(E_ACCESSDENIED, base_->Broadcast(CComVariant(10006u, VT_UI4), CComVariant(static_cast<LONG>(1))));
  EXPECT_EQ(1u, log_->Find("IqxFdtBaseChannel::ChannelMessage").size());
}

TEST_F(DtmMessageTest, UploadOfTheWholeDeviceNeedsOnlineAndStopsAtACancel) {
  base_->SetDTMState(dsCONFIGURED);
  base_->SetDTMState(dsCOMMUNICATIONSET);
  EXPECT_EQ(E_FAIL, Message(51, CComVariant()));
  EXPECT_EQ(S_OK, Message(48, CComVariant(true)));
  EXPECT_EQ(E_ABORT, Message(51, CComVariant()));
  base_->SetDTMState(dsGOINGONLINE);
  base_->SetDTMState(dsONLINE);
  EXPECT_EQ(E_ABORT, Message(51, CComVariant())) << "in any state until the flag is cleared";
  EXPECT_EQ(S_OK, Message(48, CComVariant(false)));
  frame_->Peer().SetAnswer("IFdtContainer::LockDataSet", {qxframe::EAnswer::kRefuse});
  EXPECT_EQ(E_FAIL, Message(51, CComVariant())) << "without the data-set lock";
  EXPECT_TRUE(log_->Find("IFdtContainer::UnlockDataSet").empty()) << "nothing to give back";
}

TEST(AuditValueText, ValuesBecomeTheirTexts) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct {
    CComVariant value;
    const wchar_t* text;
  } cases[] = {
      {CComVariant(), L"Not Initialized"},
      {CComVariant(L"a<b"), L"a<b"},  // plain: the audit trail escapes once
      {CComVariant(static_cast<LONG>(42)), L"42"},
      {CComVariant(true), L"-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::wstring(c.text), qxFDT_AuditValueText(c.value));
  CComVariant bytes;
  bytes.vt = VT_ARRAY | VT_UI1;
  SAFEARRAYBOUND bound = {3, 5};
  bytes.parray = SafeArrayCreate(VT_UI1, 1, &bound);
  for (LONG i = 0; i < 3; ++i) {
    LONG index = 5 + i;
    BYTE b = static_cast<BYTE>(i * 100);
    SafeArrayPutElement(bytes.parray, &index, &b);
  }
  EXPECT_EQ(L"[ 0 100 200 ]", qxFDT_AuditValueText(bytes));
  CComVariant mixed = ProgressArray({CComVariant(L"\"q\""), CComVariant(), CComVariant(short{3})});
  EXPECT_EQ(L"[ \"q\" Not Initialized 3 ]", qxFDT_AuditValueText(mixed));
  CComVariant longs;
  longs.vt = VT_ARRAY | VT_I4;
  SAFEARRAYBOUND two = {2, 0};
  longs.parray = SafeArrayCreate(VT_I4, 1, &two);
  EXPECT_EQ(L"[ unsupported type unsupported type ]", qxFDT_AuditValueText(longs));
  CoUninitialize();
}

}  // namespace
}  // namespace qxdtmtest
