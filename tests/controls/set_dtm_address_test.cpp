// The set-DTM-address page: opened from the device list for a device DTM,
// it shows the DTM's bus record and writes it through the channel into the
// DTM's parameter document; a node or link id that is no number from 0 to
// 255 writes nothing and leaves the page open.
#include "segment_pages_support.h"

namespace qxcontrolstest {
namespace {

// The record of a child DTM as the channel keeps it.
struct SRecord {
  std::wstring dtmTag, pdTag, deviceId;
  int node = -1, link = -1;
};

class SetDtmAddressPage : public DeviceListPage {
 protected:
  void SetUp() override {
    DeviceListPage::SetUp();
    if (HasFatalFailure()) return;
    AddChild(L"pt", L"PT-101 DTM", 20, L"PT-101", L"00ABCD0001-PT-0000000101");
  }
  // The device list opens the page for the DTM (offline: a DTM row).
  void OpenFromTheList() {
    list_ = OpenList();
    Message(list_, QXFDT_AXMSG_USER_LEVEL, CComVariant(8u, VT_UI4));
    Select(list_, 0);
    Click(list_, IDC_BUTTON_SetAddress);
    page_ = OtherPage(list_);
    ASSERT_FALSE(page_.empty());
    Quiesce<CSetDtmAddress>(page_);
  }
  SRecord Record(const std::wstring& tag = L"pt") {
    SRecord r;
    CComBSTR dtmTag, pdTag, deviceId;
    BYTE node = 0, link = 0;
    if (Channel()->GetChildDtmInfoBySystemTag(CComBSTR(tag.c_str()), &dtmTag, &node, &link, &pdTag, &deviceId) == S_OK)
      r = SRecord{std::wstring(dtmTag.m_str ? dtmTag.m_str : L""), std::wstring(pdTag.m_str ? pdTag.m_str : L""),
                  std::wstring(deviceId.m_str ? deviceId.m_str : L""), node, link};
    return r;
  }
  size_t Writes() { return children_.front()->Log().Find("IDtmParameter::SetParameters").size(); }
  std::wstring list_, page_;
};

TEST_F(SetDtmAddressPage, ShowsTheDtmsRecordAndOkWritesItAndCloses) {
  OpenFromTheList();
  EXPECT_EQ(L"PT-101 DTM", Text(page_, IDC_EDIT_DtmTag));
  EXPECT_EQ(L"20", Text(page_, IDC_EDIT_DtmNodeID));
  EXPECT_EQ(L"0", Text(page_, IDC_EDIT_DtmLinkID));
  EXPECT_EQ(L"00ABCD0001-PT-0000000101", Text(page_, IDC_EDIT_DtmDeviceID));
  EXPECT_EQ(L"PT-101", Text(page_, IDC_EDIT_DtmPdTag));
  SetText(page_, IDC_EDIT_DtmTag, L"PT-101 new");
  SetText(page_, IDC_EDIT_DtmNodeID, L"31");
  SetText(page_, IDC_EDIT_DtmLinkID, L"2");
  SetText(page_, IDC_EDIT_DtmPdTag, L"");  // passed as typed, also empty
  Click(page_, IDOK);
  ASSERT_TRUE(host_->WaitForOpenCount(1, 10000));
  const SRecord r = Record();
  EXPECT_EQ(L"PT-101 new", r.dtmTag);
  EXPECT_EQ(31, r.node);
  EXPECT_EQ(2, r.link);
  EXPECT_EQ(L"", r.pdTag);
  EXPECT_EQ(L"00ABCD0001-PT-0000000101", r.deviceId);
  EXPECT_GE(Writes(), 1u);
  // The device list shows the record written.
  ASSERT_TRUE(uitest::PumpUntil([&] {
    const auto rows = Rows(list_);
    return rows.size() == 1 && rows[0].cells[0] == L"31" && rows[0].cells[3] == L"02";
  }));
}

TEST_F(SetDtmAddressPage, ANodeOrLinkIdOutOfRangeOrUnreadableWritesNothing) {
  struct {
    int edit;
    const wchar_t* text;
    bool written;
    int value;
  } cases[] = {
      {IDC_EDIT_DtmNodeID, L"256", false, 0},         {IDC_EDIT_DtmLinkID, L"256", false, 0},
      {IDC_EDIT_DtmNodeID, L"99999999999", false, 0}, {IDC_EDIT_DtmNodeID, L"4294967296", false, 0},
      {IDC_EDIT_DtmNodeID, L"-1", false, 0},          {IDC_EDIT_DtmNodeID, L"255", true, 255},
      {IDC_EDIT_DtmLinkID, L"255", true, 255},        {IDC_EDIT_DtmNodeID, L"", true, 0},
  };
  // The channel reads its children from the frame (the device list does this when it opens).
  CComPtr<IFFH1Channel> spChannel = Channel();
  OnPage([&] { ASSERT_EQ(S_OK, spChannel->UpdateChildList()); });
  ASSERT_EQ(20, Record().node);
  for (const auto& c : cases) {
    SCOPED_TRACE(qx::WideToUtf8(c.text) + " in " + std::to_string(c.edit));
    const SRecord before = Record();
    std::wstring page;
    SetParameter(QXFDT_PARID_NEW_DEVICE_SYSTEMTAG, CComVariant(L"pt"));
    ASSERT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(4), &page));
    Quiesce<CSetDtmAddress>(page);
    SetText(page, c.edit, c.text);
    CSetDtmAddress* p = Page<CSetDtmAddress>(page);
    HRESULT hr = S_OK;
    OnPage([&] { hr = p->ApplyChanges(); });
    const SRecord after = Record();
    if (c.written) {
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(c.value, c.edit == IDC_EDIT_DtmNodeID ? after.node : after.link);
    } else {
      EXPECT_EQ(E_FAIL, hr);
      EXPECT_EQ(before.node, after.node);
      EXPECT_EQ(before.link, after.link);
      // OK leaves the page open.
      Click(page, IDOK);
      Sleep(50);
      Settle();
      EXPECT_EQ(1u, host_->OpenInvokeIds().size());
    }
    bool closed = false;
    ASSERT_EQ(S_OK, host_->Close(page, &closed));
    ASSERT_TRUE(closed);
  }
}

