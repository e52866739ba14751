// The channel container on the fake DTM, with channels of the tests' own
// class: the new data set, binding, inserting and removing, status and
// child counts through the frame's topology, enabling, ending, broadcasting,
// and going online and offline through the DTM thread.
#include "dtm_services_test_support.h"
#include "qxFDT_DataSetFields.h"
#include "support/source_path.h"
#include "test_channel.h"

namespace qxtest {
namespace {

const wchar_t kChildList[] =
    L"<FDT><DtmChildList><DtmSystemTagList><DtmSystemTag tag=\"child-1\"/></DtmSystemTagList></DtmChildList></FDT>";
QX_DEFINE_GUID(CLSID_Unregistered, "6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1BFF");
const wchar_t kNoChildren[] = L"<FDT><DtmChildList><DtmSystemTagList/></DtmChildList></FDT>";

class ChannelContainer : public DtmServicesTest {
 protected:
  void SetUp() override {
    DtmServicesTest::SetUp();
    // Class objects belong to the apartment that registered them.
    m_testChannel = std::make_unique<CRegisteredTestClass<CTestChannel>>(CLSID_TestChannel);
    m_noFdtChannel = std::make_unique<CRegisteredTestClass<CTestChannelWithoutFdt>>(CLSID_TestChannelWithoutFdt);
    m_processChannel = std::make_unique<CRegisteredTestClass<CTestProcessChannel>>(CLSID_TestProcessChannel);
    m_fdtOnlyChannel = std::make_unique<CRegisteredTestClass<CTestFdtOnlyChannel>>(CLSID_TestFdtOnlyChannel);
    ASSERT_TRUE(m_testChannel->Ok() && m_noFdtChannel->Ok() && m_processChannel->Ok() && m_fdtOnlyChannel->Ok());
    ASSERT_EQ(S_OK, RegisterChannelCollection());
    {
      std::lock_guard<std::mutex> g(STestChannelWorld::Get().lock);
      STestChannelWorld::Get().log = m_log;
      STestChannelWorld::Get().answers.clear();
    }
    CFakeDtm::s_pszInitialChannelName = L"FFH1Channel";
    CFakeDtm::s_pInitialChannelClsid = &CLSID_TestChannel;
    m_pDtm->SetFrameContainer(m_frame->Container());
    m_frame->SetChildNodes(kNoChildren);
    std::wstring schemas = qx::Utf8ToWide((SourcePath(__FILE__).parent_path().parent_path() / "schemas").string());
    ASSERT_EQ(S_OK, m_pDtm->InitializeSchemaCache(CComBSTR(schemas.c_str())));
    m_pDtm->SetState(dsNEWCREATED);
  }
  void TearDown() override {
    if (m_pDtm) m_pDtm->ThreadMgr_StopThread();
    m_testChannel.reset();
    m_noFdtChannel.reset();
    m_processChannel.reset();
    m_fdtOnlyChannel.reset();
    DtmServicesTest::TearDown();
    std::lock_guard<std::mutex> g(STestChannelWorld::Get().lock);
    STestChannelWorld::Get().log.reset();
  }

