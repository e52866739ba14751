// The DTM's side of releasing its channels' connections: only a channel
// with open connections is asked to abort them (channel message 9989 with a
// copy of an event of the DTM's) and waited for, at most the bound; a
// channel that signals late reaches nothing of the DTM's.
#include <chrono>
#include <map>
#include <thread>

#include "dtm_test_support.h"
#include "dtmservices/test_channel.h"

namespace qxdtmtest {
namespace {

QX_DEFINE_GUID(CLSID_ReleaseChannel, "2B5E7A10-4C3D-4E8F-9A61-7D0C5B2E8F14");

// How each test channel answers, by name: its open connections, and when
// it signals the event of 9989 (never: kNever).
const int kNever = -1;
struct SReleaseWorld {
  std::mutex lock;
  std::map<std::wstring, ULONG> connections;
  std::map<std::wstring, int> signalAfterMs;
  std::vector<std::wstring> told;
  std::vector<HANDLE> kept;          // handles of channels that never signalled
  std::vector<std::thread> signals;  // late signals, joined by the test
  static SReleaseWorld& Get() {
    static SReleaseWorld world;
    return world;
  }
};

class ATL_NO_VTABLE CReleaseChannel : public qxtest::CTestChannel {
 public:
  STDMETHOD(SetChannelId)(BSTR bsChannelId) override {
    HRESULT hr = qxtest::CTestChannel::SetChannelId(bsChannelId);
    std::lock_guard<std::mutex> g(SReleaseWorld::Get().lock);
    m_name.assign(bsChannelId ? bsChannelId : L"", SysStringLen(bsChannelId));
    return hr;
  }
  STDMETHOD(GetChannelState)(VARIANT* pvState) override {
    SReleaseWorld& world = SReleaseWorld::Get();
    std::lock_guard<std::mutex> g(world.lock);
    VariantInit(pvState);
    pvState->vt = VT_UI4;
    pvState->ulVal = world.connections[m_name];
    return S_OK;
  }
  // The handle is the channel's own copy: it signals and closes it.
  STDMETHOD(PostChannelMessage)(VARIANT vMessage, VARIANT vData) override {
    if (vMessage.vt != VT_UI4 || vMessage.ulVal != QXFDT_CHMSG_ABORT_ALL || vData.vt != VT_UI4) return S_OK;
    HANDLE hEvent = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(vData.ulVal));
    SReleaseWorld& world = SReleaseWorld::Get();
    std::lock_guard<std::mutex> g(world.lock);
    world.told.push_back(m_name);
    const int nAfter = world.signalAfterMs.count(m_name) ? world.signalAfterMs[m_name] : 0;
    if (nAfter == kNever) {
      world.kept.push_back(hEvent);
    } else {
      world.signals.emplace_back([hEvent, nAfter] {
        Sleep(static_cast<DWORD>(nAfter));
        SetEvent(hEvent);
        CloseHandle(hEvent);
      });
    }
    return S_OK;
  }

 private:
  std::wstring m_name;
};

class ReleaseChannelsTest : public DtmTest {
 protected:
  void SetUp() override {
    DtmTest::SetUp();
    {
      SReleaseWorld& world = SReleaseWorld::Get();
      std::lock_guard<std::mutex> g(world.lock);
      world.connections.clear();
      world.signalAfterMs.clear();
      world.told.clear();
    }
    registered_ = std::make_unique<qxtest::CRegisteredTestClass<CReleaseChannel>>(CLSID_ReleaseChannel);
    ASSERT_TRUE(registered_->Ok());
    GiveEnvironment(false);
    base_->SetDTMState(dsRUNNING);
  }
  void TearDown() override {
    JoinSignals();
    SReleaseWorld& world = SReleaseWorld::Get();
    for (HANDLE h : world.kept) CloseHandle(h);
    world.kept.clear();
    registered_.reset();
    DtmTest::TearDown();
  }
  void JoinSignals() {
    std::vector<std::thread> signals;
    {
      std::lock_guard<std::mutex> g(SReleaseWorld::Get().lock);
      signals.swap(SReleaseWorld::Get().signals);
    }
    for (std::thread& t : signals) t.join();
  }
  void Insert(const wchar_t* pszName, ULONG ulConnections, int nSignalAfterMs) {
    {
      SReleaseWorld& world = SReleaseWorld::Get();
      std::lock_guard<std::mutex> g(world.lock);
      world.connections[pszName] = ulConnections;
      world.signalAfterMs[pszName] = nSignalAfterMs;
    }
    LPOLESTR pszClsid = nullptr;
    ASSERT_EQ(S_OK, StringFromCLSID(CLSID_ReleaseChannel, &pszClsid));
    CComBSTR bsClsid(pszClsid);
    CoTaskMemFree(pszClsid);
    CComQIPtr<IqxFdtChannelManagement> spChannels(base_);
    VARIANT_BOOL vb = VARIANT_FALSE;
    ASSERT_EQ(S_OK, spChannels->InsertChannel(CComBSTR(pszName), bsClsid, &vb));
    ASSERT_EQ(VARIANT_TRUE, vb);
  }
  std::vector<std::wstring> Told() {
    std::lock_guard<std::mutex> g(SReleaseWorld::Get().lock);
    return SReleaseWorld::Get().told;
  }
  // ReleaseChannels' answer and how long it took, in ms.
  std::pair<BOOL, long> Release() {
    const auto start = std::chrono::steady_clock::now();
    const BOOL bResult = dtm_->ReleaseChannels();
    const long lMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return {bResult, lMs};
  }

