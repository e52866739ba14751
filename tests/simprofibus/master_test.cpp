// The simulated PROFIBUS master driver through its module's exports, loaded
// by name: initialisation and reset, every DP service with its confirmation
// and failures, the ring join, faults and the inspection exports; and its
// segment file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/threads.h"
#include "kernel/time.h"
#include "mbsim/DpSegment.h"
#include "support/mb_sim.h"
#include "support/named_pipe.h"
#include "support/temp_folder.h"

namespace {

using mbsim::Frame;

// Drives a simulated PROFIBUS master through its module's entry points: a device is initialised,
// request frames are written, and the confirmations are polled and compared by code and status.
// The tests on the fixture share this segment, so the addresses, ident numbers and delays they
// expect come from here. A channel takes bus parameters first and a mode after them; only then
// does it serve slaves. Reports are read in sequence, so one left unread would pass for the next
// confirmation. The last two tests need no loaded segment: they check module variants and the
// segment parser.
constexpr char kSegment[] =
    "# a board with two channels, a board in use elsewhere, a gateway module\n"
    "board device=3\n"
    "channel\n"
    "station address=2 type=master\n"
    "station address=5 type=slave ident=0x8052\n"
    "station address=7 type=slave ident=0x1234 diag-status=4\n"
    "station address=9 type=ready\n"
    "station address=126 type=slave ident=0x0A11\n"
    "station address=30 type=slave ident=0x0B22 locked=yes\n"
    "station address=40 type=slave ident=0x0C33 present=no\n"
    "channel joins=no\n"
    "board device=4 init=10\n"
    "module gateway=127.0.0.1 slot=3\n"
    "channel join-ms=150 join-polls=1\n";

class Master : public ::testing::Test {
 protected:
  // Loads the segment but initialises nothing, so that tests can also see the codes of a device
  // that is not ready. Load returns an error text, empty on success.
  void SetUp() override {
    ASSERT_TRUE(sim.ok());
    ASSERT_EQ("", sim.Load(kSegment));
  }

  uint8_t Init(uint8_t device) { return sim.InitDevice(device, bytes, words); }
  uint8_t Write(const Frame& request, uint8_t device = 3, uint8_t channel = 0) {
    Frame full = request;
    // The driver gets a bare pointer without a length, so the frame must have its full size. The
    // padding is zeros, which lets tests write short requests such as {kReadDiag, 0, 0, 5}.
    full.resize(dpf::kFrameSize);
    return sim.WriteCommand(device, channel, full.data());
  }
  // The next report, waited for up to `ms`; empty when none came.
  Frame Take(uint8_t device = 3, uint8_t channel = 0, DWORD ms = 1000) {
    Frame frame(dpf::kFrameSize);
    const DWORD start = GetTickCount();
    // Any result but 0 counts as nothing yet, so an error code also runs out the wait and ends in
    // an empty frame. The unsigned difference stays right when the tick counter wraps.
    while (sim.GetReport(device, channel, frame.data()) != 0) {
      if (GetTickCount() - start > ms) return {};
      Sleep(5);
    }
    return frame;
  }
  // Takes the next report as the confirmation whatever its code, so earlier reports must have been
  // read before.
  Frame Exchange(const Frame& request, uint8_t device = 3, uint8_t channel = 0) {
    EXPECT_EQ(0, Write(request, device, channel));
    return Take(device, channel);
  }
  // The defaults are accepted by the simulator; tests vary the station address or the baud rate
  // code to get a refusal.
  static Frame LoadBusPar(uint8_t station = 1, uint8_t baud = dpf::kBaud93k) {
    dpf::BusParams p;
    p.TSlot = 100;
    p.HSA = 126;
    p.StationAddr = station;
    p.BaudRate = baud;
    Frame frame(dpf::kFrameSize);
    dpf::PutLoadBusPar(frame.data(), p, "Nimbrel");
    return frame;
  }
  // The mode sits in byte 3, where slave requests carry the station address.
  static Frame SetMode(uint8_t mode) { return {dpf::kSetMode, 0, 0, mode}; }
  // Initialised, parameters loaded and in the ring (stop mode).
  void Online(uint8_t device = 3, uint8_t channel = 0) {
    // The order matters: a mode set before the parameters is confirmed with kNotInThisMode.
    ASSERT_EQ(0, Exchange(LoadBusPar(), device, channel)[dpf::kStatus]);
    ASSERT_EQ(0, Exchange(SetMode(dpf::kModeStop), device, channel)[dpf::kStatus]);
  }

