// Menus and accelerator tables from resources, context menus, and message
// boxes as dialogs.
#include <string>

#include "ui_support.h"

using uitest::Log;
using uitest::Messages;

namespace {

std::wstring ItemText(HMENU menu, UINT item, UINT flags) {
  wchar_t text[64] = {};
  GetMenuStringW(menu, item, text, 64, flags);
  return text;
}

TEST(Menus, ATemplateBecomesItsPopupsItemsAndStates) {
  HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(300));
  ASSERT_NE(nullptr, bar);
  ASSERT_EQ(2, GetMenuItemCount(bar));
  EXPECT_EQ(L"&File", ItemText(bar, 0, MF_BYPOSITION));
  EXPECT_EQ(L"&View", ItemText(bar, 1, MF_BYPOSITION));
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_EQ(3, GetMenuItemCount(file));
  EXPECT_EQ(401u, GetMenuItemID(file, 0));
  EXPECT_EQ(L"&Open\tCtrl+O", ItemText(file, 401, MF_BYCOMMAND));
  EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(bar, 402, MF_BYCOMMAND) & MF_GRAYED);  // found in a submenu by command
  EXPECT_TRUE(GetMenuState(bar, 403, MF_BYCOMMAND) & MF_CHECKED);
  HMENU more = GetSubMenu(GetSubMenu(bar, 1), 1);
  ASSERT_NE(nullptr, more);
  EXPECT_EQ(404u, GetMenuItemID(more, 0));
  EXPECT_EQ(static_cast<UINT>(-1), GetMenuItemID(GetSubMenu(bar, 1), 1));  // a popup has no command
  EnableMenuItem(bar, 402, MF_BYCOMMAND | MF_ENABLED);
  EXPECT_FALSE(GetMenuState(bar, 402, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(bar));
}

TEST(Menus, AnAcceleratorTableIsItsEntries) {
  HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(300));
  ASSERT_NE(nullptr, table);
  ASSERT_EQ(6, CopyAcceleratorTableW(table, nullptr, 0));
  ACCEL entries[6] = {};
  ASSERT_EQ(6, CopyAcceleratorTableW(table, entries, 6));
  EXPECT_EQ(VK_F5, entries[0].key);
  EXPECT_EQ(501, entries[0].cmd);
  EXPECT_EQ('O', entries[2].key);
  EXPECT_EQ(FVIRTKEY | FCONTROL, entries[2].fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT));
  EXPECT_EQ(FVIRTKEY | FSHIFT, entries[3].fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT));
  DestroyAcceleratorTable(table);
}

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    window_ = CreateWindowExW(0, uitest::TestClass(), L"Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                              nullptr, LoadMenuW(nullptr, MAKEINTRESOURCEW(300)), nullptr, nullptr);
    ASSERT_NE(nullptr, window_);
    table_ = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(300));
  }
  void TearDown() override {
    DestroyAcceleratorTable(table_);
    DestroyWindow(window_);
    uitest::Pump();
  }
  // Presses the key and gives its WM_KEYDOWN to the table; answers what
  // TranslateAcceleratorW answered, and which commands the window got.
  int Press(UINT vk, UINT modifiers, std::vector<UINT>* commands) {
    Log().clear();
    QxUiKey(window_, vk, modifiers);
    MSG msg;
    int translated = -1;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_KEYDOWN && translated < 0) {
        translated = TranslateAcceleratorW(window_, table_, &msg);
        if (translated) continue;
      }
      DispatchMessageW(&msg);
    }
    for (const uitest::Received& r : Messages(WM_COMMAND)) commands->push_back(r.wParam);
    return translated;
  }
  HWND window_ = nullptr;
  HACCEL table_ = nullptr;
};

TEST_F(Keys, AnAcceleratorSendsItsCommandWithItsModifiersOnly) {
  std::vector<UINT> commands;
  EXPECT_EQ(1, Press(VK_F5, 0, &commands));
  EXPECT_EQ(1, Press(VK_F6, MK_SHIFT, &commands));
  EXPECT_EQ(0, Press(VK_F6, 0, &commands));  // F6 alone is no accelerator
  EXPECT_EQ(1, Press('O', MK_CONTROL, &commands));
  EXPECT_EQ((std::vector<UINT>{MAKEWPARAM(501, 1), MAKEWPARAM(504, 1), MAKEWPARAM(503, 1)}), commands);
}

