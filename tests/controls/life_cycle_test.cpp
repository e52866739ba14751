// The control layer under every page, on the configuration page: Init and
// PrepareToRelease, the DTM's messages (also from other threads), the
// information items, error reports, and translation with tooltips.
#include "controls_test_support.h"

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/translation_rest.h"
#include "support/ui_test.h"

namespace qxcontrolstest {
namespace {

using ::testing::HasSubstr;

// One row of the table below: the id and name that go in, then what must come back. DialogTypeFor
// also writes to the id it is given, so a row states the id twice, before and after.
struct SDialogTypeCase {
  LONG applicationId;
  const wchar_t* name;
  // The expected return value. Where it is false the type must keep the 0 the loop gave it, which
  // is why those rows state 0 as their type.
  bool set;
  DWORD type;
  LONG applicationIdAfter;
};

// The name counts where the id is 0: the exact "MainOperation" turns 0 into
// QXFDT_APPID_MAIN_OPERATION, while "mainoperation" leaves it at 0, both with the offline type.
// With 4, 8, 10 or 12 the id alone decides and comes back unchanged.
TEST(DialogType, FollowsTheApplicationIdAndTheExactNameMainOperation) {
  const SDialogTypeCase cases[] = {
      {0, L"MainOperation", true, QXFDT_DT_OFFLINE, QXFDT_APPID_MAIN_OPERATION},
      {0, L"mainoperation", true, QXFDT_DT_OFFLINE, 0},
      {0, L"Configuration", true, QXFDT_DT_OFFLINE, 0},
      {4, L"Configuration", true, QXFDT_DT_OFFLINE, 4},    // fdtConfiguration
      {10, L"x", true, QXFDT_DT_OFFLINE, 10},              // fdtOfflineParameterize
      {8, L"x", true, QXFDT_DT_ONLINE, 8},                 // fdtObserve
      {12, L"x", true, QXFDT_DT_ONLINE, 12},               // fdtOnlineParameterize
      {6, L"x", false, 0, 6},                              // fdtForce: the type stays
      {1, L"x", false, 0, 1},
  };
  for (const SDialogTypeCase& c : cases) {
    LONG id = c.applicationId;
    // Reset for each row, so that the type of the row before cannot pass for the answer of a row
    // that expects no type at all.
    DWORD type = 0;
    EXPECT_EQ(c.set, qxfdt_detail::DialogTypeFor(&id, c.name, &type)) << c.applicationId;
    EXPECT_EQ(c.type, type) << c.applicationId;
    EXPECT_EQ(c.applicationIdAfter, id) << c.applicationId;
  }
  LONG id = 0;
  EXPECT_TRUE(qxfdt_detail::ApplicationIdOf(L"fdtObserve", &id));
  EXPECT_EQ(8, id);
  // Names of application ids are matched by exact case as well: the same word with a small o is
  // not found.
  EXPECT_FALSE(qxfdt_detail::ApplicationIdOf(L"fdtobserve", &id));
}

// The fixture for tests that need one open configuration page. It keeps the page's invoke id for
// the window helpers and its message interface for direct calls; the latter also holds a
// reference, so the page object outlives a close made during a test.
class ControlLayer : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // A failed ASSERT in the base leaves the base's SetUp but not this one. Without this check the
    // next line would use a host that may never have been made.
    if (HasFatalFailure()) return;
    page_ = OpenConfiguration();
    // OpenConfiguration reports a failed opening as a non-fatal failure and goes on, so the empty
    // id has to stop the set-up here.
    ASSERT_FALSE(page_.empty());
    ax_ = CComQIPtr<IqxFdtActiveX4>(host_->Control(page_));
    ASSERT_TRUE(ax_);
  }
  // A message on the page's thread; its answer.
  HRESULT Message(DWORD id, const CComVariant& data) {
    // Starts as a failure, so that a call which never ran on the page's thread cannot read as
    // S_OK.
    HRESULT hr = E_UNEXPECTED;
    OnPage([&] { hr = ax_->ActiveXMessage(CComVariant(id, VT_UI4), data); });
    return hr;
  }
  // Packs a value with the parameter it belongs to, as a vector of two variants: the id as VT_UI4
  // at index 0, the value at index 1. Addressed(990, L"x") gives {990, "x"}. Messages 9985, 9994
  // and 10002 are sent in this form.
  static CComVariant Addressed(DWORD id, const CComVariant& value) {
    CComVariant v;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    LONG i = 0;
    CComVariant vId(id, VT_UI4);
    SafeArrayPutElement(psa, &i, &vId);
    i = 1;
    // SafeArrayPutElement copies the variant, so the caller keeps its own value; the cast merely
    // satisfies the API's non-const pointer.
    SafeArrayPutElement(psa, &i, const_cast<CComVariant*>(&value));
    // Setting the type and the pointer by hand hands the array to the variant, which destroys it
    // with its elements. It must not be destroyed here too.
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = psa;
    return v;
  }
  DWORD OpenControls() {
    // No test expects 99, so a count that was never written shows up as a mismatch instead of
    // passing for 0 or 1.
    DWORD dwCount = 99;
    Dtm()->GetDynActiveXCount(&dwCount);
    return dwCount;
  }
  std::wstring page_;
  CComQIPtr<IqxFdtActiveX4> ax_;
};

