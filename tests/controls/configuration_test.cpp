// The configuration page: opened by the frame's control host on the DTM,
// filled from the driver library and the data set, its inputs checked
// against their ranges, reset, applied and closed.
#include "controls_test_support.h"

#include <gmock/gmock.h>

#include "../paramdisplay/param_handler_fake.h"
#include "support/ui_test.h"

namespace qxcontrolstest {
namespace {

using ::testing::HasSubstr;

// The bus-parameter edits with their invalid and changed markers.
struct SEdit {
  int edit, invalid, changed;
};
const SEdit kEdits[] = {{6003, 6028, 6041}, {6004, 6029, 6042}, {6005, 6030, 6043}, {6006, 6031, 6044},
                        {6008, 6032, 6045}, {6007, 6033, 6046}, {6009, 6034, 6047}, {6010, 6035, 6048},
                        {6011, 6036, 6049}, {6012, 6037, 6050}, {6014, 6038, 6051}, {6013, 6039, 6052}};

class ConfigurationPage : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    if (HasFatalFailure()) return;
    page_ = OpenConfiguration();
    ASSERT_FALSE(page_.empty());
  }
  bool AnyMarkerShown() {
    for (const SEdit& e : kEdits)
      if (Visible(page_, e.invalid) || Visible(page_, e.changed)) return true;
    return Visible(page_, 6027) || Visible(page_, 6040);
  }
  std::wstring page_;
};

TEST_F(ConfigurationPage, OpensWithTheInterfaceTheHeaderAndTheStoredBusParameters) {
  EXPECT_EQ(kInterfaceName, Text(page_, 6001));
  const CqxFF_BusParameter defaults;
  EXPECT_EQ(std::to_wstring(defaults.Address), Text(page_, 6003));
  EXPECT_EQ(std::to_wstring(defaults.TimeDistributionPeriod), Text(page_, 6008));
  EXPECT_EQ(std::to_wstring(defaults.NumUnpolledNodes), Text(page_, 6013));
  EXPECT_FALSE(AnyMarkerShown());
  // Configured, planning engineer, the data set granted: OK may be pressed.
  EXPECT_TRUE(Enabled(page_, IDOK));
  EXPECT_THAT(qx::WideToUtf8(HostedText(page_, QXFDT_IDC_HEADER)), HasSubstr("Device: "));
  EXPECT_THAT(qx::WideToUtf8(HostedText(page_, QXFDT_IDC_HEADER)), HasSubstr("DeviceType: "));
  // The DTM's state, the values shown, what the page works on, the data set's state; its
  // fields are not written when left, which its OK tells.
  EXPECT_EQ(L"DTM offline  |  Values from the data set  |  Edits the data set  |  Data set: default",
            HostedText(page_, QXFDT_IDC_STATUSBAR));
  // The page is a child of the frame's window, sized to its dialog.
  OnPage([&] {
    HWND hPage = host_->ControlWindow(page_);
    EXPECT_EQ(host_->Window(page_), GetAncestor(hPage, GA_ROOT));
    RECT rc{};
    GetClientRect(hPage, &rc);
    EXPECT_GT(rc.right, 300);
    EXPECT_GT(rc.bottom, 200);
  });
}

struct SRangeCase {
  int edit;
  const wchar_t* text;
  bool valid;
};

TEST_F(ConfigurationPage, EveryInputIsCheckedAgainstItsRange) {
  const SRangeCase cases[] = {
      {6003, L"255", true},         {6003, L"256", false},       {6003, L"0", true},
      {6003, L"", true},  // an empty field counts as 0
      {6005, L"275", false},        {6005, L"276", true},        {6005, L"65000", true},
      {6005, L"65001", false},      {6004, L"31", false},        {6004, L"32767", true},
      {6006, L"0", false},          {6006, L"60000", true},      {6008, L"4", false},
      {6008, L"55000", true},       {6007, L"4096", false},      {6009, L"99", false},
      {6010, L"4095", true},        {6011, L"0", false},         {6011, L"11", true},
      {6011, L"12", false},         {6012, L"0", true},          {6012, L"121", false},
      // A number too long for 32 bits does not read as 0: it is invalid.
      {6003, L"4294967296", false}, {6012, L"4294967296", false}, {6013, L"99999999999", false},
      {6003, L"12a", false},        {6012, L" 5", false},
  };
  for (const SRangeCase& c : cases) {
    SCOPED_TRACE(qx::WideToUtf8(c.text) + " in " + std::to_string(c.edit));
    SetText(page_, c.edit, c.text);
    int invalid = 0;
    for (const SEdit& e : kEdits)
      if (e.edit == c.edit) invalid = e.invalid;
    EXPECT_EQ(!c.valid, Visible(page_, invalid));
    EXPECT_EQ(c.valid, Enabled(page_, IDOK));
    EXPECT_EQ(c.valid ? -1 : c.edit, Page(page_)->m_nFirstInvalid);
    Click(page_, 6026);  // back to the defaults
  }
}