TEST_F(Keys, AMenuCommandsKeyPreparesTheMenuAndADisabledItemsKeyDoesNothing) {
  std::vector<UINT> commands;
  EXPECT_EQ(1, Press(VK_F8, 0, &commands));
  EXPECT_EQ((std::vector<UINT>{MAKEWPARAM(401, 1)}), commands);
  ASSERT_EQ(1u, Messages(WM_INITMENUPOPUP).size());
  EXPECT_EQ(reinterpret_cast<WPARAM>(GetSubMenu(GetMenu(window_), 0)), Messages(WM_INITMENUPOPUP)[0].wParam);
  EXPECT_EQ(1u, Messages(WM_INITMENU).size());
  commands.clear();
  EXPECT_EQ(1, Press(VK_F7, 0, &commands));  // Exit is grayed: the key is used, the command not sent
  EXPECT_TRUE(commands.empty());
  EnableMenuItem(GetMenu(window_), 402, MF_BYCOMMAND | MF_ENABLED);
  EXPECT_EQ(1, Press(VK_F7, 0, &commands));
  EXPECT_EQ((std::vector<UINT>{MAKEWPARAM(402, 1)}), commands);
}

// What a window procedure saw of GetKeyState while handling input.
struct KeySeen {
  UINT msg;
  WPARAM wParam;
  bool shift;  // GetKeyState(VK_SHIFT) said down
  bool own;    // GetKeyState said down of the message's own key (the left button for the mouse's)
};
std::vector<KeySeen> g_keysSeen;
WNDPROC g_keysNext = nullptr;

LRESULT CALLBACK RecordKeyState(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A press soon after an earlier test's at the same place is a double click's.
  const UINT seen = msg == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : msg;
  if ((seen >= WM_KEYFIRST && seen <= WM_KEYLAST) || seen == WM_LBUTTONDOWN || seen == WM_LBUTTONUP) {
    const int own = seen == WM_LBUTTONDOWN || seen == WM_LBUTTONUP ? VK_LBUTTON : static_cast<int>(wParam);
    g_keysSeen.push_back({seen, wParam, GetKeyState(VK_SHIFT) < 0, GetKeyState(own) < 0});
  }
  return CallWindowProcW(g_keysNext, hwnd, msg, wParam, lParam);
}

// Keys typed ahead of the thread: every press and release reaches the
// toolkit before the thread takes the first key message. While handling
// each message GetKeyState tells the keys as of that message, not as the
// keyboard is now; a key message a program posts is no input and changes
// nothing; a mouse message holds its buttons' state.
TEST_F(Keys, GetKeyStateTellsTheKeysAsOfTheMessageBeingHandled) {
  g_keysSeen.clear();
  g_keysNext = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordKeyState)));
  SetFocus(window_);
  const struct {
    UINT vk;
    bool down;
    UINT held;  // as the window system reports them: before the key
  } typed[] = {{VK_SHIFT, true, 0},        {'A', true, MK_SHIFT}, {'A', false, MK_SHIFT},
               {VK_SHIFT, false, MK_SHIFT}, {'B', true, 0},        {'B', false, 0}};
  for (const auto& k : typed) ASSERT_TRUE(QxUiKeyboardKey(window_, k.vk, k.down, k.held));
  PostMessageW(window_, WM_KEYDOWN, VK_SHIFT, 0);
  uitest::Pump();
  QxUiMouseButton(window_, 20, 20, MK_LBUTTON, TRUE);
  QxUiMouseButton(window_, 20, 20, MK_LBUTTON, FALSE);
  uitest::Pump();
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_keysNext));
  const std::vector<KeySeen> expected = {
      {WM_KEYDOWN, VK_SHIFT, true, true}, {WM_KEYDOWN, 'A', true, true},        {WM_KEYUP, 'A', true, false},
      {WM_KEYUP, VK_SHIFT, false, false}, {WM_KEYDOWN, 'B', false, true},       {WM_KEYUP, 'B', false, false},
      {WM_KEYDOWN, VK_SHIFT, false, false}, {WM_LBUTTONDOWN, MK_LBUTTON, false, true},
      {WM_LBUTTONUP, 0, false, false}};
  ASSERT_EQ(expected.size(), g_keysSeen.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].msg, g_keysSeen[i].msg);
    EXPECT_EQ(expected[i].wParam, g_keysSeen[i].wParam);
    EXPECT_EQ(expected[i].shift, g_keysSeen[i].shift);
    EXPECT_EQ(expected[i].own, g_keysSeen[i].own);
  }
}

