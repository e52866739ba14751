// IFFH1Channel's live-list view, the free addresses and the move of a
// station to a new address, and the frame's asynchronous scan, all on a
// simulated segment behind the test driver module.
#include "support/sim_driver.h"

#include <gmock/gmock.h>

#include <cstring>
#include <regex>

#include "channel/channel_test_support.h"
#include "kernel/threads.h"
#include "support/build_paths.h"

namespace qxtest {
namespace {

using ::testing::HasSubstr;

const wchar_t kLtId[] = L"00ABCD0003-LT-0000000104";
const wchar_t kLtTag[] = L"LT-104";

// The channel opening the interface of the simulated segment itself.
class ChannelOnSegment : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    ASSERT_TRUE(driver.ok());
    m_bUseWork = false;
    m_dtm->SetParameter(QXFDT_PARID_SCAN_ACTIVE, CComVariant(0u, VT_UI4));
  }
  void TearDown() override {
    Close();
    ChannelTest::TearDown();
  }
  HRESULT Open() {
    HRESULT hRes = EnableOwnInterface(50);
    m_pChannel->m_dwAddressPolls = 300;  // 3 s for a station to come back
    if (SUCCEEDED(hRes)) m_spChannel->QueryInterface(&m_spFF);
    return hRes;
  }
  void Close() {
    m_spFF.Release();
    if (!m_spChannel) return;
    VARIANT_BOOL vbEnded = VARIANT_FALSE;
    End(&vbEnded);
    m_spCommunication.Release();
    m_spChannel.Release();
    m_pChannel = nullptr;
  }
  // PD tag at that node, "" when none is listed there.
  std::string TagAt(BYTE byNode) {
    CComBSTR bsPdTag, bsDevID;
    if (m_spFF->GetDeviceInfoByNodeID(byNode, &bsPdTag, &bsDevID) != S_OK) return "";
    return NarrowText(bsPdTag);
  }
  std::vector<int> Available() {
    CComVariant v;
    EXPECT_EQ(S_OK, m_spFF->GetAvailableAddresses(&v));
    std::vector<int> out;
    if (v.vt != (VT_ARRAY | VT_UI1)) return out;
    BYTE* p = nullptr;
    LONG lUpper = -1;
    SafeArrayGetUBound(v.parray, 1, &lUpper);
    SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&p));
    for (LONG i = 0; i <= lUpper; ++i) out.push_back(p[i]);
    SafeArrayUnaccessData(v.parray);
    return out;
  }
  template <class F>
  void WithCore(F f) {
    ASSERT_TRUE(driver.WithCore(kSerial, f));
  }

  simdrv::TestDriver driver;
  CComPtr<IFFH1Channel> m_spFF;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST_F(ChannelOnSegment, AvailableAddressesLeaveOutTheUnpolledRangeAndEveryStation) {
  struct {
    const char* name;
    const char* segment;
    std::vector<int> expected;
  } cases[] = {
      {"no station", "interface serial=1000001 list-self=no\n", {}},
      {"a station at 20", "interface serial=1000001 list-self=no\nstation address=20 tag=\"PT\" id=\"ID-20\"\n", {}},
  };
  cases[0].expected = Range(16, 39);
  for (int n : Range(220, 247)) cases[0].expected.push_back(n);
  cases[1].expected = cases[0].expected;
  cases[1].expected.erase(std::find(cases[1].expected.begin(), cases[1].expected.end(), 20));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    driver.UnplugAll();
    ASSERT_EQ("", driver.Plug("", c.segment));
    ASSERT_EQ(S_OK, Open());
    ASSERT_TRUE(WaitForIdentified(c.expected.size() == 52 ? 0 : 1));
    EXPECT_EQ(c.expected, Available());
    EXPECT_EQ(c.expected.size() == 52 ? 52u : 51u, Available().size());
    Close();
  }
  EXPECT_EQ(E_INVALIDARG, [] {
    CComPtr<IFFH1Channel> sp;
    ATL::CComObject<CFFH1Channel>* p = nullptr;
    ATL::CComObject<CFFH1Channel>::CreateInstance(&p);
    p->QueryInterface(&sp);
    return sp->GetAvailableAddresses(nullptr);
  }());
}