TEST_F(ControlLayer, InitIsAcceptedOnceAndRegistersTheControl) {
  // The opening in SetUp has registered the page once and taken one lock. The same count after the
  // refused second Init shows that it registered nothing more.
  EXPECT_EQ(1u, OpenControls());
  EXPECT_EQ(1, Dtm()->GetLockCount());
  CComQIPtr<IDtmActiveXControl> control(host_->Control(page_));
  CComQIPtr<IDtm> dtm(session_->Dtm());
  OnPage([&] {
    // Preset to the opposite of what is expected, so the check below proves that Init wrote the
    // flag and did not merely leave it alone.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, control->Init(CComBSTR(L"another"), CComBSTR(qxframe::CControlHost::FunctionCall(1).c_str()),
                                     dtm, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(E_POINTER, control->Init(CComBSTR(L"x"), CComBSTR(L"y"), dtm, nullptr));
  });
  EXPECT_EQ(1u, OpenControls());
  CConfiguration* page = Page(page_);
  // The function id comes from the call document of FunctionCall(1). The application id 4 then
  // gives the offline type, as in the row for 4 of the DialogType table.
  EXPECT_EQ(1, page->m_dwFunctionId);
  EXPECT_EQ(4, page->m_eApplicationId);  // fdtConfiguration
  EXPECT_EQ(QXFDT_DT_OFFLINE, page->m_dwDialogType);
  EXPECT_EQ(std::wstring(L"Configuration"), std::wstring(page->m_bsFunctionName.m_str));
}

TEST_F(ControlLayer, AFailedInitUndoesTheRegistrationSoTheDtmCanBeReleased) {
  // A second page whose call names no function of the DTM: it registers,
  // cannot learn its application id, and must let go again.
  CComQIPtr<IDtm> dtm(session_->Dtm());
  OnPage([&] {
    // Declared inside the call so that the second page is let go on the thread that made it, and
    // before the counts below are taken.
    CComPtr<IDtmActiveXControl> second;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Configuration, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtmActiveXControl),
                                     reinterpret_cast<void**>(&second)));
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, second->Init(CComBSTR(L"second"), CComBSTR(qxframe::CControlHost::FunctionCall(99).c_str()),
                                    dtm, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
  });
  EXPECT_EQ(1u, OpenControls());  // only the first page
  EXPECT_EQ(1, Dtm()->GetLockCount());
  bool closed = false;
  // Closing the first page takes both counts from 1 to 0. A registration or lock left behind by
  // the failed Init would keep them above that, and the DTM's release at the end is tried with
  // nothing registered.
  ASSERT_EQ(S_OK, host_->Close(page_, &closed));
  EXPECT_TRUE(closed);
  EXPECT_EQ(0u, OpenControls());
  EXPECT_EQ(0, Dtm()->GetLockCount());
  ASSERT_TRUE(session_->ReleaseDtm()) << session_->Error();
}

// A configuration page whose own part of the initialisation fails after
// the toolkit's part took the parameter handler and gave it to the header.
class CFailingConfiguration : public CConfiguration {
 public:
  DECLARE_NOT_AGGREGATABLE(CFailingConfiguration)
  STDMETHOD(ActiveX_Initialize)(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) override {
    // The base part runs first and in full, since the test is about undoing what it took. Its
    // success is then turned into E_FAIL, while a real failure keeps its own code.
    HRESULT hRes = CConfiguration::ActiveX_Initialize(pParamHandler, pvbSuccess);
    // Noted at this moment because the failed Init clears the handler again; afterwards the test
    // could not tell a handler that was released from one never taken.
    m_bHeldHandler = m_spParamHandler != nullptr;
    if (pvbSuccess) *pvbSuccess = VARIANT_FALSE;
    return SUCCEEDED(hRes) ? E_FAIL : hRes;
  }
  bool m_bHeldHandler = false;
};

// Reads the reference count by adding one and taking it back: with 5 references AddRef makes 6 and
// Release returns 5. Another thread may change the count at any moment, so the number is good for
// comparing in a loop, not for a single exact check.
ULONG References(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST_F(ControlLayer, AFailedInitializationLetsGoOfTheDtmEverywhere) {
  // Lets calls already posted to the page finish first, so that references they hold for a moment
  // do not raise the baseline and hide a leak.
  Settle();
  IUnknown* dtm = session_->Dtm();
  const ULONG before = References(dtm);
  CComPtr<IUnknown> keep;  // the failed page, alive until the end
  HWND window = nullptr;
  OnPage([&] {
    ATL::CComObject<CFailingConfiguration>* failing = nullptr;
    ASSERT_EQ(S_OK, ATL::CComObject<CFailingConfiguration>::CreateInstance(&failing));
    // CComObject's CreateInstance returns the object with a count of zero. This assignment takes
    // the first reference; without it the first AddRef and Release pair inside the calls below
    // would delete the page.
    keep = failing->GetUnknown();
    RECT rc{0, 0, 400, 300};
    window = failing->CreateControlWindow(host_->ControlWindow(page_), rc);
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(failing->HostedControl(QXFDT_IDC_HEADER));  // the header takes the handler too
    CComQIPtr<IDtm> idtm(dtm);
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, failing->Init(CComBSTR(L"failing"), CComBSTR(qxframe::CControlHost::FunctionCall(1).c_str()),
                                     idtm, &ok));
    idtm.Release();
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_TRUE(failing->m_bHeldHandler);
    // The page object is still alive here through keep, so these pointers must have been cleared
    // by the failed Init itself and not by the page's destructor.
    EXPECT_FALSE(failing->m_spParamHandler);
    EXPECT_FALSE(failing->m_spDtm);
  });
  // Other threads take the DTM for a moment while they handle what the
  // registration and its undoing told them; the page must not keep it.
  ULONG now = 0;
  // Polls until the count is back at the baseline. Less than the baseline passes too, as a holder
  // counted at the start may have let go meanwhile.
  EXPECT_TRUE(uitest::PumpUntil([&] { return (now = References(dtm)) <= before; }, 5000))
      << "the page or its header still holds the DTM: " << now << " references, " << before << " before";
  // A window can be destroyed only by the thread that created it, so the clean-up goes back to the
  // frame's thread. The window goes before the last reference to the page behind it.
  OnPage([&] {
    if (window) DestroyWindow(window);
    keep.Release();
  });
  EXPECT_EQ(1u, OpenControls());
  EXPECT_EQ(1, Dtm()->GetLockCount());
}

