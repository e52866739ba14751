// The 10 ms poll walk, and what may and may not happen inside it.
#include "browser_fixture.h"

namespace browsertest {
namespace {

TEST_F(Browser, TheTreeViewsTimerPollsTheTreeEveryTenMilliseconds) {
  PlugInterface("1000001");
  Open();
  auto* probe = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"probe")));
  auto* inner = static_cast<ProbeNode*>(probe->AddChild(new ProbeNode(L"inner")));
  const DWORD start = GetTickCount();
  ASSERT_TRUE(uitest::PumpUntil([&] { return inner->polls >= 10; }));
  // Ten ticks of 10 ms take at least about 100 ms.
  EXPECT_GE(GetTickCount() - start, 80u);
  EXPECT_GE(probe->polls, inner->polls);
}

TEST_F(Browser, AModalLoopInsideThePollNeverStartsASecondWalk) {
  PlugInterface("1000001");
  Open();
  auto* probe = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"probe")));
  bool waited = false;
  probe->onPoll = [&](ProbeNode&) {
    if (waited) return;
    waited = true;
    // A dialog run from the walk dispatches the poll timer while it is up.
    const DWORD start = GetTickCount();
    uitest::PumpUntil([&] { return GetTickCount() - start >= 100; });
  };
  ASSERT_TRUE(uitest::PumpUntil([&] { return waited && probe->polls >= 3; }));
  EXPECT_EQ(0, probe->nestedPolls);
}

TEST_F(Browser, AMessageBoxFromThePollIsShownAfterTheWalkAndThePollGoesOnUnderIt) {
  PlugInterface("1000001");
  Open();
  auto* probe = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"probe")));
  bool posted = false;
  bool shownInsideWalk = true;
  int pollsUnderTheBox = 0;
  probe->onPoll = [&](ProbeNode&) {
    if (posted) return;
    posted = true;
    CNodeViews::PostMessageBox(L"invalid parameters");
  };
  uitest::DialogRobot robot;
  robot.Then([&](HWND box) { return GetDlgItem(box, QX_MB_TEXT_ID) != nullptr; },
             [&](HWND box) {
               shownInsideWalk = probe->inPoll;
               const int before = probe->polls;
               // The walk keeps running while the box is up; then the user answers.
               uitest::PumpUntil([&] { return probe->polls >= before + 3; }, 2000);
               pollsUnderTheBox = probe->polls - before;
               SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
             });
  ASSERT_TRUE(uitest::PumpUntil([&] { return robot.Done(); }));
  EXPECT_EQ((std::vector<std::wstring>{L"invalid parameters"}), robot.Seen());
  EXPECT_FALSE(shownInsideWalk);
  EXPECT_GE(pollsUnderTheBox, 3);
  EXPECT_EQ(0, probe->nestedPolls);
}

}  // namespace
}  // namespace browsertest
