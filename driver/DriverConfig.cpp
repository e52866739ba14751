#include "DriverConfig.h"

#include <cerrno>
#include <cstdlib>

#include "TrelboxSettings.h"

namespace {

// A 16-bit id written in hex, with or without 0x.
void ReadHexId(const char* variable, uint16_t* value) {
  const char* text = std::getenv(variable);
  if (!text || !*text || text[0] == '-' || text[0] == '+') return;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 16);
  if (errno == 0 && end != text && *end == 0 && v <= 0xFFFF) *value = static_cast<uint16_t>(v);
}

}  // namespace

SDriverConfig ReadDriverConfig() {
  SDriverConfig config;
  const trelbox::Settings gateway = trelbox::ReadSettings();
  config.strBroadcast = gateway.broadcast;
  config.wUdpPort = gateway.udpPort;
  config.wTcpPort = gateway.tcpPort;
  config.dwKeyMultiplier = gateway.keyMultiplier;
  config.dwKeyAddend = gateway.keyAddend;
  ReadHexId("QXFF_USB_VID", &config.wUsbVid);
  ReadHexId("QXFF_USB_PID", &config.wUsbPid);
  if (const char* f = std::getenv("QXFF_USB_FIRMWARE"); f && *f) config.strUsbFirmware = f;
  return config;
}
