// The channel's worker thread: one worker for concurrent starts, a failed
// start that leaves nothing running, the stop that joins the worker before
// the channel is freed, and requests the worker cannot serve.
#include <gmock/gmock.h>

#include <thread>

#include "channel/channel_test_support.h"

namespace qxtest {
namespace {

using qxframe::CStandInDevice;
using qxframe::SRequestResult;

class Worker : public ChannelTest {
 protected:
  // A connected channel whose worker is held in a transaction while its
  // queue is full of channel messages.
  void HoldWorkerWithFullQueue(std::wstring* pCommRef) {
    MakeChannel();
    *pCommRef = Connect(*m_device);
    m_work->m_bHoldRequests = true;
    ASSERT_EQ(VARIANT_TRUE,
              m_device->Transact(m_spCommunication, NewInvokeId(), SmIdentifyDocument(*pCommRef)).vbResult);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_work->m_hHeld, 5000));
    int nPosted = 0;
    while (nPosted < QX_MESSAGE_QUEUE_LIMIT + 10 &&
           m_spChannel->PostChannelMessage(CComVariant(1040), CComVariant()) == S_OK)
      ++nPosted;
    ASSERT_LT(nPosted, QX_MESSAGE_QUEUE_LIMIT + 10);
  }
};

TEST_F(Worker, TwoConnectRequestsStartOneWorker) {
  MakeChannel(false);
  ASSERT_EQ(S_OK, OnDtm([&] {
              // Enabled without a worker yet: the first connect starts it.
              m_pChannel->m_bCommunicationEnabled = true;
              return S_OK;
            }));
  CStandInDevice other(m_log, "other device");
  m_work->m_bHoldInitialize = true;
  std::wstring id1 = NewInvokeId(), id2 = NewInvokeId();
  SRequestResult r1, r2;
  std::thread first(
      [&] { r1 = m_device->Connect(m_spCommunication, id1, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument()); });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_work->m_hHeld, 5000));
  std::thread second([&] { r2 = other.Connect(m_spCommunication, id2, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument()); });
  // A second request dispatched on the starting thread while it waits is
  // refused: that thread cannot wait for its own start.
  HANDLE hNestedDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HRESULT hrNested = E_UNEXPECTED;
  VARIANT_BOOL vbNested = VARIANT_TRUE;
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  m_device->Apartment().Post([&] {
    CComQIPtr<IFdtCommunicationEvents> spCallback(m_device->Object());
    hrNested = m_spCommunication->ConnectRequest(spCallback, CComBSTR(NewInvokeId().c_str()),
                                                 CComBSTR(QXFDT_PROTOCOL_FF_H1_TEXT),
                                                 CComBSTR(ConnectDocument().c_str()), &vbNested);
    SetEvent(hNestedDone);
  });
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hNestedDone, 5000));
  Sleep(50);  // the other device's start now waits for the outcome
  SetEvent(m_work->m_hRelease);
  first.join();
  second.join();
  CloseHandle(hNestedDone);
  EXPECT_EQ(E_FAIL, hrNested);
  EXPECT_EQ(VARIANT_FALSE, vbNested);
  EXPECT_FALSE(trace.LinesWith("): m_dwSettlingThread != GetCurrentThreadId()").empty());
  EXPECT_EQ(S_OK, r1.hr);
  EXPECT_EQ(VARIANT_TRUE, r1.vbResult);
  EXPECT_EQ(S_OK, r2.hr);
  EXPECT_EQ(VARIANT_TRUE, r2.vbResult);
  EXPECT_EQ(1, m_work->m_nInitialize);
  EXPECT_TRUE(WaitForResponse("IFdtCommunicationEvents::OnConnectResponse", id1));
  EXPECT_TRUE(WaitForResponse("IFdtCommunicationEvents::OnConnectResponse", id2));
  EXPECT_EQ(CS_RUNNING, m_pChannel->m_eChannelState.load());
}

