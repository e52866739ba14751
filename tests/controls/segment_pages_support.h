// The pages that work on the segment's stations and the device DTMs under
// the channel (the device list and the two set-address pages): a segment
// of three stations, stand-in device DTMs in the frame's topology, and the
// device list's rows as they are shown.
#pragma once

#include "controls_test_support.h"

#include <gmock/gmock.h>

#include "frame/StandInDevice.h"
#include "support/ui_test.h"
#include "ui/uitest.h"

namespace qxcontrolstest {

inline const char kStations[] =
    "interface serial=4000040 list-self=no\n"
    "station address=20 tag=\"PT-101\" id=\"00ABCD0001-PT-0000000101\" manufacturer=0x00ABCD device-type=0x0001\n"
    "  block resource tag=\"PT-101 RB\"\n"
    "station address=21 tag=\"FT-102\" id=\"00ABCD0002-FT-0000000102\" manufacturer=0x00ABCD device-type=0x0002\n"
    "  block resource tag=\"FT-102 RB\"\n"
    "station address=23 tag=\"LT-103\" id=\"00ABCD0003-LT-0000000103\" manufacturer=0x00ABCD device-type=0x0003\n"
    "  block resource tag=\"LT-103 RB\"\n";

// The channel as the pages see it, passing every call to the real one but
// for the answers a test chooses: SetAddress's result, a failing
// GetChildDtmCount.
class ATL_NO_VTABLE CStandInChannel : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                      public ATL::IDispatchImpl<IFFH1Channel> {
 public:
  BEGIN_COM_MAP(CStandInChannel)
  COM_INTERFACE_ENTRY(IFFH1Channel)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  STDMETHOD(GetChildDtmCount)(LONG* pnCount) override {
    return failChildCount ? E_FAIL : real->GetChildDtmCount(pnCount);
  }
  STDMETHOD(GetChildDtmInfoByIndex)(LONG nIndex, BSTR* pbsSysTag, BSTR* pbsDtmTag, BYTE* pbyNodeID, BYTE* pbyLinkID,
                                    BSTR* pbsPdTag, BSTR* pbsDevID) override {
    return real->GetChildDtmInfoByIndex(nIndex, pbsSysTag, pbsDtmTag, pbyNodeID, pbyLinkID, pbsPdTag, pbsDevID);
  }
  STDMETHOD(GetNumberOfDevices)(LONG* plDevCount) override { return real->GetNumberOfDevices(plDevCount); }
  STDMETHOD(GetDeviceInfo)(LONG nIndex, BYTE* pbyNodeID, BOOL* pbInUse, BSTR* pbsPdTag, BSTR* pbsDevID,
                           BYTE* pbyLinkID) override {
    return real->GetDeviceInfo(nIndex, pbyNodeID, pbInUse, pbsPdTag, pbsDevID, pbyLinkID);
  }
  STDMETHOD(UpdateChildList)() override { return real->UpdateChildList(); }
  STDMETHOD(GetChildDtmInfoBySystemTag)(BSTR bsSysTag, BSTR* pbsDtmTag, BYTE* pbyNodeID, BYTE* pbyLinkID,
                                        BSTR* pbsPdTag, BSTR* pbsDevID) override {
    return real->GetChildDtmInfoBySystemTag(bsSysTag, pbsDtmTag, pbyNodeID, pbyLinkID, pbsPdTag, pbsDevID);
  }
  STDMETHOD(SetDeviceDtmInfo)(BSTR bsSysTag, BYTE byNodeID, BYTE byLinkID, BSTR bsDtmTag, BSTR bsDeviceID,
                              BSTR bsPdTag) override {
    return real->SetDeviceDtmInfo(bsSysTag, byNodeID, byLinkID, bsDtmTag, bsDeviceID, bsPdTag);
  }
  STDMETHOD(GetAvailableAddresses)(VARIANT* pvAddresses) override { return real->GetAvailableAddresses(pvAddresses); }
  STDMETHOD(SetAddress)(BYTE, BSTR, BSTR, BYTE) override {
    ++setAddressCalls;
    return setAddressResult;
  }
  STDMETHOD(GetDeviceInfoByNodeID)(BYTE byNodeID, BSTR* pbsPdTag, BSTR* pbsDevID) override {
    return real->GetDeviceInfoByNodeID(byNodeID, pbsPdTag, pbsDevID);
  }

