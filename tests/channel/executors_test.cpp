// The request executors on the whole road: a device DTM's document through
// the channel's worker and the test driver module to the simulated segment,
// and the answer back to the device's callback, for every transaction kind;
// the error documents for each failure the simulator makes; the retry of an
// association; nothing delivered after an abort; a lost interface reopened.
#include "support/sim_driver.h"

#include <gmock/gmock.h>

#include <regex>
#include <thread>

#include "channel/channel_test_support.h"
#include "kernel/threads.h"

namespace qxtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Two stations: PT-101 with an AI block whose STRATEGY (index 403) holds
// 0x1234, and TT-103, whose function-block VFD has no server VCR yet.
const char kSegment[] =
    "interface serial=1000001 list-self=no\n"
    "station address=20 tag=\"PT-101\" id=\"00ABCD0001-PT-0000000101\" vfd-tag=\"PT-101 FBAP\"\n"
    "  block resource tag=\"PT-101 RB\"\n"
    "  block ai tag=\"PT-101 AI\" value=1.25\n"
    "  param index=3 hex=1234\n"
    "station address=35 tag=\"TT-103\" id=\"0011220001-TT-0000000103\" vfd-tag=\"TT-103 FBAP\" fb-selector=none\n"
    "  block resource tag=\"TT-103 RB\"\n"
    "  block ai tag=\"TT-103 AI\" value=21.7\n";
const DWORD kResponseWait = 15000;

std::wstring Document(const std::wstring& body) { return kDocumentHead + body + L"\n</FDT>"; }

std::wstring InitiateDocument(const std::wstring& commRef, const std::wstring& vfdTag, int nNode) {
  return Document(L"<fms:FmsInitiateRequest connectOption=\"FBAPConnect\" fftypes:communicationReference=\"" +
                  commRef + L"\" fdt:tag=\"x\"><fftypes:DataLinkAddress linkId=\"0\" nodeId=\"" +
                  std::to_wstring(nNode) + L"\" selector=\"0\" /><fftypes:VfdTag vfdTag=\"" + vfdTag +
                  L"\" /></fms:FmsInitiateRequest>");
}

std::wstring AccessVar(int nIndex, int nSubindex) {
  std::wstring text = L"<fms:AccessSpecificationVar><fftypes:Index fdt:index=\"" + std::to_wstring(nIndex) +
                      L"\" /></fms:AccessSpecificationVar>";
  if (nSubindex >= 0) text += L"<fftypes:SubIndex subIndex=\"" + std::to_wstring(nSubindex) + L"\" />";
  return text;
}

std::wstring ReadDocument(const std::wstring& fmsRef, int nIndex, int nSubindex = -1) {
  return Document(L"<fms:FmsReadRequest fftypes:communicationReference=\"" + fmsRef + L"\">" +
                  AccessVar(nIndex, nSubindex) + L"</fms:FmsReadRequest>");
}

std::wstring WriteDocument(const std::wstring& fmsRef, int nIndex, const std::wstring& hex, int nSubindex = -1) {
  return Document(L"<fms:FmsWriteRequest fftypes:communicationReference=\"" + fmsRef + L"\">" +
                  AccessVar(nIndex, nSubindex) + L"<fdt:CommunicationData byteArray=\"" + hex +
                  L"\" /></fms:FmsWriteRequest>");
}

std::wstring GetOdDocument(const std::wstring& fmsRef, const std::wstring& access) {
  return Document(L"<fms:FmsGetOdRequest fftypes:communicationReference=\"" + fmsRef +
                  L"\" allAttributes=\"1\" startFlag=\"0\"><fms:AccessSpecificationOd>" + access +
                  L"</fms:AccessSpecificationOd></fms:FmsGetOdRequest>");
}

std::wstring FmsAbortDocument(const std::wstring& fmsRef) {
  return Document(L"<fms:FmsAbortRequest fftypes:communicationReference=\"" + fmsRef +
                  L"\" abortIdentifier=\"FMSUSER\" abortReason=\"0\" />");
}

