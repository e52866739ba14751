// What the idle browser costs: Nimbrel's main window open over a simulated
// USB interface with the default segment, its 10 ms poll walking the node
// tree and the framework's idle updates after each tick, in CPU seconds per
// second of wall time, beside the process asleep for the same second.
// Each iteration is one wall second; the time reported is the CPU used in
// it (so 10 ms per iteration is 1 % of a core). The goal: the idle browser
// no dearer than Qt's own event loop with one 10 ms timer ("over_qt_loop",
// printed last, at most 1.1).
// Beside them, a thread that only wakes every 10 ms shows what the wake-ups
// alone cost here, below which no 10 ms poll can go.
// IdleBrowser polls the tree with the interface closed; IdleBrowserOnline
// with its FF channel open and online, every station identified, so the poll
// also reads the channel's reports.
// A shared machine's load moves the cost of a wake-up from one second to the
// next, so each browser second is followed by a second of bare wake-ups on
// the same thread, and "over_wakeups" is the median of those pairs' ratios.
// Qt's own loop waking every 10 ms on a timer that does nothing costs more
// than a bare wake-up already; "over_qt_loop" is the median ratio of each
// browser second to such a second, run on a thread of its own.
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FFChannelNode.h"
#include "FFDeviceNode.h"
#include "FFInterfaceNode.h"
#include "Nimbrel.h"
#include "NimbrelDoc.h"
#include "baseline_ratio.h"
#include "kernel/threads.h"
#include "support/build_paths.h"
#include "support/program_folder.h"
#include "ui/uitest.h"

namespace {

double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU time of all the process's threads, as the scheduler counts it
// (not sampled at the clock tick, which a 10 ms timer would alias with).
double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The application without the wait its exit makes for Winsock.
class BenchApp : public CNimbrelApp {
 public:
  int ExitInstance() override { return 0; }
};

void CALLBACK EndSecond(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  PostQuitMessage(0);
}

// This process asleep for the second, before the browser opens (so that no
// thread of the toolkit or the simulated interface runs yet).
void SleepingProcess(benchmark::State& state) {
  for (auto _ : state) {
    const double before = ProcessCpu();
    Sleep(1000);
    state.SetIterationTime(ProcessCpu() - before);
  }
}
BENCHMARK(SleepingProcess)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// What waking every 10 ms costs by itself on this machine: a thread that
// sleeps 10 ms a hundred times and does nothing else. No 10 ms poll costs
// less; on a virtual machine each wake-up is dear.
double WakeupSecond() {
  const double before = ThreadCpu();
  for (int i = 0; i < 100; ++i) Sleep(10);
  return ThreadCpu() - before;
}

// The same second in Qt's own event loop: a 10 ms timer that does nothing,
// on a thread of its own, since the window thread's loop is the browser's.
double QtLoopSecond() {
  double cpu = 0;
  QThread* thread = QThread::create([&cpu] {
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(10);
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    const double before = ThreadCpu();
    loop.exec();
    cpu = ThreadCpu() - before;
  });
  thread->start();
  thread->wait();
  delete thread;
  return cpu;
}

void TenMillisecondWakeups(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(WakeupSecond());
}
BENCHMARK(TenMillisecondWakeups)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The interface's FF channel opened with its stored link settings; true once
// it is online and every station on it identified, within `seconds`.
bool OpenChannel(CNimbrelApp* app, int seconds) {
  auto* frame = static_cast<CFrameWnd*>(app->m_pMainWnd);
  auto* doc = frame ? dynamic_cast<CNimbrelDoc*>(frame->GetActiveDocument()) : nullptr;
  auto* usb = doc && doc->m_pRootNode ? dynamic_cast<CFFInterfaceNode*>(doc->m_pRootNode->m_pFirstChild) : nullptr;
  auto* channel = usb ? dynamic_cast<CFFChannelNode*>(usb->m_pFirstChild) : nullptr;
  if (!channel) return false;
  usb->Initialise();
  if (!channel->m_hDriver) return false;
  channel->m_Settings = channel->LoadSettings();
  channel->SendSetLinkParams(static_cast<BYTE>(channel->m_Settings.DeviceAddr));
  for (int i = 0; i < seconds * 10; ++i) {
    SetTimer(nullptr, 0, 100, EndSecond);
    app->Run();
    bool identified = channel->m_bOnline && channel->m_pFirstChild;
    for (CBusNode* c = channel->m_pFirstChild; c && identified; c = c->m_pNextSibling)
      identified = !static_cast<CFFDeviceNode*>(c)->m_strDeviceId.empty();
    if (identified) return true;
  }
  return false;
}

void RunIdleBrowser(benchmark::State& state, bool bOnline) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char registry[] = "/tmp/qxbench-nimbrel-XXXXXX";
  if (!mkdtemp(registry)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("QXFF_REGISTRY_DIR", registry, 1);
  setenv("QXFF_USB_BACKEND", (qxtest::ProgramFolder() + "/libqxsimusb.so").c_str(), 1);
  setenv("QXFF_SIMUSB_SEGMENT", (qxtest::SourceDir() + "/sim/segments/default.seg").c_str(), 1);
  static char name[] = "Nimbrel";
  static char* argv[] = {name, nullptr};
  AfxSetCommandLine(1, argv);
  auto* app = new BenchApp;
  if (!app->CreateMainWindow()) {
    state.SkipWithError("the main window did not open");
    delete app;
    return;
  }
  // Settle first: the tree is built and painted (and the channel online).
  SetTimer(nullptr, 0, 500, EndSecond);
  app->Run();
  if (bOnline && !OpenChannel(app, 10)) state.SkipWithError("the channel did not come online");
  double windowThread = 0;
  std::vector<double> overWakeups;
  std::vector<double> overQtLoop;
  for (auto _ : state) {
    SetTimer(nullptr, 0, 1000, EndSecond);
    const double before = ProcessCpu();
    const double threadBefore = ThreadCpu();
    app->Run();  // the application's own loop, for one second
    const double browser = ProcessCpu() - before;
    state.SetIterationTime(browser);
    windowThread += ThreadCpu() - threadBefore;
    state.PauseTiming();  // the browser's loop is not run meanwhile
    overWakeups.push_back(browser / WakeupSecond());
    overQtLoop.push_back(browser / QtLoopSecond());
    state.ResumeTiming();
  }
  state.counters["over_wakeups"] = Median(overWakeups);
  state.counters["over_qt_loop"] = Median(overQtLoop);
  // Of that, the window thread's share (the rest is the driver's and the
  // simulated interface's threads), in milliseconds per second.
  if (state.iterations() > 0)
    state.counters["window_thread_ms"] = windowThread * 1000 / static_cast<double>(state.iterations());
  app->m_pMainWnd->DestroyWindow();
  QxUiProcessEvents();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  delete app;
  std::error_code ec;
  std::filesystem::remove_all(registry, ec);
}

void IdleBrowser(benchmark::State& state) { RunIdleBrowser(state, false); }
BENCHMARK(IdleBrowser)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void IdleBrowserOnline(benchmark::State& state) { RunIdleBrowser(state, true); }
BENCHMARK(IdleBrowserOnline)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS_THEN_COUNTER("IdleBrowser", "over_qt_loop", {"IdleBrowser", "SleepingProcess"},
                                           {"IdleBrowser", "TenMillisecondWakeups"},
                                           {"IdleBrowserOnline", "TenMillisecondWakeups"});