  CComPtr<IFFH1Channel> real;
  HRESULT setAddressResult = S_OK;
  int setAddressCalls = 0;
  bool failChildCount = false;
};

// A stand-in over the channel; the caller holds the one reference.
inline CComPtr<IFFH1Channel> MakeStandInChannel(IFFH1Channel* pReal, CStandInChannel** ppStandIn) {
  ATL::CComObject<CStandInChannel>* pObject = nullptr;
  if (FAILED(ATL::CComObject<CStandInChannel>::CreateInstance(&pObject))) return nullptr;
  pObject->real = pReal;
  *ppStandIn = pObject;
  return CComPtr<IFFH1Channel>(pObject);
}

// What a row of the list shows: its seven texts and its state image.
struct SShownRow {
  std::vector<std::wstring> cells;
  int stateImage = -1;
  LPARAM rowId = -1;
};

class DeviceListPage : public ControlsTest {
 protected:
  std::string Segment() const override { return kStations; }
  void TearDown() override {
    if (host_) host_.reset();
    children_.clear();
    ControlsTest::TearDown();
  }

  // A stand-in device DTM under the channel in the frame's topology.
  void AddChild(const std::wstring& systemTag, const std::wstring& dtmTag, int node, const std::wstring& pdTag,
                const std::wstring& deviceId, int link = 0) {
    children_.push_back(std::make_unique<qxframe::CStandInDevice>(std::make_shared<qxframe::CCallLog>(),
                                                                  qx::WideToUtf8(systemTag)));
    children_.back()->SetParameterDocument(
        qxframe::CStandInDevice::FfH1ChildDocument(dtmTag, node, pdTag, deviceId, link));
    session_->Frame().SetTopologyDtm(systemTag, children_.back()->Object());
    tags_.push_back(systemTag);
    std::wstring list = L"<FDT><DtmChildList><DtmSystemTagList>";
    for (const std::wstring& tag : tags_) list += L"<DtmSystemTag systemTag=\"" + tag + L"\"/>";
    session_->Frame().SetChildNodes(list + L"</DtmSystemTagList></DtmChildList></FDT>");
  }

