// The simulated master's DP-V1 acyclic access: connections per request
// slot, reads and writes of a PA device's directory, blocks and parameters
// with their write rules, WRITE_LOCKING and FACTORY_RESET, a DP/PA link
// with PA stations behind it, the faults per station, slot and index, and
// the export of the connections left open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/threads.h"
#include "kernel/time.h"
#include "mbsim/DpSegment.h"
#include "mbsim/PaDevice.h"
#include "support/mb_sim.h"

namespace {

using mbsim::Frame;
using qxmbsim::PaDevice;

constexpr char kPaSegment[] =
    "board device=3\n"
    "channel\n"
    "station address=4 type=slave ident=0x9700 pa=yes man-id=0x002A diagnosis=0x01000080\n"
    "station address=5 type=slave ident=0x8052\n"
    "pa address=8 ident=0x9701\n"
    "pa address=9 ident=0x9702 write-locking=0\n"
    "station address=7 type=slave ident=0x1234\n";

constexpr uint8_t kPb = PaDevice::kPhysicalIndex;
constexpr uint8_t kAi = PaDevice::kAnalogInputIndex;

class Dpv1 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.ok());
    ASSERT_EQ("", sim.Load(kPaSegment));
    uint8_t bytes[1] = {19};
    uint16_t words[1] = {2000};
    ASSERT_EQ(0, sim.InitDevice(3, bytes, words));
    Frame load(dpf::kFrameSize);
    dpf::BusParams p;
    p.TSlot = 100;
    p.HSA = 126;
    p.StationAddr = 1;
    p.BaudRate = dpf::kBaud93k;
    dpf::PutLoadBusPar(load.data(), p, "Nimbrel");
    ASSERT_EQ(0, Exchange(load)[dpf::kStatus]);
    ASSERT_EQ(0, Exchange({dpf::kSetMode, 0, 0, dpf::kModeStop})[dpf::kStatus]);
  }
  void TearDown() override { sim.ClearAcyclicFaults(3, 0); }

  uint8_t Write(const Frame& request) {
    Frame full = request;
    full.resize(dpf::kFrameSize);
    return sim.WriteCommand(3, 0, full.data());
  }
  Frame Take(DWORD ms = 1000) {
    Frame frame(dpf::kFrameSize);
    const DWORD start = GetTickCount();
    while (sim.GetReport(3, 0, frame.data()) != 0) {
      if (GetTickCount() - start > ms) return {};
      Sleep(2);
    }
    return frame;
  }
  Frame Exchange(const Frame& request) {
    EXPECT_EQ(0, Write(request));
    return Take();
  }
  Frame Initiate(uint8_t slot, uint8_t station, int behind = -1) {
    Frame f(dpf::kFrameSize);
    dpf::PutDpv1Initiate(f.data(), slot, station, behind >= 0, static_cast<uint8_t>(behind < 0 ? 0 : behind));
    return Exchange(f);
  }
  Frame Read(uint8_t slot, uint8_t dpSlot, uint8_t index, uint8_t length = 240) {
    Frame f(dpf::kFrameSize);
    dpf::PutDpv1Read(f.data(), slot, dpSlot, index, length);
    return Exchange(f);
  }
  Frame WriteParam(uint8_t slot, uint8_t dpSlot, uint8_t index, const Frame& data) {
    Frame f(dpf::kFrameSize);
    dpf::PutDpv1Write(f.data(), slot, dpSlot, index, data.data(), data.size());
    return Exchange(f);
  }
  void Abort(uint8_t slot) {
    Frame f(dpf::kFrameSize);
    dpf::PutDpv1Abort(f.data(), slot);
    EXPECT_EQ(0, Write(f));
  }
  static Frame Data(const Frame& answer) {
    return Frame(answer.begin() + dpf::kDpv1Data, answer.begin() + dpf::kDpv1Data + dpf::Dpv1DataLength(answer.data()));
  }
  static Frame Word(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

  mbsim::TestMaster sim;
};

