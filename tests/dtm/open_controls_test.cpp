// The list of open controls: registration with its start messages, audit
// entries and failures, SetActiveX, the fan-out (also when a control's
// answer changes the list), the data-set lock, the frame's requests and the
// user messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dtm_test_support.h"
#include "support/build_paths.h"

namespace qxdtmtest {
namespace {

// A control that, on its first message, unregisters another control and
// registers a new one; every message it gets is counted by name.
class ATL_NO_VTABLE CListChangingControl : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                           public ATL::IDispatchImpl<IqxFdtActiveX4> {
 public:
  BEGIN_COM_MAP(CListChangingControl)
    COM_INTERFACE_ENTRY(IqxFdtActiveX4)
  END_COM_MAP()

  STDMETHOD(SetDTMState)(EqxFdtDtmState) override { return S_OK; }
  STDMETHOD(ActiveX_Initialize)(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(ActiveX_Release)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(EnablePrivateDialogs)(BOOL) override { return E_NOTIMPL; }
  STDMETHOD(GetAxStatus)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(SetAxStatus)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(ErrorDevParResponse)(VARIANT, BSTR, VARIANT) override { return S_OK; }
  STDMETHOD(ActiveXMessage)(VARIANT vId, VARIANT) override {
    if (vId.vt != VT_UI4 || vId.ulVal != 1) return S_OK;  // the start messages of a registration
    m_pHeard->push_back(m_name);
    if (m_pManagement) {
      IqxFdtActiveXManagement* p = m_pManagement;
      m_pManagement = nullptr;
      p->UnregisterActiveX(CComBSTR(m_remove.c_str()));
      if (m_pAdd) p->RegisterActiveX(CComBSTR(m_addId.c_str()), m_pAdd, 0);
    }
    return S_OK;
  }

  std::string m_name;
  std::vector<std::string>* m_pHeard = nullptr;
  IqxFdtActiveXManagement* m_pManagement = nullptr;
  std::wstring m_remove;
  IUnknown* m_pAdd = nullptr;
  std::wstring m_addId = L"added";
};

CComPtr<IUnknown> MakeControl(const std::string& name, std::vector<std::string>* heard,
                              ATL::CComObject<CListChangingControl>** ppObject) {
  ATL::CComObject<CListChangingControl>* p = nullptr;
  EXPECT_EQ(S_OK, ATL::CComObject<CListChangingControl>::CreateInstance(&p));
  p->m_name = name;
  p->m_pHeard = heard;
  *ppObject = p;
  return CComPtr<IUnknown>(p->GetUnknown());
}

// The first control's answer removes "b" and registers a new control, under
// a new invoke id or under "b" again: neither the removed nor the new one
// hears this message; the next message reaches the list as it is then.
TEST_F(DtmTest, AControlRemovedOrAddedDuringTheFanOutIsNotCalledInIt) {
  struct {
    const wchar_t* addedId;
    std::vector<std::string> next;
  } const cases[] = {{L"added", {"a", "c", "added"}}, {L"b", {"a", "c", "added"}}};
  CComQIPtr<IqxFdtActiveXManagement> management(base_);
  CComQIPtr<IqxFdtActiveXContainer> container(base_);
  ASSERT_EQ(S_OK, management->UnregisterActiveX(CComBSTR(L"control1")));
  for (const auto& c : cases) {
    std::vector<std::string> heard;
    ATL::CComObject<CListChangingControl>* first = nullptr;
    ATL::CComObject<CListChangingControl>* other = nullptr;
    CComPtr<IUnknown> spA = MakeControl("a", &heard, &first);
    CComPtr<IUnknown> spB = MakeControl("b", &heard, &other);
    CComPtr<IUnknown> spC = MakeControl("c", &heard, &other);
    CComPtr<IUnknown> spAdded = MakeControl("added", &heard, &other);
    first->m_pManagement = management;
    first->m_remove = L"b";
    first->m_pAdd = spAdded;
    first->m_addId = c.addedId;
    ASSERT_EQ(S_OK, management->RegisterActiveX(CComBSTR(L"a"), spA, 0));
    ASSERT_EQ(S_OK, management->RegisterActiveX(CComBSTR(L"b"), spB, 0));
    ASSERT_EQ(S_OK, management->RegisterActiveX(CComBSTR(L"c"), spC, 0));
    ASSERT_EQ(S_OK, container->FireActiveXMessage(CComVariant(1u, VT_UI4), CComVariant()));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), heard);
    heard.clear();
    ASSERT_EQ(S_OK, container->FireActiveXMessage(CComVariant(1u, VT_UI4), CComVariant()));
    EXPECT_EQ(c.next, heard);
    for (const wchar_t* id : {L"a", L"c", c.addedId}) management->UnregisterActiveX(CComBSTR(id));
  }
}

}  // namespace
}  // namespace qxdtmtest

