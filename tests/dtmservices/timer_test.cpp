// The parameter refresh: the table of events 6-9 and the 100 ms timer that
// counts it down. Ticks are given by hand on a replaced clock, as the system
// would give them; one test lets the real timer tick through the message
// dispatch of the thread that went online.
#include <thread>

#include "dtm_services_test_support.h"
#include "kernel/time.h"

namespace qxtest {
namespace {

std::atomic<ULONGLONG> g_ullFakeTicks{0};
ULONGLONG FakeTicks() { return g_ullFakeTicks.load(); }

class RefreshTimer : public DtmServicesTest {
 protected:
  void SetUp() override {
    DtmServicesTest::SetUp();
    g_ullFakeTicks = 5000000;
    m_hooks.tickCount64 = &FakeTicks;
    qx::SetClockHooks(&m_hooks);
    ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
  }
  void TearDown() override {
    qx::SetClockHooks(nullptr);
    DtmServicesTest::TearDown();
  }

  void GoOnline() {
    m_pDtm->SetState(dsCONFIGURED);
    ASSERT_EQ(S_OK, m_pDtm->SetDTMState(dsONLINE));
    ASSERT_NE(0u, TimerId());
  }
  UINT_PTR TimerId() { return m_pDtm->DtmThread().GetTimerId(); }
  // One tick after dwMs on the clock, as the system timer gives it.
  void Tick(DWORD dwMs = 100) {
    g_ullFakeTicks += dwMs;
    CqxFDT_TimerBase::_TimerProc(nullptr, WM_TIMER, TimerId(), 0);
  }
  // The ticks (of 100 ms) until the next read, at most nMax.
  int TicksToRead(int nMax = 50) {
    const size_t nBefore = Reads().size();
    for (int i = 1; i <= nMax; ++i) {
      Tick();
      if (Reads().size() > nBefore) return i;
    }
    return -1;
  }
  std::vector<std::string> Reads() { return ArgsOf("IqxFdtParameterHandler4::ReadDeviceParameter"); }
  void Answer(DWORD dwParID) {
    ASSERT_EQ(S_OK, m_pDtm->DtmMessage(CComVariant(9u, VT_UI4), CComVariant(dwParID, VT_UI4)));
  }
  SqxFDT_ParamUpdateEntry Entry(DWORD dwParID) {
    SqxFDT_ParamUpdateEntry entry;
    EXPECT_TRUE(m_pDtm->DtmThread().GetParamUpdateEntry(dwParID, &entry));
    return entry;
  }

  qx::ClockHooks m_hooks;
};

TEST_F(RefreshTimer, RunsOnlyWhileOnlineAndTheSamePeriodChangesNothing) {
  GoOnline();
  const UINT_PTR id = TimerId();
  EXPECT_EQ(100u, m_pDtm->DtmThread().GetElapse());
  EXPECT_EQ(S_OK, m_pDtm->StartParameterUpdate());
  EXPECT_EQ(id, TimerId());
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 100)));
  ASSERT_EQ(S_OK, m_pDtm->SetDTMState(dsGOINGOFFLINE));
  EXPECT_EQ(0u, TimerId());
  EXPECT_EQ(0u, m_pDtm->DtmThread().GetElapse());
  // A tick of the stopped timer finds no owner.
  g_ullFakeTicks += 1000;
  CqxFDT_TimerBase::_TimerProc(nullptr, WM_TIMER, id, 0);
  EXPECT_TRUE(Reads().empty());
  // Entries outlive the timer; a restarted one goes on counting.
  EXPECT_EQ(100u, Entry(7).m_dwCountdown);
  GoOnline();
  EXPECT_EQ(1, TicksToRead());
}

TEST_F(RefreshTimer, APeriodOf1000IsReadOnTheTenthTickAndAgainTenLater) {
  GoOnline();
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 1000)));
  EXPECT_EQ(10, TicksToRead());
  EXPECT_EQ((std::vector<std::string>{"UI4:7"}), Reads());
  EXPECT_EQ(1000u, Entry(7).m_dwCountdown);
  Answer(7);
  EXPECT_EQ(10, TicksToRead());
}

TEST_F(RefreshTimer, ABusyEntryIsReadOnTheFirstTickAfterItsAnswer) {
  GoOnline();
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 200)));
  EXPECT_EQ(2, TicksToRead());
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(1u, Reads().size());
  EXPECT_EQ(0u, Entry(7).m_dwCountdown);
  Answer(7);
  EXPECT_EQ(1, TicksToRead());
}

