// The control following its DTM: the Ax status over the DTM's states, an
// online page's displays while the DTM is online, the DTM's value, status
// and state-reached messages by dialog type, and the refresh list the DTM
// reads from the control.
#include "param_test_support.h"

#include "ParamCollection.h"
#include "frame/DtmStub.h"
#include "support/build_paths.h"

namespace qxparamtest {
namespace {

// These tests drive one parameter control against a fake handler and follow how it reacts to its
// DTM. Most cases change the handler's table or the DTM's state first, then send the control a
// message or a direct call, and read back the displays, status bits, recorded reports or
// registrations. The control under test lives in the fixture, so steps within a test build on each
// other unless the test reopens it. The later tests replace the surroundings instead: a container
// with a failing schema cache, and a DTM that accepts controls through SetActiveX only.
CComVariant UI4(DWORD value) { return CComVariant(value, VT_UI4); }

// Cases that each want a fresh control and handler.
class ParamControlCases : public ParamControlTest {
 protected:
  // The test framework runs SetUp and TearDown once per test, while these tests loop over several
  // cases, so each case runs them by hand. TearDown comes first because the framework, or the
  // previous case, has already set up a control. The last case's control is left for the
  // framework's own TearDown, which keeps the pairs balanced.
  void Reopen(DWORD dialogType) {
    TearDown();
    SetUp();
    Open(dialogType);
  }
};

// The steps run in order on one control, because the expected status depends on history and not on
// the state alone. dsCONFIGURED gives QXFDT_AX_CREATED as the first step but QXFDT_AX_NOT_ONLINE
// as the sixth, since dsONLINE came in between.
TEST_F(ParamControlTest, AxStatusStaysCreatedUntilTheDtmIsFirstOnline) {
  const struct {
    EqxFdtDtmState state;
    DWORD axStatus;
  } steps[] = {
      {dsCONFIGURED, QXFDT_AX_CREATED},     {dsCOMMUNICATIONSET, QXFDT_AX_CREATED},
      {dsGOINGONLINE, QXFDT_AX_CREATED},    {dsONLINE, QXFDT_AX_ONLINE},
      {dsGOINGOFFLINE, QXFDT_AX_NOT_ONLINE}, {dsCONFIGURED, QXFDT_AX_NOT_ONLINE},
      {dsONLINE, QXFDT_AX_ONLINE},
  };
  Open(QXFDT_DT_OFFLINE);
  for (const auto& step : steps) {
    ASSERT_EQ(S_OK, control_->SetDTMState(step.state));
    // The start value matches no expected status, so a call that returns S_OK without writing its
    // result still fails the check.
    DWORD status = 99;
    ASSERT_EQ(S_OK, control_->GetAxStatus(&status));
    EXPECT_EQ(step.axStatus, status) << step.state;
  }
}

// Both page types go through the same two state changes. The online page is editable just while
// the DTM is online, and the offline page stays editable throughout.
TEST_F(ParamControlCases, OnlyAnOnlinePageFollowsTheDtmIntoAndOutOfOnline) {
  const struct {
    const char* name;
    DWORD dialogType;
    bool editableOnline;   // input while the DTM is online
    bool editableOffline;  // and after it left
  } cases[] = {
      {"online page", QXFDT_DT_ONLINE, true, false},
      {"offline page", QXFDT_DT_OFFLINE, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.dialogType);
    AsOperator();
    // Read before any state is sent, because the next call may change it. The expectation differs
    // by dialog type and is checked at the end of the loop.
    const bool editableAtStart = control_->m_bEditable;
    // A device value is writable only while the page may write it.
    const DWORD deviceAtStart = Status(kDevice) & (QXFDT_PS_WRITABLE | QXFDT_PS_PROTECTED);
    ASSERT_EQ(S_OK, control_->SetDTMState(dsONLINE));
    EXPECT_EQ(c.editableOnline, control_->m_bEditable);
    // The mask keeps two bits and the comparison is exact, so writable must be set and protected
    // must be clear. Both page types have to meet this while the DTM is online.
    EXPECT_EQ(QXFDT_PS_WRITABLE, Status(kDevice) & (QXFDT_PS_WRITABLE | QXFDT_PS_PROTECTED));
    // The lock is expected as soon as the DTM starts to leave, without waiting for a later state
    // such as dsCONFIGURED.
    ASSERT_EQ(S_OK, control_->SetDTMState(dsGOINGOFFLINE));
    EXPECT_EQ(c.editableOffline, control_->m_bEditable);
    EXPECT_EQ(c.editableOffline ? QXFDT_PS_WRITABLE : QXFDT_PS_PROTECTED,
              Status(kDevice) & (QXFDT_PS_WRITABLE | QXFDT_PS_PROTECTED));
    if (c.dialogType == QXFDT_DT_ONLINE) {
      EXPECT_FALSE(editableAtStart);  // disabled at the start: the DTM was not online
      EXPECT_EQ(QXFDT_PS_PROTECTED, deviceAtStart);
    } else {
      EXPECT_TRUE(editableAtStart);
    }
  }
}

// With input disabled, the writable bit is replaced by the protected bit and the other bits
// survive: writable plus differs is shown as protected plus differs. A parameter that was not
// writable to begin with has nothing to protect, so its status 0 stays 0.
TEST_F(ParamControlTest, StatusMessagesShowTheDtmsStatusWriteProtectedWhileInputIsDisabled) {
  Open(QXFDT_DT_OFFLINE);
  const struct {
    const char* name;
    bool inputEnabled;
    DWORD dtmStatus;
    DWORD shown;
  } cases[] = {
      {"changed", true, QXFDT_PS_WRITABLE | QXFDT_PS_DIFFERS, QXFDT_PS_WRITABLE | QXFDT_PS_DIFFERS},
      {"invalid", true, QXFDT_PS_WRITABLE | QXFDT_PS_INVALID, QXFDT_PS_WRITABLE | QXFDT_PS_INVALID},
      {"read only", true, 0, 0},
      {"writable, input disabled", false, QXFDT_PS_WRITABLE, QXFDT_PS_PROTECTED},
      {"changed, input disabled", false, QXFDT_PS_WRITABLE | QXFDT_PS_DIFFERS, QXFDT_PS_PROTECTED | QXFDT_PS_DIFFERS},
      {"read only, input disabled", false, 0, 0},
  };
  for (const auto& c : cases) {
    // Set directly on the control, so that input can be switched per row without sending a DTM
    // state or changing the page type.
    control_->m_bEditable = c.inputEnabled;
    handler_->params[kNumber].status = c.dtmStatus;
    // The message carries an empty value, so the expected status has to come from the handler's
    // table, which must be changed before the message is sent.
    ASSERT_EQ(S_OK, control_->ActiveXMessage(UI4(QXFDT_AXMSG_STATUS_CHANGED), Addressed(kNumber, CComVariant())))
        << c.name;
    // Just the low byte is compared, so higher status bits may differ without failing the test.
    EXPECT_EQ(c.shown, Status(kNumber) & 0xFF) << c.name;
    // The edit box must agree with the status bits: its read-only style is clear exactly when the
    // writable bit is expected. A protected or read-only parameter therefore needs ES_READONLY
    // set.
    EXPECT_EQ(c.shown & QXFDT_PS_WRITABLE ? TRUE : FALSE, !(GetWindowLongW(Item(IDC_Number), GWL_STYLE) & ES_READONLY))
        << c.name;
  }
}

// A reload needs both an online page and the online-reached message. Each of the two negative rows
// removes one of these conditions.
TEST_F(ParamControlCases, ReachingOnlineReloadsEveryDisplayOfAnOnlinePageOnly) {
  const struct {
    const char* name;
    DWORD dialogType;
    DWORD reached;
    bool reloaded;
  } cases[] = {
      {"online page, online reached", QXFDT_DT_ONLINE, QXFDT_DTMMSG_ONLINE_REACHED, true},
      {"online page, another state reached", QXFDT_DT_ONLINE, 66, false},
      {"offline page, online reached", QXFDT_DT_OFFLINE, QXFDT_DTMMSG_ONLINE_REACHED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.dialogType);
    // Taken from the fresh page before the handler changes, since these texts are what must remain
    // when no reload is expected.
    const std::wstring number = Text(IDC_Number), text = Text(IDC_Text);
    // The new values go into the handler only and the message does not carry them. The displays
    // can show 77 and bye only if the control reads the handler again.
    handler_->params[kNumber].value = CComVariant(77u);
    handler_->params[kText].value = CComVariant(L"bye");
    ASSERT_EQ(S_OK, control_->ActiveXMessage(UI4(QXFDT_AXMSG_STATE_REACHED), UI4(c.reached)));
    // Two displays are checked, because a control that reloaded a single parameter would otherwise
    // pass.
    EXPECT_EQ(c.reloaded ? L"77" : number, Text(IDC_Number));
    EXPECT_EQ(c.reloaded ? L"bye" : text, Text(IDC_Text));
  }
}

// The page type and the kind of parameter decide together. On an online page a changed device
// parameter keeps its old text, while a data-set parameter on the same page is reloaded.
TEST_F(ParamControlCases, AValueChangeReloadsADeviceValueOnlyOutsideAnOnlineOnlyPage) {
  const struct {
    const char* name;
    DWORD dialogType;
    DWORD id;
    int item;
    bool reloaded;
  } cases[] = {
      {"device value, online page", QXFDT_DT_ONLINE, kDevice, IDC_Device, false},
      {"device value, offline page", QXFDT_DT_OFFLINE, kDevice, IDC_Device, true},
      {"data-set value, online page", QXFDT_DT_ONLINE, kNumber, IDC_Number, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.dialogType);
    const std::wstring before = Text(c.item);
    // The handler and the message both carry 66, so the test does not depend on which of them the
    // control takes the new value from.
    handler_->params[c.id].value = CComVariant(66u);
    ASSERT_EQ(S_OK, control_->ActiveXMessage(UI4(QXFDT_AXMSG_VALUE_CHANGED), Addressed(c.id, CComVariant(66u))));
    EXPECT_EQ(c.reloaded ? L"66" : before, Text(c.item));
  }
}

TEST_F(ParamControlTest, TheRefreshListNamesTheEntriesWithARefreshPeriod) {
  Open(QXFDT_DT_ONLINE);
  CComVariant list;
  ASSERT_EQ(S_OK, control_->GetActiveXInformation(UI4(32), &list));
  // One record is put in beforehand, so the empty result below proves that unpacking an empty list
  // clears the vector and does not just leave it alone.
  std::vector<SParamUpdateInfo> records{{1, 1}};
  ASSERT_EQ(S_OK, UnpackVector(records, list));
  EXPECT_TRUE(records.empty());
  // A period on one entry is enough to list it. The single record expected below also shows that
  // entries without a period stay out.
  control_->m_vecParInfo[Index(kDevice)].m_dwRefreshPeriod = 500;
  // Releases the first list before the variant is reused as an output, because the callee may
  // overwrite it without freeing what it holds.
  list.Clear();
  ASSERT_EQ(S_OK, control_->GetActiveXInformation(UI4(32), &list));
  ASSERT_EQ(VT_ARRAY | VT_VARIANT, list.vt);
  ASSERT_EQ(S_OK, UnpackVector(records, list));
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(static_cast<DWORD>(kDevice), records[0].m_dwParID);
  EXPECT_EQ(500u, records[0].m_dwUpdate);
  EXPECT_EQ(E_POINTER, control_->GetActiveXInformation(UI4(32), nullptr));
}

// Disabling a focused button would leave the keyboard without a usable target, so the focus has to
// move on. The second half covers the opposite case, where the focus is elsewhere and must not be
// taken.
TEST_F(ParamControlTest, ADisabledApplyButtonHandsOnTheFocusOnlyWhenItHadIt) {
  Open();
  ASSERT_EQ(S_OK, control_->EnableApplyButton(TRUE));
  SetFocus(Item(IDC_Apply));
  // The precondition is confirmed before the button is disabled. Without the focus on the button,
  // the test would exercise the wrong branch.
  ASSERT_TRUE(uitest::PumpUntil([&] { return GetFocus() == Item(IDC_Apply); }, 2000));
  ASSERT_EQ(S_OK, control_->EnableApplyButton(FALSE));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_Apply)));
  // Looked up after disabling, because the dialog search skips disabled controls. The page is
  // expected to choose this same next tab stop.
  const HWND next = GetNextDlgTabItem(page_, Item(IDC_Apply), FALSE);
  ASSERT_NE(nullptr, next);
  EXPECT_TRUE(uitest::PumpUntil([&] { return GetFocus() == next; }, 2000));
  // The user typing elsewhere keeps the focus.
  ASSERT_EQ(S_OK, control_->EnableApplyButton(TRUE));
  SetFocus(Item(IDC_Text));
  ASSERT_TRUE(uitest::PumpUntil([&] { return GetFocus() == Item(IDC_Text); }, 2000));
  ASSERT_EQ(S_OK, control_->EnableApplyButton(FALSE));
  // Gives any queued focus change a chance to run before the check. Otherwise a late move away
  // from the text box would go unseen.
  uitest::Pump();
  EXPECT_EQ(Item(IDC_Text), GetFocus());
}