namespace qxdtmtest {
namespace {

std::string CallOf(int id) {
  return "<?xml version=\"1.0\"?> <FDT \txmlns\t\t=\"x-schema:DTMFunctionCallSchema.xml\" "
         "\txmlns:func\t=\"x-schema:DTMFunctionsSchema.xml\" \txmlns:appId\t=\"x-schema:FDTApplicationIdSchema.xml\" "
         "\txmlns:ops\t=\"x-schema:FDTOperationPhaseSchema.xml\"> \t<FDTFunctionCall func:functionId=\"" +
         std::to_string(id) + "\"/> </FDT>";
}

class OpenControlsTest : public DtmTest {
 protected:
  void Run() {
    GiveEnvironment(false);
    ASSERT_EQ(S_OK, base_->SetDTMState(dsRUNNING));
    ASSERT_EQ(S_OK, dtm_->CheckUserLevel(CComVariant(L"operator")));
    Settle();
    management_ = CComQIPtr<IqxFdtActiveXManagement>(base_);
    container_ = CComQIPtr<IqxFdtActiveXContainer>(base_);
    log_->Clear();
  }
  // A stand-in control of its own name, opened for a function (0: none).
  qxframe::CStandInControl& Open(const std::string& who, const wchar_t* invokeId, int functionId, DWORD mode = 0) {
    controls_.push_back(std::make_unique<qxframe::CStandInControl>(log_, who));
    if (functionId) controls_.back()->SetFunctionCall(qx::Utf8ToWide(CallOf(functionId)));
    EXPECT_EQ(S_OK, management_->RegisterActiveX(CComBSTR(invokeId), controls_.back()->Object(), mode));
    return *controls_.back();
  }
  std::vector<std::string> CallsOf(const std::string& who) {
    std::vector<std::string> out;
    for (const qxframe::SCallEntry& e : log_->Entries())
      if (e.who == who) out.push_back(Entry(e));
    return out;
  }
  DWORD OpenCount() {
    DWORD count = 0;
    EXPECT_EQ(S_OK, dtm_->GetDynActiveXCount(&count));
    return count;
  }
  void TearDown() override {
    for (const wchar_t* id : {L"c2", L"c3", L"c4"}) management_->UnregisterActiveX(CComBSTR(id));
    management_.Release();
    container_.Release();
    DtmTest::TearDown();
    controls_.clear();
  }