TEST_F(ChannelOnSegment, LiveListIsReadInArrivalOrderWithItsInUseMark) {
  ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
  ASSERT_EQ(S_OK, Open());
  ASSERT_TRUE(WaitForIdentified(6));
  LONG lCount = 0;
  ASSERT_EQ(S_OK, m_spFF->GetNumberOfDevices(&lCount));
  EXPECT_EQ(6, lCount);
  const std::vector<SSlaveProp> live = m_pChannel->Interface().SnapshotLiveList();
  for (LONG i = 0; i < lCount; ++i) {
    BYTE byNode = 0, byLink = 9;
    BOOL bInUse = TRUE;
    CComBSTR bsPdTag, bsDevID;
    ASSERT_EQ(S_OK, m_spFF->GetDeviceInfo(i, &byNode, &bInUse, &bsPdTag, &bsDevID, &byLink));
    EXPECT_EQ(live[i].byNodeAddress, byNode);
    EXPECT_EQ(NarrowText(live[i].bsDeviceID), NarrowText(bsDevID));
    EXPECT_FALSE(bInUse);
  }
  BYTE byNode = 0, byLink = 0;
  BOOL bInUse = FALSE;
  CComBSTR bsPdTag, bsDevID;
  EXPECT_EQ(E_FAIL, m_spFF->GetDeviceInfo(lCount, &byNode, &bInUse, &bsPdTag, &bsDevID, &byLink));
  EXPECT_EQ(E_INVALIDARG, m_spFF->GetDeviceInfo(0, &byNode, nullptr, &bsPdTag, &bsDevID, &byLink));
  EXPECT_EQ(E_INVALIDARG, m_spFF->GetNumberOfDevices(nullptr));
  EXPECT_EQ("PT-101", TagAt(20));
  EXPECT_EQ(E_FAIL, m_spFF->GetDeviceInfoByNodeID(77, &bsPdTag, &bsDevID));
  EXPECT_EQ(E_INVALIDARG, m_spFF->GetDeviceInfoByNodeID(20, nullptr, &bsDevID));
}

TEST_F(ChannelOnSegment, SetAddressMovesTheUncommissionedStationToAFreeAddress) {
  ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
  ASSERT_EQ(S_OK, Open());
  ASSERT_TRUE(WaitForIdentified(6));
  EXPECT_EQ("LT-104", TagAt(249));
  EXPECT_EQ(FFH1_SETADDR_DONE, m_spFF->SetAddress(249, CComBSTR(kLtId), CComBSTR(kLtTag), 30));
  EXPECT_EQ("LT-104", TagAt(30));
  EXPECT_EQ("", TagAt(249));
  WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime now) {
    auto station = core.StationById("00ABCD0003-LT-0000000104", now);
    ASSERT_TRUE(station.has_value());
    EXPECT_EQ(30, station->address);
  });
  const std::vector<int> free = Available();
  EXPECT_EQ(free.end(), std::find(free.begin(), free.end(), 30));
}