// A frame's container whose schema folder is given, or whose call fails.
class ATL_NO_VTABLE CSchemaContainer : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                       public ATL::IDispatchImpl<IFdtContainer> {
 public:
  BEGIN_COM_MAP(CSchemaContainer)
  COM_INTERFACE_ENTRY(IFdtContainer)
  END_COM_MAP()
  STDMETHOD(SaveRequest)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(LockDataSet)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(UnlockDataSet)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  // On failure the output is left untouched. On success the caller receives a new string and has
  // to free it.
  STDMETHOD(GetXmlSchemaPath)(BSTR* result) override {
    if (FAILED(m_hrPath)) return m_hrPath;
    *result = SysAllocString(L"/nonexistent/schemas");
    return S_OK;
  }
  // A failure code here makes reading the folder fail, and S_OK lets it succeed. The test switches
  // it between calls on the same container.
  HRESULT m_hrPath = S_OK;
};

// A schema cache that cannot be created, as without a working XML parser.
class CNoSchemaCacheFactory : public IClassFactory {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Other interfaces are refused with the output already null. No reference is added on success,
    // because the object's lifetime is not counted.
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The counts are constants because the factory is a local variable of the test. Its registration
  // must be revoked before it goes out of scope.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(CreateInstance)(IUnknown*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

// The order matters: first an unreadable folder, then a failing cache reached by two routes, and
// finally a working cache once the factory is revoked.
TEST_F(ParamControlTest, AContainerWhoseSchemaCacheFailsIsReported) {
  Open();
  CComPtr<ATL::CComObject<CSchemaContainer>> container;
  {
    ATL::CComObject<CSchemaContainer>* p = nullptr;
    ASSERT_EQ(S_OK, ATL::CComObject<CSchemaContainer>::CreateInstance(&p));
    container = p;
  }
  // The number is REGDB_E_CLASSNOTREG in hexadecimal, so this text has to change if the fake
  // factory returns another error.
  const std::wstring report = L"InitializeSchemaCache returned 0x80040154, maybe there is a problem with MSXML.";
  // The frame's folder cannot be read: its error, nothing reported.
  container->m_hrPath = E_ACCESSDENIED;
  EXPECT_EQ(E_ACCESSDENIED, control_->SetContainer(container->GetUnknown()));
  container->m_hrPath = S_OK;
  CNoSchemaCacheFactory factory;
  DWORD cookie = 0;
  // Registering under the schema cache's own class id makes creation in this process reach the
  // failing factory, so the error does not depend on the installed XML parser.
  ASSERT_EQ(S_OK, CoRegisterClassObject(__uuidof(XMLSchemaCache), &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie));
  // Emptied before each attempt, so the text compared afterwards can only come from that attempt.
  control_->m_bsLastReport.Empty();
  EXPECT_EQ(REGDB_E_CLASSNOTREG, control_->SetContainer(container->GetUnknown()));
  // An empty CComBSTR holds a null pointer, which std::wstring must not be given. The fallback
  // turns a missing report into an ordinary mismatch.
  EXPECT_EQ(report, std::wstring(control_->m_bsLastReport.m_str ? control_->m_bsLastReport.m_str : L""));
  control_->m_bsLastReport.Empty();
  // The message with a folder string must end in the same error and the same report as
  // SetContainer.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, control_->ActiveXMessage(UI4(9992), CComVariant(L"/nonexistent/schemas")));
  EXPECT_EQ(report, std::wstring(control_->m_bsLastReport.m_str ? control_->m_bsLastReport.m_str : L""));
  // Ends the registration while the factory still exists, and lets the calls below reach the real
  // schema cache.
  CoRevokeClassObject(cookie);
  // The folder has to be a string. An integer is refused as an invalid argument.
  EXPECT_EQ(E_INVALIDARG, control_->ActiveXMessage(UI4(9992), CComVariant(1)));
  // A working cache: done; no container: nothing to do.
  EXPECT_EQ(S_FALSE, control_->SetContainer(container->GetUnknown()));
  EXPECT_EQ(S_OK, control_->ActiveXMessage(UI4(9992), CComVariant(L"/nonexistent/schemas")));
  EXPECT_EQ(S_FALSE, control_->SetContainer(nullptr));
  EXPECT_FALSE(control_->m_spContainer);
}

// A DTM of the older kind: it takes its controls through SetActiveX only,
// lists the functions it is given and serves the parameters through the
// fake handler.
class ATL_NO_VTABLE COlderDtm : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                public qxframe::CDtmStub,
                                public ATL::IDispatchImpl<IqxFdtActiveXContainer> {
 public:
  BEGIN_COM_MAP(COlderDtm)
  COM_INTERFACE_ENTRY(IDtm)
  COM_INTERFACE_ENTRY(IqxFdtActiveXContainer)
  COM_INTERFACE_ENTRY_FUNC_BLIND(0, &COlderDtm::QueryHandler)
  END_COM_MAP()
  static HRESULT WINAPI QueryHandler(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
    auto* self = static_cast<COlderDtm*>(pv);
    // IUnknown is not forwarded, because a COM object must keep one identity. Other interfaces
    // missing from the map go to the handler, if one is set.
    if (riid == IID_IUnknown || !self->m_spHandler) return E_NOINTERFACE;
    // The pointer belongs to the handler, not to this object, so its references are counted there.
    return self->m_spHandler->QueryInterface(riid, ppv);
  }
  STDMETHOD(GetFunctions)(BSTR, BSTR* result) override {
    *result = SysAllocString(m_functions.c_str());
    return S_OK;
  }
  // Not implemented, so a control can get its functions only through GetFunctions.
  STDMETHOD(GetActiveXFunctionList)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveX)(BSTR bsInvokeId, IUnknown* pControl) override {
    // Recorded before the result is returned, so refused calls appear too. A control adds a plus
    // and null adds a minus: registering and releasing "older" leaves "older+", "older-".
    m_registrations.push_back(std::wstring(bsInvokeId, SysStringLen(bsInvokeId)) + (pControl ? L"+" : L"-"));
    return m_hrSetActiveX;
  }
  STDMETHOD(FireSetDTMState)(EqxFdtDtmState) override { return S_OK; }
  STDMETHOD(FireErrorDevParResponse)(VARIANT, VARIANT, BSTR) override { return S_OK; }
  STDMETHOD(FireActiveXMessage)(VARIANT, VARIANT) override { return S_OK; }
  STDMETHOD(SendCloseActiveX)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SendOpenActiveX)(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveXEnable)(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(UserMessage)(BSTR, BSTR, VARIANT, int*) override { return E_NOTIMPL; }
  STDMETHOD(GetFunctionString)(LPCWSTR, LONG, LPCWSTR, BSTR*) override { return E_NOTIMPL; }

  CComPtr<IUnknown> m_spHandler;
  std::wstring m_functions;
  HRESULT m_hrSetActiveX = S_OK;
  std::vector<std::wstring> m_registrations;
};

