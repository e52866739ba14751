// Command frames to the FF H1 interface as a host builds them: the 256 bytes
// that go through qxFF_WriteCommand, for the driver and simulator tests and
// the driver demo. The layout is the shared one of qxFFFrame.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qxFFFrame.h"

namespace qxframes {

using qxff::kFrameSize;
using Frame = std::array<uint8_t, kFrameSize>;

using qxff::kGetLiveList;
using qxff::kSetLinkParameters;
using qxff::kSmIdentify;
using qxff::PutU16;

// A frame of zeros with the function code.
inline Frame Command(uint8_t code) {
  Frame f{};
  f[qxff::kCodeAt] = code;
  return f;
}

// The link parameters of a newly made bus-parameter record, with the
// interface's own address and the unpolled range.
inline Frame LinkParameters(uint8_t address, uint8_t firstUnpolled = 40, uint8_t numUnpolled = 180) {
  Frame f = Command(kSetLinkParameters);
  f[qxff::kLinkAddressAt] = address;
  PutU16(&f[qxff::kDefMinTokenDelegTimeAt], 84);
  PutU16(&f[qxff::kDefTokenHoldTimeAt], 700);
  PutU16(&f[qxff::kTargetTokenRotTimeAt], 4096);
  PutU16(&f[qxff::kTimeDistributionPeriodAt], 5000);
  PutU16(&f[qxff::kMaxInactToClaimLasAt], 4095);
  PutU16(&f[qxff::kLasDistPeriodAt], 1500);
  PutU16(&f[qxff::kSlotTimeAt], 8);
  f[qxff::kMaxRespDelayAt] = 10;
  f[qxff::kFirstUnpolledNodeAt] = firstUnpolled;
  f[qxff::kMinInterPduDelayAt] = 16;
  f[qxff::kNumUnpolledNodesAt] = numUnpolled;
  return f;
}

// SM identify of the station at `node`; the confirmation carries `reference`.
inline Frame Identify(uint8_t node, uint8_t reference) {
  Frame f = Command(kSmIdentify);
  f[qxff::kSmNodeAt] = node;
  f[qxff::kSmReferenceAt] = reference;
  return f;
}

// A 32-byte text field (PD tag, device id), padded with blanks or NULs.
inline void PutText(Frame& f, std::size_t at, std::string_view text, uint8_t pad) {
  qxff::PutText(&f[at], std::string(text), pad);
}

}  // namespace qxframes
