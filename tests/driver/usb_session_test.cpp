// The USB interface through the driver's five functions, against the
// simulated interface: open, firmware, synchronisation, frames, close.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/modules.h"
#include "UsbProtocol.h"
#include "close_race.h"
#include "qxFFdrv.h"
#include "usb_sim.h"

using usbtest::Fault;
using usbtest::PluggedInterface;

namespace {

constexpr uint8_t kPipeOut = 0x06;
constexpr uint8_t kPipeIn = 0x82;

struct Opened {
  int32_t handle = 0;
  int32_t error = -1;
};

Opened Open(const std::string& name) {
  Opened o;
  o.handle = qxFF_OpenDevice(name.c_str(), &o.error);
  return o;
}

void Command(uint8_t code, uint8_t* frame) {
  std::memset(frame, 0, QXFF_FRAME_SIZE);
  frame[0] = code;
}

std::vector<std::string> EnumeratedNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < 1000; ++i) {
    int32_t status = 0x5A5A;
    const char* name = qxFF_EnumerateDevices(i, &status);
    EXPECT_EQ(0x5A5A, status);
    if (!name) break;
    names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(UsbSession, EnumeratesOpensCarriesFramesAndCloses) {
  PluggedInterface sim;
  ASSERT_TRUE(sim.plugged());
  std::vector<std::string> names = EnumeratedNames();
  EXPECT_EQ(1u, std::set<std::string>(names.begin(), names.end()).count(sim.name()));

  Opened o = Open(sim.name());
  ASSERT_NE(0, o.handle) << "error " << o.error;
  EXPECT_EQ(QXFF_OK, o.error);
  QxSimUsbStats s = sim.stats();
  EXPECT_TRUE(s.firmwareRunning);
  EXPECT_EQ(0u, s.violations) << s.lastViolation;
  EXPECT_EQ(5u, s.syncRequests);

  uint8_t frame[QXFF_FRAME_SIZE];
  uint8_t report[QXFF_FRAME_SIZE];
  EXPECT_EQ(QXFF_NO_REPORT, qxFF_ReadReport(o.handle, report));
  Command(0x05, frame);  // live list
  EXPECT_EQ(QXFF_OK, qxFF_WriteCommand(o.handle, frame));
  EXPECT_EQ(QXFF_OK, qxFF_ReadReport(o.handle, report));
  EXPECT_EQ(0x85, report[0]);

  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(o.handle));
  s = sim.stats();
  EXPECT_EQ(1u, s.closeRequests);
  EXPECT_FALSE(s.open);
  EXPECT_EQ(0u, s.untimedTransfers);

  // Open again: the firmware goes down anew.
  o = Open(sim.name());
  ASSERT_NE(0, o.handle) << "error " << o.error;
  EXPECT_EQ(2u, sim.stats().opens);
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(o.handle));
}

TEST(UsbSession, NamesThatFindNoInterface) {
  PluggedInterface sim;
  PluggedInterface foreign(nullptr, 0x1234, 0x5678);
  PluggedInterface zeroLed(nullptr, QXFF_USB_DEFAULT_VID, QXFF_USB_DEFAULT_PID, "0" + usbtest::UniqueSerial());
  ASSERT_TRUE(sim.plugged() && foreign.plugged() && zeroLed.plugged());
  const std::vector<std::string> names = EnumeratedNames();
  const std::set<std::string> listed(names.begin(), names.end());
  EXPECT_EQ(1u, listed.count(sim.name()));
  EXPECT_EQ(0u, listed.count(foreign.name())) << "other ids are not the interface";
  EXPECT_EQ(1u, listed.count(zeroLed.name())) << "listed, though the name grammar refuses it";

  struct Case {
    std::string name;
    int32_t error;
  } cases[] = {
      {"qxFF USB: 9" + usbtest::UniqueSerial(), QXFF_NOT_FOUND},
      {foreign.name(), QXFF_NOT_FOUND},
      {zeroLed.name(), QXFF_BAD_ARGUMENT},
  };
  for (const auto& c : cases) {
    Opened o = Open(c.name);
    EXPECT_EQ(0, o.handle) << c.name;
    EXPECT_EQ(c.error, o.error) << c.name;
  }

  // Ids from the environment make the other device the interface.
  setenv("QXFF_USB_VID", "1234", 1);
  setenv("QXFF_USB_PID", "0x5678", 1);
  Opened o = Open(foreign.name());
  EXPECT_NE(0, o.handle) << "error " << o.error;
  if (o.handle) qxFF_CloseDevice(o.handle);
  EXPECT_EQ(QXFF_NOT_FOUND, Open(sim.name()).error);
  usbtest::UseSimulatedStack();
}