// The attributes are pasted directly behind functionId, so a non-empty text must start with a
// space. The ops prefix is declared here for the operation phase attribute. Function id 7 has to
// match the entry in kGroupedFunctions.
std::wstring CallOf(const std::wstring& attributes) {
  return L"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" "
         L"xmlns:func=\"x-schema:DTMFunctionsSchema.xml\" xmlns:ops=\"x-schema:FDTOperationPhaseSchema.xml\">"
         L"<FDTFunctionCall func:functionId=\"7\"" +
         attributes + L"/></FDT>";
}

// Function 7 in a group whose application id is the group's.
const wchar_t kGroupedFunctions[] =
    L"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
    L"xmlns:appId=\"x-schema:FDTApplicationIdSchema.xml\"><Functions>"
    L"<Group><appId:ApplicationId applicationId=\"fdtObserve\"/>"
    L"<Inner><Function functionId=\"7\" fdt:name=\"Watch\"/></Inner></Group>"
    L"<Function functionId=\"8\" fdt:name=\"Other\"><appId:ApplicationId applicationId=\"fdtConfiguration\"/></Function>"
    L"</Functions></FDT>";

// Each row opens a new page on the same DTM, so the DTM's recorded calls and its result have to be
// reset between rows.
TEST_F(ParamControlTest, AnOlderDtmTakesTheControlThroughSetActiveX) {
  ATL::CComObject<COlderDtm>* dtm = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<COlderDtm>::CreateInstance(&dtm));
  // CreateInstance returns an object with no references. This pointer takes the first one and
  // keeps the DTM alive for the whole test.
  CComPtr<IUnknown> keepDtm(dtm->GetUnknown());
  // The handler inherits IUnknown through several interfaces, so the cast must name one of them to
  // be unambiguous.
  dtm->m_spHandler = static_cast<IqxFdtParameterHandler4*>(handler_.p);
  dtm->m_functions = kGroupedFunctions;
  struct {
    const char* name;
    const wchar_t* attributes;
    HRESULT result;
    LONG phase;
  } cases[] = {
      {"no phase", L"", S_OK, 0},
      {"runtime", L" ops:operationPhase=\"runtime\"", S_OK, 4},
      {"service", L" ops:operationPhase=\"service\"", S_OK, 8},
      {"unknown phase", L" ops:operationPhase=\"sometime\"", S_FALSE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ATL::CComObject<CParamTestControl>* page = nullptr;
    ASSERT_EQ(S_OK, ATL::CComObject<CParamTestControl>::CreateInstance(&page));
    CComPtr<IUnknown> keepPage(page->GetUnknown());
    page->InitializeSchemaCache(CComBSTR((qxtest::SourceDir() + "/tests/schemas").c_str()));
    dtm->m_registrations.clear();
    CComQIPtr<IDtm> idtm(keepDtm);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(c.result, page->Init(CComBSTR(L"older"), CComBSTR(CallOf(c.attributes).c_str()), idtm, &ok));
    if (c.result != S_OK) {
      // The unknown phase is found after the registration, so Init has to undo it: both calls are
      // recorded and the page keeps no DTM.
      EXPECT_EQ((std::vector<std::wstring>{L"older+", L"older-"}), dtm->m_registrations);
      EXPECT_FALSE(page->m_spDtm);
      continue;
    }
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ(c.phase, page->m_eOperationPhase);
    EXPECT_EQ(8, page->m_eApplicationId);  // fdtObserve, from the group around the function
    EXPECT_EQ(QXFDT_DT_ONLINE, page->m_dwDialogType);
    EXPECT_EQ(std::wstring(L"Watch"), std::wstring(page->m_bsFunctionName.m_str));
    ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, page->PrepareToRelease(&ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ((std::vector<std::wstring>{L"older+", L"older-"}), dtm->m_registrations);
    // A DTM that refuses to let go keeps the page open.
    page->m_dwAxStatus = QXFDT_AX_NOT_ONLINE;
    // The release is tried again with the DTM refusing. The error must come back, ok must turn
    // false and the Ax status must stay as it was set.
    dtm->m_hrSetActiveX = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, page->PrepareToRelease(&ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(QXFDT_AX_NOT_ONLINE, page->m_dwAxStatus);
    // Restored because the next row's Init registers with the same DTM and would otherwise be
    // refused.
    dtm->m_hrSetActiveX = S_OK;
  }
  // A DTM that refuses the registration: no Init.
  ATL::CComObject<CParamTestControl>* page = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CParamTestControl>::CreateInstance(&page));
  CComPtr<IUnknown> keepPage(page->GetUnknown());
  dtm->m_hrSetActiveX = E_FAIL;
  CComQIPtr<IDtm> idtm(keepDtm);
  // Starts as true, so the false expected below must have been written by Init.
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, page->Init(CComBSTR(L"refused"), CComBSTR(CallOf(L"").c_str()), idtm, &ok));
  EXPECT_EQ(VARIANT_FALSE, ok);
  EXPECT_FALSE(page->m_spUnkBusiness);
  // Drops the handler reference explicitly, so the DTM cannot keep the handler alive through a
  // page that still holds it.
  dtm->m_spHandler.Release();
}

}  // namespace
}  // namespace qxparamtest
