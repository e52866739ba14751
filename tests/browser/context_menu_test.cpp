// Context menus of the list's rows as a user's mouse opens them: the
// presses and releases reach the toolkit as a real mouse's do (its double
// clicks, mouse grab and context-menu events are made of them), at a user's
// pace, and the menu is the real one.
#include "profibus_fixture.h"

namespace browsertest {
namespace {

// A user at the mouse: steps at their times, run from a thread timer, which
// every modal loop (a shown menu's too) dispatches.
struct Step {
  DWORD at;  // ms after the start
  enum { LeftDown, LeftUp, RightDown, RightUp, Look, CloseMenu } what;
  int row;
  int eighths;  // where on the row, in eighths of the list's width
};

struct Script {
  std::vector<Step> steps;
  size_t next = 0;
  DWORD start = 0;
  HWND list = nullptr;
  int looks = 0;
  int menusSeen = 0;
  std::vector<int> missed;  // the tries whose look found no menu
};
Script* g_script = nullptr;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  Script& s = *g_script;
  while (s.next < s.steps.size() && GetTickCount() - s.start >= s.steps[s.next].at) {
    const Step step = s.steps[s.next++];
    RECT row{}, client{};
    SendMessageW(s.list, LVM_GETITEMRECT, static_cast<WPARAM>(step.row), reinterpret_cast<LPARAM>(&row));
    GetClientRect(s.list, &client);
    const int x = client.right * step.eighths / 8, y = (row.top + row.bottom) / 2;
    RECT popup;
    switch (step.what) {
      case Step::LeftDown: QxUiMouseButton(s.list, x, y, MK_LBUTTON, TRUE); break;
      case Step::LeftUp: QxUiMouseButton(s.list, x, y, MK_LBUTTON, FALSE); break;
      case Step::RightDown: QxUiMouseButton(s.list, x, y, MK_RBUTTON, TRUE); break;
      case Step::RightUp: QxUiMouseButton(s.list, x, y, MK_RBUTTON, FALSE); break;
      case Step::Look:
        if (QxUiOpenPopupRect(&popup))
          ++s.menusSeen;
        else
          s.missed.push_back(s.looks);
        ++s.looks;
        break;
      case Step::CloseMenu: QxUiCloseMenus(); break;
    }
  }
}

void RunScript(Script& s) {
  g_script = &s;
  s.start = GetTickCount();
  const UINT_PTR timer = SetTimer(nullptr, 0, 5, Tick);
  uitest::PumpUntil([&] { return s.next >= s.steps.size(); }, s.steps.back().at + 10000);
  KillTimer(nullptr, timer);
  QxUiCloseMenus();
  g_script = nullptr;
}

// Device 3's channels in the Details view: a left click on a row, 0.8 s,
// then a right click held for 0.1 s opens the row's menu every time, the
// menu left open (the next left click, beside it, closes it) or closed.
TEST_F(DPBrowser, ARightClickOnAChannelRowOpensItsMenuEveryTime) {
  OpenWithBoards();
  Doc()->m_pSelectedNode = Device();
  Doc()->UpdateAllViews(nullptr);
  CListCtrl& list = List()->GetListCtrl();
  list.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
  uitest::Pump();
  ASSERT_EQ(4, list.GetItemCount());
  Script s;
  s.list = list.m_hWnd;
  const int kTries = 50;
  DWORD t = 100;
  for (int i = 0; i < kTries; ++i) {
    const int row = i % 4;
    // Each click left of the last menu, which opens right of and below its click.
    const int eighths = i % 2 ? 1 : 4;
    s.steps.push_back({t, Step::LeftDown, row, eighths});
    s.steps.push_back({t + 60, Step::LeftUp, row, eighths});
    s.steps.push_back({t + 860, Step::RightDown, row, eighths});
    s.steps.push_back({t + 960, Step::RightUp, row, eighths});
    s.steps.push_back({t + 1000, Step::Look, row, eighths});
    if (i % 3 == 0) s.steps.push_back({t + 1020, Step::CloseMenu, row, eighths});
    t += 1100;
  }
  s.steps.push_back({t, Step::CloseMenu, 0, 0});  // the last menu's loop ends too
  RunScript(s);
  EXPECT_EQ(kTries, s.menusSeen);
  for (int missed : s.missed) ADD_FAILURE() << "no menu after the right click of try " << missed;
}

}  // namespace
}  // namespace browsertest
