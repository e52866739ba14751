// The in-process face: driver-like results, its clock, the report listener
// of the transports, and use from several threads.
#include <atomic>
#include <thread>

#include "SimTestSupport.h"
#include "sim/DirectFace.h"

namespace qxsim::test {
namespace {

class DirectFaceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    face = DirectFace::FromFile(SegmentPath("default.seg"), &error, [this] { return clock.load(); });
    ASSERT_TRUE(face) << error;
  }
  int Write(const Frame& f) { return face->WriteCommand(f.data()); }
  int Read(Frame& f) { return face->ReadReport(f.data()); }

  std::atomic<SimTime> clock{SimTime(0)};
  std::unique_ptr<DirectFace> face;
};

TEST_F(DirectFaceTest, AnswersWithTheDriverResultCodes) {
  Frame report{};
  report.fill(0xEE);
  EXPECT_EQ(kDriverNoReport, Read(report));
  EXPECT_EQ(0xEE, report[0]) << "the buffer is left alone without a report";
  EXPECT_EQ(kDriverOk, Write(LinkParameters(18)));
  EXPECT_EQ(kDriverOk, Read(report));
  EXPECT_EQ(0x84, report[0]);
  EXPECT_EQ(kDriverRejected, Write(Command(0x99)));
  face->WithCore([](InterfaceCore& core, SimTime) { core.Vanish(); });
  EXPECT_EQ(kDriverFailed, Write(Identify(20, 1)));
  EXPECT_EQ(kDriverFailed, Read(report));
}

TEST_F(DirectFaceTest, DefaultSegmentHoldsStationsOfEveryKind) {
  auto stations = face->WithCore([](InterfaceCore& core, SimTime now) { return core.Stations(now); });
  ASSERT_EQ(5u, stations.size());
  int operational = 0, waiting = 0;
  for (const auto& s : stations) {
    if (s.state == SmState::Operational) ++operational;
    if (s.address >= 248 && s.address <= 251) ++waiting;
  }
  EXPECT_EQ(3, operational);
  EXPECT_EQ(2, waiting);
  EXPECT_TRUE(face->WithCore([](InterfaceCore& core, SimTime now) {
    return core.StationById("00ABCD0001-PT-0000000105", now)->pdTag.empty();
  }));
}

TEST_F(DirectFaceTest, LateReportFollowsTheSuppliedClock) {
  Write(LinkParameters(18));
  Frame report{};
  for (int i = 0; i < 10 && Read(report) == kDriverOk;) ++i;  // 0x84 and the arrivals
  face->WithCore([](InterfaceCore& core, SimTime) {
    core.Faults().SetForCode(kSmIdentify, Fault{.delay = SimTime(500ms)});
  });
  Write(Identify(20, 9));
  EXPECT_EQ(kDriverNoReport, Read(report));
  EXPECT_EQ(SimTime(500ms), face->NextReportDue());
  clock = SimTime(500ms);
  EXPECT_EQ(kDriverOk, Read(report));
  EXPECT_EQ(0x94, report[0]);
}

TEST_F(DirectFaceTest, ListenerHearsOfReportsReadyNow) {
  int calls = 0;
  face->SetReportListener([&] { ++calls; });
  Write(LinkParameters(18));
  EXPECT_EQ(1, calls);
  face->WithCore([](InterfaceCore& core, SimTime) { core.Faults().SetForCode(kSmIdentify, Fault{.drop = true}); });
  Frame report{};
  for (int i = 0; i < 10 && Read(report) == kDriverOk;) ++i;
  Write(Identify(20, 1));
  EXPECT_EQ(1, calls) << "nothing became ready";
}

TEST_F(DirectFaceTest, WritersAndAReaderOnSeveralThreads) {
  Write(LinkParameters(18));
  Frame report{};
  for (int i = 0; i < 10 && Read(report) == kDriverOk;) ++i;
  constexpr int kPerWriter = 200, kWriters = 3;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) Write(Identify(20, static_cast<uint8_t>(w)));
    });
  int received = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received < kPerWriter * kWriters && std::chrono::steady_clock::now() < deadline) {
    Frame r{};
    if (Read(r) == kDriverOk) {
      EXPECT_EQ(0x94, r[0]);
      ++received;
    } else {
      std::this_thread::yield();
    }
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(kPerWriter * kWriters, received);
}

TEST(DirectFaceMaking, ReportsWhyItCannotBeMade) {
  std::string error;
  EXPECT_FALSE(DirectFace::FromFile(SegmentPath("no-such.seg"), &error));
  EXPECT_NE(std::string::npos, error.find("cannot open"));
  EXPECT_FALSE(DirectFace::FromText("station address=20\n", &error));
  EXPECT_EQ("line 1: a station needs id=...", error);
  SegmentDescription segment;
  segment.stations.resize(2);
  segment.stations[0].deviceId = segment.stations[1].deviceId = "SAME";
  segment.stations[1].address = 249;
  EXPECT_FALSE(DirectFace::FromSegment(segment, &error));
  EXPECT_NE(std::string::npos, error.find("SAME"));
  for (const char* name : {"default.seg", "minimal.seg", "commissioning.seg", "no-fb-vcr.seg", "unnamed.seg"})
    EXPECT_TRUE(DirectFace::FromFile(SegmentPath(name), &error)) << name << ": " << error;
}

}  // namespace
}  // namespace qxsim::test
