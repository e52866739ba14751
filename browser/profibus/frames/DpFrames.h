// The PROFIBUS DP master's frames as the browser and the simulated master
// driver both read and write them: request codes, confirmation codes,
// field offsets, the bus parameter set, and bounded readers. Every frame is
// 256 bytes, zero-filled but for its fields; multi-byte values are
// big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qxFFFrame.h"

namespace dpf {

constexpr std::size_t kFrameSize = 256;

// Request codes (byte 0 of a request).
constexpr uint8_t kReadDiag = 33;         // read diagnosis, station address in [3]
constexpr uint8_t kLoadBusPar = 36;
constexpr uint8_t kSlaveParam = 37;       // parameterise a slave, station address in [3]
constexpr uint8_t kSetMode = 39;          // mode in [3]
constexpr uint8_t kStartCyclic = 43;
constexpr uint8_t kReadDiagHigh = 49;     // read diagnosis, station address (126 or more) in [1]
constexpr uint8_t kGetLiveList = 53;
constexpr uint8_t kChangeSlaveAddress = 57;
constexpr uint8_t kDpv1Request = 61;

// A confirmation carries its request code OR 0xC0; a DP-V1 response comes
// as an indication with 0xFD in byte 0 and the request slot in byte 1.
constexpr uint8_t Confirmation(uint8_t request) { return static_cast<uint8_t>(request | 0xC0); }
constexpr uint8_t kIndication = 0xFD;
constexpr uint8_t kLoadBusParCon = Confirmation(kLoadBusPar);              // 228
constexpr uint8_t kSetModeCon = Confirmation(kSetMode);                    // 231
constexpr uint8_t kLiveListCon = Confirmation(kGetLiveList);               // 245
constexpr uint8_t kSlaveParamCon = Confirmation(kSlaveParam);              // 229
constexpr uint8_t kStartCyclicCon = Confirmation(kStartCyclic);            // 235
constexpr uint8_t kReadDiagCon = Confirmation(kReadDiag);                  // 225
constexpr uint8_t kReadDiagHighCon = Confirmation(kReadDiagHigh);          // 241
constexpr uint8_t kChangeAddressCon = Confirmation(kChangeSlaveAddress);   // 249

// Fields of a confirmation: the status (0 success; not in a live list), the
// station address echoed from the request.
constexpr std::size_t kStatus = 2;
constexpr std::size_t kStation = 3;
constexpr std::size_t kSlotNumber = 1;  // of an indication

// Master modes of SetMode.
constexpr uint8_t kModeOffline = 0x00;
constexpr uint8_t kModeStop = 0x40;
constexpr uint8_t kModeClear = 0x80;
constexpr uint8_t kModeOperate = 0xC0;

// Confirmation statuses of the simulated master; the browser looks only at 0.
constexpr uint8_t kOk = 0;
constexpr uint8_t kNotInThisMode = 1;    // the service is not allowed in the master's mode
constexpr uint8_t kInvalidParameter = 2; // a field is out of its range
constexpr uint8_t kNoStation = 3;        // no station answers at that address
constexpr uint8_t kRefused = 4;          // the station refused the service

// Station types of a live-list entry (the FDL status of the station).
constexpr uint8_t kPassive = 0x00;        // a slave
constexpr uint8_t kActiveNotReady = 0x10;
constexpr uint8_t kActiveReady = 0x20;    // a master ready to enter the ring
constexpr uint8_t kActiveInRing = 0x30;   // a master in the token ring

// Station addresses: 0-125 can be given to a slave, 126 is the default
// address of a slave that has none yet, 127 is the broadcast address.
constexpr uint8_t kHighestSlaveAddress = 125;
constexpr uint8_t kDefaultAddress = 126;

// Diagnosis data: the standard six bytes (three station status bytes, the
// parameterising master's address, the ident number) start at [8].
constexpr std::size_t kDiagLength = 7;
constexpr std::size_t kDiagData = 8;
constexpr std::size_t kIdentNumber = 12;

// Words and longs are big-endian, as in the FF frames: one set of helpers.
inline void PutWord(uint8_t* at, uint16_t value) { qxff::PutU16(at, value); }
inline void PutLong(uint8_t* at, uint32_t value) { qxff::PutU32(at, value); }
inline uint16_t Word(const uint8_t* at) { return qxff::GetU16(at); }
inline uint32_t Long(const uint8_t* at) { return qxff::GetU32(at); }

// The bus parameter set, in the order of the browser's default table.
struct BusParams {
  uint16_t TSlot = 0;
  uint16_t minTsdr = 0;
  uint16_t maxTsdr = 0;
  uint8_t TQuit = 0;
  uint8_t TSet = 0;
  uint8_t HSA = 0;
  uint32_t TTR = 0;
  uint8_t Gap = 0;
  uint8_t MaxRetryLimit = 0;
  uint16_t MinSlaveInterval = 0;
  uint16_t DataControlTime = 0;
  uint16_t PollTimeout = 0;
  uint8_t StationAddr = 0;
  uint8_t BaudRate = 0;
  bool operator==(const BusParams&) const = default;
};

// Baud rate codes 0-12; code 5 has no rate, code 12 is 57,6 kBit/s.
constexpr uint8_t kBaudCodes = 13;
constexpr uint8_t kBaud31k = 10;
constexpr uint8_t kBaud93k = 2;
// The bit rate of a code, 0 for code 5 and for codes outside the table.
inline uint32_t BitRate(uint8_t code) {
  constexpr uint32_t rates[kBaudCodes] = {9600,    19200,   93750,    187500, 500000, 0,    1500000,
                                          3000000, 6000000, 12000000, 31250,  45450, 57600};
  return code < kBaudCodes ? rates[code] : 0;
}

// LoadBusPar (36): the parameters, the constant bytes the master takes and
// the program name.
constexpr std::size_t kProgramName = 42;
constexpr std::size_t kProgramNameSize = 10;
inline void PutLoadBusPar(uint8_t* frame, const BusParams& p, const char* program) {
  std::memset(frame, 0, kFrameSize);
  frame[0] = kLoadBusPar;
  frame[7] = 0x42;
  frame[9] = 0x42;
  frame[10] = p.StationAddr;
  frame[11] = p.BaudRate;
  PutWord(frame + 12, p.TSlot);
  PutWord(frame + 14, p.minTsdr);
  PutWord(frame + 16, p.maxTsdr);
  frame[18] = p.TQuit;
  frame[19] = p.TSet;
  PutLong(frame + 20, p.TTR);
  frame[24] = p.Gap;
  frame[25] = p.HSA;
  frame[26] = p.MaxRetryLimit;
  PutWord(frame + 28, p.MinSlaveInterval);
  PutWord(frame + 30, p.PollTimeout);
  PutWord(frame + 32, p.DataControlTime);
  frame[41] = 0x22;
  for (std::size_t i = 0; program && program[i] && i < kProgramNameSize; ++i)
    frame[kProgramName + i] = static_cast<uint8_t>(program[i]);
}
inline BusParams ReadLoadBusPar(const uint8_t* frame) {
  BusParams p;
  p.StationAddr = frame[10];
  p.BaudRate = frame[11];
  p.TSlot = Word(frame + 12);
  p.minTsdr = Word(frame + 14);
  p.maxTsdr = Word(frame + 16);
  p.TQuit = frame[18];
  p.TSet = frame[19];
  p.TTR = Long(frame + 20);
  p.Gap = frame[24];
  p.HSA = frame[25];
  p.MaxRetryLimit = frame[26];
  p.MinSlaveInterval = Word(frame + 28);
  p.PollTimeout = Word(frame + 30);
  p.DataControlTime = Word(frame + 32);
  return p;
}

// Slave parameters (37): the first pass parameterises the slave, the
// closing pass ([7] = 2) releases it to the cyclic exchange.
inline void PutSlaveParam(uint8_t* frame, uint8_t station, bool closingPass) {
  std::memset(frame, 0, kFrameSize);
  frame[0] = kSlaveParam;
  frame[kStation] = station;
  if (closingPass) {
    frame[7] = 2;
    return;
  }
  frame[7] = 0x24;
  frame[9] = 0x24;
  frame[10] = 0x80;
  frame[25] = 9;
  frame[27] = 1;
  frame[28] = 1;
  frame[34] = 3;
  frame[37] = 6;
  frame[43] = 2;
}
inline bool IsClosingPass(const uint8_t* frame) { return frame[7] == 2; }

// Read diagnosis: 33 with the address in [3] below 126, 49 with it in [1].
inline void PutReadDiag(uint8_t* frame, uint8_t station) {
  std::memset(frame, 0, kFrameSize);
  if (station < kDefaultAddress) {
    frame[0] = kReadDiag;
    frame[kStation] = station;
  } else {
    frame[0] = kReadDiagHigh;
    frame[1] = station;
  }
}
inline uint8_t DiagStation(const uint8_t* frame) { return frame[0] == kReadDiagHigh ? frame[1] : frame[kStation]; }

// ChangeSlaveAddress (57).
inline void PutChangeAddress(uint8_t* frame, uint8_t station, uint8_t newAddress, uint16_t ident, bool locked) {
  std::memset(frame, 0, kFrameSize);
  frame[0] = kChangeSlaveAddress;
  frame[1] = station;
  frame[3] = newAddress;
  PutWord(frame + 4, ident);
  frame[6] = locked ? 1 : 0;
}

inline void PutSetMode(uint8_t* frame, uint8_t mode) {
  std::memset(frame, 0, kFrameSize);
  frame[0] = kSetMode;
  frame[3] = mode;
}

// The live list: [1] its length n, then (n - 1) / 2 entries of station
// address and station type from [2]. A length below 3 is a refusal: 1 says
// the master is not in the token ring.
constexpr std::size_t kLiveListLength = 1;
constexpr std::size_t kLiveListEntries = 2;
constexpr std::size_t kMaxLiveListEntries = (kFrameSize - kLiveListEntries) / 2;
struct LiveStation {
  uint8_t address;
  uint8_t type;
};
// The entries in report order; within the frame whatever the length says.
inline std::vector<LiveStation> LiveListEntries(const uint8_t* frame) {
  std::vector<LiveStation> entries;
  const std::size_t length = frame[kLiveListLength];
  if (length < 3) return entries;
  const std::size_t count = (length - 1) / 2;
  for (std::size_t i = 0; i < count && i < kMaxLiveListEntries; ++i)
    entries.push_back({frame[kLiveListEntries + 2 * i], frame[kLiveListEntries + 2 * i + 1]});
  return entries;
}

// DP-V1 acyclic requests (61): [1] the request slot, [12] the function.
// Initiate opens a connection on the slot (to a station, or through a DP/PA
// link to a PA station behind it), Read and Write address a slot and index
// of the station, Abort closes the connection and is not answered. Answers
// come as indications (0xFD) with the request slot in [1] and the function
// in [12], OR 0x80 when negative.
constexpr std::size_t kDpv1Function = 12;
constexpr uint8_t kDpv1Initiate = 0x57;
constexpr uint8_t kDpv1Abort = 0x58;
constexpr uint8_t kDpv1Read = 0x5E;
constexpr uint8_t kDpv1Write = 0x5F;
constexpr uint8_t kDpv1Negative = 0x80;
constexpr uint8_t kDpv1ReadNegative = kDpv1Read | kDpv1Negative;    // 0xDE
constexpr uint8_t kDpv1WriteNegative = kDpv1Write | kDpv1Negative;  // 0xDF
constexpr uint8_t kDpv1InitiateNegative = kDpv1Initiate | kDpv1Negative;
// Read and Write: slot, index, length, data.
constexpr std::size_t kDpv1Slot = 13;
constexpr std::size_t kDpv1Index = 14;
constexpr std::size_t kDpv1Length = 15;
constexpr std::size_t kDpv1Data = 16;
constexpr std::size_t kDpv1MaxData = kFrameSize - kDpv1Data;  // 240
// Initiate: the send time-out, the link flags, the PA station behind a link;
// its answer: the maximum data length and the profile ident number.
constexpr std::size_t kDpv1LinkFlag = 26;
constexpr std::size_t kDpv1PaStation = 38;
constexpr std::size_t kDpv1MaxLength = 13;
constexpr std::size_t kDpv1ProfileIdent = 18;
// A negative answer: the error decode (0x80 for DP-V1) and the first error code.
constexpr std::size_t kDpv1ErrorDecode = 13;
constexpr std::size_t kDpv1ErrorCode = 14;
constexpr uint8_t kDecodeDpv1 = 0x80;
// Error codes (class in the high nibble, code in the low one).
constexpr uint8_t kErrReadError = 0xA0;
constexpr uint8_t kErrWriteError = 0xA1;
constexpr uint8_t kErrInvalidIndex = 0xB0;
constexpr uint8_t kErrWriteLength = 0xB1;
constexpr uint8_t kErrInvalidSlot = 0xB2;
constexpr uint8_t kErrStateConflict = 0xB5;
constexpr uint8_t kErrAccessDenied = 0xB6;
constexpr uint8_t kErrInvalidRange = 0xB7;
constexpr uint8_t kErrInvalidParameter = 0xB8;
constexpr uint8_t kErrResourceBusy = 0xC2;

// Slot 0 of a DP/PA link: index 231 lists the PA stations behind it (one
// address a byte, 0x80 and above are no station); index <address> answers a
// station's record with its ident number in bytes 4-5.
constexpr uint8_t kLinkListIndex = 231;
constexpr std::size_t kLinkStationIdent = 4;
constexpr std::size_t kLinkStationRecord = 6;

inline void PutDpv1Initiate(uint8_t* frame, uint8_t slot, uint8_t station, bool behindLink, uint8_t paStation) {
  std::memset(frame, 0, kFrameSize);
  frame[0] = kDpv1Request;
  frame[kSlotNumber] = slot;
  frame[kStation] = station;
  frame[kDpv1Function] = kDpv1Initiate;
  PutWord(frame + 16, 0x2710);  // send time-out
  frame[18] = 1;
  frame[25] = 2;
  frame[kDpv1LinkFlag] = behindLink ? 1 : 0;
  frame[27] = behindLink ? 9 : 2;
  if (behindLink) frame[kDpv1PaStation] = paStation;
}
inline void PutDpv1Abort(uint8_t* frame, uint8_t slot) {
  std::memset(frame, 0, kFrameSize);
  frame[0] = kDpv1Request;
  frame[kSlotNumber] = slot;
  frame[kDpv1Function] = kDpv1Abort;
  frame[13] = 0;
  frame[14] = 0x20;
}
inline void PutDpv1Read(uint8_t* frame, uint8_t slot, uint8_t dpSlot, uint8_t index, uint8_t length) {
  std::memset(frame, 0, kFrameSize);
  frame[0] = kDpv1Request;
  frame[kSlotNumber] = slot;
  frame[kDpv1Function] = kDpv1Read;
  frame[kDpv1Slot] = dpSlot;
  frame[kDpv1Index] = index;
  frame[kDpv1Length] = length;
}
// At most 240 data bytes: a longer write is cut to what the frame holds.
inline void PutDpv1Write(uint8_t* frame, uint8_t slot, uint8_t dpSlot, uint8_t index, const uint8_t* data,
                         std::size_t length) {
  if (length > kDpv1MaxData) length = kDpv1MaxData;
  std::memset(frame, 0, kFrameSize);
  frame[0] = kDpv1Request;
  frame[kSlotNumber] = slot;
  frame[kDpv1Function] = kDpv1Write;
  frame[kDpv1Slot] = dpSlot;
  frame[kDpv1Index] = index;
  frame[kDpv1Length] = static_cast<uint8_t>(length);
  if (length) std::memcpy(frame + kDpv1Data, data, length);
}
// The data of a Read answer: as many bytes as its length says, within the frame.
inline std::size_t Dpv1DataLength(const uint8_t* frame) {
  const std::size_t length = frame[kDpv1Length];
  return length < kDpv1MaxData ? length : kDpv1MaxData;
}
inline bool IsDpv1Negative(const uint8_t* frame) { return (frame[kDpv1Function] & kDpv1Negative) != 0; }

}  // namespace dpf