TEST_F(Worker, AStartThatFailsEndsTheWorkerAndLeavesItsState) {
  const struct {
    HRESULT hrInitialize;
    LONG eState;
  } cases[] = {{E_FAIL, CS_NEW}, {S_FALSE, CS_STARTING}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hrInitialize);
    MakeChannel(false);
    m_work->m_hrInitialize = c.hrInitialize;
    EXPECT_EQ(E_FAIL, Enable());
    EXPECT_FALSE(m_pChannel->m_bCommunicationEnabled);
    EXPECT_EQ(c.eState, m_pChannel->m_eChannelState.load());
    EXPECT_FALSE(m_pChannel->IsWorkerAccepting());
    // Nothing runs: a request is refused, and a later start works.
    baseRequestInfo* pInfo = new baseRequestInfo;
    EXPECT_EQ(E_UNEXPECTED, m_pChannel->ExecuteRequest(reqSCAN, pInfo));
    pInfo->Release();
    m_work->m_hrInitialize = S_OK;
    EXPECT_EQ(S_OK, Enable());
    EXPECT_EQ(CS_RUNNING, m_pChannel->m_eChannelState.load());
    EXPECT_EQ(2, m_work->m_nInitialize.exchange(0));
    m_spCommunication.Release();
    m_spChannel.Release();
  }
}

TEST_F(Worker, AStartWithoutTheFramesContainerFails) {
  ATL::CComObject<CFFH1Channel>* pChannel = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CFFH1Channel>::CreateInstance(&pChannel));
  CComPtr<IqxFdtBaseChannel> spChannel(pChannel);
  pChannel->SetWork(m_work);
  ASSERT_EQ(S_OK, OnDtm([&] { return spChannel->SetDtm(m_dtm->Object()); }));
  EXPECT_EQ(E_FAIL, OnDtm([&] { return spChannel->EnableCommunication(); }));
  EXPECT_EQ(0, m_work->m_nInitialize);
  EXPECT_EQ(CS_NEW, pChannel->m_eChannelState.load());
}

TEST_F(Worker, TheStopRunsOnTheWorkerAndRefusesWhatComesAfter) {
  MakeChannel();
  DWORD dwWorker = m_work->m_dwInitializeThread;
  EXPECT_NE(GetCurrentThreadId(), dwWorker);
  VARIANT_BOOL vbEnded = VARIANT_FALSE;
  ASSERT_EQ(S_OK, End(&vbEnded));
  EXPECT_EQ(VARIANT_TRUE, vbEnded);
  EXPECT_EQ(dwWorker, m_work->m_dwUninitializeThread);
  EXPECT_EQ(CS_ABORTED, m_pChannel->m_eChannelState.load());
  EXPECT_FALSE(m_pChannel->m_bCommunicationEnabled);
  baseRequestInfo* pInfo = new baseRequestInfo;
  EXPECT_EQ(E_UNEXPECTED, m_pChannel->ExecuteRequest(reqSCAN, pInfo));
  pInfo->Release();
  EXPECT_EQ(E_FAIL, m_spChannel->PostChannelMessage(CComVariant(1040), CComVariant()));
  // A second end finds nothing to stop; a new enable starts a new worker.
  EXPECT_EQ(S_OK, End(&vbEnded));
  EXPECT_EQ(S_OK, Enable());
  EXPECT_EQ(2, m_work->m_nInitialize);
}