struct Offer {
  UINT choose = 0;
  int calls = 0;
  std::vector<UINT> items;
};
UINT CALLBACK Choose(HMENU menu, HWND, void* context) {
  auto* offer = static_cast<Offer*>(context);
  ++offer->calls;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) offer->items.push_back(GetMenuItemID(menu, i));
  return offer->choose;
}

TEST(ContextMenus, APopupIsPreparedByItsOwnerAndItsChoiceReturnedOrPosted) {
  Log().clear();
  HWND owner = CreateWindowExW(0, uitest::TestClass(), L"Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
  HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(300));
  HMENU file = GetSubMenu(bar, 0);
  Offer offer;
  offer.choose = 401;
  QxUiSetPopupMenuHook(Choose, &offer);
  EXPECT_EQ(401, TrackPopupMenu(file, TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, 0, owner, nullptr));
  EXPECT_EQ((std::vector<UINT>{401, 0, 402}), offer.items);
  EXPECT_TRUE(Messages(WM_INITMENUPOPUP).empty());  // TPM_NONOTIFY
  EXPECT_TRUE(Messages(WM_COMMAND).empty());
  EXPECT_TRUE(TrackPopupMenu(file, 0, 10, 10, 0, owner, nullptr));
  EXPECT_EQ(1u, Messages(WM_INITMENUPOPUP).size());
  uitest::Pump();
  ASSERT_EQ(1u, Messages(WM_COMMAND).size());  // posted, as a menu's choice is
  EXPECT_EQ(MAKEWPARAM(401, 0), Messages(WM_COMMAND)[0].wParam);
  offer.choose = 0;
  EXPECT_EQ(0, TrackPopupMenu(file, TPM_RETURNCMD, 10, 10, 0, owner, nullptr));
  QxUiSetPopupMenuHook(nullptr, nullptr);
  EXPECT_EQ(3, offer.calls);
  DestroyMenu(bar);
  DestroyWindow(owner);
}

TEST(MessageBoxes, AMessageBoxIsADialogOfItsTextCaptionAndButtons) {
  std::wstring caption, text;
  bool yes = false, no = false, cancel = false, ok = false;
  uitest::DialogRobot boxes;
  boxes.Then([](HWND h) { return GetDlgItem(h, QX_MB_TEXT_ID) != nullptr; },
             [&](HWND h) {
               caption = uitest::TextOf(h);
               text = uitest::TextOf(GetDlgItem(h, QX_MB_TEXT_ID));
               yes = GetDlgItem(h, IDYES) != nullptr;
               no = GetDlgItem(h, IDNO) != nullptr;
               cancel = GetDlgItem(h, IDCANCEL) != nullptr;
               ok = GetDlgItem(h, IDOK) != nullptr;
               SendMessageW(GetDlgItem(h, IDNO), BM_CLICK, 0, 0);
             });
  // Escape answers a box with Cancel as Cancel.
  boxes.Then([](HWND h) { return GetDlgItem(h, QX_MB_TEXT_ID) != nullptr; },
             [](HWND h) { QxUiKey(GetDlgItem(h, IDOK), VK_ESCAPE, 0); });
  EXPECT_EQ(IDNO, MessageBoxW(nullptr, L"Save changes?", L"Editor", MB_YESNOCANCEL | MB_ICONQUESTION));
  EXPECT_EQ(L"Editor", caption);
  EXPECT_EQ(L"Save changes?", text);
  EXPECT_TRUE(yes && no && cancel);
  EXPECT_FALSE(ok);
  EXPECT_EQ(IDCANCEL, MessageBoxW(nullptr, L"Go on?", L"Editor", MB_OKCANCEL));
  EXPECT_TRUE(boxes.Done());
}

}  // namespace
