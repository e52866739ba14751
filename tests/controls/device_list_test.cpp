// The device list: the stations of the simulated segment beside the stand-in
// device DTMs under the channel, merged row by row; Set Address hands the
// row over as parameters and asks the frame to open the page for it, never
// for a row in use or for an observer.
#include "segment_pages_support.h"

namespace qxcontrolstest {
namespace {

TEST_F(DeviceListPage, StationsAndDeviceDtmsAreMergedRowByRow) {
  AddChild(L"pt", L"PT-101 DTM", 20, L"PT-101 (project)", L"00ABCD0001-PT-0000000101");
  AddChild(L"pt-2", L"PT-101 second", 20, L"other", L"other id");
  AddChild(L"lost-a", L"Lost A", 5, L"LA", L"ID-A");
  AddChild(L"lost-b", L"Lost B", 5, L"LB", L"ID-B");
  AddChild(L"far", L"Far", 248, L"FAR", L"ID-F");
  AddChild(L"ft-link", L"FT on link 1", 21, L"FT1", L"ID-FT1", 1);
  GoOnlineWithStations(3);
  const std::wstring page = OpenList();
  const std::vector<SShownRow> rows = Rows(page);
  struct SExpected {
    std::vector<std::wstring> cells;
    int image;
  } expected[] = {
      // A station with its DTM: one row, the station's tags, the DTM's tag.
      {{L"20", L"", L"no", L"00", L"PT-101 DTM", L"PT-101", L"00ABCD0001-PT-0000000101"}, 2},
      {{L"21", L"", L"no", L"00", L"", L"FT-102", L"00ABCD0002-FT-0000000102"}, 1},
      {{L"23", L"", L"no", L"00", L"", L"LT-103", L"00ABCD0003-LT-0000000103"}, 1},
      // A second DTM at the same station: its own row, showing the station.
      {{L"20", L"", L"no", L"00", L"PT-101 second", L"PT-101", L"00ABCD0001-PT-0000000101"}, 3},
      // DTMs without a station, each its own row.
      {{L"05", L"", L"no", L"00", L"Lost A", L"LA", L"ID-A"}, 3},
      {{L"05", L"", L"no", L"00", L"Lost B", L"LB", L"ID-B"}, 3},
      {{L"248", L"", L"no", L"00", L"Far", L"FAR", L"ID-F"}, 3},
      // Another link: not the station at the same node id.
      {{L"21", L"", L"no", L"01", L"FT on link 1", L"FT1", L"ID-FT1"}, 3},
  };
  ASSERT_EQ(std::size(expected), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(expected[i].cells, rows[i].cells);
    EXPECT_EQ(expected[i].image, rows[i].stateImage);
    EXPECT_EQ(static_cast<LPARAM>(i), rows[i].rowId);
  }
  // The column headers and the state images.
  OnPage([&] {
    HWND hList = List(page);
    wchar_t text[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 64;
    ASSERT_TRUE(SendMessageW(hList, LVM_GETCOLUMNW, 6, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::wstring(L"Device ID"), text);
    HIMAGELIST images = ListView_GetImageList(hList, LVSIL_SMALL);
    EXPECT_EQ(4, ImageList_GetImageCount(images));
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(hList) & LVS_EX_SUBITEMIMAGES);
  });
  EXPECT_FALSE(Enabled(page, IDC_BUTTON_SetAddress));
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(DeviceListPage, AChangedChildListRefillsTheListAndDisablesSetAddress) {
  AddChild(L"pt", L"PT-101 DTM", 20, L"PT-101", L"00ABCD0001-PT-0000000101");
  const std::wstring page = OpenList();
  ASSERT_EQ(1u, Rows(page).size());  // offline: the DTM alone
  EXPECT_EQ(3, Rows(page)[0].stateImage);
  Select(page, 0);
  EXPECT_TRUE(Enabled(page, IDC_BUTTON_SetAddress));
  // The channel raises parameter 1001 whenever its lists change (here the
  // DTM's record written, as the set-DTM-address page does).
  CComPtr<IFFH1Channel> spChannel = Channel();
  OnPage([&] {
    ASSERT_EQ(S_OK, spChannel->SetDeviceDtmInfo(CComBSTR(L"pt"), 30, 0, CComBSTR(L"PT-101 moved"), CComBSTR(L"id"),
                                                CComBSTR(L"PT-101")));
  });
  ASSERT_TRUE(uitest::PumpUntil([&] {
    const auto rows = Rows(page);
    return rows.size() == 1 && rows[0].cells[0] == L"30";
  }));
  EXPECT_EQ(L"PT-101 moved", Rows(page)[0].cells[4]);
  EXPECT_EQ(-1, SelectedItem(page));
  EXPECT_FALSE(Enabled(page, IDC_BUTTON_SetAddress));
}

TEST_F(DeviceListPage, SetAddressHandsTheRowOverAndOpensItsPage) {
  const std::wstring page = OpenOnlineWithAStationDtmAndALostDtm();
  ASSERT_EQ(4u, Rows(page).size());
  Message(page, QXFDT_AXMSG_USER_LEVEL, CComVariant(8u, VT_UI4));
  // A stale address from an earlier selection is replaced, never used.
  SetParameter(QXFDT_PARID_SELECTED_ADDRESS, CComVariant(static_cast<BYTE>(99)));
  // A station without DTM: the set-slave-address page, for its node id
  // from the row's record, whatever its first cell shows.
  Select(page, 1);
  ASSERT_TRUE(Enabled(page, IDC_BUTTON_SetAddress));
  OnPage([&] { ListView_SetItemText(List(page), 1, 0, const_cast<LPWSTR>(L"garbage")); });
  size_t before = OpenRequests();
  Click(page, IDC_BUTTON_SetAddress);
  CComVariant node = Parameter(QXFDT_PARID_SELECTED_ADDRESS);
  ASSERT_EQ(VT_UI1, node.vt);
  EXPECT_EQ(21, node.bVal);
  ASSERT_TRUE(session_->Log().WaitForCall("IFdtActiveX::OpenActiveXControlRequest", 5000));
  EXPECT_EQ(before + 1, OpenRequests());
  EXPECT_THAT(session_->Log().Find("IFdtActiveX::OpenActiveXControlRequest").back().args,
              ::testing::HasSubstr("functionId=\"2\""));
  // The frame opens it (the host's window thread); every opened page is
  // waited for, so none is still opening when the DTM goes.
  ASSERT_TRUE(host_->WaitForOpenCount(2, 10000));
  // A station with its DTM while online: both handed over, the DTM's page.
  Select(page, 0);
  before = OpenRequests();
  Click(page, IDC_BUTTON_SetAddress);
  node = Parameter(QXFDT_PARID_SELECTED_ADDRESS);
  EXPECT_EQ(20, node.bVal);
  CComVariant tag = Parameter(QXFDT_PARID_NEW_DEVICE_SYSTEMTAG);
  ASSERT_EQ(VT_BSTR, tag.vt);
  EXPECT_EQ(std::wstring(L"pt"), tag.bstrVal);
  ASSERT_TRUE(uitest::PumpUntil([&] { return OpenRequests() == before + 1; }));
  EXPECT_THAT(session_->Log().Find("IFdtActiveX::OpenActiveXControlRequest").back().args,
              ::testing::HasSubstr("functionId=\"4\""));
  ASSERT_TRUE(host_->WaitForOpenCount(3, 10000));
  // A DTM without a station: its system tag, the DTM's page.
  Select(page, 3);
  before = OpenRequests();
  Click(page, IDC_BUTTON_SetAddress);
  tag = Parameter(QXFDT_PARID_NEW_DEVICE_SYSTEMTAG);
  EXPECT_EQ(std::wstring(L"lost"), tag.bstrVal);
  ASSERT_TRUE(uitest::PumpUntil([&] { return OpenRequests() == before + 1; }));
  ASSERT_TRUE(host_->WaitForOpenCount(4, 10000));
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(DeviceListPage, AStationWithItsDtmWhileNotOnlineHandsOverTheDtmAlone) {
  AddChild(L"pt", L"PT-101 DTM", 20, L"PT-101", L"00ABCD0001-PT-0000000101");
  GoOnlineWithStations(3);
  const std::wstring page = OpenList();
  ASSERT_EQ(3u, Rows(page).size());
  ASSERT_EQ(2, Rows(page)[0].stateImage);  // the station with its DTM
  Message(page, QXFDT_AXMSG_USER_LEVEL, CComVariant(8u, VT_UI4));
  CDeviceList* list = Page<CDeviceList>(page);
  ASSERT_NE(nullptr, list);
  // The page's own view of the DTM's state: no longer online.
  OnPage([&] { list->m_eDtmState = dsCOMMUNICATIONSET; });
  SetParameter(QXFDT_PARID_SELECTED_ADDRESS, CComVariant(static_cast<BYTE>(99)));
  Select(page, 0);
  ASSERT_TRUE(Enabled(page, IDC_BUTTON_SetAddress));
  const size_t before = OpenRequests();
  Click(page, IDC_BUTTON_SetAddress);
  const CComVariant tag = Parameter(QXFDT_PARID_NEW_DEVICE_SYSTEMTAG);
  ASSERT_EQ(VT_BSTR, tag.vt);
  EXPECT_EQ(std::wstring(L"pt"), tag.bstrVal);
  EXPECT_EQ(99, Parameter(QXFDT_PARID_SELECTED_ADDRESS).bVal);  // not handed over
  ASSERT_TRUE(uitest::PumpUntil([&] { return OpenRequests() == before + 1; }));
  EXPECT_THAT(session_->Log().Find("IFdtActiveX::OpenActiveXControlRequest").back().args,
              ::testing::HasSubstr("functionId=\"4\""));
  ASSERT_TRUE(host_->WaitForOpenCount(2, 10000));
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

class TracedDeviceList : public DeviceListPage {
 protected:
  bool TraceLog() const override { return true; }
};

TEST_F(TracedDeviceList, WithoutTheChildDtmCountOnlyTheStationsAreShown) {
  const std::wstring page = OpenOnlineWithAStationDtmAndALostDtm();
  ASSERT_EQ(4u, Rows(page).size());
  CDeviceList* list = Page<CDeviceList>(page);
  ASSERT_NE(nullptr, list);
  CStandInChannel* standIn = nullptr;
  CComPtr<IFFH1Channel> spStandIn = MakeStandInChannel(Channel(), &standIn);
  ASSERT_TRUE(spStandIn);
  standIn->failChildCount = true;
  OnPage([&] {
    CComPtr<IFFH1Channel> spReal = list->m_spChannel;
    list->m_spChannel = spStandIn;
    EXPECT_EQ(S_OK, list->RefreshList(false));
    list->m_spChannel = spReal;
  });
  const std::vector<SShownRow> rows = Rows(page);
  ASSERT_EQ(3u, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(1, rows[i].stateImage);
    EXPECT_EQ(L"", rows[i].cells[4]);
  }
  EXPECT_EQ(L"20", rows[0].cells[0]);
  EXPECT_TRUE(TraceHasAssertion("m_spChannel->GetChildDtmCount(&nCount)"));
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(DeviceListPage, ARowInUseOrAnObserverNeverEnablesSetAddress) {
  GoOnlineWithStations(3);
  const std::wstring page = OpenList();
  ASSERT_EQ(3u, Rows(page).size());
  Message(page, QXFDT_AXMSG_USER_LEVEL, CComVariant(8u, VT_UI4));
  CDeviceList* list = Page<CDeviceList>(page);
  ASSERT_NE(nullptr, list);
  // The second station is in use (a device DTM talks to it).
  OnPage([&] { list->m_rows[1].bInUse = true; });
  Select(page, 0);
  ASSERT_TRUE(Enabled(page, IDC_BUTTON_SetAddress));
  // The keyboard moves the selection onto it: the button follows.
  OnPage([&] { ASSERT_TRUE(QxUiKey(List(page), VK_DOWN, 0)); });
  Settle();
  ASSERT_EQ(1, SelectedItem(page));
  EXPECT_FALSE(Enabled(page, IDC_BUTTON_SetAddress));
  // Pressed anyway (the button lagging behind): nothing is handed over.
  SetParameter(QXFDT_PARID_SELECTED_ADDRESS, CComVariant(static_cast<BYTE>(99)));
  const size_t before = OpenRequests();
  OnPage([&] { EXPECT_EQ(S_FALSE, list->SetAddress()); });
  EXPECT_EQ(99, Parameter(QXFDT_PARID_SELECTED_ADDRESS).bVal);
  // Back to a free station, then the user becomes an observer.
  OnPage([&] { ASSERT_TRUE(QxUiKey(List(page), VK_UP, 0)); });
  Settle();
  EXPECT_TRUE(Enabled(page, IDC_BUTTON_SetAddress));
  Message(page, QXFDT_AXMSG_USER_LEVEL, CComVariant(1u, VT_UI4));
  EXPECT_FALSE(Enabled(page, IDC_BUTTON_SetAddress));
  OnPage([&] { EXPECT_EQ(S_FALSE, list->SetAddress()); });
  EXPECT_EQ(99, Parameter(QXFDT_PARID_SELECTED_ADDRESS).bVal);
  Sleep(100);
  Settle();
  EXPECT_EQ(before, OpenRequests());
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

TEST_F(DeviceListPage, CloseAsksTheFrameToCloseThePage) {
  const std::wstring page = OpenList();
  Click(page, IDCANCEL);
  ASSERT_TRUE(host_->WaitForOpenCount(0, 10000));
  EXPECT_FALSE(session_->Log().Find("IFdtActiveX::CloseActiveXControlRequest").empty());
}

}  // namespace
}  // namespace qxcontrolstest