std::wstring IdentifyDocument(const std::wstring& commRef, int nNode) {
  return Document(L"<SmIdentifyRequest fftypes:communicationReference=\"" + commRef +
                  L"\"><fftypes:DataLinkAddress linkId=\"0\" nodeId=\"" + std::to_wstring(nNode) +
                  L"\" selector=\"0\" /></SmIdentifyRequest>");
}

std::wstring StatusDocument(const std::wstring& commRef) {
  return Document(L"<fms:FmsStatusRequest fftypes:communicationReference=\"" + commRef + L"\" />");
}

std::string Attribute(const std::string& doc, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(doc, m, std::regex("\\s" + name + "=\"([^\"]*)\""))) return "(none)";
  return m[1].str();
}

class Executors : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    ASSERT_TRUE(m_driver.ok());
    m_bUseWork = false;
    m_dtm->SetParameter(QXFDT_PARID_SCAN_ACTIVE, CComVariant(0u, VT_UI4));
    ASSERT_EQ("", m_driver.Plug("", kSegment));
  }
  void TearDown() override {
    if (m_spChannel) {
      VARIANT_BOOL vbEnded = VARIANT_FALSE;
      End(&vbEnded);
    }
    ChannelTest::TearDown();
  }
  // Makes the channel with short waits, opens the interface and waits
  // until both stations are identified with their VFDs.
  void Open() {
    MakeChannel(false);
    SFFH1Timings& timings = m_pChannel->Interface().m_Timings;
    timings.dwReplyTimeout = 1000;
    timings.dwStartupStep = 1;
    timings.dwVcrRetryDelay = 10;
    timings.dwFmsRetryPause = 10;
    timings.dwVfdSearchPause = 10;
    timings.dwReleasePause = 1;
    ASSERT_EQ(S_OK, Enable());
    ASSERT_TRUE(WaitUntil([&] {
      std::vector<SSlaveProp> live = m_pChannel->Interface().SnapshotLiveList();
      if (live.size() != 2) return false;
      for (const SSlaveProp& p : live)
        if (p.vecVfds.size() != 2) return false;
      return true;
    }));
  }
  template <class F>
  void WithCore(F f) {
    ASSERT_TRUE(m_driver.WithCore(kSerial, [&](qxsim::InterfaceCore& core, qxsim::SimTime) { f(core); }));
  }
  // Queues the transaction; its invoke id.
  std::wstring Queue(const std::wstring& document) {
    std::wstring invokeId = NewInvokeId();
    qxframe::SRequestResult r = m_device->Transact(m_spCommunication, invokeId, document);
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(VARIANT_TRUE, r.vbResult);
    return invokeId;
  }
  // The response document to that invoke id, or "" after the wait.
  std::string ResponseTo(const std::wstring& invokeId, const std::string& what = "OnTransactionResponse") {
    const std::string id = Narrow(invokeId) + "|";
    qxframe::SCallEntry entry;
    if (!m_log->WaitFor(
            [&](const qxframe::SCallEntry& e) {
              return e.what == "IFdtCommunicationEvents::" + what && e.args.rfind(id, 0) == 0;
            },
            kResponseWait, &entry))
      return "";
    return entry.args.substr(id.size());
  }
  std::string Transact(const std::wstring& document) { return ResponseTo(Queue(document)); }
  // The document loads against the schemas.
  bool IsValid(const std::string& doc) {
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    HRESULT hRes = m_pChannel->LoadXMLDocument(CComBSTR(qx::Utf8ToWide(doc).c_str()), &spDoc, &vbValid);
    return SUCCEEDED(hRes) && vbValid != VARIANT_FALSE;
  }
  std::wstring Initiate(const std::wstring& commRef, const std::wstring& vfdTag, int nNode) {
    const std::string doc = Transact(InitiateDocument(commRef, vfdTag, nNode));
    EXPECT_THAT(doc, HasSubstr("<fms:FmsInitiateResponse"));
    return CommReferenceOf(doc);
  }
  std::string Read(const std::wstring& fmsRef, int nIndex, int nSubindex = -1) {
    return Attribute(Transact(ReadDocument(fmsRef, nIndex, nSubindex)), "byteArray");
  }

  simdrv::TestDriver m_driver;
};