  CComPtr<IqxFdtActiveXManagement> management_;
  CComPtr<IqxFdtActiveXContainer> container_;
  std::vector<std::unique_ptr<qxframe::CStandInControl>> controls_;
};

// The frame's container, the function call, the state and the start
// messages in that order, then what the DTM sends on the registration.
TEST_F(OpenControlsTest, ARegisteredControlGetsItsStartMessagesInOrder) {
  Run();
  Open("c2", L"c2", 3);
  EXPECT_EQ((std::vector<std::string>{
                "IqxFdtActiveXInfo::SetContainer container",
                "IqxFdtActiveXInfo::GetActiveXInformation I4:1",
                "IqxFdtActiveX4::SetDTMState 7",
                "IqxFdtActiveX4::ActiveXMessage UI4:9996|BSTR:",
                "IqxFdtActiveX4::ActiveXMessage UI4:9988|UI4:2",
                "IqxFdtActiveX4::ActiveXMessage UI4:9995|BSTR:" + qxtest::SourceDir() +
                    "/vovadir/module/res/TRANSLATION/",
                "IqxFdtActiveX4::ActiveXMessage UI4:9984|I4:1024",
                "IqxFdtActiveX4::ActiveXMessage UI4:9998|BOOL:0",
                "IqxFdtActiveX4::ActiveXMessage I4:9999|UI2:0",
                "IqxFdtActiveXInfo::GetActiveXInformation UI4:32",
            }),
            CallsOf("c2"));
  EXPECT_EQ(1u, log_->Find("IFdtContainer::LockDataSet").size());
  EXPECT_EQ(L"dtm1", frame_->LockHolder());
}

TEST_F(OpenControlsTest, ADuplicateInvokeIdKeepsTheFirstAndTheNewControlStillStarts) {
  Run();
  Open("c2", L"c2", 3);
  log_->Clear();
  Open("again", L"c2", 3);
  EXPECT_EQ(2u, OpenCount()) << "control1 and the first c2";
  EXPECT_EQ(1u, log_->Find("IqxFdtActiveX4::SetDTMState", "again").size());
  EXPECT_EQ(5u, log_->Find("IqxFdtActiveX4::ActiveXMessage", "again").size()) << "unlisted, it misses the fan-out";
  EXPECT_TRUE(log_->Find("IFdtContainer::LockDataSet").empty()) << "the refused entry takes no share";
  EXPECT_EQ(1, dtm_->GetLockCount());
}

TEST_F(OpenControlsTest, EveryControlHearsAMessageAndTheLastFailureIsAnswered) {
  Run();
  Open("c2", L"c2", 0);
  Open("c3", L"c3", 0).Peer().SetAnswer("IqxFdtActiveX4::ActiveXMessage", {qxframe::EAnswer::kFail, 0, E_ABORT});
  Open("c4", L"c4", 0);
  log_->Clear();
  EXPECT_EQ(E_ABORT, container_->FireActiveXMessage(CComVariant(10001u, VT_UI4), CComVariant(7u, VT_UI4)));
  EXPECT_EQ((std::vector<std::string>{"control", "c2", "c3", "c4"}), [&] {
    std::vector<std::string> who;
    for (const auto& e : log_->Find("IqxFdtActiveX4::ActiveXMessage")) who.push_back(e.who);
    return who;
  }());
}

// A device error reaches every control with its parameter id, its value
// and the error text; the last failing control's answer is returned.
TEST_F(OpenControlsTest, EveryControlHearsADeviceErrorWithItsText) {
  Run();
  Open("c2", L"c2", 0).Peer().SetAnswer("IqxFdtActiveX4::ErrorDevParResponse", {qxframe::EAnswer::kFail, 0, E_ABORT});
  Open("c3", L"c3", 0);
  log_->Clear();
  EXPECT_EQ(E_ABORT, container_->FireErrorDevParResponse(CComVariant(1003u, VT_UI4), CComVariant(7),
                                                         CComBSTR(L"Value out of range")));
  const auto heard = log_->Find("IqxFdtActiveX4::ErrorDevParResponse");
  ASSERT_EQ(3u, heard.size());
  for (const auto& e : heard) EXPECT_EQ("UI4:1003|I4:7|Value out of range", e.args) << e.who;
}

TEST_F(OpenControlsTest, AControlWithoutItsToolkitInterfaceIsListedButHearsNothing) {
  Run();
  controls_.push_back(std::make_unique<qxframe::CStandInControl>(log_, "mute"));
  controls_.back()->Peer().Lack(__uuidof(IqxFdtActiveX4));
  ASSERT_EQ(S_OK, management_->RegisterActiveX(CComBSTR(L"c2"), controls_.back()->Object(), 0));
  Open("c3", L"c3", 0);
  log_->Clear();
  EXPECT_EQ(3u, OpenCount());
  EXPECT_EQ(S_OK, container_->FireSetDTMState(dsCONFIGURED));
  EXPECT_EQ((std::vector<std::string>{"IqxFdtActiveX4::SetDTMState 8"}), CallsOf("c3"));
  EXPECT_TRUE(CallsOf("mute").empty());
}

// Each lock-taking control holds one share: the lock goes with the last,
// a refused duplicate or an unknown invoke id changes nothing, the count
// never drops below 0.
TEST_F(OpenControlsTest, TheDataSetLockIsHeldWhileALockTakingControlIsOpen) {
  Run();
  Open("c2", L"c2", 3);
  Open("c3", L"c3", 2);
  Open("dup", L"c2", 3);
  EXPECT_EQ(2, dtm_->GetLockCount());
  ASSERT_EQ(S_OK, management_->UnregisterActiveX(CComBSTR(L"c2")));
  EXPECT_EQ(L"dtm1", frame_->LockHolder());
  EXPECT_TRUE(log_->Find("IFdtContainer::UnlockDataSet").empty());
  for (const wchar_t* id : {L"c2", L"nobody", L"c3", L"c3"}) ASSERT_EQ(S_OK, management_->UnregisterActiveX(CComBSTR(id)));
  // All shares held one count of the DTM's lock; the data set is new and
  // transient, so the frame's unlock waits for its first save.
  EXPECT_EQ(0u, dtm_->m_dwDatasetLockCount.load());
  EXPECT_TRUE(dtm_->m_bUnlockPending.load());
  EXPECT_EQ(L"dtm1", frame_->LockHolder());
  EXPECT_EQ(0, dtm_->GetLockCount());
  dtm_->UnLockDataSet(3);
  EXPECT_EQ(0, dtm_->GetLockCount());
  EXPECT_EQ(0u, dtm_->m_dwDatasetLockCount.load());
}

// Another client has the data set: the controls show it read-only, and the
// share is given back without an unlock.
TEST_F(OpenControlsTest, ALockHeldElsewhereMakesTheControlsReadOnly) {
  Run();
  frame_->Peer().SetAnswer("IFdtContainer::LockDataSet", {qxframe::EAnswer::kRefuse});
  Open("c2", L"c2", 3);
  bool readOnly = false;
  for (const auto& e : log_->Find("IqxFdtActiveX4::ActiveXMessage", "control"))
    readOnly = readOnly || e.args == "UI4:9993|BOOL:0";
  EXPECT_TRUE(readOnly);
  ASSERT_EQ(S_OK, management_->UnregisterActiveX(CComBSTR(L"c2")));
  EXPECT_TRUE(log_->Find("IFdtContainer::UnlockDataSet").empty());
  EXPECT_EQ(0, dtm_->GetLockCount());
  EXPECT_EQ(0u, dtm_->m_dwFunctionLockCount.load());
}

// While a control is open and another client holds the data set, the DTM
// asks the frame again as soon as that client gives it up, and the
// controls may edit.
TEST_F(OpenControlsTest, AnOpenControlGetsTheLockWhenAnotherClientGivesItUp) {
  Run();
  ASSERT_EQ(S_OK, CComQIPtr<IFdtEvents>(base_)->OnLockDataSet(CComBSTR(L"dtm1"), CComBSTR(L"other")));
  Open("c2", L"c2", 3);
  Open("c3", L"c3", 3);
  EXPECT_EQ(1u, dtm_->m_dwFunctionLockCount.load()) << "all shares hold one function lock";
  EXPECT_FALSE(dtm_->m_bDataSetLocked);
  log_->Clear();
  VARIANT_BOOL result = VARIANT_FALSE;
  ASSERT_EQ(S_OK, CComQIPtr<IFdtEvents>(base_)->OnUnlockDataSet(CComBSTR(L"dtm1"), CComBSTR(L"other"), &result));
  EXPECT_TRUE(result);
  EXPECT_EQ(1u, log_->Find("IFdtContainer::LockDataSet").size());
  EXPECT_TRUE(dtm_->m_bDataSetLocked);
  bool editable = false;
  for (const auto& e : log_->Find("IqxFdtActiveX4::ActiveXMessage", "c2")) editable = editable || e.args == "UI4:9993|BOOL:1";
  EXPECT_TRUE(editable);
  for (const wchar_t* id : {L"c2", L"c3"}) ASSERT_EQ(S_OK, management_->UnregisterActiveX(CComBSTR(id)));
  EXPECT_EQ(0u, dtm_->m_dwFunctionLockCount.load());
  EXPECT_EQ(0, dtm_->GetLockCount());
}

// The three ways of SetActiveX, in turn: a control registers (a refused
// registration still answers S_OK), an invoke id alone unregisters, and
// neither asks whether the data set may be edited: the controls hear
// 9993 FALSE only when the DTM cannot have the lock, and a lock the frame
// granted for the question alone goes back at once.
TEST_F(OpenControlsTest, SetActiveXRegistersUnregistersOrTellsWhetherTheDataSetIsEditable) {
  struct Case {
    const char* what;
    bool refuseLock;              // the frame refuses its lock
    const wchar_t* invokeId;
    const char* functionCall;     // the control's function call; null: no control
    DWORD open;                   // listed controls afterwards (control1 included)
    bool readOnly;                // control1 heard 9993 FALSE
    size_t frameLocks, frameUnlocks;
    bool dtmHolds;                // the DTM holds the lock afterwards
  };
  const std::string call3 = CallOf(3);
  const Case cases[] = {
      {"neither, the frame grants", false, L"", nullptr, 1, false, 1, 1, false},
      {"neither, the frame refuses", true, L"", nullptr, 1, true, 1, 0, false},
      {"register", false, L"c2", call3.c_str(), 2, false, 1, 0, true},
      {"neither, the DTM holds the lock", false, L"", nullptr, 2, false, 0, 0, true},
      {"register, unreadable call", false, L"c3", "<not a function call", 2, false, 0, 0, true},
      {"unregister", false, L"c2", nullptr, 1, false, 0, 1, false},
      {"unregister, unknown", false, L"c2", nullptr, 1, false, 0, 0, false},
  };
  Run();
  ASSERT_EQ(S_OK, base_->SetDTMState(dsCONFIGURED));
  ASSERT_EQ(S_OK, dtm_->SetStorageState(0));  // a saved data set: the last unlock goes back at once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame_->Peer().ResetAnswers();
    if (c.refuseLock) frame_->Peer().SetAnswer("IFdtContainer::LockDataSet", {qxframe::EAnswer::kRefuse});
    log_->Clear();
    IUnknown* pControl = nullptr;
    if (c.functionCall) {
      controls_.push_back(std::make_unique<qxframe::CStandInControl>(log_, "new"));
      controls_.back()->SetFunctionCall(qx::Utf8ToWide(c.functionCall));
      pControl = controls_.back()->Object();
    }
    EXPECT_EQ(S_OK, container_->SetActiveX(CComBSTR(c.invokeId), pControl));
    EXPECT_EQ(c.open, OpenCount());
    bool readOnly = false;
    for (const auto& e : log_->Find("IqxFdtActiveX4::ActiveXMessage", "control"))
      readOnly = readOnly || e.args == "UI4:9993|BOOL:0";
    EXPECT_EQ(c.readOnly, readOnly);
    EXPECT_EQ(c.frameLocks, log_->Find("IFdtContainer::LockDataSet").size());
    EXPECT_EQ(c.frameUnlocks, log_->Find("IFdtContainer::UnlockDataSet").size());
    EXPECT_EQ(c.dtmHolds, dtm_->m_bDataSetLocked.load());
    EXPECT_EQ(c.dtmHolds ? L"dtm1" : L"", frame_->LockHolder());
    EXPECT_EQ(c.dtmHolds ? 1u : 0u, dtm_->m_dwDatasetLockCount.load()) << "only the open control's lock stays";
  }
}

// Registration stops at an unreadable function call (nothing listed), at a
// failing state or start message (returned; the later messages are not
// sent), and a control without its information interface learns the
// frame's schema path first.
TEST_F(OpenControlsTest, RegistrationStopsAtTheFirstFailure) {
  struct Case {
    const char* what;
    const char* functionCall;
    bool lacksInfo;
    const char* failing;  // the control fails this call
    HRESULT result;
    bool listed;
    std::vector<std::string> calls;  // the control's IqxFdtActiveX4 calls
  };
  const std::string schemaPath =
      "IqxFdtActiveX4::ActiveXMessage UI4:9992|BSTR:" + qxtest::SourceDir() + "/tests/schemas";
  const std::string call3 = CallOf(3);
  const Case cases[] = {
      {"unreadable function call", "<FDT><FDTFunctionCall/>", false, nullptr, S_FALSE, false, {}},
      {"a failing state", call3.c_str(), false, "IqxFdtActiveX4::SetDTMState", E_ABORT, true,
       {"IqxFdtActiveX4::SetDTMState 7"}},
      {"a failing start message", call3.c_str(), false, "IqxFdtActiveX4::ActiveXMessage", E_ABORT, true,
       {"IqxFdtActiveX4::SetDTMState 7", "IqxFdtActiveX4::ActiveXMessage UI4:9996|BSTR:"}},
      {"no information interface", "", true, nullptr, S_OK, true,
       {"IqxFdtActiveX4::SetDTMState 7", schemaPath, "IqxFdtActiveX4::ActiveXMessage UI4:9996|BSTR:"}},
      {"no information interface, the schema path fails", "", true, "IqxFdtActiveX4::ActiveXMessage", E_ABORT, true,
       {"IqxFdtActiveX4::SetDTMState 7", schemaPath}},
  };
  Run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_->Clear();
    controls_.push_back(std::make_unique<qxframe::CStandInControl>(log_, "c2"));
    qxframe::CStandInControl& control = *controls_.back();
    control.SetFunctionCall(qx::Utf8ToWide(c.functionCall));
    if (c.lacksInfo) control.Peer().Lack(__uuidof(IqxFdtActiveXInfo));
    if (c.failing) control.Peer().SetAnswer(c.failing, {qxframe::EAnswer::kFail, 0, E_ABORT});
    EXPECT_EQ(c.result, management_->RegisterActiveX(CComBSTR(L"c2"), control.Object(), 0));
    EXPECT_EQ(c.listed ? 2u : 1u, OpenCount());
    std::vector<std::string> calls;
    for (const std::string& call : CallsOf("c2"))
      if (call.rfind("IqxFdtActiveX4::", 0) == 0) calls.push_back(call);
    if (c.result == S_OK) calls.resize(std::min(calls.size(), c.calls.size()));  // the start messages go on
    EXPECT_EQ(c.calls, calls);
    management_->UnregisterActiveX(CComBSTR(L"c2"));
  }
}