  mbsim::TestMaster sim;
  // Four entries, as many as the channels a segment allows on one board.
  uint8_t bytes[4] = {19, 19, 19, 19};
  uint16_t words[4] = {2000, 2000, 2000, 2000};
};

TEST_F(Master, InitialisationAnswersReadyNotFoundInUseOrTheBoardsFault) {
  struct Case {
    uint8_t device;
    uint8_t result;
  } cases[] = {
      {3, 0},   // ready
      {3, 10},  // already initialised: in use
      {0, 9},   // no such board
      {4, 10},  // a board another program holds
  };
  // The rows run in order: the second one for device 3 gets 10 because the first initialised it.
  for (const Case& c : cases) EXPECT_EQ(c.result, Init(c.device)) << int(c.device);
  // A null array is refused with 1, and the device stays initialised.
  EXPECT_EQ(1, sim.InitDevice(3, nullptr, words));
  EXPECT_TRUE(sim.IsInitialised(3));
  // Reset makes it free again; a second reset finds nothing to reset.
  EXPECT_EQ(0, sim.ResetDevice(3, 0));
  EXPECT_EQ(9, sim.ResetDevice(3, 0));
  // Two calls but one reset: the refused one is not counted.
  EXPECT_EQ(1u, sim.Resets());
  EXPECT_EQ(0, Init(3));
}

TEST_F(Master, AGatewayModuleGetsItsDeviceNumberFromInitDynamic) {
  struct Case {
    const char* name;
    uint8_t result;
  } cases[] = {
      {"Trelbox 127.0.0.1 Module2", 9},   // an empty slot
      {"Trelbox 127.0.0.2 Module3", 9},   // another gateway
      {"Trelbox 127.0.0.1 Module3 ", 9},  // not the name's form
      {"Trelbox 127.0.0.1", 9},
      {"Trelbox 127.0.0.1 Module3", 0},
      {"Trelbox 127.0.0.1 Module3", 10},  // in use
  };
  for (const Case& c : cases) {
    // 255 marks the number as not written. Refused calls leave it alone, and the one that succeeds
    // gives 16, just above the board numbers 0..15 a segment can use.
    uint8_t device = 255;
    EXPECT_EQ(c.result, sim.InitDynamic(c.name, &device, bytes, words)) << c.name;
    EXPECT_EQ(c.result == 0 ? 16 : 255, device) << c.name;
  }
  EXPECT_EQ(0, Write(LoadBusPar(), 16, 0));
  EXPECT_EQ(dpf::kLoadBusParCon, Take(16, 0)[0]);
  EXPECT_EQ(0, sim.ResetDevice(16, 0));
  EXPECT_EQ(9, Write(LoadBusPar(), 16, 0));  // the number went with the reset
}

TEST_F(Master, RequestsToADeviceThatIsNotReadyOrAChannelItLacksFail) {
  uint8_t online = 0;
  Frame frame(dpf::kFrameSize);
  // Until the device is initialised, writing, reading and the online query agree on code 2.
  EXPECT_EQ(2, Write(LoadBusPar()));
  EXPECT_EQ(2, sim.GetReport(3, 0, frame.data()));
  EXPECT_EQ(2, sim.StationOnline(3, 0, &online));
  ASSERT_EQ(0, Init(3));
  // Board 3 has channels 0 and 1, so channel 2 gives 3, while a device number absent from the
  // segment gives 9.
  EXPECT_EQ(3, Write(LoadBusPar(), 3, 2));
  EXPECT_EQ(9, Write(LoadBusPar(), 5, 0));
  // 7 means ready but with no report waiting, so the request refused above left nothing in the
  // queue.
  EXPECT_EQ(7, sim.GetReport(3, 0, frame.data()));
  EXPECT_EQ(1, Write({dpf::kDpv1Request}));  // not served by this master
  EXPECT_EQ(1u, sim.Count(3, 0, dpf::kDpv1Request));  // recorded all the same
}

TEST_F(Master, EachServiceConfirmsWithItsCodeAndStatus) {
  ASSERT_EQ(0, Init(3));
  struct Case {
    const char* what;
    Frame request;
    uint8_t code;
    uint8_t status;
  };
  // Offline first, then online (stop mode), in this order.
  const Case offline[] = {
      {"set mode before parameters", SetMode(dpf::kModeStop), dpf::kSetModeCon, dpf::kNotInThisMode},
      {"slave parameters offline", {dpf::kSlaveParam, 0, 0, 5}, dpf::kSlaveParamCon, dpf::kNotInThisMode},
      {"diagnosis offline", {dpf::kReadDiag, 0, 0, 5}, dpf::kReadDiagCon, dpf::kNotInThisMode},
      {"43 offline", {dpf::kStartCyclic}, dpf::kStartCyclicCon, dpf::kNotInThisMode},
      {"own address above 125", LoadBusPar(126), dpf::kLoadBusParCon, dpf::kInvalidParameter},
      {"baud rate code 5", LoadBusPar(1, 5), dpf::kLoadBusParCon, dpf::kInvalidParameter},
      {"baud rate code 13", LoadBusPar(1, 13), dpf::kLoadBusParCon, dpf::kInvalidParameter},
      {"bus parameters", LoadBusPar(), dpf::kLoadBusParCon, dpf::kOk},
      {"unknown mode", SetMode(0x41), dpf::kSetModeCon, dpf::kInvalidParameter},
      {"stop", SetMode(dpf::kModeStop), dpf::kSetModeCon, dpf::kOk},
  };
  // Station 40 is in the segment but not present, and is answered like address 6, which does not
  // exist. Station 7 returns 4 because of its diag-status=4. Start cyclic is sent in clear mode,
  // and the channel goes back to stop before the diagnosis rows.
  const Case online[] = {
      {"bus parameters online", LoadBusPar(), dpf::kLoadBusParCon, dpf::kNotInThisMode},
      {"slave parameters", {dpf::kSlaveParam, 0, 0, 5}, dpf::kSlaveParamCon, dpf::kOk},
      {"closing pass", {dpf::kSlaveParam, 0, 0, 5, 0, 0, 0, 2}, dpf::kSlaveParamCon, dpf::kOk},
      {"parameters of a master", {dpf::kSlaveParam, 0, 0, 2}, dpf::kSlaveParamCon, dpf::kRefused},
      {"parameters of no station", {dpf::kSlaveParam, 0, 0, 6}, dpf::kSlaveParamCon, dpf::kNoStation},
      {"parameters of an absent station", {dpf::kSlaveParam, 0, 0, 40}, dpf::kSlaveParamCon, dpf::kNoStation},
      {"clear", SetMode(dpf::kModeClear), dpf::kSetModeCon, dpf::kOk},
      {"43", {dpf::kStartCyclic}, dpf::kStartCyclicCon, dpf::kOk},
      {"stop again", SetMode(dpf::kModeStop), dpf::kSetModeCon, dpf::kOk},
      {"diagnosis", {dpf::kReadDiag, 0, 0, 5}, dpf::kReadDiagCon, dpf::kOk},
      {"diagnosis of a faulty slave", {dpf::kReadDiag, 0, 0, 7}, dpf::kReadDiagCon, 4},
      {"diagnosis at 126", {dpf::kReadDiagHigh, 126}, dpf::kReadDiagHighCon, dpf::kOk},
      {"diagnosis of no station", {dpf::kReadDiag, 0, 0, 8}, dpf::kReadDiagCon, dpf::kNoStation},
  };
  for (const Case& c : offline) {
    const Frame reply = Exchange(c.request);
    ASSERT_FALSE(reply.empty()) << c.what;
    EXPECT_EQ(c.code, reply[0]) << c.what;
    EXPECT_EQ(c.status, reply[dpf::kStatus]) << c.what;
  }
  for (const Case& c : online) {
    Frame request = c.request;
    // Padded here as well as in Write, because byte 3 is compared below and a request such as
    // {kStartCyclic} has only one byte.
    request.resize(dpf::kFrameSize);
    const Frame reply = Exchange(request);
    ASSERT_FALSE(reply.empty()) << c.what;
    EXPECT_EQ(c.code, reply[0]) << c.what;
    EXPECT_EQ(c.status, reply[dpf::kStatus]) << c.what;
    // The confirmation repeats byte 3 of the request, be it a station or a mode. The request for
    // address 126 carries its station in byte 1, so 0 is expected for it here.
    EXPECT_EQ(request[3], reply[dpf::kStation]) << c.what;
  }
}

TEST_F(Master, TheDiagnosisCarriesTheStandardBytesWithTheIdentNumber) {
  ASSERT_EQ(0, Init(3));
  Online();
  const Frame reply = Exchange({dpf::kReadDiag, 0, 0, 5});
  EXPECT_EQ(6, reply[dpf::kDiagLength]);
  EXPECT_EQ(0x04, reply[9]);  // station status 2: bit 2 is always set
  // 1 is the default station address in LoadBusPar, which Online uses.
  EXPECT_EQ(1, reply[11]);    // the master that parameterised it
  // The ident number comes high byte first: 0x8052 for station 5 gives 0x80, then 0x52.
  EXPECT_EQ(0x80, reply[12]);
  EXPECT_EQ(0x52, reply[13]);
  const Frame high = Exchange({dpf::kReadDiagHigh, 126});
  // This confirmation has the address in byte 1, as its request does.
  EXPECT_EQ(126, high[1]);
  EXPECT_EQ(0x0A11, dpf::Word(&high[dpf::kIdentNumber]));
}

TEST_F(Master, TheLiveListListsThePresentStationsAndTheMasterInAddressOrder) {
  ASSERT_EQ(0, Init(3));
  // Offline the master is not in the ring.
  Frame reply = Exchange({dpf::kGetLiveList});
  EXPECT_EQ(dpf::kLiveListCon, reply[0]);
  // The length counts one byte plus two per entry, so 1 stands for an empty list.
  EXPECT_EQ(1, reply[dpf::kLiveListLength]);
  Online();
  reply = Exchange({dpf::kGetLiveList});
  std::vector<std::pair<int, int>> entries;
  for (auto e : dpf::LiveListEntries(reply.data())) entries.emplace_back(e.address, e.type);
  // The master itself is listed at address 1 with the same type as the other master at 2. Station
  // 40 is missing because it is not present.
  EXPECT_EQ((std::vector<std::pair<int, int>>{
                {1, 0x30}, {2, 0x30}, {5, 0}, {7, 0}, {9, 0x20}, {30, 0}, {126, 0}}),
            entries);
  // Seven entries: 1 + 2 * 7 = 15.
  EXPECT_EQ(15, reply[dpf::kLiveListLength]);
  // A station leaves and comes back.
  ASSERT_TRUE(sim.SetStationPresent(3, 0, 9, false));
  // One station goes and another comes, so the length stays at 15 and only the entries can show
  // the change.
  ASSERT_TRUE(sim.SetStationPresent(3, 0, 40, true));
  reply = Exchange({dpf::kGetLiveList});
  EXPECT_EQ(15, reply[dpf::kLiveListLength]);
  // Entries start at byte 2 and take two bytes each. In 1, 2, 5, 7, 30, 40, 126 the address 40 has
  // index 5, so it is at byte 12.
  EXPECT_EQ(40, reply[2 + 2 * 5]);
  // Offline again: out of the ring.
  ASSERT_EQ(0, Exchange(SetMode(dpf::kModeOffline))[dpf::kStatus]);
  EXPECT_EQ(1, Exchange({dpf::kGetLiveList})[dpf::kLiveListLength]);
}

TEST_F(Master, TheMasterJoinsTheRingLateOrNever) {
  uint8_t device = 255;
  ASSERT_EQ(0, sim.InitDynamic("Trelbox 127.0.0.1 Module3", &device, bytes, words));
  ASSERT_EQ(0, Init(3));
  // Preset to a value that is neither yes nor no, so a 0 afterwards must have been written by the
  // call.
  uint8_t online = 7;
  // The second channel of the board never joins.
  Online(3, 1);
  EXPECT_EQ(0, sim.StationOnline(3, 1, &online));
  EXPECT_EQ(0, online);
  // The mode was confirmed, yet the list is empty: a confirmed mode does not mean that the master
  // is in the ring.
  EXPECT_EQ(1, Exchange({dpf::kGetLiveList}, 3, 1)[dpf::kLiveListLength]);
  // The module's channel joins 150 ms after it went online, and not before
  // it was asked once: the first answer is "no" however slow the machine.
  const DWORD start = GetTickCount();
  Online(device, 0);
  EXPECT_EQ(0, sim.StationOnline(device, 0, &online));
  EXPECT_EQ(0, online);
  while (online == 0 && GetTickCount() - start < 2000) {
    Sleep(10);
    ASSERT_EQ(0, sim.StationOnline(device, 0, &online));
  }
  EXPECT_EQ(1, online);
  EXPECT_GE(GetTickCount() - start, 150u);
  // One call for the first "no" and at least one more for the "yes".
  EXPECT_GE(sim.OnlineCalls(device, 0), 2u);
  // The module's channel has no stations, so the master is the one entry: 1 + 2 = 3.
  EXPECT_EQ(3, Exchange({dpf::kGetLiveList}, device, 0)[dpf::kLiveListLength]);
}

TEST_F(Master, ChangeSlaveAddressMovesTheSlaveWhenItsIdentMatches) {
  ASSERT_EQ(0, Init(3));
  Online();
  // Builds a full-size request that moves a slave from one address to another if its ident number
  // matches; lock bars later changes.
  auto change = [](uint8_t from, uint8_t to, uint16_t ident, bool lock) {
    Frame frame(dpf::kFrameSize);
    dpf::PutChangeAddress(frame.data(), from, to, ident, lock);
    return frame;
  };
  struct Case {
    const char* what;
    Frame request;
    uint8_t status;
  } cases[] = {
      {"no station", change(6, 20, 0x8052, false), dpf::kNoStation},
      {"another ident", change(5, 20, 0x1234, false), dpf::kRefused},
      {"address taken", change(5, 7, 0x8052, false), dpf::kInvalidParameter},
      {"the master's address", change(5, 1, 0x8052, false), dpf::kInvalidParameter},
      {"above 125", change(5, 126, 0x8052, false), dpf::kInvalidParameter},
      {"a locked slave", change(30, 31, 0x0B22, false), dpf::kRefused},
      {"moved and locked", change(5, 20, 0x8052, true), dpf::kOk},
      {"locked now", change(20, 21, 0x8052, false), dpf::kRefused},
      {"from 126", change(126, 60, 0x0A11, false), dpf::kOk},
  };
  for (const Case& c : cases) {
    const Frame reply = Exchange(c.request);
    EXPECT_EQ(dpf::kChangeAddressCon, reply[0]) << c.what;
    EXPECT_EQ(c.status, reply[dpf::kStatus]) << c.what;
  }
  // The diagnosis proves the move: the slave answers at its new address and no longer at 5.
  EXPECT_EQ(dpf::kOk, Exchange({dpf::kReadDiag, 0, 0, 20})[dpf::kStatus]);
  EXPECT_EQ(dpf::kNoStation, Exchange({dpf::kReadDiag, 0, 0, 5})[dpf::kStatus]);
}

TEST_F(Master, FaultsDropDelayOrRefuseAConfirmation) {
  ASSERT_EQ(0, Init(3));
  // Dropped: the parameters are taken, nothing is confirmed.
  ASSERT_TRUE(sim.SetFault(3, 0, dpf::kLoadBusPar, true, 0, 0, 1));
  EXPECT_EQ(0, Write(LoadBusPar()));
  EXPECT_TRUE(Take(3, 0, 100).empty());
  // A mode is accepted only after bus parameters, so this shows that they took effect without a
  // confirmation.
  EXPECT_EQ(dpf::kOk, Exchange(SetMode(dpf::kModeStop))[dpf::kStatus]);
  // Refused: the mode stays.
  ASSERT_TRUE(sim.SetFault(3, 0, dpf::kSetMode, false, 0, 9, 1));
  EXPECT_EQ(9, Exchange(SetMode(dpf::kModeOffline))[dpf::kStatus]);
  // The full list shows that the master is still in the ring, so the refused change to offline had
  // no effect.
  EXPECT_EQ(15, Exchange({dpf::kGetLiveList})[dpf::kLiveListLength]);
  // A refused live list carries the status as its length.
  ASSERT_TRUE(sim.SetFault(3, 0, dpf::kGetLiveList, false, 0, 2, 1));
  EXPECT_EQ(2, Exchange({dpf::kGetLiveList})[dpf::kLiveListLength]);
  // Delayed: later reports overtake it.
  ASSERT_TRUE(sim.SetFault(3, 0, dpf::kStartCyclic, false, 200));
  const DWORD start = GetTickCount();
  EXPECT_EQ(0, Write({dpf::kStartCyclic}));
  EXPECT_EQ(dpf::kLiveListCon, Exchange({dpf::kGetLiveList})[0]);
  EXPECT_EQ(dpf::kStartCyclicCon, Take(3, 0, 2000)[0]);
  // The bound is below the 200 ms of the fault, which leaves room for coarse ticks.
  EXPECT_GE(GetTickCount() - start, 150u);
  ASSERT_TRUE(sim.ClearFault(3, 0, dpf::kStartCyclic));
  EXPECT_EQ(dpf::kStartCyclicCon, Exchange({dpf::kStartCyclic})[0]);
  // Board 3 has no channel 3, so there is nothing to set the fault on.
  EXPECT_FALSE(sim.SetFault(3, 3, dpf::kSetMode, true));
}

TEST_F(Master, TheInspectionExportsKeepEveryRequestInOrder) {
  ASSERT_EQ(0, Init(3));
  Online();
  Exchange({dpf::kReadDiag, 0, 0, 5});
  Exchange({dpf::kReadDiag, 0, 0, 7});
  // Online accounts for the first two codes. The requests are kept in the order sent, repeats
  // included.
  EXPECT_EQ((std::vector<int>{dpf::kLoadBusPar, dpf::kSetMode, dpf::kReadDiag, dpf::kReadDiag}), sim.Codes(3, 0));
  EXPECT_EQ(2u, sim.Count(3, 0, dpf::kReadDiag));
  // Of the two diagnosis requests the later one is returned, the one for station 7.
  EXPECT_EQ(7, sim.Last(3, 0, dpf::kReadDiag)[3]);
  EXPECT_TRUE(sim.Last(3, 0, dpf::kGetLiveList).empty());
  // The whole padded frame is recorded, so it can be compared with a newly built one.
  EXPECT_EQ(LoadBusPar(), sim.Last(3, 0, dpf::kLoadBusPar));
  // An injected report comes next.
  ASSERT_TRUE(sim.Inject(3, 0, {dpf::kIndication, 4}));
  const Frame injected = Take();
  ASSERT_FALSE(injected.empty());
  EXPECT_EQ(dpf::kIndication, injected[0]);
  EXPECT_EQ(4, injected[1]);
}

TEST(MasterVariants, EachVariantLacksItsOneEntryPoint) {
  {
    // The block ends this object's life before the second variant is loaded. A missing entry point
    // shows as a null pointer, while the module itself still loads.
    mbsim::TestMaster noDynamic(mbsim::kFolderWithoutInitDynamic);
    ASSERT_NE(nullptr, noDynamic.module());
    EXPECT_EQ(nullptr, noDynamic.InitDynamic);
    EXPECT_NE(nullptr, noDynamic.GetReport);
  }
  mbsim::TestMaster noReport(mbsim::kFolderWithoutGetReport);
  ASSERT_NE(nullptr, noReport.module());
  EXPECT_NE(nullptr, noReport.InitDynamic);
  EXPECT_EQ(nullptr, noReport.GetReport);
}

TEST(MasterSegment, EveryFaultIsReportedWithItsLine) {
  struct Case {
    const char* text;
    std::size_t line;
    const char* error;
  } cases[] = {
      {"board device=1\nchannel\nstation address=3 ident=0x10\n", 0, ""},
      {"channel\n", 1, "a channel before any board or module"},
      {"board device=1\nstation address=3\n", 2, "a station before any channel"},
      {"board device=16\n", 1, "is not a number in 0..15 for device"},
      {"board\n", 1, "device=... is missing"},
      {"board device=1\nboard device=1\n", 2, "a second board with device number 1"},
      {"module gateway=1.2.3 slot=1\n", 1, "is not a dotted IPv4 address"},
      {"module gateway=1.2.3.4 slot=0\n", 1, "slot is 1..8"},
      {"module gateway=1.2.3.4 slot=9\n", 1, "for slot"},
      {"module gateway=1.2.3.4 slot=1\nmodule gateway=1.2.3.4 slot=1\n", 2, "a second module in that slot"},
      {"board device=1\nchannel\nchannel\nchannel\nchannel\nchannel\n", 6, "more than 4 channels"},
      {"board device=1\nchannel joins=maybe\n", 2, "joins is yes or no"},
      {"board device=1\nchannel join-polls=1001\n", 2, "for join-polls"},
      {"board device=1\nchannel\nstation address=127\n", 3, "for address"},
      {"board device=1\nchannel\nstation address=3 type=king\n", 3, "type is slave, master"},
      {"board device=1\nchannel\nstation address=3\nstation address=3\n", 4, "a second station at address 3"},
      {"board device=1 colour=red\n", 1, "unknown key \"colour\" for board"},
      {"board device=1 device=2\n", 1, "given twice"},
      {"board extra device=1\n", 1, "unexpected word"},
      {"bus\n", 1, "unknown keyword \"bus\""},
      {"board device=\"1\n", 1, ""},  // the lexer's fault: an open quote
  };
  for (const Case& c : cases) {
    const qxmbsim::DpSegmentResult r = qxmbsim::ParseDpSegment(c.text);
    if (c.line == 0 && !*c.error) {
      EXPECT_TRUE(r.ok()) << c.text << r.Message();
      continue;
    }
    EXPECT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(c.line, r.line) << c.text;
    // An empty expected text is found in any message, so the row with the open quote checks just
    // the line.
    EXPECT_NE(std::string::npos, r.error.find(c.error)) << c.text << " -> " << r.error;
  }
  // A file that cannot be opened is reported through the result's message, like a fault in the
  // text.
  const auto missing = qxmbsim::LoadDpSegmentFile("/nonexistent/dp.seg");
  EXPECT_NE(std::string::npos, missing.Message().find("cannot open segment file"));
  // A named pipe is refused at once, as the FF segment reader refuses it.
  qxtest::TempFolder folder("qxtest-dpsegment");
  const std::string pipe = folder.Path("dp.seg");
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  std::string said;
  // Opening a pipe for reading normally blocks until a writer appears, so the load runs under a
  // helper that fails the test if it waits.
  ASSERT_TRUE(qxtest::EndsWithoutWaiting(pipe, [&] { said = qxmbsim::LoadDpSegmentFile(pipe).Message(); }));
  EXPECT_EQ("cannot open segment file \"" + pipe + "\": is a named pipe, not a file", said);
}

}  // namespace