TEST_F(Executors, EveryTransactionKindTravelsToTheDeviceAndBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  ASSERT_EQ(36u, commRef.size());

  // The VFD is found in the live list whatever the letter case.
  const std::string initiate = Transact(InitiateDocument(commRef, L"pt-101 fbap", 20));
  ASSERT_THAT(initiate, HasSubstr("<fms:FmsInitiateResponse"));
  EXPECT_TRUE(IsValid(initiate)) << initiate;
  const std::wstring fmsRef = CommReferenceOf(initiate);
  ASSERT_EQ(36u, fmsRef.size());
  EXPECT_NE(commRef, fmsRef);
  EXPECT_EQ(1u, m_pChannel->FmsConnectionCount());
  EXPECT_TRUE(m_pChannel->IsDeviceInUse(20, 0, CComBSTR(L"PT-101"), CComBSTR(L"00ABCD0001-PT-0000000101")));

  // The parameter holds what the segment file gave it; a write changes what
  // the next read gives.
  const std::string read = Transact(ReadDocument(fmsRef, 403));
  EXPECT_THAT(read, HasSubstr("<fms:FmsReadResponse"));
  EXPECT_EQ("1234", Attribute(read, "byteArray"));
  EXPECT_EQ(Narrow(fmsRef), Attribute(read, "fftypes:communicationReference"));
  EXPECT_TRUE(IsValid(read)) << read;
  const std::string write = Transact(WriteDocument(fmsRef, 403, L"BEEF"));
  EXPECT_THAT(write, HasSubstr("<fms:FmsStandardResponse"));
  EXPECT_EQ("FmsWrite", Attribute(write, "responseType"));
  EXPECT_TRUE(IsValid(write)) << write;
  EXPECT_EQ("BEEF", Read(fmsRef, 403));
  // A long value (the block's tag, 32 octets) and a subindex.
  std::string tag = "50542D313031204149";  // "PT-101 AI", blank-padded to 32
  for (int i = 0; i < 23; ++i) tag += "20";
  EXPECT_EQ(tag, Read(fmsRef, 400, 1));

  const std::string od = Transact(GetOdDocument(fmsRef, L"<fftypes:Index fdt:index=\"403\" />"));
  EXPECT_THAT(od, HasSubstr("<fms:FmsGetOdResponse"));
  EXPECT_EQ("1", Attribute(od, "numberOfObjectDescriptions"));
  EXPECT_EQ("0", Attribute(od, "moreFollows"));
  EXPECT_NE("(none)", Attribute(od, "byteArray"));
  EXPECT_TRUE(IsValid(od)) << od;

  const std::string identify = Transact(IdentifyDocument(commRef, 20));
  EXPECT_THAT(identify, HasSubstr("<SmIdentifyResponseEntry fdt:tag=\"PT-101\" "
                                  "fftypes:devID=\"00ABCD0001-PT-0000000101\" />"));
  EXPECT_TRUE(IsValid(identify)) << identify;
  const std::string nobody = Transact(IdentifyDocument(commRef, 30));
  EXPECT_THAT(nobody, HasSubstr("<SmIdentifyResponse "));
  EXPECT_THAT(nobody, Not(HasSubstr("SmIdentifyResponseEntry")));

  const std::string abort = Transact(FmsAbortDocument(fmsRef));
  EXPECT_EQ("FmsAbort", Attribute(abort, "responseType"));
  EXPECT_EQ(0u, m_pChannel->FmsConnectionCount());
  EXPECT_EQ(0u, m_pChannel->Interface().CrNumbersInUse());
  // The association is gone: its reference is refused at the door.
  EXPECT_EQ(VARIANT_FALSE, m_device->Transact(m_spCommunication, NewInvokeId(), ReadDocument(fmsRef, 403)).vbResult);

  // A second association, to the VFD whose server VCR the channel wrote.
  const std::wstring tt = Initiate(commRef, L"TT-103 FBAP", 35);
  EXPECT_EQ("0000", Read(tt, 403));
  const std::wstring invokeId = NewInvokeId();
  ASSERT_EQ(VARIANT_TRUE, m_device->Disconnect(m_spCommunication, invokeId, DisconnectDocument(commRef)).vbResult);
  const std::string disconnect = ResponseTo(invokeId, "OnDisconnectResponse");
  EXPECT_THAT(disconnect, HasSubstr("<DisconnectResponse fftypes:communicationReference=\"" + Narrow(commRef)));
  EXPECT_EQ(0, m_pChannel->GetConnectionCount());
  EXPECT_EQ(0u, m_pChannel->FmsConnectionCount());
  EXPECT_EQ(0u, m_pChannel->Interface().CrNumbersInUse());
}