// A function's control opening and closing is written to the audit trail
// under the function's label; a refused duplicate writes nothing, and
// neither does a control without a function call.
TEST_F(OpenControlsTest, OpeningAndClosingAFunctionsControlIsAudited) {
  Run();
  VARIANT_BOOL enabled = VARIANT_FALSE;
  ASSERT_EQ(S_OK, CComQIPtr<IqxFdtAuditTrail>(base_)->EnableTransaction(VARIANT_TRUE, &enabled));
  ASSERT_TRUE(enabled);
  auto audited = [&] {
    std::vector<std::string> out;
    for (const auto& e : log_->Find("IDtmAuditTrailEvents::OnAuditTrailEvent")) {
      const size_t at = e.args.find("<AuditTrailEvent");
      const size_t end = e.args.find("/>", at);
      out.push_back(at == std::string::npos ? e.args : e.args.substr(at, end - at));
    }
    return out;
  };
  auto entry = [](const char* event, const char* label) {
    return std::string("<AuditTrailEvent  fdt:descriptor=\"") + event +
           "\"  >\n\t\t<AuditTrailFunctionEvent fdt:display=\"" + label + "\"";
  };
  log_->Clear();
  Open("c2", L"c2", 3);
  EXPECT_EQ((std::vector<std::string>{entry("Function started", "Device List")}), audited());
  log_->Clear();
  Open("dup", L"c2", 2);
  Open("c3", L"c3", 0);
  EXPECT_TRUE(audited().empty());
  ASSERT_EQ(S_OK, management_->UnregisterActiveX(CComBSTR(L"c3")));
  ASSERT_EQ(S_OK, management_->UnregisterActiveX(CComBSTR(L"c2")));
  EXPECT_EQ((std::vector<std::string>{entry("Function finished", "Device List")}), audited());
}