TEST_F(ConfigurationPage, TheUnpolledRangeDependsOnTheFirstUnpolledNode) {
  struct {
    const wchar_t *first, *count;
    bool firstValid, countValid;
  } cases[] = {
      {L"240", L"8", true, true},
      {L"240", L"9", true, false},
      {L"250", L"0", false, true},
      {L"250", L"1", false, false},
      {L"20", L"228", true, true},
      {L"20", L"229", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qx::WideToUtf8(c.first) + "+" + qx::WideToUtf8(c.count));
    SetText(page_, 6014, c.first);
    SetText(page_, 6013, c.count);
    EXPECT_EQ(!c.firstValid, Visible(page_, 6038));
    EXPECT_EQ(!c.countValid, Visible(page_, 6039));
  }
}

TEST_F(ConfigurationPage, ChangedValuesAreMarkedAndResetBringsTheDefaultsBack) {
  SetText(page_, 6011, L"5");
  EXPECT_TRUE(Visible(page_, 6049));
  EXPECT_FALSE(Visible(page_, 6036));
  Click(page_, 6026);
  EXPECT_EQ(L"10", Text(page_, 6011));
  EXPECT_FALSE(AnyMarkerShown());
}

TEST_F(ConfigurationPage, ResetMarksWhatDiffersFromTheStoredRecord) {
  bool closed = false;
  ASSERT_EQ(S_OK, host_->Close(page_, &closed));
  ASSERT_TRUE(closed);
  CqxFF_BusParameter stored;
  stored.SlotTime = 9;
  stored.Address = 21;
  CComVariant packed;
  ASSERT_TRUE(stored.ToVariant(&packed));
  CComQIPtr<IqxFdtParameterHandler4> handler(session_->Dtm());
  ASSERT_EQ(S_OK, handler->SetParameterValue(CComVariant(QXFDT_PARID_BUS_PARAMETERS, VT_UI4), packed));
  page_ = OpenConfiguration();
  EXPECT_EQ(L"9", Text(page_, 6010));
  EXPECT_FALSE(AnyMarkerShown());
  Click(page_, 6026);
  EXPECT_TRUE(Visible(page_, 6048));  // slot time 8 differs from 9
  EXPECT_TRUE(Visible(page_, 6041));  // address 18 differs from 21
  EXPECT_FALSE(Visible(page_, 6042));
}

TEST_F(ConfigurationPage, OkWritesTheBusParametersAndTheInterfaceAndCloses) {
  SetText(page_, 6003, L"22");
  SetText(page_, 6010, L"12");
  Click(page_, IDOK);
  ASSERT_TRUE(host_->WaitForOpenCount(0, 10000));
  const CqxFF_BusParameter bus = BusParameters();
  EXPECT_EQ(22, bus.Address);
  EXPECT_EQ(12, bus.SlotTime);
  CComVariant name = Parameter(QXFDT_PARID_SELECTED_DEVICE);
  ASSERT_EQ(VT_BSTR, name.vt);
  EXPECT_EQ(std::wstring(kInterfaceName), name.bstrVal);
  EXPECT_FALSE(session_->Log().Find("IFdtActiveX::CloseActiveXControlRequest").empty());
}

TEST_F(ConfigurationPage, WithoutAStoredInterfaceTheFirstListedIsChosenAndWritten) {
  bool closed = false;
  ASSERT_EQ(S_OK, host_->Close(page_, &closed));
  CComQIPtr<IqxFdtParameterHandler4> handler(session_->Dtm());
  ASSERT_EQ(S_OK, handler->SetParameterValue(CComVariant(QXFDT_PARID_SELECTED_DEVICE, VT_UI4), CComVariant(L"")));
  page_ = OpenConfiguration();
  EXPECT_EQ(kInterfaceName, Text(page_, 6001));
  EXPECT_FALSE(Visible(page_, 6040));
  Click(page_, IDOK);
  ASSERT_TRUE(host_->WaitForOpenCount(0, 10000));
  CComVariant name = Parameter(QXFDT_PARID_SELECTED_DEVICE);
  ASSERT_EQ(VT_BSTR, name.vt);
  EXPECT_EQ(std::wstring(kInterfaceName), name.bstrVal);
}

