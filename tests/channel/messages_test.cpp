// The channel's binding to its DTM, its channel messages on three levels
// and its notices to the DTM.
#include <gmock/gmock.h>

#include "channel/channel_test_support.h"

namespace qxtest {
namespace {

// 9989 hands the channel a copy of the DTM's event, which the channel owns.
CComVariant ChannelCopy(HANDLE hEvent) {
  HANDLE hCopy = nullptr;
  DuplicateHandle(GetCurrentProcess(), hEvent, GetCurrentProcess(), &hCopy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return CComVariant(static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(hCopy)), VT_UI4);
}


using ::testing::HasSubstr;
using qxframe::SCallEntry;

class Messages : public ChannelTest {};

TEST_F(Messages, BindingTakesTheDtmsTagAndTheFramesSchemaFolder) {
  ATL::CComObject<CFFH1Channel>* pChannel = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CFFH1Channel>::CreateInstance(&pChannel));
  CComPtr<IqxFdtBaseChannel> spChannel(pChannel);
  CComVariant vState(7L);
  EXPECT_EQ(S_OK, spChannel->GetChannelState(&vState));
  EXPECT_EQ(VT_UI4, vState.vt);
  EXPECT_EQ(0u, vState.ulVal);
  EXPECT_EQ(E_POINTER, spChannel->GetChannelState(nullptr));
  CComBSTR bsTag;
  EXPECT_EQ(S_OK, spChannel->GetDtmSystemTag(&bsTag));
  EXPECT_EQ(nullptr, bsTag.m_str);
  // What is no DTM or no container is refused.
  EXPECT_EQ(E_NOINTERFACE, spChannel->SetDtm(nullptr));
  EXPECT_EQ(E_NOINTERFACE, spChannel->SetDtm(m_frame->Container()));
  EXPECT_EQ(E_NOINTERFACE, spChannel->SetContainer(nullptr));
  EXPECT_EQ(E_NOINTERFACE, spChannel->SetContainer(m_dtm->Object()));
  m_dtm->Peer().Lack(__uuidof(IqxFdtBaseDTM));
  EXPECT_EQ(E_FAIL, OnDtm([&] { return spChannel->SetDtm(m_dtm->Object()); }));
  m_dtm->Peer().Lack(__uuidof(IqxFdtBaseDTM), false);
  m_dtm->Peer().SetAnswer("IqxFdtBaseDTM::GetSystemTag", {qxframe::EAnswer::kFail, 0, E_ACCESSDENIED});
  EXPECT_EQ(E_ACCESSDENIED, OnDtm([&] { return spChannel->SetDtm(m_dtm->Object()); }));
  m_dtm->Peer().ResetAnswers();
  ASSERT_EQ(S_OK, OnDtm([&] { return spChannel->SetDtm(m_dtm->Object()); }));
  EXPECT_EQ(S_OK, spChannel->GetDtmSystemTag(&bsTag));
  EXPECT_STREQ(L"DTM-1", bsTag);
  m_frame->Peer().SetAnswer("IFdtContainer::GetXmlSchemaPath", {qxframe::EAnswer::kFail, 0, E_ACCESSDENIED});
  EXPECT_EQ(E_ACCESSDENIED, spChannel->SetContainer(m_frame->Container()));
  m_frame->Peer().ResetAnswers();
  EXPECT_EQ(S_OK, spChannel->SetContainer(m_frame->Container()));
  EXPECT_EQ(S_OK, spChannel->SetChannelId(CComBSTR(L"FFH1Channel")));
  EXPECT_EQ(L"FFH1Channel", std::wstring(pChannel->GetChannelIdCopy().m_str));
  EXPECT_EQ(S_OK, spChannel->SetChannelId(nullptr));
  EXPECT_EQ(nullptr, pChannel->GetChannelIdCopy().m_str);
  DWORD dwLanguage = 0;
  EXPECT_EQ(S_OK, spChannel->GetLanguageId(&dwLanguage));
  EXPECT_EQ(1033u, dwLanguage);
  EXPECT_EQ(E_POINTER, spChannel->EndCommunication(nullptr));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, spChannel->PostChannelMessage(CComVariant(L"x"), CComVariant()));
}