TEST_F(OpenControlsTest, TheFrameOpensEnabledFunctionsOnly) {
  VARIANT_BOOL success = VARIANT_FALSE;
  CComQIPtr<IqxFdtActiveXContainer> early(base_);
  EXPECT_EQ(S_FALSE, early->SendOpenActiveX(2, &success)) << "no frame yet";
  Run();
  ASSERT_EQ(S_OK, container_->SendOpenActiveX(2, &success));
  EXPECT_TRUE(success);
  ASSERT_EQ(1u, log_->Find("IFdtActiveX::OpenActiveXControlRequest").size());
  EXPECT_EQ("dtm1|" + CallOf(2), log_->Find("IFdtActiveX::OpenActiveXControlRequest")[0].args);
  ASSERT_EQ(S_OK, container_->SetActiveXEnable(2, FALSE));
  success = VARIANT_FALSE;
  EXPECT_EQ(S_FALSE, container_->SendOpenActiveX(2, &success));
  EXPECT_TRUE(success);
  EXPECT_EQ(1u, log_->Find("IFdtActiveX::OpenActiveXControlRequest").size());
  EXPECT_EQ(E_FAIL, container_->SendOpenActiveX(42, &success));
  EXPECT_EQ(E_POINTER, container_->SendOpenActiveX(2, nullptr));
}

