// The FF interface frame: the 256 bytes that qxFF_WriteCommand carries to
// the H1 interface and qxFF_ReadReport brings back. One definition for every
// host and for the simulated interface: the function codes, the status and
// result bytes, where each field stands, and small readers and writers that
// stay within the bytes they are given. Standard library and the driver's
// public header only.
//
// Rules common to every frame: byte 0 is the function code, a confirmation
// carries its command's code + 0x80, bytes not named here are 0, 16-bit
// numbers are big-endian except the connect parameter (little-endian).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "qxFFdrv.h"

namespace qxff {

inline constexpr std::size_t kFrameSize = QXFF_FRAME_SIZE;
// The most octets of an FMS PDU that a frame carries (from byte 4).
inline constexpr std::size_t kMaxPdu = kFrameSize - 4;
// A PD tag or device id field.
inline constexpr std::size_t kTextSize = 32;

// ---- function codes (byte 0) ----

// Commands.
inline constexpr uint8_t kSetLinkParameters = 0x04;
inline constexpr uint8_t kGetLiveList = 0x05;
inline constexpr uint8_t kSmSetPdTag = 0x11;
inline constexpr uint8_t kSmSetAddress = 0x12;
inline constexpr uint8_t kSmClearAddress = 0x13;
inline constexpr uint8_t kSmIdentify = 0x14;
inline constexpr uint8_t kSmEnableNode = 0x16;
inline constexpr uint8_t kFmsConnect = 0x29;
inline constexpr uint8_t kFmsRelease = 0x2A;
inline constexpr uint8_t kFmsRequest = 0x2C;
// The one report that answers no command.
inline constexpr uint8_t kLiveListChange = 0x46;

inline constexpr uint8_t kConfirmationBit = 0x80;
// The code of the report that confirms `command`.
constexpr uint8_t Confirmation(uint8_t command) { return static_cast<uint8_t>(command | kConfirmationBit); }

// Reports that confirm a command.
inline constexpr uint8_t kSetLinkParametersCon = Confirmation(kSetLinkParameters);  // 0x84
inline constexpr uint8_t kLiveListCon = Confirmation(kGetLiveList);                 // 0x85
inline constexpr uint8_t kSmSetPdTagCon = Confirmation(kSmSetPdTag);                // 0x91
inline constexpr uint8_t kSmSetAddressCon = Confirmation(kSmSetAddress);            // 0x92
inline constexpr uint8_t kSmClearAddressCon = Confirmation(kSmClearAddress);        // 0x93
inline constexpr uint8_t kSmIdentifyCon = Confirmation(kSmIdentify);                // 0x94
inline constexpr uint8_t kSmEnableNodeCon = Confirmation(kSmEnableNode);            // 0x96
inline constexpr uint8_t kFmsConnectCon = Confirmation(kFmsConnect);                // 0xA9
inline constexpr uint8_t kFmsReleaseCon = Confirmation(kFmsRelease);                // 0xAA
inline constexpr uint8_t kFmsResponse = Confirmation(kFmsRequest);                  // 0xAC

// ---- fields ----

inline constexpr std::size_t kCodeAt = 0;
// Status of every confirmation: 0 success, anything else a failure.
inline constexpr std::size_t kStatusAt = 1;

// Status values the hosts tell apart.
inline constexpr uint8_t kStatusOk = 0;
inline constexpr uint8_t kStatusInvalidParameters = 4;  // a field of the command is out of range
inline constexpr uint8_t kStatusNegative = 14;          // the station refused (SM result, FMS error PDU)
inline constexpr uint8_t kStatusBusy = 17;              // live list not ready, ask again

// Set link parameters: the interface's own address and the link settings.
inline constexpr std::size_t kLinkAddressAt = 1;
inline constexpr std::size_t kDefMinTokenDelegTimeAt = 3;  // 16-bit
inline constexpr std::size_t kDefTokenHoldTimeAt = 5;      // 16-bit
inline constexpr std::size_t kTargetTokenRotTimeAt = 7;    // 16-bit
inline constexpr std::size_t kTimeDistributionPeriodAt = 13;  // 16-bit, the low half
inline constexpr std::size_t kMaxInactToClaimLasAt = 15;   // 16-bit
inline constexpr std::size_t kLasDistPeriodAt = 17;        // 16-bit
inline constexpr std::size_t kSlotTimeAt = 19;             // 16-bit
inline constexpr std::size_t kMaxRespDelayAt = 22;
inline constexpr std::size_t kFirstUnpolledNodeAt = 23;
inline constexpr std::size_t kMinInterPduDelayAt = 26;
inline constexpr std::size_t kNumUnpolledNodesAt = 27;

// Live list (the answer to get live list): the unpolled range, then one bit
// per polled address from 255 down to 16, most significant bit first.
inline constexpr std::size_t kLiveListFirstUnpolledAt = 5;
inline constexpr std::size_t kLiveListNumUnpolledAt = 6;
inline constexpr std::size_t kLiveListBitsAt = 7;

// Live-list change: the station and whether it came or went.
inline constexpr std::size_t kChangeNodeAt = 4;
inline constexpr std::size_t kChangeFlagsAt = 5;
inline constexpr uint8_t kStationAppeared = 0x02;

// SM commands and their confirmations.
inline constexpr std::size_t kSmNewAddressAt = 1;  // set address
inline constexpr std::size_t kSmNodeAt = 2;
inline constexpr std::size_t kSmReferenceAt = 3;
inline constexpr std::size_t kSmPdTagAt = 4;
inline constexpr std::size_t kSmDeviceIdAt = kSmPdTagAt + kTextSize;  // 36
inline constexpr std::size_t kSmPdTagFlagAt = kSmDeviceIdAt + kTextSize;  // 68, set PD tag
// A tag is changed in two steps: the old one cleared, then the new one set.
inline constexpr uint8_t kPdTagClear = 0xFF;
inline constexpr uint8_t kPdTagSet = 0x00;
// Result byte of an SM confirmation (not of identify, which carries texts there).
inline constexpr std::size_t kSmResultAt = 4;
inline constexpr uint8_t kSmResultOk = 0;
inline constexpr uint8_t kSmResultInvalidState = 1;
inline constexpr uint8_t kSmResultRejected = 2;
// The two constant bytes of enable node.
inline constexpr std::size_t kEnableNodeAt = 4;
inline constexpr uint8_t kEnableNodeBytes[2] = {0x0A, 0x10};

// FMS: the CR number (or a host's request number) in byte 2; a connect
// carries it in byte 1 too.
inline constexpr std::size_t kConnectCrAt = 1;
inline constexpr std::size_t kCrAt = 2;
inline constexpr std::size_t kConnectNodeAt = 4;
inline constexpr std::size_t kConnectSelectorAt = 5;
inline constexpr std::size_t kConnectParameterAt = 8;  // 16-bit, little-endian
inline constexpr uint16_t kConnectParameter = 0x2512;
// The selector of a station's management VFD.
inline constexpr uint8_t kMibSelector = 0xF8;
// FMS request and response: the PDU's length, then the PDU.
inline constexpr std::size_t kPduLengthAt = 3;
inline constexpr std::size_t kPduAt = 4;

// ---- FMS PDUs inside request and response ----

inline constexpr uint8_t kPduRead = 0xA1;
inline constexpr uint8_t kPduReadSubindex = 0xA2;
inline constexpr uint8_t kPduWrite = 0xB2;
inline constexpr uint8_t kPduWriteSubindex = 0xB3;
inline constexpr uint8_t kPduGetOd = 0xC2;
inline constexpr uint8_t kPduIndexTag = 0x02;     // after a read or write code
inline constexpr uint8_t kPduGetOdTag = 0x01;     // after the GetOD code
inline constexpr uint8_t kPduGetOdIndexTag = 0x12;
inline constexpr uint8_t kPduSubindexTag = 0x31;
inline constexpr uint8_t kPduAllAttributes = 0xFF;
// Data of a write: 0x40 + length below 15, else 0x4F and a length byte.
inline constexpr uint8_t kPduWriteData = 0x40;
inline constexpr uint8_t kPduWriteDataLong = 0x4F;
// Data of a read answer: 0x20 + length below 15, else 0x2F and a length byte.
inline constexpr uint8_t kPduReadData = 0x20;
inline constexpr uint8_t kPduReadDataLong = 0x2F;
inline constexpr std::size_t kPduShortDataMax = 14;
// A GetOD answer.
inline constexpr uint8_t kPduGetOdAnswer = 0x81;

// ---- the exchange on the H1 wire ----

// H1 carries 31.25 kbit/s: 8 bits an octet take 256 us. Every frame on the
// wire has 14 octets of framing around its payload: preamble, start
// delimiter, frame control, two 4-octet addresses, FCS (2), end delimiter.
inline constexpr uint32_t kWireOctetUs = 256;
inline constexpr std::size_t kWireFramingOctets = 14;
// SM PDUs: a 4-octet header, then the texts and fields the service carries.
inline constexpr std::size_t kSmPduHeader = 4;
// FMS initiate request and response; the abort a release sends has no answer.
inline constexpr std::size_t kFmsInitiatePdu = 12;
inline constexpr std::size_t kFmsAbortPdu = 4;
// The shortest FMS response PDU: a read's answer without data.
inline constexpr std::size_t kFmsShortestResponsePdu = 1;

// The payload octets of a command's exchange on the wire; a reply of 0
// octets sends no frame back (a release).
struct WirePayloads {
  std::size_t request = 0;
  std::size_t reply = 0;
};
// `responsePdu` is the FMS response's PDU length. None when the command
// never reaches the wire: the interface answers it itself.
inline std::optional<WirePayloads> CommandOnWire(const uint8_t* command, std::size_t responsePdu) {
  constexpr std::size_t kTexts = 2 * kTextSize;
  switch (command[kCodeAt]) {
    case kSmSetPdTag:
    case kSmSetAddress: return WirePayloads{kSmPduHeader + kTexts + 1, kSmPduHeader};
    case kSmClearAddress: return WirePayloads{kSmPduHeader + kTexts, kSmPduHeader};
    case kSmIdentify: return WirePayloads{kSmPduHeader, kSmPduHeader + kTexts};
    case kSmEnableNode: return WirePayloads{kSmPduHeader + 2, kSmPduHeader};
    case kFmsConnect: return WirePayloads{kFmsInitiatePdu, kFmsInitiatePdu};
    case kFmsRelease: return WirePayloads{kFmsAbortPdu, 0};
    case kFmsRequest: return WirePayloads{command[kPduLengthAt], responsePdu};
    default: return std::nullopt;
  }
}
// One frame with that payload, framing included, in microseconds.
constexpr uint32_t FrameWireUs(std::size_t payload) {
  return static_cast<uint32_t>((payload + kWireFramingOctets) * kWireOctetUs);
}
// The least time from a command's write until its confirmation can be
// read: the command's frame and the shortest answer on the wire; 0 when the
// interface answers the command itself.
inline uint32_t EarliestReplyUs(const uint8_t* command) {
  const std::optional<WirePayloads> wire = CommandOnWire(command, kFmsShortestResponsePdu);
  if (!wire) return 0;
  return FrameWireUs(wire->request) + (wire->reply > 0 ? FrameWireUs(wire->reply) : 0);
}

// ---- readers and writers ----

inline uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }
inline uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | at[3];
}
inline void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}
inline void PutU32(uint8_t* at, uint32_t value) {
  PutU16(at, static_cast<uint16_t>(value >> 16));
  PutU16(at + 2, static_cast<uint16_t>(value));
}

// A text field of `width` bytes: the text cut to the field, the rest `pad`.
inline void PutText(uint8_t* at, const std::string& text, uint8_t pad, std::size_t width = kTextSize) {
  std::memset(at, pad, width);
  std::memcpy(at, text.data(), std::min(text.size(), width));
}
// A text field of `width` bytes as far as its first NUL.
inline std::string GetText(const uint8_t* at, std::size_t width = kTextSize) {
  const void* nul = std::memchr(at, 0, width);
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - at) : width;
  return std::string(reinterpret_cast<const char*>(at), n);
}

// The PDU length of an FMS response, cut to what a frame holds.
inline std::size_t PduLength(const uint8_t* frame) { return std::min<std::size_t>(frame[kPduLengthAt], kMaxPdu); }

}  // namespace qxff