TEST_F(RefreshTimer, RequestsShareAnEntryWithTheShortestPeriod) {
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 500)));
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 200)));
  EXPECT_EQ(200u, Entry(7).m_dwPeriod);
  EXPECT_EQ(200u, Entry(7).m_dwCountdown);
  EXPECT_EQ(2, Entry(7).m_lRefCount);
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 900)));
  EXPECT_EQ(200u, Entry(7).m_dwPeriod);
  ASSERT_EQ(S_OK, Send(teRELEASE_PARAM_UPDATE, PackedUpdate(7, 0)));
  ASSERT_EQ(S_OK, Send(teRELEASE_PARAM_UPDATE, PackedUpdate(7, 0)));
  EXPECT_EQ(1, Entry(7).m_lRefCount);
  ASSERT_EQ(S_OK, Send(teRELEASE_PARAM_UPDATE, PackedUpdate(7, 0)));
  SqxFDT_ParamUpdateEntry entry;
  EXPECT_FALSE(m_pDtm->DtmThread().GetParamUpdateEntry(7, &entry));
  EXPECT_EQ(E_FAIL, Send(teRELEASE_PARAM_UPDATE, PackedUpdate(7, 0)));
  EXPECT_EQ(E_FAIL, Send(teADD_PARAM_UPDATE, CComVariant(7)));
}

TEST_F(RefreshTimer, ShorteningTakesTheNewPeriodAndNeverLengthens) {
  GoOnline();
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 1000)));
  Tick();
  Tick();
  ASSERT_EQ(S_OK, Send(teSHORTEN_PARAM_UPDATE, PackedUpdate(7, 2000)));
  EXPECT_EQ(1000u, Entry(7).m_dwPeriod);
  ASSERT_EQ(S_OK, Send(teSHORTEN_PARAM_UPDATE, PackedUpdate(7, 300)));
  EXPECT_EQ(300u, Entry(7).m_dwPeriod);
  EXPECT_EQ(300u, Entry(7).m_dwCountdown);
  EXPECT_EQ(3, TicksToRead());
}

TEST_F(RefreshTimer, ARefusedReadIsTriedAgainOnePeriodLater) {
  GoOnline();
  m_pDtm->m_bAcceptReads = false;
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 300)));
  EXPECT_EQ(3, TicksToRead());
  EXPECT_EQ(0, Entry(7).m_byBusy);
  EXPECT_EQ(3, TicksToRead());
  // Without a parameter handler nothing is read, and nothing stays busy.
  m_pDtm->Lack(__uuidof(IqxFdtParameterHandler4));
  EXPECT_EQ(-1, TicksToRead(6));
  EXPECT_EQ(0, Entry(7).m_byBusy);
}

TEST_F(RefreshTimer, ElapsedTimeComesFromTheClockAlsoAcrossItsWrap) {
  // The 32-bit tick count wraps between the start and the first tick.
  g_ullFakeTicks = 0xFFFFFF00ull;
  GoOnline();
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 1000)));
  Tick(0x180);
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ(1000u - 0x180u, Entry(7).m_dwCountdown);
  Tick(1000 - 0x180 - 1);
  EXPECT_TRUE(Reads().empty());
  Tick(1);
  EXPECT_EQ(1u, Reads().size());
}

TEST_F(RefreshTimer, WithoutTheDtmATickDoesNothingNotEvenCountDown) {
  GoOnline();
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 300)));
  ASSERT_EQ(S_OK, m_pDtm->SetInterfacePointer(teSET_DTM, nullptr));
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ(300u, Entry(7).m_dwCountdown);
}

TEST_F(RefreshTimer, AReadThatReleasesEntriesDoesNotBreakTheTick) {
  GoOnline();
  for (DWORD id : {5u, 6u, 7u}) ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(id, 100)));
  m_pDtm->OnRead([this](DWORD) {
    for (DWORD id : {5u, 6u, 7u}) Send(teRELEASE_PARAM_UPDATE, PackedUpdate(id, 0));
  });
  m_pDtm->m_bAcceptReads = false;
  Tick();
  // The ids were due together; the first read released them all.
  EXPECT_EQ((std::vector<std::string>{"UI4:5", "UI4:6", "UI4:7"}), Reads());
  SqxFDT_ParamUpdateEntry entry;
  EXPECT_FALSE(m_pDtm->DtmThread().GetParamUpdateEntry(5, &entry));
  m_pDtm->OnRead(nullptr);
}