  void Answer(const std::wstring& name, STestChannelAnswers answers) {
    std::lock_guard<std::mutex> g(STestChannelWorld::Get().lock);
    STestChannelWorld::Get().answers[name] = answers;
  }
  // A new data set, its channels bound in dsRUNNING.
  void NewRunning() {
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, m_pDtm->InitNewChannelContainer(&vb));
    ASSERT_EQ(VARIANT_TRUE, vb);
    m_pDtm->SetState(dsRUNNING);
    ASSERT_EQ(S_OK, m_pDtm->InitChannels(&vb));
    ASSERT_EQ(VARIANT_TRUE, vb);
  }
  void Insert(const wchar_t* pszName, VARIANT_BOOL vbExpected = VARIANT_TRUE) {
    VARIANT_BOOL vb = VARIANT_FALSE;
    CComBSTR bsClsid;
    LPOLESTR pszClsid = nullptr;
    StringFromCLSID(CLSID_TestChannel, &pszClsid);
    bsClsid = pszClsid;
    CoTaskMemFree(pszClsid);
    ASSERT_EQ(S_OK, m_pDtm->InsertChannel(CComBSTR(pszName), bsClsid, &vb));
    EXPECT_EQ(vbExpected, vb);
  }
  DWORD ChannelCount() {
    DWORD dwCount = 0;
    EXPECT_EQ(S_OK, m_pDtm->GetChannelCount(&dwCount));
    return dwCount;
  }
  // The calls that channels got, "<channel>|<call>|<args>", in order.
  std::vector<std::string> ChannelCalls(const std::string& call = "") {
    std::vector<std::string> calls;
    for (const qxframe::SCallEntry& e : m_log->Entries())
      if (e.what.rfind("channel::", 0) == 0 && (call.empty() || e.what == "channel::" + call))
        calls.push_back(e.who.substr(8) + "|" + e.what.substr(9) + "|" + e.args);
    return calls;
  }