// What the simulator can refuse, and the document each refusal becomes.
TEST_F(Executors, EachFailureOfTheDeviceBecomesItsErrorDocument) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  const std::wstring fmsRef = Initiate(commRef, L"PT-101 FBAP", 20);
  ASSERT_EQ(36u, fmsRef.size());
  struct {
    const char* name;
    std::wstring document;
    std::function<void(qxsim::InterfaceCore&)> arrange;
    const char* element;
    const char* errorClass;
    const char* errorCode;
    const char* description;
  } cases[] = {
      {"no such object", ReadDocument(fmsRef, 9999), nullptr, "fms:FmsServiceError", "47", "11",
       "error reading index 9999"},
      {"no such element", ReadDocument(fmsRef, 403, 5), nullptr, "fms:FmsServiceError", "47", "11",
       "error reading index 403, subindex 5"},
      {"no reply", ReadDocument(fmsRef, 403),
       [](qxsim::InterfaceCore& core) { core.Faults().SetForCode(qxsim::kFmsRequest, {.drop = true, .remaining = 2}); },
       "fms:FmsServiceError", "47", "11", "error reading index 403"},
      {"read-only", WriteDocument(fmsRef, 401, L"0001"), nullptr, "fms:FmsServiceError", "0", "7", "(none)"},
      {"wrong length", WriteDocument(fmsRef, 403, L"010203"), nullptr, "fms:FmsServiceError", "0", "7", "(none)"},
      {"no such description", GetOdDocument(fmsRef, L"<fftypes:Index fdt:index=\"9999\" />"), nullptr,
       "fms:FmsServiceError", "47", "11", "(none)"},
      {"description not by index", GetOdDocument(fmsRef, L"<fms:StartIndex fdt:index=\"403\" />"), nullptr,
       "fms:FmsServiceError", "47", "11", "(none)"},
      {"no such VFD", InitiateDocument(commRef, L"NO SUCH VFD", 20), nullptr, "fms:FmsInitiateError", "0", "7",
       "(none)"},
      {"connect refused", InitiateDocument(commRef, L"PT-101 FBAP", 20),
       [](qxsim::InterfaceCore& core) { core.Faults().SetForCode(qxsim::kFmsConnect, {.status = 21, .remaining = 1}); },
       "fms:FmsInitiateError", "0", "7", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange) WithCore(c.arrange);
    const std::string doc = Transact(c.document);
    WithCore([](qxsim::InterfaceCore& core) { core.Faults().Clear(); });
    EXPECT_THAT(doc, HasSubstr(std::string("<") + c.element + " "));
    EXPECT_EQ(c.errorClass, Attribute(doc, "errorClass")) << doc;
    EXPECT_EQ(c.errorCode, Attribute(doc, "errorCode")) << doc;
    EXPECT_EQ(c.description, Attribute(doc, "additionalDescription")) << doc;
    EXPECT_TRUE(IsValid(doc)) << doc;
  }
  // The association lived through all of it, and only it holds a number.
  EXPECT_EQ("1234", Read(fmsRef, 403));
  EXPECT_EQ(1u, m_pChannel->Interface().CrNumbersInUse());
}

