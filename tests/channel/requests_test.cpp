// The FDT communication requests of a device DTM: connect, transaction,
// disconnect and abort reach the worker and their responses the device's
// callback on another thread; every refusal answers its code, writes its
// assertion line and reaches no callback.
#include <gmock/gmock.h>

#include <cwctype>

#include "channel/channel_test_support.h"

namespace qxtest {
namespace {

using qxframe::CStandInDevice;
using qxframe::kNullText;
using qxframe::SCallEntry;
using qxframe::SRequestResult;

class Requests : public ChannelTest {};

TEST_F(Requests, AConnectReachesTheWorkerAndItsResponseTheCallbackOnTheWorkersThread) {
  MakeChannel();
  std::wstring invokeId = NewInvokeId();
  SRequestResult r = m_device->Connect(m_spCommunication, invokeId, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument());
  ASSERT_EQ(S_OK, r.hr);
  ASSERT_EQ(VARIANT_TRUE, r.vbResult);
  SCallEntry response;
  ASSERT_TRUE(WaitForResponse("IFdtCommunicationEvents::OnConnectResponse", invokeId, &response));
  auto handled = m_work->Handled();
  ASSERT_EQ(1u, handled.size());
  EXPECT_EQ(reqCONNECT, handled[0].nKind);
  EXPECT_EQ(invokeId, handled[0].key);
  EXPECT_TRUE(handled[0].bCallback);
  const DWORD dwDeviceThread = m_device->Apartment().ThreadId();
  EXPECT_NE(dwDeviceThread, handled[0].dwThread);
  // The callback comes from the worker and runs on the device's own thread,
  // after its request returned.
  EXPECT_EQ(handled[0].dwThread, response.dwCallerThread);
  EXPECT_EQ(dwDeviceThread, response.dwRunThread);
  EXPECT_FALSE(response.bNested);
  std::wstring commRef = CommReferenceOf(response.args);
  EXPECT_EQ(36u, commRef.size());
  EXPECT_EQ(handled[0].commReference, commRef);
  EXPECT_EQ(1, m_pChannel->GetConnectionCount());
  // The FDT 1.2 frame gets the plain response even from a callback that has
  // the second interface.
  EXPECT_TRUE(m_log->Find("IFdtCommunicationEvents2::OnConnectResponse2").empty());
}

TEST_F(Requests, AnFdt121FrameGetsTheParentVersionThroughTheSecondInterface) {
  MakeChannel();
  ASSERT_EQ(S_OK, m_spChannel->ChannelMessage(CComVariant(10006), CComVariant(1)));
  std::wstring invokeId = NewInvokeId();
  m_device->Connect(m_spCommunication, invokeId, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument());
  SCallEntry response;
  ASSERT_TRUE(WaitForResponse("IFdtCommunicationEvents2::OnConnectResponse2", invokeId, &response));
  EXPECT_THAT(response.args, ::testing::HasSubstr("major=\"1\" minor=\"2\" release=\"1\" build=\"0\""));
  EXPECT_TRUE(m_log->Find("IFdtCommunicationEvents::OnConnectResponse").empty());
}

TEST_F(Requests, ATransactionAfterTheConnectIsQueuedAndAnsweredOnTheWorker) {
  MakeChannel();
  std::wstring commRef = Connect(*m_device);
  ASSERT_FALSE(commRef.empty());
  std::wstring invokeId = NewInvokeId();
  SRequestResult r = m_device->Transact(m_spCommunication, invokeId, SmIdentifyDocument(commRef));
  ASSERT_EQ(S_OK, r.hr);
  ASSERT_EQ(VARIANT_TRUE, r.vbResult);
  SCallEntry response;
  ASSERT_TRUE(WaitForResponse("IFdtCommunicationEvents::OnTransactionResponse", invokeId, &response));
  auto handled = m_work->Handled();
  ASSERT_EQ(2u, handled.size());
  EXPECT_EQ(reqTRANSACTION, handled[1].nKind);
  EXPECT_EQ(static_cast<DWORD>(ttSM_IDENTIFY_REQUEST), handled[1].dwTransactType);
  EXPECT_EQ(commRef, handled[1].commReference);
  EXPECT_EQ(handled[0].dwThread, handled[1].dwThread);
  EXPECT_EQ(handled[1].dwThread, response.dwCallerThread);
  EXPECT_FALSE(response.bNested);
}

TEST_F(Requests, ADisconnectRemovesTheConnectionAndTheChannelCanEnd) {
  MakeChannel();
  std::wstring commRef = Connect(*m_device);
  VARIANT_BOOL vbEnded = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, End(&vbEnded));  // a connection is open
  EXPECT_EQ(VARIANT_FALSE, vbEnded);
  std::wstring invokeId = NewInvokeId();
  SRequestResult r = m_device->Disconnect(m_spCommunication, invokeId, DisconnectDocument(commRef));
  ASSERT_EQ(VARIANT_TRUE, r.vbResult);
  ASSERT_TRUE(WaitForResponse("IFdtCommunicationEvents::OnDisconnectResponse", invokeId));
  EXPECT_EQ(0, m_pChannel->GetConnectionCount());
  EXPECT_EQ(S_OK, End(&vbEnded));
  EXPECT_EQ(VARIANT_TRUE, vbEnded);
  EXPECT_EQ(1, m_work->m_nUninitialize);
}

TEST_F(Requests, AnAbortMarksItsConnectionAndIsQueuedWithoutAResponse) {
  MakeChannel();
  std::wstring commRef = Connect(*m_device);
  CqxFDT_ConnectionPtr<CFFH1ChannelConnection> spConnection;
  ASSERT_EQ(S_OK, m_pChannel->RetrieveConnection(CComBSTR(commRef.c_str()), &spConnection));
  // Named in upper case: references compare without regard to case.
  std::wstring upper = commRef;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  SRequestResult r = m_device->Abort(m_spCommunication, AbortDocument(upper));
  ASSERT_EQ(S_OK, r.hr);
  EXPECT_EQ(static_cast<DWORD>(reqABORT), spConnection->m_dwRequestMark.load());
  ASSERT_TRUE(m_work->WaitForFinished(2, 5000));
  auto handled = m_work->Handled();
  EXPECT_EQ(reqABORT, handled[1].nKind);
  EXPECT_EQ(commRef, handled[1].commReference);
  EXPECT_EQ(L"", handled[1].key);
  EXPECT_EQ(1u, ResponsesFor(handled[0].key));  // the connect's only
  EXPECT_EQ(S_FALSE, m_device->Abort(m_spCommunication, AbortDocument(commRef)).hr);  // gone after the abort ran
}

TEST_F(Requests, AnFmsTransactionNeedsItsAssociationAnSmOneTheConnection) {
  MakeChannel();
  std::wstring commRef = Connect(*m_device);
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  SRequestResult r = m_device->Transact(m_spCommunication, NewInvokeId(), FmsReadDocument(commRef));
  EXPECT_EQ(S_FALSE, r.hr);
  EXPECT_EQ(VARIANT_FALSE, r.vbResult);
  EXPECT_FALSE(trace.LinesWith("): 0 != pReq").empty());
  // With the association the initiate made, the read goes ahead.
  CqxFDT_ConnectionPtr<CFFH1ChannelConnection> spConnection;
  ASSERT_EQ(S_OK, m_pChannel->RetrieveConnection(CComBSTR(commRef.c_str()), &spConnection));
  m_pChannel->AddFmsConnection(3, CComBSTR(commRef.c_str()), spConnection.Get());
  r = m_device->Transact(m_spCommunication, NewInvokeId(), FmsReadDocument(commRef));
  EXPECT_EQ(VARIANT_TRUE, r.vbResult);
  ASSERT_TRUE(m_work->WaitForHandled(2, 5000));
  EXPECT_EQ(static_cast<DWORD>(ttFMS_READ_REQUEST), m_work->Handled()[1].dwTransactType);
}

TEST_F(Requests, ADeviceIsInUseWhileAConnectionIsAssociatedWithIt) {
  MakeChannel();
  EXPECT_FALSE(m_pChannel->IsDeviceInUse(20, 0, CComBSTR(L"PT-101"), CComBSTR(L"DEV")));
  std::wstring commRef = Connect(*m_device);
  CqxFDT_ConnectionPtr<CFFH1ChannelConnection> spConnection;
  ASSERT_EQ(S_OK, m_pChannel->RetrieveConnection(CComBSTR(commRef.c_str()), &spConnection));
  spConnection->SetDevice(20, 1, CComBSTR(L"PT-101"), nullptr);
  EXPECT_TRUE(m_pChannel->IsDeviceInUse(20, 7, CComBSTR(L"PT-101"), CComBSTR(L"")));  // link not compared
  EXPECT_TRUE(m_pChannel->IsDeviceInUse(20, 0, CComBSTR(L"PT-101"), nullptr));
  EXPECT_FALSE(m_pChannel->IsDeviceInUse(21, 0, CComBSTR(L"PT-101"), nullptr));
  EXPECT_FALSE(m_pChannel->IsDeviceInUse(20, 0, CComBSTR(L"pt-101"), nullptr));  // tags compare exactly
  EXPECT_FALSE(m_pChannel->IsDeviceInUse(20, 0, CComBSTR(L"PT-101"), CComBSTR(L"DEV")));
}

// ---- refusals ------------------------------------------------------------------

struct SRefusal {
  const char* name;
  std::function<SRequestResult(Requests&, const std::wstring& commRef)> call;
  HRESULT hr;
  const char* trace;  // the expression of the assertion line, or null for none
};

TEST_F(Requests, EveryRefusalAnswersItsCodeWritesItsLineAndReachesNoCallback) {
  MakeChannel();
  std::wstring commRef = Connect(*m_device);
  const std::wstring kUnknownRef = L"00000000-0000-0000-0000-000000000001";
  auto connect = [](const std::wstring& invoke, const std::wstring& protocol, const std::wstring& doc,
                    bool bCallback = true) {
    return [=](Requests& t, const std::wstring&) {
      return t.m_device->Connect(t.m_spCommunication, invoke, protocol, doc, bCallback);
    };
  };
  auto transact = [](const std::wstring& invoke, std::function<std::wstring(const std::wstring&)> doc) {
    return [=](Requests& t, const std::wstring& ref) {
      return t.m_device->Transact(t.m_spCommunication, invoke, doc(ref));
    };
  };
  auto disconnect = [](const std::wstring& invoke, std::function<std::wstring(const std::wstring&)> doc) {
    return [=](Requests& t, const std::wstring& ref) {
      return t.m_device->Disconnect(t.m_spCommunication, invoke, doc(ref));
    };
  };
  auto abort = [](std::function<std::wstring(const std::wstring&)> doc) {
    return [=](Requests& t, const std::wstring& ref) { return t.m_device->Abort(t.m_spCommunication, doc(ref)); };
  };
  const std::wstring id = NewInvokeId();
  const std::wstring ff = QXFDT_PROTOCOL_FF_H1_TEXT;
  auto constant = [](std::wstring text) { return [=](const std::wstring&) { return text; }; };
  const SRefusal cases[] = {
      {"connect: null invoke id", connect(kNullText, ff, ConnectDocument()), S_FALSE, "0 != invokeId"},
      {"connect: null callback", connect(id, ff, ConnectDocument(), false), S_FALSE, "0 != pCallback"},
      {"connect: null protocol", connect(id, kNullText, ConnectDocument()), S_FALSE, "0 != protocolId"},
      {"connect: null document", connect(id, ff, kNullText), S_FALSE, "0 != fieldbusFrame"},
      {"connect: invoke id no UUID", connect(L"not-a-uuid", ff, ConnectDocument()), S_FALSE, "0L == rpcstat"},
      {"connect: protocol no UUID", connect(id, L"{" + ff + L"}", ConnectDocument()), S_FALSE, "0L == rpcstat"},
      {"connect: other protocol", connect(id, L"036D1690-387B-11D4-86E1-00E0987270B9", ConnectDocument()), S_FALSE,
       "pT->IsSupportedProtocol(&uuid)"},
      {"connect: ill-formed document", connect(id, ff, L"<FDT><ConnectRequest>"), S_FALSE,
       "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes)"},
      {"connect: invalid document",
       connect(id, ff, L"<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"><X/></FDT>"), S_FALSE, "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes)"},
      {"transaction: null invoke id", transact(kNullText, SmIdentifyDocument), S_FALSE, "0 != invokeId"},
      {"transaction: null document", transact(id, constant(kNullText)), S_FALSE, "0 != fieldbusFrame"},
      {"transaction: invoke id no UUID", transact(L"x", SmIdentifyDocument), S_FALSE,
       "!\"Invalid Argument : invokeId!\""},
      {"transaction: invalid document",
       transact(id, constant(L"<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"><X/></FDT>")), S_FALSE,
       "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes)"},
      {"transaction: unknown connection", transact(id, constant(SmIdentifyDocument(kUnknownRef))), S_FALSE,
       "0 != pReq"},
      {"transaction: braced reference",
       [&](Requests& t, const std::wstring& ref) {
         return t.m_device->Transact(t.m_spCommunication, id, SmIdentifyDocument(L"{" + ref + L"}"));
       },
       // The schemas type the reference as a bare UUID, so braces fail validation.
       S_FALSE, "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbRes)"},
      {"disconnect: null invoke id", disconnect(kNullText, DisconnectDocument), S_FALSE, "0 != invokeId"},
      {"disconnect: null document", disconnect(id, constant(kNullText)), S_FALSE, "0 != fieldbusFrame"},
      {"disconnect: invoke id no UUID", disconnect(L"x", DisconnectDocument), S_FALSE,
       "!\"Invalid Argument : invokeId!\""},
      {"disconnect: unknown connection", disconnect(id, constant(DisconnectDocument(kUnknownRef))), S_FALSE,
       "0 != pReq"},
      {"abort: null document", abort(constant(kNullText)), S_FALSE, nullptr},
      {"abort: ill-formed document", abort(constant(L"<FDT")), S_FALSE,
       "((((HRESULT)(hRes)) >= 0)) && (((VARIANT_BOOL)0) != vbSuccess)"},
      {"abort: no reference", abort(constant(DisconnectDocument(L"x"))), S_FALSE,
       "((((HRESULT)(hRes)) >= 0)) && (((VARIANT_BOOL)0) != vbSuccess)"},
      {"abort: empty reference", abort(constant(AbortDocument(L""))), S_FALSE,
       "((((HRESULT)(hRes)) >= 0)) && (((VARIANT_BOOL)0) != vbSuccess)"},
      {"abort: unknown connection", abort(constant(AbortDocument(kUnknownRef))), S_FALSE, "(((HRESULT)(hRes)) >= 0)"},
  };
  for (const SRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    size_t nHandled = m_work->Handled().size();
    CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
    SRequestResult r = c.call(*this, commRef);
    EXPECT_EQ(c.hr, r.hr);
    EXPECT_EQ(VARIANT_FALSE, r.vbResult);
    if (c.trace) {
      EXPECT_FALSE(trace.LinesWith(std::string("): ") + c.trace).empty()) << ::testing::PrintToString(trace.Lines());
    }
    EXPECT_EQ(nHandled, m_work->Handled().size()) << "a refused request reached the worker";
  }
  // The one connection is still the only one and nothing but its connect
  // response reached a callback.
  EXPECT_EQ(1, m_pChannel->GetConnectionCount());
  size_t nCallbacks = 0;
  for (const SCallEntry& e : m_log->Entries()) nCallbacks += e.what.rfind("IFdtCommunicationEvents", 0) == 0;
  EXPECT_EQ(1u, nCallbacks);
}

TEST_F(Requests, ANullFlagPointerIsAnInvalidArgument) {
  MakeChannel();
  CComBSTR id(NewInvokeId().c_str()), doc(ConnectDocument().c_str()), ff(QXFDT_PROTOCOL_FF_H1_TEXT);
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  CComQIPtr<IFdtCommunicationEvents> spCallback(m_device->Object());
  EXPECT_EQ(E_INVALIDARG, m_spCommunication->ConnectRequest(spCallback, id, ff, doc, nullptr));
  EXPECT_EQ(E_INVALIDARG, m_spCommunication->TransactionRequest(id, doc, nullptr));
  EXPECT_EQ(E_INVALIDARG, m_spCommunication->DisconnectRequest(id, doc, nullptr));
  EXPECT_EQ(3u, trace.LinesWith("): 0 != pvbSuccess").size());
}

TEST_F(Requests, EveryRequestIsRefusedWhileCommunicationIsNotEnabled) {
  MakeChannel(false);
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  EXPECT_EQ(S_FALSE,
            m_device->Connect(m_spCommunication, NewInvokeId(), QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument()).hr);
  EXPECT_EQ(S_FALSE, m_device->Transact(m_spCommunication, NewInvokeId(), SmIdentifyDocument(L"x")).hr);
  EXPECT_EQ(S_FALSE, m_device->Disconnect(m_spCommunication, NewInvokeId(), DisconnectDocument(L"x")).hr);
  EXPECT_EQ(S_FALSE, m_device->Abort(m_spCommunication, AbortDocument(L"x")).hr);
  EXPECT_EQ(3u, trace.LinesWith("): pT->m_bCommunicationEnabled").size());
  EXPECT_EQ(1u, trace.LinesWith("): m_bCommunicationEnabled").size());
  EXPECT_EQ(0, m_work->m_nInitialize);
}

TEST_F(Requests, RequestDocumentsAreTracedInPiecesAsTextNeverAsAFormat) {
  MakeChannel();
  CTraceCapture trace(QXFDT_LOG_REQUEST_DOCUMENTS);
  std::wstring doc = ConnectDocument();
  doc.insert(doc.find(L"<ConnectRequest"), L"<!-- %s %n %x " + std::wstring(1200, L'y') + L" -->");
  std::wstring invokeId = NewInvokeId();
  EXPECT_EQ(VARIANT_TRUE, m_device->Connect(m_spCommunication, invokeId, QXFDT_PROTOCOL_FF_H1_TEXT, doc).vbResult);
  ASSERT_TRUE(WaitForResponse("IFdtCommunicationEvents::OnConnectResponse", invokeId));
  // Each piece of 999 characters is one entry of the log, the last one the
  // line end; the text is written as it is.
  std::vector<std::string> lines = trace.LinesWith("%s %n %x");
  ASSERT_EQ(1u, lines.size());
  const std::string text = Narrow(doc);
  size_t nEntries = 0;
  for (size_t nPos = 0; (nPos = lines[0].find("[TID ", nPos)) != std::string::npos; ++nPos) ++nEntries;
  EXPECT_EQ((text.size() + 998) / 999 + 1, nEntries);
  EXPECT_NE(std::string::npos, lines[0].find(text.substr(0, 999)));
}

}  // namespace
}  // namespace qxtest