// Walks through the item numbers: 16 gives the ids of the parameters the page documents, 32 an
// array without elements, 1 the function call the page was opened with. Item 2 is answered with
// S_FALSE, and so is an attempt to set item 1.
TEST_F(ControlLayer, InformationItems) {
  CComQIPtr<IqxFdtActiveXInfo> info(host_->Control(page_));
  CComVariant v;
  ASSERT_EQ(S_OK, info->GetActiveXInformation(CComVariant(16u, VT_UI4), &v));
  ASSERT_EQ(VT_ARRAY | VT_UI4, v.vt);
  ASSERT_EQ(2u, v.parray->rgsabound[0].cElements);
  EXPECT_EQ(990u, static_cast<DWORD*>(v.parray->pvData)[0]);
  EXPECT_EQ(991u, static_cast<DWORD*>(v.parray->pvData)[1]);
  // An out parameter is written without freeing what it held, so the array of the item before is
  // freed here first.
  v.Clear();
  ASSERT_EQ(S_OK, info->GetActiveXInformation(CComVariant(32u, VT_UI4), &v));
  ASSERT_EQ(VT_ARRAY | VT_VARIANT, v.vt);
  EXPECT_EQ(0u, v.parray->rgsabound[0].cElements);
  v.Clear();
  ASSERT_EQ(S_OK, info->GetActiveXInformation(CComVariant(1u, VT_UI4), &v));
  ASSERT_EQ(VT_BSTR, v.vt);
  EXPECT_THAT(qx::WideToUtf8(v.bstrVal), HasSubstr("functionId=\"1\""));
  v.Clear();
  EXPECT_EQ(S_FALSE, info->GetActiveXInformation(CComVariant(2u, VT_UI4), &v));
  EXPECT_EQ(S_FALSE, info->SetActiveXInformation(CComVariant(1u, VT_UI4), CComVariant(L"x")));
}

// Makes a variant tagged VT_UI2. The tag matters as much as the number: message 9999 takes a 2 in
// this type and refuses the same 2 as VT_I4.
CComVariant UI2(USHORT value) {
  CComVariant v;
  v.vt = VT_UI2;
  v.uiVal = value;
  return v;
}

// One message and the answer it must get. The rows run in order against the same open page, so an
// accepted one can leave its mark for the checks after the table.
struct SMessageCase {
  DWORD id;
  CComVariant data;
  HRESULT result;
};

// Three kinds of refusal are told apart: E_INVALIDARG for data of the wrong type, E_UNEXPECTED for
// a bare id where an addressed pair is needed, and S_FALSE for messages the page does not act on.
// An addressed parameter that is not on the page still gets S_OK.
TEST_F(ControlLayer, MessagesAnswerByTheirDataType) {
  const SMessageCase cases[] = {
      {9999, UI2(4), S_OK},  // beyond 3: nothing to show
      {9999, UI2(2), S_OK},
      {9999, CComVariant(static_cast<LONG>(2), VT_I4), E_INVALIDARG},
      {10000, CComVariant(true), S_OK},
      {10000, CComVariant(static_cast<LONG>(1), VT_I4), E_INVALIDARG},
      {10001, UI2(1), S_OK},
      {10001, CComVariant(L"1"), E_INVALIDARG},
      {9993, CComVariant(static_cast<LONG>(1), VT_I4), S_OK},  // the page answers S_OK whatever the layers say
      {9998, CComVariant(static_cast<LONG>(1), VT_I4), E_INVALIDARG},
      {9995, CComVariant(static_cast<LONG>(1), VT_I4), S_FALSE},
      {9988, CComVariant(L"4"), E_INVALIDARG},
      {9988, CComVariant(4u, VT_UI4), S_OK},
      {9988, CComVariant(static_cast<LONG>(4), VT_I4), S_OK},
      {10003, CComVariant(66u, VT_UI4), S_OK},
      {10003, CComVariant(67u, VT_UI4), S_OK},  // an offline page reloads nothing
      {9996, CComVariant(L"type"), S_FALSE},
      {9990, CComVariant(), S_FALSE},
      {9985, CComVariant(990u, VT_UI4), E_UNEXPECTED},  // not addressed
      {9994, CComVariant(990u, VT_UI4), E_UNEXPECTED},
      {9985, Addressed(990, CComVariant(L"x")), S_OK},
      {9994, Addressed(12345, CComVariant()), S_OK},  // not on the page
      {10002, Addressed(991, CComVariant()), S_OK},
  };
  for (const SMessageCase& c : cases) EXPECT_EQ(c.result, Message(c.id, c.data)) << c.id;
  // An id that is no number.
  HRESULT hr = S_OK;
  OnPage([&] { hr = ax_->ActiveXMessage(CComVariant(L"abc"), CComVariant()); });
  EXPECT_TRUE(FAILED(hr));
  // The text left by the accepted 9999 row with the value 2. The 4 before it, the refused VT_I4
  // after it and the other messages must not have replaced it.
  EXPECT_THAT(qx::WideToUtf8(HostedText(page_, QXFDT_IDC_STATUSBAR)), HasSubstr("Data set: changed, not valid"));
}