TEST_F(Dpv1, InitiateReadWriteAndAbortRunOnTheirRequestSlot) {
  Frame ok = Initiate(2, 4);
  ASSERT_FALSE(ok.empty());
  EXPECT_EQ(dpf::kIndication, ok[0]);
  EXPECT_EQ(2, ok[dpf::kSlotNumber]);
  EXPECT_EQ(dpf::kDpv1Initiate, ok[dpf::kDpv1Function]);
  EXPECT_EQ(240, ok[dpf::kDpv1MaxLength]);
  EXPECT_EQ(0x9700, dpf::Word(&ok[dpf::kDpv1ProfileIdent]));
  EXPECT_EQ(1u, sim.OpenConnections(3, 0));

  // The directory header: 2 objects, 6 entries, the composite list from entry 1 with 3 entries.
  Frame header = Read(2, 1, 0);
  EXPECT_EQ(dpf::kDpv1Read, header[dpf::kDpv1Function]);
  EXPECT_EQ((Frame{0, 0, 0, 1, 0, 2, 0, 6, 0, 1, 0, 3}), Data(header));
  // The directory objects: the composite list, then one entry per block.
  EXPECT_EQ((Frame{1, 3, 0, 1, 2, 0, 0, 1, 2, 1, 0, 1, 1, kPb, 0, 26}), Data(Read(2, 1, 1)));
  EXPECT_EQ((Frame{1, PaDevice::kTransducerIndex, 0, 12, 1, kAi, 0, 36}), Data(Read(2, 1, 2)));
  // A block object: kind, parent class, class, the profile; a read is cut to its length.
  Frame object = Data(Read(2, 1, kAi, 20));
  ASSERT_EQ(20u, object.size());
  EXPECT_EQ(2, object[1]);
  EXPECT_EQ(1, object[2]);
  EXPECT_EQ(1, object[3]);
  EXPECT_EQ(0x4002, dpf::Word(&object[10]));
  EXPECT_EQ(36, dpf::Word(&object[15]));
  EXPECT_EQ(4u, Data(Read(2, 1, kAi, 4)).size());

  // A write shows in the next read and in the inspection.
  Frame tag(32, ' ');
  std::memcpy(tag.data(), "PT-101", 6);
  Frame written = WriteParam(2, 1, kAi + 2, tag);
  EXPECT_EQ(dpf::kDpv1Write, written[dpf::kDpv1Function]);
  EXPECT_EQ(32, written[dpf::kDpv1Length]);
  EXPECT_EQ(tag, Data(Read(2, 1, kAi + 2)));
  EXPECT_EQ(tag, sim.PaValue(3, 0, 4, -1, 1, kAi + 2));
  // A second connection on another slot; Abort closes each without an answer.
  EXPECT_EQ(dpf::kDpv1Initiate, Initiate(3, 4)[dpf::kDpv1Function]);
  EXPECT_EQ(2u, sim.OpenConnections(3, 0));
  Abort(2);
  Abort(3);
  EXPECT_TRUE(Take(100).empty());
  EXPECT_EQ(0u, sim.OpenConnections(3, 0));
}