  std::unique_ptr<qxtest::CRegisteredTestClass<CReleaseChannel>> registered_;
};

// The stand-in "FFH1Channel" has no connection: only "busy" is told, and
// its signal ends the wait.
TEST_F(ReleaseChannelsTest, OnlyAChannelWithConnectionsIsToldAndWaitedFor) {
  Insert(L"busy", 2, 100);
  Insert(L"idle", 0, 0);
  dtm_->m_dwReleaseChannelWait = 10000;
  const auto [bResult, lMs] = Release();
  EXPECT_TRUE(bResult);
  EXPECT_EQ((std::vector<std::wstring>{L"busy"}), Told());
  EXPECT_GE(lMs, 90) << "the DTM did not wait for the channel's signal";
  EXPECT_TRUE(Calls(*log_, {"IqxFdtBaseChannel::PostChannelMessage"}).empty()) << "the idle stand-in was told";
}

// A channel that does not signal is waited for up to the bound, and the
// next channel is asked all the same. Its copy signalled later reaches no
// event made since (a reused handle value included).
TEST_F(ReleaseChannelsTest, AChannelThatNeverSignalsIsLeftAfterTheBoundAndItsLateSignalReachesNothing) {
  Insert(L"silent", 1, kNever);
  Insert(L"busy", 1, 0);
  dtm_->m_dwReleaseChannelWait = 200;
  const auto [bResult, lMs] = Release();
  EXPECT_TRUE(bResult);
  EXPECT_EQ((std::vector<std::wstring>{L"silent", L"busy"}), Told());
  EXPECT_GE(lMs, 190);
  JoinSignals();
  std::vector<HANDLE> fresh;
  for (int i = 0; i < 8; ++i) fresh.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  {
    SReleaseWorld& world = SReleaseWorld::Get();
    std::lock_guard<std::mutex> g(world.lock);
    for (HANDLE h : world.kept) {
      EXPECT_TRUE(SetEvent(h)) << "the channel's copy was closed by the DTM";
      CloseHandle(h);
    }
    world.kept.clear();
  }
  for (HANDLE h : fresh) {
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(h, 0));
    CloseHandle(h);
  }
}

TEST_F(ReleaseChannelsTest, NoChannelAndNoCollectionAreReleasedAtOnce) {
  CComQIPtr<IDtmChannel> spDtmChannel(base_);
  CComPtr<IChannelCollection> spCollection;
  ASSERT_EQ(S_OK, spDtmChannel->GetChannels(&spCollection));
  CComQIPtr<IChannelCollectionAdmin> spAdmin(spCollection);
  CComVariant vKey(L"FFH1Channel");
  ASSERT_EQ(S_OK, spAdmin->Remove(&vKey));
  dtm_->m_dwReleaseChannelWait = 10000;
  EXPECT_TRUE(Release().first);
  // Outside states 7 to 12 the frame gets no collection.
  base_->SetDTMState(dsNEWENABLED);
  EXPECT_TRUE(Release().first);
  EXPECT_TRUE(Told().empty());
  base_->SetDTMState(dsRUNNING);
}

}  // namespace
}  // namespace qxdtmtest