TEST_F(ControlLayer, AfterPrepareToReleaseOnlyTheStatusBarMessagesAct) {
  CComQIPtr<IDtmActiveXControl> control(host_->Control(page_));
  OnPage([&] {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, control->PrepareToRelease(&ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
  });
  DWORD status = 0;
  OnPage([&] { ax_->GetAxStatus(&status); });
  EXPECT_EQ(QXFDT_AX_RELEASED, status);
  EXPECT_EQ(0u, OpenControls());
  // The same two addressed messages get S_OK on a page that is still registered, as the table in
  // the test above shows. Here S_FALSE means they were turned away because of the release.
  EXPECT_EQ(S_FALSE, Message(9985, Addressed(990, CComVariant(L"x"))));
  EXPECT_EQ(S_FALSE, Message(10002, Addressed(991, CComVariant())));
  EXPECT_EQ(S_OK, Message(9999, UI2(3)));
  EXPECT_THAT(qx::WideToUtf8(HostedText(page_, QXFDT_IDC_STATUSBAR)), HasSubstr("Data set: all data loaded"));
  // A language change still reaches the status bar, through the DTM.
  CComQIPtr<IDtm> dtm(session_->Dtm());
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The DTM's language has to change before the message is sent, since the status bar fetches its
  // words from the DTM. The page is no longer among the DTM's controls, so the test sends the
  // message itself.
  ASSERT_EQ(S_OK, dtm->SetLanguage(1031, &ok));
  EXPECT_EQ(S_OK, Message(9984, CComVariant(static_cast<LONG>(1031), VT_I4)));
  EXPECT_THAT(qx::WideToUtf8(HostedText(page_, QXFDT_IDC_STATUSBAR)), HasSubstr("Bearbeitet den Datensatz"));
}

TEST_F(ControlLayer, AFailedReleaseKeepsThePageFollowingItsDtm) {
  CConfiguration* page = Page(page_);
  CComQIPtr<IDtmActiveXControl> control(host_->Control(page_));
  DWORD before = 99;
  OnPage([&] { ax_->GetAxStatus(&before); });
  EXPECT_NE(QXFDT_AX_RELEASED, before);
  // A DTM that cannot take the page off its list: the page stays open.
  OnPage([&] {
    // The local pointer keeps the DTM referenced while the frame's container stands in its place,
    // and lets the page be given back its real DTM before the call ends. Without that the later
    // close would fail in the same way.
    CComPtr<IUnknown> dtm = page->m_spUnkBusiness;
    page->m_spUnkBusiness = CComPtr<IUnknown>(session_->Frame().Container());
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, control->PrepareToRelease(&ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    page->m_spUnkBusiness = dtm;
  });
  DWORD after = 0;
  OnPage([&] { ax_->GetAxStatus(&after); });
  // The status must be what it was before the attempt, whatever that was. The messages and counts
  // that follow check that the page is still served: S_OK where a released page answers S_FALSE,
  // the handler still held, one control registered.
  EXPECT_EQ(before, after);
  EXPECT_EQ(S_OK, Message(9985, Addressed(990, CComVariant(L"x"))));
  EXPECT_TRUE(page->m_spParamHandler);
  EXPECT_EQ(1u, OpenControls());
}

// Whether the DTM lists a function as enabled in its function document.
bool FunctionEnabled(IUnknown* pDtm, int nFunctionId) {
  CComQIPtr<IDtm> dtm(pDtm);
  CComBSTR functions;
  if (!dtm || FAILED(dtm->GetFunctions(CComBSTR(QXFDT_FUNCTIONS_PHASE_DOCUMENT), &functions))) return false;
  const std::string text = qx::WideToUtf8(std::wstring(functions.m_str, functions.Length()));
  // A plain text search, so the blank before the equals sign must match the DTM's document
  // exactly. The closing quote is part of the search, so that 3 does not find 30. A function that
  // is missing reads as not enabled.
  const size_t at = text.find("functionId =\"" + std::to_string(nFunctionId) + "\"");
  if (at == std::string::npos) return false;
  // Takes the first enabled attribute after the id, which relies on it following the id in the
  // same element.
  const size_t enabled = text.find("enabled =\"", at);
  // The searched text is 10 characters long, so the value starts at offset 10. Comparing it
  // together with its closing quote accepts exactly "1".
  return enabled != std::string::npos && text.compare(enabled + 10, 2, "1\"") == 0;
}

TEST_F(ControlLayer, ClosingTheDeviceListMakesItsFunctionAvailableAgain) {
  std::wstring list;
  ASSERT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(3), &list));
  Quiesce<CDeviceList>(list);
  CComQIPtr<IqxFdtActiveXContainer> functions(session_->Dtm());
  // Switches the function off while its page is open, and the wait makes sure the DTM's document
  // shows it. Only then does finding it enabled after the close prove anything.
  ASSERT_EQ(S_OK, functions->SetActiveXEnable(3, FALSE));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !FunctionEnabled(session_->Dtm(), 3); }, 5000));
  CDeviceList* page = Page<CDeviceList>(list);
  ASSERT_NE(nullptr, page);
  // The parameters the list documents, in its map's order.
  CComQIPtr<IqxFdtActiveXInfo> info(host_->Control(list));
  CComVariant ids;
  ASSERT_EQ(S_OK, info->GetActiveXInformation(CComVariant(16u, VT_UI4), &ids));
  ASSERT_EQ(VT_ARRAY | VT_UI4, ids.vt);
  const DWORD* pIds = static_cast<DWORD*>(ids.parray->pvData);
  EXPECT_EQ((std::vector<DWORD>{1001, 990, 991}), std::vector<DWORD>(pIds, pIds + ids.parray->rgsabound[0].cElements));
  EXPECT_EQ(S_FALSE, info->GetActiveXInformation(CComVariant(2u, VT_UI4), &ids));
  // A release without a place for its answer is refused before it does anything: the function is
  // still disabled afterwards.
  OnPage([&] { EXPECT_EQ(E_INVALIDARG, page->PrepareToRelease(nullptr)); });
  EXPECT_FALSE(FunctionEnabled(session_->Dtm(), 3));
  // Opening and disabling may have raised notices of their own, so the wait after the close looks
  // for more than this number, not for any at all.
  const size_t noticesBefore = session_->Frame().Log().Find("IDtmEvents::OnFunctionChanged").size();
  bool closed = false;
  ASSERT_EQ(S_OK, host_->Close(list, &closed));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(FunctionEnabled(session_->Dtm(), 3));
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return session_->Frame().Log().Find("IDtmEvents::OnFunctionChanged").size() > noticesBefore; }, 5000));
  EXPECT_EQ(1u, OpenControls());  // the configuration page stays
}

