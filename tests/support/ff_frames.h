// Command frames to the FF H1 interface as a host builds them: the 256 bytes
// that go through qxFF_WriteCommand, for the driver and simulator tests and
// the driver demo.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qxframes {

inline constexpr std::size_t kFrameSize = 256;
using Frame = std::array<uint8_t, kFrameSize>;

// Function codes (byte 0); the report that confirms one carries code + 0x80.
inline constexpr uint8_t kSetLinkParameters = 0x04;
inline constexpr uint8_t kGetLiveList = 0x05;
inline constexpr uint8_t kSmIdentify = 0x14;
inline constexpr uint8_t kConfirmation = 0x80;

inline void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// A frame of zeros with the function code.
inline Frame Command(uint8_t code) {
  Frame f{};
  f[0] = code;
  return f;
}

// The link parameters of a newly made bus-parameter record, with the
// interface's own address and the unpolled range.
inline Frame LinkParameters(uint8_t address, uint8_t firstUnpolled = 40, uint8_t numUnpolled = 180) {
  Frame f = Command(kSetLinkParameters);
  f[1] = address;
  PutU16(&f[3], 84);    // DefMinTokenDelegTime
  PutU16(&f[5], 700);   // DefTokenHoldTime
  PutU16(&f[7], 4096);  // TargetTokenRotTime
  PutU16(&f[13], 5000); // TimeDistributionPeriod
  PutU16(&f[15], 4095); // MaxInactToClaimLAS
  PutU16(&f[17], 1500); // LasDistPeriod
  PutU16(&f[19], 8);    // SlotTime
  f[22] = 10;           // MaxRespDelay
  f[23] = firstUnpolled;
  f[26] = 16;           // MinInterPduDelay
  f[27] = numUnpolled;
  return f;
}

// SM identify of the station at `node`; the confirmation carries `reference`.
inline Frame Identify(uint8_t node, uint8_t reference) {
  Frame f = Command(kSmIdentify);
  f[2] = node;
  f[3] = reference;
  return f;
}

// A 32-byte text field (PD tag, device id), padded with blanks or NULs.
inline void PutText(Frame& f, std::size_t at, std::string_view text, uint8_t pad) {
  std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at), 32, pad);
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 32), f.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace qxframes
