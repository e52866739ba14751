// The channel's side of the interface: numbering, pending replies, the
// report reader and the senders, first over a driver of the test's own
// (function pointers it controls), then over the test driver module and
// the simulated default segment.
#include "support/sim_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "FFH1Interface.h"
#include "kernel/threads.h"
#include "support/build_paths.h"

namespace {

class CRecordingOwner : public IFFH1InterfaceOwner {
 public:
  void OnLiveListReport() override { ++reports; }
  void OnInterfaceLosing() override {
    ++losing;
    lostBeforeClose = lostBeforeClose || bOpenAtLosing();
  }
  void OnInterfaceLost() override { ++lost; }
  std::function<bool()> bOpenAtLosing = [] { return false; };
  std::atomic<int> reports{0}, losing{0}, lost{0};
  bool lostBeforeClose = false;
};

bool WaitFor(const std::function<bool()>& done, int nMs = 10000) {
  for (int i = 0; i < nMs / 5; ++i) {
    if (done()) return true;
    Sleep(5);
  }
  return done();
}

// ---- a driver of the test's own ------------------------------------------------------

// What the fake driver does; one test at a time uses it.
struct SFakeDriver {
  std::mutex lock;
  std::vector<std::vector<BYTE>> written;
  std::function<int32_t(const BYTE*)> onWrite;  // its result; may answer at once
  std::function<int32_t(BYTE*)> onRead;
  std::atomic<int> reads{0};
  std::atomic<int> closes{0};
};
SFakeDriver* g_fake = nullptr;

int32_t FakeOpen(const char*, int32_t*) { return 1; }
int32_t FakeClose(int32_t) {
  ++g_fake->closes;
  return 0;
}
int32_t FakeWrite(int32_t, const uint8_t* frame) {
  {
    std::lock_guard<std::mutex> g(g_fake->lock);
    g_fake->written.emplace_back(frame, frame + qxff::kFrameSize);
  }
  return g_fake->onWrite ? g_fake->onWrite(frame) : 0;
}
int32_t FakeRead(int32_t, uint8_t* frame) {
  ++g_fake->reads;
  return g_fake->onRead ? g_fake->onRead(frame) : QXFF_NO_REPORT;
}
const char* FakeEnumerate(int32_t index, int32_t*) { return index == 0 ? "qxFF USB: 1" : nullptr; }

class FakeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake;
    itf.m_Funcs.m_pOpenDevice = FakeOpen;
    itf.m_Funcs.m_pCloseDevice = FakeClose;
    itf.m_Funcs.m_pWriteCommand = FakeWrite;
    itf.m_Funcs.m_pReadReport = FakeRead;
    itf.m_Funcs.m_pEnumerateDevices = FakeEnumerate;
    itf.m_Timings.dwReplyTimeout = 200;
  }
  void TearDown() override {
    itf.StopIdentifyThread();
    itf.StopReaderThread();
    itf.CloseDevice();
    g_fake = nullptr;
  }
  void Open() {
    int32_t nError = 0;
    ASSERT_EQ(1, itf.OpenDevice("qxFF USB: 1", &nError));
  }
  // A confirmation of the last written command, as the interface sends it.
  static std::vector<BYTE> Report(BYTE byCode, BYTE byStatus, BYTE byKeyAt2, BYTE byAt3) {
    std::vector<BYTE> r(qxff::kFrameSize, 0);
    r[0] = byCode;
    r[1] = byStatus;
    r[2] = byKeyAt2;
    r[3] = byAt3;
    return r;
  }

  SFakeDriver fake;
  CRecordingOwner owner;
  CFFH1Interface itf{&owner};
};