// The last reference to a channel that was never ended: the worker finishes
// what it runs, closes the interface and ends before anything is freed.
TEST_F(Worker, ReleasingAnUnendedChannelJoinsItsWorkerFirst) {
  MakeChannel();
  std::wstring commRef = Connect(*m_device);
  m_work->m_bHoldRequests = true;
  std::wstring invokeId = NewInvokeId();
  ASSERT_EQ(VARIANT_TRUE, m_device->Transact(m_spCommunication, invokeId, SmIdentifyDocument(commRef)).vbResult);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_work->m_hHeld, 5000));
  std::thread releaser([&] {
    Sleep(100);
    SetEvent(m_work->m_hRelease);
  });
  m_spCommunication.Release();
  m_spChannel.Release();  // the last reference
  m_pChannel = nullptr;
  releaser.join();
  EXPECT_EQ(2, m_work->m_nRequestsFinished);
  EXPECT_EQ(1, m_work->m_nUninitialize);
  EXPECT_EQ(m_work->m_dwInitializeThread.load(), m_work->m_dwUninitializeThread.load());
  EXPECT_TRUE(WaitForResponse("IFdtCommunicationEvents::OnTransactionResponse", invokeId));
}

// A worker whose queue is full still gets its stop.
TEST_F(Worker, TheStopReachesAWorkerWhoseQueueIsFull) {
  std::wstring commRef;
  ASSERT_NO_FATAL_FAILURE(HoldWorkerWithFullQueue(&commRef));
  std::thread releaser([&] {
    Sleep(100);
    SetEvent(m_work->m_hRelease);
  });
  m_spCommunication.Release();
  m_spChannel.Release();
  m_pChannel = nullptr;
  releaser.join();
  EXPECT_EQ(1, m_work->m_nUninitialize);
}

// A request that the worker's queue cannot take is refused, and a new
// connection goes with it; an abort keeps its mark.
TEST_F(Worker, ARequestTheWorkerCannotTakeIsRefused) {
  std::wstring commRef;
  ASSERT_NO_FATAL_FAILURE(HoldWorkerWithFullQueue(&commRef));
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  EXPECT_EQ(S_FALSE,
            m_device->Connect(m_spCommunication, NewInvokeId(), QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument()).hr);
  EXPECT_EQ(S_FALSE, m_device->Transact(m_spCommunication, NewInvokeId(), SmIdentifyDocument(commRef)).hr);
  EXPECT_EQ(S_FALSE, m_device->Abort(m_spCommunication, AbortDocument(commRef)).hr);
  CqxFDT_ConnectionPtr<CFFH1ChannelConnection> spConnection;
  ASSERT_EQ(S_OK, m_pChannel->RetrieveConnection(CComBSTR(commRef.c_str()), &spConnection));
  EXPECT_EQ(static_cast<DWORD>(reqABORT), spConnection->m_dwRequestMark.load());
  EXPECT_EQ(3u, trace.LinesWith("): (((HRESULT)(hRes)) >= 0)").size());
  SetEvent(m_work->m_hRelease);
  EXPECT_EQ(1, m_pChannel->GetConnectionCount());
}

// A callback object that can be reached only on the thread that made it.
class CLocalCallback : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                       public ATL::IDispatchImpl<IFdtCommunicationEvents> {
 public:
  BEGIN_COM_MAP(CLocalCallback)
    COM_INTERFACE_ENTRY_FUNC_BLIND(offsetofclass(IFdtCommunicationEvents, _ComMapClass), &CLocalCallback::Query)
  END_COM_MAP()
  DWORD m_dwOwner = GetCurrentThreadId();
  std::atomic<int> m_nCalls{0};
  static HRESULT WINAPI Query(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
    auto* self = static_cast<CLocalCallback*>(pv);
    if (riid != __uuidof(IFdtCommunicationEvents) || GetCurrentThreadId() != self->m_dwOwner) return E_NOINTERFACE;
    self->AddRef();
    *ppv = static_cast<IFdtCommunicationEvents*>(self);
    return S_OK;
  }
  STDMETHOD(OnAbort)(BSTR) override { return ++m_nCalls, S_OK; }
  STDMETHOD(OnConnectResponse)(BSTR, BSTR) override { return ++m_nCalls, S_OK; }
  STDMETHOD(OnDisconnectResponse)(BSTR, BSTR) override { return ++m_nCalls, S_OK; }
  STDMETHOD(OnTransactionResponse)(BSTR, BSTR) override { return ++m_nCalls, S_OK; }
};

