// The test driver module as a loader of the driver library meets it: found
// by name through the module path, the five functions with the driver
// library's results, the simulator's frames behind them, and its faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "sim/SimTestSupport.h"
#include "support/sim_driver.h"
#include "support/scoped_env.h"

namespace qxsim::test {
namespace {

using Clock = std::chrono::steady_clock;

// Exercises a driver module loaded at run time: interfaces are plugged in, listed and opened,
// command frames are written and report frames polled back. The fixture plugs one interface with
// this serial before a test starts, and its helpers cover opening, writing and waiting for a
// reply. WithCore goes past the driver into the simulator behind it to set faults. Going online
// queues indications after the confirmation; a test has to read them off first, or it would take
// one for the reply to its next command.
constexpr const char* kSerial = "4711";

class TestDriverModule : public testing::Test {
 protected:
  // Plug returns an error text, empty on success. A fatal failure here makes gtest skip the test
  // body, so no test runs against a wrong or missing module.
  void SetUp() override {
    ASSERT_TRUE(driver.ok()) << "the module found by the name qxFFdrv is not the test driver";
    ASSERT_EQ("", driver.Plug(kSerial, std::string(kTestSegment)));
  }
  int32_t Open(const std::string& serial = kSerial) {
    // Preset to -1 so that the check for 0 proves the driver wrote the code.
    int32_t error = -1;
    const int32_t handle = driver.OpenDevice(("qxFF USB: " + serial).c_str(), &error);
    EXPECT_EQ(0, error);
    return handle;
  }
  int32_t Write(int32_t handle, const Frame& f) { return driver.WriteCommand(handle, f.data()); }
  // The next report within two seconds; code 0 of the frame when none came.
  Frame Read(int32_t handle, int32_t* result = nullptr) {
    Frame f{};
    int32_t r = QXFF_NO_REPORT;
    // Any code but QXFF_NO_REPORT ends the wait, so a vanished interface is seen at once and not
    // after the two seconds.
    for (auto end = Clock::now() + std::chrono::seconds(2); Clock::now() < end;) {
      if ((r = driver.ReadReport(handle, f.data())) != QXFF_NO_REPORT) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The caller needs the code to tell a timeout from a failure, since both hand back a zeroed
    // frame.
    if (result) *result = r;
    if (r != QXFF_OK) f.fill(0);
    return f;
  }
  // Online at address 18, with the live-list indications read.
  int32_t OpenOnline() {
    const int32_t h = Open();
    EXPECT_EQ(QXFF_OK, Write(h, LinkParameters(18)));
    EXPECT_EQ(0x84, Read(h)[0]);
    Frame f{};
    // The read does not wait: the first result other than QXFF_OK ends the loop, and the limit of
    // 8 keeps a stream of reports from holding the test. Stations 18, 20, 248 and 249 give four
    // indications, so the fifth read ends it.
    for (int i = 0; i < 8 && driver.ReadReport(h, f.data()) == QXFF_OK; ++i) EXPECT_EQ(0x46, f[0]);
    return h;
  }
  template <class F>
  void WithCore(F&& f) {
    // A fatal assertion leaves this helper but not the calling test, which goes on without its
    // fault set.
    ASSERT_TRUE(driver.WithCore(kSerial, f));
  }

  simdrv::TestDriver driver;
};

TEST_F(TestDriverModule, TheNameFindsItOnlyThroughTheModulePath) {
  char path[4096] = {};
  const DWORD n = GetModuleFileNameA(driver.module(), path, sizeof path);
  EXPECT_EQ(std::filesystem::canonical(std::string(simdrv::kModuleFolder) + "/libqxFFdrv.so").string(),
            std::string(path, n));
  // Declared outside the block because the handle is needed after the override of the module path
  // has ended.
  HMODULE real;
  {
    qxtest::ScopedEnv modulePath("QXFF_MODULE_PATH", nullptr);
    real = LoadLibraryA("qxFFdrv.dll");
  }
  ASSERT_NE(nullptr, real) << "the real driver library beside the program";
  EXPECT_NE(driver.module(), real);
  EXPECT_NE(nullptr, GetProcAddress(real, "qxFF_OpenDevice"));
  // The two libraries share a file name, so the exports tell them apart: the real one has the open
  // function but not the plug function.
  EXPECT_EQ(nullptr, GetProcAddress(real, "qxsimdrv_Plug"));
  // The real library stays loaded: its device table outlives an unload by design.
  HMODULE again = LoadLibraryA("qxFFdrv");
  // The override is over, so the name leads to the test module again. FreeLibrary then gives back
  // just this extra load.
  EXPECT_EQ(driver.module(), again) << "a second load by name is the same module";
  FreeLibrary(again);
}

TEST_F(TestDriverModule, EnumeratesThePluggedInterfacesInPlugOrder) {
  ASSERT_EQ("", driver.PlugFile("", SegmentPath("default.seg")));
  EXPECT_NE("", driver.Plug(kSerial, "")) << "a serial that is plugged";
  // Neither refused plug may leave an entry behind: index 2 has to be empty in the cases below.
  EXPECT_NE("", driver.Plug("5", "station address=12 id=A"));
  int32_t status = 12345;
  struct Case {
    int32_t index;
    const char* name;  // null: none
  } cases[] = {{0, "qxFF USB: 4711"}, {1, "qxFF USB: 1000001"}, {2, nullptr}, {-1, nullptr}};
  for (const auto& c : cases) {
    const char* name = driver.EnumerateDevices(c.index, &status);
    EXPECT_STREQ(c.name, name) << c.index;
  }
  EXPECT_EQ(12345, status) << "the status is never written";
  EXPECT_TRUE(driver.Unplug(kSerial));
  EXPECT_FALSE(driver.Unplug(kSerial));
  // The list closes up after an unplug: 1000001 moves from index 1 to index 0.
  EXPECT_STREQ("qxFF USB: 1000001", driver.EnumerateDevices(0, &status));
  EXPECT_EQ(nullptr, driver.EnumerateDevices(1, &status));
}

TEST_F(TestDriverModule, OpenAndHandlesGiveTheDriverLibraryCodes) {
  struct Case {
    const char* name;
    int32_t error;
  } cases[] = {
      {nullptr, QXFF_BAD_ARGUMENT},
      {"qxFF USB: 04711", QXFF_BAD_ARGUMENT},
      {"qxFF USB: 4711 ", QXFF_BAD_ARGUMENT},
      {"qxFF USB:4711", QXFF_BAD_ARGUMENT},
      {"zoVur FF: 127.0.0.1 Module1 Channel1", QXFF_BAD_ARGUMENT},
      {"qxFF USB: 99", QXFF_NOT_FOUND},
  };
  // The name is matched by its form and not by its number: 04711 is a bad argument although it
  // equals 4711, while 99 is well formed and merely not plugged in.
  for (const auto& c : cases) {
    int32_t error = -1;
    EXPECT_EQ(0, driver.OpenDevice(c.name, &error)) << (c.name ? c.name : "null");
    EXPECT_EQ(c.error, error) << (c.name ? c.name : "null");
  }
  // A null error pointer fails the call without taking the interface, as the successful open that
  // follows shows.
  EXPECT_EQ(0, driver.OpenDevice("qxFF USB: 4711", nullptr));
  const int32_t h = Open();
  EXPECT_GE(h, 1);
  EXPECT_LE(h, 100);
  int32_t error = -1;
  EXPECT_EQ(0, driver.OpenDevice("qxFF USB: 4711", &error));
  EXPECT_EQ(QXFF_IN_USE, error);
  Frame f{};
  // 0 and 101 lie just outside the handle range 1..100. The last value is inside the range but not
  // open: 2 if h is 1, otherwise 1.
  for (int32_t bad : {0, 101, -1, h == 1 ? 2 : 1}) {
    EXPECT_EQ(QXFF_BAD_ARGUMENT, driver.WriteCommand(bad, f.data())) << bad;
    EXPECT_EQ(QXFF_BAD_ARGUMENT, driver.ReadReport(bad, f.data())) << bad;
    EXPECT_EQ(QXFF_BAD_ARGUMENT, driver.CloseDevice(bad)) << bad;
  }
  EXPECT_EQ(QXFF_BAD_ARGUMENT, driver.WriteCommand(h, nullptr));
  EXPECT_EQ(QXFF_OK, driver.CloseDevice(h));
  EXPECT_EQ(QXFF_BAD_ARGUMENT, driver.CloseDevice(h));
  EXPECT_EQ(QXFF_BAD_ARGUMENT, driver.ReadReport(h, f.data()));
  EXPECT_EQ(h, Open()) << "the name and the slot are free again";
}

TEST_F(TestDriverModule, TheHundredAndFirstOpenFindsNoHandle) {
  // Serials 100 to 199 use up the handles while 4711 stays closed, so the last open meets a full
  // table and not an interface in use.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ("", driver.Plug(std::to_string(100 + i), ""));
    ASSERT_GT(Open(std::to_string(100 + i)), 0);
  }
  int32_t error = -1;
  EXPECT_EQ(0, driver.OpenDevice("qxFF USB: 4711", &error));
  EXPECT_EQ(QXFF_NO_FREE_HANDLE, error);
}

TEST_F(TestDriverModule, FramesReachTheSimulatedInterface) {
  const int32_t h = Open();
  Frame f{};
  EXPECT_EQ(QXFF_NO_REPORT, driver.ReadReport(h, f.data()));
  // An unknown command is refused by the write itself and queues no report; the next one read is
  // the 0x84 of the link parameters.
  EXPECT_EQ(QXFF_COMMAND_REJECTED, Write(h, Command(0x77)));
  EXPECT_EQ(QXFF_OK, Write(h, LinkParameters(18)));
  EXPECT_EQ(0x84, Read(h)[0]);
  std::vector<uint8_t> appeared;
  for (int i = 0; i < 8 && driver.ReadReport(h, f.data()) == QXFF_OK; ++i) appeared.push_back(f[4]);
  EXPECT_EQ((std::vector<uint8_t>{18, 20, 248, 249}), appeared);
  ASSERT_EQ(QXFF_OK, Write(h, Identify(20, 2)));
  Frame identified = Read(h);
  EXPECT_EQ(0x94, identified[0]);
  // Byte 3 returns the reference given to Identify, which lets a reply be matched to its request.
  EXPECT_EQ(2, identified[3]);
  EXPECT_EQ("PT-101", TrimmedText(&identified[4]));
  ASSERT_EQ(QXFF_OK, Write(h, Connect(0, 20, 0xF8)));
  EXPECT_EQ(0, Read(h)[1]);
  ASSERT_EQ(QXFF_OK, Write(h, Request(0, ReadPdu(256))));
  Frame read = Read(h);
  EXPECT_EQ(0xAC, read[0]);
  EXPECT_EQ(34, read[3]);
}

// Each fault of the simulator as the loader of the driver sees it.
TEST_F(TestDriverModule, FaultsReachTheLoader) {
  const int32_t h = OpenOnline();
  int32_t result = -1;

  // With remaining = 1 the next matching command uses the fault up, so the sections do not disturb
  // one another. The write still succeeds, as the loss concerns the reply.
  WithCore([](InterfaceCore& core, SimTime) { core.Faults().SetForCode(kSmIdentify, {.drop = true, .remaining = 1}); });
  ASSERT_EQ(QXFF_OK, Write(h, Identify(20, 3)));
  Frame f{};
  EXPECT_EQ(QXFF_NO_REPORT, driver.ReadReport(h, f.data())) << "dropped";

  WithCore([](InterfaceCore& core, SimTime) {
    core.Faults().SetForCode(kSmIdentify, {.delay = std::chrono::milliseconds(300), .remaining = 1});
  });
  // Taken before the write, so the measured time cannot fall short of the delay.
  const auto sent = Clock::now();
  ASSERT_EQ(QXFF_OK, Write(h, Identify(20, 4)));
  EXPECT_EQ(QXFF_NO_REPORT, driver.ReadReport(h, f.data())) << "late";
  EXPECT_EQ(4, Read(h)[3]);
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(300));

