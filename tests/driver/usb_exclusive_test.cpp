// One opener per USB interface, in this process and across processes, and
// an open that finds no usable WinUSB, or none at all.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/modules.h"
#include "kernel/threads.h"
#include "qxFFdrv.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_bin.h"
#include "support/usb_sim.h"

using usbtest::PluggedInterface;

namespace {

std::string DevicePath(const std::string& serial) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", QXFF_USB_DEFAULT_VID, QXFF_USB_DEFAULT_PID);
  return std::string("\\\\?\\usb#") + ids + "#" + serial + "#{F6905E9C-8836-40C7-AA7D-931DECDEC8B9}";
}

int32_t OpenError(const std::string& name, int32_t* handle = nullptr) {
  int32_t error = -1;
  const int32_t h = qxFF_OpenDevice(name.c_str(), &error);
  if (handle) *handle = h;
  else if (h) qxFF_CloseDevice(h);
  return error;
}

// This test program again, as a second process that plugs in its own
// simulated interface with the same serial and holds it until killed:
// through the driver, or as a bare device file.
class Holder {
 public:
  Holder(const std::string& serial, const char* mode) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = qxtest::SpawnOwnCase("UsbHolder.Body", {"QX_USB_HOLDER_FD=" + std::to_string(fds[1]),
                                                   "QX_USB_HOLDER_SERIAL=" + serial,
                                                   std::string("QX_USB_HOLDER_MODE=") + mode});
    close(fds[1]);
    char c = 0;
    holding_ = pid_ > 0 && read(fds[0], &c, 1) == 1 && c == 'x';
    close(fds[0]);
  }
  ~Holder() { Kill(); }
  bool holding() const { return holding_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace

TEST(UsbHolder, Body) {
  const char* fd = std::getenv("QX_USB_HOLDER_FD");
  if (!fd) GTEST_SKIP() << "runs only as the second process of the UsbExclusive tests";
  const std::string mode = std::getenv("QX_USB_HOLDER_MODE");
  PluggedInterface sim(nullptr, QXFF_USB_DEFAULT_VID, QXFF_USB_DEFAULT_PID, std::getenv("QX_USB_HOLDER_SERIAL"));
  ASSERT_TRUE(sim.plugged());
  int32_t handle = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (mode == "driver") {
    ASSERT_EQ(QXFF_OK, OpenError(sim.name(), &handle));
  } else {
    file = CreateFileA(DevicePath(sim.serial()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
  }
  ASSERT_EQ(1, write(atoi(fd), "x", 1));
  Sleep(60000);  // killed by the first process long before
}

TEST(UsbExclusive, AnotherProcessHoldingTheInterfaceGivesInUse) {
  for (const char* mode : {"driver", "file"}) {
    SCOPED_TRACE(mode);
    PluggedInterface sim;
    Holder holder(sim.serial(), mode);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(QXFF_IN_USE, OpenError(sim.name()));
    EXPECT_FALSE(sim.stats().open);
    holder.Kill();  // its locks go with it
    EXPECT_EQ(QXFF_OK, OpenError(sim.name()));
  }
}

// The lock across processes lives in the user's own qxff-simusb folder; one
// that others may write to is not used, and the open is refused as busy
// rather than shared with whoever can write there.
TEST(UsbExclusive, ALockFolderThatIsNotTheUsersOwnRefusesTheOpen) {
  qxtest::TempFolder runtime("qxtest-usb-runtime");
  ASSERT_EQ(0, chmod(runtime.Path().c_str(), 0700));
  const std::string folder = runtime.Path("qxff-simusb");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_EQ(0, chmod(folder.c_str(), 0777));
  qxtest::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  PluggedInterface sim;
  EXPECT_EQ(QXFF_IN_USE, OpenError(sim.name()));
  EXPECT_FALSE(sim.stats().open);
  ASSERT_EQ(0, chmod(folder.c_str(), 0700));
  EXPECT_EQ(QXFF_OK, OpenError(sim.name())) << "the folder, the user's own again, is used";
}

// The demo program, meeting an interface that this process holds, says so
// by the driver result's meaning.
TEST(UsbExclusive, TheDriverDemoNamesTheResultOfAnInterfaceInUse) {
  PluggedInterface sim;
  int32_t handle = 0;
  ASSERT_EQ(QXFF_OK, OpenError(sim.name(), &handle));
  qxtest::TempFolder folder("qxtest-demo");
  const std::string segment = folder.Path("held.seg");
  std::ofstream(segment) << "interface serial=" << sim.serial() << "\n";
  const std::string bin = qxtest::TestBin();
  const std::string command = "QXFF_USB_BACKEND=" + bin + "/libqxsimusb.so QXFF_SIMUSB_SEGMENT=" + segment + " " +
                              bin + "/qxff-driver-demo '" + sim.name() + "' 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    EXPECT_NE(0, pclose(p));
  }
  EXPECT_NE(std::string::npos,
            out.find("opening \"" + sim.name() + "\" failed: the interface is in use by another program (15)"))
      << out;
  qxFF_CloseDevice(handle);
}

TEST(UsbExclusive, TheDeviceFileHasOneOpenerInThisProcess) {
  PluggedInterface sim;
  const std::string path = DevicePath(sim.serial());
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  EXPECT_EQ(QXFF_IN_USE, OpenError(sim.name()));
  CloseHandle(file);
  EXPECT_EQ(QXFF_OK, OpenError(sim.name()));

  int32_t handle = 0;
  ASSERT_EQ(QXFF_OK, OpenError(sim.name(), &handle));
  EXPECT_EQ(QXFF_IN_USE, OpenError(sim.name())) << "the same name twice";
  qxFF_CloseDevice(handle);
}

// A winusb module without all six entry points is no WinUSB: the open
// fails with 1 and none of its functions is called (each would abort).
TEST(UsbExclusive, AnIncompleteWinUsbFailsTheOpen) {
  PluggedInterface sim;
  namespace fs = std::filesystem;
  const fs::path bin = usbtest::TestBin();
  qxtest::TempFolder folder("qxff-nowinusb");
  const fs::path dir = folder.Path();
  fs::copy_file(bin / "libqxFFdrv.so", dir / "libqxFFdrv.so");
  fs::copy_file(bin / "brokenwinusb" / "libwinusb.so", dir / "libwinusb.so");

  // A copy of the driver finds the module beside itself first.
  HMODULE driver = LoadLibraryA((dir / "libqxFFdrv.so").c_str());
  ASSERT_NE(nullptr, driver);
  auto open = reinterpret_cast<PFN_qxFF_OpenDevice>(GetProcAddress(driver, "qxFF_OpenDevice"));
  ASSERT_NE(nullptr, open);
  int32_t error = -1;
  EXPECT_EQ(0, open(sim.name().c_str(), &error));
  EXPECT_EQ(QXFF_OPEN_FAILED, error);
  EXPECT_FALSE(sim.stats().open);
  EXPECT_EQ(0u, sim.stats().firmwareBlocks);
  // The copy stays loaded (the driver keeps its device table past an
  // unload); its folder goes at the end of the test.

  EXPECT_EQ(QXFF_OK, OpenError(sim.name())) << "the lock and the device were given back";
}

// Runs in a copy of this program whose libraries lie beside it in a folder
// without any winusb module, and where no library path leads back to one.
TEST(UsbNoWinUsb, Body) {
  const char* fd = std::getenv("QX_USB_NO_WINUSB_FD");
  if (!fd) GTEST_SKIP() << "runs only in the copy that UsbExclusive.NoWinUsbAtAll makes";
  ASSERT_EQ(nullptr, LoadLibraryA("winusb")) << "a winusb module is within reach";
  PluggedInterface sim;
  ASSERT_TRUE(sim.plugged());

  // Listing asks SetupAPI only: the interface is there.
  bool listed = false;
  for (int32_t i = 0; i < 64; ++i) {
    const char* name = qxFF_EnumerateDevices(i, nullptr);
    if (!name) break;
    listed = listed || sim.name() == name;
  }
  EXPECT_TRUE(listed);

  // Opening it gives 1, twice: the lock and the device file went back.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(QXFF_OPEN_FAILED, OpenError(sim.name())) << attempt;
    EXPECT_FALSE(sim.stats().open);
    EXPECT_EQ(0u, sim.stats().firmwareBlocks);
  }
  EXPECT_EQ(nullptr, GetModuleHandleA("winusb"));
  if (!HasFailure()) {
    ASSERT_EQ(1, write(atoi(fd), "x", 1));
  }
}

// No winusb module anywhere: listing works as ever and the open fails with 1.
// Every folder this program, its platform library and the library path name
// holds one, so a copy of the program runs the case in a folder of its own.
TEST(UsbExclusive, NoWinUsbAtAllListsTheInterfaceAndFailsTheOpen) {
  namespace fs = std::filesystem;
  const fs::path bin = usbtest::TestBin();
  qxtest::TempFolder folder("qxff-nowinusb");
  const fs::path dir = folder.Path();
  const std::string self = qxtest::ProgramPath();
  ASSERT_FALSE(self.empty());
  const fs::path program = dir / fs::path(self).filename();
  // A library goes under the name the program asks for: its SONAME, the
  // development link's target where it is versioned.
  auto library = [&](const char* name) {
    const fs::path link = bin / name;
    const fs::path asked = fs::is_symlink(link) ? fs::read_symlink(link).filename() : link.filename();
    return std::pair<fs::path, fs::path>{fs::canonical(link), dir / asked};
  };
  for (const auto& [from, to] : {std::pair<fs::path, fs::path>{self, program}, library("libqxplatform.so"),
                                 library("libqxFFdrv.so"), library("libqxsimusb.so")}) {
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error) fs::copy_file(from, to);
  }

  // The copy's environment: its own folder, no library path.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t pid = qxtest::SpawnCase(
      program.string(), "UsbNoWinUsb.Body",
      {"QXFF_TEST_BIN=" + dir.string(), "QX_USB_NO_WINUSB_FD=" + std::to_string(fds[1])},
      {"LD_LIBRARY_PATH", "QXFF_TEST_BIN", "QXFF_USB_BACKEND"});
  close(fds[1]);
  ASSERT_GT(pid, 0);
  // The mark comes when the case passed; the end of the file when the copy ended.
  pollfd ready = {fds[0], POLLIN, 0};
  char c = 0;
  const bool answered = poll(&ready, 1, 60000) == 1;
  const bool passed = answered && read(fds[0], &c, 1) == 1 && c == 'x';
  close(fds[0]);
  if (!answered) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(passed) << "the case failed or did not run in the copy";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