TEST_F(ConfigurationPage, AStoredInterfaceThatIsNotAttachedSelectsNothing) {
  bool closed = false;
  ASSERT_EQ(S_OK, host_->Close(page_, &closed));
  CComQIPtr<IqxFdtParameterHandler4> handler(session_->Dtm());
  ASSERT_EQ(S_OK, handler->SetParameterValue(CComVariant(QXFDT_PARID_SELECTED_DEVICE, VT_UI4),
                                             CComVariant(L"qxFF USB: 9999999")));
  page_ = OpenConfiguration();
  EXPECT_EQ(L"", Text(page_, 6001));
  EXPECT_TRUE(Visible(page_, 6027));
  EXPECT_FALSE(Enabled(page_, IDOK));
  EXPECT_EQ(6027, Page(page_)->m_nFirstInvalid);
  // Choosing the attached one: another interface than stored, marked changed.
  OnPage([&] {
    HWND hPage = host_->ControlWindow(page_);
    HWND hCombo = GetDlgItem(hPage, 6001);
    SendMessageW(hCombo, CB_SETCURSEL, 0, 0);
    SendMessageW(hPage, WM_COMMAND, MAKEWPARAM(6001, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hCombo));
  });
  EXPECT_EQ(kInterfaceName, Text(page_, 6001));
  EXPECT_FALSE(Visible(page_, 6027));
  EXPECT_TRUE(Visible(page_, 6040));
  EXPECT_TRUE(Enabled(page_, IDOK));
  EXPECT_EQ(-1, Page(page_)->m_nFirstInvalid);
}

class TracedConfigurationPage : public ConfigurationPage {
 protected:
  bool TraceLog() const override { return true; }
};

TEST_F(TracedConfigurationPage, WithoutAnAttachedInterfaceTheListIsEmptyAndOkDisabled) {
  bool closed = false;
  ASSERT_EQ(S_OK, host_->Close(page_, &closed));
  driver_.UnplugAll();
  page_ = OpenConfiguration();
  OnPage([&] { EXPECT_EQ(0, SendMessageW(Item(page_, 6001), CB_GETCOUNT, 0, 0)); });
  EXPECT_TRUE(Visible(page_, 6027));
  EXPECT_FALSE(Visible(page_, 6040));
  EXPECT_FALSE(Enabled(page_, IDOK));
  EXPECT_EQ(6027, Page(page_)->m_nFirstInvalid);
  EXPECT_TRUE(TraceHasAssertion("!names.empty()"));
}

TEST_F(ConfigurationPage, AFailedWriteOfTheBusParametersLeavesTheInterfaceUnwritten) {
  // A parameter handler that holds the interface name but no bus parameters:
  // their write fails.
  ATL::CComObject<qxparamtest::CFakeParamHandler>* fake = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<qxparamtest::CFakeParamHandler>::CreateInstance(&fake));
  CComPtr<IqxFdtParameterHandler4> spFake(fake);
  fake->params[QXFDT_PARID_SELECTED_DEVICE].vt = VT_BSTR;
  fake->params[QXFDT_PARID_SELECTED_DEVICE].value = CComVariant(L"stored");
  SetText(page_, 6003, L"22");
  CConfiguration* page = Page(page_);
  OnPage([&] {
    CComPtr<IqxFdtParameterHandler4> spReal = page->m_spParamHandler;
    page->m_spParamHandler = spFake;
    EXPECT_EQ(E_FAIL, page->ApplyChanges());
    page->m_spParamHandler = spReal;
  });
  ASSERT_EQ(VT_BSTR, fake->params[QXFDT_PARID_SELECTED_DEVICE].value.vt);
  EXPECT_EQ(std::wstring(L"stored"), fake->params[QXFDT_PARID_SELECTED_DEVICE].value.bstrVal);
  EXPECT_EQ(0u, fake->params.count(QXFDT_PARID_BUS_PARAMETERS));
  EXPECT_EQ(18, BusParameters().Address);
}

