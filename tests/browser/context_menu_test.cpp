// Context menus of the list's rows as a user's mouse opens them: the
// presses and releases reach the toolkit as a real mouse's do (its double
// clicks, mouse grab and context-menu events are made of them), at a user's
// pace, and the menu is the real one.
#include "profibus_fixture.h"
#include "user_steps.h"

namespace browsertest {
namespace {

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
  CRect client;
  list.GetClientRect(&client);
  Script s;
  const int kTries = 50;
  DWORD t = 100;
  for (int i = 0; i < kTries; ++i) {
    CRect row;
    ASSERT_TRUE(list.GetItemRect(i % 4, &row, 0));
    // Each click left of the last menu, which opens right of and below its click.
    const POINT at{client.right * (i % 2 ? 1 : 4) / 8, row.CenterPoint().y};
    AddClick(s, t, Step::LeftDown, list.m_hWnd, at);
    s.steps.push_back({t + 860, Step::RightDown, list.m_hWnd, at});
    s.steps.push_back({t + 960, Step::RightUp, list.m_hWnd, at});
    s.steps.push_back({t + 1000, Step::Look});
    if (i % 3 == 0) s.steps.push_back({t + 1020, Step::CloseMenu});
    t += 1100;
  }
  s.steps.push_back({t, Step::CloseMenu});  // the last menu's loop ends too
  RunScript(s);
  EXPECT_EQ(kTries, s.menusSeen);
  for (int missed : s.missed) ADD_FAILURE() << "no menu after the right click of try " << missed;
}

}  // namespace
}  // namespace browsertest
