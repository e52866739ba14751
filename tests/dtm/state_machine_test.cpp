// The DTM state machine: every transition of the table, for an FDT 1.2.0
// and an FDT 1.2.1 frame, with the side effects the frame, the controls and
// the DTM's own thread see, in their order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dtm_test_support.h"

namespace qxdtmtest {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

const std::vector<std::string> kObserved = {"IDtmEvents::OnOnlineStateChanged", "IqxFdtActiveX4::SetDTMState",
                                            "IDtmEvents2::OnStateChanged", "IqxFdtActiveX4::ActiveXMessage"};

// The error texts the frame got, without those of the DTM's own parameter
// definitions (its parameters have no device address, and it says so).
std::vector<std::string> ErrorTexts(qxframe::CCallLog& log) {
  std::vector<std::string> out;
  for (const std::string& call : Calls(log, {"IDtmEvents::OnErrorMessage", "IqxFdtActiveX4::ActiveXMessage"}))
    if (call.find("Init parameter") == std::string::npos) out.push_back(call);
  return out;
}

struct STransition {
  EqxFdtDtmState from;
  EqxFdtDtmState to;
};

// Every transition of the DTM's table.
const STransition kTransitions[] = {
    {dsUP, dsNEWCREATED},           {dsUP, dsEXISTINGCREATED},       {dsZOMBIE, dsNEWCREATED},
    {dsZOMBIE, dsEXISTINGCREATED},  {dsNEWCREATED, dsNEWENABLED},    {dsEXISTINGCREATED, dsRUNNING},
    {dsNEWENABLED, dsRUNNING},      {dsRUNNING, dsCONFIGURED},       {dsCONFIGURED, dsCOMMUNICATIONSET},
    {dsCOMMUNICATIONSET, dsGOINGONLINE}, {dsGOINGONLINE, dsONLINE},  {dsGOINGONLINE, dsCOMMUNICATIONSET},
    {dsONLINE, dsGOINGOFFLINE},     {dsGOINGOFFLINE, dsCOMMUNICATIONSET}, {dsGOINGOFFLINE, dsONLINE},
    {dsCOMMUNICATIONSET, dsCONFIGURED}, {dsDESTROYED, dsZOMBIE},     {dsNEWENABLED, dsZOMBIE},
    {dsCONFIGURED, dsZOMBIE},       {dsCONFIGURED, dsDESTROYED},
};

const char* Word(EqxFdtDtmState s) {
  switch (s) {
    case dsCOMMUNICATIONSET:
      return "communicationSet";
    case dsGOINGONLINE:
      return "goingOnline";
    case dsGOINGOFFLINE:
      return "goingOffline";
    case dsONLINE:
      return "online";
    default:
      return nullptr;
  }
}

int ReachedId(EqxFdtDtmState s) {
  switch (s) {
    case dsRUNNING:
      return 64;
    case dsCONFIGURED:
      return 65;
    case dsCOMMUNICATIONSET:
      return 66;
    case dsONLINE:
      return 67;
    case dsDESTROYED:
      return 68;
    default:
      return 0;
  }
}

// What the frame and the controls are to see for one transition, in the
// order it is sent.
std::vector<std::string> Expected(const STransition& t, bool bFdt121) {
  std::vector<std::string> out;
  const bool bEnter = t.from != dsONLINE && t.to == dsONLINE;
  const bool bLeave = t.from == dsONLINE && t.to != dsONLINE;
  if (!bFdt121 && (bEnter || bLeave))
    out.push_back(std::string("IDtmEvents::OnOnlineStateChanged dtm1|") + (bEnter ? "TRUE" : "FALSE"));
  out.push_back("IqxFdtActiveX4::SetDTMState " + std::to_string(static_cast<int>(t.to)));
  if (bFdt121 && Word(t.from) && Word(t.to))
    out.push_back(std::string("IDtmEvents2::OnStateChanged dtm1|") + qxframe::Narrow(CComBSTR(qxFDT_StateTransitionDocument(
                                                                        qxFDT_CommunicationStateWord(t.from),
                                                                        qxFDT_CommunicationStateWord(t.to))
                                                                        .c_str())));
  if (ReachedId(t.to)) out.push_back("IqxFdtActiveX4::ActiveXMessage UI4:10003|UI4:" + std::to_string(ReachedId(t.to)));
  return out;
}

class StateMachineTest : public DtmTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Puts the DTM into the state through the states that lead there, then
  // lets every delivery end and forgets the log.
  void Reach(EqxFdtDtmState s) {
    if (s == dsONLINE || s == dsGOINGOFFLINE) {
      base_->SetDTMState(dsGOINGONLINE);
      base_->SetDTMState(dsONLINE);
    }
    base_->SetDTMState(s);
    Settle();
    log_->Clear();
  }
  // The side effects as they arrived. The online notice goes out through the
  // DTM thread before the controls are told, which happens on the caller's
  // thread, so the frame may hear it before or after them; whatever is sent
  // after the controls were told arrives after them, in its order.
  std::vector<std::string> Observed() {
    std::vector<std::string> calls = Calls(*log_, kObserved);
    if (calls.size() < 2 || calls[0].rfind("IqxFdtActiveX4::SetDTMState", 0) != 0 ||
        calls[1].rfind("IDtmEvents::OnOnlineStateChanged", 0) != 0)
      return calls;
    std::vector<std::string> inSentOrder = {calls[1], calls[0]};
    inSentOrder.insert(inSentOrder.end(), calls.begin() + 2, calls.end());
    return inSentOrder;
  }
  bool TransitionEventSet() { return WaitForSingleObject(dtm_->m_hTransitionEvent, 0) == WAIT_OBJECT_0; }
};