TEST_F(FakeDriverTest, CrNumbersRunOutAndAreReusedLowestFirst) {
  for (int i = 0; i < 255; ++i) ASSERT_EQ(i, itf.NewCrNumber());
  EXPECT_EQ(255, itf.NewCrNumber());
  itf.FreeCrNumber(7);
  itf.FreeCrNumber(200);
  EXPECT_EQ(7, itf.NewCrNumber());
  EXPECT_EQ(200, itf.NewCrNumber());
  EXPECT_EQ(255, itf.NewCrNumber());
  itf.ResetCrNumbers();
  EXPECT_EQ(0u, itf.CrNumbersInUse());
  EXPECT_EQ(0, itf.NewCrNumber());
}

TEST_F(FakeDriverTest, SmReferencesStartAtTwoAndWrapAfter254ToOne) {
  EXPECT_EQ(2, itf.NextReference());
  for (int i = 3; i <= 254; ++i) ASSERT_EQ(i, itf.NextReference());
  EXPECT_EQ(1, itf.NextReference());
  EXPECT_EQ(2, itf.NextReference());
}

TEST(PendingReplies, OldestRecordOfTheCodeAndKeyIsCompletedFirst) {
  CPendingReplyList list;
  SPendingReply first, second, release;
  first.byCode = second.byCode = 0xAC;
  release.byCode = 0xAA;
  first.byKey = second.byKey = release.byKey = 3;
  list.Add(&first);
  list.Add(&release);
  list.Add(&second);
  // A release confirmation completes no read, and the reverse.
  auto fill = [](SPendingReply& r) { r.byStatus = 0; };
  EXPECT_FALSE(list.Complete(0xA9, 3, fill));
  EXPECT_TRUE(list.Complete(0xAC, 3, fill));
  EXPECT_TRUE(first.bDone);
  EXPECT_FALSE(second.bDone);
  EXPECT_FALSE(release.bDone);
  EXPECT_FALSE(list.Complete(0xAC, 4, fill));
  EXPECT_TRUE(list.Complete(0xAC, 3, fill));
  EXPECT_TRUE(second.bDone);
  EXPECT_FALSE(list.Complete(0xAC, 3, fill));  // nobody waits: dropped
  EXPECT_EQ(1u, list.Count());
  list.FailAll();
  EXPECT_TRUE(release.bDone);
  EXPECT_EQ(0xFF, release.byStatus);
  EXPECT_EQ(0u, list.Count());
}