  WithCore([](InterfaceCore& core, SimTime) { core.Faults().SetForCode(kSmIdentify, {.remaining = 1, .duplicate = true}); });
  ASSERT_EQ(QXFF_OK, Write(h, Identify(20, 5)));
  EXPECT_EQ(5, Read(h)[3]);
  // Both copies must be read, or the second would be taken for the reply to reference 6.
  EXPECT_EQ(5, Read(h)[3]) << "duplicated";

  WithCore([](InterfaceCore& core, SimTime) { core.Faults().SetForCode(kSmIdentify, {.status = 17, .remaining = 1}); });
  ASSERT_EQ(QXFF_OK, Write(h, Identify(20, 6)));
  EXPECT_EQ(17, Read(h)[1]) << "refused with a status";

  // Set for the station and not for a command code: the request gets its status first, then the
  // indication that station 20 has gone.
  WithCore([](InterfaceCore& core, SimTime) { core.Faults().SetForStation(20, {.remaining = 1, .leave = true}); });
  ASSERT_EQ(QXFF_OK, Write(h, Identify(20, 7)));
  EXPECT_EQ(kStatusNoResponse, Read(h)[1]);
  Frame left = Read(h);
  EXPECT_EQ(0x46, left[0]) << "the station left";
  EXPECT_EQ(0, left[5]);

