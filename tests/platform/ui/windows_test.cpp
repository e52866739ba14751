/*
 * Checks that windows, controls, messages and timers behave as Win32 programs expect, from
 * creation to the end of the process. The tests on the fixture share one top-level window whose
 * procedure writes to a common log. Many of them clear the log, act on a window, run the queue
 * where messages were posted, and compare what was logged. The last test stands apart: it starts
 * itself again as a child process and reads what that process wrote to stderr while ending.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "ui_support.h"

using uitest::Log;
using uitest::Messages;

namespace {

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the window is made, not after, so that the messages of its creation are still
    // in the log when a test begins.
    Log().clear();
    top_ = CreateWindowExW(0, uitest::TestClass(), L"Top", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_NE(nullptr, top_);
  }
  void TearDown() override {
    // Some tests destroy the window themselves, so it may be gone already.
    if (IsWindow(top_)) DestroyWindow(top_);
    uitest::Pump();
  }
  HWND Child(LPCWSTR cls, LPCWSTR text, DWORD style, int id) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 5, 5, 120, 24, top_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  HWND top_ = nullptr;
};

TEST_F(Windows, CreationSendsWindowsMessagesInWindowsOrder) {
  std::vector<UINT> order;
  for (const auto& r : Log())
    if (r.hwnd == top_) order.push_back(r.msg);
  // The next lines index the first three entries, so fewer must stop the test. Whatever follows
  // WM_SIZE is left open.
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(static_cast<UINT>(WM_NCCREATE), order[0]);
  EXPECT_EQ(static_cast<UINT>(WM_CREATE), order[1]);
  EXPECT_EQ(static_cast<UINT>(WM_SIZE), order[2]);
  Log().clear();
  HWND child = Child(uitest::TestClass(), L"c", 0, 7);
  DestroyWindow(top_);
  // WM_DESTROY parent first, WM_NCDESTROY child first.
  std::vector<std::pair<HWND, UINT>> ends;
  for (const auto& r : Log())
    if (r.msg == WM_DESTROY || r.msg == WM_NCDESTROY) ends.push_back({r.hwnd, r.msg});
  // WM_DESTROY travels down while the child still exists, and WM_NCDESTROY comes back up, so the
  // parent's is the last message of all.
  const std::vector<std::pair<HWND, UINT>> expected = {
      {top_, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top_, WM_NCDESTROY}};
  EXPECT_EQ(expected, ends);
  EXPECT_FALSE(IsWindow(child));
}

// The title bar's close button is the system menu's Close: the window
// decides with WM_CLOSE, and a window that keeps itself stays shown.
LRESULT CALLBACK KeepOnClose(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) {
    // This class does not use the recording procedure, so it logs WM_CLOSE itself. Returning
    // without DefWindowProcW is what keeps the window, since the default handling would destroy
    // it.
    uitest::Log().push_back({hwnd, msg, wParam, lParam, 0});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(Windows, TheWindowManagersCloseIsAskedForThroughWmClose) {
  ShowWindow(top_, SW_SHOW);
  Log().clear();
  ASSERT_TRUE(QxUiCloseWindow(top_));
  ASSERT_EQ(1u, Messages(WM_SYSCOMMAND).size());
  // The low four bits of WM_SYSCOMMAND's wParam are used by the system and must be masked off
  // before comparing: 0xF063 would still count as SC_CLOSE, 0xF060.
  EXPECT_EQ(static_cast<WPARAM>(SC_CLOSE), Messages(WM_SYSCOMMAND)[0].wParam & 0xFFF0);
  EXPECT_EQ(1u, Messages(WM_CLOSE).size());
  EXPECT_FALSE(IsWindow(top_)) << "DefWindowProc destroys it";

  WNDCLASSW wc{};
  wc.lpfnWndProc = KeepOnClose;
  wc.lpszClassName = L"QxKeepOnClose";
  // The result is not needed: in a repeated run the class exists already and registering fails,
  // but the window can still be made from it.
  RegisterClassW(&wc);
  HWND kept = CreateWindowExW(0, L"QxKeepOnClose", L"Kept", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, kept);
  Log().clear();
  ASSERT_TRUE(QxUiCloseWindow(kept));
  uitest::Pump();
  EXPECT_EQ(1u, Messages(WM_CLOSE).size());
  EXPECT_TRUE(IsWindow(kept));
  EXPECT_TRUE(IsWindowVisible(kept)) << "the toolkit did not hide it behind the window's back";
  HWND child = Child(uitest::TestClass(), L"c", 0, 7);
  EXPECT_FALSE(QxUiCloseWindow(child)) << "only a top-level window has a title bar";
  DestroyWindow(kept);
}

// A text measured with word breaks gives back a width it breaks in the same
// way: a static sized to the measured rectangle shows every line.
TEST_F(Windows, AMeasuredTextBreaksTheSameInTheWidthItGivesBack) {
  HDC dc = GetDC(top_);
  const wchar_t* texts[] = {
      L"zoDiz Aved, modular Ethernet gateway\nIP-Address: 127.0.0.1\nSerial number: 1234",
      L"qxPRO Multiboard (ISA)\nDevice number: 12",
      L"one two three four five six seven eight nine ten eleven twelve",
  };
  for (const wchar_t* text : texts) {
    // Small steps move the break through many places in each text: 74 widths, from 40 to 259.
    for (int width = 40; width <= 260; width += 3) {
      RECT asked{0, 0, width, 0};
      // DT_CALCRECT draws nothing and writes the measured size into the rectangle. As its top is
      // 0, the returned height must equal its bottom.
      const int height = DrawTextW(dc, text, -1, &asked, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      RECT again{0, 0, asked.right, 0};
      DrawTextW(dc, text, -1, &again, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      EXPECT_EQ(height, asked.bottom);
      EXPECT_EQ(asked.bottom, again.bottom) << "width " << width << " gave back " << asked.right;
    }
  }
  ReleaseDC(top_, dc);
}

TEST_F(Windows, ClassNamesStylesIdsAndTextAreWin32s) {
  struct Case {
    LPCWSTR cls;
    DWORD style;
  } cases[] = {{L"Button", BS_AUTOCHECKBOX}, {L"Edit", ES_AUTOHSCROLL}, {L"Static", SS_CENTER},
               {L"ComboBox", CBS_DROPDOWNLIST}, {L"ListBox", LBS_NOTIFY},  {WC_LISTVIEWW, LVS_REPORT},
               {WC_TREEVIEWW, TVS_HASLINES},    {TOOLBARCLASSNAMEW, 0},    {STATUSCLASSNAMEW, 0},
               {PROGRESS_CLASSW, 0}};
  // Ids count up from 101 in the order of the table, so the Edit control gets 102. The text checks
  // below fetch it by that number, and reordering the table would hand them another control.
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::wstring(c.cls).size());
    HWND h = Child(c.cls, L"text", c.style, ++id);
    ASSERT_NE(nullptr, h);
    wchar_t name[64];
    EXPECT_EQ(static_cast<int>(wcslen(c.cls)), GetClassNameW(h, name, 64));
    EXPECT_STREQ(c.cls, name);
    EXPECT_EQ(WS_CHILD | WS_VISIBLE | c.style, static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)));
    EXPECT_EQ(id, GetDlgCtrlID(h));
    EXPECT_EQ(h, GetDlgItem(top_, id));
    EXPECT_EQ(top_, GetParent(h));
  }
  // Class names compare without regard to case; unknown ones fail.
  EXPECT_NE(nullptr, Child(L"bUtToN", L"", 0, 1));
  EXPECT_EQ(nullptr, Child(L"NoSuchClass", L"", 0, 2));
  EXPECT_EQ(static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS), GetLastError());
  HWND edit = GetDlgItem(top_, 102);
  EXPECT_TRUE(SetWindowTextW(edit, L"changed"));
  wchar_t text[16];
  EXPECT_EQ(7, GetWindowTextW(edit, text, 16));
  EXPECT_STREQ(L"changed", text);
  // A buffer of 4 holds three characters and the terminator, so "changed" becomes "cha" and the
  // returned length is 3.
  EXPECT_EQ(3, GetWindowTextW(edit, text, 4));  // cut to the buffer, terminated
  EXPECT_STREQ(L"cha", text);
}

TEST_F(Windows, SentMessagesRunAtOncePostedOnesInOrderThroughTheQueue) {
  Log().clear();
  PostMessageW(top_, WM_USER + 1, 1, 0);
  SendMessageW(top_, WM_USER + 2, 2, 0);
  PostMessageW(top_, WM_USER + 3, 3, 0);
  ASSERT_EQ(1u, Messages(WM_USER + 2).size());
  EXPECT_TRUE(Messages(WM_USER + 1).empty());
  uitest::Pump();
  std::vector<UINT> order;
  for (const auto& r : Log())
    if (r.msg > WM_USER && r.msg <= WM_USER + 3) order.push_back(r.msg);
  // The sent message overtakes the one posted before it, while the two posted ones keep their
  // order: 2, 1, 3.
  EXPECT_EQ((std::vector<UINT>{WM_USER + 2, WM_USER + 1, WM_USER + 3}), order);
  // A destroyed window's posted messages go with it.
  HWND child = Child(uitest::TestClass(), L"", 0, 3);
  PostMessageW(child, WM_USER + 9, 0, 0);
  DestroyWindow(child);
  uitest::Pump();
  EXPECT_TRUE(Messages(WM_USER + 9).empty());
  EXPECT_FALSE(PostMessageW(child, WM_USER, 0, 0));
}

LRESULT CALLBACK Subclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A window procedure receives no pointer of its own choosing, so the procedure it replaced and its
// counter are kept in globals.
WNDPROC g_previous = nullptr;
int g_seenBySubclass = 0;

LRESULT CALLBACK Subclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Answered here and not passed on, which is why the log holds no trace of it while the next
  // message number does arrive there.
  if (msg == WM_USER + 5) {
    ++g_seenBySubclass;
    return 55;
  }
  return CallWindowProcW(g_previous, hwnd, msg, wParam, lParam);
}

TEST_F(Windows, ASubclassSeesMessagesFirstAndPassesTheRestOn) {
  g_seenBySubclass = 0;  // a repeated run starts from nothing
  // The subclass stays in place until the window is destroyed in TearDown. Its last messages still
  // go through g_previous, which therefore must not be reset at the end of the test.
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(uitest::RecordingProc), g_previous);
  Log().clear();
  EXPECT_EQ(55, SendMessageW(top_, WM_USER + 5, 0, 0));
  EXPECT_EQ(1, g_seenBySubclass);
  SendMessageW(top_, WM_USER + 6, 0, 0);
  EXPECT_EQ(1u, Messages(WM_USER + 6).size());
  EXPECT_TRUE(Messages(WM_USER + 5).empty());
}

TEST_F(Windows, ControlsNotifyTheirParentWithWin32Codes) {
  HWND button = Child(L"Button", L"&Press", BS_PUSHBUTTON, 41);
  HWND check = Child(L"Button", L"Check", BS_AUTOCHECKBOX, 42);
  HWND edit = Child(L"Edit", L"", ES_AUTOHSCROLL | WS_BORDER, 43);
  Log().clear();
  SendMessageW(button, BM_CLICK, 0, 0);
  QxUiClick(check, 5, 5, MK_LBUTTON, FALSE);
  SetWindowTextW(edit, L"x");
  auto commands = Messages(WM_COMMAND);
  // One command from the button, one from the check box and two from the edit control make four.
  // The low word of wParam is the control's id and the high word the notification code.
  ASSERT_EQ(4u, commands.size());
  EXPECT_EQ(MAKEWPARAM(41, BN_CLICKED), commands[0].wParam);
  EXPECT_EQ(reinterpret_cast<LPARAM>(button), commands[0].lParam);
  EXPECT_EQ(MAKEWPARAM(42, BN_CLICKED), commands[1].wParam);
  // An automatic check box changes its own state on a click; the parent is told but has nothing to
  // set.
  EXPECT_EQ(static_cast<LRESULT>(BST_CHECKED), SendMessageW(check, BM_GETCHECK, 0, 0));
  EXPECT_EQ(MAKEWPARAM(43, EN_UPDATE), commands[2].wParam);  // as Windows: update, then change
  EXPECT_EQ(MAKEWPARAM(43, EN_CHANGE), commands[3].wParam);
}


TEST_F(Windows, WindowTimersFireInTheWindowsThreadAndStopWithIt) {
  Log().clear();
  EXPECT_EQ(5u, SetTimer(top_, 5, 10, nullptr));
  // Three ticks show that the timer repeats by itself. Waiting for "at least" allows for several
  // arriving before the condition is looked at.
  ASSERT_TRUE(uitest::PumpUntil([] { return Messages(WM_TIMER).size() >= 3; }));
  for (const auto& r : Messages(WM_TIMER)) EXPECT_EQ(5u, r.wParam);
  EXPECT_TRUE(KillTimer(top_, 5));
  // The second call fails because the first one already removed the timer. The same answer is used
  // below to show that destroying a window removes its timers.
  EXPECT_FALSE(KillTimer(top_, 5));
  SetTimer(top_, 6, 10, nullptr);
  DestroyWindow(top_);
  EXPECT_FALSE(KillTimer(top_, 6));  // gone with the window
}

// A process whose window thread still waits for messages when it ends (a
// frame's user-interface thread lives as long as the process) ends without
// the toolkit complaining of timers stopped from another thread: its
// globals go on the exit's thread.
constexpr char kExitStderr[] = "QXTEST_EXIT_STDERR";
// Set by the window thread and read by the main thread, hence atomic.
std::atomic<bool> g_windowShown{false};

// The same test plays two parts. Without the variable it starts a child process running this very
// case; with it, it is that child, and the variable's value is the file that takes its stderr.
TEST(WindowThread, AProcessEndingBesideItsWindowThreadLeavesTheToolkitQuiet) {
  if (const char* out = std::getenv(kExitStderr)) {
    ASSERT_NE(nullptr, std::freopen(out, "w", stderr));
    // Detached because the thread waits in its message loop and is not joined. Destroying a
    // std::thread that is still joinable would terminate the process.
    std::thread([] {
      HWND top = CreateWindowExW(0, uitest::TestClass(), L"Top", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
      CreateWindowExW(0, L"Button", L"Push", WS_CHILD | WS_VISIBLE, 5, 5, 120, 24, top, nullptr, nullptr, nullptr);
      ShowWindow(top, SW_SHOW);
      UpdateWindow(top);
      uitest::Pump();
      DestroyWindow(top);
      uitest::Pump();
      // Set only after a window was shown and destroyed in this thread, so the main thread cannot
      // end the process before the toolkit has been used here.
      g_windowShown = true;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }).detach();
    EXPECT_TRUE(qxtest::WaitUntil([] { return g_windowShown.load(); }, 20000));
    return;  // the process ends with its window thread still waiting
  }
  qxtest::TempFolder folder;
  const std::string said = folder.Path("stderr.txt");
  // The name must match this test's suite and name. If the test is renamed, this string has to
  // follow, or the child no longer runs this case.
  const pid_t child = qxtest::SpawnOwnCase("WindowThread.AProcessEndingBesideItsWindowThreadLeavesTheToolkitQuiet",
                                           {std::string(kExitStderr) + "=" + said});
  ASSERT_NE(-1, child);
  int status = 0;
  ASSERT_TRUE(qxtest::WaitForChild(child, &status, std::chrono::seconds(60)));
  // The exit code has a meaning only if the child ended by itself, so WIFEXITED comes first; a
  // child killed by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string text = qxtest::ReadBytes(said);
  // Only this phrase is looked for, so other output on stderr does not fail the test.
  EXPECT_EQ(std::string::npos, text.find("Timers cannot")) << text;
}

}  // namespace