TEST_F(ControlLayer, ErrorTextsAreShownAsTheyAreAndCutAtTheirBuffers) {
  CConfiguration* page = Page(page_);
  OnPage([&] {
    // The percent signs must come through untouched: a text handed over this way is shown as it is
    // and never used as a format string.
    EXPECT_EQ(S_OK, ax_->ErrorDevParResponse(CComVariant(), CComBSTR(L"100% of %s %d done"), CComVariant()));
    EXPECT_EQ(std::wstring(L"100% of %s %d done"), std::wstring(page->m_bsLastReport.m_str));
    const std::wstring longText(600, L'x');
    EXPECT_EQ(S_OK, ax_->ErrorDevParResponse(CComVariant(), CComBSTR(longText.c_str()), CComVariant()));
    // 600 characters are cut to 511, which is a buffer of 512 with its terminating null. OnError
    // below does format its text, and cuts 5000 characters to 4095 in the same manner.
    EXPECT_EQ(511u, page->m_bsLastReport.Length());
    const std::string veryLong(5000, 'y');
    EXPECT_EQ(S_OK, page->OnError("%s", veryLong.c_str()));
    EXPECT_EQ(4095u, page->m_bsLastReport.Length());
    EXPECT_EQ(E_NOTIMPL, page->SetOutputString(CComBSTR(L"z")));
  });
}

TEST_F(ControlLayer, CallsFromOtherThreadsReachThePageOnItsThreadInOrder) {
  CConfiguration* page = Page(page_);
  // The level and then the data set's editability, over and over: the last
  // pair decides whether OK may be pressed.
  auto send = [&](int rounds, DWORD lastLevel) {
    std::thread other([&] {
      for (int i = 0; i < rounds; ++i) {
        const DWORD level = (i % 2 == 0) ? 1u : 8u;
        EXPECT_EQ(S_OK, ax_->ActiveXMessage(CComVariant(9988u, VT_UI4), CComVariant(level, VT_UI4)));
        EXPECT_EQ(S_OK, ax_->ActiveXMessage(CComVariant(9993u, VT_UI4), CComVariant(true)));
      }
      EXPECT_EQ(S_OK, ax_->ActiveXMessage(CComVariant(9988u, VT_UI4), CComVariant(lastLevel, VT_UI4)));
      EXPECT_EQ(S_OK, ax_->ActiveXMessage(CComVariant(9993u, VT_UI4), CComVariant(true)));
      // A value change of a parameter the header shows.
      EXPECT_EQ(S_OK, ax_->ActiveXMessage(CComVariant(9985u, VT_UI4), Addressed(990, CComVariant())));
      EXPECT_EQ(S_OK, ax_->SetDTMState(dsCONFIGURED));
    });
    other.join();  // never waited for the page
  };
  // 51 rounds end on round 50 with level 1, and the closing pair repeats it; the 50 rounds of the
  // second run end on round 49 with level 8. At level 1 the page must end as an observer's, at
  // level 8 with OK enabled.
  send(51, 1);
  // The calls have merely been queued when send returns, so the page's state means nothing until
  // its queue has run empty.
  ASSERT_TRUE(PageCaughtUp(page, 5000));
  EXPECT_TRUE(page->m_bObserverUser);
  EXPECT_FALSE(Enabled(page_, IDOK));
  send(50, 8);
  Settle();
  ASSERT_TRUE(uitest::PumpUntil([&] { return Enabled(page_, IDOK); }, 5000));
  EXPECT_FALSE(page->m_bObserverUser);
}

// Three threads post the DTM's notices without pause, keeping the page's
// queue full (bounded in time; 2000 calls deep, so that a poster held back
// by the machine's load for a moment does not let it run empty); the frame's
// close still reaches the window thread between them and closes the page.
TEST_F(ControlLayer, ThePageClosesWhileThreeThreadsFloodItWithNotices) {
  // This plain pointer is used by the posters even after the host has closed the page. The
  // reference in ax_ is what keeps the object alive until they are joined.
  CConfiguration* page = Page(page_);
  ASSERT_NE(nullptr, page);
  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&, t] {
      const DWORD start = GetTickCount();
      // The 20 seconds are twice the close's limit of 10, so the flood cannot end by itself while
      // the close is still within its time. The unsigned difference stays right when the tick
      // count wraps to zero.
      while (!stop && GetTickCount() - start < 20000) {
        if (page->PendingCalls() > 2000) {
          std::this_thread::yield();
          continue;
        }
        if (t == 0) ax_->SetDTMState(dsCONFIGURED);
        else if (t == 1) ax_->ActiveXMessage(CComVariant(9999u, VT_UI4), UI2(2));
        else ax_->ActiveXMessage(CComVariant(9985u, VT_UI4), Addressed(990, CComVariant()));
      }
      ++finished;
    });
  // The close is tried once more than 500 calls are waiting; against an empty queue it would show
  // nothing.
  const bool flooding = uitest::PumpUntil([&] { return page->PendingCalls() > 500; }, 5000);
  bool closed = false;
  const HRESULT hr = host_->Close(page_, &closed, 10000);
  // Read before stop is set, because from then on the posters end on request and the counter no
  // longer tells whether the close waited for them.
  const int finishedAtClose = finished;
  stop = true;
  // The results are kept and checked after the joins. Leaving the test earlier would destroy
  // threads that are still joinable, which ends the whole process.
  for (std::thread& poster : posters) poster.join();
  EXPECT_TRUE(flooding);
  EXPECT_EQ(S_OK, hr);  // not the call's time-out
  EXPECT_TRUE(closed);
  EXPECT_EQ(0, finishedAtClose) << "the close waited for the flood to end";
  EXPECT_EQ(0u, OpenControls());
}