TEST_F(Messages, TheThreeLevelsHandleTheirIdsAndTheRestIsRefused) {
  MakeChannel();
  struct Case {
    CComVariant vId;
    CComVariant vData;
    HRESULT hr;
  } cases[] = {
      {CComVariant(9984), CComVariant(L"1031"), S_OK},       // language as text
      {CComVariant(9988), CComVariant(2), S_OK},            // user level
      {CComVariant(L"10006"), CComVariant(1), S_OK},         // frame version; the id as text
      {CComVariant(10006), CComVariant(L"x"), DISP_E_TYPEMISMATCH},
      {CComVariant(1040), CComVariant(), S_OK},              // live list changed
      {CComVariant(9991), CComVariant(), S_OK},              // child tags
      {CComVariant(12345), CComVariant(), S_FALSE},
      {CComVariant(L"x"), CComVariant(), DISP_E_TYPEMISMATCH},
      {CComVariant(9989), CComVariant(L"x"), E_INVALIDARG},  // abort all needs an event
      {CComVariant(9990), CComVariant(1), E_INVALIDARG},    // connection gone needs its reference
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qxframe::Describe(c.vId) + " " + qxframe::Describe(c.vData));
    EXPECT_EQ(c.hr, m_spChannel->ChannelMessage(c.vId, c.vData));
  }
  DWORD dwLanguage = 0;
  m_spChannel->GetLanguageId(&dwLanguage);
  EXPECT_EQ(1031u, dwLanguage);
  EXPECT_EQ(2u, m_pChannel->m_dwUserLevel.load());
  EXPECT_EQ(1, m_pChannel->m_lFrameVersion.load());
  // The channel is not aggregated: nothing is forwarded to the DTM's controls.
  EXPECT_TRUE(m_log->Find("IqxFdtActiveXContainer::FireActiveXMessage").empty());
}

TEST_F(Messages, CommunicationEnabledSetsTheDtmOnline) {
  MakeChannel();
  m_dtm->SetState(dsCOMMUNICATIONSET);
  ASSERT_EQ(S_OK, m_spChannel->PostChannelMessage(CComVariant(9986), CComVariant()));
  SCallEntry entry;
  ASSERT_TRUE(m_log->WaitForCall("IqxFdtBaseDTM::SetDTMState", 5000, &entry));
  EXPECT_EQ("12", entry.args);
  EXPECT_EQ(m_work->m_dwInitializeThread.load(), entry.dwCallerThread);  // from the worker
  EXPECT_EQ(m_dtm->Apartment().ThreadId(), entry.dwRunThread);
  EXPECT_EQ(dsONLINE, m_dtm->State());
  m_dtm->Peer().Lack(__uuidof(IqxFdtBaseDTM));
  EXPECT_EQ(E_FAIL, m_spChannel->ChannelMessage(CComVariant(9986), CComVariant()));
}

TEST_F(Messages, DataByReferenceIsNotPostedButHandedOutDirectly) {
  MakeChannel();
  IUnknown* pDtmUnknown = nullptr;
  CComVariant vRef;
  vRef.vt = VT_BYREF | VT_UNKNOWN;
  vRef.ppunkVal = &pDtmUnknown;
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  EXPECT_EQ(E_INVALIDARG, m_spChannel->PostChannelMessage(CComVariant(9987), vRef));
  EXPECT_FALSE(trace.LinesWith("): !(vData.vt & VT_BYREF)").empty());
  EXPECT_EQ(S_OK, m_spChannel->ChannelMessage(CComVariant(9987), vRef));
  ASSERT_NE(nullptr, pDtmUnknown);
  CComPtr<IUnknown> spExpected;
  m_dtm->Object()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spExpected));
  EXPECT_EQ(spExpected.p, pDtmUnknown);
  pDtmUnknown->Release();
  vRef.vt = VT_EMPTY;  // not ours to clear
}

// Abort all: every requester hears of it, each connection goes by its 9990,
// and the DTM's event is set once when the last is gone, through the copy
// the channel was given.
TEST_F(Messages, AbortAllTellsEveryRequesterAndSignalsTheEventOnceWhenTheLastIsGone) {
  MakeChannel();
  qxframe::CStandInDevice other(m_log, "other device");
  std::wstring ref1 = Connect(*m_device);
  std::wstring ref2 = Connect(other);
  ASSERT_EQ(2, m_pChannel->GetConnectionCount());
  HANDLE hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(S_OK, m_spChannel->PostChannelMessage(
                      CComVariant(9989), ChannelCopy(hEvent)));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hEvent, 5000));
  CloseHandle(hEvent);  // the DTM lets go of its handle at once
  EXPECT_EQ(0, m_pChannel->GetConnectionCount());
  EXPECT_EQ(CS_ABORTED, m_pChannel->m_eChannelState.load());
  auto aborts = m_log->Find("IFdtCommunicationEvents::OnAbort");
  ASSERT_EQ(2u, aborts.size());
  EXPECT_EQ(Narrow(ref1), aborts[0].args);
  EXPECT_EQ(Narrow(ref2), aborts[1].args);
  // A later 9990 finds no event to set.
  EXPECT_EQ(S_OK, m_spChannel->ChannelMessage(CComVariant(9990), CComVariant(ref1.c_str())));
  VARIANT_BOOL vbEnded = VARIANT_FALSE;
  EXPECT_EQ(S_OK, End(&vbEnded));
  EXPECT_EQ(VARIANT_TRUE, vbEnded);
}