TEST(UsbSession, StatusZeroRefusesACommandAndSaysNoReport) {
  PluggedInterface sim;
  Opened o = Open(sim.name());
  ASSERT_NE(0, o.handle) << "error " << o.error;
  uint8_t frame[QXFF_FRAME_SIZE];
  Command(0x77, frame);  // a code the interface does not know
  EXPECT_EQ(QXFF_COMMAND_REJECTED, qxFF_WriteCommand(o.handle, frame));

  uint8_t report[QXFF_FRAME_SIZE];
  std::memset(report, 0xC3, sizeof report);
  EXPECT_EQ(QXFF_NO_REPORT, qxFF_ReadReport(o.handle, report));
  for (uint8_t b : report) ASSERT_EQ(0xC3, b) << "the caller's frame is left as it was";
  EXPECT_EQ(1u, sim.stats().commands);
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(o.handle));
}

TEST(UsbSession, SynchronisationReadsPastStrayBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stray;
    int32_t error;
  } cases[] = {
      {"none", {}, QXFF_OK},
      {"one", {0xAA}, QXFF_OK},
      {"a beginning of the sequence", {1, 2, 3, 4}, QXFF_OK},
      {"the sequence backwards", {5, 4, 3, 2, 1}, QXFF_OK},
      {"as many as the driver reads past", std::vector<uint8_t>(usbproto::kSyncReadLimit - 5, 0xEE), QXFF_OK},
      {"one more than that", std::vector<uint8_t>(usbproto::kSyncReadLimit - 4, 0xEE), QXFF_FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PluggedInterface sim;
    QxSimUsb_SetStray(sim.c_serial(), c.stray.data(), static_cast<uint32_t>(c.stray.size()));
    Opened o = Open(sim.name());
    EXPECT_EQ(c.error, o.error);
    if (!o.handle) continue;
    // The pipes are in step: a command's status belongs to that command.
    uint8_t frame[QXFF_FRAME_SIZE];
    Command(0x05, frame);
    EXPECT_EQ(QXFF_OK, qxFF_WriteCommand(o.handle, frame));
    EXPECT_EQ(QXFF_OK, qxFF_ReadReport(o.handle, frame));
    EXPECT_EQ(0x85, frame[0]);
    EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(o.handle));
  }
}

// A transfer that goes wrong in the middle of a session fails the call with
// 3 at once; the interface can then be closed and, unless it is gone,
// opened again.
TEST(UsbSession, TransferFaultsInASessionGiveFailure) {
  enum Call { kCommand, kReport };
  struct Case {
    const char* what;
    Call call;
    QxSimUsbFault fault;
  } cases[] = {
      {"a short report", kReport, Fault(QXSIMUSB_FAULT_SHORT, kPipeIn, 1)},
      {"a status of no bytes", kReport, Fault(QXSIMUSB_FAULT_SHORT, kPipeIn)},
      {"a short command", kCommand, Fault(QXSIMUSB_FAULT_SHORT, kPipeOut)},
      {"a stalled IN pipe", kReport, Fault(QXSIMUSB_FAULT_STALL, kPipeIn)},
      {"a stalled OUT pipe", kCommand, Fault(QXSIMUSB_FAULT_STALL, kPipeOut)},
      {"a bus error", kCommand, Fault(QXSIMUSB_FAULT_FAIL, kPipeOut)},
      {"a silent interface", kReport, Fault(QXSIMUSB_FAULT_TIMEOUT, kPipeIn, 1)},
      {"an unplug during a report", kReport, Fault(QXSIMUSB_FAULT_UNPLUG, kPipeIn, 1)},
      {"an unplug during a command", kCommand, Fault(QXSIMUSB_FAULT_UNPLUG, kPipeOut)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PluggedInterface sim;
    Opened o = Open(sim.name());
    ASSERT_NE(0, o.handle) << "error " << o.error;
    uint8_t frame[QXFF_FRAME_SIZE];
    Command(0x05, frame);
    ASSERT_EQ(QXFF_OK, qxFF_WriteCommand(o.handle, frame));  // a report waits
    QxSimUsb_SetFault(sim.c_serial(), &c.fault);
    std::memset(frame, 0xC3, sizeof frame);
    if (c.call == kReport) {
      EXPECT_EQ(QXFF_FAILURE, qxFF_ReadReport(o.handle, frame));
      EXPECT_EQ(0xC3, frame[0]) << "nothing reaches the caller's frame";
    } else {
      EXPECT_EQ(QXFF_FAILURE, qxFF_WriteCommand(o.handle, frame));
    }
    EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(o.handle));
    const bool gone = c.fault.kind == QXSIMUSB_FAULT_UNPLUG;
    o = Open(sim.name());
    EXPECT_EQ(gone ? QXFF_NOT_FOUND : QXFF_OK, o.error);
    if (o.handle) qxFF_CloseDevice(o.handle);
  }
}

