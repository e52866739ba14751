// The management dialogs against the simulated devices: stack
// capabilities, the VCR list and its static entries, the SMIB; a device
// that goes while one of them is open.
#include "FFMgmtDialogs.h"
#include "ff_fixture.h"
#include "kernel/utf.h"

namespace browsertest {
namespace {


// Each test starts with the channel online and station 20 identified. SetUp waits for that station
// only, so the others may still be waiting for their turn.
class FFManagement : public FFBrowser {
 protected:
  void SetUp() override {
    FFBrowser::SetUp();
    PlugSegment(DefaultSegment());
    Open();
    ASSERT_TRUE(GoOnline());
    ASSERT_TRUE(uitest::PumpUntil([&] { return Device(20) && !Device(20)->m_strDeviceId.empty(); }));
  }
  // The dialog of `caption`, once `ready` says it has read what it shows.
  void WhenRead(uitest::DialogRobot& robot, const wchar_t* caption, std::function<bool(HWND)> ready,
                std::function<void(HWND)> act) {
    // The step runs only when the dialog opens, after WhenRead has returned, so the lambda holds
    // copies of `ready` and `act`; references to the parameters would dangle by then.
    robot.OnDialog(caption, [=](HWND dlg) {
      // EXPECT, not ASSERT: after a timeout `act` still runs and closes the dialog, which would
      // otherwise keep its loop going.
      EXPECT_TRUE(uitest::PumpUntil([&] { return ready(dlg); }));
      act(dlg);
    });
  }
};

TEST(FFValueTexts, TimesAndLinkAddresses) {
  EXPECT_EQ(L"---", FFTimeText(0xFFFFFFFF));
  // Times count in 1/32 ms, so 32 gives 1.00 ms; all bits set stands for no time.
  EXPECT_EQ(L"1.00 ms", FFTimeText(32));
  // The low word holds the two decimal parts, a byte each: 0x0C is 12 and 0xF8 is 248. The high
  // word is the prefix before the dash and is left out when it is 0.
  EXPECT_EQ(L"12.248", FFLinkAddressText(0x0000'0CF8));
  EXPECT_EQ(L"1-12.248", FFLinkAddressText(0x0001'0CF8));
  // The limits follow the field widths: the prefix fits 16 bits, so 65535 passes and 65536 fails,
  // and 256 is too large for a byte. `value` counts only where `ok` is true.
  struct Case {
    const wchar_t* text;
    bool ok;
    DWORD value;
  } cases[] = {{L"12.248", true, 0x0CF8},  {L"0000-12.248", true, 0x0CF8}, {L"65535-0.1", true, 0xFFFF0001},
               {L"65536-0.1", false, 0},   {L"12.256", false, 0},         {L"12", false, 0},
               {L"1.2.3", false, 0},       {L"-1.2", false, 0},           {L"12.248x", false, 0}};
  for (const Case& c : cases) {
    DWORD v = 0;
    EXPECT_EQ(c.ok, ParseFFLinkAddress(c.text, &v)) << qx::WideToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(c.value, v);
    }
  }
}

TEST(FFValueTexts, TheSmibReadPlanNeverHoldsMoreThan98Entries) {
  BYTE directory[32] = {};
  // Pairs of first index and count, stored after a 12-byte header: 12 + 5 * 4 fills the 32 bytes
  // exactly. The count 0xFFFF in the last pair would run far past the plan's limit if taken as it
  // stands.
  const WORD pairs[5][2] = {{258, 4}, {262, 8}, {270, 3}, {273, 2}, {280, 0xFFFF}};
  for (int i = 0; i < 5; ++i) {
    fff::PutWord(directory + 12 + 4 * i, pairs[i][0]);
    fff::PutWord(directory + 14 + 4 * i, pairs[i][1]);
  }
  const auto plan = CSmibDlg::BuildPlan({directory, sizeof directory});
  ASSERT_EQ(CSmibDlg::kMaxPlan, plan.size());
  // The unused time object is skipped before the macrocycle duration.
  EXPECT_EQ(269, plan[10].index);
  // The first two pairs give 4 + 8 entries less the skipped one, so 0 to 10; 270 to 272 take 11 to
  // 13, 273 and 274 take 14 and 15, and 280 starts at 16.
  EXPECT_EQ(1127, plan[10].control);
  EXPECT_EQ(1115, plan[14].control);
  EXPECT_EQ(1113, plan[16].control);
  EXPECT_EQ(1116, plan[17].control);
  // One byte short cuts the last pair, and the whole directory is refused rather than read in
  // part.
  EXPECT_TRUE(CSmibDlg::BuildPlan({directory, 31}).empty());
}

TEST_F(FFManagement, StackCapabilitiesShowTheDevicesObject) {
  uitest::DialogRobot robot;
  std::wstring roles, version;
  WhenRead(robot, L"Stack Capabilities", [](HWND dlg) { return !Item(dlg, 1125).empty(); },
           [&](HWND dlg) {
             // The texts are copied while the dialog is up, as its controls are gone once OK has
             // ended it.
             roles = Item(dlg, 1122);
             version = Item(dlg, 1125);
             Click(dlg, IDOK);
           });
  Device(20)->OnCommand(ID_STACK_CAPABILITIES);
  ASSERT_TRUE(robot.Done());
  EXPECT_EQ(0u, roles.find(L"QUB:"));
  EXPECT_NE(std::wstring::npos, roles.find(L"BNU:"));
  EXPECT_NE(L"", version);
  // Closing the dialog must give back its request id, since the channel has only ids 1 to 9, and
  // must clear the device's pointer to it.
  EXPECT_TRUE(NoIdsHeld());
  EXPECT_EQ(nullptr, Device(20)->m_pOpenDialog);
}

TEST_F(FFManagement, TheSmibShowsTheDevicesTagsAndVfds) {
  uitest::DialogRobot robot;
  std::wstring tag, id, vfd;
  // Both conditions are needed: the list must have its second row, which is read below, and 1113
  // is a separate item that may fill later than the list.
  WhenRead(robot, L"SMIB",
           [](HWND dlg) { return ListView_GetItemCount(GetDlgItem(dlg, 1115)) >= 2 && !Item(dlg, 1113).empty(); },
           [&](HWND dlg) {
             tag = Item(dlg, 1112);
             id = Item(dlg, 1005);
             wchar_t text[64] = {};
             ListView_GetItemText(GetDlgItem(dlg, 1115), 1, 1, text, 64);
             vfd = text;
             Click(dlg, IDOK);
           });
  Device(20)->OnCommand(ID_SMIB);
  ASSERT_TRUE(robot.Done());
  EXPECT_EQ(L"PT-101", tag);
  EXPECT_EQ(L"00ABCD0001-PT-0000000101", id);
  EXPECT_EQ(L"PT-101 FBAP", vfd);
  EXPECT_TRUE(NoIdsHeld());
}

TEST_F(FFManagement, AnEditedVcrEntryIsWrittenAndShowsWhenTheListIsReadAgain) {
  uitest::DialogRobot robot;
  std::vector<std::wstring> before, after;
  // Joins the six columns of a row, each followed by a bar, so that one comparison covers the row
  // and an empty column still shows.
  auto row = [](HWND list, int r) {
    std::wstring texts;
    for (int c = 0; c < 6; ++c) {
      wchar_t t[64] = {};
      ListView_GetItemText(list, r, c, t, 64);
      texts += std::wstring(t) + L"|";
    }
    return texts;
  };
  robot.OnDialog(L"VCR List", [&](HWND dlg) {
    DialogEndsOnFatalFailure ends(dlg);
    HWND list = GetDlgItem(dlg, 1149);
    // A failed assertion here leaves only this lambda, not the test; `ends` then cancels the
    // dialog so that OnCommand can return.
    ASSERT_TRUE(uitest::PumpUntil([&] { return ListView_GetItemCount(list) == 16; }, 20000));
    for (int r = 0; r < 3; ++r) before.push_back(row(list, r));
    // Edit the third entry: a QUB server for the function-block VFD.
    auto* dialog = static_cast<CVcrListDlg*>(CWnd::FromHandle(dlg));
    // The robot has to be waiting before EditRow opens the editor, because nothing after that call
    // runs until the editor closes.
    uitest::DialogRobot editor;
    editor.OnDialog(L"VCR Static Entry", [](HWND e) {
      SetWindowTextW(GetDlgItem(e, 1150), L"QUB Server");
      SetWindowTextW(GetDlgItem(e, 1151), L"0.48");
      SetWindowTextW(GetDlgItem(e, 1163), L"0x00000002");
      Click(e, IDOK);
    });
    dialog->EditRow(2);
    EXPECT_TRUE(editor.Done());
    // The row count alone could still be that of the first reading, so the wait also asks that no
    // reading is running.
    ASSERT_TRUE(uitest::PumpUntil([&] { return ListView_GetItemCount(list) == 16 && !dialog->Reading(); }, 20000));
    for (int r = 0; r < 3; ++r) after.push_back(row(list, r));
    Click(dlg, IDOK);
  });
  Device(20)->OnCommand(ID_VCR_LIST);
  ASSERT_TRUE(robot.Done());
  ASSERT_EQ(3u, before.size());
  EXPECT_EQ(L"302|QUB|Server|20.248|0.0|0x00000001|", before[0]);
  EXPECT_EQ(L"304|-|-|-|-|-|", before[2]);
  // Writing the third entry must leave its neighbours as they were.
  EXPECT_EQ(before[0], after[0]);
  // Row 2 is index 302 + 2. The address was entered as 0.48 and comes back as 20.48, with the
  // device's own node address in place of the 0.
  EXPECT_EQ(L"304|QUB|Server|20.48|0.0|0x00000002|", after[2]);
  EXPECT_TRUE(NoIdsHeld());
}

// The dialog is built on a bare zeroed entry, anew for each case, so no input carries over from
// one case to the next. Each text fails for its own field: 0x12345, for example, is hexadecimal
// but needs more than 16 bits, and 12,3F gives two bytes where eight are wanted.
TEST_F(FFManagement, AVcrEntryWithBadInputNamesTheFieldAndStaysOpen) {
  struct Case {
    int control;
    const wchar_t* text;
    const wchar_t* message;
  } cases[] = {
      {1150, L"Server", L"select a string or enter a hexadecimal number, e.g. 0x12"},
      {1151, L"12", L"enter a link address as 2 or 3 separated decimal numbers (e.g. 12.248 or 0000-12.248)"},
      {1153, L"12", L"please enter a hexadecimal number (e.g. 0x12)"},
      {1154, L"0x12345", L"please enter a hexadecimal number (e.g. 0x12)"},
      {1166, L"12,3F", L"please enter a hexadecimal string of length 8 bytes, e.g. 12,3F,A0,00,..."},
  };
  for (const Case& c : cases) {
    std::array<BYTE, 44> entry{};
    CVcrStaticEntryDlg dialog(entry);
    uitest::DialogRobot robot;
    bool stayed = false;
    HWND focus = nullptr;
    robot.OnDialog(L"VCR Static Entry", [&](HWND dlg) {
      SetWindowTextW(GetDlgItem(dlg, c.control), c.text);
      uitest::DialogRobot inner;
      inner.AnswerMessageBox(c.message, IDOK);
      // Click sends its message and returns only after the message box has been answered, so
      // `inner` is set up before it and can be checked right after it.
      Click(dlg, IDOK);
      EXPECT_TRUE(inner.Done()) << qx::WideToUtf8(c.text);
      stayed = IsWindowVisible(dlg);
      focus = GetFocus();
      Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(stayed);
    // Refused input followed by Cancel must not mark the entry as changed, or a caller could take
    // it for an edit to write.
    EXPECT_FALSE(dialog.m_bChanged);
    (void)focus;
  }
}

TEST_F(FFManagement, ADeviceThatGoesWhileItsDialogIsOpenClosesItAndFreesItsId) {
  uitest::DialogRobot robot;
  bool told = false;
  robot.OnDialog(L"VCR List", [&](HWND dlg) {
    DialogEndsOnFatalFailure ends(dlg);
    // Two rows show that the reading is under way; the test does not wait for the full list, so
    // the device can go in the middle of it.
    ASSERT_TRUE(uitest::PumpUntil([&] { return ListView_GetItemCount(GetDlgItem(dlg, 1149)) >= 2; }));
    // The count is taken before the request, so that only a live list arriving after it ends the
    // wait. That list replaces the device nodes, including the one this dialog belongs to.
    const DWORD before = Channel()->m_nLiveLists;
    Channel()->SendGetLiveList();
    ASSERT_TRUE(uitest::PumpUntil([&] { return Channel()->m_nLiveLists > before; }));
    // The dialog was told and ends itself; if not, the test closes it.
    told = static_cast<CFFDeviceDlg*>(CWnd::FromHandle(dlg))->m_pDevice == nullptr;
    if (!told) Click(dlg, IDOK);
  });
  Device(21)->OnCommand(ID_VCR_LIST);
  EXPECT_TRUE(robot.Done());
  EXPECT_TRUE(told);
  // The node is looked up afresh, since the one that opened the dialog is gone. Once its successor
  // is identified, no id may remain held.
  ASSERT_TRUE(uitest::PumpUntil([&] { return Device(21) && !Device(21)->m_strDeviceId.empty(); }));
  EXPECT_TRUE(NoIdsHeld());
}

}  // namespace
}  // namespace browsertest
