// The set-slave-address page: opened from the device list for a station,
// it shows the station and the free addresses, moves the station through
// the channel on the simulated segment and closes; a refused move shows
// the channel's answer, in the DTM's language, and leaves the page open.
#include "segment_pages_support.h"

namespace qxcontrolstest {
namespace {

using ::testing::Contains;
using ::testing::Not;

class SetSlaveAddressPage : public DeviceListPage {
 protected:
  // Online, the device list open, station 21 chosen and Set Address pressed:
  // the page the frame opened for it.
  void OpenForStation21() {
    GoOnlineWithStations(3);
    list_ = OpenList();
    Message(list_, QXFDT_AXMSG_USER_LEVEL, CComVariant(8u, VT_UI4));
    Select(list_, 1);
    Click(list_, IDC_BUTTON_SetAddress);
    page_ = OtherPage(list_);
    ASSERT_FALSE(page_.empty());
    Quiesce<CSetSlaveAddr>(page_);
  }
  int EntryIndex(const std::wstring& text) {
    const std::vector<std::wstring> entries = Entries(page_, IDC_COMBO_NewNodeID);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i] == text) return static_cast<int>(i);
    return -1;
  }
  std::wstring list_, page_;
};

TEST_F(SetSlaveAddressPage, ShowsTheStationAndTheFreeAddressesInTheChannelsOrder) {
  OpenForStation21();
  EXPECT_EQ(L"21", Text(page_, IDC_EDIT_NodeID));
  EXPECT_EQ(L"00ABCD0002-FT-0000000102", Text(page_, IDC_EDIT_DeviceID));
  EXPECT_EQ(L"FT-102", Text(page_, IDC_EDIT_PdTag));
  EXPECT_EQ(L"", Text(page_, IDC_EDIT_Status));
  const std::vector<std::wstring> entries = Entries(page_, IDC_COMBO_NewNodeID);
  CComVariant vFree;
  ASSERT_EQ(S_OK, Channel()->GetAvailableAddresses(&vFree));
  ASSERT_EQ(VT_ARRAY | VT_UI1, vFree.vt);
  std::vector<std::wstring> expected;
  for (LONG i = 0; i < static_cast<LONG>(vFree.parray->rgsabound[0].cElements); ++i) {
    BYTE by = 0;
    SafeArrayGetElement(vFree.parray, &i, &by);
    expected.push_back(std::to_wstring(by));
  }
  EXPECT_EQ(expected, entries);
  EXPECT_EQ(L"16", entries.front());
  EXPECT_THAT(entries, Not(Contains(L"21")));
  EXPECT_THAT(entries, Not(Contains(L"20")));
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(SetSlaveAddressPage, OkMovesTheStationToTheChosenAddressAndCloses) {
  OpenForStation21();
  const int at = EntryIndex(L"30");
  ASSERT_GE(at, 0);
  ChooseEntry(page_, IDC_COMBO_NewNodeID, at);
  Click(page_, IDOK);
  ASSERT_TRUE(host_->WaitForOpenCount(1, 10000));
  EXPECT_THAT(LiveAddresses(), Contains(30));
  EXPECT_THAT(LiveAddresses(), Not(Contains(21)));
  // The device list follows the live list.
  ASSERT_TRUE(uitest::PumpUntil([&] {
    for (const SShownRow& row : Rows(list_))
      if (row.cells[0] == L"30" && row.cells[5] == L"FT-102") return true;
    return false;
  }, 10000));
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(SetSlaveAddressPage, ARefusedMoveShowsTheChannelsAnswerAndTheStaysOpen) {
  OpenForStation21();
  // No address chosen: nothing is asked.
  Click(page_, IDOK);
  EXPECT_EQ(L"Please select an address!", Text(page_, IDC_EDIT_Status));
  // An address below 16 (not one the channel offers): refused.
  OnPage([&] {
    HWND hCombo = GetDlgItem(host_->ControlWindow(page_), IDC_COMBO_NewNodeID);
    SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"5"));
  });
  ChooseEntry(page_, IDC_COMBO_NewNodeID, EntryIndex(L"5"));
  Click(page_, IDOK);
  EXPECT_EQ(L"invalid address", Text(page_, IDC_EDIT_Status));
  Sleep(100);
  Settle();
  EXPECT_EQ(2u, host_->OpenInvokeIds().size());
  EXPECT_THAT(LiveAddresses(), Contains(21));
  // In German, when the DTM speaks German.
  CComQIPtr<IDtm> dtm(session_->Dtm());
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, dtm->SetLanguage(1031, &ok));
  ASSERT_TRUE(ok);
  ASSERT_TRUE(uitest::PumpUntil([&] { return Text(page_, 148) == L"Neue Knoten-ID:"; }, 5000));
  Click(page_, IDOK);
  EXPECT_EQ(L"ungültige Adresse", Text(page_, IDC_EDIT_Status));
  OnPage([&] {
    HWND hCombo = GetDlgItem(host_->ControlWindow(page_), IDC_COMBO_NewNodeID);
    SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  });
  Click(page_, IDOK);
  EXPECT_EQ(L"Bitte eine Adresse wählen!", Text(page_, IDC_EDIT_Status));
  // Cancel closes without moving anything.
  Click(page_, IDCANCEL);
  ASSERT_TRUE(host_->WaitForOpenCount(1, 10000));
  EXPECT_THAT(LiveAddresses(), Contains(21));
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(SetSlaveAddressPage, EveryRefusalOfTheChannelIsShownAndThePageStaysOpen) {
  OpenForStation21();
  CSetSlaveAddr* page = Page<CSetSlaveAddr>(page_);
  ASSERT_NE(nullptr, page);
  CStandInChannel* standIn = nullptr;
  CComPtr<IFFH1Channel> spStandIn = MakeStandInChannel(Channel(), &standIn);
  ASSERT_TRUE(spStandIn);
  CComPtr<IFFH1Channel> spReal;
  OnPage([&] {
    spReal = page->m_spChannel;
    page->m_spChannel = spStandIn;
  });
  ChooseEntry(page_, IDC_COMBO_NewNodeID, 0);
  const struct {
    HRESULT result;
    const wchar_t* shown;
  } cases[] = {
      {FFH1_SETADDR_INVALID_ADDRESS, L"invalid address"},
      {FFH1_SETADDR_FAILED, L"setting the new address failed"},
      {FFH1_SETADDR_NEW_ADDRESS_NOT_FOUND, L"device with new address not found"},
      {FFH1_SETADDR_UNEXPECTED_NEW_ADDRESS, L"device has unexpected new address"},
      {FFH1_SETADDR_NOT_ENABLED, L"device at new address not enabled"},
      // Anything else is shown as its number.
      {E_FAIL, L"0x80004005"},
      {-6, L"0xFFFFFFFA"},
      {1, L"0x00000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qx::WideToUtf8(c.shown));
    standIn->setAddressResult = c.result;
    const int calls = standIn->setAddressCalls;
    Click(page_, IDOK);
    EXPECT_EQ(calls + 1, standIn->setAddressCalls);
    EXPECT_EQ(c.shown, Text(page_, IDC_EDIT_Status));
  }
  Sleep(100);
  Settle();
  EXPECT_EQ(2u, host_->OpenInvokeIds().size());
  OnPage([&] { page->m_spChannel = spReal; });
  EXPECT_EQ((std::vector<int>{20, 21, 23}), LiveAddresses());
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(SetSlaveAddressPage, WithoutAStationTheFieldsStayEmptyAndOkMovesNothing) {
  GoOnlineWithStations(3);
  // Parameter 1003 names no station of the live list.
  SetParameter(QXFDT_PARID_SELECTED_ADDRESS, CComVariant(static_cast<BYTE>(99)));
  std::wstring page;
  ASSERT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(2), &page));
  page_ = page;
  Quiesce<CSetSlaveAddr>(page_);
  EXPECT_EQ(L"", Text(page_, IDC_EDIT_NodeID));
  EXPECT_EQ(L"", Text(page_, IDC_EDIT_PdTag));
  ChooseEntry(page_, IDC_COMBO_NewNodeID, 0);
  Click(page_, IDOK);
  EXPECT_EQ(L"invalid address", Text(page_, IDC_EDIT_Status));
  EXPECT_EQ((std::vector<int>{20, 21, 23}), LiveAddresses());
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

}  // namespace
}  // namespace qxcontrolstest