TEST_F(RefreshTimer, NoTimerStartsWhileTheThreadIsStopped) {
  ASSERT_TRUE(m_pDtm->ThreadMgr_StopThread());
  // A late switch to online, after the DTM was prepared to release.
  m_pDtm->SetState(dsGOINGONLINE);
  EXPECT_EQ(S_OK, m_pDtm->SetDTMState(dsONLINE));
  EXPECT_EQ(0u, TimerId());
  EXPECT_EQ(E_FAIL, m_pDtm->StartParameterUpdate());
  EXPECT_EQ(S_OK, m_pDtm->StopParameterUpdate());
}

UINT_PTR WINAPI FailingSetTimer(HWND, UINT_PTR, UINT, TIMERPROC) { return 0; }

TEST_F(RefreshTimer, ATimerThatCannotBeCreatedIsTriedAgain) {
  CqxFDT_TimerBase::s_pfnSetTimer = &FailingSetTimer;
  EXPECT_EQ(E_FAIL, m_pDtm->StartParameterUpdate());
  EXPECT_EQ(0u, m_pDtm->DtmThread().GetElapse());
  CqxFDT_TimerBase::s_pfnSetTimer = &::SetTimer;
  EXPECT_EQ(S_OK, m_pDtm->StartParameterUpdate());
  EXPECT_NE(0u, TimerId());
  EXPECT_EQ(E_FAIL, m_pDtm->DtmThread().SetTimerPeriod(CComVariant(-5)));
  EXPECT_TRUE(FAILED(m_pDtm->DtmThread().SetTimerPeriod(CComVariant(L"soon"))));
}

// An owner that goes without stopping its timer leaves no tick behind.
TEST(RefreshTimerOwner, ATickAfterItsOwnerWentDoesNothing) {
  auto* pThread = new CqxFDT_DtmThreadImpl;
  pThread->EnableTimer(true);
  ASSERT_TRUE(pThread->SetElapse(10));
  const UINT_PTR id = pThread->GetTimerId();
  ASSERT_NE(0u, id);
  delete pThread;
  CqxFDT_TimerBase::_TimerProc(nullptr, WM_TIMER, id, 0);
  // Nor does the system timer fire any more on this thread.
  Sleep(30);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_FALSE(KillTimer(nullptr, id));
}

// The real timer ticks through the dispatch of the thread that went online,
// while other threads change the table and the DTM thread runs its events.
TEST_F(DtmServicesTest, TheTimerTicksOnTheThreadThatWentOnline) {
  ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
  m_pDtm->SetState(dsCONFIGURED);
  ASSERT_EQ(S_OK, m_pDtm->SetDTMState(dsONLINE));
  ASSERT_EQ(S_OK, m_pDtm->DtmThread().SetTimerPeriod(CComVariant(10)));
  ASSERT_EQ(S_OK, Send(teADD_PARAM_UPDATE, PackedUpdate(7, 10)));
  // The device answers every read at once.
  m_pDtm->OnRead([this](DWORD dwParID) {
    m_pDtm->DtmMessage(CComVariant(9u, VT_UI4), CComVariant(dwParID, VT_UI4));
  });
  std::atomic<bool> bStop{false};
  std::thread changer([&] {
    for (int i = 0; i < 3000 && !bStop; ++i) {
      Send(teADD_PARAM_UPDATE, PackedUpdate(8, 20));
      Send(teSHORTEN_PARAM_UPDATE, PackedUpdate(8, 10));
      Send(teRELEASE_PARAM_UPDATE, PackedUpdate(8, 0));
      if (i % 20 == 0) Send(teSTATE_REACHED_FIRST, CComVariant(i));
      Sleep(1);
    }
  });
  const DWORD dwStart = GetTickCount();
  size_t nReads = 0;
  while (GetTickCount() - dwStart < 3000 && nReads < 5) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(2);
    nReads = 0;
    for (const qxframe::SCallEntry& e : m_log->Find("IqxFdtParameterHandler4::ReadDeviceParameter"))
      if (e.args == "UI4:7") {
        ++nReads;
        EXPECT_EQ(GetCurrentThreadId(), e.dwRunThread);
      }
  }
  bStop = true;
  changer.join();
  m_pDtm->OnRead(nullptr);
  EXPECT_GE(nReads, 5u);
  ASSERT_EQ(S_OK, m_pDtm->SetDTMState(dsCOMMUNICATIONSET));
  EXPECT_EQ(0u, m_pDtm->DtmThread().GetTimerId());
}

}  // namespace
}  // namespace qxtest