TEST_F(FakeDriverTest, WithoutADeviceEverySenderFailsAtOnceAndLeavesNoRecord) {
  itf.m_Timings.dwReplyTimeout = 5000;  // a sender that waited would show
  BYTE byLength = 9;
  BYTE data[qxff::kMaxPdu] = {};
  SSlaveProp prop;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(itf.FasConnect(0, 0xF8, 20, qxff::kConnectParameter));
  EXPECT_FALSE(itf.FasRead(0, 256, &byLength, data));
  EXPECT_EQ(0, byLength);
  EXPECT_FALSE(itf.FasDisconnect(0));
  EXPECT_FALSE(itf.SmIdentify(20, &prop));
  EXPECT_FALSE(itf.SmIdentify(20, nullptr));
  EXPECT_FALSE(itf.SmEnableNode(20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
  EXPECT_EQ(0u, itf.PendingCount());
  EXPECT_TRUE(fake.written.empty());
}

// A read's confirmation fills the data; a refusal or no answer leaves the
// status as the one data byte; 255 octets of length yield 252.
TEST_F(FakeDriverTest, ReadOutcomes) {
  Open();
  struct {
    const char* name;
    int nAnswer;  // -1 none, else the status
    BYTE byLength;
    std::vector<BYTE> data;
    bool bResult;
  } cases[] = {
      {"answered", 0, 4, {0x23, 1, 2, 3}, true},
      {"long answer cut", 0, 255, std::vector<BYTE>(252, 0x77), true},
      {"refused", 14, 0, {14}, false},
      {"no answer", -1, 0, {0xFF}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.onWrite = [&](const BYTE* pCommand) {
      if (c.nAnswer < 0) return 0;
      std::vector<BYTE> r = Report(0xAC, static_cast<BYTE>(c.nAnswer), pCommand[2], c.byLength);
      std::fill(r.begin() + 4, r.end(), c.nAnswer == 0 ? (c.byLength == 255 ? 0x77 : 0) : 0);
      if (c.nAnswer == 0 && c.byLength == 4) std::copy(c.data.begin(), c.data.end(), r.begin() + 4);
      itf.HandleReport(r.data());
      return 0;
    };
    BYTE byLength = 0;
    BYTE data[qxff::kMaxPdu] = {};
    EXPECT_EQ(c.bResult, itf.FasRead(5, 0x100, &byLength, data));
    ASSERT_EQ(c.data.size(), byLength);
    EXPECT_EQ(c.data, std::vector<BYTE>(data, data + byLength));
    EXPECT_EQ(0u, itf.PendingCount());
  }
}

// A connect that is never answered is released, not handed out again.
TEST_F(FakeDriverTest, UnansweredConnectIsReleasedBeforeItsNumberIsFree) {
  Open();
  const BYTE byCR = itf.NewCrNumber();
  EXPECT_FALSE(itf.FasConnect(byCR, 0xF8, 20, qxff::kConnectParameter));
  ASSERT_EQ(2u, fake.written.size());
  EXPECT_EQ(0x29, fake.written[0][0]);
  EXPECT_EQ(0x2A, fake.written[1][0]);
  EXPECT_EQ(byCR, fake.written[1][2]);
  EXPECT_EQ(0u, itf.CrNumbersInUse());
  // A refused connect frees its number at once.
  fake.written.clear();
  fake.onWrite = [&](const BYTE* pCommand) {
    itf.HandleReport(Report(0xA9, 23, pCommand[2], 0).data());
    return 0;
  };
  EXPECT_FALSE(itf.FasConnect(itf.NewCrNumber(), 0xF8, 20, qxff::kConnectParameter));
  EXPECT_EQ(1u, fake.written.size());
  EXPECT_EQ(0u, itf.CrNumbersInUse());
}

// The reader waits 10 ms after every result but a report, and treats a
// handle the driver no longer knows like a lost interface.
TEST_F(FakeDriverTest, ReaderWaitsOnEveryFailureAndEndsOnALostOrUnknownHandle) {
  Open();
  fake.onRead = [](BYTE*) { return QXFF_NETWORK_FAILURE; };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(itf.StartReaderThread());
  ASSERT_TRUE(WaitFor([&] { return fake.reads >= 5; }));
  Sleep(100);
  const int nReads = fake.reads;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(nReads, elapsed / 10 + 1);  // never two reads within 10 ms
  EXPECT_EQ(0, owner.lost.load());
  for (int32_t nResult : {QXFF_BAD_ARGUMENT, QXFF_FAILURE}) {
    SCOPED_TRACE(nResult);
    itf.StopReaderThread();
    if (!itf.IsOpen()) Open();
    const int nLost = owner.lost;
    fake.onRead = [nResult](BYTE*) { return nResult; };
    ASSERT_TRUE(itf.StartReaderThread());
    ASSERT_TRUE(WaitFor([&] { return owner.lost == nLost + 1; }));
    EXPECT_FALSE(itf.IsOpen());
  }
  EXPECT_EQ(2, owner.losing.load());
}

// The interface is lost while a read waits: the channel is told first,
// the reader closes the device once, the read gives up at once, no number
// stays taken.
TEST_F(FakeDriverTest, LostInterfaceWakesWaitingSendersAndClearsTheNumbers) {
  itf.m_Timings.dwReplyTimeout = 5000;
  Open();
  owner.bOpenAtLosing = [&] { return itf.IsOpen(); };
  std::atomic<bool> bLose{false};
  fake.onRead = [&](BYTE*) { return bLose ? QXFF_FAILURE : QXFF_NO_REPORT; };
  ASSERT_TRUE(itf.StartReaderThread());
  ASSERT_TRUE(itf.StartIdentifyThread());
  const BYTE byCR = itf.NewCrNumber();
  fake.onWrite = [&](const BYTE*) {
    bLose = true;
    return 0;
  };
  const auto start = std::chrono::steady_clock::now();
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu];
  EXPECT_FALSE(itf.FasRead(byCR, 256, &byLength, data));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  ASSERT_TRUE(WaitFor([&] { return owner.lost == 1; }));
  EXPECT_TRUE(owner.lostBeforeClose);
  EXPECT_EQ(1, fake.closes.load());
  EXPECT_EQ(0u, itf.CrNumbersInUse());
  EXPECT_FALSE(itf.CloseDevice());
  EXPECT_EQ(1, fake.closes.load());
}

TEST_F(FakeDriverTest, LinkParametersWaitForTheirConfirmation) {
  Open();
  fake.onWrite = [&](const BYTE*) {
    std::vector<BYTE> r(qxff::kFrameSize, 0);
    r[0] = 0x84;
    itf.HandleReport(r.data());
    return 0;
  };
  EXPECT_TRUE(itf.SetLinkParameters(CqxFF_BusParameter()));
  ASSERT_EQ(1u, fake.written.size());
  EXPECT_EQ(0x04, fake.written[0][0]);
  fake.onWrite = nullptr;
  EXPECT_FALSE(itf.SetLinkParameters(CqxFF_BusParameter()));  // no confirmation in time
}

// Idle the reader looks once per 10 ms. A written command is looked for at
// once, then not before its reply can have crossed the wire, from then on
// once per octet's wire time; a reply still owed after its sender gave up
// is looked for once per millisecond.
TEST_F(FakeDriverTest, ReaderLooksForRepliesWhenTheyCanHaveCome) {
  using std::chrono::microseconds;
  itf.m_Timings.dwReplyTimeout = 2000;
  Open();
  auto now = ReplyClock::now();
  EXPECT_EQ(now + microseconds(10000), itf.NextLook(now)) << "idle";
  std::atomic<bool> bAnswer{false};
  std::mutex lock;
  std::vector<ReplyClock::time_point> reads;
  ReplyClock::time_point written;
  fake.onWrite = [&](const BYTE*) {
    std::lock_guard<std::mutex> g(lock);
    written = ReplyClock::now();
    return 0;
  };
  fake.onRead = [&](BYTE* pFrame) {
    {
      std::lock_guard<std::mutex> g(lock);
      reads.push_back(ReplyClock::now());
    }
    if (!bAnswer.exchange(false)) return QXFF_NO_REPORT;
    std::vector<BYTE> r = Report(0xAC, 0, 5, 1);
    std::copy(r.begin(), r.end(), pFrame);
    return QXFF_OK;
  };
  ASSERT_TRUE(itf.StartReaderThread());
  BYTE pdu[qxff::kMaxPdu];
  BYTE frame[qxff::kFrameSize];
  BuildFmsRequest(frame, 5, pdu, BuildReadPdu(pdu, 0x100));
  const microseconds earliest(qxff::EarliestReplyUs(frame));
  ASSERT_GT(earliest, microseconds(5000));
  ASSERT_LT(earliest, microseconds(10000));
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu] = {};
  std::thread sender([&] { EXPECT_FALSE(itf.FasRead(5, 0x100, &byLength, data)); });
  // The sender and the reader call into this body's locals: however the
  // body ends, both are done before the locals go.
  struct Finish {
    std::thread& sender;
    CFFH1Interface& itf;
    ~Finish() {
      if (sender.joinable()) sender.join();
      itf.StopReaderThread();
    }
  } finish{sender, itf};
  // Awaited once the command is written and its reply's moment known.
  ASSERT_TRUE(WaitFor([&] {
    now = ReplyClock::now();
    return itf.NextLook(now) != now + microseconds(10000);
  }));
  ReplyClock::time_point at;
  {
    std::lock_guard<std::mutex> g(lock);
    at = written;
  }
  // The reply's moment, however late the sender stamped it: a look before
  // it is at it or 10 ms on, a look at it one octet's time on.
  ReplyClock::time_point due = at;
  for (int i = 0; i < 1000; ++i, due += microseconds(10000)) {
    const ReplyClock::time_point next = itf.NextLook(due);
    if (next == due + microseconds(10000)) continue;
    if (next != due + microseconds(256)) due = next;
    break;
  }
  EXPECT_GE(due, at + earliest);
  EXPECT_EQ(due + microseconds(256), itf.NextLook(due)) << "just due";
  EXPECT_EQ(due + microseconds(101000), itf.NextLook(due + microseconds(100000))) << "long overdue";
  sender.join();  // no answer in time: the reply is owed
  now = ReplyClock::now();
  EXPECT_EQ(now + microseconds(1000), itf.NextLook(now)) << "owed";
  {
    std::lock_guard<std::mutex> g(lock);
    // Between the write and the reply's earliest moment the reader asked
    // the driver at most for the write's look and an idle look it was
    // taking anyway.
    const auto early = std::count_if(reads.begin(), reads.end(), [&](ReplyClock::time_point t) {
      return t > written && t < written + earliest;
    });
    EXPECT_LE(early, 2);
  }
  // The owed reply is taken when it comes, and nothing is awaited after it.
  const int nReads = fake.reads;
  bAnswer = true;
  ASSERT_TRUE(WaitFor([&] { return !bAnswer && fake.reads > nReads; }));
  ASSERT_TRUE(WaitFor([&] {
    now = ReplyClock::now();
    return itf.NextLook(now) == now + microseconds(10000);
  }));
}

// ---- the test driver module and the simulated segment --------------------------------

const std::string kDefaultSegment = qxtest::SourceDir() + "/sim/segments/default.seg";

class SimInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.ok());
    ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
    CComBSTR bsError;
    ASSERT_TRUE(itf.m_Funcs.InitPointers(&bsError));
    itf.m_Timings.dwReplyTimeout = 1000;
    itf.m_Timings.dwVcrRetryDelay = 10;
  }
  void TearDown() override {
    itf.StopIdentifyThread();
    itf.StopReaderThread();
    itf.CloseDevice();
    itf.m_Funcs.ReleasePointers();
  }
  void Open() {
    std::string name;
    ASSERT_TRUE(EnumerateDriverDevice(itf.m_Funcs, 0, &name));
    EXPECT_EQ("qxFF USB: 1000001", name);
    int32_t nError = 0;
    ASSERT_NE(0, itf.OpenDevice(name.c_str(), &nError));
    ASSERT_TRUE(itf.StartIdentifyThread());
    ASSERT_TRUE(itf.StartReaderThread());
    ASSERT_TRUE(itf.SetLinkParameters(CqxFF_BusParameter()));
  }
  // Until these nodes are listed, in any order, and nothing else.
  bool WaitForLive(std::vector<BYTE> nodes) {
    std::sort(nodes.begin(), nodes.end());
    return WaitFor([&] {
      std::vector<BYTE> live;
      for (const SSlaveProp& p : itf.SnapshotLiveList()) live.push_back(p.byNodeAddress);
      std::sort(live.begin(), live.end());
      return live == nodes;
    });
  }
  static const SSlaveProp* Find(const std::vector<SSlaveProp>& live, BYTE byNode) {
    for (const SSlaveProp& p : live)
      if (p.byNodeAddress == byNode) return &p;
    return nullptr;
  }

  simdrv::TestDriver driver;
  CRecordingOwner owner;
  CFFH1Interface itf{&owner};
};

