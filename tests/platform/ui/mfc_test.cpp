// The MFC framework on the window layer: commands and their update handlers,
// menus the frame prepares, accelerators, reflected notifications, and data
// exchange with a dialog's controls.
#include <functional>
#include <string>

#include "mfc/afxwin.h"
#include "ui_support.h"

namespace {

class ReflectingButton : public CButton {
 public:
  int reflected = 0;

 protected:
  // Reached through the button's own message map. The frame also maps id 602 to OnClicked, so
  // frame_.clicks shows whether a click went on to the parent.
  void OnReflectedClick() { ++reflected; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReflectingButton, CButton)
  ON_CONTROL_REFLECT(BN_CLICKED, OnReflectedClick)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
 public:
  int opens = 0;
  int exits = 0;
  int clicks = 0;
  // What OnUpdateExit answers for command 402. Tests flip it to enable Exit, with no other call
  // needed, because the handler is asked afresh each time.
  bool exitEnabled = false;
  CButton plain;
  ReflectingButton reflecting;

 protected:
  void OnOpen() { ++opens; }
  void OnExit() { ++exits; }
  void OnUpdateExit(CCmdUI* pCmdUI) { pCmdUI->Enable(exitEnabled); }
  void OnClicked() { ++clicks; }
  // The base class deletes the frame here, which must not happen to one that is a member of the
  // fixture.
  void PostNcDestroy() override {}  // the test owns the frame
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
  ON_COMMAND(401, OnOpen)
  ON_COMMAND(402, OnExit)
  ON_UPDATE_COMMAND_UI(402, OnUpdateExit)
  ON_BN_CLICKED(601, OnClicked)
  ON_BN_CLICKED(602, OnClicked)
END_MESSAGE_MAP()

class Framework : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame comes first, as it is the parent of both buttons; resource 300 also gives it the
    // menu and accelerators the tests use.
    ASSERT_TRUE(frame_.LoadFrame(300, WS_OVERLAPPEDWINDOW));
    ASSERT_TRUE(frame_.plain.Create(L"Button", L"Plain", WS_CHILD | WS_VISIBLE, CRect(0, 0, 80, 24), &frame_, 601));
    ASSERT_TRUE(
        frame_.reflecting.Create(L"Button", L"Reflecting", WS_CHILD | WS_VISIBLE, CRect(0, 30, 80, 54), &frame_, 602));
    frame_.ShowWindow(SW_SHOW);
    uitest::Pump();
  }
  void TearDown() override {
    frame_.DestroyWindow();
    uitest::Pump();
  }
  // Runs the queue as CWinApp::Run does: the frame's accelerators first.
  void RunMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A message the frame translated, such as an accelerator's key, is already dealt with;
      // dispatching it as well would handle the key twice.
      if (frame_.PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  TestFrame frame_;
};

TEST_F(Framework, ACommandWhoseUpdateHandlerDisablesItIsNotCarriedOut) {
  frame_.SendMessage(WM_COMMAND, 401);
  // exitEnabled is still false, so the update handler disables 402 and OnExit is not run, even
  // though the command was sent directly and not chosen from a menu.
  frame_.SendMessage(WM_COMMAND, 402);
  EXPECT_EQ(1, frame_.opens);
  EXPECT_EQ(0, frame_.exits);
  frame_.exitEnabled = true;
  frame_.SendMessage(WM_COMMAND, 402);
  EXPECT_EQ(1, frame_.exits);
}

TEST_F(Framework, OpeningAMenuRunsItsUpdateHandlersAndGraysCommandsWithoutHandlers) {
  HMENU bar = ::GetMenu(frame_.m_hWnd);
  ASSERT_NE(nullptr, bar);
  HMENU file = ::GetSubMenu(bar, 0);
  HMENU more = ::GetSubMenu(::GetSubMenu(bar, 1), 1);
  ::EnableMenuItem(bar, 402, MF_BYCOMMAND | MF_ENABLED);
  frame_.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  // 401 has a command handler but no update handler, which is enough to keep it enabled; 404 below
  // has neither and is grayed.
  EXPECT_FALSE(::GetMenuState(file, 401, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(::GetMenuState(file, 402, MF_BYCOMMAND) & MF_GRAYED);  // its handler says so
  frame_.exitEnabled = true;
  frame_.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  EXPECT_FALSE(::GetMenuState(file, 402, MF_BYCOMMAND) & MF_GRAYED);
  // The low word of lParam is the popup's position in its parent menu: 0 for File in the bar, 1
  // for this one.
  frame_.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(more), 1);
  EXPECT_TRUE(::GetMenuState(more, 404, MF_BYCOMMAND) & MF_GRAYED);  // nobody handles it
}

TEST_F(Framework, TheFramesAcceleratorsGoThroughTheSameCheck) {
  QxUiKey(frame_.m_hWnd, VK_F8, 0);  // Open
  RunMessages();
  QxUiKey(frame_.m_hWnd, VK_F7, 0);  // Exit, disabled
  RunMessages();
  EXPECT_EQ(1, frame_.opens);
  EXPECT_EQ(0, frame_.exits);
  frame_.exitEnabled = true;
  QxUiKey(frame_.m_hWnd, VK_F7, 0);
  RunMessages();
  EXPECT_EQ(1, frame_.exits);
}

TEST_F(Framework, AControlsNotificationGoesToItsParentUnlessTheControlTakesItBack) {
  QxUiClick(frame_.plain.m_hWnd, 10, 10, MK_LBUTTON, FALSE);
  RunMessages();
  EXPECT_EQ(1, frame_.clicks);
  QxUiClick(frame_.reflecting.m_hWnd, 10, 10, MK_LBUTTON, FALSE);
  RunMessages();
  EXPECT_EQ(1, frame_.reflecting.reflected);
  EXPECT_EQ(1, frame_.clicks);  // reflected: the parent's handler did not run
}

// The idle updates after a timer's tick: only when the tick's handling told
// some window something since they last ran; every other message calls
// for them as before.
TEST_F(Framework, ATimersTickCallsForTheIdleUpdatesOnlyWhenItsHandlingSentAMessage) {
  CWinThread thread;
  thread.m_pMainWnd = &frame_;
  // These messages are handed straight to IsIdleMessage and never queued, so only the row's
  // meanwhile step can send anything between the two calls.
  MSG tick{frame_.m_hWnd, WM_TIMER, 1, 0, 0, {0, 0}};
  MSG command{frame_.m_hWnd, WM_COMMAND, 401, 0, 0, {0, 0}};
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    // Null stands for the paint message, which is declared only after the table.
    MSG* message;
    BOOL idle;
  };
  const Case cases[] = {
      {"a tick that did nothing", [] {}, &tick, FALSE},
      {"a tick whose handling sent a message", [&] { frame_.plain.SetWindowText(L"Polled"); }, &tick, TRUE},
      {"a command", [] {}, &command, TRUE},
      {"a paint", [] {}, nullptr, FALSE},
  };
  MSG paint{frame_.m_hWnd, WM_PAINT, 0, 0, 0, {0, 0}};
  for (const Case& c : cases) {
    // Sets a new starting point for each row; without it, the text set in an earlier row could
    // still count as news for a later one.
    thread.OnIdle(0);  // the updates ran: nothing changed since
    c.meanwhile();
    EXPECT_EQ(c.idle, thread.IsIdleMessage(c.message ? c.message : &paint)) << c.what;
  }
  // A tick before the updates ever ran calls for them.
  CWinThread fresh;
  // OnIdle has not been called on this thread, so even a tick that did nothing has to ask for the
  // updates.
  fresh.m_pMainWnd = &frame_;
  EXPECT_TRUE(fresh.IsIdleMessage(&tick));
}

class NumberDialog : public CDialog {
 public:
  NumberDialog() : CDialog(200) {}
  int number = 3;