// The configuration page, noting each message as it comes in: whether on
// the channel's worker, and which parameter a value change names.
class CWatchedConfiguration : public CConfiguration {
 public:
  // Gives the class its own creator. RegisterClassInProcess builds its factory from
  // T::_CreatorClass, and the inherited one would make plain CConfiguration pages.
  DECLARE_NOT_AGGREGATABLE(CWatchedConfiguration)
  struct SSeen {
    DWORD dwId = 0;
    DWORD dwParameter = 0;
    CComVariant vValue;
    bool bOnChannelWorker = false;
    HRESULT hr = E_UNEXPECTED;
  };
  // Runs on whichever thread the sender calls from. It reads the id and the parameter into copies,
  // passes the original variants on unchanged, and notes the message with the base's answer.
  STDMETHOD(ActiveXMessage)(VARIANT vId, VARIANT vData) override {
    SSeen seen;
    CComVariant vNumber;
    if (SUCCEEDED(vNumber.ChangeType(VT_UI4, &vId))) seen.dwId = vNumber.ulVal;
    CComVariant vParameter;
    if (seen.dwId == QXFDT_AXMSG_VALUE_CHANGED && SUCCEEDED(UnPackAddressedMsgDoc(vData, &vParameter, &seen.vValue)) &&
        SUCCEEDED(vParameter.ChangeType(VT_UI4)))
      seen.dwParameter = vParameter.ulVal;
    CFFH1Channel* pChannel = s_pChannel.load();
    // Has to be asked here, on the caller's thread: the base only posts the work, and once it runs
    // on the page's thread the sender can no longer be told.
    seen.bOnChannelWorker = pChannel && pChannel->IsWorkerThread();
    seen.hr = CConfiguration::ActiveXMessage(vId, vData);
    // Taken after the base call, not around it. The mutex is not recursive, so a message arriving
    // from within the base call on the same thread would otherwise lock up.
    std::lock_guard<std::mutex> g(m_lockSeen);
    m_seen.push_back(seen);
    return seen.hr;
  }
  // Returns a copy made under the lock, so the test can walk through it while further messages are
  // being added.
  std::vector<SSeen> Seen() {
    std::lock_guard<std::mutex> g(m_lockSeen);
    return m_seen;
  }
  // Static because the class factory makes the page and the test has no chance to hand it
  // anything; atomic because the test's thread sets it while other threads read it.
  static inline std::atomic<CFFH1Channel*> s_pChannel{nullptr};

 private:
  std::mutex m_lockSeen;
  std::vector<SSeen> m_seen;
};

class ChannelMessages : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    if (HasFatalFailure()) return;
    // Replaces the page class the base registered, before any page is opened. The same cookie and
    // factory members are used again, so the base's TearDown revokes the new registration. The
    // cookie is zeroed first, so a failure in between does not get the old one revoked twice.
    CoRevokeClassObject(pageCookie_);
    pageCookie_ = 0;
    pageFactory_.Release();
    ASSERT_EQ(S_OK, RegisterClassInProcess<CWatchedConfiguration>(CLSID_Configuration, &pageFactory_, &pageCookie_));
    CWatchedConfiguration::s_pChannel = qxtest::HeldFFH1Channel(session_->Dtm());
    ASSERT_NE(nullptr, CWatchedConfiguration::s_pChannel.load());
  }
  void TearDown() override {
    // The base goes first, since it closes the host and the session while messages may still come
    // in and look at the channel. The pointer is cleared once no page is left to read it.
    ControlsTest::TearDown();
    CWatchedConfiguration::s_pChannel = nullptr;
  }
};