// A description request left unanswered answers its service error and
// leaves the association fit for the next one: the owed answer would
// otherwise hold back every later request of the association.
TEST_F(Executors, AnUnansweredDescriptionRequestLeavesTheAssociationFitForTheNext) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  const std::wstring fmsRef = Initiate(commRef, L"PT-101 FBAP", 20);
  const std::wstring request = GetOdDocument(fmsRef, L"<fftypes:Index fdt:index=\"403\" />");
  WithCore([](qxsim::InterfaceCore& core) { core.Faults().SetForCode(qxsim::kFmsRequest, {.drop = true, .remaining = 1}); });
  const std::string failed = Transact(request);
  EXPECT_EQ("11", Attribute(failed, "errorCode")) << failed;
  EXPECT_FALSE(m_pChannel->Interface().FmsAnswerOwed(0));
  const std::string od = Transact(request);
  EXPECT_THAT(od, HasSubstr("<fms:FmsGetOdResponse")) << od;
  EXPECT_EQ("1234", Read(fmsRef, 403));
  EXPECT_EQ(1u, m_pChannel->FmsConnectionCount());
  EXPECT_EQ(1u, m_pChannel->Interface().CrNumbersInUse());
}

// A station is in use only once an association to it stands.
TEST_F(Executors, AStationIsInUseOnlyOnceItsInitiateSucceeded) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  CComBSTR bsPdTag, bsDeviceId;
  ASSERT_EQ(S_OK, m_pChannel->GetDeviceInfoByNodeID(20, &bsPdTag, &bsDeviceId));
  WithCore([](qxsim::InterfaceCore& core) { core.Faults().SetForCode(qxsim::kFmsConnect, {.status = 21, .remaining = 1}); });
  const std::string refused = Transact(InitiateDocument(commRef, L"PT-101 FBAP", 20));
  EXPECT_THAT(refused, HasSubstr("<fms:FmsInitiateError ")) << refused;
  EXPECT_FALSE(m_pChannel->IsDeviceInUse(20, 0, bsPdTag, bsDeviceId));
  ASSERT_EQ(36u, Initiate(commRef, L"PT-101 FBAP", 20).size());
  EXPECT_TRUE(m_pChannel->IsDeviceInUse(20, 0, bsPdTag, bsDeviceId));
}

// A value longer than a write can carry is refused before anything is sent.
TEST_F(Executors, AWriteTooLongForItsPduNeverReachesTheBus) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  const std::wstring fmsRef = Initiate(commRef, L"PT-101 FBAP", 20);
  std::atomic<int> nFrames{0};
  WithCore([&](qxsim::InterfaceCore& core) {
    core.SetReplyHook([&](const qxsim::Frame& command, qxsim::Frame&) {
      if (command[0] == qxsim::kFmsRequest || command[0] == qxsim::kFmsConnect || command[0] == qxsim::kFmsRelease)
        ++nFrames;
    });
  });
  struct {
    int nBytes;
    int nSubindex;
  } cases[] = {{247, -1}, {245, 1}, {251, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nBytes);
    const std::string doc = Transact(WriteDocument(fmsRef, 403, std::wstring(2 * c.nBytes, L'A'), c.nSubindex));
    EXPECT_EQ("7", Attribute(doc, "errorCode")) << doc;
  }
  EXPECT_EQ(0, nFrames.load());
  // 246 octets fit: the device refuses the length, after the one retry.
  const std::string doc = Transact(WriteDocument(fmsRef, 403, std::wstring(2 * 246, L'A')));
  EXPECT_EQ("7", Attribute(doc, "errorCode")) << doc;
  EXPECT_EQ(4, nFrames.load());  // write, release, connect, write
  WithCore([](qxsim::InterfaceCore& core) { core.SetReplyHook(nullptr); });
}