// A commissioned station is moved whether the confirmation of its cleared
// address comes before its return at a default address or after the live
// list already shows it back there (an interface may deliver the
// indications first; a slow caller sees the same order).
TEST_F(ChannelOnSegment, SetAddressMovesACommissionedStationWhateverOrderItsReportsComeIn) {
  const char kCommissioned[] =
      "interface serial=1000001 list-self=no\n"
      "station address=21 tag=\"FT-102\" id=\"00ABCD0002-FT-0000000102\"\n";
  const struct {
    const char* name;
    int nClearConfirmationDelayMs;
  } cases[] = {{"confirmation first", 0}, {"back at the default address before the confirmation", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    driver.UnplugAll();
    ASSERT_EQ("", driver.Plug("", kCommissioned));
    ASSERT_EQ(S_OK, Open());
    ASSERT_TRUE(WaitForIdentified(1));
    WithCore([&](qxsim::InterfaceCore& core, qxsim::SimTime) {
      core.Faults().SetForCode(qxsim::kSmClearAddress,
                               {.delay = std::chrono::milliseconds(c.nClearConfirmationDelayMs), .remaining = 1});
    });
    EXPECT_EQ(FFH1_SETADDR_DONE,
              m_spFF->SetAddress(21, CComBSTR(L"00ABCD0002-FT-0000000102"), CComBSTR(L"FT-102"), 30));
    EXPECT_EQ("FT-102", TagAt(30));
    EXPECT_EQ("", TagAt(21));
    LONG lCount = 0;
    m_spFF->GetNumberOfDevices(&lCount);
    EXPECT_EQ(1, lCount);
    Close();
  }
}

// Each failure code, made by the simulator. Whatever failed, the live list
// still shows the station.
TEST_F(ChannelOnSegment, SetAddressFailuresGiveTheirCodesAndKeepTheStationListed) {
  auto counter = std::make_shared<std::atomic<int>>(0);
  struct {
    const char* name;
    BYTE byNew;
    int nCode;
    std::function<void(qxsim::InterfaceCore&, qxsim::SimTime)> arrange;
    BYTE byListedAt;  // where the live list shows LT-104 afterwards
  } cases[] = {
      {"below 16: nothing is sent", 15, FFH1_SETADDR_INVALID_ADDRESS,
       [counter](qxsim::InterfaceCore& core, qxsim::SimTime) {
         core.SetReplyHook([counter](const qxsim::Frame& command, qxsim::Frame&) {
           if (command[0] >= qxsim::kSmSetPdTag && command[0] <= qxsim::kSmEnableNode) ++*counter;
         });
       },
       249},
      {"the address is taken: set address refused", 20, FFH1_SETADDR_FAILED, nullptr, 249},
      {"the station is never seen again", 31, FFH1_SETADDR_NEW_ADDRESS_NOT_FOUND,
       [](qxsim::InterfaceCore& core, qxsim::SimTime) {
         core.Faults().SetForCode(qxsim::kLiveListChange, {.drop = true});
       },
       249},
      {"enabling at the new address fails", 32, FFH1_SETADDR_NOT_ENABLED,
       [](qxsim::InterfaceCore& core, qxsim::SimTime) {
         core.Faults().SetForCode(qxsim::kSmEnableNode, {.status = qxsim::kStatusNegative});
       },
       32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    driver.UnplugAll();
    ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
    ASSERT_EQ(S_OK, Open());
    m_pChannel->m_dwAddressPolls = 50;
    ASSERT_TRUE(WaitForIdentified(6));
    if (c.arrange) WithCore(c.arrange);
    EXPECT_EQ(c.nCode, m_spFF->SetAddress(249, CComBSTR(kLtId), CComBSTR(kLtTag), c.byNew));
    EXPECT_EQ("LT-104", TagAt(c.byListedAt));
    LONG lCount = 0;
    m_spFF->GetNumberOfDevices(&lCount);
    EXPECT_EQ(6, lCount);
    Close();
  }
  EXPECT_EQ(0, counter->load());
}

// The station seems to come back at another address: an arrival at 31
// whose identification names it.
TEST_F(ChannelOnSegment, SetAddressReportsAStationBackAtAnotherAddress) {
  ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
  ASSERT_EQ(S_OK, Open());
  ASSERT_TRUE(WaitForIdentified(6));
  WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime now) {
    core.SetReplyHook([](const qxsim::Frame& command, qxsim::Frame& reply) {
      if (command[0] != qxsim::kSmIdentify || command[2] != 31) return;
      reply[1] = qxsim::kStatusOk;
      std::memset(&reply[4], ' ', 64);
      std::memcpy(&reply[4], "LT-104", 6);
      std::memcpy(&reply[36], "00ABCD0003-LT-0000000104", 24);
    });
    qxsim::Frame arrival{};
    arrival[0] = qxsim::kLiveListChange;
    arrival[4] = 31;
    arrival[5] = qxsim::kStationAppeared;
    core.InjectReport(arrival, now);
  });
  ASSERT_TRUE(WaitForIdentified(7));
  EXPECT_EQ(FFH1_SETADDR_UNEXPECTED_NEW_ADDRESS, m_spFF->SetAddress(249, CComBSTR(kLtId), CComBSTR(kLtTag), 30));
  EXPECT_EQ("LT-104", TagAt(31));
}

// ---- the asynchronous scan ------------------------------------------------------------

const char kTwoDevices[] =
    "interface serial=1000001 list-self=no rejoin-ms=50\n"
    "station address=20 tag=\"PT-101\" id=\"DEV-PT-101\" manufacturer=0x00ABCD device-type=0x0001 vfd-tag=\"PT FBAP\"\n"
    "  block resource tag=\"PT RB\"\n"
    "  block ai tag=\"PT AI\"\n"
    "station address=21 tag=\"FT-102\" id=\"DEV-FT-102\" manufacturer=0x00ABCD device-type=0x0002 vfd-tag=\"FT FBAP\"\n"
    "  block resource tag=\"FT RB\"\n"
    "  block ai tag=\"FT AI\"\n";