TEST_F(ConfigurationPage, OkStaysDisabledUntilTheDataSetMayBeEditedAndForAnObserver) {
  CConfiguration* page = Page(page_);
  ASSERT_NE(nullptr, page);
  CComQIPtr<IqxFdtActiveX4> ax(host_->Control(page_));
  OnPage([&] { EXPECT_EQ(S_OK, ax->ActiveXMessage(CComVariant(9993u, VT_UI4), CComVariant(false))); });
  EXPECT_FALSE(Enabled(page_, IDOK));
  OnPage([&] { EXPECT_EQ(S_OK, ax->ActiveXMessage(CComVariant(9993u, VT_UI4), CComVariant(true))); });
  EXPECT_TRUE(Enabled(page_, IDOK));
  // The user level may come as VT_I4 or VT_UI4; an observer's OK is
  // disabled at once, and stays so through the next check.
  OnPage([&] { EXPECT_EQ(S_OK, ax->ActiveXMessage(CComVariant(9988u, VT_UI4), CComVariant(static_cast<LONG>(1), VT_I4))); });
  EXPECT_FALSE(Enabled(page_, IDOK));
  SetText(page_, 6003, L"19");
  EXPECT_FALSE(Enabled(page_, IDOK));
  // A refused apply writes nothing, also when called without the button.
  OnPage([&] {
    SetDlgItemTextW(host_->ControlWindow(page_), 6003, L"30");
    EXPECT_EQ(E_FAIL, page->ApplyChanges());
  });
  EXPECT_EQ(18, BusParameters().Address);
  // A planning engineer again: OK follows at once.
  OnPage([&] { EXPECT_EQ(S_OK, ax->ActiveXMessage(CComVariant(9988u, VT_UI4), CComVariant(8u, VT_UI4))); });
  EXPECT_TRUE(Enabled(page_, IDOK));
  SetText(page_, 6003, L"256");
  EXPECT_FALSE(Enabled(page_, IDOK));
  SetText(page_, 6003, L"18");
  EXPECT_TRUE(Enabled(page_, IDOK));
}

TEST_F(ConfigurationPage, OnlineTheDtmKeepsOkDisabledAndRefusesAnApply) {
  ASSERT_TRUE(session_->GoOnline()) << session_->Error();
  // The state comes from the channel's worker: the page takes it on its own thread.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !Enabled(page_, IDOK); }, 10000));
  // The DTM is online; the page still edits the data set, which the bar tells apart.
  const std::string bar = qx::WideToUtf8(HostedText(page_, QXFDT_IDC_STATUSBAR));
  EXPECT_THAT(bar, ::testing::StartsWith("DTM online  |  "));
  EXPECT_THAT(bar, HasSubstr("  |  Edits the data set  |  "));
  CConfiguration* page = Page(page_);
  OnPage([&] {
    SetDlgItemTextW(host_->ControlWindow(page_), 6003, L"30");
    EXPECT_EQ(-1, page->m_nFirstInvalid);
    EXPECT_EQ(E_FAIL, page->ApplyChanges());
  });
  EXPECT_EQ(18, BusParameters().Address);
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(ConfigurationPage, CancelAsksTheFrameToCloseAndTheDtmHearsItClosed) {
  EXPECT_EQ(1, Dtm()->GetLockCount());
  Click(page_, IDCANCEL);
  ASSERT_TRUE(host_->WaitForOpenCount(0, 10000));
  const std::vector<qxframe::SCallEntry> entries = session_->Log().Entries();
  size_t close = entries.size(), closed = entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].what == "IFdtActiveX::CloseActiveXControlRequest" && close == entries.size()) close = i;
    if (entries[i].what.find("OnApplicationClosed") != std::string::npos && closed == entries.size()) closed = i;
  }
  ASSERT_LT(close, entries.size());
  ASSERT_TRUE(session_->Log().WaitForCall("IDtmEvents::OnApplicationClosed", 5000));
  EXPECT_EQ(0, Dtm()->GetLockCount());
  // Nothing written.
  EXPECT_EQ(18, BusParameters().Address);
}

TEST_F(ConfigurationPage, TheCloseBoxClosesThroughPrepareToRelease) {
  OnPage([&] { SendMessageW(host_->Window(page_), WM_CLOSE, 0, 0); });
  EXPECT_TRUE(host_->OpenInvokeIds().empty());
  DWORD dwCount = 99;
  Dtm()->GetDynActiveXCount(&dwCount);
  EXPECT_EQ(0u, dwCount);
}

}  // namespace
}  // namespace qxcontrolstest
