// The firmware download at open: how image records become load requests,
// which images are refused, and the CPU reset around them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qxFFdrv.h"
#include "support/named_pipe.h"
#include "support/temp_folder.h"
#include "support/usb_sim.h"

using usbtest::PluggedInterface;

namespace {

struct Record {
  int count;  // data bytes; -1 makes an end record
  uint16_t address;
};
constexpr Record kEnd = {-1, 0};

std::vector<uint8_t> Image(const std::vector<Record>& records) {
  std::vector<uint8_t> image;
  for (const auto& r : records) {
    uint8_t bytes[20] = {static_cast<uint8_t>(r.count < 0 ? 0 : r.count), static_cast<uint8_t>(r.address),
                         static_cast<uint8_t>(r.address >> 8), static_cast<uint8_t>(r.count < 0 ? 1 : 0)};
    for (int i = 4; i < 20; ++i) bytes[i] = static_cast<uint8_t>(r.address + i);
    image.insert(image.end(), bytes, bytes + 20);
  }
  return image;
}

// QXFF_USB_FIRMWARE names a file with the image for the life of the object.
class FirmwareFile {
 public:
  explicit FirmwareFile(const std::vector<uint8_t>& image) {
    char path[] = "/tmp/qxff-firmware-XXXXXX";
    const int fd = mkstemp(path);
    path_ = path;
    if (fd >= 0) {
      ok_ = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
      close(fd);
    }
    setenv("QXFF_USB_FIRMWARE", path_.c_str(), 1);
  }
  ~FirmwareFile() {
    unsetenv("QXFF_USB_FIRMWARE");
    std::remove(path_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

std::vector<QxSimUsbBlock> Loads(const std::string& serial) {
  std::vector<QxSimUsbBlock> blocks(4096);
  const int n = QxSimUsb_GetFirmwareLog(serial.c_str(), blocks.data(), static_cast<int>(blocks.size()));
  blocks.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return blocks;
}

std::vector<uint8_t> Resets(const std::string& serial) {
  std::vector<uint8_t> values(64);
  const int n = QxSimUsb_GetResetLog(serial.c_str(), values.data(), static_cast<int>(values.size()));
  values.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return values;
}

std::string Text(const std::vector<QxSimUsbBlock>& blocks) {
  std::string text;
  for (const auto& b : blocks) text += std::to_string(b.address) + "+" + std::to_string(b.length) + " ";
  return text;
}

std::string Text(std::vector<std::pair<int, int>> blocks) {
  std::string text;
  for (const auto& [address, length] : blocks) text += std::to_string(address) + "+" + std::to_string(length) + " ";
  return text;
}

int32_t OpenAndClose(const std::string& name) {
  int32_t error = -1;
  const int32_t handle = qxFF_OpenDevice(name.c_str(), &error);
  if (handle) qxFF_CloseDevice(handle);
  return error;
}

}  // namespace

TEST(UsbFirmware, RecordsThatFollowOnGoOutInBlocksOfAtMost64Bytes) {
  struct Case {
    const char* what;
    std::vector<Record> records;
    std::vector<std::pair<int, int>> loads;  // address, length
  } cases[] = {
      {"four records in a row: one request", {{16, 0x100}, {16, 0x110}, {16, 0x120}, {16, 0x130}, kEnd},
       {{0x100, 64}}},
      {"the 65th byte starts another",
       {{16, 0x100}, {16, 0x110}, {16, 0x120}, {16, 0x130}, {1, 0x140}, kEnd},
       {{0x100, 64}, {0x140, 1}}},
      {"a gap starts another", {{16, 0x100}, {16, 0x120}, kEnd}, {{0x100, 16}, {0x120, 16}}},
      {"an address going back starts another", {{16, 0x200}, {16, 0x100}, kEnd}, {{0x200, 16}, {0x100, 16}}},
      {"short records fill a block to 64",
       {{10, 0x200}, {10, 0x20A}, {10, 0x214}, {10, 0x21E}, {10, 0x228}, {10, 0x232}, {4, 0x23C}, {10, 0x240}, kEnd},
       {{0x200, 64}, {0x240, 10}}},
      {"a record that would pass 64 bytes starts another",
       {{10, 0x200}, {10, 0x20A}, {10, 0x214}, {10, 0x21E}, {10, 0x228}, {10, 0x232}, {5, 0x23C}, kEnd},
       {{0x200, 60}, {0x23C, 5}}},
      {"a record of no bytes loads nothing", {{0, 0x300}, {16, 0x300}, kEnd}, {{0x300, 16}}},
      {"0x3FF0 is the last address that loads", {{16, 0x3FF0}, kEnd}, {{0x3FF0, 16}}},
      {"an end record first: nothing to load", {kEnd, {16, 0x100}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PluggedInterface sim;
    QxSimUsb_SetOptions(sim.c_serial(), QXSIMUSB_ACCEPT_ANY_FIRMWARE);
    FirmwareFile file(Image(c.records));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(QXFF_OK, OpenAndClose(sim.name()));
    EXPECT_EQ(Text(c.loads), Text(Loads(sim.serial())));
    EXPECT_EQ((std::vector<uint8_t>{1, 0}), Resets(sim.serial()));
    EXPECT_EQ(0u, sim.stats().violations) << sim.stats().lastViolation;
  }
}

TEST(UsbFirmware, BadImagesFailTheOpenWithTheCpuInReset) {
  std::vector<uint8_t> trailing = Image({{16, 0x100}});
  trailing.resize(30);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    std::vector<std::pair<int, int>> loads;
    std::vector<uint8_t> resets;
  } cases[] = {
      {"an address above 0x3FF0", Image({{16, 0x100}, {16, 0x200}, {16, 0x3FF1}, kEnd}), {{0x100, 16}}, {1}},
      {"a record of 17 bytes", Image({{16, 0x100}, {17, 0x110}, kEnd}), {}, {1}},
      {"a record of 255 bytes", Image({{255, 0x100}, kEnd}), {}, {1}},
      {"no end record", Image({{16, 0x100}, {16, 0x110}}), {}, {1}},
      {"a piece of a record at the end", trailing, {}, {1}},
      {"shorter than one record", std::vector<uint8_t>(19, 0), {}, {}},
      {"empty", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PluggedInterface sim;
    QxSimUsb_SetOptions(sim.c_serial(), QXSIMUSB_ACCEPT_ANY_FIRMWARE);
    FirmwareFile file(c.image);
    EXPECT_EQ(QXFF_FAILURE, OpenAndClose(sim.name()));
    EXPECT_EQ(Text(c.loads), Text(Loads(sim.serial())));
    EXPECT_EQ(c.resets, Resets(sim.serial()));
    EXPECT_FALSE(sim.stats().open);
  }
}

TEST(UsbFirmware, AFirmwareFileThatCannotBeReadFailsTheOpen) {
  PluggedInterface sim;
  setenv("QXFF_USB_FIRMWARE", "/nonexistent/qxff-firmware.bin", 1);
  EXPECT_EQ(QXFF_FAILURE, OpenAndClose(sim.name()));
  EXPECT_TRUE(Resets(sim.serial()).empty()) << "nothing was sent";
  std::vector<uint8_t> huge(70000, 0);
  FirmwareFile file(huge);
  EXPECT_EQ(QXFF_FAILURE, OpenAndClose(sim.name()));
  // A named pipe fails the open at once, not waiting for a writer.
  qxtest::TempFolder folder("qxtest-firmware");
  const std::string pipe = folder.Path("firmware.bin");
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  setenv("QXFF_USB_FIRMWARE", pipe.c_str(), 1);
  int32_t error = -1;
  EXPECT_TRUE(qxtest::EndsWithoutWaiting(pipe, [&] { error = OpenAndClose(sim.name()); }));
  EXPECT_EQ(QXFF_FAILURE, error);
  EXPECT_TRUE(Resets(sim.serial()).empty()) << "nothing was sent";
  unsetenv("QXFF_USB_FIRMWARE");
}

TEST(UsbFirmware, TheBuiltInImageLoadsAndRuns) {
  PluggedInterface sim;  // accepts only its own firmware
  EXPECT_EQ(QXFF_OK, OpenAndClose(sim.name()));
  const auto loads = Loads(sim.serial());
  EXPECT_EQ(41u, loads.size()) << Text(loads);  // 2048 + 576 bytes in blocks of 64
  for (const auto& b : loads) {
    EXPECT_LE(b.length, 64);
    EXPECT_LE(b.address + b.length, 0x4000);
  }
  EXPECT_EQ((std::vector<uint8_t>{1, 0}), Resets(sim.serial()));
  EXPECT_EQ(0u, sim.stats().violations) << sim.stats().lastViolation;

  // Another image does not run on it: the synchronisation gets no answer.
  FirmwareFile other(Image({{16, 0x100}, kEnd}));
  EXPECT_EQ(QXFF_FAILURE, OpenAndClose(sim.name()));
  EXPECT_FALSE(sim.stats().firmwareRunning);
  EXPECT_FALSE(sim.stats().cpuInReset);
}
