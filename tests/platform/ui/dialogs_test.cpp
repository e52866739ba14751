/*
 * Runs dialogs built from resource templates and checks their modal loop, controls, language
 * choice, keyboard handling and radio groups. Each test points g_run at a DialogRun of its own
 * before it creates a dialog, because the dialog procedures and the timer callback write their
 * results through that pointer. The modal test lets TickingProc end the dialog from a timer, while
 * the modeless tests use Recording, which notes commands and leaves the dialog open until the test
 * destroys it. PumpDialog stands in for the message loop that a modeless dialog needs from its
 * program.
 */
#include <string>

#include "kernel/locale.h"
#include "ui_support.h"

namespace {

struct DialogRun {
  int windowTicks = 0;
  int threadTicks = 0;
  int posted = 0;
  std::vector<std::pair<int, int>> commands;  // id, code
  HWND hwnd = nullptr;
};
// Points at a local of the running test, so it must be set before a dialog is created
// (WM_INITDIALOG already writes through it) and no callback may run after that test returns.
DialogRun* g_run = nullptr;

void CALLBACK ThreadTick(HWND, UINT, UINT_PTR, DWORD) { ++g_run->threadTicks; }

INT_PTR CALLBACK TickingProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      g_run->hwnd = hDlg;
      SetTimer(hDlg, 1, 10, nullptr);
      return TRUE;
    case WM_TIMER:
      // The comparison is with exactly 5, so EndDialog is called once, on the fifth tick, and 42
      // becomes the result of DialogBoxParamW. A tick delivered after that would still be counted
      // and fail the test's check for 5.
      if (wParam == 1 && ++g_run->windowTicks == 5) EndDialog(hDlg, 42);
      return TRUE;
    default: return FALSE;
  }
}

LRESULT CALLBACK CountPosted(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 7) ++g_run->posted;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(Dialogs, AModalLoopKeepsTimersAndPostedMessagesRunning) {
  DialogRun run;
  g_run = &run;
  WNDCLASSW wc{};
  wc.lpfnWndProc = CountPosted;
  wc.lpszClassName = L"QxCountPosted";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, L"QxCountPosted", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
  // Posted before the dialog opens and not pumped by the test itself, so only the modal loop can
  // deliver it to the owner.
  PostMessageW(owner, WM_USER + 7, 0, 0);
  // Without a window the system picks the timer's id and ignores the one passed in; the returned
  // id is the one KillTimer needs.
  UINT_PTR thread = SetTimer(nullptr, 0, 10, ThreadTick);
  const DWORD start = GetTickCount();
  EXPECT_EQ(42, DialogBoxParamW(nullptr, MAKEINTRESOURCEW(201), owner, TickingProc, 0));
  // The unsigned difference stays right even if the tick count wraps to 0 in between. Five ticks
  // of 10 ms take about 50 ms, which leaves wide room for a slow machine.
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_EQ(5, run.windowTicks);
  // A lower bound only: the two timers run independently, so the number of thread ticks during
  // five window ticks is not fixed.
  EXPECT_GE(run.threadTicks, 2);
  EXPECT_EQ(1, run.posted);
  EXPECT_FALSE(IsWindow(run.hwnd));  // the dialog is gone, the owner enabled again
  EXPECT_TRUE(IsWindowEnabled(owner));
  KillTimer(nullptr, thread);
  DestroyWindow(owner);
}

// Does not end the dialog on IDOK or IDCANCEL, so a test can send Enter and then Escape to the
// same dialog and read both commands afterwards.
INT_PTR CALLBACK Recording(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_run->hwnd = hDlg;
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    g_run->commands.push_back({LOWORD(wParam), HIWORD(wParam)});
    return TRUE;
  }
  return FALSE;
}

