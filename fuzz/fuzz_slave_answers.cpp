// DP-V1 answers as a PROFIBUS slave node and a slave dialog's read loop take
// them: the first byte chooses a PA device's directory read, a DP/PA link's
// station read, or a block dialog's rows (the second byte is the block
// index); the rest is a run of 256-byte answers, each given the request slot
// of the exchange that runs. Whatever comes, an ended read holds no slot,
// the nodes stay within their bounds, the rows are read within their frame,
// and every node goes cleanly with the channel at the end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DPSlaveNode.h"
#include "DpFrames.h"
#include "PaTexts.h"
#include "SlaveDlg.h"
#include "fuzz_dp_world.h"

namespace {

#define Check(holds) QX_DP_CHECK(holds)

BYTE g_lastSlot = 0;
BYTE Write(BYTE, BYTE, BYTE* frame) {
  g_lastSlot = frame[dpf::kSlotNumber];
  return 0;
}
// The answer a waiting Initiate gets: positive, for the slot last written.
BYTE InitiateAnswer(BYTE, BYTE, BYTE* frame) {
  std::memset(frame, 0, dpf::kFrameSize);
  frame[0] = dpf::kIndication;
  frame[dpf::kSlotNumber] = g_lastSlot;
  frame[dpf::kDpv1Function] = dpf::kDpv1Initiate;
  frame[dpf::kDpv1MaxLength] = 240;
  return 0;
}

// A dialog's read loop without its window: each row decoded as the block
// dialogs decode theirs.
class RowReader : public CSlaveDlg {
 public:
  RowReader(CDPSlaveNode* slave, BYTE index) : CSlaveDlg(0, slave, 1, index) {
    const Row rows[] = {{10, 5}, {11, 8}, {12, 11}, {13, 4}, {10, 2}, {20, 32}, {18, 2}, {6, 3}, {7, 8}, {35, 16},
                        {34, 6}, {250, 1}};
    m_Rows.assign(std::begin(rows), std::end(rows));
  }
  void Start() { StartReadLoop(); }
  bool Reading() const { return m_bReading; }
  int shown = 0;
  int refused = 0;

 protected:
  void ShowRow(int row, const BYTE* data, std::size_t length) override {
    Check(length >= m_Rows[row].length && length <= dpf::kDpv1MaxData);
    ++shown;
    switch (row) {
      case 0: (void)pat::FormatFloat(pat::GetFloat(data), m_format); break;
      case 1: (void)pat::FormatFloat(pat::GetFloat(data + 4), m_format); break;
      case 2:
        m_format = pat::FloatFormat(data[10]);
        (void)pat::UnitText(static_cast<uint16_t>(data[8] << 8 | data[9]));
        (void)pat::FormatFloat(pat::GetFloat(data), m_format);
        break;
      case 3: (void)pat::DiagnosisText(data); break;
      case 5:
      case 9: (void)pat::BytesText(data, m_Rows[row].length); break;
      default: (void)pat::FormatHexBytes(data, m_Rows[row].length); break;
    }
  }
  void RefuseRow(int) override { ++refused; }

 private:
  CString m_format = L"%.3f";
};

void CheckSlave(CDPChannelNode* channel, CDPSlaveNode* slave) {
  if (!slave->Reading()) Check(slave->m_nRequestSlot == 255);
  for (int s = 1; s <= CDPChannelNode::kRequestSlots; ++s) {
    CDPSlaveNode* owner = channel->SlotOwner(static_cast<BYTE>(s));
    Check(!owner || owner == slave || owner->m_pParent == slave);
  }
  Check(slave->m_Entries.size() <= CDPSlaveNode::kMaxEntries);
  int children = 0;
  for (const CBusNode* c = slave->m_pFirstChild; c; c = c->m_pNextSibling) {
    Check(!c->m_strName.IsEmpty());
    ++children;
  }
  Check(children <= static_cast<int>(CDPSlaveNode::kMaxEntries + dpf::kDpv1MaxData));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + 32 * dpf::kFrameSize) return 0;
  qxdpfuzz::Prepare(Write, InitiateAnswer);
  qxdpfuzz::Board board;
  CDPChannelNode* channel = board.channel;
  channel->m_nState = 1;
  const int mode = data[0] % 3;
  auto* slave = static_cast<CDPSlaveNode*>(channel->AddChild(new CDPSlaveNode(5)));
  slave->SetIdentNumber(mode == 1 ? CDPSlaveNode::kDpPaLinkIdent : 0x9700);
  RowReader reader(slave, data[1]);
  if (mode == 2) {
    slave->m_pOpenDialog = &reader;
    reader.Start();
  } else {
    slave->ReadBlocks();
  }
  for (size_t at = 2; at < size; at += dpf::kFrameSize) {
    uint8_t frame[dpf::kFrameSize] = {};
    std::memcpy(frame, data + at, std::min(dpf::kFrameSize, size - at));
    frame[0] = dpf::kIndication;
    const BYTE slot = mode == 2 ? reader.m_nRequestSlot : slave->m_nRequestSlot;
    if (slot == 255) break;
    frame[dpf::kSlotNumber] = slot;
    channel->OnReport(frame);
    CheckSlave(channel, slave);
    // A PA station behind the link reads its own blocks now and then.
    if (mode == 1 && (frame[2] & 1) && slave->m_pFirstChild) {
      auto* station = static_cast<CDPSlaveNode*>(slave->m_pFirstChild);
      if (!station->Reading() && station->m_wIdentNumber) station->ReadBlocks();
    }
  }
  if (mode == 2) {
    Check(reader.shown + reader.refused <= static_cast<int>(reader.m_Rows.size()));
    if (!reader.Reading()) Check(reader.m_nRequestSlot == 255);
    slave->m_pOpenDialog = nullptr;
    reader.EndExchange();
  }
  // Everything goes with the channel; no slot is left pointing anywhere.
  board.Close();
  for (int s = 1; s <= CDPChannelNode::kRequestSlots; ++s) Check(!channel->SlotOwner(static_cast<BYTE>(s)));
  return 0;
}
