// The stand-in frame application and device DTM: calls run on the peer's own
// apartment, every call lands in the one log with its threads, answers and
// interfaces switch.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame/StandInDevice.h"
#include "frame/StandInFrame.h"

using namespace qxframe;

namespace {

// The test thread joins the multithreaded apartment, so it is never the thread of a peer's
// apartment. The locals of a test body are destroyed before TearDown runs, which means their
// interface pointers are released while COM is still initialized.
class Com : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

using ApartmentTest = Com;

TEST_F(ApartmentTest, CallsFromOtherThreadsRunOnTheApartmentOwnCallsAtOnce) {
  CApartment apartment;
  ASSERT_TRUE(apartment.Ok());
  DWORD dwRan = 0;
  // Call returns after the function has run, and the checks below rely on that when they read
  // dwRan.
  ASSERT_EQ(S_OK, apartment.Call([&] { dwRan = GetCurrentThreadId(); }));
  EXPECT_EQ(apartment.ThreadId(), dwRan);
  EXPECT_NE(GetCurrentThreadId(), dwRan);
  int nOrder = 0, nInner = -1;
  ASSERT_EQ(S_OK, apartment.Call([&] {
    // The inner call takes 0 and leaves nOrder at 1, then the outer increment makes it 2. Had the
    // inner call been queued behind the outer one, nInner could not be 0.
    apartment.Call([&] { nInner = nOrder++; });  // on its own thread: at once
    ++nOrder;
  }));
  EXPECT_EQ(0, nInner);
  EXPECT_EQ(2, nOrder);
}

// A call reaches the apartment while it waits with its messages flowing, as
// a frame's thread does inside a long call.
TEST_F(ApartmentTest, CallsArriveWhileTheApartmentWaitsPumping) {
  CApartment apartment;
  // Manual reset: once set, the event stays set, so it does not matter whether the wait has begun
  // by then.
  HANDLE hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> bNested{false};
  std::thread waiter([&] {
    apartment.Call([&] {
      // While this object lives, InOutgoingCall answers true for the apartment. The second call
      // reads exactly that.
      CApartment::COutgoing outgoing(apartment);
      // The pumping lets the second call run on this thread inside the first one. That second call
      // sets the event and so ends this wait.
      PumpWait(hRelease, 10000);
    });
  });
  std::thread caller([&] {
    // Gives the waiter time to enter its wait. If this call ran first, no COutgoing would exist
    // yet and bNested would be false.
    Sleep(50);
    apartment.Call([&] {
      bNested = apartment.InOutgoingCall();
      SetEvent(hRelease);
    });
  });
  caller.join();
  // Both threads must have ended before the handle is closed, because both lambdas use it.
  waiter.join();
  EXPECT_TRUE(bNested);
  CloseHandle(hRelease);
}

TEST_F(ApartmentTest, ACallThatCannotStartInTimeNeverRuns) {
  CApartment apartment;
  HANDLE hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Post does not wait for the function, so the test goes on while the apartment's thread is held
  // here.
  ASSERT_TRUE(apartment.Post([&] { WaitForSingleObject(hRelease, 10000); }));  // blocks without pumping
  std::atomic<bool> bRan{false};
  // The time limit of 100 runs out while the thread is still blocked. The lambda refers to a local
  // of its caller, so a call that has been given up must not run later.
  EXPECT_EQ(QXFRAME_E_CALL_TIMEOUT, apartment.Call([&] { bRan = true; }, 100));
  SetEvent(hRelease);
  // Without this round trip the check of bRan could pass merely because the queue had not yet
  // reached the abandoned call. It also shows that the posted wait is over before the handle is
  // closed.
  ASSERT_EQ(S_OK, apartment.Call([] {}));  // the queue has moved past it
  EXPECT_FALSE(bRan);
  CloseHandle(hRelease);
}

// Parked (as a program parks its window thread before it exits), the
// apartment has run what was posted before, refuses later calls and runs
// nothing more; it can still be destroyed.
TEST_F(ApartmentTest, AParkedApartmentRanWhatWasPostedAndRunsNothingMore) {
  CApartment apartment;
  std::atomic<bool> bRan{false};
  ASSERT_TRUE(apartment.Post([&] {
    // The delay makes the check meaningful: a Park that did not wait for posted work would return
    // with bRan still false.
    Sleep(50);
    bRan = true;
  }));
  apartment.Park();
  EXPECT_TRUE(bRan);
  // The two ways in refuse differently: Call answers an HRESULT, Post answers false.
  EXPECT_EQ(RPC_E_DISCONNECTED, apartment.Call([] {}));
  EXPECT_FALSE(apartment.Post([] {}));
}

using FrameTest = Com;

TEST_F(FrameTest, ContainerCallsAreLoggedWithTheirThreads) {
  CStandInFrame frame;
  ASSERT_TRUE(frame.Ok());
  frame.SetSchemaPath(L"/schemas");
  CComBSTR bsPath;
  ASSERT_EQ(S_OK, frame.Container()->GetXmlSchemaPath(&bsPath));
  EXPECT_STREQ(L"/schemas", bsPath);
  auto entries = frame.Log().Find("IFdtContainer::GetXmlSchemaPath");
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("frame", entries[0].who);
  // The entry keeps the asking thread and the running thread apart. Here they differ, since the
  // test thread is not the frame's apartment.
  EXPECT_EQ(GetCurrentThreadId(), entries[0].dwCallerThread);
  EXPECT_EQ(frame.Apartment().ThreadId(), entries[0].dwRunThread);
  // Nested means that the call came in while the apartment was inside an outgoing call, and the
  // frame has made none here.
  EXPECT_FALSE(entries[0].bNested);
  EXPECT_EQ("/schemas", entries[0].result);
}

// A refusal and a failure differ: kRefuse still returns S_OK but hands out no string, while kFail
// returns the HRESULT given in the answer. kLate gives the normal answer after its delay.
TEST_F(FrameTest, AnswersSwitch) {
  CStandInFrame frame;
  frame.SetSchemaPath(L"/schemas");
  const std::string what = "IFdtContainer::GetXmlSchemaPath";
  struct Case {
    SAnswer answer;
    HRESULT hr;
    const wchar_t* path;
    DWORD dwAtLeastMs;
  } cases[] = {
      {{EAnswer::kNormal}, S_OK, L"/schemas", 0},
      {{EAnswer::kRefuse}, S_OK, nullptr, 0},
      {{EAnswer::kFail, 0, E_ACCESSDENIED}, E_ACCESSDENIED, nullptr, 0},
      {{EAnswer::kLate, 150}, S_OK, L"/schemas", 140},
  };
  for (const Case& c : cases) {
    // The answer is set per method name and replaces the one from the row before.
    frame.Peer().SetAnswer(what, c.answer);
    // A fresh string per row, so that a null result cannot be confused with a path left from an
    // earlier row.
    CComBSTR bsPath;
    DWORD dwStart = GetTickCount();
    EXPECT_EQ(c.hr, frame.Container()->GetXmlSchemaPath(&bsPath));
    // The row with a delay of 150 asks for at least 140, because GetTickCount advances in steps of
    // some 10 to 16 ms. The unsigned difference stays right when the counter wraps.
    EXPECT_GE(GetTickCount() - dwStart, c.dwAtLeastMs);
    if (c.path)
      EXPECT_STREQ(c.path, bsPath);
    else
      EXPECT_EQ(nullptr, bsPath.m_str);
  }
}

TEST_F(FrameTest, InterfacesCanBeWithheldButTheContainer) {
  CStandInFrame frame;
  CComPtr<IDtmEvents> spEvents;
  EXPECT_EQ(S_OK, frame.Container()->QueryInterface(&spEvents));
  // The pointer must be empty before its address is passed again, or the reference it holds would
  // be overwritten without a release.
  spEvents.Release();
  frame.Peer().Lack(__uuidof(IDtmEvents));
  // Withholding the container has no effect: the query for it below still succeeds.
  frame.Peer().Lack(__uuidof(IFdtContainer));
  EXPECT_EQ(E_NOINTERFACE, frame.Container()->QueryInterface(&spEvents));
  CComPtr<IFdtContainer> spContainer;
  EXPECT_EQ(S_OK, frame.Container()->QueryInterface(&spContainer));
  CComPtr<IDtmScanEvents> spScan;
  ASSERT_EQ(S_OK, frame.Container()->QueryInterface(&spScan));
  EXPECT_EQ(S_OK, spScan->OnScanResponse(CComBSTR(L"id"), CComBSTR(L"doc")));
  // A call is logged under the interface it came in through, so the same method name under
  // IDtmEvents finds nothing.
  EXPECT_EQ(1u, frame.Log().Find("IDtmScanEvents::OnScanResponse").size());
  EXPECT_EQ(0u, frame.Log().Find("IDtmEvents::OnScanResponse").size());
}

// The calls return S_OK even when the lock is refused; the answer is in the VARIANT_BOOL. B can
// neither take nor release the lock that A holds, and an empty holder means that it is free.
TEST_F(FrameTest, DataSetLockIsHeldByOneTagAtATime) {
  CStandInFrame frame;
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, frame.Container()->LockDataSet(CComBSTR(L"A"), &vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  ASSERT_EQ(S_OK, frame.Container()->LockDataSet(CComBSTR(L"B"), &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  ASSERT_EQ(S_OK, frame.Container()->UnlockDataSet(CComBSTR(L"B"), &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  EXPECT_EQ(L"A", frame.LockHolder());
  ASSERT_EQ(S_OK, frame.Container()->UnlockDataSet(CComBSTR(L"A"), &vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  EXPECT_EQ(L"", frame.LockHolder());
}

TEST_F(FrameTest, TopologyHandsOutTheDtmOfATag) {
  CStandInFrame frame;
  // The device writes into the frame's log, which is what makes the order of calls across both
  // peers checkable.
  CStandInDevice device(frame.SharedLog());
  frame.SetTopologyDtm(L"dev1", device.Object());
  CComQIPtr<IFdtTopology> spTopology(frame.Container());
  ASSERT_TRUE(spTopology);
  CComPtr<IUnknown> spDtm;
  ASSERT_EQ(S_OK, spTopology->GetDtmForSystemTag(CComBSTR(L"dev1"), &spDtm));
  CComQIPtr<IDtmParameter> spParameter(spDtm);
  ASSERT_TRUE(spParameter);
  CComBSTR bsDoc;
  ASSERT_EQ(S_OK, spParameter->GetParameters(CComBSTR(L"FDT"), &bsDoc));
  EXPECT_NE(nullptr, wcsstr(bsDoc, L"required"));
  spDtm.Release();
  EXPECT_EQ(E_INVALIDARG, spTopology->GetDtmForSystemTag(CComBSTR(L"other"), &spDtm));
  // One log for both peers, in call order.
  auto entries = frame.Log().Entries();
  // The three are the lookup of dev1, GetParameters on the device and the failed lookup of the
  // other tag. A call that fails is logged too, while the interface queries leave no entry.
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ("frame", entries[0].who);
  EXPECT_EQ("device", entries[1].who);
  EXPECT_EQ(device.Apartment().ThreadId(), entries[1].dwRunThread);
}

// A channel double: answers a connect at once on the caller's thread, or
// later from a thread of its own.
class CChannelDouble : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                       public ATL::IDispatchImpl<IFdtCommunication> {
 public:
  BEGIN_COM_MAP(CChannelDouble)
    COM_INTERFACE_ENTRY(IFdtCommunication)
  END_COM_MAP()
  bool m_bSynchronous = false;
  // Serves one later connect per object: assigning to a std::thread that is still joinable ends
  // the program.
  std::thread m_responder;
  ~CChannelDouble() {
    // Destroying a joinable std::thread also ends the program, so the response must be finished
    // first.
    if (m_responder.joinable()) m_responder.join();
  }
  STDMETHOD(Abort)(BSTR) override { return S_OK; }
  STDMETHOD(ConnectRequest)(IFdtCommunicationEvents* callback, BSTR invokeId, BSTR, BSTR,
                            VARIANT_BOOL* result) override {
    *result = VARIANT_TRUE;
    // The thread may answer after this method has returned. It therefore holds its own reference
    // to the callback and its own copy of the id, whose string belongs to the caller.
    CComPtr<IFdtCommunicationEvents> sp(callback);
    CComBSTR bsId(invokeId);
    // Answers before the request returns, so the device gets the callback inside its own outgoing
    // call.
    if (m_bSynchronous) return callback->OnConnectResponse(bsId, CComBSTR(L"now"));
    m_responder = std::thread([sp, bsId] { sp->OnConnectResponse(bsId, CComBSTR(L"later")); });
    return S_OK;
  }
  STDMETHOD(DisconnectRequest)(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(TransactionRequest)(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(GetSupportedProtocols)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SequenceBegin)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SequenceStart)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SequenceEnd)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

using DeviceTest = Com;

TEST_F(DeviceTest, CallbacksAreRecordedWithTheirThreadAndWhetherTheyCameInsideTheRequest) {
  for (bool bSynchronous : {false, true}) {
    SCOPED_TRACE(bSynchronous ? "synchronous" : "later");
    CStandInDevice device;
    ATL::CComObject<CChannelDouble>* pChannel = nullptr;
    ASSERT_EQ(S_OK, ATL::CComObject<CChannelDouble>::CreateInstance(&pChannel));
    // CreateInstance returns an object with a count of zero. This pointer takes the first
    // reference and its release destroys the channel.
    CComPtr<IFdtCommunication> spChannel(pChannel);
    pChannel->m_bSynchronous = bSynchronous;
    SRequestResult r = device.Connect(spChannel, L"id1", QXFDT_PROTOCOL_FF_H1_TEXT, L"<doc/>");
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(VARIANT_TRUE, r.vbResult);
    SCallEntry response;
    // The later response comes from another thread and may arrive after Connect has returned, so
    // it is waited for.
    ASSERT_TRUE(device.Log().WaitForCall("IFdtCommunicationEvents::OnConnectResponse", 5000, &response));
    auto connect = device.Log().Find("out IFdtCommunication::ConnectRequest");
    ASSERT_EQ(1u, connect.size());
    EXPECT_EQ(device.Apartment().ThreadId(), connect[0].dwRunThread);
    // The response runs on the device's apartment in both modes; what changes is the thread it was
    // called from.
    EXPECT_EQ(device.Apartment().ThreadId(), response.dwRunThread);
    EXPECT_EQ(bSynchronous, response.dwCallerThread == device.Apartment().ThreadId());
    EXPECT_EQ(bSynchronous, response.bNested);
    // The log joins the arguments with a bar, here the invoke id and the response document.
    EXPECT_EQ(bSynchronous ? "id1|now" : "id1|later", response.args);
  }
}

TEST_F(DeviceTest, TheSecondEventsInterfaceCanBeWithheld) {
  CStandInDevice device;
  CComQIPtr<IFdtCommunicationEvents2> sp2(device.Object());
  // Shows that the interface is offered by default, so the empty pointer further down is the
  // effect of Lack.
  EXPECT_TRUE(sp2);
  device.Peer().Lack(__uuidof(IFdtCommunicationEvents2));
  CComQIPtr<IFdtCommunicationEvents2> spNone(device.Object());
  EXPECT_FALSE(spNone);
}

}  // namespace