TEST_F(Worker, ARequestWhoseCallbackCannotBeUnmarshalledIsDroppedAndTheWorkerGoesOn) {
  MakeChannel();
  ATL::CComObject<CLocalCallback>* pCallback = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CLocalCallback>::CreateInstance(&pCallback));
  CComPtr<IFdtCommunicationEvents> spCallback(static_cast<IFdtCommunicationEvents*>(pCallback));
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, m_spCommunication->ConnectRequest(spCallback, CComBSTR(NewInvokeId().c_str()),
                                                    CComBSTR(QXFDT_PROTOCOL_FF_H1_TEXT),
                                                    CComBSTR(ConnectDocument().c_str()), &vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  // The next request is served: the worker did not end.
  std::wstring commRef = Connect(*m_device);
  EXPECT_FALSE(commRef.empty());
  auto handled = m_work->Handled();
  ASSERT_EQ(1u, handled.size());
  EXPECT_EQ(0, pCallback->m_nCalls);
  EXPECT_EQ(1, m_pChannel->GetConnectionCount());
  EXPECT_FALSE(trace.LinesWith("its callback cannot be unmarshalled").empty());
}

TEST_F(Worker, EachThreadGetsItsOwnDtmAndContainer) {
  MakeChannel(false);
  struct : IFFH1ChannelWork {
    HRESULT hrDtm = E_UNEXPECTED, hrContainer = E_UNEXPECTED;
    bool bSelfSend = true;
    HRESULT InitializeInterface(CFFH1Channel& channel) override {
      CComPtr<IDtm> spDtm;
      CComPtr<IFdtContainer> spContainer;
      hrDtm = channel.GetDtmByCurrentThread(&spDtm);
      hrContainer = channel.GetContainerForCurrentThread(&spContainer);
      bSelfSend = channel.SendAndWait(WM_USER + 900, 0, 0, nullptr);
      return S_OK;
    }
    HRESULT UninitializeInterface(CFFH1Channel&) override { return S_OK; }
    HRESULT HandleRequest(CFFH1Channel&, UINT, baseRequestInfo*, IFdtCommunicationEvents*) override { return S_OK; }
    HRESULT HandleScanRequest(CFFH1Channel&, UINT, baseRequestInfo*, IDtmEvents*) override { return S_OK; }
  } probe;
  m_pChannel->SetWork(std::shared_ptr<IFFH1ChannelWork>(&probe, [](IFFH1ChannelWork*) {}));
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  ASSERT_EQ(S_OK, Enable());
  EXPECT_EQ(S_OK, probe.hrDtm);
  EXPECT_EQ(S_OK, probe.hrContainer);
  EXPECT_FALSE(probe.bSelfSend);  // the worker cannot wait for itself
  // Off the worker: the channel's own; a filled or null out pointer.
  CComPtr<IDtm> spDtm;
  EXPECT_EQ(S_OK, m_pChannel->GetDtmByCurrentThread(&spDtm));
  EXPECT_EQ(E_POINTER, m_pChannel->GetDtmByCurrentThread(nullptr));
  int nDummy = 0;
  IDtm* pStale = reinterpret_cast<IDtm*>(&nDummy);  // not null on entry: overwritten
  EXPECT_EQ(S_OK, m_pChannel->GetDtmByCurrentThread(&pStale));
  EXPECT_EQ(spDtm.p, pStale);
  pStale->Release();
  EXPECT_FALSE(trace.LinesWith("): GetCurrentThreadId() != m_uThreadId").empty());
  EXPECT_FALSE(trace.LinesWith("): 0 == *ppDtm").empty());
  VARIANT_BOOL vbEnded = VARIANT_FALSE;
  EXPECT_EQ(S_OK, End(&vbEnded));
  m_pChannel->SetWork(m_work);
}

}  // namespace
}  // namespace qxtest
