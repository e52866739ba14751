// Command-line settings of trelbox-sim.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace trelbox_sim {

// Ways the gateway can misbehave, for the tests of the driver's transport.
enum class Fault {
  WrongSequence,   // reply carries another sequence number
  WrongModule,     // reply carries another module and channel byte
  BadFirstByte,    // reply does not start with 'x'
  LongPayload,     // reply announces more than 256 bytes
  Split,           // reply in pieces with pauses: cut in the header, after it and in the payload
  NoReply,         // request swallowed
  LateReply,       // reply after six seconds
  DropConnection,  // connection closed instead of a reply
  RefuseHandshake, // every handshake answered with a refusal
  SilentUdp,       // identification requests go unanswered
  ShortIdent,      // identification reply of 7 bytes
  PortError,       // port reply with a non-zero first byte
  SplitChallenge,  // the handshake's challenge in two pieces with a pause between
  SplitPortReply,  // the port reply in two pieces with a pause between
  ShortPortReply,  // port reply of 3 bytes, then the connection closes
  LongVerdict,     // an accepting verdict followed by a stray byte
};

struct FaultRule {
  int code = -1;      // request code it applies to; -1: every request
  bool once = false;  // only the first matching request
};

struct Options {
  std::string address = "127.0.0.1";
  uint16_t udpPort = 5000;
  uint16_t tcpPort = 6000;
  uint32_t serial = 0x1234;
  std::string modules = "{yzx-";  // module type per slot 1-5; '-' for an empty slot
  std::string segment;            // segment file for every FF channel; empty: the default segment
  uint32_t keyMultiplier;
  uint32_t keyAddend;
  std::map<Fault, FaultRule> faults;
};

// Fills `options` from argv; false with a message in `error` on bad input.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
const char* Usage();

// The segment the checkout ships (sim/segments/default.seg), held by the one
// unit the build generates from DefaultSegment.cpp.in.
const char* DefaultSegment();

}  // namespace trelbox_sim
