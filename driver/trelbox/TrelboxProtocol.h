// The Trelbox gateway protocol as both ends speak it: the driver's gateway
// transport and the simulated gateway.
#pragma once

#include <cstdint>
#include <cstring>

namespace trelbox {

constexpr uint16_t kDefaultUdpPort = 5000;
constexpr uint16_t kDefaultTcpPort = 6000;
// The handshake constants agreed between the library and the gateway.
constexpr uint32_t kDefaultKeyMultiplier = 0x9E3779B1u;
constexpr uint32_t kDefaultKeyAddend = 0x7F4A7C15u;

constexpr char kIdentRequest[] = "qxTrelbox ident.req: %X";
// Asked of one address; the answer is the serial number as "%X" text.
constexpr char kSearchRequest[] = "qxTrelbox search.req";
constexpr char kPortRequest[] = "qxTrelbox port.req: %i %i";

// Request codes of the module frame.
constexpr uint8_t kStart = 0xA0;
constexpr uint8_t kWriteCommand = 0xA1;
constexpr uint8_t kReadReport = 0xA2;

constexpr uint8_t kFrameStart = 'x';
constexpr size_t kHeaderSize = 8;
constexpr uint16_t kMaxRequestPayload = 264;
constexpr uint16_t kMaxReplyPayload = 256;
constexpr size_t kChallengeSize = 9;

// FF module types in a slot and how many channels each has (0: no FF module).
inline int ChannelsOfModuleType(uint8_t type) {
  switch (type) {
    case 'x': return 1;
    case 'y':
    case 'z': return 2;
    case '{': return 4;
    default: return 0;
  }
}

inline uint8_t ModuleChannelByte(int module, int channel) {
  return static_cast<uint8_t>(((module - 1) << 5) | channel);
}

struct Header {
  uint8_t start = kFrameStart;
  uint8_t version = 0x01;
  uint8_t code = 0;  // request code, or the reply's status
  uint8_t moduleChannel = 0;
  uint16_t sequence = 0;
  uint16_t length = 0;

  void Write(uint8_t* out) const {
    out[0] = start;
    out[1] = version;
    out[2] = code;
    out[3] = moduleChannel;
    out[4] = static_cast<uint8_t>(sequence >> 8);
    out[5] = static_cast<uint8_t>(sequence);
    out[6] = static_cast<uint8_t>(length >> 8);
    out[7] = static_cast<uint8_t>(length);
  }
  static Header Read(const uint8_t* in) {
    Header h;
    h.start = in[0];
    h.version = in[1];
    h.code = in[2];
    h.moduleChannel = in[3];
    h.sequence = static_cast<uint16_t>((in[4] << 8) | in[5]);
    h.length = static_cast<uint16_t>((in[6] << 8) | in[7]);
    return h;
  }
};

inline uint64_t HandshakeResponse(uint64_t challenge, uint32_t multiplier, uint32_t addend) {
  return challenge * static_cast<uint64_t>(multiplier) + static_cast<uint64_t>(addend);
}

inline uint64_t ReadLittleEndian64(const uint8_t* in) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

inline void WriteLittleEndian64(uint64_t v, uint8_t* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace trelbox