TEST_P(StateMachineTest, EveryTransitionHasItsSideEffectsInOrder) {
  const bool bFdt121 = GetParam();
  GiveEnvironment(bFdt121);
  for (const STransition& t : kTransitions) {
    SCOPED_TRACE(std::to_string(t.from) + " -> " + std::to_string(t.to));
    Reach(t.from);
    const bool bEventBefore = TransitionEventSet();
    ASSERT_EQ(S_OK, base_->SetDTMState(t.to));
    Settle();
    EqxFdtDtmState now = dsNOTHING;
    EXPECT_EQ(S_OK, base_->GetDTMState(&now));
    EXPECT_EQ(t.to, now);
    EXPECT_THAT(Observed(), ElementsAreArray(Expected(t, bFdt121)));
    EXPECT_EQ(t.to == dsONLINE, dtm_->GetParameterUpdatePeriod() != 0);
    if (t.to == dsCOMMUNICATIONSET || t.to == dsONLINE)
      EXPECT_TRUE(TransitionEventSet());
    else if (t.to == dsGOINGONLINE || t.to == dsGOINGOFFLINE)
      EXPECT_FALSE(TransitionEventSet());
    else
      EXPECT_EQ(bEventBefore, TransitionEventSet());
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, StateMachineTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fdt121" : "Fdt120"; });

TEST_F(DtmTest, FinalConstructLeavesTheDtmUpWithItsLanguageAndParameters) {
  EqxFdtDtmState state = dsNOTHING;
  EXPECT_EQ(S_OK, base_->GetDTMState(&state));
  EXPECT_EQ(dsUP, state);
  LONG language = 0;
  EXPECT_EQ(S_OK, base_->GetCurLanguageId(&language));
  EXPECT_EQ(0x400, language);
  CComQIPtr<IqxFdtParameterInfo> info(base_);
  CComVariant count;
  EXPECT_EQ(S_OK, info->GetParameterCount(&count));
  EXPECT_EQ(VT_UI4, count.vt);
  EXPECT_EQ(9u, count.ulVal);
  EXPECT_EQ(E_INVALIDARG, base_->GetDTMState(nullptr));
  EXPECT_EQ(E_INVALIDARG, base_->GetCurLanguageId(nullptr));
  EXPECT_EQ(E_INVALIDARG, base_->GetSystemTag(nullptr));
  CComPtr<IUnknown> container;
  EXPECT_FALSE(dtm_->GetContainer(&container)) << "no container before the environment";
}

TEST_F(DtmTest, TheSameStateAgainRunsItsSideEffectsAgain) {
  GiveEnvironment(false);
  base_->SetDTMState(dsRUNNING);
  base_->SetDTMState(dsCONFIGURED);
  Settle();
  log_->Clear();
  EXPECT_EQ(S_OK, base_->SetDTMState(dsCONFIGURED));
  Settle();
  EXPECT_THAT(Calls(*log_, kObserved),
              ElementsAreArray({"IqxFdtActiveX4::SetDTMState 8", "IqxFdtActiveX4::ActiveXMessage UI4:10003|UI4:65"}));
}

// Texts reported before the DTM first runs reach the frame when it does, in
// order and before the controls hear of the state; a second run delivers none.
TEST_F(DtmTest, ErrorsCollectedBeforeRunningAreDeliveredInOrderOnce) {
  dtm_->OnError("first %d", 1);
  GiveEnvironment(false);
  ASSERT_EQ(S_OK, Message(16, CComVariant(L"second")));
  ASSERT_EQ(S_OK, Message(10004, CComVariant(L"third")));
  Settle();
  EXPECT_TRUE(log_->Find("IDtmEvents::OnErrorMessage").empty()) << "nothing before dsRUNNING";
  base_->SetDTMState(dsRUNNING);
  Settle();
  EXPECT_THAT(ErrorTexts(*log_),
              ElementsAreArray({"IDtmEvents::OnErrorMessage dtm1|first 1", "IDtmEvents::OnErrorMessage dtm1|second",
                                "IDtmEvents::OnErrorMessage dtm1|third",
                                "IqxFdtActiveX4::ActiveXMessage UI4:10003|UI4:64"}));
  // After a release and a new environment the DTM runs again: nothing is
  // delivered twice, and a new text goes to the frame at once.
  base_->SetDTMState(dsZOMBIE);
  base_->SetDTMState(dsNEWCREATED);
  base_->SetDTMState(dsNEWENABLED);
  Settle();
  log_->Clear();
  base_->SetDTMState(dsRUNNING);
  Settle();
  EXPECT_TRUE(log_->Find("IDtmEvents::OnErrorMessage").empty());
  dtm_->OnError("%s", "now");
  Settle();
  EXPECT_EQ(1u, log_->Find("IDtmEvents::OnErrorMessage").size());
}

// An error text is cut at 4095 bytes, never inside a character.
TEST_F(DtmTest, ALongErrorTextIsCutAtACharacter) {
  GiveEnvironment(false);
  base_->SetDTMState(dsRUNNING);
  Settle();
  log_->Clear();
  std::string text(3000, 'a');
  for (int i = 0; i < 600; ++i) text += "\xC3\xA9";  // é, two bytes each
  dtm_->OnError("%s", text.c_str());
  Settle();
  auto calls = log_->Find("IDtmEvents::OnErrorMessage");
  ASSERT_EQ(1u, calls.size());
  std::string delivered = calls[0].args.substr(5);  // after "dtm1|"
  EXPECT_EQ(4094u, delivered.size());
  EXPECT_EQ(text.substr(0, 4094), delivered);
}

// A late "communication enabled" from a channel, after the connection
// failed or while going offline, does not put the DTM online.
TEST_F(DtmTest, OnlineIsEnteredOnlyFromGoingOnlineOrAFailedDisconnection) {
  GiveEnvironment(false);
  const EqxFdtDtmState refused[] = {dsUP, dsNEWENABLED, dsRUNNING, dsCONFIGURED, dsCOMMUNICATIONSET};
  for (EqxFdtDtmState from : refused) {
    base_->SetDTMState(from);
    Settle();
    log_->Clear();
    EXPECT_EQ(S_FALSE, base_->SetDTMState(dsONLINE));
    EqxFdtDtmState now = dsNOTHING;
    base_->GetDTMState(&now);
    EXPECT_EQ(from, now);
    EXPECT_TRUE(log_->Find("IqxFdtActiveX4::SetDTMState").empty());
    EXPECT_EQ(0u, dtm_->GetParameterUpdatePeriod());
  }
}

// Going online and offline as the DTM thread runs them: it enables the
// channel through the channel container and queues it "communication
// enabled"; the channel's worker (played by the test) then puts the DTM
// online and the refresh runs. Going offline ends the channel's
// communication and stops the refresh. A channel that refuses leaves the DTM
// offline; the sender's handle is signalled either way.
TEST_F(DtmTest, GoingOnlineAndOfflineDrivesTheChannelThroughTheThread) {
  GiveEnvironment(false);
  base_->SetDTMState(dsRUNNING);
  base_->SetDTMState(dsCONFIGURED);
  base_->SetDTMState(dsCOMMUNICATIONSET);
  Settle();
  const std::vector<std::string> kChannel = {"IqxFdtBaseChannel::EnableCommunication",
                                             "IqxFdtBaseChannel::PostChannelMessage",
                                             "IqxFdtBaseChannel::EndCommunication"};
  auto goOnline = [&]() {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CComVariant handle;
    handle.vt = VT_UI8;
    handle.ullVal = reinterpret_cast<UINT_PTR>(done);
    EXPECT_EQ(S_OK, dtm_->SendThreadEvent(10, handle));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 5000));
    CloseHandle(done);
    EqxFdtDtmState now = dsNOTHING;
    base_->GetDTMState(&now);
    return now;
  };
  log_->Clear();
  EXPECT_EQ(dsGOINGONLINE, goOnline());
  EXPECT_THAT(Calls(*log_, kChannel), ElementsAreArray({"IqxFdtBaseChannel::EnableCommunication ",
                                                        "IqxFdtBaseChannel::PostChannelMessage UI4:9986|EMPTY"}));
  ASSERT_EQ(S_OK, base_->SetDTMState(dsONLINE));
  EXPECT_EQ(100u, dtm_->GetParameterUpdatePeriod());
  Settle();
  EXPECT_THAT(Calls(*log_, {"IDtmEvents::OnOnlineStateChanged"}),
              ElementsAreArray({"IDtmEvents::OnOnlineStateChanged dtm1|TRUE"}));

  log_->Clear();
  ASSERT_EQ(S_OK, dtm_->SendThreadEvent(11, CComVariant()));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(dtm_->m_hTransitionEvent, 5000));
  Settle();
  EqxFdtDtmState now = dsNOTHING;
  base_->GetDTMState(&now);
  EXPECT_EQ(dsCOMMUNICATIONSET, now);
  EXPECT_EQ(0u, dtm_->GetParameterUpdatePeriod());
  EXPECT_THAT(Calls(*log_, kChannel), ElementsAreArray({"IqxFdtBaseChannel::EndCommunication "}));
  EXPECT_THAT(Calls(*log_, {"IDtmEvents::OnOnlineStateChanged"}),
              ElementsAreArray({"IDtmEvents::OnOnlineStateChanged dtm1|FALSE"}));

  log_->Clear();
  channel_->Peer().SetAnswer("IqxFdtBaseChannel::EnableCommunication", {qxframe::EAnswer::kFail, 0, E_FAIL});
  EXPECT_EQ(dsCOMMUNICATIONSET, goOnline());
  EXPECT_THAT(Calls(*log_, kChannel), ElementsAreArray({"IqxFdtBaseChannel::EnableCommunication "}));
  EXPECT_EQ(0u, dtm_->GetParameterUpdatePeriod());
}

