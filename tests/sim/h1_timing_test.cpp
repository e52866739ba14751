// The H1 timing model: replies after the wire time of both frames at
// 31.25 kbit/s plus the scheduling delay, one exchange on the link at a
// time, and answers the interface gives itself at once.
#include "SimTestSupport.h"

namespace qxsim::test {
namespace {

// Payload octets plus 14 octets of framing, 256 us each.
constexpr SimTime Wire(std::size_t payload) { return SimTime(256 * (payload + 14)); }

class H1TimingTest : public SimFixture {
 protected:
  void SetUp() override {
    Load();
    GoOnline(18);
    Open(2, 20, 0xF8);
  }
  void TimingOn(SimTime scheduling = SimTime(0)) { core->SetH1Timing({true, scheduling}); }
  // Sends the command and checks that its reply is there exactly `after` later, not before.
  Frame ExpectReplyAfter(const Frame& command, SimTime after) {
    Send(command);
    const SimTime sent = now;
    EXPECT_EQ(sent + after, core->NextReportDue(now));
    if (after > SimTime(0)) {
      now = sent + after - SimTime(1);
      EXPECT_TRUE(Drain().empty()) << "a reply before its wire time";
    }
    now = sent + after;
    return Next();
  }
};

TEST_F(H1TimingTest, OffByDefaultRepliesAtOnce) {
  EXPECT_FALSE(core->Timing().enabled);
  ExpectReplyAfter(Identify(20, 1), SimTime(0));
  ExpectReplyAfter(Request(2, ReadPdu(256)), SimTime(0));
}

TEST_F(H1TimingTest, ReplyTakesTheWireTimeOfBothFramesAndTheSchedulingDelay) {
  TimingOn(SimTime(1500));
  struct Case {
    const char* name;
    Frame command;
    SimTime wire;
  } cases[] = {
      {"SM identify: 4-octet request, 68-octet answer", Identify(20, 1), Wire(4) + Wire(68)},
      {"SM set address, refused by the station", SetAddress(30, 20, 2, "PT-101", "DEV-PT-101"), Wire(69) + Wire(4)},
      {"SM enable node", EnableNode(249, 3), Wire(6) + Wire(4)},
      {"FMS connect: initiate both ways", Connect(3, 249, 0xF8), Wire(12) + Wire(12)},
      {"FMS read of the SM directory (34-octet answer)", Request(2, ReadPdu(256)), Wire(4) + Wire(34)},
      {"FMS refusal of the station: its error PDU", Request(2, ReadPdu(9999)), Wire(4) + Wire(6)},
      {"FMS release: the abort alone", Release(3), Wire(4)},
  };
  for (const auto& c : cases) {
    Frame reply = ExpectReplyAfter(c.command, SimTime(1500) + c.wire);
    EXPECT_EQ(c.command[0] | 0x80, reply[0]) << c.name;
    EXPECT_EQ(c.wire, ExchangeWireTime(c.command, reply)) << c.name;
    Drain();
  }
}

TEST_F(H1TimingTest, AnswersOfTheInterfaceItselfComeAtOnce) {
  TimingOn(SimTime(1000));
  struct Case {
    const char* name;
    Frame command;
  } cases[] = {
      {"link parameters", LinkParameters(18)},
      {"live list", Command(kGetLiveList)},
      {"SM identify of its own node", Identify(18, 1)},
      {"nobody at the node", Identify(30, 1)},
      {"no association", Request(9, ReadPdu(256))},
      {"malformed PDU", Request(2, {0xA1})},
  };
  for (const auto& c : cases) {
    Frame reply = ExpectReplyAfter(c.command, SimTime(0));
    EXPECT_EQ(c.command[0] | 0x80, reply[0]) << c.name;
    Drain();
  }
}

TEST_F(H1TimingTest, TheLinkCarriesOneExchangeAtATime) {
  TimingOn(SimTime(500));
  const SimTime read = SimTime(500) + Wire(4) + Wire(34);
  Send(Request(2, ReadPdu(256)));
  now += SimTime(1000);
  Send(Request(2, ReadPdu(256)));
  Send(Command(kGetLiveList));
  EXPECT_EQ(0x85, Next()[0]) << "the interface's own answer passes the busy link";
  now = read;
  EXPECT_EQ(1u, Drain().size());
  now = 2 * read - SimTime(1);
  EXPECT_TRUE(Drain().empty()) << "the second read waits for the first to leave the wire";
  now = 2 * read;
  EXPECT_EQ(1u, Drain().size());
  now += SimTime(50ms);
  ExpectReplyAfter(Request(2, ReadPdu(256)), read);  // an idle link starts at once
}

TEST_F(H1TimingTest, FaultDelayComesOnTopAndTheSegmentFileSwitchesItOn) {
  TimingOn();
  core->Faults().SetForCode(kSmIdentify, Fault{.delay = SimTime(10ms)});
  ExpectReplyAfter(Identify(20, 1), SimTime(10ms) + Wire(4) + Wire(68));

  Load("interface h1-timing=yes schedule-us=2000\nstation address=20 tag=A id=B\n");
  EXPECT_TRUE(core->Timing().enabled);
  EXPECT_EQ(SimTime(2000), core->Timing().schedulingDelay);
  GoOnline(18);
  ExpectReplyAfter(Identify(20, 1), SimTime(2000) + Wire(4) + Wire(68));
}

}  // namespace
}  // namespace qxsim::test