// The retry opens the association again at its own VFD, on its own
// number, though the connection opened another VFD since.
TEST_F(Executors, TheRetryReopensTheAssociationAtItsOwnVfdOnItsOwnNumber) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  const std::wstring pt = Initiate(commRef, L"PT-101 FBAP", 20);
  const std::wstring tt = Initiate(commRef, L"TT-103 FBAP", 35);
  ASSERT_EQ(2u, m_pChannel->FmsConnectionCount());
  std::mutex lock;
  std::vector<std::pair<int, int>> connects;  // CR number, node
  WithCore([&](qxsim::InterfaceCore& core) {
    core.Faults().SetForCode(qxsim::kFmsRequest, {.status = 21, .remaining = 1});
    core.SetReplyHook([&](const qxsim::Frame& command, qxsim::Frame&) {
      std::lock_guard<std::mutex> g(lock);
      if (command[0] == qxsim::kFmsConnect) connects.emplace_back(command[2], command[4]);
    });
  });
  EXPECT_EQ("1234", Read(pt, 403));
  WithCore([](qxsim::InterfaceCore& core) { core.SetReplyHook(nullptr); });
  ASSERT_EQ(1u, connects.size());
  EXPECT_EQ(20, connects[0].second);
  EXPECT_EQ(0, connects[0].first);  // the first association's number, kept through the pause
  EXPECT_EQ(2u, m_pChannel->Interface().CrNumbersInUse());
  EXPECT_EQ("0000", Read(tt, 403));
}

TEST_F(Executors, AFailedReconnectAnswersWithAnErrorAndDropsTheAssociation) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  const std::wstring fmsRef = Initiate(commRef, L"PT-101 FBAP", 20);
  WithCore([](qxsim::InterfaceCore& core) {
    core.Faults().SetForCode(qxsim::kFmsRequest, {.status = 21, .remaining = 1});
    core.Faults().SetForCode(qxsim::kFmsConnect, {.status = 21, .remaining = 1});
  });
  const std::string doc = Transact(ReadDocument(fmsRef, 403));
  EXPECT_THAT(doc, HasSubstr("<fms:FmsServiceError "));
  EXPECT_EQ(0u, m_pChannel->FmsConnectionCount());
  EXPECT_EQ(0u, m_pChannel->Interface().CrNumbersInUse());
  EXPECT_EQ(VARIANT_FALSE, m_device->Transact(m_spCommunication, NewInvokeId(), ReadDocument(fmsRef, 403)).vbResult);
}

// A VFD the live list does not know (its station's directory could not be
// read) is looked up in the station's management VFD.
TEST_F(Executors, AVfdMissingFromTheLiveListIsFoundThroughTheManagementVfd) {
  WithCore([](qxsim::InterfaceCore& core) { core.Faults().SetForCode(qxsim::kFmsConnect, {.status = 21}); });
  MakeChannel(false);
  SFFH1Timings& timings = m_pChannel->Interface().m_Timings;
  timings.dwReplyTimeout = 1000;
  timings.dwStartupStep = 1;
  timings.dwVfdSearchPause = 10;
  timings.dwReleasePause = 1;
  ASSERT_EQ(S_OK, Enable());
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<SSlaveProp> live = m_pChannel->Interface().SnapshotLiveList();
    return live.size() == 2 && live[0].bsDeviceID && live[1].bsDeviceID;
  }));
  for (const SSlaveProp& p : m_pChannel->Interface().SnapshotLiveList()) EXPECT_TRUE(p.vecVfds.empty());
  WithCore([](qxsim::InterfaceCore& core) { core.Faults().Clear(); });
  const std::wstring commRef = Connect(*m_device);
  const std::wstring fmsRef = Initiate(commRef, L"PT-101 FBAP", 20);
  EXPECT_EQ("1234", Read(fmsRef, 403));
  EXPECT_EQ(1u, m_pChannel->Interface().CrNumbersInUse());
}