  CComPtr<IFFH1Channel> Channel() {
    CComPtr<IFFH1Channel> spChannel;
    EXPECT_EQ(S_OK, qxFF_FindChannel(session_->Dtm(), &spChannel));
    return spChannel;
  }
  // Online, with every station of the segment in the live list.
  void GoOnlineWithStations(LONG n) {
    ASSERT_TRUE(session_->GoOnline()) << session_->Error();
    CComPtr<IFFH1Channel> spChannel = Channel();
    ASSERT_TRUE(uitest::PumpUntil(
        [&] {
          LONG count = 0;
          return SUCCEEDED(spChannel->GetNumberOfDevices(&count)) && count == n;
        },
        15000));
  }
  std::wstring OpenList() {
    std::wstring invokeId;
    EXPECT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(3), &invokeId));
    Quiesce<CDeviceList>(invokeId);
    return invokeId;
  }
  // Online with the segment's stations, a DTM at station 20 and one at
  // node 5 without a station: the list of four rows.
  std::wstring OpenOnlineWithAStationDtmAndALostDtm() {
    AddChild(L"pt", L"PT-101 DTM", 20, L"PT-101", L"00ABCD0001-PT-0000000101");
    AddChild(L"lost", L"Lost", 5, L"LA", L"ID-A");
    GoOnlineWithStations(3);
    if (HasFatalFailure()) return std::wstring();
    return OpenList();
  }
  HWND List(const std::wstring& page) { return Item(page, IDC_LIST_Devices); }

  std::vector<SShownRow> Rows(const std::wstring& page) {
    std::vector<SShownRow> rows;
    OnPage([&] {
      HWND hList = GetDlgItem(host_->ControlWindow(page), IDC_LIST_Devices);
      for (int i = 0; i < ListView_GetItemCount(hList); ++i) {
        SShownRow row;
        for (int c = 0; c < 7; ++c) {
          wchar_t text[256] = {};
          ListView_GetItemText(hList, i, c, text, 256);
          row.cells.push_back(text);
        }
        LVITEMW item{};
        item.mask = LVIF_IMAGE | LVIF_PARAM;
        item.iItem = i;
        item.iSubItem = 1;
        (void)ListView_GetItem(hList, &item);
        row.stateImage = item.iImage;
        row.rowId = item.lParam;
        rows.push_back(row);
      }
    });
    return rows;
  }
  void Select(const std::wstring& page, int item) {
    OnPage([&] {
      HWND hList = GetDlgItem(host_->ControlWindow(page), IDC_LIST_Devices);
      RECT rc{};
      ASSERT_TRUE(SendMessageW(hList, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rc)));
      ASSERT_TRUE(QxUiClick(hList, rc.left + 30, (rc.top + rc.bottom) / 2, 0, FALSE));
    });
    Settle();
  }
  int SelectedItem(const std::wstring& page) {
    int selected = -2;
    OnPage([&] { selected = ListView_GetNextItem(List(page), -1, LVNI_SELECTED); });
    return selected;
  }
  void Message(const std::wstring& page, DWORD id, const CComVariant& value) {
    CComQIPtr<IqxFdtActiveX4> ax(host_->Control(page));
    OnPage([&] { ax->ActiveXMessage(CComVariant(id, VT_UI4), value); });
  }
  size_t OpenRequests() { return session_->Log().Find("IFdtActiveX::OpenActiveXControlRequest").size(); }
  // Sets a DTM parameter as another control or the frame would.
  void SetParameter(DWORD id, const CComVariant& value) {
    CComQIPtr<IqxFdtParameterHandler4> handler(session_->Dtm());
    ASSERT_EQ(S_OK, handler->SetParameterValue(CComVariant(id, VT_UI4), value));
  }

  // The page the frame opened beside the given one (bounded wait).
  std::wstring OtherPage(const std::wstring& page) {
    if (!host_->WaitForOpenCount(2, 10000)) return std::wstring();
    for (const std::wstring& id : host_->OpenInvokeIds())
      if (id != page) return id;
    return std::wstring();
  }
  // Selects entry n of a drop-down list as the user does.
  void ChooseEntry(const std::wstring& page, int id, int n) {
    OnPage([&] {
      HWND hPage = host_->ControlWindow(page);
      HWND hCombo = GetDlgItem(hPage, id);
      SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(n), 0);
      SendMessageW(hPage, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hCombo));
    });
  }
  std::vector<std::wstring> Entries(const std::wstring& page, int id) {
    std::vector<std::wstring> entries;
    OnPage([&] {
      HWND hCombo = GetDlgItem(host_->ControlWindow(page), id);
      const LRESULT n = SendMessageW(hCombo, CB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < n; ++i) {
        wchar_t text[64] = {};
        SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.push_back(text);
      }
    });
    return entries;
  }
  // The node addresses of the live list.
  std::vector<int> LiveAddresses() {
    std::vector<int> addresses;
    CComPtr<IFFH1Channel> spChannel = Channel();
    LONG n = 0;
    spChannel->GetNumberOfDevices(&n);
    for (LONG i = 0; i < n; ++i) {
      BYTE node = 0, link = 0;
      BOOL inUse = FALSE;
      CComBSTR pd, id;
      if (SUCCEEDED(spChannel->GetDeviceInfo(i, &node, &inUse, &pd, &id, &link))) addresses.push_back(node);
    }
    return addresses;
  }

  std::vector<std::unique_ptr<qxframe::CStandInDevice>> children_;
  std::vector<std::wstring> tags_;
};

}  // namespace qxcontrolstest
