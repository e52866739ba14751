// The channel opening the interface itself: binding the driver library by
// name (the test driver module over the simulated segment), keeping the
// live list, answering a topology scan, and telling every requester once
// when the interface is lost.
#include "support/sim_driver.h"

#include <filesystem>
#include <fstream>
#include <regex>

#include "channel/channel_test_support.h"
#include "kernel/threads.h"
#include "qxFDT_Resources.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#ifdef QX_WITH_REAL_DRIVER
#include "support/usb_sim.h"
#endif

namespace qxtest {
namespace {


// The test's work with the channel's own opening and closing: requests are
// played by the test, the interface is the channel's.
class CDriverWork : public CTestWork {
 public:
  // Both overrides lead back to the channel's own driver functions; the other requests keep the
  // behaviour of CTestWork.
  HRESULT InitializeInterface(CFFH1Channel& channel) override { return channel.OpenDriverInterface(); }
  HRESULT UninitializeInterface(CFFH1Channel& channel) override { return channel.CloseDriverInterface(); }
};

// A channel that opens its interface itself, through whatever library the
// name finds.
class ChannelOpenTest : public ChannelTest {
 protected:
  // With m_bUseWork off the channel runs without the test's work object; the lost-interface test
  // turns it on again for CDriverWork. The scan counter parameter is set to 0 so that a test can
  // wait for an exact number of changes.
  void SetUp() override {
    ChannelTest::SetUp();
    m_bUseWork = false;
    m_dtm->SetParameter(QXFDT_PARID_SCAN_ACTIVE, CComVariant(0u, VT_UI4));
  }
  // Ends an opened channel before the base takes its parts away. A test that has released its
  // channel skips this, and the result is not checked because a test may have ended the channel
  // already.
  void TearDown() override {
    if (m_spChannel) {
      VARIANT_BOOL vbEnded = VARIANT_FALSE;
      End(&vbEnded);
    }
    ChannelTest::TearDown();
  }
  // Makes the channel with short waits and enables it.
  HRESULT Open() { return EnableOwnInterface(100); }
  // Returns what follows the code in each logged message: for 16, "UI4:16|BSTR:text" gives
  // "BSTR:text". The bar belongs to the prefix, so that 1 would not also match 16 or 18.
  std::vector<std::string> DtmMessages(ULONG ulId) {
    std::vector<std::string> found;
    const std::string prefix = "UI4:" + std::to_string(ulId) + "|";
    for (const qxframe::SCallEntry& e : m_log->Find("IqxFdtDtmEvents::DtmMessage"))
      if (e.args.rfind(prefix, 0) == 0) found.push_back(e.args.substr(prefix.size()));
    return found;
  }
  // Scans and returns the document the frame received.
  std::string Scan() {
    // ScanRequest only queues the scan, and the document arrives later in OnScanResponse. The
    // fresh invoke id picks out the answer to this request, even if the log holds earlier ones.
    // After ten seconds without an answer the result is an empty string.
    std::wstring invokeId = NewInvokeId();
    VARIANT_BOOL vbQueued = VARIANT_FALSE;
    EXPECT_EQ(S_OK, OnDtm([&] { return m_pChannel->ScanRequest(CComBSTR(invokeId.c_str()), &vbQueued); }));
    EXPECT_EQ(VARIANT_TRUE, vbQueued);
    qxframe::SCallEntry entry;
    const std::string prefix = Narrow(invokeId) + "|";
    if (!m_log->WaitFor([&](const qxframe::SCallEntry& e) {
          return e.what == "IDtmEvents::OnScanResponse" && e.args.rfind(prefix, 0) == 0;
        }, 10000, &entry))
      return "";
    return entry.args.substr(prefix.size());
  }
};

// ... through the test driver module.
class ChannelDriverTest : public ChannelOpenTest {
 protected:
  void SetUp() override {
    ChannelOpenTest::SetUp();
    ASSERT_TRUE(driver.ok());
  }
  // As a fixture member the driver exists before SetUp and is destroyed after TearDown, so it
  // outlives the channel that uses it.
  simdrv::TestDriver driver;
};

// Six stations are the five field devices and the interface's own node. The progress messages add
// up to 13: one for 0, one for 20, ten from 20 to 92 in steps of 8, and one for 100.
TEST_F(ChannelDriverTest, OpensTheDefaultSegmentIdentifiesEveryStationAndCountsEachChange) {
  ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
  ASSERT_EQ(S_OK, Open());
  ASSERT_TRUE(WaitForIdentified(6));
  // One change per arrival, each a single step of parameter 1001.
  ASSERT_TRUE(WaitUntil([&] {
    // Checks the type before the union is read. The parameter started at 0 in SetUp, so 6 means
    // one count per station.
    CComVariant v = m_dtm->Parameter(QXFDT_PARID_SCAN_ACTIVE);
    return v.vt == VT_UI4 && v.ulVal == 6;
  }));
  // Start-up progress: 0, 20, then 20 .. 92 in ten steps, and 100.
  EXPECT_EQ(13u, DtmMessages(18).size());
  EXPECT_TRUE(DtmMessages(16).empty());
  BYTE byFirst = 0, byLast = 0;
  // The unpolled range is given by first address and count: 40 with 180 addresses ends at 40 + 180
  // - 1 = 219.
  ASSERT_TRUE(m_pChannel->GetUnpolledRange(&byFirst, &byLast));
  EXPECT_EQ(40, byFirst);
  EXPECT_EQ(219, byLast);
}

// The last address is first + count - 1, cut at 255. For 200 and 100 that would be 299, which in a
// single byte would wrap to 43, below the start. A count of zero has no last address and gives
// false, while a count of one gives a range with equal ends.
TEST(UnpolledRange, CountZeroIsEmptyAndTheEndIsCutAt255) {
  struct {
    BYTE byFirst, byCount;
    bool bRange;
    BYTE byFrom, byTo;
  } cases[] = {
      {40, 180, true, 40, 219}, {200, 100, true, 200, 255}, {0, 0, false, 0, 0}, {40, 0, false, 0, 0},
      {0, 1, true, 0, 0},       {255, 1, true, 255, 255},   {255, 255, true, 255, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.byFirst) + "+" + std::to_string(c.byCount));
    BYTE byFrom = 0, byTo = 0;
    ASSERT_EQ(c.bRange, CFFH1Channel::UnpolledRange(c.byFirst, c.byCount, &byFrom, &byTo));
    // For an empty range only the false result is checked; the outputs are not part of it.
    if (!c.bRange) continue;
    EXPECT_EQ(c.byFrom, byFrom);
    EXPECT_EQ(c.byTo, byTo);
  }
}

// Every round starts from a working set-up and breaks one thing, so the text can be traced to its
// cause. Exactly one message with code 16 must come out.
TEST_F(ChannelDriverTest, EveryOpeningFailureIsReportedWithItsText) {
  struct {
    const char* text;
    std::function<void()> arrange;
  } cases[] = {
      {"no qxFF USB device detected", [&] { driver.UnplugAll(); }},
      {"qxFF USB device missing",
       [&] { m_dtm->SetParameter(QXFDT_PARID_SELECTED_DEVICE, CComVariant(L"qxFF USB: 42")); }},
      {"error opening qxFF USB device", [&] {
         // The handle is not closed here, so the device is still in use when the channel tries to
         // open it.
         int32_t nError = 0;
         EXPECT_NE(0, driver.OpenDevice("qxFF USB: 1000001", &nError));  // someone else has it
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Undoes the previous round: the default segment is plugged in again, no device is selected,
    // and the log is emptied so that only this round's messages are counted.
    driver.UnplugAll();
    ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
    m_dtm->SetParameter(QXFDT_PARID_SELECTED_DEVICE, CComVariant(L""));
    m_log->Clear();
    c.arrange();
    // The failure may show in the result of Open or in the message, so either is accepted here;
    // the next line then demands the exact text.
    EXPECT_TRUE(FAILED(Open()) || DtmMessages(16).size() == 1);
    EXPECT_EQ(std::vector<std::string>{std::string("BSTR:") + c.text}, DtmMessages(16));
    EXPECT_TRUE(m_pChannel->Interface().SnapshotLiveList().empty());
    VARIANT_BOOL vbEnded = VARIANT_FALSE;
    End(&vbEnded);
    // Open makes a new channel in each round, so the old one has to go completely. m_pChannel is a
    // plain pointer into that object and is cleared with it; the null m_spChannel also makes
    // TearDown skip End after the last round.
    m_spCommunication.Release();
    m_spChannel.Release();
    m_pChannel = nullptr;
  }
}

// The same failures by their results, and a DTM without a parameter
// handler, which is refused without a text.
TEST_F(ChannelDriverTest, OpeningFailuresGiveTheirResults) {
  // DoOpenDevice is called directly on a channel that has not been opened. The test therefore
  // binds the driver functions itself first and releases them at the end.
  MakeChannel(false);
  CFFH1Interface& itf = m_pChannel->Interface();
  CComBSTR bsError;
  ASSERT_TRUE(itf.m_Funcs.InitPointers(&bsError));
  ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
  m_dtm->Peer().Lack(__uuidof(IqxFdtParameterHandler4));
  EXPECT_EQ(E_NOINTERFACE, m_pChannel->DoOpenDevice());
  // Gives the parameter handler back, so the next failures come from the device and not from the
  // DTM.
  m_dtm->Peer().Lack(__uuidof(IqxFdtParameterHandler4), false);
  m_dtm->SetParameter(QXFDT_PARID_SELECTED_DEVICE, CComVariant(L"qxFF USB: 42"));
  EXPECT_EQ(E_UNEXPECTED, m_pChannel->DoOpenDevice());
  m_dtm->SetParameter(QXFDT_PARID_SELECTED_DEVICE, CComVariant(L""));
  int32_t nError = 0;
  const int32_t hOther = driver.OpenDevice("qxFF USB: 1000001", &nError);
  EXPECT_EQ(E_FAIL, m_pChannel->DoOpenDevice());
  // Closed before unplugging, so that the last failure stands for a missing device and not for one
  // in use.
  driver.CloseDevice(hOther);
  driver.UnplugAll();
  EXPECT_EQ(E_UNEXPECTED, m_pChannel->DoOpenDevice());
  EXPECT_FALSE(itf.IsOpen());
  // Four openings failed but three texts were sent, because the missing parameter handler is
  // refused silently.
  EXPECT_EQ(3u, DtmMessages(16).size());
  itf.m_Funcs.ReleasePointers();
}

// Two interfaces are plugged in, and only 1000001 has the default segment behind it. Reaching six
// identified stations therefore shows that the selected one was opened.
TEST_F(ChannelDriverTest, SelectedInterfaceIsOpenedByItsName) {
  ASSERT_EQ("", driver.Plug("1000009", "interface list-self=no\n"));
  ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
  m_dtm->SetParameter(QXFDT_PARID_SELECTED_DEVICE, CComVariant(L"qxFF USB: 1000001"));
  ASSERT_EQ(S_OK, Open());
  EXPECT_TRUE(WaitForIdentified(6));
}

// The driver library by name: counted binds, all exports or none.
TEST(DriverBinding, BindsAreCountedAndAnIncompleteLibraryLeavesNothingBound) {
  {
    simdrv::TestDriver driver;
    ASSERT_TRUE(driver.ok());
    SFFDriverFuncs funcs;
    CComBSTR bsError;
    ASSERT_TRUE(funcs.InitPointers(&bsError));
    // The second call only raises the count. One release then leaves everything bound, and the
    // second clears the function pointers.
    ASSERT_TRUE(funcs.InitPointers(&bsError));
    EXPECT_EQ(2, funcs.m_nRefCount);
    funcs.ReleasePointers();
    EXPECT_TRUE(funcs.IsBound());
    EXPECT_NE(nullptr, funcs.m_pReadReport);
    funcs.ReleasePointers();
    EXPECT_FALSE(funcs.IsBound());
    EXPECT_EQ(nullptr, funcs.m_pReadReport);
    // A surplus release must not take the count below zero, or the next bind would start from a
    // wrong number.
    funcs.ReleasePointers();  // already released: nothing changes
    EXPECT_EQ(0, funcs.m_nRefCount);
    EXPECT_EQ(0, funcs.FreeDriverLibrary());
  }
  TempFolder folder;
  // Points the library search at a temporary folder, where each case puts its own file under the
  // driver's name.
  qxtest::ScopedEnv modulePath("QXFF_MODULE_PATH", folder.Path().c_str());
  struct {
    const char* text;
    std::function<void()> arrange;
  } cases[] = {
      {"qxFFdrv.dll could not be loaded.",
       [&] { std::ofstream(folder.Path("libqxFFdrv.so")) << "not a library"; }},
      {"Error while loading the qxFFdrv.dll. Not all function pointers could be loaded.",
       [&] {
         // This file is a real library without the driver's full set of exports, so loading works
         // and the search for the functions fails. Overwriting is needed because the first case
         // left a text file under the same name.
         std::filesystem::copy_file(qxtest::TestModuleFile(), folder.Path("libqxFFdrv.so"),
                                    std::filesystem::copy_options::overwrite_existing);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.arrange();
    SFFDriverFuncs funcs;
    CComBSTR bsError;
    EXPECT_FALSE(funcs.InitPointers(&bsError));
    // A null string is turned into an empty one first, since a std::wstring can't be built from a
    // null pointer.
    EXPECT_EQ(c.text, Narrow(std::wstring(bsError.m_str ? bsError.m_str : L"")));
    EXPECT_FALSE(funcs.IsBound());
    // After a failed bind no function pointer may be left over, even if its export was found
    // before the missing one.
    EXPECT_EQ(nullptr, funcs.m_pOpenDevice);
    EXPECT_EQ(nullptr, funcs.m_pEnumerateDevices);
  }
}

// ---- the topology scan ---------------------------------------------------------------

TEST_F(ChannelDriverTest, TopologyScanOfTheDefaultSegmentListsEveryStationWithItsVfd) {
  ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
  ASSERT_EQ(S_OK, Open());
  // The scan waits until all stations are identified, so that the expected list does not depend on
  // how far the start-up has come.
  ASSERT_TRUE(WaitForIdentified(6));
  const std::string doc = Scan();
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(0u, doc.find("<?xml version=\"1.0\"?>\r\n<TopologyScan "));
  struct {
    const char* tag;
    const char* id;
    int node;
    const char* line;
  } expected[] = {
      {"PT-101", "00ABCD0001-PT-0000000101", 20,
       "deviceRevision=\"2\" ddRevision=\"1\" devType=\"1\" vfdTag=\"PT-101 FBAP\""},
      {"FT-102", "00ABCD0002-FT-0000000102", 21,
       "deviceRevision=\"1\" ddRevision=\"3\" devType=\"2\" vfdTag=\"FT-102 FBAP\""},
      {"TT-103", "0011220001-TT-0000000103", 35,
       "deviceRevision=\"1\" ddRevision=\"1\" devType=\"257\" vfdTag=\"TT-103 FBAP\""},
      {"LT-104", "00ABCD0003-LT-0000000104", 249,
       "deviceRevision=\"1\" ddRevision=\"1\" devType=\"3\" vfdTag=\"LT-104 FBAP\""},
      {"", "00ABCD0001-PT-0000000105", 248, "deviceRevision=\"2\" ddRevision=\"1\" devType=\"1\" vfdTag=\"FBAP\""},
  };
  // The pattern [^] matches line breaks too, which a dot does not. The lazy repeat stops at the
  // first closing tag; a greedy one would take all devices as a single match.
  std::regex device("<ffdevice:FoundationFieldbusH1Device [^]*?</ffdevice:FoundationFieldbusH1Device>");
  std::vector<std::string> devices;
  for (std::sregex_iterator it(doc.begin(), doc.end(), device), end; it != end; ++it) devices.push_back(it->str());
  ASSERT_EQ(5u, devices.size()) << doc;  // the interface's own node has no VFD
  for (const auto& e : expected) {
    SCOPED_TRACE(e.id);
    bool bFound = false;
    for (const std::string& d : devices) {
      // Devices are matched by their id because it is unique here, while the last station has an
      // empty tag. Their order in the document does not matter.
      if (d.find(std::string("fftypes:devID=\"") + e.id + "\"") == std::string::npos) continue;
      bFound = true;
      EXPECT_NE(std::string::npos, d.find(std::string("fdt:tag=\"") + e.tag + "\"")) << d;
      EXPECT_NE(std::string::npos, d.find("fftypes:deviceType=\"h1Device\"")) << d;
      EXPECT_NE(std::string::npos, d.find("linkId=\"0\" nodeId=\"" + std::to_string(e.node) + "\" selector=\"0\""))
          << d;
      EXPECT_NE(std::string::npos, d.find(std::string("\t<fftypes:VfdIdentification ") + e.line + " />")) << d;
      // The first and last occurrence are the same, so the element appears once per device.
      EXPECT_EQ(d.find("VfdIdentification"), d.rfind("VfdIdentification")) << "only the function-block VFD";
    }
    EXPECT_TRUE(bFound);
  }
  // The scan must give back every number it took for its connections; one kept would be missing
  // for later connections.
  EXPECT_EQ(0u, m_pChannel->Interface().CrNumbersInUse());
}

// The interface doesn't list itself here, so the live list is empty. The expected document is made
// from the same resource as the channel's, with the two characters of "%s" replaced by a single
// blank.
TEST_F(ChannelDriverTest, EmptySegmentGivesTheTemplateAroundOneBlank) {
  ASSERT_EQ("", driver.Plug("1000002", "interface serial=1000002 list-self=no\n"));
  ASSERT_EQ(S_OK, Open());
  CComBSTR bsTemplate;
  ASSERT_EQ(S_OK, GetHtmlResource(2015, &bsTemplate, GetModuleHandleW(nullptr)));
  std::wstring expected(bsTemplate.m_str, bsTemplate.Length());
  expected.replace(expected.find(L"%s"), 2, L" ");
  EXPECT_EQ(Narrow(expected), Scan());
}

// The invoke id must be a UUID without braces. The third case uses a valid one, so that only the
// configured state can be the reason for refusing it.
TEST_F(ChannelDriverTest, ScanRequestsThatCannotBeQueuedAreRefused) {
  ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
  ASSERT_EQ(S_OK, Open());
  struct {
    const char* name;
    const wchar_t* invokeId;
    EqxFdtDtmState eState;
  } cases[] = {
      {"not a UUID", L"not-a-uuid", dsONLINE},
      {"braced", L"{01234567-89AB-CDEF-0123-456789ABCDEF}", dsONLINE},
      {"configured", L"01234567-89AB-CDEF-0123-456789ABCDEF", dsCONFIGURED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_dtm->SetState(c.eState);
    VARIANT_BOOL vbQueued = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, OnDtm([&] { return m_pChannel->ScanRequest(CComBSTR(c.invokeId), &vbQueued); }));
    EXPECT_EQ(VARIANT_FALSE, vbQueued);
  }
  m_dtm->SetState(dsONLINE);
  VARIANT_BOOL vbQueued = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, OnDtm([&] { return m_pChannel->ScanRequest(nullptr, &vbQueued); }));
  EXPECT_EQ(E_INVALIDARG, OnDtm([&] { return m_pChannel->ScanRequest(CComBSTR(L"x"), nullptr); }));
  // Scans are answered later, so the test waits a moment before it checks that none of the refused
  // requests was run after all.
  Sleep(50);
  EXPECT_TRUE(m_log->Find("IDtmEvents::OnScanResponse").empty());
}

// ---- a lost interface ----------------------------------------------------------------

TEST_F(ChannelDriverTest, LostInterfaceAbortsEveryConnectionOnce) {
  ASSERT_EQ("", driver.PlugFile("", kDefaultSegment));
  // The work object has to be in place before Open. It is needed because the test plays the
  // connect requests, while the interface must be the channel's own to notice the unplugging.
  m_work = std::make_shared<CDriverWork>();
  m_bUseWork = true;
  ASSERT_EQ(S_OK, Open());
  ASSERT_TRUE(WaitForIdentified(6));
  qxframe::CStandInDevice second(m_log);
  const std::wstring first = Connect(*m_device);
  const std::wstring other = Connect(second);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(driver.Unplug(kSerial));
  ASSERT_TRUE(WaitUntil([&] { return m_pChannel->GetConnectionCount() == 0; }));
  // Leaves time for a second abort to the same requester to show up. Two entries with different
  // arguments then mean one abort for each connection.
  Sleep(100);
  const std::vector<qxframe::SCallEntry> aborts = m_log->Find("IFdtCommunicationEvents::OnAbort");
  ASSERT_EQ(2u, aborts.size());
  EXPECT_NE(aborts[0].args, aborts[1].args);
  EXPECT_EQ(CS_ABORTED, m_pChannel->m_eChannelState.load());
  EXPECT_FALSE(m_pChannel->Interface().IsOpen());
  // The stations stay listed until the channel closes the interface.
  EXPECT_EQ(6u, m_pChannel->Interface().SnapshotLiveList().size());
  // A scan is taken but refused on the worker: no document.
  VARIANT_BOOL vbQueued = VARIANT_FALSE;
  // S_OK means only that the request was queued. The state of the interface is looked at when the
  // worker takes it up.
  EXPECT_EQ(S_OK, OnDtm([&] { return m_pChannel->ScanRequest(CComBSTR(NewInvokeId().c_str()), &vbQueued); }));
  Sleep(200);
  EXPECT_TRUE(m_log->Find("IDtmEvents::OnScanResponse").empty());
}

// ---- the real driver library over the simulated USB interface -------------------------
#ifdef QX_WITH_REAL_DRIVER

using ChannelUsbTest = ChannelOpenTest;

TEST_F(ChannelUsbTest, RealDriverOpensTheSimulatedUsbInterfaceAndScansItsSegment) {
  std::ifstream file(kDefaultSegment);
  const std::string segment((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  usbtest::PluggedInterface usb(segment.c_str());
  ASSERT_TRUE(usb.plugged());
  m_dtm->SetParameter(QXFDT_PARID_SELECTED_DEVICE, CComVariant(usb.name().c_str()));
  ASSERT_EQ(S_OK, Open());
  ASSERT_TRUE(WaitForIdentified(6));
  EXPECT_TRUE(DtmMessages(16).empty());
  const std::string doc = Scan();
  EXPECT_NE(std::string::npos, doc.find("fdt:tag=\"FT-102\"")) << doc;
  EXPECT_NE(std::string::npos, doc.find("vfdTag=\"TT-103 FBAP\"")) << doc;
  // Ends the channel here to check the result; the End in TearDown then runs a second time,
  // without a check.
  VARIANT_BOOL vbEnded = VARIANT_FALSE;
  EXPECT_EQ(S_OK, End(&vbEnded));
  EXPECT_EQ(VARIANT_TRUE, vbEnded);
  EXPECT_FALSE(m_pChannel->Interface().IsOpen());
}

// The library loaded, used and unloaded again and again, as the channel
// does with each opening: every load starts with a table of its own and
// finds the interface free (the last unload freed the old table).
TEST(DriverUnload, LibraryLoadedAndUnloadedAgainOpensTheInterfaceEachTime) {
  usbtest::PluggedInterface usb;
  ASSERT_TRUE(usb.plugged());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    SFFDriverFuncs funcs;
    CComBSTR bsError;
    ASSERT_TRUE(funcs.InitPointers(&bsError));
    int32_t nError = 0;
    const int32_t hDevice = funcs.m_pOpenDevice(usb.name().c_str(), &nError);
    // The handle is 1 in every round, as the first one given out by a new table.
    EXPECT_EQ(1, hDevice) << nError;
    // The device has to be closed while the library is still bound, because releasing clears this
    // function pointer.
    EXPECT_EQ(0, funcs.m_pCloseDevice(hDevice));
    funcs.ReleasePointers();
    EXPECT_FALSE(funcs.IsBound());
  }
}
#endif

}  // namespace
}  // namespace qxtest