TEST_F(Executors, AnAcceptedTransactionWithoutAnExecutorIsAnsweredNotSupported) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  const std::string doc = Transact(StatusDocument(commRef));
  EXPECT_THAT(doc, HasSubstr("communicationError\t=\"notSupportedFeature\""));
  EXPECT_THAT(doc, HasSubstr("errorCode\t\t\t=\"0000000B\""));
}

// A slow initiate (its VFD is nowhere) holds the worker while the device
// queues more behind it.
class ExecutorsQueued : public Executors {
 protected:
  std::wstring QueueSlowInitiate(const std::wstring& commRef) {
    m_pChannel->Interface().m_Timings.dwVfdSearchPause = 300;
    return Queue(InitiateDocument(commRef, L"NO SUCH VFD", 20));
  }
};

TEST_F(ExecutorsQueued, AnAssociationGoneBeforeItsTurnIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  const std::wstring fmsRef = Initiate(commRef, L"PT-101 FBAP", 20);
  const std::wstring slow = QueueSlowInitiate(commRef);
  const std::wstring abort = Queue(FmsAbortDocument(fmsRef));
  const std::wstring read = Queue(ReadDocument(fmsRef, 403));
  EXPECT_THAT(ResponseTo(slow), HasSubstr("<fms:FmsInitiateError "));
  EXPECT_EQ("FmsAbort", Attribute(ResponseTo(abort), "responseType"));
  const std::string doc = ResponseTo(read);
  EXPECT_THAT(doc, HasSubstr("communicationError\t=\"invalidCommunicationReference\""));
}

TEST_F(ExecutorsQueued, NothingIsDeliveredAfterAnAbort) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring commRef = Connect(*m_device);
  const std::wstring fmsRef = Initiate(commRef, L"PT-101 FBAP", 20);
  const std::wstring slow = QueueSlowInitiate(commRef);
  const std::wstring read = Queue(ReadDocument(fmsRef, 403));
  ASSERT_EQ(S_OK, m_device->Abort(m_spCommunication, AbortDocument(commRef)).hr);
  // The initiate is answered when it was under way as the abort came, not
  // when it was still queued; the read behind it never is.
  ASSERT_TRUE(WaitUntil([&] { return m_pChannel->GetConnectionCount() == 0; }));
  EXPECT_LE(ResponsesFor(slow), 1u);
  Sleep(100);
  EXPECT_EQ(0u, ResponsesFor(read));
  EXPECT_TRUE(m_log->Find("IFdtCommunicationEvents::OnAbort").empty());
  EXPECT_EQ(0u, m_pChannel->FmsConnectionCount());
  EXPECT_EQ(0u, m_pChannel->Interface().CrNumbersInUse());
}

// After a loss every requester hears OnAbort; a connect opens the interface
// again, and while it cannot, its answer says so.
TEST_F(Executors, ALostInterfaceIsReopenedByTheNextConnect) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::wstring before = Connect(*m_device);
  ASSERT_TRUE(m_driver.Unplug(kSerial));
  ASSERT_TRUE(WaitUntil([&] { return m_pChannel->GetConnectionCount() == 0; }));
  EXPECT_EQ(1u, m_log->Find("IFdtCommunicationEvents::OnAbort").size());
  EXPECT_EQ(CS_ABORTED, m_pChannel->m_eChannelState.load());

  std::wstring invokeId = NewInvokeId();
  m_device->Connect(m_spCommunication, invokeId, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument());
  const std::string refused = ResponseTo(invokeId, "OnConnectResponse");
  EXPECT_THAT(refused, HasSubstr("communicationError\t=\"noConnection\""));
  EXPECT_THAT(refused, HasSubstr("errorCode\t\t\t=\"0000002A\""));
  EXPECT_EQ(0, m_pChannel->GetConnectionCount());
  // A scan meanwhile gets the communication error, not an empty topology.
  const std::wstring scanId = NewInvokeId();
  VARIANT_BOOL vbQueued = VARIANT_FALSE;
  ASSERT_EQ(S_OK, OnDtm([&] { return m_pChannel->ScanRequest(CComBSTR(scanId.c_str()), &vbQueued); }));
  qxframe::SCallEntry scan;
  ASSERT_TRUE(m_log->WaitFor(
      [&](const qxframe::SCallEntry& e) {
        return e.what == "IDtmEvents::OnScanResponse" && e.args.rfind(Narrow(scanId) + "|", 0) == 0;
      },
      kResponseWait, &scan));
  EXPECT_THAT(scan.args, HasSubstr("communicationError\t=\"noConnection\""));

  ASSERT_EQ("", m_driver.Plug("", kSegment));
  const std::wstring after = Connect(*m_device);
  ASSERT_EQ(36u, after.size());
  EXPECT_EQ(CS_RUNNING, m_pChannel->m_eChannelState.load());
  ASSERT_TRUE(WaitUntil([&] { return m_pChannel->Interface().SnapshotLiveList().size() == 2; }));
  const std::wstring fmsRef = Initiate(after, L"PT-101 FBAP", 20);
  EXPECT_EQ("1234", Read(fmsRef, 403));
  EXPECT_EQ(1u, m_log->Find("IFdtCommunicationEvents::OnAbort").size());
}