std::wstring Text(const CComBSTR& bs) { return bs.m_str ? std::wstring(bs.m_str, bs.Length()) : L"<null>"; }

TEST_F(SimInterfaceTest, EveryStationOfTheDefaultSegmentIsIdentifiedWithItsVfds) {
  Open();
  ASSERT_TRUE(WaitForLive({18, 20, 21, 35, 248, 249}));
  ASSERT_TRUE(WaitFor([&] { return owner.reports >= 6; }));
  const std::vector<SSlaveProp> live = itf.SnapshotLiveList();
  struct {
    BYTE byNode;
    const wchar_t* pdTag;
    const wchar_t* deviceId;
    const wchar_t* vfdTag;
  } expected[] = {
      {20, L"PT-101", L"00ABCD0001-PT-0000000101", L"PT-101 FBAP"},
      {21, L"FT-102", L"00ABCD0002-FT-0000000102", L"FT-102 FBAP"},
      {35, L"TT-103", L"0011220001-TT-0000000103", L"TT-103 FBAP"},  // its VCR is written
      {249, L"LT-104", L"00ABCD0003-LT-0000000104", L"LT-104 FBAP"},
      {248, L"", L"00ABCD0001-PT-0000000105", L"FBAP"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.byNode);
    const SSlaveProp* p = Find(live, e.byNode);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(e.pdTag, Text(p->bsPdTag));
    EXPECT_EQ(e.deviceId, Text(p->bsDeviceID));
    ASSERT_EQ(2u, p->vecVfds.size());
    EXPECT_EQ(L"MIB", Text(p->vecVfds[0].bsTag));
    EXPECT_EQ(e.byNode * 256 + 0xF8, p->vecVfds[0].wAddress);
    EXPECT_EQ(e.vfdTag, Text(p->vecVfds[1].bsTag));
    EXPECT_EQ(e.byNode * 256 + 0x20, p->vecVfds[1].wAddress);
  }
  // The interface itself answers identify but serves no FMS.
  const SSlaveProp* self = Find(live, 18);
  ASSERT_NE(nullptr, self);
  EXPECT_EQ(L"qxFF USB SIM", Text(self->bsPdTag));
  EXPECT_TRUE(self->vecVfds.empty());
  EXPECT_EQ(0u, itf.CrNumbersInUse());
  EXPECT_EQ(0u, itf.PendingCount());
}