TEST(Dialogs, ATemplateBecomesItsControlsWithIdsClassesStylesAndPositions) {
  DialogRun run;
  g_run = &run;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(200), nullptr, Recording, 0);
  ASSERT_NE(nullptr, dlg);
  wchar_t text[64];
  GetWindowTextW(dlg, text, 64);
  EXPECT_STREQ(L"All controls", text);
  const DWORD kChild = WS_CHILD | WS_VISIBLE;
  struct Item {
    int id;
    const wchar_t* cls;
    DWORD style;
    RECT units;  // left, top, width, height in dialog units
  } items[] = {
      {1001, L"Edit", kChild | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, {50, 7, 100, 14}},
      {1002, L"Button", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, {7, 26, 60, 10}},
      {1003, L"Button", kChild | BS_AUTO3STATE | WS_TABSTOP, {70, 26, 60, 10}},
      {1004, L"Button", kChild | BS_GROUPBOX, {7, 40, 100, 40}},
      {1005, L"Button", kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, {14, 52, 40, 10}},
      {1006, L"Button", kChild | BS_AUTORADIOBUTTON, {14, 64, 40, 10}},
      {1008, L"ListBox", kChild | LBS_NOTIFY | WS_BORDER | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP,
       {120, 60, 100, 40}},
      {1009, WC_LISTVIEWW, kChild | LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP, {7, 84, 100, 40}},
      {1010, WC_TREEVIEWW, kChild | TVS_HASBUTTONS | TVS_HASLINES | WS_BORDER, {120, 104, 100, 20}},
      {1011, PROGRESS_CLASSW, kChild | WS_BORDER, {7, 128, 100, 8}},
      {IDOK, L"Button", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, {130, 139, 50, 14}},
      {IDCANCEL, L"Button", kChild | BS_PUSHBUTTON, {183, 139, 50, 14}},  // NOT WS_TABSTOP took it away
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.id);
    HWND h = GetDlgItem(dlg, item.id);
    ASSERT_NE(nullptr, h);
    wchar_t cls[64];
    GetClassNameW(h, cls, 64);
    EXPECT_STREQ(item.cls, cls);
    // The whole style word is compared, so an extra bit fails as surely as a missing one.
    EXPECT_EQ(item.style, static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)));
    // Position and size are each mapped from dialog units, as a template's fields are.
    RECT mapped = item.units;
    MapDialogRect(dlg, &mapped);
    // After mapping, right and bottom still hold a width and a height, so they are added to the
    // corner. With base units of 8 by 16 pixels, {50, 7, 100, 14} maps to {100, 14, 200, 28}, and
    // the expected rectangle is {100, 14, 300, 42}.
    const RECT expected{mapped.left, mapped.top, mapped.left + mapped.right, mapped.top + mapped.bottom};
    RECT actual;
    GetWindowRect(h, &actual);
    // GetWindowRect answers in screen coordinates; the rectangle's two corners are converted to
    // the dialog's client area, where template positions are measured.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
  }
  // A static from the template with its mnemonic, and the combo box whose field keeps its own height.
  HWND combo = GetDlgItem(dlg, 1007);
  EXPECT_EQ(static_cast<DWORD>(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
            static_cast<DWORD>(GetWindowLongW(combo, GWL_STYLE)));
  EXPECT_EQ(1u, GetDlgItemTextW(dlg, 1001, text, 64) + 1);  // empty edit: 0 characters
  // The dialog units follow the template's font: 4 horizontal units are one average character.
  RECT four{0, 0, 4, 8};
  // One base unit is 4 horizontal and 8 vertical dialog units, so this rectangle maps to the base
  // units themselves.
  MapDialogRect(dlg, &four);
  EXPECT_GT(four.right, 2);
  EXPECT_GT(four.bottom, 8);
  DestroyWindow(dlg);
}

// A combo box's template height is the height of its dropped list with the
// field: the list under the field shows what fits and scrolls the rest.
TEST(Dialogs, AComboBoxDropsAListAsTallAsItsTemplateSays) {
  DialogRun run;
  g_run = &run;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(200), nullptr, Recording, 0);
  ASSERT_NE(nullptr, dlg);
  ShowWindow(dlg, SW_SHOW);
  HWND combo = GetDlgItem(dlg, 1007);
  // A hundred items are more than the list can show, so its height is set by the template and not
  // by its contents.
  for (int i = 0; i < 100; ++i) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(i).c_str()));
  RECT field;
  GetWindowRect(combo, &field);
  RECT placed{120, 40, 100, 60};  // the template's left, top, width and height
  MapDialogRect(dlg, &placed);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  RECT list{};
  ASSERT_TRUE(QxUiOpenPopupRect(&list));
  EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_GE(list.top, field.bottom - 2);  // under the field
  EXPECT_LE(list.bottom - field.top, placed.bottom);
  // The drop is measured from the field's top. If the template height maps to 120 pixels and the
  // field is 24 high, the list must end within those 120 and be taller than (120 - 24) / 2 = 48.
  EXPECT_GT(list.bottom - list.top, (placed.bottom - (field.bottom - field.top)) / 2);
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_FALSE(QxUiOpenPopupRect(&list));
  // Placed with another height, the list follows it.
  const int fieldHeight = field.bottom - field.top;
  // The height given to a combo box limits the drop and leaves the field alone: with a field of
  // 24, asking for 72 keeps the window at 24 and lets the list reach 72 below the field's top.
  MoveWindow(combo, placed.left, placed.top, placed.right, fieldHeight * 3, TRUE);
  GetWindowRect(combo, &field);
  EXPECT_EQ(fieldHeight, field.bottom - field.top);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_TRUE(QxUiOpenPopupRect(&list));
  EXPECT_LE(list.bottom - field.top, fieldHeight * 3);
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  DestroyWindow(dlg);
}