 protected:
  // Runs in both directions: it fills the edit from number when the dialog opens and reads it back
  // on OK. The range check has to follow its DDX_Text directly, because a failed check puts the
  // focus on the control exchanged last.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, 1001, number);
    DDV_MinMaxInt(pDX, number, 1, 10);
  }
};

TEST(DataExchange, AValueThatDoesNotFitKeepsTheDialogOpenWithTheFocusOnItsControl) {
  NumberDialog dialog;
  std::wstring shown;
  std::vector<HWND> focusAfterRefusal;
  // Returns a step that types the text and clicks OK. It keeps only the pointer, so the text must
  // outlive the step, as string literals do.
  auto enter = [](const wchar_t* text) {
    return [text](HWND h) {
      SetWindowTextW(GetDlgItem(h, 1001), text);
      SendMessageW(GetDlgItem(h, IDOK), BM_CLICK, 0, 0);
    };
  };
  uitest::DialogRobot robot;
  // The steps are laid out before DoModal because that call blocks until the dialog closes. "abc"
  // is no number and 12 lies outside 1 to 10, so each brings a message box and keeps the dialog
  // open; " 7 " is accepted despite its spaces.
  robot.OnDialog(L"All controls", [&](HWND h) {
    shown = uitest::TextOf(GetDlgItem(h, 1001));
    enter(L"abc")(h);
  });
  robot.AnswerMessageBox(L"Enter a whole number", IDOK);
  robot.OnDialog(L"All controls", [&](HWND h) {
    // The dialog is active again once the box has gone; its edit has the focus.
    HWND edit = GetDlgItem(h, 1001);
    // Records the dialog if the edit gets the focus within two seconds, and null if not, so the
    // checks at the end can tell a step that did not run from a focus that did not return.
    focusAfterRefusal.push_back(uitest::PumpUntil([edit] { return GetFocus() == edit; }, 2000) ? h : nullptr);
    enter(L"12")(h);
  });
  robot.AnswerMessageBox(L"Enter a number from 1 to 10.", IDOK);
  robot.OnDialog(L"All controls", enter(L" 7 "));
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_TRUE(robot.Done());
  EXPECT_EQ(L"3", shown);
  ASSERT_EQ(1u, focusAfterRefusal.size());
  EXPECT_NE(nullptr, focusAfterRefusal[0]);
  EXPECT_EQ(7, dialog.number);
}

}  // namespace