TEST_F(OpenControlsTest, ClosingAllAsksTheFrameForEveryBoundControl) {
  Run();
  management_->UnregisterActiveX(CComBSTR(L"control1"));
  Open("free", L"c2", 0, 1);
  VARIANT_BOOL success = VARIANT_FALSE;
  ASSERT_EQ(S_OK, dtm_->CloseAllActiveX(&success));
  EXPECT_TRUE(success);
  EXPECT_TRUE(log_->Find("IFdtActiveX::CloseActiveXControlRequest").empty());
  EXPECT_EQ(S_FALSE, container_->SendCloseActiveX(CComBSTR(L"c2"), &success)) << "not bound to a function call";
  Open("c3", L"c3", 3);
  Open("c4", L"c4", 0);
  ASSERT_EQ(S_OK, dtm_->CloseAllActiveX(&success));
  EXPECT_TRUE(success);
  EXPECT_EQ((std::vector<std::string>{"IFdtActiveX::CloseActiveXControlRequest c3",
                                      "IFdtActiveX::CloseActiveXControlRequest c4"}),
            Calls(*log_, {"IFdtActiveX::CloseActiveXControlRequest"}));
  frame_->Peer().SetAnswer("IFdtActiveX::CloseActiveXControlRequest", {qxframe::EAnswer::kRefuse});
  EXPECT_EQ(E_FAIL, dtm_->CloseAllActiveX(&success));
  EXPECT_FALSE(success);
  EXPECT_EQ(E_FAIL, container_->SendCloseActiveX(CComBSTR(L"nobody"), &success));
}