  std::unique_ptr<CRegisteredTestClass<CTestChannel>> m_testChannel;
  std::unique_ptr<CRegisteredTestClass<CTestChannelWithoutFdt>> m_noFdtChannel;
  std::unique_ptr<CRegisteredTestClass<CTestProcessChannel>> m_processChannel;
  std::unique_ptr<CRegisteredTestClass<CTestFdtOnlyChannel>> m_fdtOnlyChannel;
};

TEST_F(ChannelContainer, ANewDataSetStartsWithItsChannelBoundLater) {
  VARIANT_BOOL vb = VARIANT_FALSE;
  EXPECT_EQ(E_POINTER, m_pDtm->InitNewChannelContainer(nullptr));
  ASSERT_EQ(S_OK, m_pDtm->InitNewChannelContainer(&vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  EXPECT_EQ(1u, ChannelCount());
  EXPECT_EQ((std::vector<std::string>{"|InitNew|"}), ChannelCalls());
  // The frame sees the collection only once the DTM runs.
  m_pDtm->SetState(dsNEWENABLED);
  CComPtr<IChannelCollection> spChannels;
  EXPECT_EQ(S_FALSE, m_pDtm->GetChannels(&spChannels));
  EXPECT_FALSE(spChannels);
  m_pDtm->SetState(dsRUNNING);
  ASSERT_EQ(S_OK, m_pDtm->GetChannels(&spChannels));
  LONG lCount = 0;
  ASSERT_EQ(S_OK, spChannels->get_Count(&lCount));
  EXPECT_EQ(1, lCount);
  CComPtr<IDispatch> spFirst;
  ASSERT_EQ(S_OK, spChannels->get_Item(CComVariant(1), &spFirst));
  CComPtr<IUnknown> spByName;
  CComVariant vName(L"FFH1Channel");
  ASSERT_EQ(S_OK, m_pDtm->GetChannel(&vName, &spByName));
  EXPECT_TRUE(spByName.IsEqualObject(spFirst));
  CComVariant vMissing(L"other");
  CComPtr<IUnknown> spMissing;
  EXPECT_TRUE(FAILED(m_pDtm->GetChannel(&vMissing, &spMissing)));
  EXPECT_FALSE(spMissing);
  EXPECT_EQ(E_POINTER, m_pDtm->GetChannels(nullptr));
}

// A data set without its channel is no success.
TEST_F(ChannelContainer, ANewDataSetFailsWhenItsChannelCannotBeMade) {
  struct SCase {
    const char* pszWhat;
    const CLSID* pClsid;
    HRESULT hr;
  };
  const SCase kCases[] = {
      {"class not registered", &CLSID_Unregistered, REGDB_E_CLASSNOTREG},
      {"no IFdtChannel", &CLSID_TestChannelWithoutFdt, E_FAIL},
  };
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    CFakeDtm::s_pInitialChannelClsid = c.pClsid;
    VARIANT_BOOL vb = VARIANT_TRUE;
    EXPECT_EQ(c.hr, m_pDtm->InitNewChannelContainer(&vb));
    EXPECT_EQ(VARIANT_FALSE, vb);
    EXPECT_EQ(0u, ChannelCount());
  }
  CFakeDtm::s_pInitialChannelClsid = &CLSID_TestChannel;
}

TEST_F(ChannelContainer, InitChannelsBindsEachChannelToTheDtm) {
  m_pDtm->SetLanguageId(1031);
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, m_pDtm->InitNewChannelContainer(&vb));
  m_pDtm->SetState(dsRUNNING);
  m_log->Clear();
  ASSERT_EQ(S_OK, m_pDtm->InitChannels(&vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  EXPECT_EQ((std::vector<std::string>{"|SetDtm|dtm", "|SetContainer|container", "FFH1Channel|SetChannelId|FFH1Channel",
                                      "FFH1Channel|ChannelMessage|UI4:9984|I4:1031"}),
            ChannelCalls());
  // Past dsRUNNING the channels also read their child DTMs' tags.
  m_pDtm->SetState(dsCONFIGURED);
  m_pDtm->SetFrameContainer(nullptr);
  m_log->Clear();
  ASSERT_EQ(S_OK, m_pDtm->InitChannels(&vb));
  EXPECT_EQ((std::vector<std::string>{"FFH1Channel|SetDtm|dtm", "FFH1Channel|SetChannelId|FFH1Channel",
                                      "FFH1Channel|ChannelMessage|UI4:9984|I4:1031",
                                      "FFH1Channel|ChannelMessage|UI4:9991|EMPTY"}),
            ChannelCalls());
}

TEST_F(ChannelContainer, AChannelThatRefusesItsNameStaysUnboundAndTheOthersGoOn) {
  Answer(L"FFH1Channel", {S_OK, S_OK, true, S_OK, E_ACCESSDENIED});
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, m_pDtm->InitNewChannelContainer(&vb));
  m_pDtm->SetState(dsNEWCREATED);
  Insert(L"second");
  m_pDtm->SetState(dsRUNNING);
  m_log->Clear();
  ASSERT_EQ(S_OK, m_pDtm->InitChannels(&vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  EXPECT_EQ((std::vector<std::string>{"second|ChannelMessage|UI4:9984|I4:1033"}), ChannelCalls("ChannelMessage"));
}

TEST_F(ChannelContainer, InsertsByStateAndRefusesWhatCannotBeAChannel) {
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, m_pDtm->InitNewChannelContainer(&vb));
  // Before the DTM runs a channel is created and listed, not bound.
  m_log->Clear();
  Insert(L"early");
  EXPECT_EQ(2u, ChannelCount());
  EXPECT_TRUE(ChannelCalls().empty());
  EXPECT_EQ(0u, Count("SetStorageState"));
  // Running, it is bound at once and the data set changes.
  m_pDtm->SetState(dsRUNNING);
  Insert(L"late");
  EXPECT_EQ((std::vector<std::string>{"late|SetChannelId|late"}), ChannelCalls("SetChannelId"));
  EXPECT_EQ((std::vector<std::string>{"TRUE"}), ArgsOf("SetStorageState"));
  // A name listed already: nothing changes.
  Insert(L"late", VARIANT_FALSE);
  bool bSuccess = true;
  EXPECT_EQ(S_FALSE, m_pDtm->InsertChannelBase(CComBSTR(L"late"), CComBSTR(L"{6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02}"),
                                               false, &bSuccess));
  EXPECT_FALSE(bSuccess);
  EXPECT_EQ(3u, ChannelCount());

  struct SCase {
    const wchar_t* pszName;
    const wchar_t* pszClsid;
    EqxFdtDtmState eState;
    HRESULT hr;
  };
  const SCase kRefused[] = {
      {L"x1", L"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02", dsNOTHING, E_FAIL},
      {L"x2", L"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02", dsUP, E_FAIL},
      {L"x3", L"not a uuid", dsRUNNING, HRESULT_FROM_WIN32(RPC_S_INVALID_STRING_UUID)},
      {L"x4", L"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1BFF", dsRUNNING, E_FAIL},
      {L"x5", L"{6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B03}", dsRUNNING, E_FAIL},
  };
  for (const SCase& c : kRefused) {
    SCOPED_TRACE(qx::WideToUtf8(c.pszName));
    m_pDtm->SetState(c.eState);
    VARIANT_BOOL vbInserted = VARIANT_TRUE;
    EXPECT_EQ(c.hr, m_pDtm->InsertChannel(CComBSTR(c.pszName), CComBSTR(c.pszClsid), &vbInserted));
    EXPECT_EQ(VARIANT_FALSE, vbInserted);
  }
  EXPECT_EQ(3u, ChannelCount());
  EXPECT_EQ(E_POINTER, m_pDtm->InsertChannel(CComBSTR(L"x"), CComBSTR(L""), nullptr));
}

// A channel that cannot be bound is never left listed: the frame would see
// it, the data set would save it, and a retry would answer "exists".
TEST_F(ChannelContainer, AnInsertThatCannotBindTheChannelIsUndone) {
  NewRunning();
  Answer(L"refuser", {S_OK, S_OK, true, S_OK, E_ACCESSDENIED});
  VARIANT_BOOL vb = VARIANT_TRUE;
  const CComBSTR bsClsid(L"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02");
  EXPECT_EQ(E_ACCESSDENIED, m_pDtm->InsertChannel(CComBSTR(L"refuser"), bsClsid, &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  EXPECT_EQ(1u, ChannelCount());
  CComPtr<IChannelCollection> spChannels;
  ASSERT_EQ(S_OK, m_pDtm->GetChannels(&spChannels));
  LONG lCount = 0;
  ASSERT_EQ(S_OK, spChannels->get_Count(&lCount));
  EXPECT_EQ(1, lCount);
  EXPECT_EQ(0u, Count("SetStorageState"));
  // Once the channel takes its name, the same insert succeeds.
  Answer(L"refuser", {});
  Insert(L"refuser");
  EXPECT_EQ(2u, ChannelCount());
}

TEST_F(ChannelContainer, AChannelNeedsAName) {
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, m_pDtm->InitNewChannelContainer(&vb));
  const CComBSTR bsClsid(L"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02");
  for (EqxFdtDtmState eState : {dsNEWCREATED, dsRUNNING}) {
    SCOPED_TRACE(eState);
    m_pDtm->SetState(eState);
    for (BSTR bsName : {static_cast<BSTR>(nullptr), CComBSTR(L"").Detach()}) {
      vb = VARIANT_TRUE;
      EXPECT_EQ(E_INVALIDARG, m_pDtm->InsertChannel(bsName, bsClsid, &vb));
      EXPECT_EQ(VARIANT_FALSE, vb);
      SysFreeString(bsName);
    }
    EXPECT_EQ(1u, ChannelCount());
  }
  // A document's channel without a name is skipped like one without a CLSID.
  const CComBSTR bsDocument(
      L"<ChannelCollection><Channel name=\"FFH1Channel\" clsid=\"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02\"/>"
      L"<Channel name=\"\" clsid=\"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02\"/>"
      L"<Channel clsid=\"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02\"/></ChannelCollection>");
  EXPECT_EQ(S_OK, m_pDtm->GetChannelsFromXml(bsDocument));
  const std::vector<SChannelListEntry> entries = m_pDtm->ChannelEntries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_STREQ(L"FFH1Channel", entries[0].bsName);
  // A data set whose channel has no name is refused whole.
  CComPtr<IStream> spStream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &spStream));
  ASSERT_EQ(S_OK, qxfdt_detail::WriteValueField(spStream, CComVariant(1, VT_I4)));
  ASSERT_EQ(S_OK, qxfdt_detail::WriteStringField(spStream, CComBSTR(L"")));
  ASSERT_EQ(S_OK, qxfdt_detail::WriteStringField(spStream, bsClsid));
  ASSERT_EQ(S_OK, qxfdt_detail::WriteStringField(spStream, nullptr));
  ASSERT_EQ(S_OK, qxfdt_detail::WriteValueField(spStream, CComVariant(0u, VT_UI4)));
  ASSERT_EQ(S_OK, qxfdt_detail::WriteStringField(spStream, nullptr));
  LARGE_INTEGER zero = {};
  spStream->Seek(zero, STREAM_SEEK_SET, nullptr);
  vb = VARIANT_TRUE;
  EXPECT_EQ(E_FAIL, m_pDtm->LoadChannelContainer(spStream, &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  EXPECT_EQ(1u, ChannelCount());
}

// The name is escaped in the element, and the element read back names the
// same channel: it is kept, not made anew.
TEST_F(ChannelContainer, AChannelCollectionWithMarkupInANameReadsBackToTheSameChannel) {
  NewRunning();
  Insert(L"a\"&<b");
  CComVariant vName(L"a\"&<b");
  CComPtr<IUnknown> spBefore;
  ASSERT_EQ(S_OK, m_pDtm->GetChannel(&vName, &spBefore));
  ASSERT_EQ(S_OK, m_pDtm->SetChannelsTransient(VARIANT_TRUE));
  CComBSTR bsXml;
  ASSERT_EQ(S_OK, m_pDtm->PutChannelsToXml(&bsXml));
  EXPECT_EQ(std::wstring(L"<ChannelCollection> "
                         L"<Channel name =\"FFH1Channel\" clsid =\"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02\"> \r\n\t </Channel> "
                         L"<Channel name =\"a&quot;&amp;&lt;b\" clsid =\"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B02\"> \r\n\t "
                         L"</Channel> </ChannelCollection> "),
            std::wstring(bsXml));
  m_log->Clear();
  ASSERT_EQ(S_OK, m_pDtm->GetChannelsFromXml(bsXml));
  EXPECT_EQ(2u, ChannelCount());
  CComPtr<IUnknown> spAfter;
  ASSERT_EQ(S_OK, m_pDtm->GetChannel(&vName, &spAfter));
  EXPECT_TRUE(spAfter.IsEqualObject(spBefore));
  EXPECT_TRUE(ChannelCalls("SetChannelId").empty()) << "no channel was made anew";
}

// Entries with an init string or a parameter id come only from a data set:
// a process channel gets them after it is bound, and reports its module slot.
TEST_F(ChannelContainer, AProcessChannelGetsItsInitStringAndReportsItsModule) {
  struct SEntry {
    const wchar_t* pszName;
    const wchar_t* pszInit;
    DWORD dwParID;
  };
  const SEntry kEntries[] = {{L"proc", L"init text", 4711}, {L"byId", nullptr, 7}, {L"plain", nullptr, 0}};
  CComPtr<IStream> spStream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &spStream));
  ASSERT_EQ(S_OK, qxfdt_detail::WriteValueField(spStream, CComVariant(3, VT_I4)));
  for (const SEntry& e : kEntries) {
    ASSERT_EQ(S_OK, qxfdt_detail::WriteStringField(spStream, CComBSTR(e.pszName)));
    ASSERT_EQ(S_OK, qxfdt_detail::WriteStringField(spStream, CComBSTR(L"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B04")));
    ASSERT_EQ(S_OK, qxfdt_detail::WriteStringField(spStream, CComBSTR(e.pszInit)));
    ASSERT_EQ(S_OK, qxfdt_detail::WriteValueField(spStream, CComVariant(e.dwParID, VT_UI4)));
    ASSERT_EQ(S_OK, qxfdt_detail::WriteStringField(spStream, nullptr));
  }
  LARGE_INTEGER zero = {};
  spStream->Seek(zero, STREAM_SEEK_SET, nullptr);
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, m_pDtm->LoadChannelContainer(spStream, &vb));
  ASSERT_EQ(VARIANT_TRUE, vb);
  m_pDtm->SetState(dsRUNNING);
  m_log->Clear();
  ASSERT_EQ(S_OK, m_pDtm->InitChannels(&vb));
  EXPECT_EQ((std::vector<std::string>{"proc|InitProcessChannel|init text|UI4:4711", "byId|InitProcessChannel|(null)|UI4:7"}),
            ChannelCalls("InitProcessChannel"));
  EXPECT_EQ(3u, ChannelCalls("ChannelMessage").size());

  Answer(L"proc", {S_OK, S_OK, true, S_OK, S_OK, 0});
  CComBSTR bsChannels, bsModules;
  ASSERT_EQ(S_OK, m_pDtm->PrepareXmlChannelModuleRefs(&bsChannels, &bsModules));
  EXPECT_EQ(std::wstring(L"<fdt:ChannelReferences> <fdt:ChannelReference idref = \"byId\" />"
                         L"<fdt:ChannelReference idref = \"plain\" /> </fdt:ChannelReferences>"),
            std::wstring(bsChannels));
  const std::wstring modules(bsModules);
  EXPECT_NE(std::wstring::npos, modules.find(L"<Module moduleId=\"0\" moduleTypeId=\"0\" slot=\"0\""));
  EXPECT_NE(std::wstring::npos, modules.find(L"<fdt:ChannelReference idref = \"proc\" />"));
}

// A channel without the toolkit's channel interface cannot be bound: a
// running DTM does not take it, a new data set lists it and binds the rest.
TEST_F(ChannelContainer, AnFdtChannelWithoutTheToolkitInterfaceIsNotBound) {
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, m_pDtm->InitNewChannelContainer(&vb));
  const CComBSTR bsClsid(L"6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B05");
  ASSERT_EQ(S_OK, m_pDtm->InsertChannel(CComBSTR(L"early"), bsClsid, &vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  m_pDtm->SetState(dsRUNNING);
  ASSERT_EQ(S_OK, m_pDtm->InitChannels(&vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  EXPECT_EQ(2u, ChannelCount());
  vb = VARIANT_TRUE;
  EXPECT_EQ(S_OK, m_pDtm->InsertChannel(CComBSTR(L"late"), bsClsid, &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  EXPECT_EQ(2u, ChannelCount());
}

TEST_F(ChannelContainer, AChannelWithChildDtmsIsNeverRemoved) {
  NewRunning();
  Insert(L"second");
  m_frame->SetChildNodes(kChildList);
  VARIANT vStatus;
  VariantInit(&vStatus);
  ASSERT_EQ(S_OK, m_pDtm->GetChannelStatus(CComBSTR(L"second"), &vStatus));
  EXPECT_EQ(VT_UI4, vStatus.vt);
  EXPECT_EQ(CHST_EXISTS | CHST_HAS_CHILDREN, vStatus.ulVal);
  EXPECT_TRUE(WaitForCall("IFdtTopology::GetChildNodes", "DTM-1|DTM-1/second"));
  VARIANT_BOOL vb = VARIANT_TRUE;
  EXPECT_EQ(S_OK, m_pDtm->RemoveChannel(CComBSTR(L"second"), &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  bool bRemoved = true;
  EXPECT_EQ(S_FALSE, m_pDtm->RemoveChannelBase(CComBSTR(L"second"), false, &bRemoved));
  EXPECT_FALSE(bRemoved);
  EXPECT_EQ(2u, ChannelCount());

  m_frame->SetChildNodes(kNoChildren);
  EXPECT_EQ(S_OK, m_pDtm->RemoveChannel(CComBSTR(L"second"), &vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  EXPECT_EQ(1u, ChannelCount());
  CComVariant vName(L"second");
  CComPtr<IUnknown> spGone;
  EXPECT_TRUE(FAILED(m_pDtm->GetChannel(&vName, &spGone)));
  EXPECT_EQ(S_OK, m_pDtm->RemoveChannel(CComBSTR(L"second"), &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
}

TEST_F(ChannelContainer, ChildCountsComeFromTheFramesTopology) {
  NewRunning();
  DWORD dwCount = 99;
  m_frame->SetChildNodes(kChildList);
  EXPECT_EQ(S_OK, m_pDtm->GetChildDtmCountOfChannel(CComBSTR(L"FFH1Channel"), &dwCount));
  EXPECT_EQ(1u, dwCount);
  // A new DTM has no children yet: the frame is not asked.
  m_log->Clear();
  m_pDtm->SetState(dsNEWENABLED);
  EXPECT_EQ(S_OK, m_pDtm->GetChildDtmCountOfChannel(CComBSTR(L"FFH1Channel"), &dwCount));
  EXPECT_EQ(0u, dwCount);
  EXPECT_EQ(0u, Count("IFdtTopology::GetChildNodes"));
  m_pDtm->SetState(dsRUNNING);
  // A document that does not load.
  m_frame->SetChildNodes(L"<FDT>");
  dwCount = 99;
  EXPECT_EQ(E_FAIL, m_pDtm->GetChildDtmCountOfChannel(CComBSTR(L"FFH1Channel"), &dwCount));
  EXPECT_EQ(0u, dwCount);
  // A frame without its topology.
  m_frame->Peer().Lack(__uuidof(IFdtTopology));
  dwCount = 99;
  EXPECT_EQ(E_POINTER, m_pDtm->GetChildDtmCountOfChannel(CComBSTR(L"FFH1Channel"), &dwCount));
  EXPECT_EQ(0u, dwCount);
  DWORD dwStatus = 0;
  EXPECT_EQ(E_POINTER, m_pDtm->GetChannelStatus(CComBSTR(L"FFH1Channel"), &dwStatus));
  EXPECT_EQ(CHST_EXISTS, dwStatus);
  EXPECT_EQ(S_OK, m_pDtm->GetChannelStatus(CComBSTR(L"unknown"), &dwStatus));
  EXPECT_EQ(0u, dwStatus);
}

TEST_F(ChannelContainer, EnablingAsksEveryChannelAndTellsThoseThatAgree) {
  NewRunning();
  Insert(L"second");
  Insert(L"third");
  Answer(L"second", {E_FAIL, S_OK, true, S_OK, S_OK});
  m_log->Clear();
  EXPECT_EQ(S_OK, m_pDtm->EnableCommunication());
  EXPECT_EQ((std::vector<std::string>{"FFH1Channel|EnableCommunication|", "second|EnableCommunication|",
                                      "third|EnableCommunication|"}),
            ChannelCalls("EnableCommunication"));
  EXPECT_EQ((std::vector<std::string>{"FFH1Channel|PostChannelMessage|UI4:9986|EMPTY",
                                      "third|PostChannelMessage|UI4:9986|EMPTY"}),
            ChannelCalls("PostChannelMessage"));
  // All refusing: a failure.
  Answer(L"FFH1Channel", {E_FAIL, S_OK, true, S_OK, S_OK});
  Answer(L"third", {E_FAIL, S_OK, true, S_OK, S_OK});
  EXPECT_EQ(E_FAIL, m_pDtm->EnableCommunication());
}

// With no channel nothing would put the DTM online: S_FALSE.
TEST_F(ChannelContainer, EnablingNoChannelAnswersFalseAndWithoutCollectionFails) {
  EXPECT_EQ(E_UNEXPECTED, m_pDtm->EnableCommunication());
  NewRunning();
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, m_pDtm->RemoveChannel(CComBSTR(L"FFH1Channel"), &vb));
  ASSERT_EQ(VARIANT_TRUE, vb);
  EXPECT_EQ(S_FALSE, m_pDtm->EnableCommunication());
  // Outside states 7 to 12 there is no collection to the frame.
  m_pDtm->SetState(dsNEWENABLED);
  EXPECT_EQ(E_UNEXPECTED, m_pDtm->EnableCommunication());
}

TEST_F(ChannelContainer, EndingStopsAtTheFirstChannelThatRefuses) {
  NewRunning();
  Insert(L"second");
  Insert(L"third");
  struct SCase {
    STestChannelAnswers second;
    HRESULT hr;
    VARIANT_BOOL vbEnded;
    size_t nAsked;
  };
  const SCase kCases[] = {
      {{S_OK, S_OK, true, S_OK, S_OK}, S_OK, VARIANT_TRUE, 3},
      {{S_OK, S_OK, false, S_OK, S_OK}, E_UNEXPECTED, VARIANT_FALSE, 2},
      {{S_OK, E_ACCESSDENIED, true, S_OK, S_OK}, E_ACCESSDENIED, VARIANT_FALSE, 2},
  };
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.hr);
    Answer(L"second", c.second);
    m_log->Clear();
    VARIANT_BOOL vb = VARIANT_TRUE;
    EXPECT_EQ(c.hr, m_pDtm->EndCommunication(&vb));
    EXPECT_EQ(c.vbEnded, vb);
    EXPECT_EQ(c.nAsked, ChannelCalls("EndCommunication").size());
    // Releasing the channels keeps them all unless every one ended.
    vb = VARIANT_TRUE;
    if (c.hr != S_OK) {
      EXPECT_EQ(c.hr, m_pDtm->UninitChannels(&vb));
      EXPECT_EQ(VARIANT_FALSE, vb);
      EXPECT_EQ(3u, ChannelCount());
    }
  }
  Answer(L"second", {});
  VARIANT_BOOL vb = VARIANT_FALSE;
  EXPECT_EQ(S_OK, m_pDtm->UninitChannels(&vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  EXPECT_EQ(0u, ChannelCount());
  CComPtr<IChannelCollection> spChannels;
  EXPECT_EQ(E_UNEXPECTED, m_pDtm->GetChannels(&spChannels));
  EXPECT_EQ(E_POINTER, m_pDtm->EndCommunication(nullptr));
}

TEST_F(ChannelContainer, BroadcastReachesEveryChannelInOrderPastFailures) {
  NewRunning();
  Insert(L"second");
  Answer(L"FFH1Channel", {S_OK, S_OK, true, E_FAIL, S_OK});
  m_log->Clear();
  EXPECT_EQ(S_OK, m_pDtm->Broadcast(CComVariant(10006u, VT_UI4), CComVariant(1)));
  EXPECT_EQ((std::vector<std::string>{"FFH1Channel|ChannelMessage|UI4:10006|I4:1",
                                      "second|ChannelMessage|UI4:10006|I4:1"}),
            ChannelCalls());
}

TEST_F(ChannelContainer, TheDtmThreadGoesOnlineAndOfflineThroughTheContainer) {
  NewRunning();
  StartWithFrame();
  m_pDtm->SetState(dsCOMMUNICATIONSET);
  HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CComVariant vHandle;
  vHandle.vt = VT_UI8;
  vHandle.ullVal = reinterpret_cast<UINT_PTR>(hDone);
  ASSERT_EQ(S_OK, Send(teGO_ONLINE, vHandle));
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hDone, 5000));
  CloseHandle(hDone);
  auto posted = m_log->Find("channel::PostChannelMessage");
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(m_pDtm->GetDtmThreadId(), posted[0].dwRunThread);
  // The test channel does not connect: the DTM waits for it in dsGOINGONLINE.
  EXPECT_EQ(dsGOINGONLINE, m_pDtm->State());
  ASSERT_EQ(S_OK, m_pDtm->SetDTMState(dsONLINE));

  // Going offline: a channel that refuses to end keeps the DTM online.
  Answer(L"FFH1Channel", {S_OK, S_OK, false, S_OK, S_OK});
  ASSERT_EQ(S_OK, Send(teGO_OFFLINE));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(dsONLINE, m_pDtm->State());
  Answer(L"FFH1Channel", {});
  ASSERT_EQ(S_OK, Send(teGO_OFFLINE));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(dsCOMMUNICATIONSET, m_pDtm->State());
  for (const auto& e : m_log->Find("channel::EndCommunication")) EXPECT_EQ(m_pDtm->GetDtmThreadId(), e.dwRunThread);
}

}  // namespace
}  // namespace qxtest
