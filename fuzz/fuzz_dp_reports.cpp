// Reports of a PROFIBUS master as a DP channel node takes them, in each of
// its states: the first byte chooses the state (offline, on the bus, in the
// slave sequence after a live list of every kind of station), the rest is a
// run of 256-byte reports. The master answers every request and is always
// in the ring. Whatever comes, the node stays in a known state, its slave
// cursor and request slots point at its own children, and its station list
// stays within a live list's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DPSlaveNode.h"
#include "fuzz_dp_world.h"

namespace {

#define Check(holds) QX_DP_CHECK(holds)

BYTE Write(BYTE, BYTE, BYTE*) { return 0; }
BYTE NoReport(BYTE, BYTE, BYTE*) { return 7; }

bool IsChild(const CBusNode* parent, const CBusNode* node) {
  for (const CBusNode* c = parent->m_pFirstChild; c; c = c->m_pNextSibling)
    if (c == node) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 16 * dpf::kFrameSize) return 0;
  qxdpfuzz::Prepare(Write, NoReport);
  qxdpfuzz::Board board;
  CDPChannelNode* channel = board.channel;
  const int state = data[0] % 3;
  if (state >= 1) channel->m_nState = 1;
  if (state == 2) {
    // Masters, slaves low and high, an unknown station: the sequence starts.
    const uint8_t stations[][2] = {{1, 0x30}, {5, 0}, {9, 0x20}, {7, 0}, {126, 0}};
    uint8_t list[dpf::kFrameSize] = {dpf::kLiveListCon, 1 + 2 * 5};
    for (int i = 0; i < 5; ++i) std::memcpy(list + 2 + 2 * i, stations[i], 2);
    channel->OnReport(list);
    Check(channel->m_nState == 2);
  }
  for (size_t at = 1; at < size; at += dpf::kFrameSize) {
    uint8_t frame[dpf::kFrameSize] = {};
    std::memcpy(frame, data + at, std::min(dpf::kFrameSize, size - at));
    channel->OnReport(frame);
    Check(channel->m_nState <= 2);
    Check(!channel->m_pSlaveCursor || IsChild(channel, channel->m_pSlaveCursor));
    // In the sequence a slave is in hand, or a mode change is awaited.
    if (channel->m_nState == 2) Check(channel->m_pSlaveCursor != nullptr || channel->m_nPhase != 0);
    for (int slot = 1; slot <= CDPChannelNode::kRequestSlots; ++slot)
      Check(!channel->SlotOwner(static_cast<BYTE>(slot)) ||
            IsChild(channel, channel->SlotOwner(static_cast<BYTE>(slot))));
    int stationsListed = 0;
    for (const CBusNode* c = channel->m_pFirstChild; c; c = c->m_pNextSibling) ++stationsListed;
    Check(stationsListed <= static_cast<int>(dpf::kMaxLiveListEntries));
  }
  return 0;
}
