// The simulated USB interface module as the platform's USB stack, with one
// interface plugged in per test under a serial of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/usb_sim.h"

namespace usbtest {

inline std::string IdPair(uint16_t vid = QXFF_USB_DEFAULT_VID, uint16_t pid = QXFF_USB_DEFAULT_PID) {
  char text[32];
  std::snprintf(text, sizeof text, "vid_%04x&pid_%04x", vid, pid);
  return text;
}

constexpr char kGuidText[] = "{f6905e9c-8836-40c7-aa7d-931decdec8b9}";

class SimulatedStack : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSimulatedStack();
    serial_ = UniqueSerial();
    ASSERT_EQ(0, QxSimUsb_Plug(serial_.c_str(), QXFF_USB_DEFAULT_VID, QXFF_USB_DEFAULT_PID, nullptr));
  }
  void TearDown() override { QxSimUsb_Unplug(serial_.c_str()); }

  std::string Path() const { return "\\\\?\\usb#" + IdPair() + "#" + serial_ + "#" + kGuidText; }
  QxSimUsbStats Stats() const { return usbtest::Stats(serial_); }

  std::string serial_;
};

}  // namespace usbtest