TEST_F(OpenControlsTest, ReleasingTheDtmAsksTheFrameToCloseItsControls) {
  Run();
  ASSERT_EQ(S_OK, base_->SetDTMState(dsCONFIGURED));
  dtm_->m_dwControlCloseWait = 1;
  CComQIPtr<IDtm> idtm(base_);
  VARIANT_BOOL released = VARIANT_FALSE;
  ASSERT_EQ(S_OK, idtm->PrepareToRelease(&released));
  EXPECT_EQ(1u, log_->Find("IFdtActiveX::CloseActiveXControlRequest").size());
}

// The whole style matrix: icon, buttons and default button give the three
// words of the document and the command the frame's default answer maps to.
TEST_F(OpenControlsTest, UserMessagesFollowTheStyleMatrix) {
  struct {
    DWORD style;
    const char* type;
    const char* buttons;
    const char* defaultButton;
    int command;
  } const cases[] = {
      {0x00, "messageInformation", "buttonsOk", "buttonOk", 1},
      {0x10, "messageStop", "buttonsOk", "buttonOk", 1},
      {0x20, "messageQuestion", "buttonsOk", "buttonOk", 1},
      {0x30, "messageExclamation", "buttonsOk", "buttonOk", 1},
      {0x40, "messageInformation", "buttonsOk", "buttonOk", 1},
      {0x50, "messageInformation", "buttonsOk", "buttonOk", 1},
      {0x100, "messageInformation", "buttonsOk", "buttonOk", 1},
      {0x01, "messageInformation", "buttonsOkCancel", "buttonOk", 1},
      {0x101, "messageInformation", "buttonsOkCancel", "buttonCancel", 2},
      {0x201, "messageInformation", "buttonsOkCancel", "buttonOk", 1},
      {0x02, "messageInformation", "buttonsAbortRetryIgnore", "buttonAbort", 3},
      {0x102, "messageInformation", "buttonsAbortRetryIgnore", "buttonRetry", 4},
      {0x202, "messageInformation", "buttonsAbortRetryIgnore", "buttonIgnore", 5},
      {0x03, "messageInformation", "buttonsYesNoCancel", "buttonYes", 6},
      {0x103, "messageInformation", "buttonsYesNoCancel", "buttonNo", 7},
      {0x203, "messageInformation", "buttonsYesNoCancel", "buttonCancel", 2},
      {0x24, "messageQuestion", "buttonsYesNo", "buttonYes", 6},
      {0x104, "messageInformation", "buttonsYesNo", "buttonNo", 7},
      {0x204, "messageInformation", "buttonsYesNo", "buttonYes", 6},
      {0x05, "messageInformation", "buttonsRetryCancel", "buttonRetry", 4},
      {0x105, "messageInformation", "buttonsRetryCancel", "buttonCancel", 2},
      {0x205, "messageInformation", "buttonsRetryCancel", "buttonRetry", 4},
      {0x06, "messageInformation", "buttonsOk", "buttonOk", 1},
      {0x30F, "messageInformation", "buttonsOk", "buttonOk", 1},
  };
  Run();
  for (const auto& c : cases) {
    log_->Clear();
    int result = -1;
    ASSERT_EQ(S_OK, container_->UserMessage(CComBSTR(L"Text <1> & \"2\""), CComBSTR(L"Title"),
                                            CComVariant(c.style, VT_UI4), &result))
        << std::hex << c.style;
    EXPECT_EQ(c.command, result) << std::hex << c.style;
    const auto asked = log_->Find("IFdtDialog::UserDialog");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(std::string("dtm1|<?xml version=\"1.0\"?> <FDT \txmlns=\"x-schema:FDTUserMessageSchema.xml\" "
                          "\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<FDTUserMessage \t\tmessageType=\"") +
                  c.type + "\" \t\tmessageButtons=\"" + c.buttons + "\" \t\tmessageDefault=\"" + c.defaultButton +
                  "\" \t\ttitle=\"Title\"> \t\t\t<TextLine fdt:string=\"Text &lt;1&gt; &amp; &quot;2&quot;\"/> "
                  "\t</FDTUserMessage> </FDT>",
              asked[0].args)
        << std::hex << c.style;
  }
}

