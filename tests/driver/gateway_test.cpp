#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "close_race.h"
#include "qxFFdrv.h"
#include "trelbox_process.h"

namespace {

// The simulated gateway (serial 1234, modules "{yzx-": four, two, two, one
// channel and an empty slot) with the driver pointed at it.
class Gateway : public ::testing::Test {
 protected:
  void StartGateway(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--udp-port", "0", "--tcp-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(sim_.Start(args));
    sim_.Configure();
  }
  std::string Name(const std::string& host, int module, int channel) {
    return "zoVur FF: " + host + " Module" + std::to_string(module) + " Channel" + std::to_string(channel);
  }
  int32_t Open(const std::string& name, int32_t* error) { return qxFF_OpenDevice(name.c_str(), error); }

  TrelboxProcess sim_;
};

void Command(uint8_t code, uint8_t fill, uint8_t* frame) {
  std::memset(frame, fill, QXFF_FRAME_SIZE);
  frame[0] = code;
}

// Reads reports until one with `code` (the simulated interface may announce
// live-list changes in between); bounded.
int32_t ReadUntil(int32_t h, uint8_t code, uint8_t* report) {
  int32_t r = QXFF_NO_REPORT;
  for (int i = 0; i < 200; ++i) {
    r = qxFF_ReadReport(h, report);
    if (r == QXFF_OK && report[0] == code) return r;
    if (r != QXFF_OK && r != QXFF_NO_REPORT) return r;
    if (r == QXFF_NO_REPORT) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return r;
}

using Frame = std::array<uint8_t, QXFF_FRAME_SIZE>;

void Put16(uint8_t* frame, int at, unsigned value) {
  frame[at] = static_cast<uint8_t>(value >> 8);
  frame[at + 1] = static_cast<uint8_t>(value);
}

// Link parameters that put the simulated interface on the link at address 18.
void LinkParameters(uint8_t* f) {
  Command(0x04, 0, f);
  f[1] = 18;
  Put16(f, 3, 84);
  Put16(f, 5, 700);
  Put16(f, 7, 4096);
  Put16(f, 13, 5000);
  Put16(f, 15, 4095);
  Put16(f, 17, 1500);
  Put16(f, 19, 8);
  f[22] = 10;
  f[23] = 40;
  f[26] = 16;
  f[27] = 180;
}

void PutText32(Frame& f, int at, const std::string& text) {
  std::memset(f.data() + at, ' ', 32);
  std::memcpy(f.data() + at, text.data(), text.size());
}

// What station 20 of the default segment answers to SM identify with
// reference 7: every byte of the report, texts blank-padded.
Frame IdentifyConfirmationOfStation20() {
  Frame f{};
  f[0] = 0x94;
  f[2] = 20;
  f[3] = 7;
  PutText32(f, 4, "PT-101");
  PutText32(f, 36, "00ABCD0001-PT-0000000101");
  return f;
}

// Identifies station 20 (the interface is on the link) and gives the report.
Frame IdentifyStation20(int32_t h) {
  uint8_t frame[QXFF_FRAME_SIZE];
  Command(0x14, 0, frame);
  frame[2] = 20;
  frame[3] = 7;
  EXPECT_EQ(QXFF_OK, qxFF_WriteCommand(h, frame));
  Frame report{};
  EXPECT_EQ(QXFF_OK, ReadUntil(h, 0x94, report.data()));
  return report;
}

}  // namespace

TEST_F(Gateway, OpensByAddressSerialOrNameAndCarriesFrames) {
  StartGateway();
  for (std::string host : {sim_.address(), std::string("1234"), std::string("localhost")}) {
    int32_t error = -1;
    int32_t h = Open(Name(host, 1, 1), &error);
    ASSERT_NE(0, h) << host << " error " << error;
    EXPECT_EQ(QXFF_OK, error);
    uint8_t frame[QXFF_FRAME_SIZE];
    EXPECT_EQ(QXFF_NO_REPORT, qxFF_ReadReport(h, frame));
    Command(0x05, 0, frame);  // live list
    EXPECT_EQ(QXFF_OK, qxFF_WriteCommand(h, frame));
    uint8_t report[QXFF_FRAME_SIZE] = {};
    EXPECT_EQ(QXFF_OK, ReadUntil(h, 0x85, report));
    EXPECT_EQ(0x85, report[0]);
    EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
    EXPECT_EQ(QXFF_BAD_ARGUMENT, qxFF_ReadReport(h, frame));
  }
}

TEST_F(Gateway, ModuleTypesDecideWhichChannelsExist) {
  StartGateway();
  struct Case {
    std::string host;
    int module;
    int channel;
    int32_t error;
  } cases[] = {
      {"1234", 1, 4, QXFF_OK},
      {"1234", 2, 2, QXFF_OK},
      {"1234", 2, 3, QXFF_CHANNEL_NOT_SUPPORTED},
      {"1234", 4, 2, QXFF_CHANNEL_NOT_SUPPORTED},
      {"1234", 5, 1, QXFF_CHANNEL_NOT_SUPPORTED},
      {sim_.address(), 4, 1, QXFF_OK},
      {sim_.address(), 4, 2, QXFF_CHANNEL_NOT_SUPPORTED},  // the port reply says 'x'
      {sim_.address(), 5, 1, QXFF_CHANNEL_NOT_SUPPORTED},
      {"abcd", 1, 1, QXFF_OK},                  // lower case is a host name (loopback_resolver.cpp)
      {"ABCD", 1, 1, QXFF_NETWORK_FAILURE},     // upper case is a serial, and nobody answers to it
      {"nowhere", 1, 1, QXFF_NETWORK_FAILURE},  // a host name that resolves to nothing
      {"99", 1, 1, QXFF_NETWORK_FAILURE},       // a serial nobody answers to
  };
  for (const auto& c : cases) {
    int32_t error = -1;
    int32_t h = Open(Name(c.host, c.module, c.channel), &error);
    EXPECT_EQ(c.error, error) << c.host << " " << c.module << " " << c.channel;
    EXPECT_EQ(c.error == QXFF_OK, h != 0);
    if (h) qxFF_CloseDevice(h);
  }
}

TEST_F(Gateway, TheSameNameTwiceIsInUseAndAFailedOpenFreesItsSlot) {
  StartGateway();
  int32_t error = -1;
  int32_t first = Open(Name("1234", 1, 1), &error);
  ASSERT_NE(0, first);
  EXPECT_EQ(0, Open(Name("1234", 1, 1), &error));
  EXPECT_EQ(QXFF_IN_USE, error);
  EXPECT_EQ(0, Open(Name("1234", 5, 1), &error));
  int32_t second = Open(Name("1234", 1, 2), &error);
  EXPECT_EQ(first + 1, second);  // the failed open left the next slot free
  qxFF_CloseDevice(second);
  qxFF_CloseDevice(first);
  int32_t again = Open(Name("1234", 1, 1), &error);
  EXPECT_EQ(first, again);
  qxFF_CloseDevice(again);
}

namespace {

struct FaultCase {
  const char* fault;
  int32_t openError;     // result of the open
  int32_t requestError;  // result of the first command after a good open
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

class GatewayFaults : public Gateway, public ::testing::WithParamInterface<FaultCase> {};

}  // namespace

TEST_P(GatewayFaults, GiveTheirResultAndTheChannelRecovers) {
  const FaultCase& c = GetParam();
  StartGateway({"--fail", c.fault});
  int32_t error = -1;
  int32_t h = Open(Name("1234", 1, 1), &error);
  EXPECT_EQ(c.openError, error);
  if (!h) return;
  uint8_t frame[QXFF_FRAME_SIZE];
  Command(0x05, 0, frame);
  EXPECT_EQ(c.requestError, qxFF_WriteCommand(h, frame));
  // Every fault strikes once: the next exchange works on a fresh connection,
  // and nothing from the failed one reaches it.
  Command(0x05, 0, frame);
  EXPECT_EQ(QXFF_OK, qxFF_WriteCommand(h, frame));
  uint8_t report[QXFF_FRAME_SIZE] = {};
  EXPECT_EQ(QXFF_OK, ReadUntil(h, 0x85, report));
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
}

INSTANTIATE_TEST_SUITE_P(
    Trelbox, GatewayFaults,
    ::testing::Values(FaultCase{"wrong-sequence:A1:once", QXFF_OK, QXFF_NETWORK_FAILURE},
                      FaultCase{"wrong-module:A1:once", QXFF_OK, QXFF_NETWORK_FAILURE},
                      FaultCase{"bad-first-byte:A1:once", QXFF_OK, QXFF_NETWORK_FAILURE},
                      FaultCase{"long-payload:A1:once", QXFF_OK, QXFF_NETWORK_FAILURE},
                      FaultCase{"split:A1", QXFF_OK, QXFF_OK},
                      FaultCase{"no-reply:A1:once", QXFF_OK, QXFF_FAILURE},
                      FaultCase{"late-reply:A1:once", QXFF_OK, QXFF_FAILURE},
                      FaultCase{"drop-connection:A1:once", QXFF_OK, QXFF_NETWORK_FAILURE},
                      FaultCase{"refuse-handshake", QXFF_NETWORK_FAILURE, 0},
                      FaultCase{"silent-udp", QXFF_NETWORK_FAILURE, 0},
                      FaultCase{"short-ident", QXFF_NETWORK_FAILURE, 0},
                      FaultCase{"port-error", QXFF_NETWORK_FAILURE, 0},
                      FaultCase{"short-port-reply", QXFF_NETWORK_FAILURE, 0},
                      FaultCase{"long-verdict", QXFF_NETWORK_FAILURE, 0},  // not 17 from a shifted port reply
                      FaultCase{"no-reply:A0", QXFF_FAILURE, 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.fault;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(Gateway, ClosingWhileARequestIsInFlightEndsItAtOnce) {
  StartGateway({"--fail", "late-reply:A1"});
  int32_t error = -1;
  int32_t h = Open(Name("1234", 1, 1), &error);
  ASSERT_NE(0, h);
  std::atomic<int32_t> result{-1};
  std::thread caller([&] {
    uint8_t frame[QXFF_FRAME_SIZE];
    Command(0x05, 0, frame);
    result = qxFF_WriteCommand(h, frame);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
  caller.join();
  // Cut short by the close (16), or arriving after it (4): never a hang,
  // never freed memory, never a time-out (3).
  EXPECT_THAT(result.load(), ::testing::AnyOf(QXFF_NETWORK_FAILURE, QXFF_BAD_ARGUMENT));
}

// One close takes the channel; the others racing it get 4, as a later one does.
TEST_F(Gateway, ClosesRacingOnOneHandleCloseItOnce) {
  StartGateway();
  for (int round = 0; round < 20; ++round) {
    int32_t error = -1;
    int32_t h = Open(Name("1234", 1, 1), &error);
    ASSERT_NE(0, h) << "error " << error;
    EXPECT_EQ((std::vector<int32_t>{QXFF_OK, QXFF_BAD_ARGUMENT, QXFF_BAD_ARGUMENT}), drivertest::RaceCloses(h));
    EXPECT_EQ(QXFF_BAD_ARGUMENT, qxFF_CloseDevice(h));
  }
}

// Each open costs the simulator two connection threads; the ended ones are
// joined, so a long run does not keep their stacks (8 MiB each).
TEST_F(Gateway, TheSimulatorKeepsNoThreadOfAClosedConnection) {
  StartGateway();
  auto openAndClose = [&](int times) {
    for (int i = 0; i < times; ++i) {
      int32_t error = -1;
      int32_t h = Open(Name("1234", 1, 1), &error);
      ASSERT_NE(0, h) << "error " << error;
      ASSERT_EQ(QXFF_OK, qxFF_CloseDevice(h));
    }
  };
  openAndClose(10);
  const long before = sim_.Status("VmSize");
  ASSERT_GT(before, 0);
  openAndClose(200);
  EXPECT_LT(sim_.Status("VmSize") - before, 256 * 1024) << "kB; the threads of 200 opens kept would be 3 GiB";
  EXPECT_LE(sim_.Status("Threads"), 8);  // the serving thread and the connections still ending
}

TEST_F(Gateway, AHundredChannelsOpenAtOnceAndTheNextFindsNoHandle) {
  // Five gateways on their own loopback addresses, five four-channel modules each.
  std::vector<std::unique_ptr<TrelboxProcess>> gateways;
  std::string port = "0";
  for (int i = 1; i <= 5; ++i) {
    auto g = std::make_unique<TrelboxProcess>();
    std::string address = "127.0.0." + std::to_string(i + 10);
    ASSERT_TRUE(g->Start({"--address", address, "--udp-port", "0", "--tcp-port", port, "--modules", "{{{{{"}));
    port = std::to_string(g->tcpPort());  // one control port for all, as the driver has one
    gateways.push_back(std::move(g));
  }
  gateways[0]->Configure();
  std::vector<int32_t> handles;
  for (auto& g : gateways)
    for (int module = 1; module <= 5; ++module)
      for (int channel = 1; channel <= 4; ++channel) {
        int32_t error = -1;
        int32_t h = Open(Name(g->address(), module, channel), &error);
        ASSERT_NE(0, h) << g->address() << " " << module << " " << channel << " error " << error;
        handles.push_back(h);
      }
  int32_t error = -1;
  EXPECT_EQ(0, Open(Name("1234", 1, 1), &error));
  EXPECT_EQ(QXFF_NO_FREE_HANDLE, error);
  uint8_t frame[QXFF_FRAME_SIZE];
  Command(0x05, 0, frame);
  for (int32_t h : handles) EXPECT_EQ(QXFF_OK, qxFF_WriteCommand(h, frame));
  for (int32_t h : handles) EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
}

namespace {

class GatewayMessagesInPieces : public Gateway, public ::testing::WithParamInterface<const char*> {};

}  // namespace

// The gateway sends a message in two TCP segments with a pause between them;
// the driver waits for the rest and hands the frame over whole.
TEST_P(GatewayMessagesInPieces, ArriveWhole) {
  StartGateway({"--fail", GetParam()});
  int32_t error = -1;
  int32_t h = Open(Name("1234", 1, 1), &error);
  ASSERT_NE(0, h) << "error " << error;
  uint8_t frame[QXFF_FRAME_SIZE];
  LinkParameters(frame);
  EXPECT_EQ(QXFF_OK, qxFF_WriteCommand(h, frame));
  Frame linkConfirmation{};
  EXPECT_EQ(QXFF_OK, ReadUntil(h, 0x84, linkConfirmation.data()));
  EXPECT_EQ(Frame{0x84}, linkConfirmation);
  EXPECT_EQ(IdentifyConfirmationOfStation20(), IdentifyStation20(h));
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
}

INSTANTIATE_TEST_SUITE_P(Trelbox, GatewayMessagesInPieces,
                         ::testing::Values("split:A2",           // report header, then its 256 bytes
                                           "split-challenge",    // the handshake's 9 bytes
                                           "split-port-reply"),  // the control port's 4 bytes
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

namespace {

struct LostReportCase {
  const char* fault;
  int32_t result;
};

void PrintTo(const LostReportCase& c, std::ostream* os) { *os << c.fault; }

class GatewayLostReports : public Gateway, public ::testing::WithParamInterface<LostReportCase> {};

}  // namespace

// A report that is late, missing or malformed never reaches the caller's
// buffer, and the next exchange gets its own answer, not the old one.
TEST_P(GatewayLostReports, LeaveTheBufferAloneAndTheNextExchangeWorks) {
  const LostReportCase& c = GetParam();
  StartGateway({"--fail", c.fault});
  int32_t error = -1;
  int32_t h = Open(Name("1234", 1, 1), &error);
  ASSERT_NE(0, h) << "error " << error;
  uint8_t frame[QXFF_FRAME_SIZE];
  LinkParameters(frame);
  ASSERT_EQ(QXFF_OK, qxFF_WriteCommand(h, frame));  // leaves the 0x84 report waiting
  Frame pattern;
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(0xA5 ^ i);
  Frame report = pattern;
  EXPECT_EQ(c.result, qxFF_ReadReport(h, report.data()));
  EXPECT_EQ(pattern, report);
  EXPECT_EQ(IdentifyConfirmationOfStation20(), IdentifyStation20(h));
  EXPECT_EQ(pattern, report);
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
}

INSTANTIATE_TEST_SUITE_P(
    Trelbox, GatewayLostReports,
    ::testing::Values(LostReportCase{"late-reply:A2:once", QXFF_FAILURE},  // 256 bytes, six seconds late
                      LostReportCase{"no-reply:A2:once", QXFF_FAILURE},
                      LostReportCase{"drop-connection:A2:once", QXFF_NETWORK_FAILURE},
                      LostReportCase{"wrong-sequence:A2:once", QXFF_NETWORK_FAILURE},
                      LostReportCase{"long-payload:A2:once", QXFF_NETWORK_FAILURE}),
    [](const ::testing::TestParamInfo<LostReportCase>& info) {
      std::string name = info.param.fault;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// One caller waits for a reply the gateway holds back, a second waits for its
// turn; a close ends both with 16 at once. A 3 would mean a caller missed the
// close and sat out its 5000 ms time-out.
TEST_F(Gateway, ClosingEndsTheRequestInFlightAndTheOneWaitingItsTurn) {
  StartGateway({"--fail", "late-reply:A1"});
  int32_t error = -1;
  int32_t h = Open(Name("1234", 1, 1), &error);
  ASSERT_NE(0, h);
  auto write = [h] {
    uint8_t frame[QXFF_FRAME_SIZE];
    Command(0x05, 0, frame);
    return qxFF_WriteCommand(h, frame);
  };
  auto inFlight = std::async(std::launch::async, write);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto waiting = std::async(std::launch::async, write);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(QXFF_OK, qxFF_CloseDevice(h));
  // Only a guard against a hang: both end with the close, long before this.
  ASSERT_EQ(std::future_status::ready, inFlight.wait_for(std::chrono::seconds(60)));
  ASSERT_EQ(std::future_status::ready, waiting.wait_for(std::chrono::seconds(60)));
  // 4 when a caller came only after the close.
  EXPECT_THAT(inFlight.get(), ::testing::AnyOf(QXFF_NETWORK_FAILURE, QXFF_BAD_ARGUMENT));
  EXPECT_THAT(waiting.get(), ::testing::AnyOf(QXFF_NETWORK_FAILURE, QXFF_BAD_ARGUMENT));
}
