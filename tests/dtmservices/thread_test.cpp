// The DTM thread: start and stop, the queue and its order, the quit, the
// interface pointers and the bounded stop.
#include "dtm_services_test_support.h"

namespace qxtest {
namespace {

class DtmThread : public DtmServicesTest {};

// Only the test's own reference is left on the DTM.
ULONG OtherReferences(IUnknown* pUnk) {
  pUnk->AddRef();
  return pUnk->Release() - 1;
}

TEST_F(DtmThread, StartsOnceAndStopsIdleWithoutAThread) {
  EXPECT_TRUE(m_pDtm->ThreadMgr_StopThread());
  EXPECT_FALSE(m_pDtm->SendQuitAndWait(nullptr));
  ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
  const HANDLE hThread = m_pDtm->GetDtmThreadHandle();
  const DWORD dwThreadId = m_pDtm->GetDtmThreadId();
  EXPECT_NE(0u, dwThreadId);
  EXPECT_TRUE(m_pDtm->ThreadMgr_StartThread());
  EXPECT_EQ(hThread, m_pDtm->GetDtmThreadHandle());
  EXPECT_EQ(dwThreadId, m_pDtm->GetDtmThreadId());
  EXPECT_TRUE(Drain());
  EXPECT_TRUE(m_pDtm->ThreadMgr_StopThread());
  EXPECT_FALSE(m_pDtm->IsThreadRunning());
  // The thread let go of its DTM pointer, and the callers' one is cleared.
  EXPECT_EQ(0u, OtherReferences(m_spDtm));
  EXPECT_TRUE(m_pDtm->ThreadMgr_StopThread());
}

TEST_F(DtmThread, RunsEventsInOrderOnItsOwnThread) {
  StartWithFrame();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(S_OK, Send(teSTATE_REACHED_FIRST, CComVariant(i)));
  ASSERT_TRUE(Drain());
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("UI4:64|I4:" + std::to_string(i));
  auto entries = m_log->Find("IqxFdtDtmEvents::DtmMessage");
  std::vector<std::string> got;
  for (const auto& e : entries) {
    if (e.args.rfind("UI4:64|I4:", 0) == 0) got.push_back(e.args);
    EXPECT_EQ(m_pDtm->GetDtmThreadId(), e.dwRunThread);
  }
  EXPECT_EQ(expected, got);
}

TEST_F(DtmThread, EventsBeforeTheQuitRunAndThoseBehindItAreFreed) {
  ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
  ASSERT_EQ(S_OK, Send(teSTATE_REACHED_FIRST, CComVariant(L"before-1")));
  ASSERT_EQ(S_OK, Send(teSTATE_REACHED_FIRST, CComVariant(L"before-2")));
  ASSERT_EQ(S_OK, m_pDtm->DtmThread().PostMessage(QXFDT_THREAD_QUIT, CComVariant()));
  ASSERT_EQ(S_OK, Send(teSTATE_REACHED_FIRST, CComVariant(L"behind")));
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(m_pDtm->GetDtmThreadHandle(), 5000));
  EXPECT_EQ((std::vector<std::string>{"UI4:64|BSTR:before-1", "UI4:64|BSTR:before-2"}),
            ArgsOf("IqxFdtDtmEvents::DtmMessage"));
  EXPECT_EQ(0u, m_pDtm->DtmThread().QueuedEventCount());
  EXPECT_TRUE(m_pDtm->ThreadMgr_StopThread());
  // A thread started again does not meet an old quit.
  ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
  EXPECT_TRUE(Drain());
}

TEST_F(DtmThread, AFailingHandlerDoesNotStopTheLoop) {
  ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
  // No frame yet: the error message fails on the thread.
  ASSERT_EQ(S_OK, Send(teERROR_MESSAGE, CComVariant(L"lost")));
  ASSERT_EQ(S_OK, Send(teSTATE_TRANSITION, CComVariant(L"<doc/>")));
  EXPECT_TRUE(Drain());
  EXPECT_EQ(0u, Count("IDtmEvents::OnErrorMessage"));
}

TEST_F(DtmThread, PointerSlotsSetAndClearTheThreadsPointers) {
  StartWithFrame();
  ASSERT_EQ(S_OK, Send(teERROR_MESSAGE, CComVariant(L"first")));
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnErrorMessage", "DTM-1|first"));

  // Clearing the DTM clears the callers' pointer at once ...
  ASSERT_EQ(S_OK, m_pDtm->SetInterfacePointer(teSET_DTM, nullptr));
  m_pDtm->SetState(dsCOMMUNICATIONSET);
  EXPECT_EQ(E_FAIL, Send(teGO_ONLINE));
  EXPECT_EQ(dsCOMMUNICATIONSET, m_pDtm->State());
  // ... and the thread's when it gets there.
  ASSERT_EQ(S_OK, Send(teERROR_MESSAGE, CComVariant(L"second")));
  ASSERT_TRUE(DrainThroughFrame());
  EXPECT_EQ(1u, Count("IDtmEvents::OnErrorMessage"));

  // Set again, both work again.
  ASSERT_EQ(S_OK, m_pDtm->SetInterfacePointer(teSET_DTM, m_spDtm));
  ASSERT_EQ(S_OK, Send(teERROR_MESSAGE, CComVariant(L"third")));
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnErrorMessage", "DTM-1|third"));

  // Clearing the frame.
  ASSERT_EQ(S_OK, m_pDtm->SetInterfacePointer(teSET_FRAME, nullptr));
  ASSERT_EQ(S_OK, Send(teCONTROL_CLOSED, CComVariant(L"unseen")));
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(WaitForCall("IDtmEvents::OnApplicationClosed", "unseen", 0));

  EXPECT_EQ(E_INVALIDARG, m_pDtm->SetInterfacePointer(3, m_spDtm));
  EXPECT_EQ(E_INVALIDARG, m_pDtm->SetInterfacePointer(0, nullptr));
}

TEST_F(DtmThread, EventsQueuedBeforeTheStartFindTheirPointers) {
  ASSERT_EQ(S_OK, m_pDtm->SetInterfacePointer(teSET_FRAME, m_frame->Container()));
  ASSERT_EQ(S_OK, Send(teERROR_MESSAGE, CComVariant(L"early")));
  ASSERT_EQ(S_OK, Send(teSTATE_REACHED_FIRST, CComVariant(L"early")));
  ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnErrorMessage", "DTM-1|early"));
  EXPECT_TRUE(WaitForCall("IqxFdtDtmEvents::DtmMessage", "UI4:64|BSTR:early"));
}

TEST_F(DtmThread, APointerGoesAheadOfTheEventsQueuedBeforeIt) {
  HANDLE hBlocked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_pDtm->OnDtmMessage([&](const VARIANT& v) {
    if (v.vt == VT_BSTR && std::wstring(v.bstrVal) == L"block") {
      SetEvent(hBlocked);
      WaitForSingleObject(hRelease, 5000);
    }
  });
  ASSERT_TRUE(m_pDtm->ThreadMgr_StartThread());
  ASSERT_EQ(S_OK, Send(teSTATE_REACHED_FIRST, CComVariant(L"block")));
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hBlocked, 5000));
  ASSERT_EQ(S_OK, Send(teERROR_MESSAGE, CComVariant(L"queued")));
  // Handed over after the error was queued, the frame still comes first.
  ASSERT_EQ(S_OK, m_pDtm->SetInterfacePointer(teSET_FRAME, m_frame->Container()));
  SetEvent(hRelease);
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnErrorMessage", "DTM-1|queued"));
  m_pDtm->OnDtmMessage(nullptr);
  CloseHandle(hBlocked);
  CloseHandle(hRelease);
}

