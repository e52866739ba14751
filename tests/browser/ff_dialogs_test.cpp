// The FF device dialogs against the simulated devices: link settings, PD
// tag and node address; each write shows in the next read.
#include "FFDialogs.h"
#include "ff_fixture.h"
#include "kernel/utf.h"

namespace browsertest {
namespace {

void SetItem(HWND dlg, int id, const wchar_t* text) { SetWindowTextW(GetDlgItem(dlg, id), text); }
bool IsMessageBox(HWND h) { return GetDlgItem(h, QX_MB_TEXT_ID) != nullptr; }

class FFDialogs : public FFBrowser {
 protected:
  void Online(const std::function<void(HWND)>& linkMaster = [](HWND dlg) { Click(dlg, IDOK); }) {
    PlugSegment(DefaultSegment());
    Open();
    ASSERT_TRUE(GoOnline(linkMaster));
    ASSERT_TRUE(Identified());
  }
  static std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
};

TEST_F(FFDialogs, LinkMasterSettingsAreValidatedSavedAndSent) {
  int refusals = 0;
  Online([&](HWND dlg) {
    // "Default" keeps the address typed.
    SetItem(dlg, 1133, L"17");
    SetItem(dlg, 1139, L"99");
    Click(dlg, IDC_LINK_DEFAULT);
    EXPECT_EQ(L"17", uitest::TextOf(GetDlgItem(dlg, 1133)));
    EXPECT_EQ(L"8", uitest::TextOf(GetDlgItem(dlg, 1139)));
    // A value out of range is refused and the dialog stays.
    SetItem(dlg, 1140, L"12");
    uitest::DialogRobot inner;
    inner.Then(IsMessageBox, [&](HWND box) {
      ++refusals;
      Click(box, IDOK);
    });
    Click(dlg, IDOK);
    EXPECT_TRUE(inner.Done());
    EXPECT_TRUE(IsWindowVisible(dlg));
    SetItem(dlg, 1140, L"11");
    Click(dlg, IDOK);
  });
  EXPECT_EQ(1, refusals);
  // The interface took address 17 and the settings are in the registry.
  CFFDeviceNode* link = ById("Velkor Technologies - qxFF USB");
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(17, link->m_nAddress);
  const FFLinkSettings saved = Channel()->LoadSettings();
  EXPECT_EQ(17u, saved.DeviceAddr);
  EXPECT_EQ(11u, saved.MaxResponseDelay);
  EXPECT_EQ(8u, saved.SlotTime);
}

TEST_F(FFDialogs, ChangeNodeIdTakesAddressesFrom16To255Only) {
  struct Case {
    const wchar_t* text;
    bool refused;
  } cases[] = {{L"15", true}, {L"256", true}, {L"16", false}};
  for (const Case& c : cases) {
    CChangeNodeIdDlg dialog(20);
    bool refused = false;
    uitest::DialogRobot robot;
    robot.OnDialog(L"Change Node ID", [&](HWND dlg) {
      SetItem(dlg, IDC_NEW_ADDRESS, c.text);
      uitest::DialogRobot inner;
      inner.Then(IsMessageBox, [&](HWND box) {
        refused = true;
        Click(box, IDOK);
      });
      Click(dlg, IDOK);
      if (refused) Click(dlg, IDCANCEL);
    });
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(c.refused, refused) << qx::WideToUtf8(c.text);
    EXPECT_EQ(c.refused ? IDCANCEL : IDOK, result);
  }
  // "Clear Address" disables the field and needs no address.
  CChangeNodeIdDlg dialog(20);
  bool disabled = false;
  uitest::DialogRobot robot;
  robot.OnDialog(L"Change Node ID", [&](HWND dlg) {
    Click(dlg, IDC_CLEAR_ADDRESS);
    disabled = !IsWindowEnabled(GetDlgItem(dlg, IDC_NEW_ADDRESS));
    SetItem(dlg, IDC_NEW_ADDRESS, L"1");
    Click(dlg, IDOK);
  });
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(dialog.m_bClearAddress);
}

TEST_F(FFDialogs, APdTagSetOnAFreshDeviceAndChangedOnAnotherShowsInTheNextRead) {
  Online();
  CFFDeviceNode* fresh = ById("00ABCD0001-PT-0000000105");
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(std::string(32, ' '), fresh->m_strPdTag);
  EXPECT_TRUE(fresh->CanExecute(ID_PD_TAG));
  EXPECT_FALSE(fresh->CanExecute(ID_NODE_ADDRESS));  // a blank tag cannot get an address
  CFFDeviceNode* atTwenty = ById("00ABCD0001-PT-0000000101");
  ASSERT_NE(nullptr, atTwenty);
  EXPECT_FALSE(atTwenty->CanExecute(ID_PD_TAG));
  uitest::DialogRobot robot;
  robot.OnDialog(L"Change PD-Tag", [](HWND dlg) {
    EXPECT_EQ(L"00ABCD0001-PT-0000000105", uitest::TextOf(GetDlgItem(dlg, IDC_DEVICE_ID)));
    SetItem(dlg, IDC_PD_TAG, L"PT-105");
    Click(dlg, IDOK);
  });
  fresh->OnCommand(ID_PD_TAG);
  ASSERT_TRUE(robot.Done());
  // Initialised at 249 with its tag: the old one cleared, the new one set.
  CFFDeviceNode* tagged = ById("00ABCD0003-LT-0000000104");
  ASSERT_NE(nullptr, tagged);
  uitest::DialogRobot second;
  second.OnDialog(L"Change PD-Tag", [](HWND dlg) {
    EXPECT_EQ(L"LT-104", uitest::TextOf(GetDlgItem(dlg, IDC_PD_TAG)));
    SetItem(dlg, IDC_PD_TAG, L"LT-104B");
    Click(dlg, IDOK);
  });
  tagged->OnCommand(ID_PD_TAG);
  ASSERT_TRUE(second.Done());
  ASSERT_TRUE(uitest::PumpUntil([&] { return !tagged->m_bPdTagPending; }));
  const DWORD start = GetTickCount();
  uitest::PumpUntil([&] { return GetTickCount() - start > 200; });
  ASSERT_TRUE(Reread());
  fresh = ById("00ABCD0001-PT-0000000105");
  tagged = ById("00ABCD0003-LT-0000000104");
  ASSERT_NE(nullptr, fresh);
  ASSERT_NE(nullptr, tagged);
  EXPECT_EQ("PT-105", Trimmed(fresh->m_strPdTag));
  EXPECT_EQ("LT-104B", Trimmed(tagged->m_strPdTag));
}

TEST_F(FFDialogs, ANewNodeAddressMovesTheDeviceThroughADefaultAddressAndShowsInTheNextRead) {
  Online();
  CFFDeviceNode* device = ById("00ABCD0002-FT-0000000102");
  ASSERT_NE(nullptr, device);
  ASSERT_EQ(21, device->m_nAddress);
  uitest::DialogRobot robot;
  robot.OnDialog(L"Change Node ID", [](HWND dlg) {
    EXPECT_EQ(L"21", uitest::TextOf(GetDlgItem(dlg, IDC_NEW_ADDRESS)));
    SetItem(dlg, IDC_NEW_ADDRESS, L"30");
    Click(dlg, IDOK);
  });
  device->OnCommand(ID_NODE_ADDRESS);
  ASSERT_TRUE(robot.Done());
  EXPECT_TRUE(device->m_bAddressPending);
  // Cleared, it comes back at a default address, is moved to 30 and enabled there.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !device->m_bAddressPending; }, 8000));
  ASSERT_TRUE(Reread());
  device = ById("00ABCD0002-FT-0000000102");
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(30, device->m_nAddress);
}

}  // namespace
}  // namespace browsertest

