// Link parameters (0x04/0x84), the live list (0x05/0x85) and the unsolicited
// live-list changes (0x46).
#include "SimTestSupport.h"

namespace qxsim::test {
namespace {

class LinkTest : public SimFixture {
 protected:
  void SetUp() override { Load(); }
};

// A report carries nothing outside the bytes its layout names.
void ExpectZeroFrom(const Frame& f, std::size_t from) {
  for (std::size_t i = from; i < f.size(); ++i) ASSERT_EQ(0, f[i]) << "byte " << i;
}

TEST_F(LinkTest, LinkParametersAreConfirmedOrRefused) {
  struct Case {
    const char* name;
    Frame command;
    uint8_t status;
    bool online;
  } cases[] = {
      {"default address 18", LinkParameters(18), 0, true},
      {"address 0 takes the interface off the link", LinkParameters(0), 0, false},
      {"reserved address 15", LinkParameters(15), 4, false},
      {"default address 248", LinkParameters(248), 4, false},
      {"address held by a station", LinkParameters(20), 4, false},
      {"slot time 0", [] { Frame f = LinkParameters(18); PutU16(&f[19], 0); return f; }(), 4, false},
      {"response delay 12", [] { Frame f = LinkParameters(18); f[22] = 12; return f; }(), 4, false},
  };
  for (const auto& c : cases) {
    Load();
    Frame reply = Exchange(c.command);
    EXPECT_EQ(0x84, reply[0]) << c.name;
    EXPECT_EQ(c.status, reply[1]) << c.name;
    ExpectZeroFrom(reply, 2);
    EXPECT_EQ(c.online, core->Interface().online) << c.name;
  }
}

TEST_F(LinkTest, KeepsTheFieldsOfTheLinkParameters) {
  Frame f = LinkParameters(18, 60, 100);
  PutU16(&f[3], 0x1234);
  PutU16(&f[5], 0x2345);
  PutU16(&f[7], 0x3456);
  PutU16(&f[13], 0x4567);
  PutU16(&f[15], 0x0567);
  PutU16(&f[17], 0x6789);
  PutU16(&f[19], 0x0ABC);
  f[22] = 7;
  f[26] = 0x21;
  Exchange(f);
  const auto link = core->Interface().link;
  EXPECT_EQ(18, link.address);
  EXPECT_EQ(0x1234, link.defMinTokenDelegTime);
  EXPECT_EQ(0x2345, link.defTokenHoldTime);
  EXPECT_EQ(0x3456, link.targetTokenRotTime);
  EXPECT_EQ(0x4567, link.timeDistributionPeriod);
  EXPECT_EQ(0x0567, link.maxInactToClaimLas);
  EXPECT_EQ(0x6789, link.lasDistPeriod);
  EXPECT_EQ(0x0ABC, link.slotTime);
  EXPECT_EQ(7, link.maxRespDelay);
  EXPECT_EQ(60, link.firstUnpolledNode);
  EXPECT_EQ(0x21, link.minInterPduDelay);
  EXPECT_EQ(100, link.numUnpolledNodes);
}

TEST_F(LinkTest, GoingOnlineAnnouncesEveryLiveStationByAddress) {
  Send(LinkParameters(18));
  auto reports = Drain();
  ASSERT_EQ(5u, reports.size());
  EXPECT_EQ(0x84, reports[0][0]);
  const uint8_t expected[] = {18, 20, 248, 249};  // the interface's own node first by address
  for (std::size_t i = 0; i < 4; ++i) {
    const Frame& r = reports[i + 1];
    EXPECT_EQ(0x46, r[0]);
    EXPECT_EQ(0, r[1] | r[2] | r[3]);
    EXPECT_EQ(expected[i], r[4]);
    EXPECT_EQ(kStationAppeared, r[5]);
    ExpectZeroFrom(r, 6);
  }
}

TEST_F(LinkTest, LiveListBitmapLeavesTheUnpolledRangeOut) {
  GoOnline(18);
  Frame reply = Exchange(Command(kGetLiveList));
  EXPECT_EQ(0x85, reply[0]);
  EXPECT_EQ(0, reply[1]);
  EXPECT_EQ(40, reply[5]);
  EXPECT_EQ(180, reply[6]);
  // 255..220 are bits 0..35, 39..16 bits 36..59: 249 and 248 are bits 6 and 7,
  // 20 is bit 55, the interface's own 18 bit 57.
  EXPECT_EQ(0x03, reply[7]);
  for (int i = 8; i <= 12; ++i) EXPECT_EQ(0, reply[i]) << i;
  EXPECT_EQ(0x01, reply[13]);
  EXPECT_EQ(0x40, reply[14]);
  ExpectZeroFrom(reply, 15);
}

TEST_F(LinkTest, LiveListBitmapFollowsTheUnpolledRange) {
  struct Case {
    uint8_t first, count;
    std::size_t bytes;  // of the bitmap: one bit per polled address
    int live;           // stations 18 (the interface), 20, 248 and 249 where polled
  } cases[] = {{40, 180, 8, 4}, {16, 0, 30, 4}, {200, 100, 23, 2}, {0, 0, 30, 4}, {19, 2, 30, 3}};
  for (const auto& c : cases) {
    Load();
    Send(LinkParameters(18, c.first, c.count));
    Drain();
    Frame reply = Exchange(Command(kGetLiveList));
    ExpectZeroFrom(reply, 7 + c.bytes);
    int bits = 0;
    for (std::size_t i = 7; i < 7 + c.bytes; ++i) bits += __builtin_popcount(reply[i]);
    EXPECT_EQ(c.live, bits) << int(c.first) << "/" << int(c.count);
  }
}

TEST_F(LinkTest, LiveListIsBusyOnDemandAndOfflineBeforeLinkParameters) {
  EXPECT_EQ(kStatusOffline, Exchange(Command(kGetLiveList))[1]);
  GoOnline();
  core->Faults().SetForCode(kGetLiveList, Fault{.status = kStatusBusy, .remaining = 1});
  Frame busy = Exchange(Command(kGetLiveList));
  EXPECT_EQ(0x85, busy[0]);
  EXPECT_EQ(kStatusBusy, busy[1]);
  ExpectZeroFrom(busy, 2);
  EXPECT_EQ(0, Exchange(Command(kGetLiveList))[1]);
}

TEST_F(LinkTest, StationsLeavingAndReturningAreIndicated) {
  GoOnline();
  ASSERT_TRUE(core->SetStationPresent("DEV-PT-101", false, now));
  Frame left = Next();
  EXPECT_EQ(0x46, left[0]);
  EXPECT_EQ(20, left[4]);
  EXPECT_EQ(0, left[5]);
  EXPECT_FALSE(core->StationById("DEV-PT-101", now)->live);
  EXPECT_EQ(kStatusNoResponse, Exchange(Identify(20, 5))[1]);
  ASSERT_TRUE(core->SetStationPresent("DEV-PT-101", true, now));
  Frame back = Next();
  EXPECT_EQ(20, back[4]);
  EXPECT_EQ(kStationAppeared, back[5]);
  EXPECT_FALSE(core->SetStationPresent("NO-SUCH-DEVICE", false, now));
}

TEST_F(LinkTest, ChangingTheUnpolledRangeIndicatesStationsNowOutOfReach) {
  GoOnline();
  Send(LinkParameters(18, 20, 10));
  auto reports = Drain();
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ(0x84, reports[0][0]);
  EXPECT_EQ(0x46, reports[1][0]);
  EXPECT_EQ(20, reports[1][4]);
  EXPECT_EQ(0, reports[1][5]);
  EXPECT_EQ(kStatusNoResponse, Exchange(Identify(20, 1))[1]);
}

TEST_F(LinkTest, OfflineInterfaceTellsNothingAndAnnouncesAgainWhenBack) {
  GoOnline();
  Open(3, 20, 0xF8);
  Send(LinkParameters(0));
  auto reports = Drain();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(0u, core->OpenAssociations());
  EXPECT_EQ(kStatusOffline, Exchange(Identify(20, 1))[1]);
  Send(LinkParameters(17));
  EXPECT_EQ(5u, Drain().size());
}

TEST_F(LinkTest, NewStationAppears) {
  GoOnline();
  StationDescription s;
  s.address = 250;
  s.deviceId = "DEV-LATE";
  std::string error;
  ASSERT_TRUE(core->AddStation(s, now, &error)) << error;
  Frame r = Next();
  EXPECT_EQ(250, r[4]);
  EXPECT_EQ(kStationAppeared, r[5]);
  s.address = 251;
  EXPECT_FALSE(core->AddStation(s, now, &error));
  EXPECT_NE(std::string::npos, error.find("DEV-LATE"));
}

// A restart (the firmware loaded again at an open) forgets the interface's
// own state, so the next host hears of every station again and may use
// every CR number; the stations keep what was written to them.
TEST_F(LinkTest, RestartForgetsTheInterfaceButNotTheStations) {
  GoOnline(18);
  Open(3, 20, 0x20);
  Bytes tag(32, ' ');
  tag[0] = 'X';
  ASSERT_EQ(0, Fms(3, WriteSubPdu(300, 1, tag))[1]);
  Send(Identify(20, 1));
  core->Restart();
  EXPECT_FALSE(core->Interface().online);
  EXPECT_EQ(0u, core->OpenAssociations());
  EXPECT_EQ(0u, core->QueuedReports()) << "the identify reply of the old session is gone";
  Send(LinkParameters(18));
  auto reports = Drain();
  ASSERT_EQ(5u, reports.size()) << "0x84 and every live station again";
  EXPECT_EQ(0x84, reports[0][0]);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_EQ(kStationAppeared, reports[i][5]);
  Open(3, 20, 0x20);
  const Bytes block = ReadValue(3, 300);
  ASSERT_GE(block.size(), 32u);
  EXPECT_EQ(tag, Bytes(block.begin(), block.begin() + 32));
}

}  // namespace
}  // namespace qxsim::test
