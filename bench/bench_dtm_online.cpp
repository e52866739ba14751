// How long a DTM takes from the frame's SetCommunication to dsONLINE on the
// simulated segment (the test driver module over the in-process
// simulator), through its thread, its channel container and the real FF H1
// channel's worker, beside the start-up waits that the channel must make
// anyway: the link parameters and their confirmation, and the ten steps of
// the start-up progress. The ratio is what the host adds (goal: under 1.1
// with the system's 500 ms steps). The same with 1 ms steps shows the
// host's own part large.
#include "support/sim_driver.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "FFH1Channel.h"
#include "FFH1Interface.h"
#include "baseline_ratio.h"
#include "frame/StandInFrame.h"
#include "qxFFvovaDir.h"
#include "support/build_paths.h"
#include "support/channel_collection.h"
#include "support/held_channel.h"
#include "kernel/utf.h"
#include "support/temp_folder.h"

namespace {

const std::string kDefaultSegment = qxtest::SourceDir() + "/sim/segments/default.seg";
const char kSerial[] = "2000021";

const wchar_t kDeviceType[] =
    L"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
    L"<fdt:VersionInformation name=\"qxFF Adapter\" vendor=\"Velkor Technologies\" version=\"1.0\" date=\"2014-09-16\"/>"
    L"</fdt:DtmDeviceType></FDT>";
const wchar_t kFrameInfo[] =
    L"<FDT xmlns:fdtvers=\"urn:frame-version\"><FrameVersion><fdtvers:FDTVersion major=\"1\" minor=\"2\" "
    L"release=\"1\"/></FrameVersion></FDT>";
const wchar_t kUserInfo[] =
    L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\"><FDTUserInformation projectName=\"p\" "
    L"userLevel=\"planningEngineer\"/></FDT>";

// The start-up progress: ten steps between 20 and 92 percent.
const DWORD kStartupSteps = 10;

// The process's registry, the segment behind the test driver module, and
// the FF H1 channel's class, for the whole run.
struct SWorld {
  qxtest::TempRegistry registry{"qxbench-registry"};
  simdrv::TestDriver driver;
  CComPtr<IUnknown> factory;
  DWORD dwCookie = 0;
  std::string error;

  SWorld() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!driver.ok()) error = "no test driver module";
    else if (!(error = driver.PlugFile(kSerial, kDefaultSegment)).empty()) return;
    else if (FAILED(qxtest::RegisterChannelCollection())) error = "no channel collection";
    else if (FAILED(qxtest::RegisterFFH1ChannelClass(&factory, &dwCookie)))
      error = "no channel class";
  }
  static SWorld& Get() {
    static SWorld world;
    return world;
  }
};

bool WaitForState(CqxFFvovaDir* pDtm, EqxFdtDtmState eState) {
  for (int i = 0; i < 60000; ++i) {
    if (pDtm->m_eDtmState.load() == eState) return true;
    Sleep(1);
  }
  return false;
}

// A configured DTM with its channel, the stand-in frame as its container.
class CConfiguredDtm {
 public:
  explicit CConfiguredDtm(DWORD dwStartupStep) {
    m_frame.SetSchemaPath(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"));
    if (FAILED(CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                           reinterpret_cast<void**>(&m_spBase))))
      return;
    m_pDtm = static_cast<CqxFFvovaDir*>(m_spBase.p);
    CComQIPtr<IqxFdtChannelContainer4> spChannels(m_spBase);
    CComQIPtr<IDtm> spDtm(m_spBase);
    CComQIPtr<IDtm2> spDtm2(m_spBase);
    VARIANT_BOOL vb = VARIANT_FALSE;
    if (FAILED(spChannels->InitNewChannelContainer(&vb)) || !vb) return;
    m_spBase->SetDTMState(dsNEWCREATED);
    spDtm2->Environment2(CComBSTR(L"dtm1"), CComBSTR(kFrameInfo), m_frame.Container(), &vb);
    if (vb) spDtm->InitNew(CComBSTR(kDeviceType), &vb);
    CFFH1Channel* pChannel = qxtest::HeldFFH1Channel(m_spBase);
    if (!vb || !pChannel) return;
    pChannel->Interface().m_Timings.dwStartupStep = dwStartupStep;
    spDtm->Config(CComBSTR(kUserInfo), &vb);
    m_spDtm = spDtm;
    m_bOk = vb != VARIANT_FALSE;
  }
  ~CConfiguredDtm() {
    VARIANT_BOOL vb = VARIANT_FALSE;
    if (m_spDtm) m_spDtm->PrepareToRelease(&vb);
    if (m_pDtm) {
      m_pDtm->ThreadMgr_StopThread();
      m_pDtm->JoinWorkerThreads();
    }
  }
  bool Ok() const { return m_bOk; }
  // SetCommunication, then until the channel's worker has put it online.
  bool GoOnline() {
    VARIANT_BOOL vb = VARIANT_FALSE;
    return SUCCEEDED(m_spDtm->SetCommunication(nullptr, &vb)) && vb && WaitForState(m_pDtm, dsONLINE);
  }
  bool GoOffline() {
    VARIANT_BOOL vb = VARIANT_FALSE;
    if (FAILED(m_spDtm->PrepareToReleaseCommunication(&vb)) || !vb) return false;
    if (!WaitForState(m_pDtm, dsCOMMUNICATIONSET)) return false;
    return SUCCEEDED(m_spDtm->ReleaseCommunication(&vb)) && vb;
  }