const wchar_t kRangesRequest[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
    L"<BusAddressRanges fdt:busCategory=\"036D1691-387B-11D4-86E1-00E0987270B9\">\n"
    L"<BusAddressRange busAddressBegin=\"16\" busAddressEnd=\"31\"/>\n</BusAddressRanges>\n</FDT>";

class AsyncScan : public ChannelOnSegment {
 protected:
  void SetUp() override {
    ChannelOnSegment::SetUp();
    ASSERT_EQ("", driver.Plug("", kTwoDevices));
    ASSERT_EQ(S_OK, Open());
    ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&m_spScan));
    ASSERT_TRUE(WaitForIdentified(2));
  }
  void TearDown() override {
    m_spScan.Release();
    ChannelOnSegment::TearDown();
  }
  HRESULT Request(const std::wstring& invokeId, const wchar_t* pszRequest, VARIANT_BOOL* pvb) {
    return OnDtm([&] {
      return m_spScan->AsyncScanRequest(CComBSTR(invokeId.c_str()), CComBSTR(pszRequest), pvb);
    });
  }
  bool WaitForTasksEnded() {
    return WaitUntil([&] { return m_pChannel->ScanTasks().Count() == 0; });
  }
  // The scan documents the frame received for the invoke id, in order.
  std::vector<std::string> Documents(const std::wstring& invokeId) {
    std::vector<std::string> docs;
    const std::string prefix = Narrow(invokeId) + "|";
    for (const qxframe::SCallEntry& e : m_log->Find("IDtmScanEvents::OnScanResponse"))
      if (e.args.rfind(prefix, 0) == 0) docs.push_back(e.args.substr(prefix.size()));
    return docs;
  }
  static size_t Entries(const std::string& doc) {
    size_t n = 0;
    for (size_t at = 0; (at = doc.find("<ScanIdentification_FF_H1 ", at)) != std::string::npos; ++at) ++n;
    return n;
  }

  CComPtr<IFdtChannelScan> m_spScan;
};

TEST_F(AsyncScan, TwoReadableDevicesGiveTwoProvisionalDocumentsAndOneFinal) {
  const std::wstring invokeId = NewInvokeId();
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, Request(invokeId, kRangesRequest, &vb));
  EXPECT_EQ(VARIANT_TRUE, vb);
  ASSERT_TRUE(WaitForTasksEnded());
  const std::vector<std::string> docs = Documents(invokeId);
  ASSERT_EQ(3u, docs.size());
  EXPECT_THAT(docs[0], HasSubstr("resultState=\"provisional\""));
  EXPECT_EQ(1u, Entries(docs[0]));
  EXPECT_THAT(docs[1], HasSubstr("resultState=\"provisional\""));
  EXPECT_EQ(2u, Entries(docs[1]));
  EXPECT_THAT(docs[2], HasSubstr("resultState=\"final\""));
  EXPECT_THAT(docs[2], HasSubstr("fdt:busCategory=\"036D1691-387B-11D4-86E1-00E0987270B9\""));
  EXPECT_EQ(2u, Entries(docs[2]));
  EXPECT_THAT(docs[2], HasSubstr("deviceAddress=\"20\""));
  EXPECT_THAT(docs[2], HasSubstr("deviceAddress=\"21\""));
  EXPECT_EQ(0u, m_pChannel->Interface().CrNumbersInUse());
  // Its task is gone: nothing to cancel.
  EXPECT_EQ(S_FALSE, OnDtm([&] { return m_spScan->CancelScan(CComBSTR(invokeId.c_str()), &vb); }));
  EXPECT_EQ(VARIANT_FALSE, vb);
}

TEST_F(AsyncScan, ACancelDuringTheQuietTimeEndsTheScanWithoutAnyDocument) {
  m_pChannel->Interface().m_Timings.dwQuietTime = 2000;
  m_pChannel->Interface().TouchLiveList();
  m_log->Clear();
  const std::wstring invokeId = NewInvokeId();
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, Request(invokeId, kRangesRequest, &vb));
  // The scan shows its progress while it waits for the live list to calm.
  ASSERT_TRUE(WaitUntil([&] { return !m_log->Find("IqxFdtDtmEvents::DtmMessage").empty(); }));
  EXPECT_EQ(S_OK, OnDtm([&] { return m_spScan->CancelScan(CComBSTR(invokeId.c_str()), &vb); }));
  EXPECT_EQ(VARIANT_TRUE, vb);
  ASSERT_TRUE(WaitForTasksEnded());
  EXPECT_TRUE(Documents(invokeId).empty());
}