TEST_F(SimInterfaceTest, StationThatLeavesAndComesBackIsIdentifiedAgain) {
  Open();
  ASSERT_TRUE(WaitForLive({18, 20, 21, 35, 248, 249}));
  std::atomic<int> identifies{0};
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.SetReplyHook([&](const qxsim::Frame& command, qxsim::Frame&) {
      if (command[0] == 0x14 && command[2] == 20) ++identifies;
    });
  });
  // An arrival of a listed station changes nothing but is still told.
  const int nReports = owner.reports;
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime now) {
    qxsim::Frame arrival{};
    arrival[0] = 0x46;
    arrival[4] = 20;
    arrival[5] = 0x02;
    core.InjectReport(arrival, now);
  });
  ASSERT_TRUE(WaitFor([&] { return owner.reports == nReports + 1; }));
  EXPECT_EQ(6u, itf.SnapshotLiveList().size());
  EXPECT_EQ(0, identifies.load());
  for (bool bPresent : {false, true}) {
    driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime now) {
      core.SetStationPresent("00ABCD0001-PT-0000000101", bPresent, now);
    });
    ASSERT_TRUE(bPresent ? WaitForLive({18, 20, 21, 35, 248, 249}) : WaitForLive({18, 21, 35, 248, 249}));
  }
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<SSlaveProp> live = itf.SnapshotLiveList();
    const SSlaveProp* p = Find(live, 20);
    return p && p->vecVfds.size() == 2;
  }));
  EXPECT_EQ(1, identifies.load());
  EXPECT_EQ(L"PT-101", Text(Find(itf.SnapshotLiveList(), 20)->bsPdTag));
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) { core.SetReplyHook(nullptr); });
}