TEST_F(DtmTest, StateTransitionDocumentOnlyForA121FrameWithItsSinkAndCommunicationStates) {
  GiveEnvironment(false);
  EXPECT_EQ(E_UNEXPECTED, base_->DtmStateTransitionEvent(dsONLINE, dsGOINGONLINE));
  dtm_->m_vsFdtFrameVersion = vsFDT_1_2_1;
  EXPECT_EQ(E_UNEXPECTED, base_->DtmStateTransitionEvent(dsONLINE, dsGOINGONLINE)) << "no second sink yet";
  {
    std::lock_guard<std::mutex> g(dtm_->m_lockFrame);
    dtm_->m_spEvent2Sink = CComQIPtr<IDtmEvents2>(frame_->Container());
  }
  EXPECT_EQ(S_FALSE, base_->DtmStateTransitionEvent(dsCONFIGURED, dsCOMMUNICATIONSET));
  Settle();
  EXPECT_TRUE(log_->Find("IDtmEvents2::OnStateChanged").empty());
  EXPECT_EQ(S_OK, base_->DtmStateTransitionEvent(dsONLINE, dsGOINGONLINE));
  Settle();
  auto calls = log_->Find("IDtmEvents2::OnStateChanged");
  ASSERT_EQ(1u, calls.size());
  EXPECT_THAT(calls[0].args, HasSubstr("<PreviousState fdt:dtmStateMachine=\"goingOnline\" />"));
  EXPECT_THAT(calls[0].args, HasSubstr("<CurrentState fdt:dtmStateMachine=\"online\" />"));
}

}  // namespace
}  // namespace qxdtmtest