// A channel that gave up its connections (the DTM releases communication)
// keeps its interface open and refuses new connections.
TEST_F(Executors, AConnectAfterTheChannelGaveUpItsConnectionsIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Connect(*m_device);
  HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE hMine = nullptr;
  DuplicateHandle(GetCurrentProcess(), hDone, GetCurrentProcess(), &hMine, 0, FALSE, DUPLICATE_SAME_ACCESS);
  ASSERT_EQ(S_OK, m_spChannel->PostChannelMessage(
                      CComVariant(9989u, VT_UI4),
                      CComVariant(static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(hMine)), VT_UI4)));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hDone, 5000));
  CloseHandle(hDone);
  std::wstring invokeId = NewInvokeId();
  m_device->Connect(m_spCommunication, invokeId, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument());
  EXPECT_THAT(ResponseTo(invokeId, "OnConnectResponse"), HasSubstr("communicationError\t=\"noConnection\""));
  EXPECT_TRUE(m_pChannel->Interface().IsOpen());
  EXPECT_EQ(0, m_pChannel->GetConnectionCount());
}

// Requests still queued when the worker stops (its queue was full, so the
// stop came by event) are answered "noConnection".
TEST_F(Executors, RequestsLeftWhenTheWorkerStopsAreAnsweredNoConnection) {
  m_bUseWork = true;
  MakeChannel();
  m_work->m_bHoldRequests = true;
  const std::wstring first = NewInvokeId();
  m_device->Connect(m_spCommunication, first, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_work->m_hHeld, 5000));
  qxframe::CStandInDevice second(m_log, "second");
  const std::wstring queued = NewInvokeId();
  ASSERT_EQ(VARIANT_TRUE,
            second.Connect(m_spCommunication, queued, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument()).vbResult);
  int nPosted = 0;
  while (nPosted < QX_MESSAGE_QUEUE_LIMIT + 10 &&
         m_spChannel->PostChannelMessage(CComVariant(1040), CComVariant()) == S_OK)
    ++nPosted;
  ASSERT_LT(nPosted, QX_MESSAGE_QUEUE_LIMIT + 10);
  std::thread ender([&] {
    VARIANT_BOOL vbEnded = VARIANT_FALSE;
    End(&vbEnded);
  });
  Sleep(100);
  SetEvent(m_work->m_hRelease);
  ender.join();
  EXPECT_THAT(ResponseTo(first, "OnConnectResponse"), HasSubstr("<ConnectResponse "));
  EXPECT_THAT(ResponseTo(queued, "OnConnectResponse"), HasSubstr("communicationError\t=\"noConnection\""));
  EXPECT_EQ(1u, m_work->Handled().size());
}

}  // namespace
}  // namespace qxtest