// A read answered after its sender gave up completes nothing: the next
// request on the same association waits for that late answer to be
// absorbed and gets its own.
TEST_F(SimInterfaceTest, LateConfirmationChangesNothing) {
  itf.m_Timings.dwReplyTimeout = 300;
  Open();
  ASSERT_TRUE(WaitForLive({18, 20, 21, 35, 248, 249}));
  const BYTE byCR = itf.NewCrNumber();
  ASSERT_TRUE(itf.FasConnect(byCR, 0xF8, 20, qxff::kConnectParameter));
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) {
    qxsim::Fault late;
    late.delay = std::chrono::milliseconds(450);
    late.remaining = 1;
    core.Faults().SetForCode(0x2C, late);
  });
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu];
  EXPECT_FALSE(itf.FasRead(byCR, 256, &byLength, data));  // the SM directory, late
  EXPECT_EQ(1, byLength);
  EXPECT_EQ(0xFF, data[0]);
  ASSERT_TRUE(itf.FasRead(byCR, 273, &byLength, data));  // the first VFD entry
  EXPECT_EQ(38, byLength);
  EXPECT_EQ(L"MIB", std::wstring(data + 6, data + 9));
  EXPECT_EQ(0u, itf.PendingCount());
  ASSERT_TRUE(itf.FasRead(byCR, 274, &byLength, data));
  EXPECT_EQ(38, byLength);
  EXPECT_EQ(L"PT-101 FBAP", std::wstring(data + 6, data + 17));
  EXPECT_TRUE(itf.FasDisconnect(byCR));
  EXPECT_EQ(0u, itf.CrNumbersInUse());
}