// A station leaving the live segment: the channel's worker counts the
// live-list change in parameter 1001 and the page hears of it from that
// thread at once, and handles it on its own thread.
TEST_F(ChannelMessages, ALiveListChangeReachesThePageFromTheChannelsWorker) {
  ASSERT_TRUE(session_->GoOnline()) << session_->Error();
  ASSERT_TRUE(session_->ReadLiveList()) << session_->Error();
  const std::wstring page = OpenConfiguration();
  ASSERT_FALSE(page.empty());
  // Holds because SetUp registered CWatchedConfiguration under the configuration page's class id;
  // with the usual registration this cast would be wrong.
  auto* watched = static_cast<CWatchedConfiguration*>(Page(page));
  ASSERT_NE(nullptr, watched);
  // Picks the value changes of the watched parameter from what has been seen so far. The thread is
  // not part of the filter: the loop further down checks it for each one found.
  auto fromWorker = [&] {
    std::vector<CWatchedConfiguration::SSeen> found;
    for (const auto& seen : watched->Seen())
      if (seen.dwId == QXFDT_AXMSG_VALUE_CHANGED && seen.dwParameter == QXFDT_PARID_SCAN_ACTIVE) found.push_back(seen);
    return found;
  };
  // Read before the station is taken away, as the count carried by the last notice must be greater
  // than this one.
  const CComVariant before = Parameter(QXFDT_PARID_SCAN_ACTIVE);
  ASSERT_TRUE(driver_.WithCore(kSerial, [](qxsim::InterfaceCore& core, qxsim::SimTime now) {
    ASSERT_TRUE(core.SetStationPresent("00ABCD0001-PT-0000000101", false, now));
  }));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !fromWorker().empty(); }, 10000)) << "no value change of 1001 came";
  const std::vector<CWatchedConfiguration::SSeen> found = fromWorker();
  for (const auto& seen : found) {
    EXPECT_TRUE(seen.bOnChannelWorker);
    EXPECT_EQ(S_OK, seen.hr);  // posted to the page's thread, never waited for
  }
  CComVariant vCount = found.back().vValue;
  ASSERT_EQ(S_OK, vCount.ChangeType(VT_UI4));
  CComVariant vBefore = before;
  ASSERT_EQ(S_OK, vBefore.ChangeType(VT_UI4));
  EXPECT_GT(vCount.ulVal, vBefore.ulVal);
  // The page's thread takes what was posted.
  EXPECT_TRUE(PageCaughtUp(watched, 5000));
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(ControlLayer, TranslatesToGermanAndBackWithOneTooltipPerItem) {
  CConfiguration* page = Page(page_);
  EXPECT_EQ(L"Address:", Text(page_, 6002));
  // The device list beside it: its button's tooltip and its column headers.
  std::wstring list;
  ASSERT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(3), &list));
  Quiesce<CDeviceList>(list);
  CDeviceList* listPage = Page<CDeviceList>(list);
  ASSERT_NE(nullptr, listPage);
  // Generic in the owner because the two pages are different classes. An item without a tooltip
  // window gives an empty text.
  auto tip = [&](auto* owner, const std::wstring& invokeId, int id) {
    wchar_t text[160] = {};
    OnPage([&] {
      HWND item = GetDlgItem(host_->ControlWindow(invokeId), id);
      TOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      // The tool is looked up by the item's window with an id of 0, so the tooltip must have been
      // registered in just that way for the text to be found.
      ti.hwnd = item;
      ti.lpszText = text;
      if (HWND hTip = owner->GetTooltipWindow(item))
        SendMessageW(hTip, TTM_GETTEXTW, 160, reinterpret_cast<LPARAM>(&ti));
    });
    return std::wstring(text);
  };
  auto header = [&](int column) {
    wchar_t text[64] = {};
    OnPage([&] {
      LVCOLUMNW lvc{};
      lvc.mask = LVCF_TEXT;
      lvc.pszText = text;
      lvc.cchTextMax = 64;
      SendMessageW(GetDlgItem(host_->ControlWindow(list), IDC_LIST_Devices), LVM_GETCOLUMNW, column,
                   reinterpret_cast<LPARAM>(&lvc));
    });
    return std::wstring(text);
  };
  EXPECT_EQ(L"Node ID", header(0));
  CComQIPtr<IDtm> dtm(session_->Dtm());
  // The same language is set three times on purpose. A page that added tooltips at each
  // translation instead of replacing them would go past the count of 5 in a later round.
  for (int round = 0; round < 3; ++round) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm->SetLanguage(1031, &ok));
    ASSERT_TRUE(ok);
    // The page takes up the new language some time after SetLanguage returns. The first label is
    // waited for, then the other texts are checked.
    ASSERT_TRUE(uitest::PumpUntil([&] { return Text(page_, 6002) == L"Adresse:"; }, 5000));
    EXPECT_EQ(L"Abbrechen", Text(page_, IDCANCEL));
    // Four inputs, and the header that shows parameters 990 and 991.
    size_t tips = 0;
    HWND headerTip = nullptr;
    OnPage([&] {
      tips = page->TooltipCount();
      headerTip = page->GetTooltipWindow(GetDlgItem(host_->ControlWindow(page_), QXFDT_IDC_HEADER));
    });
    EXPECT_EQ(5u, tips);
    EXPECT_NE(nullptr, headerTip);
    EXPECT_EQ(L"Eigene Knotenadresse der Schnittstelle (0-255)", tip(page, page_, 6003));
    ASSERT_TRUE(uitest::PumpUntil([&] { return Text(list, IDC_BUTTON_SetAddress) == L"Adresse setzen ..."; }, 5000));
    EXPECT_EQ(L"Die gewählte Station auf eine freie Adresse setzen oder die Busdaten ihres Geräte-DTM korrigieren",
              tip(listPage, list, IDC_BUTTON_SetAddress));
    EXPECT_EQ(L"Knoten", header(0));
    EXPECT_EQ(L"Geräte-ID", header(6));
    // The status bar translates its own words through the DTM.
    EXPECT_THAT(qx::WideToUtf8(HostedText(page_, QXFDT_IDC_STATUSBAR)), HasSubstr("Bearbeitet den Datensatz"));
  }
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, dtm->SetLanguage(1033, &ok));
  ASSERT_TRUE(uitest::PumpUntil([&] { return Text(page_, 6002) == L"Address:"; }, 5000));
  EXPECT_EQ(L"Reset to default values", Text(page_, 6026));
  EXPECT_THAT(qx::WideToUtf8(HostedText(page_, QXFDT_IDC_STATUSBAR)), HasSubstr("Edits the data set"));
  size_t tips = 0;
  OnPage([&] { tips = page->TooltipCount(); });
  EXPECT_EQ(5u, tips);
  ASSERT_TRUE(uitest::PumpUntil([&] { return header(0) == L"Node ID"; }, 5000));
  EXPECT_EQ(L"Move the selected station to a free address, or correct the bus data of its device DTM",
            tip(listPage, list, IDC_BUTTON_SetAddress));
  bool listClosed = false;
  ASSERT_EQ(S_OK, host_->Close(list, &listClosed));
  // The page's release takes its tooltips.
  bool closed = false;
  // The close takes the page's window, yet its tooltip count is read afterwards through a plain
  // pointer, so the object needs a reference that lasts beyond the close.
  CComPtr<IUnknown> keep = host_->Control(page_);
  ASSERT_EQ(S_OK, host_->Close(page_, &closed));
  OnPage([&] { tips = page->TooltipCount(); });
  EXPECT_EQ(0u, tips);
}

TEST_F(ControlLayer, TheHostedControlsTakeTheDialogsBackground) {
  CConfiguration* page = Page(page_);
  OnPage([&] {
    EXPECT_NE(nullptr, page->m_hAmbientBrush);
    for (int id : {QXFDT_IDC_HEADER, QXFDT_IDC_STATUSBAR}) {
      CComPtr<IUnknown> hosted;
      ASSERT_EQ(S_OK, AtlAxGetControl(GetDlgItem(host_->ControlWindow(page_), id), &hosted));
      CComQIPtr<IOleObject> object(hosted);
      ASSERT_TRUE(object);
      CComPtr<IOleClientSite> site;
      ASSERT_EQ(S_OK, object->GetClientSite(&site));
      // The client site is the container that hosts the control, and a control asks it for ambient
      // properties through IDispatch. The test puts the same question as the header or status bar
      // would.
      CComQIPtr<IDispatch> ambient(site);
      ASSERT_TRUE(ambient);
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      CComVariant colour;
      ASSERT_EQ(S_OK, ambient->Invoke(DISPID_AMBIENT_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &colour,
                                      nullptr, nullptr));
      ASSERT_EQ(S_OK, colour.ChangeType(VT_UI4));
      // As a system index the button face would read 0x8000000F, the high bit with COLOR_BTNFACE,
      // which is 15. The page has to hand out the resolved colour value instead.
      EXPECT_EQ(static_cast<ULONG>(GetSysColor(COLOR_BTNFACE)), colour.ulVal) << id;  // a colour, not the system's index
    }
  });
}