TEST_F(Messages, AbortAllWithoutConnectionsSignalsAtOnce) {
  MakeChannel();
  HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(S_OK, m_spChannel->ChannelMessage(
                      CComVariant(9989), ChannelCopy(hEvent)));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hEvent, 0));
  EXPECT_EQ(CS_ABORTED, m_pChannel->m_eChannelState.load());
  CloseHandle(hEvent);
}

// A requester whose callback cannot be had still loses its connection, so
// the channel can end.
TEST_F(Messages, AConnectionWithoutACallbackIsStillRemovedByAbortAll) {
  MakeChannel();
  std::wstring ref = Connect(*m_device);
  m_device->Peer().Lack(__uuidof(IFdtCommunicationEvents));
  CTraceCapture trace(QXFDT_LOG_METHOD_ENTRY);
  HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(S_OK, m_spChannel->PostChannelMessage(
                      CComVariant(9989), ChannelCopy(hEvent)));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hEvent, 5000));
  CloseHandle(hEvent);
  EXPECT_EQ(0, m_pChannel->GetConnectionCount());
  EXPECT_TRUE(m_log->Find("IFdtCommunicationEvents::OnAbort").empty());
  EXPECT_FALSE(trace.LinesWith("): (((HRESULT)(hRes)) >= 0) && spCallback").empty());
}

TEST_F(Messages, ErrorTextsProgressAuditAndStorageReachTheDtm) {
  MakeChannel();
  // An error text is sent whole up to 4,095 characters, and never formatted
  // from a text that holds "%".
  std::string longText(5000, 'e');
  m_pChannel->OnError("%s", longText.c_str());
  m_pChannel->OnError("%s", "50 %s done");
  auto errors = m_log->Find("IqxFdtDtmEvents::DtmMessage");
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ("UI4:16|BSTR:" + std::string(4095, 'e'), errors[0].args);
  EXPECT_EQ("UI4:16|BSTR:50 %s done", errors[1].args);
  EXPECT_TRUE(m_pChannel->ShowProgress(CComBSTR(L"qxFF init"), 40, true));
  auto progress = m_log->Find("IqxFdtDtmEvents::DtmMessage");
  ASSERT_EQ(3u, progress.size());
  EXPECT_THAT(progress[2].args, HasSubstr("UI4:18|"));
  // Audit trail: the values' type is part of the description; values of two
  // types are refused.
  EXPECT_EQ(E_INVALIDARG, m_pChannel->SendVariableEvent("Tag", CComVariant(short(1)), CComVariant(1), nullptr));
  EXPECT_EQ(E_INVALIDARG, m_pChannel->SendVariableEvent(nullptr, CComVariant(1), CComVariant(2), nullptr));
  EXPECT_EQ(S_OK, m_pChannel->SendVariableEvent("Tag", CComVariant(L"a<b"), CComVariant(L"\"c\""), nullptr));
  auto audit = m_log->Find("IqxFdtAuditTrail::AddVariableEvent");
  ASSERT_EQ(1u, audit.size());
  // Plain texts: the audit trail escapes them once, as it writes the entry.
  EXPECT_EQ("(null)|Tag (VT_BSTR)|a<b|\"c\"", audit[0].args);  // no extra text
  m_dtm->Peer().Lack(__uuidof(IqxFdtAuditTrail));
  EXPECT_EQ(S_OK, m_pChannel->SendVariableEvent("Tag", CComVariant(1), CComVariant(2), nullptr));
  EXPECT_EQ(1u, m_log->Find("IqxFdtAuditTrail::AddVariableEvent").size());
  // Storage state: the DTM's data changed, the channels' part transient.
  EXPECT_EQ(S_OK, m_pChannel->SetStorageState(TRUE));
  EXPECT_EQ(1u, m_dtm->StorageState());
  auto persist = m_log->Find("IqxFdtChannelPersist::SetChannelsTransient");
  ASSERT_EQ(1u, persist.size());
  EXPECT_EQ("-1", persist[0].args);
  m_dtm->Peer().Lack(__uuidof(IqxFdtStorageState));
  m_dtm->Peer().Lack(__uuidof(IqxFdtChannelPersist));
  EXPECT_EQ(S_OK, m_pChannel->SetStorageState(FALSE));
  // Without a DTM, nothing can be sent.
  ATL::CComObject<CFFH1Channel>* pUnbound = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CFFH1Channel>::CreateInstance(&pUnbound));
  CComPtr<IqxFdtBaseChannel> spUnbound(pUnbound);
  EXPECT_EQ(E_FAIL, pUnbound->SendDtmMessage(16, CComVariant(L"x")));
  EXPECT_EQ(E_FAIL, pUnbound->SendVariableEvent("Tag", CComVariant(1), CComVariant(2), nullptr));
}