// Each request's answer is made slower than the answer its sender gave up
// on, so the late answer arrives while the next request on the same CR
// number would wait: it must complete nothing. Under the default reply
// time-out (5 s) and a short one.
TEST_F(SimInterfaceTest, ALateConfirmationNeverCompletesTheNextRequest) {
  struct SCase {
    DWORD dwReplyTimeout;
    bool bAllKinds;  // also GetOD and a write the device refuses
  } cases[] = {{300, true}, {SFFH1Timings().dwReplyTimeout, false}};
  Open();
  ASSERT_TRUE(WaitForLive({18, 20, 21, 35, 248, 249}));
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.dwReplyTimeout);
    itf.m_Timings.dwReplyTimeout = c.dwReplyTimeout;
    const BYTE byCR = itf.NewCrNumber();
    ASSERT_TRUE(itf.FasConnect(byCR, 0xF8, 20, qxff::kConnectParameter));
    // The next request on the CR number is answered after `delay`
    // (milliseconds), refused with `status` when it is not 0.
    auto next = [&](DWORD dwDelay, uint8_t byStatus = 0) {
      driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) {
        qxsim::Fault fault;
        fault.delay = std::chrono::milliseconds(dwDelay);
        fault.status = byStatus;
        fault.remaining = 1;
        core.Faults().SetForCode(0x2C, fault);
      });
    };
    // The late answer comes while the next one waits, the next one's own
    // answer after it and still within its time-out.
    const DWORD dwLate = c.dwReplyTimeout * 5 / 4, dwSlow = c.dwReplyTimeout * 3 / 5;
    BYTE byLength = 0;
    BYTE data[qxff::kMaxPdu];
    next(dwLate);
    EXPECT_FALSE(itf.FasRead(byCR, 256, &byLength, data));
    next(dwSlow);
    ASSERT_TRUE(itf.FasRead(byCR, 273, &byLength, data)) << "a good read reported as an error";
    EXPECT_EQ(38, byLength) << "the late answer of index 256 was taken for 273";
    EXPECT_EQ(L"MIB", std::wstring(data + 6, data + 9));
    if (c.bAllKinds) {
      next(dwLate);
      EXPECT_FALSE(itf.FasReadOD(byCR, 256, &byLength, data, false));
      next(dwSlow, 14);
      const BYTE value[] = {1, 2};
      EXPECT_FALSE(itf.FasWrite(byCR, 260, sizeof value, value)) << "a refused write reported as success";
      next(dwLate);
      EXPECT_FALSE(itf.FasWrite(byCR, 260, sizeof value, value));
      next(dwSlow);
      ASSERT_TRUE(itf.FasReadOD(byCR, 274, &byLength, data, false));
      EXPECT_EQ(0xC2, data[0]) << "the late write confirmation was taken for GetOD";
    }
    EXPECT_EQ(0u, itf.PendingCount());
    EXPECT_TRUE(itf.FasDisconnect(byCR));
  }
}