TEST(UsbSession, CloseSendsTheCloseRequestAndTheLastDeviceUnloadsWinUsb) {
  PluggedInterface first, second;
  ASSERT_EQ(nullptr, GetModuleHandleA("winusb")) << "no USB device is open yet";
  Opened a = Open(first.name());
  Opened b = Open(second.name());
  ASSERT_NE(0, a.handle);
  ASSERT_NE(0, b.handle);
  EXPECT_NE(nullptr, GetModuleHandleA("winusb"));

  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(a.handle));
  EXPECT_EQ(1u, first.stats().closeRequests);
  EXPECT_FALSE(first.stats().open);
  EXPECT_NE(nullptr, GetModuleHandleA("winusb")) << "the second device still holds it";

  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(b.handle));
  EXPECT_EQ(1u, second.stats().closeRequests);
  EXPECT_EQ(nullptr, GetModuleHandleA("winusb"));

  a = Open(first.name());  // loads it again
  ASSERT_NE(0, a.handle);
  EXPECT_NE(nullptr, GetModuleHandleA("winusb"));
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(a.handle));
  EXPECT_EQ(nullptr, GetModuleHandleA("winusb"));
}

// One close takes the device and sends one close request; the others racing
// it get 4, as a later one does.
TEST(UsbSession, ClosesRacingOnOneHandleCloseItOnce) {
  PluggedInterface sim;
  for (unsigned round = 1; round <= 10; ++round) {
    Opened o = Open(sim.name());
    ASSERT_NE(0, o.handle) << "error " << o.error;
    EXPECT_EQ((std::vector<int32_t>{QXFF_OK, QXFF_BAD_ARGUMENT, QXFF_BAD_ARGUMENT}), drivertest::RaceCloses(o.handle));
    EXPECT_EQ(QXFF_BAD_ARGUMENT, qxFF_CloseDevice(o.handle));
    EXPECT_EQ(round, sim.stats().closeRequests);
    EXPECT_FALSE(sim.stats().open);
  }
}

TEST(UsbSession, AFailedOpenFreesEverything) {
  PluggedInterface sim;
  const QxSimUsbFault stall = Fault(QXSIMUSB_FAULT_STALL, kPipeOut, 0, 0);
  QxSimUsb_SetFault(sim.c_serial(), &stall);  // the synchronisation cannot go out
  EXPECT_EQ(QXFF_FAILURE, Open(sim.name()).error);
  EXPECT_FALSE(sim.stats().open) << "the device file is closed";
  EXPECT_EQ(nullptr, GetModuleHandleA("winusb"));
  const QxSimUsbFault clear = Fault(QXSIMUSB_FAULT_NONE, QXSIMUSB_EP_ANY);
  QxSimUsb_SetFault(sim.c_serial(), &clear);
  Opened o = Open(sim.name());  // the lock was given back too
  EXPECT_EQ(QXFF_OK, o.error);
  if (o.handle) qxFF_CloseDevice(o.handle);
}

// The pipe lock keeps each status byte with its own request while one
// thread writes commands and another polls for reports.
TEST(UsbSession, CommandsAndReportsFromTwoThreadsStayInStep) {
  PluggedInterface sim;
  Opened o = Open(sim.name());
  ASSERT_NE(0, o.handle) << "error " << o.error;
  constexpr int kCommands = 200;
  std::atomic<int> failedCommands{0};
  std::thread writer([&] {
    uint8_t frame[QXFF_FRAME_SIZE];
    Command(0x05, frame);
    for (int i = 0; i < kCommands; ++i)
      if (qxFF_WriteCommand(o.handle, frame) != QXFF_OK) failedCommands++;
  });
  int reports = 0;
  for (int polls = 0; reports < kCommands && polls < 200000; ++polls) {
    uint8_t report[QXFF_FRAME_SIZE];
    const int32_t r = qxFF_ReadReport(o.handle, report);
    if (r == QXFF_NO_REPORT) continue;
    ASSERT_EQ(QXFF_OK, r);
    ASSERT_EQ(0x85, report[0]);
    reports++;
  }
  writer.join();
  EXPECT_EQ(0, failedCommands.load());
  EXPECT_EQ(kCommands, reports);
  EXPECT_EQ(0u, sim.stats().violations) << sim.stats().lastViolation;
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(o.handle));
}