TEST_F(Messages, TheFunctionBlockDataAnswersAreFixed) {
  MakeChannel(false);
  CComQIPtr<IFdtFunctionBlockData> spData(m_spChannel);
  ASSERT_TRUE(spData);
  VARIANT_BOOL vb = VARIANT_TRUE;
  EXPECT_EQ(S_OK, spData->SelectFBInstance(CComBSTR(L"x"), &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  CComBSTR bsData;
  EXPECT_EQ(S_OK, spData->GetFBInstanceData(nullptr, &bsData));
  EXPECT_THAT(std::string(Narrow(bsData.m_str)),
              HasSubstr("FDTFailSafeDataSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" >\n</FDT>"));
  EXPECT_EQ(E_INVALIDARG, spData->SelectFBInstance(nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, spData->GetFBInstanceData(nullptr, nullptr));
}

// An object that aggregates the channel and serves its controls: the handled
// messages of the first and third level are forwarded to it.
class COuter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
               public ATL::IDispatchImpl<IqxFdtActiveXContainer> {
 public:
  BEGIN_COM_MAP(COuter)
    COM_INTERFACE_ENTRY(IqxFdtActiveXContainer)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_spInner.p)
  END_COM_MAP()
  CComPtr<IUnknown> m_spInner;
  std::vector<std::string> m_forwarded;
  STDMETHOD(GetActiveXFunctionList)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveX)(BSTR, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(FireSetDTMState)(EqxFdtDtmState) override { return E_NOTIMPL; }
  STDMETHOD(FireErrorDevParResponse)(VARIANT, VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(FireActiveXMessage)(VARIANT vId, VARIANT vData) override {
    m_forwarded.push_back(qxframe::Describe(vId) + "|" + qxframe::Describe(vData));
    return E_FAIL;  // a failure here is only traced
  }
  STDMETHOD(SendCloseActiveX)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SendOpenActiveX)(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveXEnable)(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(UserMessage)(BSTR, BSTR, VARIANT, int*) override { return E_NOTIMPL; }
  STDMETHOD(GetFunctionString)(LPCWSTR, LONG, LPCWSTR, BSTR*) override { return E_NOTIMPL; }
};

TEST_F(Messages, AnAggregatedChannelForwardsHandledMessagesToItsOuterObject) {
  ATL::CComObject<COuter>* pOuter = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<COuter>::CreateInstance(&pOuter));
  CComPtr<IUnknown> spOuter(static_cast<IqxFdtActiveXContainer*>(pOuter));
  ASSERT_EQ(S_OK, CFFH1Channel::_CreatorClass::CreateInstance(spOuter.p, IID_IUnknown,
                                                              reinterpret_cast<void**>(&pOuter->m_spInner)));
  CComQIPtr<IqxFdtBaseChannel> spChannel(spOuter);
  ASSERT_TRUE(spChannel);
  EXPECT_EQ(S_OK, spChannel->ChannelMessage(CComVariant(9984), CComVariant(1031)));
  EXPECT_EQ(S_OK, spChannel->ChannelMessage(CComVariant(9988), CComVariant(4u, VT_UI4)));
  EXPECT_EQ(S_FALSE, spChannel->ChannelMessage(CComVariant(12345), CComVariant()));
  EXPECT_EQ(S_OK, spChannel->ChannelMessage(CComVariant(1040), CComVariant()));  // the channel's own: not forwarded
  EXPECT_EQ((std::vector<std::string>{"UI4:9984|I4:1031", "UI4:9988|UI4:4"}), pOuter->m_forwarded);
  spChannel.Release();
  pOuter->m_spInner.Release();
}

}  // namespace
}  // namespace qxtest