TEST_F(OpenControlsTest, AUserMessageFallsBackToTheDefaultCommand) {
  Run();
  int result = -1;
  frame_->SetDialogResult(L"buttonNo");
  EXPECT_EQ(S_OK, container_->UserMessage(CComBSTR(L"t"), CComBSTR(L"T"), CComVariant(0x24u, VT_UI4), &result));
  EXPECT_EQ(7, result);
  frame_->SetDialogResult(L"nobutton");
  EXPECT_EQ(S_OK, container_->UserMessage(CComBSTR(L"t"), CComBSTR(L"T"), CComVariant(0x24u, VT_UI4), &result));
  EXPECT_EQ(0, result) << "an answer without a button";
  frame_->Peer().SetAnswer("IFdtDialog::UserDialog", {qxframe::EAnswer::kFail, 0, E_ABORT});
  EXPECT_EQ(S_FALSE, container_->UserMessage(CComBSTR(L"t"), CComBSTR(L"T"), CComVariant(0x103u, VT_UI4), &result));
  EXPECT_EQ(7, result);
  frame_->Peer().Lack(__uuidof(IFdtDialog));
  EXPECT_EQ(S_FALSE, container_->UserMessage(CComBSTR(L"t"), CComBSTR(L"T"), CComVariant(0x24u, VT_UI4), &result));
  EXPECT_EQ(6, result);
  EXPECT_EQ(E_FAIL, container_->UserMessage(CComBSTR(L"t"), CComBSTR(L"T"), CComVariant(L"style"), &result));
  EXPECT_EQ(E_POINTER, container_->UserMessage(CComBSTR(L"t"), CComBSTR(L"T"), CComVariant(0u, VT_UI4), nullptr));
}

}  // namespace
}  // namespace qxdtmtest