namespace browsertest {
namespace {

TEST_F(FFDialogs, TheParameterViewShowsEveryParameterOfABlockWithItsTypeAndValue) {
  Online();
  CFFDeviceNode* device = ById("00ABCD0001-PT-0000000101");
  ASSERT_NE(nullptr, device);
  device->OnCommand(ID_BLOCK_STRUCTURE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !device->Reading(); }));
  auto* ai = static_cast<CFFBlockNode*>(device->ChildAt(2));
  ASSERT_NE(nullptr, ai);
  std::vector<std::vector<std::wstring>> rows;
  uitest::DialogRobot robot;
  robot.OnDialog(L"PT-101 AI", [&](HWND dlg) {
    auto* view = static_cast<CViewObjectDlg*>(CWnd::FromHandle(dlg));
    ASSERT_TRUE(uitest::PumpUntil([&] { return !view->Reading(); }));
    HWND list = GetDlgItem(dlg, IDC_PARAMETER_LIST);
    for (int r = 0; r < ListView_GetItemCount(list); ++r) {
      std::vector<std::wstring> row;
      for (int c = 0; c < 3; ++c) {
        wchar_t t[128] = {};
        ListView_GetItemText(list, r, c, t, 128);
        row.push_back(t);
      }
      rows.push_back(row);
    }
    Click(dlg, IDOK);
  });
  ai->OnCommand(ID_BLOCK_PARAMETER);
  ASSERT_TRUE(robot.Done());
  ASSERT_EQ(37u, rows.size());
  EXPECT_EQ((std::vector<std::wstring>{L"ST_REV", L"Unsigned16", L"0000"}), rows[1]);
  EXPECT_EQ((std::vector<std::wstring>{L"ALERT_KEY", L"Unsigned8", L"01"}), rows[4]);
  EXPECT_EQ((std::vector<std::wstring>{L"BLOCK_ERR", L"Bit String", L"00000000-00000000"}), rows[6]);
  EXPECT_EQ((std::vector<std::wstring>{L"PV", L"Record", L"1.250000, status=80"}), rows[7]);
  EXPECT_EQ(L"Record", rows[0][1]);
  EXPECT_EQ(0u, rows[0][2].find(L"'PT-101 AI"));
  EXPECT_TRUE(NoIdsHeld());
}

}  // namespace
}  // namespace browsertest
