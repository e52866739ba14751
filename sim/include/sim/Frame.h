// The 256-byte frames between a host and the simulated FF H1 interface as
// the simulator holds them: the shared frame definition (qxFFFrame.h), the
// status bytes only the simulator answers with, and the result codes of its
// driver-like faces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qxFFFrame.h"

namespace qxsim {

using qxff::kFrameSize;
using Frame = std::array<uint8_t, kFrameSize>;

// The function codes, the status and result bytes the hosts read, and the
// byte readers and writers are those of the shared frame definition.
using qxff::kConfirmationBit;
using qxff::kFmsConnect;
using qxff::kFmsRelease;
using qxff::kFmsRequest;
using qxff::kGetLiveList;
using qxff::kLiveListChange;
using qxff::kSetLinkParameters;
using qxff::kSmClearAddress;
using qxff::kSmEnableNode;
using qxff::kSmIdentify;
using qxff::kSmSetAddress;
using qxff::kSmSetPdTag;
using qxff::kStationAppeared;
using qxff::kStatusBusy;
using qxff::kStatusInvalidParameters;
using qxff::kStatusNegative;
using qxff::kStatusOk;
using qxff::kSmResultInvalidState;
using qxff::kSmResultOk;
using qxff::kSmResultRejected;
using qxff::GetU16;
using qxff::GetU32;
using qxff::PutU16;
using qxff::PutU32;

// Status byte 1 of a confirmation: the simulator's own failures beside the
// shared ones, all non-zero.
inline constexpr uint8_t kStatusNoResponse = 21;     // no live station at that address
inline constexpr uint8_t kStatusNoAssociation = 22;  // no FMS association with that CR number
inline constexpr uint8_t kStatusCrInUse = 23;        // connect on a CR number that is already open
inline constexpr uint8_t kStatusOffline = 24;        // the interface has no own address on the link yet

// Results of WriteCommand/ReadReport, the same numbers the driver library gives.
enum DriverResult : int {
  kDriverOk = 0,
  kDriverFailed = 3,     // the interface failed or is gone
  kDriverRejected = 7,   // the interface does not know the command
  kDriverNoReport = 8,   // nothing pending
};

// A 32-byte text field (PD tag, device id) as it stands in a frame.
inline constexpr std::size_t kTextFieldSize = qxff::kTextSize;
using TextField = std::array<uint8_t, kTextFieldSize>;

// Blank-padded, as a device keeps it.
TextField ToBlankPadded(std::string_view text);
// The text without its trailing blanks and NULs, so that a NUL-padded and a
// blank-padded field compare equal.
std::string TrimmedText(const uint8_t* field, std::size_t size = kTextFieldSize);

}  // namespace qxsim
