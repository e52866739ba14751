// Nimbrel's PROFIBUS slaves and PA blocks against the simulated master: a
// bus with a PA device, a DP/PA link with two PA stations behind it and a
// plain DP slave; helpers that take the channel onto the bus, read a
// slave's blocks and wait until no DP-V1 connection is left open.
#pragma once

#include "DPSlaveNode.h"
#include "PADialogs.h"
#include "SlaveDlg.h"
#include "profibus_fixture.h"

namespace browsertest {

// The directory positions of the first PA device's physical, transducer and AI blocks.
constexpr uint8_t kPb = 16, kTb = 48, kAi = 80;

constexpr char kPaSegment[] =
    "board device=3\n"
    "channel\n"
    "station address=4 type=slave ident=0x9700 pa=yes diagnosis=0x00000080\n"
    "station address=5 type=slave ident=0x8052\n"
    "pa address=8 ident=0x9701\n"
    "pa address=9 ident=0x9702 max-length=64\n"
    "station address=7 type=slave ident=0x1234\n";

class PABrowser : public DPBrowser {
 protected:
  void SetUp() override {
    DPBrowser::SetUp();
    ASSERT_EQ("", sim.Load(segment_));
    OpenWithBoards();
    ASSERT_TRUE(GoOnline(Channel()));
  }
  void TearDown() override {
    sim.ClearAcyclicFaults(3, 0);
    DPBrowser::TearDown();
  }
  // The station at `address` among the channel's children (or a link's).
  CDPSlaveNode* Slave(int address, CBusNode* parent = nullptr) {
    for (CBusNode* n = (parent ? parent : Channel())->m_pFirstChild; n; n = n->m_pNextSibling)
      if (auto* s = dynamic_cast<CDPSlaveNode*>(n); s && s->m_nStationAddress == address) return s;
    return nullptr;
  }
  // Command 32791, pumped until the read has ended.
  bool ReadBlocks(CDPSlaveNode* slave, DWORD ms = 5000) {
    slave->OnCommand(ID_PROFIBUS_PA);
    return uitest::PumpUntil([&] { return !slave->Reading(); }, ms);
  }
  // No DP-V1 connection left open in the master, no request slot held.
  bool NothingOpen(DWORD ms = 3000) {
    return uitest::PumpUntil(
        [&] {
          if (sim.OpenConnections(3, 0) != 0) return false;
          for (int s = 1; s <= CDPChannelNode::kRequestSlots; ++s)
            if (Channel()->SlotOwner(static_cast<BYTE>(s))) return false;
          return true;
        },
        ms);
  }
  // The DP-V1 requests of a function sent so far.
  std::vector<mbsim::Frame> Dpv1(uint8_t function) {
    std::vector<mbsim::Frame> frames;
    for (const auto& f : sim.Log(3, 0))
      if (f[0] == dpf::kDpv1Request && f[dpf::kDpv1Function] == function) frames.push_back(f);
    return frames;
  }

  std::string segment_ = kPaSegment;
};

}  // namespace browsertest