 private:
  qxframe::CStandInFrame m_frame{std::make_shared<qxframe::CCallLog>()};
  CComPtr<IqxFdtBaseDTM> m_spBase;
  CComPtr<IDtm> m_spDtm;
  CqxFFvovaDir* m_pDtm = nullptr;
  bool m_bOk = false;
};

void SetCommunicationToOnline(benchmark::State& state, DWORD dwStartupStep) {
  SWorld& world = SWorld::Get();
  if (!world.error.empty()) return state.SkipWithError(world.error.c_str());
  CConfiguredDtm dtm(dwStartupStep);
  if (!dtm.Ok()) return state.SkipWithError("the DTM could not be configured");
  for (auto _ : state) {
    if (!dtm.GoOnline()) return state.SkipWithError("the DTM did not go online");
    state.PauseTiming();
    const bool bOffline = dtm.GoOffline();
    state.ResumeTiming();
    if (!bOffline) return state.SkipWithError("the DTM did not go offline");
  }
}

class CNoOwner : public IFFH1InterfaceOwner {
 public:
  void OnLiveListReport() override {}
  void OnInterfaceLosing() override {}
  void OnInterfaceLost() override {}
};

// The waits alone on a bare interface: the link parameters sent and
// confirmed, and the progress steps slept.
void StartupWaits(benchmark::State& state, DWORD dwStartupStep) {
  SWorld& world = SWorld::Get();
  if (!world.error.empty()) return state.SkipWithError(world.error.c_str());
  CNoOwner owner;
  CFFH1Interface itf(&owner);
  CComBSTR bsError;
  std::string name;
  int32_t nCode = 0;
  if (!itf.m_Funcs.InitPointers(&bsError) || !EnumerateDriverDevice(itf.m_Funcs, 0, &name) ||
      !itf.OpenDevice(name.c_str(), &nCode) || !itf.StartReaderThread())
    return state.SkipWithError("the interface could not be opened");
  for (auto _ : state) {
    if (!itf.SetLinkParameters(CqxFF_BusParameter())) {
      state.SkipWithError("the link parameters were not confirmed");
      break;
    }
    for (DWORD i = 0; i < kStartupSteps; ++i) Sleep(dwStartupStep);
  }
  itf.StopReaderThread();
  itf.CloseDevice();
  itf.m_Funcs.ReleasePointers();
}

void BM_SetCommunicationToOnline(benchmark::State& state) { SetCommunicationToOnline(state, 500); }
void BM_StartupWaits(benchmark::State& state) { StartupWaits(state, 500); }
void BM_SetCommunicationToOnlineShortSteps(benchmark::State& state) { SetCommunicationToOnline(state, 1); }
void BM_StartupWaitsShortSteps(benchmark::State& state) { StartupWaits(state, 1); }

}  // namespace

BENCHMARK(BM_SetCommunicationToOnline)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartupWaits)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetCommunicationToOnlineShortSteps)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartupWaitsShortSteps)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_SetCommunicationToOnline", "BM_StartupWaits"},
                              {"BM_SetCommunicationToOnlineShortSteps", "BM_StartupWaitsShortSteps"});
