// The DTM's four pages as a user sees them, in English and in German: the
// configuration page, the device list online with its stations and a
// device DTM, and the two set-address pages it opens for them. No text is
// cut, no control is too low for its text and no two controls overlap.
#include <gmock/gmock.h>

#include "segment_pages_support.h"
#include "support/dialog_layout.h"

namespace qxcontrolstest {
namespace {

class PageLayout : public DeviceListPage {
 protected:
  void SetLanguage(LONG lcid) {
    CComQIPtr<IDtm> dtm(session_->Dtm());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm->SetLanguage(lcid, &ok));
    ASSERT_TRUE(ok);
  }
  // The page's faults once its item shows the expected text.
  std::vector<std::string> Faults(const std::wstring& page, int item, const std::wstring& text) {
    EXPECT_TRUE(uitest::PumpUntil([&] { return Text(page, item) == text; }, 5000))
        << qx::WideToUtf8(text) << " was " << qx::WideToUtf8(Text(page, item));
    std::vector<std::string> faults;
    OnPage([&] {
      QxUiProcessEvents();
      faults = uitest::LayoutFaults(host_->ControlWindow(page));
    });
    return faults;
  }
  // Selects the list's row whose first cell is the node, presses Set
  // Address and answers the page the frame opens for it.
  std::wstring OpenForRow(const std::wstring& list, const std::wstring& node) {
    const std::vector<SShownRow> rows = Rows(list);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].cells[0] == node) Select(list, static_cast<int>(i));
    Click(list, IDC_BUTTON_SetAddress);
    return OtherPage(list);
  }
  void CloseChild(const std::wstring& page) {
    Click(page, IDCANCEL);
    EXPECT_TRUE(host_->WaitForOpenCount(1, 10000));
  }
  void Close(const std::wstring& page) {
    bool closed = false;
    EXPECT_EQ(S_OK, host_->Close(page, &closed));
    EXPECT_TRUE(closed);
  }
};

TEST_F(PageLayout, EveryPageShowsItsTextsWholeWithoutOverlapsInEnglishAndGerman) {
  AddChild(L"pt", L"PT-101 DTM", 20, L"PT-101", L"00ABCD0001-PT-0000000101");
  GoOnlineWithStations(3);
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    LONG lcid;
    const wchar_t *cancel, *close, *newNode, *dtmTag;
  } languages[] = {
      {1033, L"Cancel", L"Close", L"New Node ID:", L"DTM Tag:"},
      {1031, L"Abbrechen", L"Schließen", L"Neue Knoten-ID:", L"DTM-Tag:"},
  };
  for (const auto& language : languages) {
    SCOPED_TRACE("language " + std::to_string(language.lcid));
    SetLanguage(language.lcid);
    auto expectWhole = [](const char* name, const std::vector<std::string>& faults) {
      EXPECT_TRUE(faults.empty()) << name << ":\n" << uitest::FaultLines(faults);
    };
    const std::wstring configuration = OpenConfiguration();
    expectWhole("configuration", Faults(configuration, IDCANCEL, language.cancel));
    Close(configuration);

    const std::wstring list = OpenList();
    expectWhole("device list", Faults(list, IDCANCEL, language.close));
    Message(list, QXFDT_AXMSG_USER_LEVEL, CComVariant(8u, VT_UI4));
    // A station without DTM: the set-slave-address page.
    const std::wstring slave = OpenForRow(list, L"21");
    ASSERT_FALSE(slave.empty());
    Quiesce<CSetSlaveAddr>(slave);
    expectWhole("set slave address", Faults(slave, 148, language.newNode));
    CloseChild(slave);
    // A station with its DTM: the set-DTM-address page.
    const std::wstring dtm = OpenForRow(list, L"20");
    ASSERT_FALSE(dtm.empty());
    Quiesce<CSetDtmAddress>(dtm);
    expectWhole("set DTM address", Faults(dtm, 138, language.dtmTag));
    CloseChild(dtm);
    Close(list);
  }
  ASSERT_TRUE(session_->GoOffline()) << session_->Error();
}

// The checker itself: a control of the configuration page made lower than
// its text needs is reported, and nothing else is; the status bar at 10
// dialog units, its text's descenders under the frame.
TEST_F(PageLayout, TheCheckerReportsAControlTooLowForItsText) {
  const std::wstring configuration = OpenConfiguration();
  const struct {
    int id;
    int height;  // dialog units
  } lowered[] = {
      {QXFDT_IDC_STATUSBAR, 10},
      {6002, 7},      // "Address:", a line of 8
      {6003, 8},      // its edit, a line and its frame
      {IDCANCEL, 8},  // a push button, a line and its frame
  };
  ASSERT_TRUE(Faults(configuration, IDCANCEL, L"Cancel").empty());
  for (const auto& c : lowered) {
    SCOPED_TRACE("control " + std::to_string(c.id));
    std::vector<std::string> faults;
    OnPage([&] {
      HWND dlg = host_->ControlWindow(configuration);
      HWND item = GetDlgItem(dlg, c.id);
      RECT was{};
      GetWindowRect(item, &was);
      MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&was), 2);
      RECT low{0, 0, 0, c.height};
      MapDialogRect(dlg, &low);
      MoveWindow(item, was.left, was.top, was.right - was.left, low.bottom, TRUE);
      QxUiProcessEvents();
      faults = uitest::LayoutFaults(dlg);
      MoveWindow(item, was.left, was.top, was.right - was.left, was.bottom - was.top, TRUE);
    });
    EXPECT_EQ(1u, faults.size()) << uitest::FaultLines(faults);
    if (faults.size() != 1) continue;
    EXPECT_EQ(0u, faults[0].rfind(std::to_string(c.id) + " ", 0)) << faults[0];
    EXPECT_THAT(faults[0], ::testing::HasSubstr(" px high, has ")) << faults[0];
  }
  EXPECT_TRUE(Faults(configuration, IDCANCEL, L"Cancel").empty());
  Close(configuration);
}

}  // namespace
}  // namespace qxcontrolstest