TEST_F(Dpv1, RefusedRequestsAnswerNegativelyWithTheirErrorCode) {
  ASSERT_EQ(dpf::kDpv1Initiate, Initiate(1, 4)[dpf::kDpv1Function]);
  struct Case {
    const char* what;
    uint8_t function;  // 0x5E read, 0x5F write
    uint8_t slot;      // request slot
    uint8_t dpSlot;
    uint8_t index;
    Frame data;
    uint8_t error;
  } cases[] = {
      {"unknown index", 0x5E, 1, 1, 200, {}, 0xB0},
      {"unknown slot", 0x5E, 1, 2, 0, {}, 0xB2},
      {"no connection on that slot", 0x5E, 9, 1, 0, {}, 0xB5},
      {"read-only parameter", 0x5F, 1, 1, kPb + 8, Frame(16, ' '), 0xB6},
      {"the directory", 0x5F, 1, 1, 0, Frame(12, 0), 0xB6},
      {"wrong length", 0x5F, 1, 1, kAi + 4, Frame{1, 2}, 0xB1},
      {"fail-safe type 3", 0x5F, 1, 1, kAi + 17, Frame{3}, 0xB7},
      {"ident selector 4", 0x5F, 1, 1, kPb + 24, Frame{4}, 0xB7},
      {"target mode not permitted", 0x5F, 1, 1, kAi + 5, Frame{0x40}, 0xB7},
      {"two target modes", 0x5F, 1, 1, kAi + 5, Frame{0x18}, 0xB7},
      {"write locking 7", 0x5F, 1, 1, kPb + 18, Word(7), 0xB7},
      {"factory reset 5", 0x5F, 1, 1, kPb + 19, Word(5), 0xB7},
      {"scale with equal ends", 0x5F, 1, 1, kAi + 11, Frame(8, 0), 0xB7},
  };
  for (const Case& c : cases) {
    Frame answer = c.function == dpf::kDpv1Read ? Read(c.slot, c.dpSlot, c.index)
                                                : WriteParam(c.slot, c.dpSlot, c.index, c.data);
    ASSERT_FALSE(answer.empty()) << c.what;
    EXPECT_EQ(c.function | 0x80, answer[dpf::kDpv1Function]) << c.what;
    EXPECT_EQ(dpf::kDecodeDpv1, answer[dpf::kDpv1ErrorDecode]) << c.what;
    EXPECT_EQ(c.error, answer[dpf::kDpv1ErrorCode]) << c.what;
  }
  // Initiate: a slot already open, a station that is not there, a PA station not behind the link.
  EXPECT_EQ(0xB5, Initiate(1, 4)[dpf::kDpv1ErrorCode]);
  EXPECT_EQ(0xD7, Initiate(2, 50)[dpf::kDpv1Function]);
  EXPECT_EQ(0xD7, Initiate(2, 5, 20)[dpf::kDpv1Function]);
  EXPECT_EQ(1u, sim.OpenConnections(3, 0));
  // Going offline ends every connection.
  ASSERT_EQ(0, Exchange({dpf::kSetMode, 0, 0, dpf::kModeOffline})[dpf::kStatus]);
  EXPECT_EQ(0u, sim.OpenConnections(3, 0));
}

TEST_F(Dpv1, WriteLockingRefusesWritesUntilUnlockedAndFactoryResetRestoresOrMoves) {
  ASSERT_EQ(dpf::kDpv1Initiate, Initiate(1, 4)[dpf::kDpv1Function]);
  const Frame key{7};
  EXPECT_EQ(Word(2457), Data(Read(1, 1, kPb + 18)));  // the PA profile's "unlocked"
  ASSERT_EQ(dpf::kDpv1Write, WriteParam(1, 1, kAi + 4, key)[dpf::kDpv1Function]);
  ASSERT_EQ(dpf::kDpv1Write, WriteParam(1, 1, kPb + 18, Word(0))[dpf::kDpv1Function]);
  Frame refused = WriteParam(1, 1, kAi + 4, Frame{9});
  EXPECT_EQ(dpf::kDpv1WriteNegative, refused[dpf::kDpv1Function]);
  EXPECT_EQ(0xB6, refused[dpf::kDpv1ErrorCode]);
  EXPECT_EQ(dpf::kDpv1WriteNegative, WriteParam(1, 1, kPb + 19, Word(1))[dpf::kDpv1Function]);
  // 6976 unlocks as well.
  ASSERT_EQ(dpf::kDpv1Write, WriteParam(1, 1, kPb + 18, Word(6976))[dpf::kDpv1Function]);
  EXPECT_EQ(key, Data(Read(1, 1, kAi + 4)));
  // Reset parameters: everything back to its first value; a warm start is noted in the diagnosis.
  ASSERT_EQ(dpf::kDpv1Write, WriteParam(1, 1, kPb + 19, Word(1))[dpf::kDpv1Function]);
  EXPECT_EQ(Frame{0}, Data(Read(1, 1, kAi + 4)));
  EXPECT_EQ(Word(2457), Data(Read(1, 1, kPb + 18)));
  ASSERT_EQ(dpf::kDpv1Write, WriteParam(1, 1, kPb + 19, Word(2506))[dpf::kDpv1Function]);
  EXPECT_EQ((Frame{0x01, 0x08, 0x00, 0x80}), Data(Read(1, 1, kPb + 13)));
  // Reset the bus address: the station moves to 126 and its connection ends.
  ASSERT_EQ(dpf::kDpv1Write, WriteParam(1, 1, kPb + 19, Word(2712))[dpf::kDpv1Function]);
  EXPECT_EQ(0u, sim.OpenConnections(3, 0));
  Frame live = Exchange({dpf::kGetLiveList});
  bool at126 = false, at4 = false;
  for (const dpf::LiveStation& s : dpf::LiveListEntries(live.data())) {
    at126 |= s.address == 126;
    at4 |= s.address == 4;
  }
  EXPECT_TRUE(at126);
  EXPECT_FALSE(at4);
}

