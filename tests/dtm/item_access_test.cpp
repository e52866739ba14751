// The DTM's parameters as items, against the stand-in frame: the item lists
// (synchronous and through the DTM thread), reads and writes of the data
// set, the asynchronous reads and writes of the device with their answers
// through the frame's callback, the refusals, the cancel, and a request
// queued in dsCOMMUNICATIONSET that first takes the DTM online.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dtm_test_support.h"
#include "item_test_support.h"
#include "support/build_paths.h"

namespace qxdtmtest {
namespace {

// The literal heads and tails take this overload, since a const array does not convert to a BSTR.
std::string N(const std::wstring& text) { return qx::WideToUtf8(text); }
// The length comes from SysStringLen and not from a terminator, so an embedded null character
// would be kept. A null BSTR has length 0 and becomes an empty text.
std::string N(BSTR text) { return qx::WideToUtf8(std::wstring(text ? text : L"", SysStringLen(text))); }

// Tests put this head, the expected entries and the tail together and compare the whole text, so
// each tab and line feed counts.
const wchar_t kInfoHead[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
    L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t<DtmItemInfoList>\n";
const wchar_t kInfoTail[] = L"\t</DtmItemInfoList>\n</FDT>\n";

// The frame and the channel write to one shared log, while the simulated device keeps its own list
// of calls. A test can thus check separately what the frame was told and what reached the device.
class ItemAccessTest : public qxtest::RegistryTest {
 public:  // the cases' calls reach the interfaces through the fixture
  void SetUp() override {
    RegistryTest::SetUp();
    SetString(QXFDT_TRANSLATION_KEY, L"TranslationPath",
              qx::Utf8ToWide(qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION"));
    // COM has to be initialised on this thread before the first object is created, and TearDown
    // ends it only after the last one is released.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    frame_ = std::make_unique<qxframe::CStandInFrame>(log_);
    frame_->SetSchemaPath(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"));
    channel_ = std::make_unique<qxframe::CStandInChannel>(log_);
    ASSERT_EQ(S_OK, qxtest::RegisterChannelCollection());
    ASSERT_TRUE(channel_->RegisterClass(CLSID_FFH1Channel));
    ASSERT_EQ(S_OK, CreateDtmOnDevice(&device_, &base_));
    // A borrowed pointer to the object that base_ keeps alive. It gives the tests access to
    // members that no interface offers.
    dtm_ = static_cast<CqxFFvovaDir*>(base_.p);
    CComQIPtr<IqxFdtChannelContainer4> channels(base_);
    VARIANT_BOOL created = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channels->InitNewChannelContainer(&created));
    // The state dsNEWCREATED comes before the two environment calls, and the DTM thread must be
    // running after them: the asynchronous requests are answered through it.
    ASSERT_EQ(S_OK, base_->SetDTMState(dsNEWCREATED));
    ASSERT_EQ(S_OK, base_->EnvPart1(CComBSTR(L"dtm1"), frame_->Container()));
    ASSERT_EQ(S_OK, base_->EnvPart2(frame_->Container()));
    ASSERT_TRUE(dtm_->IsThreadRunning());
    dtm_->m_dwUserLevel = FUR_PLANNING_ENGINEER;
    // Half of the 10000 that Response waits by default, so a transition that never ends still
    // produces an answer before the test gives up.
    dtm_->m_dwTransitionWait = 5000;
    // A cast, because QueryInterface does not give out this interface. The pointer holds no
    // reference and is set to null in TearDown.
    sda_ = static_cast<IDtmSingleDeviceDataAccess*>(dtm_);
    sia_ = CComQIPtr<IDtmSingleInstanceDataAccess>(base_);
    ASSERT_NE(nullptr, sia_.p);
    SetState(dsONLINE);
  }
  void TearDown() override {
    // A failed ASSERT in SetUp can leave dtm_ null. Otherwise the thread is stopped and joined
    // first, since it would go on using the frame, the channel and the device that are released
    // below.
    if (dtm_) {
      dtm_->ThreadMgr_StopThread();
      dtm_->JoinWorkerThreads();
    }
    sia_.Release();
    sda_ = nullptr;
    // Drops the fixture's reference to the DTM, after which dtm_ may point to a destroyed object
    // and is cleared. The device is released after the DTM that uses it.
    base_.Release();
    dtm_ = nullptr;
    if (device_) device_->Release();
    device_ = nullptr;
    channel_.reset();
    frame_.reset();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // The state as the state machine leaves it, without its side effects.
  void SetState(EqxFdtDtmState eState) {
    // The event goes with the state because a queued request waits on it for the end of a
    // transition. It is signalled in dsONLINE and dsCOMMUNICATIONSET and reset in every other
    // state.
    dtm_->m_eDtmState = eState;
    if (eState == dsONLINE || eState == dsCOMMUNICATIONSET)
      SetEvent(dtm_->m_hTransitionEvent);
    else
      ResetEvent(dtm_->m_hTransitionEvent);
  }

  // The test's parameters: 5001 and 5002 in the synchronous list, 5001 and
  // 5004 in the asynchronous one; units as text, as the text of another
  // parameter and as a reference to an item.
  void AddTestParameters() {
    // The sixth field chooses the lists: 0x2000 the synchronous one, 0x1000 the asynchronous one,
    // 0x3000 both. In the fifth, 5002 with 0x10 can be read but not written, 5004 with 0x20 the
    // reverse, and 5001 with 0x30 both. 5006 and 5007 are in neither list but can still be read by
    // id.
    const SItemParam kParams[] = {
        {5001, L"Flow <A&B>", VT_R4, 1, 0x30, 0x3000, 0x3, L"rate \"x\"", CComVariant(0.0f), CComVariant(0.0f),
         CComVariant(100.0f), CComVariant(L"m\u00b3/h & more")},
        {5002, L"Counter", VT_UI4, 1, 0x10, 0x2000, 0, nullptr, CComVariant(0u, VT_UI4), CComVariant(0u, VT_UI4),
         CComVariant(0u, VT_UI4), CComVariant(5003u, VT_UI4)},
        {5003, L"Unit", VT_BSTR, 0, 0x71, 0, 0, nullptr, CComVariant(L"kg"), {}, {}, {}},
        {5004, L"WriteOnly", VT_UI1, 1, 0x20, 0x1000, 0x40, nullptr, CComVariant(BYTE(0)), {}, {},
         CComVariant(5002u, VT_UI4)},
        {5006, L"Setpoint", VT_UI4, 0, 0x71, 0, 0, nullptr, CComVariant(5u, VT_UI4), {}, {}, {}},
        {5007, L"Stale", VT_UI4, 1, 0x14, 0, 0, nullptr, CComVariant(3u, VT_UI4), {}, {}, {}},
    };
    for (const SItemParam& p : kParams) ASSERT_EQ(S_OK, AddItemParam(dtm_, p)) << p.dwId;
  }

  static std::string RangeOf(const CComVariant& vMin, const CComVariant& vMax) {
    CComBSTR bsLower, bsUpper;
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. The bounds
    // are formatted by VariantToFdtDataXml, so this expectation pins the markup around them, not
    // the way numbers are written.
    EXPECT_EQ(S_OK, VariantToFdtDataXml(vMin, &bsLower));
    EXPECT_EQ(S_OK, VariantToFdtDataXml(vMax, &bsUpper));
    return "\t<RangeDescriptions>\n\t\t<RangeDescription>\n\t\t\t<LowerRangeDescription>\n\t\t\t\t" + N(bsLower) +
           "\n\t\t\t</LowerRangeDescription>\n\t\t\t<UpperRangeDescription>\n\t\t\t\t" + N(bsUpper) +
           "\n\t\t\t</UpperRangeDescription>\n\t\t</RangeDescription>\n\t</RangeDescriptions>\n";
  }
  // Access attributes appear only where they differ from "readable, not writable": 5001 has
  // writeAccess alone, 5002 has neither and 5004 has both. The bytes C2 B3 are the UTF-8 form of
  // the superscript 3 in the unit.
  std::string Entry5001() {
    return "<DtmItemInfo fdt:id=\"5001\" fdt:name=\"Flow &lt;A&amp;B&gt;\" fdt:dataType=\"float\" itemType=\"specific\"  "
           "fdt:descriptor=\"rate &quot;x&quot;\" fdt:writeAccess=\"1\">\n<ItemKind itemKind=\"alarm\" />\n"
           "<ItemKind itemKind=\"analogInput\" />\n\t<UnitDescription>\n\t\t<fdt:EnumeratorEntry index=\"0\" "
           "name=\"m\xc2\xb3/h &amp; more\"/>\n\t</UnitDescription>\n" +
           RangeOf(CComVariant(0.0f), CComVariant(100.0f)) + "</DtmItemInfo>\n";
  }

  // The answer the frame got for an invoke id, waited for.
  std::string Response(const std::string& what, const std::string& invokeId, DWORD dwWait = 10000) {
    qxframe::SCallEntry e;
    const std::string method = "IDtmSingleDeviceDataAccessEvents::" + what;
    // The separator is part of the comparison, so an id such as "r1" does not match an answer to
    // "r10". The id and the separator are then cut off, and only the answer's document is
    // returned.
    if (!log_->WaitFor([&](const qxframe::SCallEntry& c) { return c.what == method && c.args.rfind(invokeId + "|", 0) == 0; },
                       dwWait, &e))
      return "<none>";
    return e.args.substr(invokeId.size() + 1);
  }
  // Counts list, read and write answers together, so a test for refusals needs only one check for
  // zero.
  size_t ResponseCount() {
    size_t n = 0;
    for (const qxframe::SCallEntry& e : log_->Entries())
      if (e.what.rfind("IDtmSingleDeviceDataAccessEvents::", 0) == 0) ++n;
    return n;
  }
  // Lets the DTM thread handle what was queued before.
  void Settle() {
    // The DTM thread prints this text back through OnPrint. Once the marker shows up in the log,
    // the events queued before it have been handled. The counter makes each marker unique, so a
    // later call cannot be satisfied by an earlier print.
    const std::string marker = "settle-" + std::to_string(++settles_);
    ASSERT_EQ(S_OK, dtm_->SendThreadEvent(19, CComVariant(qx::Utf8ToWide(marker).c_str())));
    ASSERT_TRUE(log_->WaitFor(
        [&](const qxframe::SCallEntry& e) { return e.what == "IDtmEvents::OnPrint" && e.args == "dtm1|" + marker; },
        10000));
  }

  // Declared first and therefore destroyed last; frame and channel also hold a share of it.
  std::shared_ptr<qxframe::CCallLog> log_ = std::make_shared<qxframe::CCallLog>();
  std::unique_ptr<qxframe::CStandInFrame> frame_;
  std::unique_ptr<qxframe::CStandInChannel> channel_;
  // A raw pointer with a reference of its own, which TearDown gives back by Release.
  ATL::CComObject<CSimItemDevice>* device_ = nullptr;
  CComPtr<IqxFdtBaseDTM> base_;
  CqxFFvovaDir* dtm_ = nullptr;
  IDtmSingleDeviceDataAccess* sda_ = nullptr;  // the DTM's, not answered by QueryInterface
  CComPtr<IDtmSingleInstanceDataAccess> sia_;
  int settles_ = 0;
};

// ---- the item lists ---------------------------------------------------------------------

TEST_F(ItemAccessTest, TheAsynchronousInterfaceIsNotHandedOut) {
  CComPtr<IUnknown> sp;
  EXPECT_EQ(E_NOINTERFACE, base_->QueryInterface(__uuidof(IDtmSingleDeviceDataAccess), reinterpret_cast<void**>(&sp)));
  // The handler interface is available through QueryInterface, unlike the one above. Tests use it
  // to call the thread's handlers directly.
  CComQIPtr<IqxSdaHandler> handler(base_);
  EXPECT_NE(nullptr, handler.p);
}

TEST_F(ItemAccessTest, WithoutItemBitsBothListsAreTheHeadAndTailOnly) {
  const std::string empty = N(std::wstring(kInfoHead) + kInfoTail);
  CComBSTR bsList;
  ASSERT_EQ(S_OK, sia_->GetItemList(&bsList));
  EXPECT_EQ(empty, N(bsList));
  // The second list goes through the DTM thread and comes back as a logged answer, but must have
  // the same text as the direct call.
  ASSERT_EQ(S_OK, sda_->ItemListRequest(CComBSTR(L"list0")));
  EXPECT_EQ(empty, Response("OnItemListResponse", "list0"));
}

TEST_F(ItemAccessTest, EachListTakesItsOwnBitWithAttributesUnitsAndRange) {
  AddTestParameters();
  // The unit of 5002 is parameter 5003, whose text "kg" is written out. The unit of 5004 is
  // parameter 5002, which becomes a reference by id. 5002 has the equal bounds 0 and 0 and gets no
  // range, while 5001 with 0 and 100 does.
  const std::string entry5002 =
      "<DtmItemInfo fdt:id=\"5002\" fdt:name=\"Counter\" fdt:dataType=\"unsigned\" itemType=\"specific\" >\n"
      "<ItemKind itemKind=\"others\" />\n\t<UnitDescription>\n\t\t<fdt:EnumeratorEntry index=\"0\" name=\"kg\"/>\n"
      "\t</UnitDescription>\n</DtmItemInfo>\n";
  const std::string entry5004 =
      "<DtmItemInfo fdt:id=\"5004\" fdt:name=\"WriteOnly\" fdt:dataType=\"byte\" itemType=\"specific\"  "
      "fdt:readAccess=\"0\" fdt:writeAccess=\"1\">\n<ItemKind itemKind=\"device\" />\n\t<UnitDescription>\n"
      "\t\t<ItemReference fdt:idref=\"5002\"/>\n\t</UnitDescription>\n</DtmItemInfo>\n";
  CComBSTR bsList;
  ASSERT_EQ(S_OK, sia_->GetItemList(&bsList));
  EXPECT_EQ(N(kInfoHead) + Entry5001() + entry5002 + N(kInfoTail), N(bsList));
  ASSERT_EQ(S_OK, sda_->ItemListRequest(CComBSTR(L"list1")));
  EXPECT_EQ(N(kInfoHead) + Entry5001() + entry5004 + N(kInfoTail), Response("OnItemListResponse", "list1"));
}

// ---- refusals -----------------------------------------------------------------------------

TEST_F(ItemAccessTest, RefusedRequestsAnswerFalseAndNeverReachTheFrame) {
  AddTestParameters();
  const CComBSTR sel(SelectionDocument({L"5001"}).c_str());
  const CComBSTR items(ItemDocument({{L"5006", VariantMarkup(L"unsigned", L"1")}}).c_str());
  const CComBSTR id(L"req");
  struct SCase {
    const char* name;
    EqxFdtDtmState state;
    DWORD level;
    std::function<HRESULT(ItemAccessTest*)> call;
  };
  // Each case spoils one condition and keeps the others valid, so the S_FALSE can be traced to the
  // condition in its name.
  const SCase kCases[] = {
      {"item list: empty id", dsONLINE, FUR_PLANNING_ENGINEER, [](ItemAccessTest* t) { return t->sda_->ItemListRequest(CComBSTR(L"")); }},
      {"item list: null id", dsONLINE, FUR_PLANNING_ENGINEER, [](ItemAccessTest* t) { return t->sda_->ItemListRequest(nullptr); }},
      {"item list: observer", dsONLINE, FUR_OBSERVER, [&](ItemAccessTest* t) { return t->sda_->ItemListRequest(id); }},
      {"item list: running", dsRUNNING, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { return t->sda_->ItemListRequest(id); }},
      {"read: empty id", dsONLINE, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { return t->sda_->ReadRequest(CComBSTR(L""), sel); }},
      {"read: empty selection", dsONLINE, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { return t->sda_->ReadRequest(id, nullptr); }},
      {"read: observer", dsONLINE, FUR_OBSERVER, [&](ItemAccessTest* t) { return t->sda_->ReadRequest(id, sel); }},
      {"read: configured", dsCONFIGURED, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { return t->sda_->ReadRequest(id, sel); }},
      {"read: going offline", dsGOINGOFFLINE, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { return t->sda_->ReadRequest(id, sel); }},
      {"write: empty id", dsONLINE, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { return t->sda_->WriteRequest(nullptr, items); }},
      {"write: empty list", dsONLINE, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { return t->sda_->WriteRequest(id, CComBSTR(L"")); }},
      {"write: observer", dsONLINE, FUR_OBSERVER, [&](ItemAccessTest* t) { return t->sda_->WriteRequest(id, items); }},
      {"write: configured", dsCONFIGURED, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { return t->sda_->WriteRequest(id, items); }},
      {"cancel: configured", dsCONFIGURED, FUR_PLANNING_ENGINEER,
       [&](ItemAccessTest* t) { VARIANT_BOOL vb = VARIANT_FALSE; return t->sda_->CancelRequest(id, &vb); }},
      {"item list sync: observer", dsONLINE, FUR_OBSERVER, [](ItemAccessTest* t) { CComBSTR r; return t->sia_->GetItemList(&r); }},
      {"item list sync: running", dsRUNNING, FUR_PLANNING_ENGINEER, [](ItemAccessTest* t) { CComBSTR r; return t->sia_->GetItemList(&r); }},
      {"item list sync: no result", dsONLINE, FUR_PLANNING_ENGINEER, [](ItemAccessTest* t) { return t->sia_->GetItemList(nullptr); }},
      {"read sync: empty", dsONLINE, FUR_PLANNING_ENGINEER, [](ItemAccessTest* t) { CComBSTR r; return t->sia_->Read(CComBSTR(L""), &r); }},
      {"read sync: no result", dsONLINE, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { return t->sia_->Read(sel, nullptr); }},
      {"read sync: going offline", dsGOINGOFFLINE, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { CComBSTR r; return t->sia_->Read(sel, &r); }},
      {"read sync: ill-formed", dsONLINE, FUR_PLANNING_ENGINEER, [](ItemAccessTest* t) { CComBSTR r; return t->sia_->Read(CComBSTR(L"<FDT"), &r); }},
      {"read sync: no selection", dsONLINE, FUR_PLANNING_ENGINEER, [](ItemAccessTest* t) { CComBSTR r; return t->sia_->Read(CComBSTR(L"<FDT/>"), &r); }},
      {"write sync: null", dsONLINE, FUR_PLANNING_ENGINEER, [](ItemAccessTest* t) { CComBSTR r; return t->sia_->Write(nullptr, &r); }},
      {"write sync: observer", dsONLINE, FUR_OBSERVER, [&](ItemAccessTest* t) { CComBSTR r; return t->sia_->Write(items, &r); }},
      {"write sync: running", dsRUNNING, FUR_PLANNING_ENGINEER, [&](ItemAccessTest* t) { CComBSTR r; return t->sia_->Write(items, &r); }},
      {"write sync: no items", dsONLINE, FUR_PLANNING_ENGINEER, [](ItemAccessTest* t) { CComBSTR r; return t->sia_->Write(CComBSTR(L"<FDT/>"), &r); }},
  };
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // State and level are set for every case, since the previous one may have changed either.
    SetState(c.state);
    dtm_->m_dwUserLevel = c.level;
    EXPECT_EQ(S_FALSE, c.call(this));
  }
  SetState(dsONLINE);
  // A request queued by mistake would be answered later, on the DTM thread. Only after this wait
  // does a count of zero prove that nothing was queued.
  Settle();
  EXPECT_EQ(0u, ResponseCount());
  // Every lock a refused write took is given back.
  EXPECT_EQ(0u, dtm_->m_dwDatasetLockCount.load());
  EXPECT_EQ(std::vector<std::string>{}, device_->Calls());
}

// ---- the synchronous reads and writes of the data set ----------------------------------

TEST_F(ItemAccessTest, ReadAnswersStoredValuesInRequestOrder) {
  AddTestParameters();
  // Seven selections give six answers: the one without an id is passed over. The last id contains
  // escaped characters, which have to be escaped again in the answer.
  CComBSTR bsDoc(
      L"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><List><DtmItemSelection fdt:id=\"5006\"/>"
      L"<DtmItemSelection/><DtmItemSelection fdt:id=\"9999\"/><DtmItemSelection fdt:id=\"5007\"/>"
      L"<DtmItemSelection fdt:id=\"1004\"/><DtmItemSelection fdt:id=\"5004\"/>"
      L"<DtmItemSelection fdt:id=\"1x&lt;&quot;\"/></List></FDT>");
  CComBSTR bsResult;
  ASSERT_EQ(S_OK, sia_->Read(bsDoc, &bsResult));
  // Unknown and unreadable items are "good" with the invalid value here, whereas ReadRequest
  // answers the same ids 9999 and 5004 with "bad".
  ExpectItems(ParseItemAnswer(N(bsResult)),
              {
                  {"5006", "good", nullptr, "dataType=\"unsigned\"> <fdt:NumberData number=\"5\""},
                  {"9999", "good", nullptr, kInvalidValue},  // not a parameter
                  {"5007", "bad", nullptr, "number=\"3\""},  // readable, marked invalid
                  {"1004", "bad", nullptr, kInvalidValue},   // no fdt:Variant carries an array of VARIANTs
                  {"5004", "good", nullptr, kInvalidValue},  // not readable
                  {"1x&lt;&quot;", "good", nullptr, kInvalidValue},
              });
}

TEST_F(ItemAccessTest, WriteStoresWritableItemsAndAnswersEveryRefusalBad) {
  AddTestParameters();
  const std::wstring own = L"<TimeStamp fdt:time=\"2001-02-03T04:05:06\"/>";
  // 5006 appears twice: the first item stores 42, and the second has no value and is answered bad.
  // The refused items that bring a time stamp of their own get it back in the answer.
  CComBSTR bsDoc(ItemDocument({{L"5006", VariantMarkup(L"unsigned", L"42")},
                               {L"5002", VariantMarkup(L"unsigned", L"1")},  // not user-writable
                               {L"5006", own},                             // no value
                               {L"x", own + VariantMarkup(L"unsigned", L"1")},
                               {L"9999", own + VariantMarkup(L"unsigned", L"1")}})
                     .c_str());
  CComBSTR bsResult;
  ASSERT_EQ(S_OK, sia_->Write(bsDoc, &bsResult));
  ExpectItems(ParseItemAnswer(N(bsResult)), {
                                                {"5006", "good", nullptr, "number=\"42\""},
                                                {"5002", "bad", nullptr, kInvalidValue},
                                                {"5006", "bad", "2001-02-03T04:05:06", kInvalidValue},
                                                {"x", "bad", "2001-02-03T04:05:06", kInvalidValue},
                                                {"9999", "bad", "2001-02-03T04:05:06", kInvalidValue},
                                            });
  CComQIPtr<IqxFdtParameterHandler4> handler(base_);
  CComVariant v;
  ASSERT_EQ(S_OK, handler->GetParameterValue(CComVariant(5006u, VT_UI4), &v));
  // Reads the values back through another interface. 42 shows that the later item without a value
  // did not undo the first; the 0 of 5002 shows that its refused 1 was not stored.
  EXPECT_EQ(CComVariant(42u, VT_UI4), v);
  ASSERT_EQ(S_OK, handler->GetParameterValue(CComVariant(5002u, VT_UI4), &v));
  EXPECT_EQ(CComVariant(0u, VT_UI4), v);
  EXPECT_EQ(0u, dtm_->m_dwDatasetLockCount.load());
}

TEST_F(ItemAccessTest, WriteOnADataSetLockedElsewhereAnswersNoLockWithTheItemsOwnEscapedStamps) {
  AddTestParameters();
  VARIANT_BOOL vb = VARIANT_FALSE;
  // The lock belongs to the id "other", so the DTM cannot take it when Write needs it.
  ASSERT_EQ(S_OK, frame_->Container()->LockDataSet(CComBSTR(L"other"), &vb));
  ASSERT_EQ(VARIANT_TRUE, vb);
  CComBSTR bsDoc(ItemDocument({{L"5006", L"<TimeStamp fdt:time=\"a&amp;b&lt;c&quot;\"/>" +
                                            VariantMarkup(L"unsigned", L"42")},
                               {L"5006", VariantMarkup(L"unsigned", L"43")},
                               {L"z", L"<TimeStamp fdt:time=\"2001-02-03T04:05:06\"/>"}})
                     .c_str());
  CComBSTR bsResult;
  // S_OK although nothing is stored: the failure is reported per item. Even "z", which is neither
  // a known id nor has a value, gets noLock, so the lock is tried before the items are judged.
  ASSERT_EQ(S_OK, sia_->Write(bsDoc, &bsResult));
  const std::string noLock =
      "\t<ItemError>\n\t\t<ItemErrorDescription itemErrorDescription=\"noLock\"/>\n\t</ItemError>\n";
  // The first stamp is read as plain text and has to be escaped again. The second item has no
  // stamp, which gives an empty attribute and not the current time.
  const std::string expected = N(kItemListHead) +
                               "\t<DtmItem fdt:id=\"5006\">\n\t\t<TimeStamp fdt:time=\"a&amp;b&lt;c&quot;\"/>\n"
                               "\t\t<Quality  qualityBits=\"bad\"/>\n\t\t" + noLock + "\t</DtmItem>\n"
                               "\t<DtmItem fdt:id=\"5006\">\n\t\t<TimeStamp fdt:time=\"\"/>\n"
                               "\t\t<Quality  qualityBits=\"bad\"/>\n\t\t" + noLock + "\t</DtmItem>\n"
                               "\t<DtmItem fdt:id=\"z\">\n\t\t<TimeStamp fdt:time=\"2001-02-03T04:05:06\"/>\n"
                               "\t\t<Quality  qualityBits=\"bad\"/>\n\t\t" + noLock + "\t</DtmItem>\n" +
                               N(kItemListTail);
  EXPECT_EQ(expected, N(bsResult));
  CComQIPtr<IqxFdtParameterHandler4> handler(base_);
  CComVariant v;
  ASSERT_EQ(S_OK, handler->GetParameterValue(CComVariant(5006u, VT_UI4), &v));
  EXPECT_EQ(CComVariant(5u, VT_UI4), v);
  // The lock was never obtained, so the count must not have moved, neither left at 1 nor lowered
  // by an unlock without a lock.
  EXPECT_EQ(0u, dtm_->m_dwDatasetLockCount.load());
}

// ---- the asynchronous reads and writes of the device -----------------------------------

TEST_F(ItemAccessTest, ReadRequestAnswersEachItemInRequestOrder) {
  AddTestParameters();
  device_->SetValue(5001, CComVariant(12.5f));
  device_->SetValue(5002, CComVariant(7u, VT_UI4));
  device_->SetValue(5007, CComVariant(3u, VT_UI4));
  // Of the seven ids "abc" is left out of the answer because it is not a number. The synchronous
  // Read differs here: it answers such an id with the invalid value.
  ASSERT_EQ(S_OK, sda_->ReadRequest(CComBSTR(L"r1"), CComBSTR(SelectionDocument({L"5002", L"5001", L"abc", L"9999",
                                                                                  L"5004", L"5007", L"5003"})
                                                                   .c_str())));
  ExpectItems(ParseItemAnswer(Response("OnReadResponse", "r1")),
              {
                  {"5002", "good", nullptr, "dataType=\"unsigned\"> <fdt:NumberData number=\"7\""},
                  {"5001", "good", nullptr, "dataType=\"float\"> <fdt:NumberData number=\"12.5\""},
                  {"9999", "bad", nullptr, kInvalidValue},   // not a parameter
                  {"5004", "bad", nullptr, kInvalidValue},   // not readable
                  {"5007", "bad", nullptr, "number=\"3\""},  // read, but marked invalid
                  {"5003", "bad", nullptr, kInvalidValue},   // no device parameter: nothing read
              });
  // Three calls for six answers: 9999, 5004 and 5003 are answered without asking the device. 5007
  // is read and its value 3 is delivered, but its quality stays bad.
  EXPECT_EQ((std::vector<std::string>{"read 5002", "read 5001", "read 5007"}), device_->Calls());
}

TEST_F(ItemAccessTest, AFailedDeviceReadIsAnsweredBadAndTheOthersStillCome) {
  AddTestParameters();
  device_->SetValue(5002, CComVariant(7u, VT_UI4));
  // The failing item comes second, after a good one. The answer must still hold both, in the order
  // of the request.
  device_->SetFailing(5001);
  ASSERT_EQ(S_OK, sda_->ReadRequest(CComBSTR(L"r2"), CComBSTR(SelectionDocument({L"5002", L"5001"}).c_str())));
  const std::vector<SItemAnswer> answers = ParseItemAnswer(Response("OnReadResponse", "r2"));
  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ("good", answers[0].quality);
  EXPECT_EQ("5001", answers[1].id);
  EXPECT_EQ("bad", answers[1].quality);
  EXPECT_EQ(kInvalidValue, answers[1].content);
}

TEST_F(ItemAccessTest, WriteRequestIsGoodOnlyWhenWrittenAndReadBack) {
  AddTestParameters();
  device_->SetValue(5002, CComVariant(7u, VT_UI4));
  // Five items give four answers, because the one without a value is left out; the synchronous
  // Write answers such an item bad. The value 500 exceeds the upper bound 100 of parameter 5001.
  CComBSTR bsDoc(ItemDocument({{L"5001", VariantMarkup(L"float", L"50")},
                               {L"5002", VariantMarkup(L"unsigned", L"9")},  // read-only
                               {L"5001", L""},                               // no value: left out
                               {L"5001", VariantMarkup(L"float", L"500")},   // out of range
                               {L"5004", VariantMarkup(L"byte", L"2")}})     // written, read back refused
                     .c_str());
  ASSERT_EQ(S_OK, sda_->WriteRequest(CComBSTR(L"w1"), bsDoc));
  const std::vector<SItemAnswer> answers = ParseItemAnswer(Response("OnWriteResponse", "w1"));
  ASSERT_EQ(4u, answers.size());
  EXPECT_EQ("5001", answers[0].id);
  EXPECT_EQ("good", answers[0].quality);
  EXPECT_NE(std::string::npos, answers[0].content.find("number=\"50\"")) << answers[0].content;
  // Starts at 1, since answer 0 is the one good write. The bad answers carry a UTC stamp although
  // the request gave none.
  for (size_t i = 1; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ("bad", answers[i].quality);
    EXPECT_EQ(kInvalidValue, answers[i].content);
    EXPECT_TRUE(IsUtcStamp(answers[i].time));
  }
  EXPECT_EQ((std::vector<std::string>{"5002", "5001", "5004"}),
            (std::vector<std::string>{answers[1].id, answers[2].id, answers[3].id}));
  // The read-only and the invalid items never reach the device; the
  // write-only one is written, and cannot be read back.
  EXPECT_EQ((std::vector<std::string>{"write 5001 50", "read 5001", "write 5004 2"}), device_->Calls());
}

TEST_F(ItemAccessTest, CancelLeavesQueuedRequestsToBeAnswered) {
  AddTestParameters();
  device_->SetValue(5002, CComVariant(7u, VT_UI4));
  ASSERT_EQ(S_OK, sda_->ReadRequest(CComBSTR(L"c1"), CComBSTR(SelectionDocument({L"5002"}).c_str())));
  VARIANT_BOOL vb = VARIANT_FALSE;
  // The cancel reports success, but the queued read is still carried out: its answer with one item
  // arrives below.
  EXPECT_EQ(S_OK, sda_->CancelRequest(CComBSTR(L"c1"), &vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  // Set to TRUE beforehand to show that the refused call for an empty id does not touch the
  // result.
  vb = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, sda_->CancelRequest(CComBSTR(L""), &vb));
  EXPECT_EQ(VARIANT_TRUE, vb);  // left as it was
  EXPECT_EQ(1u, ParseItemAnswer(Response("OnReadResponse", "c1")).size());
  CComQIPtr<IqxSdaHandler> handler(base_);
  // By now the request has been answered, and cancelling it on the handler still counts as a
  // success.
  EXPECT_EQ(S_OK, handler->HandleCancelRequest(CComBSTR(L"c1")));
}

// A job the thread cannot unpack is refused without an answer; one that
// unpacks but whose document does not load has nothing to answer.
TEST_F(ItemAccessTest, HandlersRefuseWhatTheyCannotUnpack) {
  CComQIPtr<IqxSdaHandler> handler(base_);
  // This request packs and unpacks without trouble, but its document is ill-formed. The one after
  // it has no document at all.
  SqxFDT_InstanceDataRequest bad(CComBSTR(L"bad"), CComBSTR(L"<FDT"));
  CComVariant vBad;
  ASSERT_TRUE(bad.ToVariant(&vBad));
  SqxFDT_InstanceDataRequest empty(CComBSTR(L"e"), nullptr);
  CComVariant vEmpty;
  ASSERT_TRUE(empty.ToVariant(&vEmpty));
  const CComVariant kInputs[] = {CComVariant(), CComVariant(L"text"), CComVariant(5), vBad, vEmpty};
  for (const CComVariant& v : kInputs) {
    // The handlers are called directly on the test's thread and not through the queue. No wait is
    // therefore needed before the answers are counted.
    EXPECT_NE(S_OK, handler->HandleReadRequest(v));
    EXPECT_NE(S_OK, handler->HandleWriteRequest(v));
  }
  EXPECT_EQ(0u, ResponseCount());
}

// ---- a request queued in dsCOMMUNICATIONSET ---------------------------------------------

// The request asks the thread to go online first; the handler then waits
// only for the transition, which the channel brings (here the test, as the
// stand-in channel does not), and reads the device.
TEST_F(ItemAccessTest, ARequestInCommunicationSetGoesOnlineFirst) {
  AddTestParameters();
  device_->SetValue(5002, CComVariant(7u, VT_UI4));
  SetState(dsCOMMUNICATIONSET);
  ASSERT_EQ(S_OK, sda_->ReadRequest(CComBSTR(L"g1"), CComBSTR(SelectionDocument({L"5002"}).c_str())));
  // The request changes the state itself before it returns, so this can be checked at once,
  // without waiting for the thread.
  EXPECT_EQ(dsGOINGONLINE, dtm_->m_eDtmState.load());
  ASSERT_TRUE(log_->WaitFor(
      [](const qxframe::SCallEntry& e) {
        return e.what == "IqxFdtBaseChannel::PostChannelMessage" && e.args.find("9986") != std::string::npos;
      },
      10000));
  // Only after the DTM has posted its message to the channel does the test report the device as
  // online. This ends the transition the queued read is waiting for.
  EXPECT_EQ(S_OK, base_->SetDTMState(dsONLINE));
  const std::vector<SItemAnswer> answers = ParseItemAnswer(Response("OnReadResponse", "g1"));
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ("good", answers[0].quality);
  EXPECT_EQ((std::vector<std::string>{"read 5002"}), device_->Calls());
}

// When the DTM does not come online in time every item is answered
// invalid, and the device is never asked.
TEST_F(ItemAccessTest, ARequestThatFindsTheDtmNotOnlineAnswersEveryItemBad) {
  AddTestParameters();
  // Nobody completes the transition in this test, so every request waits the full time. 200 in
  // place of 5000 keeps that short.
  dtm_->m_dwTransitionWait = 200;
  struct SCase {
    const char* name;
    bool bWrite;
  };
  for (const SCase& c : {SCase{"read", false}, SCase{"write", true}}) {
    SCOPED_TRACE(c.name);
    // The request before this one left the state after its failed transition, so
    // dsCOMMUNICATIONSET has to be set again for the second round.
    SetState(dsCOMMUNICATIONSET);
    // Each round has its own id, "n-read" or "n-write", so that Response picks the answer that
    // belongs to it.
    const std::string invokeId = std::string("n-") + c.name;
    const CComBSTR bsId(qx::Utf8ToWide(invokeId).c_str());
    if (c.bWrite)
      ASSERT_EQ(S_OK, sda_->WriteRequest(bsId, CComBSTR(ItemDocument({{L"5001", VariantMarkup(L"float", L"1")},
                                                                      {L"5004", VariantMarkup(L"byte", L"1")}})
                                                            .c_str())));
    else
      ASSERT_EQ(S_OK, sda_->ReadRequest(bsId, CComBSTR(SelectionDocument({L"5001", L"5002"}).c_str())));
    const std::vector<SItemAnswer> answers =
        ParseItemAnswer(Response(c.bWrite ? "OnWriteResponse" : "OnReadResponse", invokeId));
    ASSERT_EQ(2u, answers.size());
    for (const SItemAnswer& a : answers) {
      EXPECT_EQ("bad", a.quality);
      EXPECT_EQ(kInvalidValue, a.content);
    }
  }
  // Holds for the write too: its values 1 for 5001 and 5004 must not reach a device that never
  // came online.
  EXPECT_EQ(std::vector<std::string>{}, device_->Calls());
}

}  // namespace
}  // namespace qxdtmtest
