// The About box and splash, the Properties and Add Trelbox dialogs, a
// device's initialisation and reset, and nodes closing under the selection.
#include <atomic>

#include "AboutDlg.h"
#include "DeviceNode.h"
#include "Drivers.h"
#include "PropertiesDlg.h"
#include "browser_fixture.h"
#include "kernel/sync.h"

namespace browsertest {
namespace {

TEST_F(Browser, TheSplashIgnoresClicksAndClosesOnItsFiveSecondTimer) {
  PlugInterface("1000001");
  Open();
  CAboutDlg splash(TRUE);
  int clicks = 0;
  bool upAfterClicks = false;
  UINT_PTR timer = 0;
  uitest::DialogRobot robot;
  auto isSplash = [](HWND h) { return uitest::TextOf(h).empty() && !GetDlgItem(h, IDOK); };
  for (int i = 0; i < 3; ++i)
    robot.Then(isSplash, [&](HWND h) {
      ++clicks;
      QxUiClick(h, 10, 10, MK_LBUTTON, FALSE);
    });
  // Still up after the clicks; its timer's tick (5 s in) closes it.
  robot.Then(isSplash, [&](HWND h) {
    upAfterClicks = true;
    timer = splash.m_nTimer;
    SendMessageW(h, WM_TIMER, splash.m_nTimer, 0);
  });
  EXPECT_EQ(IDOK, splash.DoModal());
  EXPECT_EQ(3, clicks);
  EXPECT_TRUE(upAfterClicks);
  EXPECT_NE(0u, timer);
  EXPECT_EQ(5000u, CAboutDlg::kSplashMs);
}

TEST_F(Browser, TheAboutBoxFromTheMenuClosesOnAClickAndIsThePicturesSize) {
  PlugInterface("1000001");
  Open();
  SIZE client{0, 0};
  uitest::DialogRobot robot;
  robot.Then([](HWND h) { return uitest::TextOf(h).empty() && !GetDlgItem(h, IDOK); },
             [&](HWND about) {
               RECT r;
               GetClientRect(about, &r);
               client = SIZE{r.right, r.bottom};
               QxUiClick(about, 20, 20, MK_LBUTTON, FALSE);
             });
  Frame()->SendMessage(WM_COMMAND, ID_APP_ABOUT);
  EXPECT_TRUE(robot.Done());
  CBitmap splash;
  ASSERT_TRUE(splash.LoadBitmap(156));
  BITMAP bm{};
  splash.GetBitmap(&bm);
  EXPECT_EQ(bm.bmWidth, client.cx);
  EXPECT_EQ(bm.bmHeight, client.cy);
}

TEST_F(Browser, PropertiesShowTheBoardsTitleTextAndPictureSizedToThem) {
  SetDword(Board(12), L"PortAddress", 0x300);
  Open();
  CBusNode* board = Root()->ChildAt(0);
  std::wstring title, text;
  SIZE client{0, 0};
  uitest::DialogRobot robot;
  robot.OnDialog(L"qxPRO Multiboard", [&](HWND dlg) {
    title = uitest::TextOf(dlg);
    text = uitest::TextOf(GetDlgItem(dlg, 1011));
    RECT r;
    GetClientRect(dlg, &r);
    client = SIZE{r.right, r.bottom};
    SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
  });
  board->OnCommand(ID_NODE_PROPERTIES);
  ASSERT_TRUE(robot.Done());
  EXPECT_EQ(L"qxPRO Multiboard", title);
  EXPECT_EQ(L"qxPRO Multiboard (ISA)\nDevice number: 12", text);
  CBitmap picture;
  ASSERT_TRUE(picture.LoadBitmap(141));
  BITMAP bm{};
  picture.GetBitmap(&bm);
  EXPECT_EQ(bm.bmWidth + 24, client.cx);
  EXPECT_GT(client.cy, bm.bmHeight + 36);  // the picture, the text's lines and the margins
}

// Each board kind's title, text and picture (the newer picture from serial
// 0x2000 on); a gateway module shows nothing.
TEST_F(Browser, PropertiesOfEachBoardKindAndSerialAndNoneForAModule) {
  struct Case {
    UINT kind;
    DWORD serial;
    const wchar_t* title;  // null: no dialog
    const wchar_t* text;
    UINT bitmap;
  } cases[] = {
      {IDI_KIND_BOARD_PCMCIA, 0x2000, L"qxPRO PCMCIA", L"qxPRO PCMCIA card\nDevice number: 7", IDB_BOARD_PCMCIA},
      {IDI_KIND_BOARD_USB, 0x1FFF, L"qxPRO USB", L"qxPRO USB adapter\nDevice number: 7\nSerial number: 1FFF",
       IDB_BOARD_USB},
      {IDI_KIND_BOARD_USB, 0x2000, L"qxPRO USB", L"qxPRO USB adapter\nDevice number: 7\nSerial number: 2000",
       IDB_BOARD_USB2},
      {IDI_KIND_BOARD_PCI, 0x1FFF, L"qxPRO PCI",
       L"qxPRO PCI card\nDevice number: 7\nChannels: 1\nSerial number: 1FFF", IDB_BOARD_PCI},
      {IDI_KIND_BOARD_PCI, 0x2000, L"qxPRO PCI",
       L"qxPRO PCI card\nDevice number: 7\nChannels: 2\nSerial number: 2000", IDB_BOARD_PCI2},
      {IDI_KIND_MODULE_DP1, 3, nullptr, nullptr, 0},
      {IDI_KIND_MODULE_UNKNOWN, 3, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.serial);
    CDeviceNode node(L"board", c.kind, 7, c.serial, 1);
    std::wstring title, text;
    SIZE client{0, 0};
    uitest::DialogRobot robot;
    robot.Then(uitest::IsDialog, [&](HWND dlg) {
      title = uitest::TextOf(dlg);
      text = uitest::TextOf(GetDlgItem(dlg, IDC_PROPERTIES_TEXT));
      RECT r;
      GetClientRect(dlg, &r);
      client = SIZE{r.right, r.bottom};
      SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
    });
    node.ShowProperties();
    if (!c.title) {
      EXPECT_FALSE(robot.Done());
      continue;
    }
    ASSERT_TRUE(robot.Done());
    EXPECT_EQ(c.title, title);
    EXPECT_EQ(c.text, text);
    CBitmap picture;
    ASSERT_TRUE(picture.LoadBitmap(c.bitmap));
    BITMAP bm{};
    picture.GetBitmap(&bm);
    EXPECT_EQ(bm.bmWidth + 24, client.cx);
    EXPECT_GT(client.cy, bm.bmHeight + 36);
  }
  // Without its picture the dialog ends at once, with 0.
  uitest::DialogRobot robot;
  robot.Then(uitest::IsDialog, [](HWND dlg) { SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0); });
  CPropertiesDlg missing(L"title", L"text", 9999);
  EXPECT_EQ(0, missing.DoModal());
  EXPECT_FALSE(robot.Done());
}

TEST(InitResults, EachResultHasItsMessageInTheInterfaceLanguage) {
  struct Case {
    WORD result;
    LANGID language;
    const wchar_t* text;
  } cases[] = {
      {0, 1033, L""},
      {9, 1033, L"Failure: Device not found, maybe it is not attached to the system."},
      {10, 1033, L"Failure: Device is already in use."},
      {257, 1033, L"Could not load Profibus Driver qxMBdrv.dll. Access to Profibus not possible"},
      {258, 1033, L"Could not find function in Profibus Driver qxMBdrv.dll. Access to Profibus modules not possible"},
      {3, 1033, L"Failure while initialising the device."},
      {0xFF01, 1033, L"Failure while initialising the device."},
      {9, 1031, L"Fehler: Ger\u00e4t nicht gefunden, m\u00f6glicherweise ist es nicht angeschlossen."},
      {3, 1031, L"Initialisierung des Ger\u00e4tes fehlgeschlagen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    SetThreadUILanguage(c.language);
    EXPECT_EQ(CString(c.text), InitResultMessage(c.result));
  }
  SetThreadUILanguage(0);
}

// A master driver in the test itself: it answers once the test lets it, so
// that the progress dialog is up meanwhile (bounded, in case it never is).
HANDLE g_answer = nullptr;
std::atomic<int> g_initCalls{0};
std::atomic<int> g_resets{0};
std::atomic<BYTE> g_initResult{0};
BYTE FakeInitDevice(BYTE, BYTE* bytes, WORD* words) {
  ++g_initCalls;
  WaitForSingleObject(g_answer, 10000);
  return bytes[0] == 19 && words[0] == 2000 ? g_initResult.load() : 99;
}
BYTE FakeResetDevice(BYTE device, BYTE zero) {
  if (zero == 0 && device == 12) ++g_resets;
  return 0;
}
BYTE FakeOther(BYTE, BYTE, BYTE*) { return 0; }

// Board 12 in the tree, over the master driver above.
class FakeMaster : public Browser {
 protected:
  void SetUp() override {
    Browser::SetUp();
    SetDword(Board(12), L"PortAddress", 0x300);
    Open();
    g_ProfibusDriver =
        ProfibusDriverBinding{nullptr, FakeInitDevice, nullptr, FakeResetDevice, FakeOther, FakeOther, FakeOther};
    g_initCalls = 0;
    g_resets = 0;
    g_initResult = 0;
    g_answer = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    g_ProfibusDriver = ProfibusDriverBinding{};
    CloseHandle(g_answer);
    Browser::TearDown();
  }
};

TEST_F(FakeMaster, InitialiseRunsOnItsThreadUnderTheProgressDialogAndResetUndoesIt) {
  auto* board = static_cast<CDeviceNode*>(Root()->ChildAt(0));
  bool progressSeen = false;
  uitest::DialogRobot robot;
  robot.OnDialog(L"Initialising device...", [&](HWND) {
    progressSeen = true;
    SetEvent(g_answer);
  });
  board->OnCommand(ID_DEVICE_INITIALISE);
  EXPECT_TRUE(progressSeen);
  EXPECT_EQ(1, g_initCalls.load());
  EXPECT_TRUE(board->m_bInitialised);
  EXPECT_TRUE(robot.Seen().empty());  // success shows no message
  board->OnCommand(ID_DEVICE_INITIALISE);  // an initialised device stays as it is
  EXPECT_EQ(1, g_initCalls.load());
  // Reset asks first: Cancel changes nothing, OK resets.
  uitest::DialogRobot answers;
  answers.AnswerMessageBox(L"this action will reset the current state of this device.", IDCANCEL);
  answers.AnswerMessageBox(L"this action will reset the current state of this device.", IDOK);
  board->OnCommand(ID_DEVICE_RESET);
  EXPECT_TRUE(board->m_bInitialised);
  EXPECT_EQ(0, g_resets.load());
  board->OnCommand(ID_DEVICE_RESET);
  EXPECT_FALSE(board->m_bInitialised);
  EXPECT_EQ(1, g_resets.load());
  // A failure shows its message and leaves the device uninitialised.
  g_initResult = 10;
  uitest::DialogRobot failure;
  failure.AnswerMessageBox(L"Failure: Device is already in use.", IDOK);
  board->OnCommand(ID_DEVICE_INITIALISE);
  EXPECT_TRUE(failure.Done());
  EXPECT_FALSE(board->m_bInitialised);
}

// The progress dialog gives up at its 80th tick while the initialisation
// still runs; the test ticks it itself, so nothing waits 8 s.
TEST_F(FakeMaster, TheProgressDialogClosesAtItsEightiethTickWhileInitialisationRuns) {
  auto* board = static_cast<CDeviceNode*>(Root()->ChildAt(0));
  // The dialog kills its timer when it ends; the test's own long timer in
  // its place tells whether it did.
  bool runningBefore = false, endedAt80 = false;
  LRESULT before = -1, after = -1;
  uitest::DialogRobot robot;
  robot.OnDialog(L"Initialising device...", [&](HWND dlg) {
    KillTimer(dlg, 2);
    HWND bar = GetDlgItem(dlg, IDC_PROGRESS_BAR);
    // Ticks that came before the robot: the position is ticks x 100 / 80, one position per tick.
    int ticks = 0;
    while (ticks < 80 && ticks * 100 / 80 != SendMessageW(bar, PBM_GETPOS, 0, 0)) ++ticks;
    SetTimer(dlg, 2, 600000, nullptr);
    for (; ticks < 79; ++ticks) SendMessageW(dlg, WM_TIMER, 2, 0);
    runningBefore = KillTimer(dlg, 2) != FALSE;
    SetTimer(dlg, 2, 600000, nullptr);
    before = SendMessageW(bar, PBM_GETPOS, 0, 0);
    SendMessageW(dlg, WM_TIMER, 2, 0);
    after = SendMessageW(bar, PBM_GETPOS, 0, 0);
    endedAt80 = KillTimer(dlg, 2) == FALSE;
    if (!endedAt80) EndDialog(dlg, IDCANCEL);  // never left waiting
    EXPECT_EQ(1, g_initCalls.load());  // the thread still waits for its answer
    SetEvent(g_answer);                // now the window thread's wait for it ends
  });
  board->OnCommand(ID_DEVICE_INITIALISE);
  ASSERT_TRUE(robot.Done());
  EXPECT_TRUE(runningBefore);
  EXPECT_EQ(79 * 100 / 80, before);
  EXPECT_TRUE(endedAt80);
  EXPECT_EQ(100, after);
  EXPECT_TRUE(board->m_bInitialised);
}

TEST_F(Browser, WithoutTheMasterDriverInitialiseReportsItAndNothingChanges) {
  // A master driver that earlier tests of this process left loaded would be
  // found by its name: let it go, as a new process has none. Every tree
  // built holds one reference, so a program run again in one process holds
  // hundreds: free until it is gone.
  for (int i = 0; i < 100000; ++i) {
    HMODULE leftover = GetModuleHandleW(L"qxMBdrv");
    if (!leftover) break;
    FreeLibrary(leftover);
  }
  SetDword(Board(5), L"PCMCIA-Slot", 1);
  Open();
  ASSERT_EQ(nullptr, g_ProfibusDriver.InitDevice);  // no qxMBdrv here
  auto* board = static_cast<CDeviceNode*>(Root()->ChildAt(0));
  uitest::DialogRobot robot;
  robot.AnswerMessageBox(L"Could not load Profibus Driver qxMBdrv.dll", IDOK);
  board->OnCommand(ID_DEVICE_INITIALISE);
  EXPECT_TRUE(robot.Done());
  EXPECT_EQ(257, board->m_wInitResult);
  EXPECT_FALSE(board->m_bInitialised);
}

TEST_F(Browser, AddTrelboxTakesTheAddressOnceAndSaysSoTheSecondTime) {
  PlugInterface("1000001");
  Open();
  auto enter = [](const wchar_t* address) {
    return [address](HWND dlg) {
      SetWindowTextW(GetDlgItem(dlg, 1120), address);
      SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
    };
  };
  uitest::DialogRobot robot;
  robot.OnDialog(L"Trelbox hinzuf\u00fcgen", enter(L"127.0.0.7"));
  Frame()->SendMessage(WM_COMMAND, ID_ADD_TRELBOX);
  ASSERT_TRUE(robot.Done());
  CBusNode* gateway = Root()->m_pFirstChild;
  ASSERT_NE(nullptr, gateway);
  EXPECT_EQ(CString(L"Trelbox 127.0.0.7"), gateway->m_strName);
  EXPECT_EQ(gateway->m_strName, Tree()->GetTreeCtrl().GetItemText(gateway->m_hTreeItem));
  // First among the root's children, last among its items.
  EXPECT_EQ(CString(L"Trelbox 127.0.0.7"), ListColumn(0).front());
  CTreeCtrl& tree = Tree()->GetTreeCtrl();
  HTREEITEM last = nullptr;
  for (HTREEITEM item = tree.GetChildItem(Root()->m_hTreeItem); item; item = tree.GetNextSiblingItem(item)) last = item;
  EXPECT_EQ(gateway->m_hTreeItem, last);
  uitest::DialogRobot again;
  again.OnDialog(L"Trelbox hinzuf\u00fcgen", enter(L"127.0.0.7"));
  again.AnswerMessageBox(L"Trelbox already in list", IDOK);
  Frame()->SendMessage(WM_COMMAND, ID_ADD_TRELBOX);
  EXPECT_TRUE(again.Done());
  EXPECT_EQ(2u, ChildNames(Root()).size());
}

TEST_F(Browser, ClosingANodeMovesTheSelectionToItWithoutNotificationsFromTheGoingItems) {
  PlugInterface("1000001");
  Open();
  auto* parent = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"parent")));
  parent->m_hTreeItem = Tree()->InsertNodeItem(parent, Root()->m_hTreeItem);
  auto* child = static_cast<ProbeNode*>(parent->AddChild(new ProbeNode(L"child")));
  child->m_hTreeItem = Tree()->InsertNodeItem(child, parent->m_hTreeItem);
  auto* grandchild = static_cast<ProbeNode*>(child->AddChild(new ProbeNode(L"grandchild")));
  grandchild->m_hTreeItem = Tree()->InsertNodeItem(grandchild, child->m_hTreeItem);
  auto* sibling = static_cast<ProbeNode*>(child->AddChild(new ProbeNode(L"sibling")));
  sibling->m_hTreeItem = Tree()->InsertNodeItem(sibling, child->m_hTreeItem);
  Tree()->GetTreeCtrl().Expand(child->m_hTreeItem, TVE_EXPAND);
  Tree()->GetTreeCtrl().SelectItem(grandchild->m_hTreeItem);
  ASSERT_EQ(grandchild, Doc()->m_pSelectedNode);
  parent->Close();  // child, grandchild and sibling go
  EXPECT_EQ(parent, Doc()->m_pSelectedNode);
  EXPECT_EQ(parent->m_hTreeItem, Tree()->GetTreeCtrl().GetSelectedItem());
  EXPECT_TRUE(Tree()->GetTreeCtrl().GetItemState(parent->m_hTreeItem, TVIS_BOLD) & TVIS_BOLD);
  EXPECT_TRUE(ListColumn(0).empty());  // the list shows the closed node's (no) children
  // A selected node that is only in the list moves to its parent just the same.
  auto* device = static_cast<ProbeNode*>(parent->AddChild(new ProbeNode(L"device")));
  Doc()->m_pSelectedNode = device;
  Doc()->UpdateAllViews(nullptr);
  parent->Close();
  EXPECT_EQ(parent, Doc()->m_pSelectedNode);
}

}  // namespace
}  // namespace browsertest