TEST_F(Dpv1, ADpPaLinkListsItsStationsAndReachesThemBehindIt) {
  ASSERT_EQ(dpf::kDpv1Initiate, Initiate(1, 5)[dpf::kDpv1Function]);
  EXPECT_EQ((Frame{8, 9}), Data(Read(1, 0, dpf::kLinkListIndex)));
  Frame record = Data(Read(1, 0, 9));
  ASSERT_EQ(6u, record.size());
  EXPECT_EQ(0x9702, dpf::Word(&record[dpf::kLinkStationIdent]));
  EXPECT_EQ(0xB0, Read(1, 0, 10)[dpf::kDpv1ErrorCode]);
  EXPECT_EQ(0xB6, WriteParam(1, 0, 8, Frame{1})[dpf::kDpv1ErrorCode]);
  Abort(1);
  // Behind the link: the PA station's own directory; station 9 is locked from the start.
  Frame behind = Initiate(2, 5, 9);
  ASSERT_EQ(dpf::kDpv1Initiate, behind[dpf::kDpv1Function]);
  EXPECT_EQ(6u, Data(Read(2, 1, 0))[7]);
  EXPECT_EQ(0xB6, WriteParam(2, 1, kAi + 4, Frame{1})[dpf::kDpv1ErrorCode]);
  EXPECT_EQ(Word(0), sim.PaValue(3, 0, 5, 9, 1, kPb + 18));
  // A DP slave without PA blocks has no acyclic data.
  ASSERT_EQ(dpf::kDpv1Initiate, Initiate(3, 7)[dpf::kDpv1Function]);
  EXPECT_EQ(0xB2, Read(3, 1, 0)[dpf::kDpv1ErrorCode]);
  Abort(2);
  Abort(3);
  EXPECT_EQ(0u, sim.OpenConnections(3, 0));
}

