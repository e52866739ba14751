// Failure modes: dropped, late, doubled and refused replies per command code
// or per station, stations leaving, the interface vanishing, and the frames
// a test puts in itself.
#include "SimTestSupport.h"

namespace qxsim::test {
namespace {

class FaultTest : public SimFixture {
 protected:
  void SetUp() override {
    Load();
    GoOnline(18);
  }
  std::size_t Pending() { return Drain().size(); }
};

TEST_F(FaultTest, DroppedReplyLeavesTheCommandDone) {
  core->Faults().SetForCode(kFmsConnect, Fault{.drop = true, .remaining = 1});
  Send(Connect(4, 20, 0xF8));
  EXPECT_EQ(0u, Pending());
  EXPECT_EQ(1u, core->OpenAssociations()) << "the association was opened, only its 0xA9 was lost";
  EXPECT_EQ(kStatusCrInUse, Exchange(Connect(4, 20, 0xF8))[1]) << "the fault was used up";
}

TEST_F(FaultTest, LateReplyBecomesAvailableAtItsTimeAndIsOvertaken) {
  core->Faults().SetForCode(kSmIdentify, Fault{.delay = SimTime(250ms)});
  Send(Identify(20, 1));
  Send(EnableNode(20, 2));
  Frame first = Next();
  EXPECT_EQ(0x96, first[0]) << "the enable confirmation overtakes the late identify";
  EXPECT_EQ(0u, Pending());
  EXPECT_EQ(SimTime(250ms), core->NextReportDue(now));
  now += SimTime(249ms);
  EXPECT_EQ(0u, Pending());
  now += SimTime(1ms);
  Frame late = Next();
  EXPECT_EQ(0x94, late[0]);
  EXPECT_EQ(1, late[3]);
}

TEST_F(FaultTest, RefusalWithAStatusChangesNothing) {
  struct Case {
    Frame command;
    uint8_t status;
    std::size_t echoAt;  // the byte that still carries the reference
  } cases[] = {
      {LinkParameters(19), 9, 0},
      {Command(kGetLiveList), 17, 0},
      {ClearAddress(20, 0x33, "PT-101", "DEV-PT-101"), 30, 3},
      {Connect(6, 20, 0xF8), 31, 2},
      {Connect(6, 20, 0xF8, true), 32, 2},
  };
  for (const auto& c : cases) {
    SetUp();
    core->Faults().SetForCode(c.command[0], Fault{.status = c.status});
    Frame reply = Exchange(c.command);
    EXPECT_EQ(c.command[0] + 0x80, reply[0]);
    EXPECT_EQ(c.status, reply[1]);
    if (c.echoAt != 0) {
      EXPECT_EQ(c.echoAt == 3 ? 0x33 : 6, reply[c.echoAt]);
    }
    EXPECT_EQ(0u, Pending()) << "no live-list change follows a refused command";
    EXPECT_EQ(18, core->Interface().link.address);
    EXPECT_EQ(20, core->StationById("DEV-PT-101", now)->address);
    EXPECT_EQ(0u, core->OpenAssociations());
  }
}

TEST_F(FaultTest, StationFaultsReachEverythingAddressedToThatStation) {
  Open(2, 20, 0xF8);
  Open(3, 249, 0xF8);
  core->Faults().SetForStation(20, Fault{.drop = true});
  Send(Identify(20, 1));
  Send(Request(2, ReadPdu(256)));
  Send(Connect(4, 20, 0x20));
  EXPECT_EQ(0u, Pending());
  EXPECT_EQ(0, Exchange(Identify(249, 1))[1]);
  EXPECT_EQ(0, Fms(3, ReadPdu(256))[1]);
  core->Faults().ClearForStation(20);
  EXPECT_EQ(0, Fms(2, ReadPdu(256))[1]);

  core->Faults().SetForStation(20, Fault{.delay = SimTime(40ms), .remaining = 2});
  Send(Identify(20, 1));
  Send(Request(2, ReadPdu(257)));
  Send(Identify(20, 2));
  EXPECT_EQ(2, Next()[3]) << "the third frame is on time again";
  now += SimTime(40ms);
  EXPECT_EQ(2u, Pending());
}

TEST_F(FaultTest, StationLeavingFailsItsAssociationsUntilItReturns) {
  Open(2, 20, 0x20);
  ASSERT_TRUE(core->SetStationPresent("DEV-PT-101", false, now));
  Frame left = Next();
  EXPECT_EQ(0x46, left[0]);
  EXPECT_EQ(0, left[5]);
  EXPECT_EQ(kStatusNoResponse, Fms(2, ReadPdu(300))[1]);
  EXPECT_EQ(kStatusNoResponse, Exchange(Connect(5, 20, 0xF8))[1]);
  ASSERT_TRUE(core->SetStationPresent("DEV-PT-101", true, now));
  EXPECT_EQ(kStationAppeared, Next()[5]);
  EXPECT_EQ(0, Fms(2, ReadPdu(300))[1]);
}

TEST_F(FaultTest, DuplicatedReplyComesTwiceAndTheCommandActsOnce) {
  Open(2, 20, 0xF8);
  core->Faults().SetForCode(kFmsRequest, Fault{.delay = SimTime(20ms), .remaining = 1, .duplicate = true});
  Send(Request(2, ReadPdu(256)));
  Send(Request(2, ReadPdu(257)));
  const Frame onTime = Next();
  EXPECT_EQ(Word(PduOf(onTime), 0), 0x2F2C) << "the unfaulted read of 257 comes first";
  EXPECT_EQ(0u, Pending());
  now += SimTime(20ms);
  auto late = Drain();
  ASSERT_EQ(2u, late.size());
  EXPECT_EQ(late[0], late[1]);
  EXPECT_EQ(0xAC, late[0][0]);
  EXPECT_EQ(2, late[0][2]);
  core->Faults().SetForCode(kFmsConnect, Fault{.duplicate = true});
  Send(Connect(3, 20, 0x20));
  EXPECT_EQ(2u, Pending());
  EXPECT_EQ(2u, core->OpenAssociations()) << "one new association, not two";
}

// A released association confirms nothing more: its late request
// confirmation is gone with it, another association's stays.
TEST_F(FaultTest, ReleaseDropsTheLateConfirmationsOfItsAssociationOnly) {
  Open(2, 20, 0xF8);
  Open(3, 20, 0x20);
  core->Faults().SetForCode(kFmsRequest, Fault{.delay = SimTime(50ms), .remaining = 2});
  Send(Request(2, ReadPdu(256)));
  Send(Request(3, ReadPdu(256)));
  EXPECT_EQ(kStatusOk, Exchange(Release(2))[1]);
  now += SimTime(50ms);
  const auto late = Drain();
  ASSERT_EQ(1u, late.size());
  EXPECT_EQ(0xAC, late[0][0]);
  EXPECT_EQ(3, late[0][2]);
  // A refused release (no such association) drops nothing.
  core->Faults().SetForCode(kFmsRequest, Fault{.delay = SimTime(50ms), .remaining = 1});
  Send(Request(3, ReadPdu(256)));
  EXPECT_EQ(kStatusNoAssociation, Exchange(Release(2))[1]);
  now += SimTime(50ms);
  EXPECT_EQ(1u, Pending());
}

// The station leaves as the command reaches it: the command finds nobody,
// and the host hears of the departure after the refusal.
TEST_F(FaultTest, StationLeavesAsTheCommandReachesIt) {
  struct Case {
    const char* name;
    Frame command;
  } cases[] = {
      {"SM identify", Identify(20, 7)},
      {"FMS connect", Connect(4, 20, 0xF8)},
      {"FMS request", Request(2, ReadPdu(256))},
  };
  for (const auto& c : cases) {
    SetUp();
    Open(2, 20, 0x20);
    core->Faults().SetForStation(20, Fault{.remaining = 1, .leave = true});
    Send(c.command);
    auto reports = Drain();
    ASSERT_EQ(2u, reports.size()) << c.name;
    EXPECT_EQ(c.command[0] | 0x80, reports[0][0]) << c.name;
    EXPECT_EQ(kStatusNoResponse, reports[0][1]) << c.name;
    EXPECT_EQ(0x46, reports[1][0]) << c.name;
    EXPECT_EQ(20, reports[1][4]) << c.name;
    EXPECT_EQ(0, reports[1][5]) << c.name;
    EXPECT_FALSE(core->StationById("DEV-PT-101", now)->present) << c.name;
  }
  ASSERT_TRUE(core->SetStationPresent("DEV-PT-101", true, now));
  EXPECT_EQ(kStationAppeared, Next()[5]);
  EXPECT_EQ(0, Exchange(Identify(20, 8))[1]);
}

TEST_F(FaultTest, LeaveOnACommandWithoutStationChangesNothing) {
  core->Faults().SetForCode(kGetLiveList, Fault{.leave = true});
  core->Faults().SetForCode(kSmIdentify, Fault{.leave = true});
  EXPECT_EQ(0x85, Exchange(Command(kGetLiveList))[0]);
  EXPECT_EQ(0, Exchange(Identify(18, 1))[1]) << "the interface's own node stays";
  EXPECT_EQ(kStatusNoResponse, Exchange(Identify(30, 1))[1]);
  EXPECT_EQ(0u, Pending());
}

// The interface vanishes with a command in flight: the command is taken,
// its reply never comes, and every later call fails.
TEST_F(FaultTest, InterfaceVanishesOnACommand) {
  Send(Identify(20, 1));
  core->Faults().SetForCode(kFmsConnect, Fault{.vanish = true});
  EXPECT_EQ(kDriverOk, core->Submit(Connect(4, 20, 0xF8), now));
  EXPECT_TRUE(core->Interface().vanished);
  Frame report{};
  EXPECT_EQ(kDriverFailed, core->TakeReport(now, report)) << "the identify reply waiting is lost too";
  EXPECT_EQ(kDriverFailed, core->Submit(Identify(20, 2), now));
  EXPECT_EQ(std::nullopt, core->NextReportDue(now));
}

TEST_F(FaultTest, ReplyHookAndInjectedReportsGiveFramesNoStationSends) {
  Open(2, 20, 0x20);
  core->SetReplyHook([](const Frame& command, Frame& reply) {
    if (command[0] == kFmsRequest) reply[3] = 255;
  });
  Frame reply = Fms(2, ReadPdu(300));
  EXPECT_EQ(255, reply[3]);
  EXPECT_EQ(2, reply[2]);
  core->SetReplyHook(nullptr);
  EXPECT_NE(255, Fms(2, ReadPdu(300))[3]);

  Frame stray = Command(0xAC);
  stray[2] = 2;
  core->InjectReport(stray, now + SimTime(5ms));
  EXPECT_EQ(0u, Pending());
  now += SimTime(5ms);
  EXPECT_EQ(stray, Next());
}

TEST_F(FaultTest, LiveListChangesCanBeLostOrLate) {
  core->Faults().SetForCode(kLiveListChange, Fault{.drop = true, .remaining = 1});
  core->SetStationPresent("DEV-PT-101", false, now);
  EXPECT_EQ(0u, Pending());
  core->Faults().SetForCode(kLiveListChange, Fault{.delay = SimTime(10ms)});
  core->SetStationPresent("DEV-PT-101", true, now);
  EXPECT_EQ(0u, Pending());
  now += SimTime(10ms);
  EXPECT_EQ(1u, Pending());
}

TEST_F(FaultTest, VanishedInterfaceFailsEveryFrame) {
  Send(Identify(20, 1));
  core->Vanish();
  Frame report{};
  EXPECT_EQ(kDriverFailed, core->Submit(Identify(20, 2), now));
  EXPECT_EQ(kDriverFailed, core->TakeReport(now, report));
  EXPECT_EQ(kDriverFailed, core->Submit(Command(0x77), now));
  EXPECT_TRUE(core->Interface().vanished);
}

TEST_F(FaultTest, UnknownCommandIsRejectedWithoutReport) {
  for (uint8_t code : {0x00, 0x06, 0x15, 0x2B, 0x46, 0x84, 0xFF}) {
    EXPECT_EQ(kDriverRejected, core->Submit(Command(code), now)) << int(code);
  }
  EXPECT_EQ(0u, Pending());
}

TEST_F(FaultTest, CountedFaultsWearOffAndCodeAndStationFaultsCombine) {
  FaultPlan plan;
  plan.SetForCode(0x14, Fault{.delay = SimTime(5ms), .remaining = 2});
  plan.SetForStation(20, Fault{.drop = true, .status = 9});
  Fault both = plan.Take(0x14, 20);
  EXPECT_TRUE(both.drop);
  EXPECT_EQ(SimTime(5ms), both.delay);
  EXPECT_EQ(9, both.status);
  EXPECT_TRUE(plan.Take(0x14, 21).Any());
  EXPECT_FALSE(plan.Take(0x14, 21).Any());
  EXPECT_TRUE(plan.Take(0x12, 20).Any());
  plan.Clear();
  EXPECT_FALSE(plan.Take(0x12, 20).Any());
}

}  // namespace
}  // namespace qxsim::test