TEST_F(AsyncScan, RequestsThatCannotBeTakenAreRefusedWithoutATask) {
  struct {
    const char* name;
    const wchar_t* request;
    EqxFdtDtmState eState;
  } cases[] = {
      {"not XML", L"<FDT><BusAddressRanges>", dsONLINE},
      {"running", kRangesRequest, dsRUNNING},
      {"configured", kRangesRequest, dsCONFIGURED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_dtm->SetState(c.eState);
    VARIANT_BOOL vb = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, Request(NewInvokeId(), c.request, &vb));
    EXPECT_EQ(VARIANT_FALSE, vb);
    EXPECT_EQ(0u, m_pChannel->ScanTasks().Count());
  }
  m_dtm->SetState(dsONLINE);
  VARIANT_BOOL vb = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, OnDtm([&] { return m_spScan->AsyncScanRequest(nullptr, CComBSTR(kRangesRequest), &vb); }));
  EXPECT_EQ(E_INVALIDARG, OnDtm([&] { return m_spScan->AsyncScanRequest(CComBSTR(L"x"), nullptr, nullptr); }));
  EXPECT_EQ(E_INVALIDARG, OnDtm([&] { return m_spScan->CancelScan(CComBSTR(L"x"), nullptr); }));
  // Without a worker to run it the request is refused too.
  VARIANT_BOOL vbEnded = VARIANT_FALSE;
  ASSERT_EQ(S_OK, End(&vbEnded));
  EXPECT_EQ(S_FALSE, Request(NewInvokeId(), kRangesRequest, &vb));
  EXPECT_EQ(VARIANT_FALSE, vb);
  EXPECT_EQ(0u, m_pChannel->ScanTasks().Count());
}

TEST_F(AsyncScan, ARequestWithoutRangesOrModeGetsOneErrorDocument) {
  const std::wstring invokeId = NewInvokeId();
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, Request(invokeId, L"<?xml version=\"1.0\"?>\n<FDT/>", &vb));
  ASSERT_EQ(VARIANT_TRUE, vb);
  ASSERT_TRUE(WaitForTasksEnded());
  const std::vector<std::string> docs = Documents(invokeId);
  ASSERT_EQ(1u, docs.size());
  EXPECT_THAT(docs[0], HasSubstr("fdt:busCategory=\"{036D1691-387B-11D4-86E1-00E0987270B9}\""));
  EXPECT_THAT(docs[0], HasSubstr("resultState=\"error\""));
  EXPECT_EQ(0u, Entries(docs[0]));
}

TEST_F(AsyncScan, AScanOnALostInterfaceGetsTheErrorDocument) {
  ASSERT_TRUE(driver.Unplug(kSerial));
  ASSERT_TRUE(WaitUntil([&] { return m_pChannel->m_eChannelState.load() == CS_ABORTED; }));
  const std::wstring invokeId = NewInvokeId();
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, Request(invokeId, kRangesRequest, &vb));
  ASSERT_TRUE(WaitForTasksEnded());
  const std::vector<std::string> docs = Documents(invokeId);
  ASSERT_EQ(1u, docs.size());
  EXPECT_THAT(docs[0], HasSubstr("resultState=\"error\""));
  EXPECT_THAT(docs[0], HasSubstr("fdt:busCategory=\"036D1691-387B-11D4-86E1-00E0987270B9\""));
}

TEST_F(AsyncScan, AContainerWithoutScanEventsGetsNothing) {
  m_frame->Peer().Lack(__uuidof(IDtmScanEvents));
  const std::wstring invokeId = NewInvokeId();
  VARIANT_BOOL vb = VARIANT_FALSE;
  ASSERT_EQ(S_OK, Request(invokeId, kRangesRequest, &vb));
  ASSERT_TRUE(WaitForTasksEnded());
  EXPECT_TRUE(Documents(invokeId).empty());
}

}  // namespace
}  // namespace qxtest
