// Nimbrel's PROFIBUS side against the simulated master driver, loaded by
// name as qxMBdrv: a board list of the test's own in the registry, the
// segment of simulated masters, and helpers that take a channel onto the bus
// as a user does (Initialise..., the bus parameters answered with OK).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DPChannelNode.h"
#include "DPSlaveNode.h"
#include "DeviceNode.h"
#include "Drivers.h"
#include "browser_fixture.h"
#include "support/mb_sim.h"

namespace browsertest {

// A board at device number 3 with four channels: the first has a master,
// a DP/PA link, a slave, a master not yet in the ring and a slave at the
// default address; the second's master never enters the ring.
constexpr char kDpSegment[] =
    "board device=3\n"
    "channel\n"
    "station address=2 type=master\n"
    "station address=5 type=slave ident=0x8052\n"
    "station address=7 type=slave ident=0x1234\n"
    "station address=9 type=ready\n"
    "station address=126 type=slave ident=0x0A11\n"
    "channel joins=no\n"
    "channel\n"
    "channel\n"
    "board device=4 init=10\n"
    "board device=5 init=33\n"
    "board device=6\n";

inline void ClickItem(HWND dlg, int id) { SendMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }

class DPBrowser : public Browser {
 protected:
  void SetUp() override {
    Browser::SetUp();
    ASSERT_TRUE(sim.ok());
    ASSERT_EQ("", sim.Load(kDpSegment));
  }
  // The ISA board at device number 3 (and any other boards the test lists), in the tree.
  void OpenWithBoards(std::vector<int> devices = {3}) {
    for (int d : devices) SetDword(Board(d), L"PortAddress", 0x300);
    Open();
  }
  CDeviceNode* Device(int index = 0) const { return dynamic_cast<CDeviceNode*>(Root()->ChildAt(index)); }
  CDPChannelNode* Channel(int n = 0, int device = 0) const {
    return dynamic_cast<CDPChannelNode*>(Device(device)->ChildAt(n));
  }

  // "Initialise..." on the channel, the bus parameters edited by `edit` and
  // taken with OK; true once the channel is on the bus with its stations and
  // the slave sequence has ended.
  bool GoOnline(CDPChannelNode* channel, const std::function<void(HWND)>& edit = {}) {
    uitest::DialogRobot robot;
    robot.OnDialog(L"Load Busparameters", [&](HWND dlg) {
      if (edit) edit(dlg);
      ClickItem(dlg, IDOK);
    });
    channel->OnCommand(ID_CHANNEL_INITIALISE);
    return robot.Done() && Settled(channel);
  }
  bool Settled(CDPChannelNode* channel, DWORD ms = 5000) {
    return uitest::PumpUntil([&] { return channel->m_nState == 1 && channel->m_pFirstChild; }, ms);
  }
  // Message boxes shown while `run` and a pump of `ms` run, each answered
  // with OK; the bus-parameter dialog first, when `busParams`. (One robot:
  // a second one would silence the first.)
  std::vector<std::wstring> Boxes(const std::function<void()>& run, bool busParams = false, DWORD ms = 1500,
                                  int expected = 1) {
    uitest::DialogRobot robot;
    if (busParams) robot.OnDialog(L"Load Busparameters", [](HWND dlg) { ClickItem(dlg, IDOK); });
    for (int i = 0; i < 8; ++i)
      robot.Then(IsMessageBox,
                 [](HWND h) { ClickItem(h, IDOK); });
    run();
    uitest::PumpUntil([&] { return static_cast<int>(robot.Seen().size()) >= expected; }, ms);
    uitest::PumpUntil([] { return false; }, 100);
    return robot.Seen();
  }
  std::vector<int> Codes(uint8_t channel = 0) { return sim.Codes(3, channel); }

  mbsim::TestMaster sim;
};

}  // namespace browsertest