// An answer that never comes holds its CR number back from new requests
// (each waits one reply time-out for it, then fails unsent) until the
// association is released and opened again.
TEST_F(SimInterfaceTest, AnUnansweredRequestHoldsItsNumberUntilTheAssociationIsOpenedAgain) {
  itf.m_Timings.dwReplyTimeout = 200;
  Open();
  ASSERT_TRUE(WaitForLive({18, 20, 21, 35, 248, 249}));
  std::atomic<int> requests{0};
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.SetReplyHook([&](const qxsim::Frame& command, qxsim::Frame&) {
      if (command[0] == 0x2C) ++requests;
    });
    qxsim::Fault lost;
    lost.drop = true;
    lost.remaining = 1;
    core.Faults().SetForCode(0x2C, lost);
  });
  const BYTE byCR = itf.NewCrNumber();
  ASSERT_TRUE(itf.FasConnect(byCR, 0xF8, 20, qxff::kConnectParameter));
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu];
  EXPECT_FALSE(itf.FasRead(byCR, 256, &byLength, data));
  EXPECT_EQ(1, requests.load());
  EXPECT_FALSE(itf.FasRead(byCR, 273, &byLength, data));
  EXPECT_EQ(1, byLength);
  EXPECT_EQ(0xFF, data[0]);
  EXPECT_FALSE(itf.FasReadOD(byCR, 273, &byLength, data, false));
  EXPECT_EQ(1, requests.load()) << "a request went out while an answer was owed";
  // Another association is not held.
  const BYTE byOther = itf.NewCrNumber();
  ASSERT_TRUE(itf.FasConnect(byOther, 0xF8, 20, qxff::kConnectParameter));
  EXPECT_TRUE(itf.FasRead(byOther, 273, &byLength, data));
  EXPECT_TRUE(itf.FasDisconnect(byOther));
  // Released and opened again, the number carries requests at once.
  EXPECT_TRUE(itf.FasDisconnect(byCR, true));
  ASSERT_TRUE(itf.FasConnect(byCR, 0xF8, 20, qxff::kConnectParameter));
  // A number still held would wait its time-out and fail the read unsent.
  ASSERT_TRUE(itf.FasRead(byCR, 273, &byLength, data));
  EXPECT_EQ(3, requests.load()) << "the read after the new association was not sent";
  EXPECT_EQ(L"MIB", std::wstring(data + 6, data + 9));
  EXPECT_TRUE(itf.FasDisconnect(byCR));
  EXPECT_EQ(0u, itf.CrNumbersInUse());
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) { core.SetReplyHook(nullptr); });
}

TEST_F(SimInterfaceTest, UnpluggedInterfaceIsLostOnce) {
  Open();
  ASSERT_TRUE(WaitForLive({18, 20, 21, 35, 248, 249}));
  const BYTE byCR = itf.NewCrNumber();
  ASSERT_TRUE(itf.FasConnect(byCR, 0xF8, 21, qxff::kConnectParameter));
  ASSERT_TRUE(driver.Unplug("1000001"));
  ASSERT_TRUE(WaitFor([&] { return owner.lost == 1; }));
  EXPECT_EQ(1, owner.losing.load());
  EXPECT_FALSE(itf.IsOpen());
  EXPECT_EQ(0u, itf.CrNumbersInUse());
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu];
  EXPECT_FALSE(itf.FasRead(byCR, 256, &byLength, data));
  // The stations stay listed until the channel closes.
  EXPECT_EQ(6u, itf.SnapshotLiveList().size());
  Sleep(50);
  EXPECT_EQ(1, owner.lost.load());
}

}  // namespace
