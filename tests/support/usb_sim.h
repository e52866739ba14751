// The simulated USB interface (libqxsimusb.so, linked into the test) as the
// platform's USB stack, and a fresh interface with a serial of its own for
// each test, so that test programs running side by side never meet. For the
// driver's and the platform's USB tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "simusb/SimUsbControl.h"
#include "support/test_bin.h"

namespace usbtest {

using qxtest::TestBin;

// The environment every USB test runs in: the simulated stack, default ids,
// the built-in firmware.
inline void UseSimulatedStack() {
  setenv("QXFF_USB_BACKEND", (TestBin() + "/libqxsimusb.so").c_str(), 1);
  setenv("QXFF_SIMUSB_SEGMENT", "none", 1);
  unsetenv("QXFF_USB_VID");
  unsetenv("QXFF_USB_PID");
  unsetenv("QXFF_USB_FIRMWARE");
}

// A canonical decimal serial no other process uses.
inline std::string UniqueSerial() {
  static std::atomic<int> next{100};
  return std::to_string(getpid()) + std::to_string(next++);
}

inline QxSimUsbStats Stats(const std::string& serial) {
  QxSimUsbStats s{};
  QxSimUsb_GetStats(serial.c_str(), &s);
  return s;
}

inline QxSimUsbFault Fault(int kind, uint8_t endpoint, uint32_t after = 0, uint32_t count = 1) {
  QxSimUsbFault f{};
  f.kind = kind;
  f.endpoint = endpoint;
  f.after = after;
  f.count = count;
  return f;
}

// One plugged interface for the life of the object.
class PluggedInterface {
 public:
  explicit PluggedInterface(const char* segment = nullptr, uint16_t vid = QXFF_USB_DEFAULT_VID,
                            uint16_t pid = QXFF_USB_DEFAULT_PID, std::string serial = UniqueSerial())
      : serial_(std::move(serial)) {
    UseSimulatedStack();
    plugged_ = QxSimUsb_Plug(serial_.c_str(), vid, pid, segment) == 0;
  }
  ~PluggedInterface() { QxSimUsb_Unplug(serial_.c_str()); }
  PluggedInterface(const PluggedInterface&) = delete;
  PluggedInterface& operator=(const PluggedInterface&) = delete;

  bool plugged() const { return plugged_; }
  const std::string& serial() const { return serial_; }
  const char* c_serial() const { return serial_.c_str(); }
  std::string name() const { return "qxFF USB: " + serial_; }
  QxSimUsbStats stats() const { return Stats(serial_); }

 private:
  std::string serial_;
  bool plugged_ = false;
};

}  // namespace usbtest