TEST_F(SetDtmAddressPage, CancelWritesNothing) {
  OpenFromTheList();
  const size_t writes = Writes();
  SetText(page_, IDC_EDIT_DtmNodeID, L"40");
  Click(page_, IDCANCEL);
  ASSERT_TRUE(host_->WaitForOpenCount(1, 10000));
  EXPECT_EQ(20, Record().node);
  EXPECT_EQ(writes, Writes());
}

class TracedSetDtmAddressPage : public SetDtmAddressPage {
 protected:
  bool TraceLog() const override { return true; }
};

TEST_F(TracedSetDtmAddressPage, WithoutAKnownDtmTheFieldsStayEmpty) {
  CComPtr<IFFH1Channel> spChannel = Channel();
  OnPage([&] { ASSERT_EQ(S_OK, spChannel->UpdateChildList()); });
  SetParameter(QXFDT_PARID_NEW_DEVICE_SYSTEMTAG, CComVariant(L"no such DTM"));
  std::wstring page;
  ASSERT_EQ(S_OK, host_->Open(session_->Dtm(), qxframe::CControlHost::FunctionCall(4), &page));
  Quiesce<CSetDtmAddress>(page);
  EXPECT_EQ(L"", Text(page, IDC_EDIT_DtmTag));
  EXPECT_EQ(L"", Text(page, IDC_EDIT_DtmNodeID));
  // OK: the channel knows no such DTM; the page stays open.
  Click(page, IDOK);
  Sleep(50);
  Settle();
  EXPECT_EQ(1u, host_->OpenInvokeIds().size());
  EXPECT_EQ(20, Record().node);
  EXPECT_TRUE(TraceHasAssertion(
      "m_spChannel->SetDeviceDtmInfo(m_bsDevDtmString, (BYTE)nNodeID, (BYTE)nLinkID, bsTag, bsDevID, bsPdTag)"));
}

}  // namespace
}  // namespace qxcontrolstest