// A translation that answers one path and notes every path it is asked.
class ATL_NO_VTABLE CHelpTranslation : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                       public ATL::IDispatchImpl<IqxFdtTranslation> {
 public:
  BEGIN_COM_MAP(CHelpTranslation)
  COM_INTERFACE_ENTRY(IqxFdtTranslation)
  END_COM_MAP()
  STDMETHOD(Translate)(BSTR bsXPath, BSTR* pbsText, VARIANT_BOOL* pvbTranslated) override {
    // A null BSTR has the length 0, so it is noted as an empty path instead of being read.
    const std::wstring path(bsXPath ? bsXPath : L"", SysStringLen(bsXPath));
    m_asked.push_back(path);
    *pvbTranslated = path == m_answered ? VARIANT_TRUE : VARIANT_FALSE;
    *pbsText = path == m_answered ? SysAllocString(L"configuration_de.chm") : nullptr;
    // S_OK also when the path is not known: the flag alone says whether a text was found, and the
    // text is then null.
    return S_OK;
  }
  QXTEST_TRANSLATION_REST()
  std::wstring m_answered;
  std::vector<std::wstring> m_asked;
};

// The configuration page with the stub as its translation.
class CHelpConfiguration : public CConfiguration {
 public:
  // In the map that follows, ATL needs a plain interface as its first entry because it takes the
  // object's IUnknown from there. The translation entry stands before the chain, so the stub is
  // asked ahead of whatever the base would offer.
  DECLARE_NOT_AGGREGATABLE(CHelpConfiguration)
  BEGIN_COM_MAP(CHelpConfiguration)
  COM_INTERFACE_ENTRY(IAxDefaultInterface)
  COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtTranslation), 0, &CHelpConfiguration::QueryTranslation)
  COM_INTERFACE_ENTRY_CHAIN(CConfiguration)
  END_COM_MAP()
  static HRESULT WINAPI QueryTranslation(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
    auto* self = static_cast<CHelpConfiguration*>(pv);
    // Until the test sets a stub the page has no translation. The entry names its interface, so
    // ATL ends the query with this failure and does not go on to the chained base map.
    return self->m_spTranslation ? self->m_spTranslation->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  CComPtr<IUnknown> m_spTranslation;
};

TEST_F(ControlLayer, HelpNamesTheControlsHelpFileThroughTheTranslation) {
  OnPage([&] {
    ATL::CComObject<CHelpTranslation>* translation = nullptr;
    ASSERT_EQ(S_OK, ATL::CComObject<CHelpTranslation>::CreateInstance(&translation));
    CComPtr<IUnknown> keepTranslation(translation->GetUnknown());
    ATL::CComObject<CHelpConfiguration>* page = nullptr;
    ASSERT_EQ(S_OK, ATL::CComObject<CHelpConfiguration>::CreateInstance(&page));
    CComPtr<IUnknown> keepPage(page->GetUnknown());
    EXPECT_EQ(&CLSID_Configuration, page->m_pHelpClsid);
    const std::wstring path = L"localization/ActiveXList/ActiveX[@classname=\"Configuration Ctrl\"]/HelpFile";
    // No translation: the name stays.
    CComBSTR file(L"configuration.chm");
    // Three cases in turn on the same string: without a translation S_FALSE and the name stays;
    // with one that does not know the path S_OK and the name stays; with one that knows it the
    // name is replaced.
    EXPECT_EQ(S_FALSE, page->TranslateHelpFile(&file));
    EXPECT_EQ(std::wstring(L"configuration.chm"), std::wstring(file.m_str));
    page->m_spTranslation = keepTranslation;
    EXPECT_EQ(S_OK, page->TranslateHelpFile(&file));
    // Comparing the whole vector also proves that the path was asked for exactly once and no other
    // was tried.
    EXPECT_EQ(std::vector<std::wstring>{path}, translation->m_asked);
    EXPECT_EQ(std::wstring(L"configuration.chm"), std::wstring(file.m_str));  // not found: it stays
    translation->m_answered = path;
    EXPECT_EQ(S_OK, page->TranslateHelpFile(&file));
    EXPECT_EQ(std::wstring(L"configuration_de.chm"), std::wstring(file.m_str));
    EXPECT_EQ(E_POINTER, page->TranslateHelpFile(nullptr));
  });
  // Every page names its own class.
  CDeviceList* list = nullptr;
  std::wstring invokeId;
  ASSERT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(3), &invokeId));
  list = Page<CDeviceList>(invokeId);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(&CLSID_DeviceList, list->m_pHelpClsid);
  EXPECT_EQ(&CLSID_Configuration, Page(page_)->m_pHelpClsid);
}

TEST_F(ControlLayer, ToolkitMessagesHaveTheirEnglishTexts) {
  CConfiguration* page = Page(page_);
  OnPage([&] {
    CComBSTR text;
    EXPECT_EQ(S_OK, page->TranslateMessage(4002, &text));
    EXPECT_EQ(std::wstring(L"Apply changes?"), std::wstring(text.m_str));
    // Emptied so that the null found after the next call is that call's result: 4003 succeeds
    // without having a text.
    text.Empty();
    EXPECT_EQ(S_OK, page->TranslateMessage(4003, &text));
    EXPECT_EQ(nullptr, text.m_str);
    EXPECT_EQ(E_POINTER, page->TranslateMessage(4002, nullptr));
    CComBSTR name;
    EXPECT_EQ(S_OK, page->GetFullUserTypeName(&name));
    // The same name that stands as the classname in the help file's translation path, so changing
    // it here would also change where that translation is looked up.
    EXPECT_EQ(std::wstring(L"Configuration Ctrl"), std::wstring(name.m_str));
  });
}

}  // namespace
}  // namespace qxcontrolstest