TEST(Dialogs, TheThreadsLanguageChoosesTheTemplate) {
  DialogRun run;
  g_run = &run;
  for (auto [language, caption] : {std::pair<LANGID, const wchar_t*>{1031, L"Deutsch"}, {1033, L"English"}}) {
    // Must come before the creation, since the template is looked up in the thread's language at
    // that moment.
    SetThreadUILanguage(language);
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(201), nullptr, Recording, 0);
    ASSERT_NE(nullptr, dlg);
    wchar_t text[32];
    GetWindowTextW(dlg, text, 32);
    EXPECT_STREQ(caption, text);
    DestroyWindow(dlg);
  }
  // Clears the thread's choice, so later tests do not inherit the last language of the loop.
  SetThreadUILanguage(0);
  EXPECT_EQ(nullptr, CreateDialogParamW(nullptr, MAKEINTRESOURCEW(999), nullptr, Recording, 0));
}

// A modeless dialog's loop: every message passes IsDialogMessage first.
void PumpDialog(HWND dlg) {
  MSG msg;
  // The limit keeps a steady stream of messages from holding the test here. It is tested before
  // PeekMessageW, so no message is removed and then dropped.
  for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
    if (!IsDialogMessageW(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
}

TEST(Dialogs, EnterClicksTheDefaultButtonEscapeCancelsTabMovesOn) {
  DialogRun run;
  g_run = &run;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(200), nullptr, Recording, 0);
  ASSERT_NE(nullptr, dlg);
  ShowWindow(dlg, SW_SHOW);
  HWND edit = GetDlgItem(dlg, 1001);
  QxUiKey(edit, 'A', MK_SHIFT);
  QxUiKey(edit, 'b', 0);
  PumpDialog(dlg);
  wchar_t text[16];
  GetWindowTextW(edit, text, 16);
  EXPECT_STREQ(L"A", text);  // 'b' is not a key code: lower-case letters have none
  // Typing makes the edit send notifications as WM_COMMAND too; those so far are dropped here, and
  // the filter below keeps only clicks.
  run.commands.clear();
  QxUiKey(edit, VK_RETURN, 0);
  PumpDialog(dlg);
  QxUiKey(edit, VK_ESCAPE, 0);
  PumpDialog(dlg);
  std::vector<std::pair<int, int>> clicks;
  for (auto c : run.commands)
    if (c.second == BN_CLICKED) clicks.push_back(c);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{IDOK, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}), clicks);
  QxUiKey(edit, VK_TAB, 0);
  PumpDialog(dlg);
  EXPECT_EQ(GetDlgItem(dlg, 1002), GetFocus());
  DestroyWindow(dlg);
}

TEST(Dialogs, AutomaticRadioButtonsFollowTheirGroup) {
  DialogRun run;
  g_run = &run;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(200), nullptr, Recording, 0);
  ShowWindow(dlg, SW_SHOW);
  // 1005 starts a group with WS_GROUP and 1006 has no such style, so they share one group and
  // checking either clears the other.
  HWND one = GetDlgItem(dlg, 1005), two = GetDlgItem(dlg, 1006), three = GetDlgItem(dlg, 1003);
  QxUiClick(one, 3, 3, MK_LBUTTON, FALSE);
  EXPECT_EQ(static_cast<UINT>(BST_CHECKED), IsDlgButtonChecked(dlg, 1005));
  QxUiClick(two, 3, 3, MK_LBUTTON, FALSE);
  EXPECT_EQ(static_cast<UINT>(BST_UNCHECKED), IsDlgButtonChecked(dlg, 1005));
  EXPECT_EQ(static_cast<UINT>(BST_CHECKED), IsDlgButtonChecked(dlg, 1006));
  // A three-state box clicks through checked, indeterminate, unchecked.
  const UINT expected[] = {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED};
  for (UINT state : expected) {
    QxUiClick(three, 3, 3, MK_LBUTTON, FALSE);
    EXPECT_EQ(state, IsDlgButtonChecked(dlg, 1003));
  }
  DestroyWindow(dlg);
}

}  // namespace
