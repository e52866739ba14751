// The libusb stack under SetupAPI, CreateFile and WinUSB, and the driver on
// top, against USB devices that umockdev emulates.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernel/files.h"
#include "kernel/handles.h"
#include "mocked_bus.h"
#include "qxFFdrv.h"
#include "support/ff_frames.h"
#include "usb/setupapi.h"

namespace {

const GUID kFfInterface = {0xF6905E9C, 0x8836, 0x40C7, {0xAA, 0x7D, 0x93, 0x1D, 0xEC, 0xDE, 0xC8, 0xB9}};

class Libusb : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QXFF_USB_BACKEND");
    unsetenv("QXFF_USB_VID");
    unsetenv("QXFF_USB_PID");
    unsetenv("QXFF_USB_FIRMWARE");
    if (!MockedBus::Instance().running()) GTEST_SKIP() << "needs umockdev-wrapper";
  }
  MockedDevice& Device(const std::string& serial) { return *MockedBus::Instance().Find(serial); }

  static int32_t Open(const std::string& serial, int32_t* error) {
    return qxFF_OpenDevice(("qxFF USB: " + serial).c_str(), error);
  }
};

std::vector<std::string> DevicePaths() {
  std::vector<std::string> paths;
  HDEVINFO set = SetupDiGetClassDevsA(&kFfInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data = {};
  data.cbSize = sizeof data;
  for (DWORD i = 0; i < 100 && SetupDiEnumDeviceInterfaces(set, nullptr, &kFfInterface, i, &data); ++i) {
    char buffer[600];
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof buffer, nullptr, nullptr))
      paths.push_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

}  // namespace

TEST_F(Libusb, ListsTheInterfacesUnderTheirSerialsOrAStandIn) {
  const auto paths = DevicePaths();
  const std::string prefix = "\\\\?\\usb#vid_1209&pid_0001#";
  const std::string guid = "#{f6905e9c-8836-40c7-aa7d-931decdec8b9}";
  std::set<std::string> instances;
  for (const auto& p : paths) {
    ASSERT_EQ(0u, p.find(prefix)) << p;
    ASSERT_EQ(p.size() - guid.size(), p.rfind(guid)) << p;
    instances.insert(p.substr(prefix.size(), p.size() - prefix.size() - guid.size()));
  }
  for (const char* serial : {"4711", "4712", "4713", "4714", "4715"}) EXPECT_EQ(1u, instances.count(serial));
  EXPECT_EQ(0u, instances.count("9999")) << "other ids";
  ASSERT_EQ(6u, instances.size());
  std::string standIn;
  for (const auto& i : instances)
    if (i.size() > 4) standIn = i;
  EXPECT_EQ(0u, standIn.find("6&")) << standIn;  // as Windows names a device without a serial

  int32_t status = 0;
  std::set<std::string> names;
  for (int32_t i = 0; const char* name = qxFF_EnumerateDevices(i, &status); ++i) names.insert(name);
  EXPECT_EQ(1u, names.count("qxFF USB: 4711"));
  EXPECT_EQ(1u, names.count("qxFF USB: " + standIn));
  int32_t error = -1;
  EXPECT_EQ(0, Open(standIn, &error));
  EXPECT_EQ(QXFF_BAD_ARGUMENT, error) << "listed, but not a serial";
}

// The bus lives as long as the program: a case counts what its own session
// did, so that it holds when the program runs its cases again.
TEST_F(Libusb, TheDriverRunsASessionOverLibusb) {
  MockedDevice& d = Device("4711");
  const int claims = d.claims, releases = d.releases;
  const QxSimUsbStats before = d.sim().Stats();
  int32_t error = -1;
  const int32_t h = Open("4711", &error);
  ASSERT_NE(0, h) << "error " << error;
  EXPECT_EQ(claims + 1, d.claims.load());
  qxframes::Frame frame = qxframes::Command(qxframes::kGetLiveList);
  EXPECT_EQ(QXFF_OK, qxFF_WriteCommand(h, frame.data()));
  EXPECT_EQ(QXFF_OK, qxFF_ReadReport(h, frame.data()));
  EXPECT_EQ(0x85, frame[0]);
  EXPECT_EQ(QXFF_NO_REPORT, qxFF_ReadReport(h, frame.data()));

  // The device file is held: a second opener in this process is refused.
  const std::string path = "\\\\?\\usb#vid_1209&pid_0001#4711#{f6905e9c-8836-40c7-aa7d-931decdec8b9}";
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());

  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
  const QxSimUsbStats s = d.sim().Stats();
  EXPECT_EQ(1u, s.closeRequests - before.closeRequests);
  EXPECT_EQ(41u, s.firmwareBlocks - before.firmwareBlocks);
  EXPECT_EQ(0u, s.violations) << s.lastViolation;
  EXPECT_EQ(releases + 1, d.releases.load());
}

TEST_F(Libusb, AKernelDriverIsDetachedAtOpenAndAttachedAgainAtClose) {
  MockedDevice& d = Device("4712");
  const int detaches = d.detaches, attaches = d.attaches;
  int32_t error = -1;
  const int32_t h = Open("4712", &error);
  ASSERT_NE(0, h) << "error " << error;
  EXPECT_EQ(detaches + 1, d.detaches.load());
  EXPECT_FALSE(d.kernelDriverBound);
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
  EXPECT_EQ(attaches + 1, d.attaches.load());
  EXPECT_TRUE(d.kernelDriverBound);
}

TEST_F(Libusb, AnInterfaceClaimedElsewhereIsInUse) {
  MockedDevice& d = Device("4713");
  d.claimedElsewhere = true;
  int32_t error = -1;
  EXPECT_EQ(0, Open("4713", &error));
  EXPECT_EQ(QXFF_IN_USE, error);
  d.claimedElsewhere = false;
  const int32_t h = Open("4713", &error);
  EXPECT_NE(0, h) << "error " << error;
  if (h) qxFF_CloseDevice(h);
}

TEST_F(Libusb, AnUnplugInASessionFailsTheNextTransfer) {
  MockedDevice& d = Device("4714");
  int32_t error = -1;
  const int32_t h = Open("4714", &error);
  ASSERT_NE(0, h) << "error " << error;
  d.unplugged = true;
  qxframes::Frame frame = qxframes::Command(qxframes::kGetLiveList);
  EXPECT_EQ(QXFF_FAILURE, qxFF_WriteCommand(h, frame.data()));
  EXPECT_EQ(QXFF_FAILURE, qxFF_ReadReport(h, frame.data()));
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
  d.unplugged = false;  // plugged in again for the next session
}

// The one test that waits for a real time-out: a device that stops
// answering makes the read end with 3 instead of hanging.
TEST_F(Libusb, ASilentDeviceTimesOut) {
  MockedDevice& d = Device("4715");
  int32_t error = -1;
  const int32_t h = Open("4715", &error);
  ASSERT_NE(0, h) << "error " << error;
  QxSimUsbFault silent{QXSIMUSB_FAULT_TIMEOUT, 0x82, 0, 1};
  d.sim().AddFault(silent);
  qxframes::Frame frame;
  frame.fill(0xC3);
  EXPECT_EQ(QXFF_FAILURE, qxFF_ReadReport(h, frame.data()));
  EXPECT_EQ(0xC3, frame[0]);
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
}
