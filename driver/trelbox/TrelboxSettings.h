// The gateway settings a site or a test may change (QXFF_TRELBOX_*), read
// from the environment: the driver library reads them at every open and the
// browser at every search for a gateway, both through ReadSettings.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TrelboxProtocol.h"

namespace trelbox {

struct Settings {
  std::string broadcast = "255.255.255.255";       // QXFF_TRELBOX_BROADCAST
  uint16_t udpPort = kDefaultUdpPort;              // QXFF_TRELBOX_UDP_PORT
  uint16_t tcpPort = kDefaultTcpPort;              // QXFF_TRELBOX_TCP_PORT
  uint32_t keyMultiplier = kDefaultKeyMultiplier;  // QXFF_TRELBOX_KEY_MUL
  uint32_t keyAddend = kDefaultKeyAddend;          // QXFF_TRELBOX_KEY_ADD
};

// Reads an unsigned number (decimal, or hex with 0x) no larger than `max`;
// anything else keeps the default.
template <typename T>
void ReadSettingNumber(const char* variable, T max, T* value) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (errno == 0 && end && *end == 0 && v <= max && text[0] != '-') *value = static_cast<T>(v);
}

inline Settings ReadSettings() {
  Settings settings;
  if (const char* b = std::getenv("QXFF_TRELBOX_BROADCAST"); b && *b) settings.broadcast = b;
  ReadSettingNumber<uint16_t>("QXFF_TRELBOX_UDP_PORT", 65535, &settings.udpPort);
  ReadSettingNumber<uint16_t>("QXFF_TRELBOX_TCP_PORT", 65535, &settings.tcpPort);
  ReadSettingNumber<uint32_t>("QXFF_TRELBOX_KEY_MUL", 0xFFFFFFFFu, &settings.keyMultiplier);
  ReadSettingNumber<uint32_t>("QXFF_TRELBOX_KEY_ADD", 0xFFFFFFFFu, &settings.keyAddend);
  return settings;
}

}  // namespace trelbox
