// What an open FF H1 interface costs the host.
//
// Idle: the channel's interface open on the simulated USB interface through
// the real driver library (the reader polling, the identify thread
// waiting), its process CPU time per second of wall time, beside one core
// busy for that second; the ratio is the share of one core, for scale:
// the reader's 10 ms poll costs what a bare thread waking every 10 ms
// costs, measured the same way, as is a process that only sleeps. The same
// over the test driver module shows the channel's own part.
//
// Scan: the topology scan of the default segment through the test driver
// module with the H1 timing model on, beside the sum of the wire times of
// the frames it exchanged; the ratio is what the host adds (the goal: at
// most 1.05, printed last).
#include "support/sim_driver.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "FFH1Interface.h"
#include "baseline_ratio.h"
#include "kernel/threads.h"
#include "qxFDT_Resources.h"
#include "simusb/SimUsbControl.h"
#include "support/build_paths.h"
#include "support/test_bin.h"

namespace {

const std::string kDefaultSegment = qxtest::SourceDir() + "/sim/segments/default.seg";

class CNoOwner : public IFFH1InterfaceOwner {
 public:
  void OnLiveListReport() override {}
  void OnInterfaceLosing() override {}
  void OnInterfaceLost() override {}
};

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string ReadSegment() {
  std::ifstream file(kDefaultSegment);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool WaitForStations(CFFH1Interface& itf, size_t nStations) {
  for (int i = 0; i < 2000; ++i) {
    std::vector<SSlaveProp> live = itf.SnapshotLiveList();
    size_t nIdentified = 0;
    for (const SSlaveProp& p : live) nIdentified += p.bsDeviceID ? 1 : 0;
    if (nIdentified == nStations) return true;
    Sleep(10);
  }
  return false;
}

// Opens the first enumerated interface and waits until every station is
// identified.
bool OpenAndSettle(CFFH1Interface& itf, size_t nStations, std::string* pError) {
  CComBSTR bsError;
  if (!itf.m_Funcs.InitPointers(&bsError)) return *pError = "no driver library", false;
  std::string name;
  int32_t nCode = 0;
  if (!EnumerateDriverDevice(itf.m_Funcs, 0, &name) || !itf.OpenDevice(name.c_str(), &nCode))
    return *pError = "no interface", false;
  if (!itf.StartIdentifyThread() || !itf.StartReaderThread()) return *pError = "no threads", false;
  itf.SetLinkParameters(CqxFF_BusParameter());
  if (!WaitForStations(itf, nStations)) return *pError = "stations not identified", false;
  return true;
}

void Close(CFFH1Interface& itf) {
  itf.StopIdentifyThread();
  itf.StopReaderThread();
  itf.CloseDevice();
  if (itf.m_Funcs.IsBound()) itf.m_Funcs.ReleasePointers();
}

// Opens the first enumerated interface, lets it settle, and measures the
// process's CPU time in each second of wall time.
void MeasureIdle(benchmark::State& state) {
  CNoOwner owner;
  CFFH1Interface itf(&owner);
  std::string error;
  if (!OpenAndSettle(itf, 6, &error)) {
    state.SkipWithError(error.c_str());
  } else {
    for (auto _ : state) {
      const double dStart = ProcessCpuSeconds();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      state.SetIterationTime(ProcessCpuSeconds() - dStart);
    }
  }
  Close(itf);
}

// ---- idle ----------------------------------------------------------------------------

void BM_IdleOpenInterface(benchmark::State& state) {
  setenv("QXFF_USB_BACKEND", (qxtest::ProgramFolder() + "/libqxsimusb.so").c_str(), 1);
  setenv("QXFF_SIMUSB_SEGMENT", "none", 1);
  const std::string serial = std::to_string(getpid()) + "3";
  const std::string segment = ReadSegment();
  if (QxSimUsb_Plug(serial.c_str(), QXFF_USB_DEFAULT_VID, QXFF_USB_DEFAULT_PID, segment.c_str()) != 0) {
    state.SkipWithError("cannot plug the simulated interface");
    return;
  }
  MeasureIdle(state);
  QxSimUsb_Unplug(serial.c_str());
}
BENCHMARK(BM_IdleOpenInterface)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same over the test driver module: what the channel's own threads
// cost without the USB stack and the interface's model behind the driver.
void BM_IdleOpenInterfaceTestDriver(benchmark::State& state) {
  simdrv::TestDriver driver;
  if (!driver.ok() || !driver.PlugFile("", kDefaultSegment).empty()) {
    state.SkipWithError("no test driver module");
    return;
  }
  MeasureIdle(state);
}
BENCHMARK(BM_IdleOpenInterfaceTestDriver)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SleepingProcess(benchmark::State& state) {
  for (auto _ : state) {
    const double dStart = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.SetIterationTime(ProcessCpuSeconds() - dStart);
  }
}
BENCHMARK(BM_SleepingProcess)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A bare thread that wakes every 10 ms and does nothing: the floor under
// any reader that polls at that rate.
void BM_ThreadWakingEvery10ms(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable wake;
  bool bStop = false;
  std::thread waker([&] {
    std::unique_lock<std::mutex> g(lock);
    while (!bStop) wake.wait_for(g, std::chrono::milliseconds(10), [&] { return bStop; });
  });
  for (auto _ : state) {
    const double dStart = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.SetIterationTime(ProcessCpuSeconds() - dStart);
  }
  {
    std::lock_guard<std::mutex> g(lock);
    bStop = true;
  }
  wake.notify_all();
  waker.join();
}
BENCHMARK(BM_ThreadWakingEvery10ms)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One core busy for the second each of the others sleeps.
void BM_OneCoreSecond(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0);
}
BENCHMARK(BM_OneCoreSecond)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- the topology scan under the H1 timing model -------------------------------------

// Scans once per iteration; with bWireTime the iteration's time is the sum
// of the wire times of what the scan exchanged, else its real time.
void ScanDefaultSegment(benchmark::State& state, bool bWireTime) {
  simdrv::TestDriver driver;
  if (!driver.ok() || !driver.PlugFile("", kDefaultSegment).empty()) {
    state.SkipWithError("no test driver module");
    return;
  }
  std::atomic<int64_t> wireUs{0};
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.SetH1Timing({true, qxsim::SimTime(0)});
    core.SetReplyHook([&](const qxsim::Frame& command, qxsim::Frame& reply) {
      wireUs += qxsim::ExchangeWireTime(command, reply).count();
    });
  });
  CNoOwner owner;
  CFFH1Interface itf(&owner);
  std::string error;
  CComBSTR bsTemplate;
  if (!OpenAndSettle(itf, 6, &error)) {
    state.SkipWithError(error.c_str());
  } else if (FAILED(GetHtmlResource(2016, &bsTemplate, GetModuleHandleW(nullptr)))) {
    state.SkipWithError("no device template");
  } else {
    const std::vector<SSlaveProp> live = itf.SnapshotLiveList();
    for (auto _ : state) {
      wireUs = 0;
      const auto start = std::chrono::steady_clock::now();
      const std::wstring devices = itf.ScanDevices(live, bsTemplate, nullptr);
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      if (devices.empty()) state.SkipWithError("the scan found nothing");
      state.SetIterationTime(bWireTime ? static_cast<double>(wireUs.load()) / 1e6 : elapsed.count());
    }
  }
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) { core.SetReplyHook(nullptr); });
  Close(itf);
}

void BM_TopologyScan(benchmark::State& state) { ScanDefaultSegment(state, false); }
BENCHMARK(BM_TopologyScan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TopologyScanWireTime(benchmark::State& state) { ScanDefaultSegment(state, true); }
BENCHMARK(BM_TopologyScanWireTime)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_IdleOpenInterface", "BM_OneCoreSecond"},
                              {"BM_IdleOpenInterfaceTestDriver", "BM_OneCoreSecond"},
                              {"BM_ThreadWakingEvery10ms", "BM_OneCoreSecond"},
                              {"BM_SleepingProcess", "BM_OneCoreSecond"},
                              {"BM_TopologyScan", "BM_TopologyScanWireTime"});