TEST_F(Dpv1, FaultsHitTheirStationSlotAndIndexOnly) {
  ASSERT_EQ(dpf::kDpv1Initiate, Initiate(1, 4)[dpf::kDpv1Function]);
  ASSERT_EQ(dpf::kDpv1Initiate, Initiate(2, 5, 8)[dpf::kDpv1Function]);
  // A negative answer for one index of one station, once.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, 1, kPb + 8, false, 0, 0xA0, -1, 1));
  EXPECT_EQ(dpf::kDpv1Read, Read(2, 1, kPb + 8)[dpf::kDpv1Function]);  // another station
  EXPECT_EQ(dpf::kDpv1Read, Read(1, 1, kPb + 9)[dpf::kDpv1Function]);  // another index
  EXPECT_EQ(0xA0, Read(1, 1, kPb + 8)[dpf::kDpv1ErrorCode]);
  EXPECT_EQ(dpf::kDpv1Read, Read(1, 1, kPb + 8)[dpf::kDpv1Function]);  // used up
  // A short answer for the station behind the link.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 5, 8, 0, 1, 0, false, 0, 0, 5));
  EXPECT_EQ(5u, Data(Read(2, 1, 0)).size());
  EXPECT_EQ(12u, Data(Read(1, 1, 0)).size());
  // A dropped answer: the write takes effect, nothing comes.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Write, -1, -1, true, 0, 0, -1, 1));
  Frame f(dpf::kFrameSize);
  const Frame key{3};
  dpf::PutDpv1Write(f.data(), 1, 1, kAi + 4, key.data(), 1);
  EXPECT_EQ(0, Write(f));
  EXPECT_TRUE(Take(100).empty());
  EXPECT_EQ(key, sim.PaValue(3, 0, 4, -1, 1, kAi + 4));
  // A delayed answer is overtaken by a later one.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 4, -1, dpf::kDpv1Read, 1, 0, false, 300, 0, -1, 1));
  dpf::PutDpv1Read(f.data(), 1, 1, 0, 240);
  EXPECT_EQ(0, Write(f));
  Frame later = Read(2, 1, 0);
  EXPECT_EQ(2, later[dpf::kSlotNumber]);
  Frame delayed = Take(2000);
  ASSERT_FALSE(delayed.empty());
  EXPECT_EQ(1, delayed[dpf::kSlotNumber]);
  // An Initiate refused by a fault opens nothing.
  ASSERT_TRUE(sim.AcyclicFault(3, 0, 7, -1, dpf::kDpv1Initiate, -1, -1, false, 0, 0xC2, -1, 1));
  EXPECT_EQ(0xC2, Initiate(3, 7)[dpf::kDpv1ErrorCode]);
  EXPECT_EQ(2u, sim.OpenConnections(3, 0));
  Abort(1);
  Abort(2);
}

TEST(PaSegment, PaKeysAndStationsBehindALinkAreChecked) {
  struct Case {
    const char* text;
    std::size_t line;
    const char* error;
  } cases[] = {
      {"board device=1\nchannel\nstation address=5 ident=0x8052\npa address=3\n", 0, ""},
      {"board device=1\nchannel\nstation address=4 pa=yes dir-pad=2 dir-objects=13 max-length=64\n", 0, ""},
      {"board device=1\nchannel\npa address=3\n", 3, "a PA station before any DP/PA link"},
      {"board device=1\nchannel\nstation address=5 ident=0x1234\npa address=3\n", 4, "no DP/PA link"},
      {"board device=1\nchannel\nstation address=5 ident=0x8052\npa address=3\npa address=3\n", 5,
       "a second PA station at address 3"},
      {"board device=1\nchannel\nstation address=4 pa=maybe\n", 3, "pa is yes or no"},
      {"board device=1\nchannel\nstation address=4 pa=yes max-length=241\n", 3, "for max-length"},
      {"board device=1\nchannel\nstation address=5 ident=0x8052\npa ident=1\n", 4, "address=... is missing"},
  };
  for (const Case& c : cases) {
    const qxmbsim::DpSegmentResult r = qxmbsim::ParseDpSegment(c.text);
    if (c.line == 0) {
      EXPECT_TRUE(r.ok()) << c.text << r.Message();
      continue;
    }
    EXPECT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(c.line, r.line) << c.text;
    EXPECT_NE(std::string::npos, r.error.find(c.error)) << c.text << " -> " << r.error;
  }
}

TEST(PaDeviceModel, PaddingAndAClaimedObjectCountShapeTheDirectory) {
  qxmbsim::PaDeviceDesc desc;
  desc.directoryPadding = 3;
  desc.directoryObjects = 13;
  PaDevice device(desc);
  const auto header = device.Read(1, 0, 240).data;
  ASSERT_EQ(12u, header.size());
  EXPECT_EQ(13, header[5]);
  EXPECT_EQ(6, header[7]);                              // the real entries
  // Four entries an object: two real and two padding ones, then the last padding one.
  EXPECT_EQ(16u, device.Read(1, 2, 240).data.size());
  EXPECT_EQ((std::vector<uint8_t>(4, 0)), device.Read(1, 3, 240).data);
  EXPECT_EQ(0xB0, device.Read(1, 4, 240).error);  // the objects the header claims beyond the real ones
}

}  // namespace