  // This fault comes last because the handle only gives failures afterwards and can merely be
  // closed.
  WithCore([](InterfaceCore& core, SimTime) { core.Faults().SetForCode(kSmIdentify, {.vanish = true}); });
  EXPECT_EQ(QXFF_OK, Write(h, Identify(249, 8))) << "the command that meets the vanishing is taken";
  Read(h, &result);
  EXPECT_EQ(QXFF_FAILURE, result) << "the interface vanished";
  EXPECT_EQ(QXFF_FAILURE, Write(h, Identify(249, 9)));
  int32_t status = 0;
  EXPECT_EQ(nullptr, driver.EnumerateDevices(0, &status)) << "a vanished interface is no longer listed";
  EXPECT_EQ(QXFF_OK, driver.CloseDevice(h));
  int32_t error = -1;
  EXPECT_EQ(0, driver.OpenDevice("qxFF USB: 4711", &error));
  EXPECT_EQ(QXFF_NOT_FOUND, error);
  ASSERT_EQ("", driver.Plug(kSerial, std::string(kTestSegment))) << "plugged in again";
  EXPECT_GT(Open(), 0);
}

// A reader polls as the channel's report reader does while another thread
// writes; unplugging ends the reader with 3 and the handle still closes.
TEST_F(TestDriverModule, ReaderThreadSeesRepliesAndTheUnplug) {
  const int32_t h = OpenOnline();
  // Written by the reader thread and read by the test thread, hence atomic.
  std::atomic<int> identified{0};
  std::atomic<int32_t> last{QXFF_OK};
  std::thread reader([&] {
    Frame f{};
    // The deadline lets join return even if the unplug were not reported; last would then still
    // hold QXFF_OK and fail the check.
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
      const int32_t r = driver.ReadReport(h, f.data());
      if (r == QXFF_OK && f[0] == 0x94) ++identified;
      if (r == QXFF_NO_REPORT) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (r != QXFF_OK && r != QXFF_NO_REPORT) {
        last = r;
        return;
      }
    }
  });
  for (uint8_t ref = 1; ref <= 50; ++ref) ASSERT_EQ(QXFF_OK, Write(h, Identify(20, ref)));
  // The replies have to be counted before the unplug, which ends the reader.
  for (auto end = Clock::now() + std::chrono::seconds(5); identified < 50 && Clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(50, identified.load());
  EXPECT_TRUE(driver.Unplug(kSerial));
  reader.join();
  EXPECT_EQ(QXFF_FAILURE, last.load());
  EXPECT_EQ(QXFF_OK, driver.CloseDevice(h));
}

}  // namespace
}  // namespace qxsim::test