TEST_F(DtmThread, AClearingPointerKeepsItsPlaceBehindTheEventsThatNeedIt) {
  StartWithFrame();
  m_frame->Peer().SetAnswer("IDtmEvents::OnNavigation", {qxframe::EAnswer::kLate, 300});
  ASSERT_EQ(S_OK, Send(teNOTICE));
  ASSERT_EQ(S_OK, Send(tePREPARED_TO_RELEASE));
  ASSERT_EQ(S_OK, m_pDtm->SetInterfacePointer(teSET_DTM, nullptr));
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnPreparedToRelease", "DTM-1"));
}

TEST_F(DtmThread, StopCancelsARunningUploadInsteadOfWaitingBehindIt) {
  StartWithFrame();
  m_pDtm->SetState(dsONLINE);
  m_pDtm->HoldTransfers(true, 20000);
  ASSERT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-1", L"/FDT")));
  ASSERT_TRUE(m_pDtm->WaitTransferEntered(5000));
  m_pDtm->SetThreadStopWait(5000);
  EXPECT_TRUE(m_pDtm->ThreadMgr_StopThread());
  // The transfer ended by its cancel, on the thread, and was not reported.
  EXPECT_EQ((std::vector<std::string>{"ABORT"}), ArgsOf("TransferEnded"));
  EXPECT_EQ(1u, Count("IqxFdtParameterHandler4::CancelRequestDeviceParameter"));
  EXPECT_EQ(0u, Count("IDtmEvents::OnUploadFinished"));
  EXPECT_EQ(0u, Count("IDtmEvents::OnErrorMessage"));
  EXPECT_EQ(0u, OtherReferences(m_spDtm));
}

TEST_F(DtmThread, AStuckThreadIsEndedAfterTheBoundAndAStartBeginsClean) {
  StartWithFrame();
  m_pDtm->SetState(dsONLINE);
  m_pDtm->m_bIgnoreCancel = true;
  m_pDtm->HoldTransfers(true, 20000);
  ASSERT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-1", L"/FDT")));
  ASSERT_TRUE(m_pDtm->WaitTransferEntered(5000));
  ASSERT_EQ(S_OK, Send(teSTATE_REACHED_FIRST, CComVariant(L"never")));
  m_pDtm->SetThreadStopWait(200);
  EXPECT_TRUE(m_pDtm->ThreadMgr_StopThread());
  EXPECT_FALSE(m_pDtm->IsThreadRunning());
  EXPECT_EQ(0u, Count("TransferEnded"));
  EXPECT_EQ(0u, m_pDtm->DtmThread().QueuedEventCount());
  // The thread object's pointers and the job are let go. The ended thread is
  // not unwound (as on Windows): the one reference its stuck transfer holds,
  // its parameter handler, stays held.
  EXPECT_EQ(1u, OtherReferences(m_spDtm));

  m_pDtm->m_bIgnoreCancel = false;
  m_pDtm->HoldTransfers(false);
  StartWithFrame();
  ASSERT_EQ(S_OK, Send(teUPLOAD, PackedJob(L"job-2", L"/FDT")));
  EXPECT_TRUE(WaitForCall("IDtmEvents::OnUploadFinished", "job-2|TRUE"));
  // The event queued behind the stuck transfer went with the old thread.
  ASSERT_TRUE(Drain());
  for (const auto& e : m_log->Find("IqxFdtDtmEvents::DtmMessage")) EXPECT_NE("UI4:64|BSTR:never", e.args);
}

}  // namespace
}  // namespace qxtest
