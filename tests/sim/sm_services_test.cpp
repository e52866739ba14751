// System-management commands 0x11, 0x12, 0x13, 0x14, 0x16 and their
// confirmations, alone and in the sequences the channel and the browser run.
#include "SimTestSupport.h"

namespace qxsim::test {
namespace {

class SmTest : public SimFixture {
 protected:
  void SetUp() override {
    Load();
    GoOnline(18);
  }
};

std::string Field(const Frame& f, std::size_t at) { return std::string(f.begin() + at, f.begin() + at + 32); }
std::string Blanks(std::string text) { return text.append(32 - text.size(), ' '); }

TEST_F(SmTest, EveryCommandIsConfirmedWithItsCodeNodeAndReference) {
  struct Case {
    const char* name;
    Frame command;
    uint8_t status;
    uint8_t result;
  } cases[] = {
      {"set PD tag on a fresh station", SetPdTag(248, 7, "NEW-1", "DEV-NEW", 0x00), 0, 0},
      {"clear PD tag at a default address", SetPdTag(249, 7, "LT-105", "DEV-LT-105", 0xFF), 0, 0},
      {"clear PD tag of an operational station", SetPdTag(20, 7, "PT-101", "DEV-PT-101", 0xFF), 14, 1},
      {"set PD tag where one is set", SetPdTag(249, 7, "X", "DEV-LT-105", 0x00), 14, 1},
      {"set PD tag with another device id", SetPdTag(248, 7, "NEW-1", "DEV-OTHER", 0x00), 14, 2},
      {"clear PD tag naming another tag", SetPdTag(249, 7, "LT-999", "DEV-LT-105", 0xFF), 14, 2},
      {"set a blank PD tag", SetPdTag(248, 7, "", "DEV-NEW", 0x00), 14, 2},
      {"set PD tag with flag 7", SetPdTag(248, 7, "NEW-1", "DEV-NEW", 7), 4, 0},
      {"set address", SetAddress(33, 249, 9, "LT-105", "DEV-LT-105"), 0, 0},
      {"set address of an operational station", SetAddress(33, 20, 9, "PT-101", "DEV-PT-101"), 14, 1},
      {"set address of a station without PD tag", SetAddress(33, 248, 9, "", "DEV-NEW"), 14, 1},
      {"set address to an address in use", SetAddress(20, 249, 9, "LT-105", "DEV-LT-105"), 14, 2},
      {"set address to the interface's own", SetAddress(18, 249, 9, "LT-105", "DEV-LT-105"), 14, 2},
      {"set address to 15", SetAddress(15, 249, 9, "LT-105", "DEV-LT-105"), 14, 2},
      {"set address to a default address", SetAddress(250, 249, 9, "LT-105", "DEV-LT-105"), 14, 2},
      {"set address naming another tag", SetAddress(33, 249, 9, "LT-1", "DEV-LT-105"), 14, 2},
      {"clear address", ClearAddress(20, 11, "PT-101", "DEV-PT-101"), 0, 0},
      {"clear address at a default address", ClearAddress(249, 11, "LT-105", "DEV-LT-105"), 14, 1},
      {"clear address with another device id", ClearAddress(20, 11, "PT-101", "DEV-X"), 14, 2},
      {"clear address of the interface", ClearAddress(18, 11, "qxFF USB SIM", "x"), 14, 2},
      {"clear address where nobody is", ClearAddress(30, 11, "PT-101", "DEV-PT-101"), 21, 0},
      {"enable node", EnableNode(20, 254), 0, 0},
      {"enable node with other constants", [] { Frame f = EnableNode(20, 1); f[5] = 0; return f; }(), 4, 0},
      {"enable node where nobody is", EnableNode(31, 1), 21, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    Frame reply = Exchange(c.command);
    EXPECT_EQ(c.command[0] + 0x80, reply[0]) << c.name;
    EXPECT_EQ(c.status, reply[1]) << c.name;
    EXPECT_EQ(c.command[2], reply[2]) << c.name;
    EXPECT_EQ(c.command[3], reply[3]) << c.name;
    EXPECT_EQ(c.result, reply[4]) << c.name;
    for (std::size_t i = 5; i < reply.size(); ++i) ASSERT_EQ(0, reply[i]) << c.name << " byte " << i;
  }
}

TEST_F(SmTest, IdentifyAnswersWithBlankPaddedTagAndDeviceId) {
  struct Case {
    uint8_t node;
    uint8_t status;
    std::string tag, id;
  } cases[] = {
      {20, 0, "PT-101", "DEV-PT-101"},
      {248, 0, "", "DEV-NEW"},
      {18, 0, "qxFF USB SIM", "Velkor Technologies - qxFF USB 1"},
      {30, kStatusNoResponse, "", ""},
  };
  for (const auto& c : cases) {
    Frame reply = Exchange(Identify(c.node, 0x42));
    EXPECT_EQ(0x94, reply[0]);
    EXPECT_EQ(c.status, reply[1]) << int(c.node);
    EXPECT_EQ(c.node, reply[2]);
    EXPECT_EQ(0x42, reply[3]);
    if (c.status != 0) continue;
    EXPECT_EQ(Blanks(c.tag), Field(reply, 4));
    EXPECT_EQ(Blanks(c.id), Field(reply, 36));
    for (std::size_t i = 68; i < reply.size(); ++i) ASSERT_EQ(0, reply[i]);
  }
}

TEST_F(SmTest, CommandsFailWhileTheInterfaceIsOffline) {
  Load();
  for (const Frame& f : {Identify(20, 1), EnableNode(20, 1), ClearAddress(20, 1, "PT-101", "DEV-PT-101")})
    EXPECT_EQ(kStatusOffline, Exchange(f)[1]);
}

// The channel's SetAddress: enable, clear, wait for the station at a default
// address, set the new address, wait for it there, enable. Its texts are NUL-padded.
TEST_F(SmTest, ChannelMovesAStationThroughTheDefaultAddress) {
  Load(std::string("interface rejoin-ms=100\n").append(kTestSegment));
  GoOnline(18);
  EXPECT_EQ(0, Exchange(EnableNode(20, 2))[1]);
  Frame cleared = Exchange(ClearAddress(20, 3, "PT-101", "DEV-PT-101", 0x00));
  EXPECT_EQ(0x93, cleared[0]);
  EXPECT_EQ(0, cleared[1] | cleared[4]);
  Frame left = Next();
  EXPECT_EQ(0x46, left[0]);
  EXPECT_EQ(20, left[4]);
  EXPECT_EQ(0, left[5]);
  EXPECT_TRUE(Drain().empty()) << "the station needs 100 ms to come back";
  EXPECT_EQ(kStatusNoResponse, Exchange(Identify(250, 4))[1]);
  EXPECT_EQ(SimTime(100ms), core->NextReportDue(now));

  now += SimTime(100ms);
  Frame back = Next();
  EXPECT_EQ(250, back[4]) << "248 and 249 are taken";
  EXPECT_EQ(kStationAppeared, back[5]);
  Frame id = Exchange(Identify(250, 5));
  EXPECT_EQ(Blanks("PT-101"), Field(id, 4));
  EXPECT_EQ(SmState::Initialized, core->StationById("DEV-PT-101", now)->state);

  Frame set = Exchange(SetAddress(33, 250, 6, "PT-101", "DEV-PT-101", 0x00));
  EXPECT_EQ(0x92, set[0]);
  EXPECT_EQ(0, set[1] | set[4]);
  EXPECT_EQ(250, set[2]);
  EXPECT_EQ(250, Next()[4]);
  now += SimTime(100ms);
  Frame arrived = Next();
  EXPECT_EQ(33, arrived[4]);
  EXPECT_EQ(kStationAppeared, arrived[5]);
  EXPECT_EQ(0, Exchange(EnableNode(33, 7))[1]);
  auto station = core->StationById("DEV-PT-101", now);
  EXPECT_EQ(33, station->address);
  EXPECT_EQ(SmState::Operational, station->state);
  EXPECT_TRUE(station->enabled);
}

// The browser's Change PD-Tag: clear with the current tag (flag 0xFF), then
// set the new one (flag 0x00), blank-padded; only at a default address.
TEST_F(SmTest, BrowserChangesThePdTagByClearingFirst) {
  Frame cleared = Exchange(SetPdTag(249, 1, "LT-105", "DEV-LT-105", 0xFF));
  EXPECT_EQ(0x91, cleared[0]);
  EXPECT_EQ(0, cleared[1] | cleared[4]);
  EXPECT_EQ(Blanks(""), Field(Exchange(Identify(249, 2)), 4));
  EXPECT_EQ(SmState::Uninitialized, core->StationById("DEV-LT-105", now)->state);
  Frame set = Exchange(SetPdTag(249, 3, "LT-205", "DEV-LT-105", 0x00));
  EXPECT_EQ(0, set[1] | set[4]);
  EXPECT_EQ(Blanks("LT-205"), Field(Exchange(Identify(249, 4)), 4));
  EXPECT_EQ(SmState::Initialized, core->StationById("DEV-LT-105", now)->state);
  EXPECT_TRUE(Drain().empty()) << "a PD tag change does not touch the live list";
}

// The browser commissions a fresh device: PD tag, then an address; the
// station answers at once when the segment has no rejoin delay.
TEST_F(SmTest, BrowserCommissionsAFreshStation) {
  EXPECT_EQ(0, Exchange(SetPdTag(248, 1, "NEW-1", "DEV-NEW", 0x00))[1]);
  EXPECT_EQ(0, Exchange(SetAddress(40, 248, 2, "NEW-1", "DEV-NEW", ' '))[1]);
  auto changes = Drain();
  ASSERT_EQ(1u, changes.size()) << "40 lies in the unpolled range: the station only leaves";
  EXPECT_EQ(248, changes[0][4]);
  EXPECT_EQ(0, changes[0][5]);
  EXPECT_EQ(40, core->StationById("DEV-NEW", now)->address);
  EXPECT_FALSE(core->StationById("DEV-NEW", now)->live);
  EXPECT_EQ(0, Exchange(SetPdTag(249, 3, "LT-105", "DEV-LT-105", 0xFF))[1]);
  EXPECT_EQ(0, Exchange(SetPdTag(249, 4, "LT-7", "DEV-LT-105", 0x00))[1]);
  EXPECT_EQ(0, Exchange(SetAddress(39, 249, 5, "LT-7", "DEV-LT-105", ' '))[1]);
  changes = Drain();
  ASSERT_EQ(2u, changes.size());
  EXPECT_EQ(249, changes[0][4]);
  EXPECT_EQ(0, changes[0][5]);
  EXPECT_EQ(39, changes[1][4]);
  EXPECT_EQ(kStationAppeared, changes[1][5]);
}

TEST_F(SmTest, ClearAddressNeedsAFreeDefaultAddress) {
  Load(R"(
station address=20 tag="A" id="A"
station address=21 tag="B" id="B"
station address=248 id="C"
station address=249 id="D"
station address=250 id="E"
)");
  GoOnline(18);
  EXPECT_EQ(0, Exchange(ClearAddress(20, 1, "A", "A"))[1]);
  EXPECT_EQ(251, core->StationById("A", now)->address);
  EXPECT_EQ(2u, Drain().size());
  Frame refused = Exchange(ClearAddress(21, 2, "B", "B"));
  EXPECT_EQ(14, refused[1]);
  EXPECT_EQ(2, refused[4]);
}

}  // namespace
}  // namespace qxsim::test
