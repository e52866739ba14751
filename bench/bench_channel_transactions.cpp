// FDT FMS read transactions through the channel: stand-in device DTMs send
// read documents to the channel's IFdtCommunication, the worker runs them
// against the segment behind the test driver module and the answers come
// back to each device's callback. Each device waits for its answer before
// it sends the next read.
//
// Throughput: reads per second with one device DTM and with eight connected
// at once, the simulator answering at once; the process's CPU time per
// transaction is reported as cpu_us_per_tx (goal: under 100 us). Beside
// each, its baseline: the same reads sent straight through the channel's
// interface layer (no documents, no COM, no worker), so the ratio is what
// the FDT road costs on top of the bus exchange.
//
// The stand-in device DTM works as a frame's would: each call crosses into
// its apartment's thread and goes into the call log, and the reader looks
// for its answer there. That costs more CPU than the channel itself, so the
// one-device case is also run with a bare device: a free-threaded callback
// that keeps the answer and wakes the reader, the requests sent straight
// from the reader's thread. Its cpu_us_per_tx is the channel's own CPU per
// transaction (request document, worker, interface, reader thread and the
// simulator answering), plus one wake of the reader.
//
// Latency: one device DTM under the H1 timing model; the median time from
// the request to its answer beside the wire time of the read's two frames
// (goal: the median at most 10 ms above the wire time). Its baseline is
// the same read through the interface layer under the same model.
#include "support/sim_driver.h"
#include "sim/H1Timing.h"
#include "support/build_paths.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "FFH1Channel.h"
#include "baseline_ratio.h"
#include "bench_fdt_documents.h"
#include "frame/DtmStub.h"
#include "frame/StandInDevice.h"
#include "frame/StandInFrame.h"
#include "kernel/threads.h"
#include "kernel/utf.h"

namespace {

using qxbench::CommReferenceOf;
using qxbench::NewInvokeId;
using qxbench::ProcessCpuSeconds;
const wchar_t* const kHead = qxbench::kFFH1DocumentHead;

const char kSegment[] =
    "interface serial=1000001 list-self=no\n"
    "station address=20 tag=\"PT-101\" id=\"00ABCD0001-PT-0000000101\" vfd-tag=\"PT-101 FBAP\"\n"
    "  block resource tag=\"PT-101 RB\"\n"
    "  block ai tag=\"PT-101 AI\" value=1.25\n"
    "  param index=3 hex=1234\n";

// Context switches of the whole process: each hand-over between threads
// costs one or two, and on a virtual machine they are dear.
double ProcessSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// The documents of a device DTM: its connect, the association to PT-101's
// VFD on its connection, a read of index 403 on the association.
std::wstring ConnectDocument() { return kHead + std::wstring(L"<ConnectRequest />\n</FDT>"); }
std::wstring InitiateDocument(const std::wstring& commRef) {
  return kHead + (L"<fms:FmsInitiateRequest connectOption=\"FBAPConnect\" fftypes:communicationReference=\"" +
                  commRef +
                  L"\" fdt:tag=\"x\"><fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" "
                  L"selector=\"0\" /><fftypes:VfdTag vfdTag=\"PT-101 FBAP\" />"
                  L"</fms:FmsInitiateRequest>\n</FDT>");
}
std::wstring ReadDocument(const std::wstring& fmsRef) {
  return kHead + (L"<fms:FmsReadRequest fftypes:communicationReference=\"" + fmsRef +
                  L"\"><fms:AccessSpecificationVar><fftypes:Index fdt:index=\"403\" />"
                  L"</fms:AccessSpecificationVar></fms:FmsReadRequest>\n</FDT>");
}

// The channel's owner, as far as the channel asks (its DTM only is held).
class ATL_NO_VTABLE CBenchDtm : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public qxframe::CDtmStub {
 public:
  BEGIN_COM_MAP(CBenchDtm)
    COM_INTERFACE_ENTRY(IDtm)
  END_COM_MAP()
};

// The worker's opening: the interface the test driver lists first, without
// the DTM's parameters; requests go to the channel's own executors.
class CBenchWork : public IFFH1ChannelWork {
 public:
  HRESULT InitializeInterface(CFFH1Channel& channel) override {
    CFFH1Interface& itf = channel.Interface();
    CComBSTR bsError;
    if (!itf.m_Funcs.InitPointers(&bsError)) return E_FAIL;
    std::string name;
    int32_t nCode = 0;
    if (!EnumerateDriverDevice(itf.m_Funcs, 0, &name) || !itf.OpenDevice(name.c_str(), &nCode)) return E_FAIL;
    if (!itf.StartIdentifyThread() || !itf.StartReaderThread()) return E_FAIL;
    itf.SetLinkParameters(CqxFF_BusParameter());
    return S_OK;
  }
  HRESULT UninitializeInterface(CFFH1Channel& channel) override { return channel.CloseDriverInterface(); }
  HRESULT HandleRequest(CFFH1Channel& channel, UINT nKind, baseRequestInfo* pRequestInfo,
                        IFdtCommunicationEvents* pCallback) override {
    return channel.RunRequest(nKind, pRequestInfo, pCallback);
  }
  HRESULT HandleScanRequest(CFFH1Channel& channel, UINT nKind, baseRequestInfo* pRequestInfo,
                            IDtmEvents* pEventSink) override {
    return channel.RunScanRequest(nKind, pRequestInfo, pEventSink);
  }
};

// One device DTM with its connection and its association to PT-101's VFD.
struct SDevice {
  std::unique_ptr<qxframe::CStandInDevice> device;
  std::wstring fmsRef;
};

// The channel on the simulated segment, with its device DTMs connected.
class CWorld {
 public:
  explicit CWorld(bool bH1Timing) {
    if (!m_driver.ok() || !m_driver.Plug("", kSegment).empty()) {
      Fail("no test driver module");
      return;
    }
    if (bH1Timing)
      m_driver.WithCore("1000001", [](qxsim::InterfaceCore& core, qxsim::SimTime) { core.SetH1Timing({true}); });
    m_log = std::make_shared<qxframe::CCallLog>();
    m_frame = std::make_unique<qxframe::CStandInFrame>(m_log);
    m_frame->SetSchemaPath(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"));
    ATL::CComObject<CBenchDtm>* pDtm = nullptr;
    ATL::CComObject<CBenchDtm>::CreateInstance(&pDtm);
    m_spDtm = static_cast<IDtm*>(pDtm);
    ATL::CComObject<CFFH1Channel>* pChannel = nullptr;
    ATL::CComObject<CFFH1Channel>::CreateInstance(&pChannel);
    m_spChannel = static_cast<IqxFdtBaseChannel*>(pChannel);
    m_pChannel = pChannel;
    m_pChannel->SetWork(std::make_shared<CBenchWork>());
    m_pChannel->Interface().m_Timings.dwStartupStep = 0;
    m_spChannel->QueryInterface(&m_spCommunication);
    m_spChannel->SetDtm(m_spDtm);  // the DTM's system tag is not needed here
    HRESULT hRes = m_spChannel->SetContainer(m_frame->Container());
    if (SUCCEEDED(hRes)) hRes = m_spChannel->EnableCommunication();
    if (hRes != S_OK) {
      m_error = "the channel does not start: " + std::to_string(hRes);
      return;
    }
    for (int i = 0; i < 2000 && m_pChannel->Interface().SnapshotLiveList().empty(); ++i) Sleep(5);
    for (int i = 0; i < 2000; ++i) {
      std::vector<SSlaveProp> live = m_pChannel->Interface().SnapshotLiveList();
      if (!live.empty() && !live[0].vecVfds.empty()) break;
      Sleep(5);
    }
  }
  // The channel goes first (its release stops the worker, which lets go of
  // the devices' callbacks), then the devices.
  ~CWorld() {
    m_spCommunication.Release();
    m_spChannel.Release();
    m_devices.clear();
  }
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }

  // Connects one more device DTM and opens its association.
  bool AddDevice() {
    SDevice d;
    d.device = std::make_unique<qxframe::CStandInDevice>(m_log, "device" + std::to_string(m_devices.size()));
    std::wstring invokeId = NewInvokeId();
    d.device->Connect(m_spCommunication, invokeId, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument());
    const std::wstring commRef = CommReferenceOf(Response(invokeId, "OnConnectResponse"));
    if (commRef.empty()) return Fail("no connection"), false;
    invokeId = NewInvokeId();
    d.device->Transact(m_spCommunication, invokeId, InitiateDocument(commRef));
    d.fmsRef = CommReferenceOf(Response(invokeId, "OnTransactionResponse"));
    if (d.fmsRef.empty()) return Fail("no association"), false;
    m_devices.push_back(std::move(d));
    return true;
  }
  // One read of the device, to its answer; false without one.
  bool Read(size_t nDevice) {
    SDevice& d = m_devices[nDevice];
    const std::wstring invokeId = NewInvokeId();
    d.device->Transact(m_spCommunication, invokeId, ReadDocument(d.fmsRef));
    return Response(invokeId, "OnTransactionResponse").find("byteArray=\"1234\"") != std::string::npos;
  }
  size_t Devices() const { return m_devices.size(); }
  IFdtCommunication* Communication() { return m_spCommunication; }
  CFFH1Channel* Channel() { return m_pChannel; }
  // Drops the log's entries so that it does not grow over the run.
  void ClearLog() { m_log->Clear(); }

 private:
  void Fail(const char* text) { m_error = text; }
  std::string Response(const std::wstring& invokeId, const std::string& what) {
    const std::string id = qx::WideToUtf8(invokeId) + "|";
    qxframe::SCallEntry entry;
    if (!m_log->WaitFor(
            [&](const qxframe::SCallEntry& e) {
              return e.what == "IFdtCommunicationEvents::" + what && e.args.rfind(id, 0) == 0;
            },
            10000, &entry))
      return "";
    return entry.args.substr(id.size());
  }

  simdrv::TestDriver m_driver;
  std::string m_error;
  std::shared_ptr<qxframe::CCallLog> m_log;
  std::unique_ptr<qxframe::CStandInFrame> m_frame;
  CComPtr<IDtm> m_spDtm;
  CComPtr<IqxFdtBaseChannel> m_spChannel;
  CComPtr<IFdtCommunication> m_spCommunication;
  CFFH1Channel* m_pChannel = nullptr;
  std::vector<SDevice> m_devices;
};

// ---- throughput --------------------------------------------------------------------------

// Every device reads in a thread of its own, started once; an iteration is
// one read of each (with one device, on the benchmark's thread).
void FdtReads(benchmark::State& state, size_t nDevices) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    CWorld world(false);
    for (size_t i = 0; world.ok() && i < nDevices; ++i) world.AddDevice();
    if (!world.ok()) {
      state.SkipWithError(world.error().c_str());
    } else {
      std::atomic<bool> bFailed{false};
      std::mutex lock;
      std::condition_variable changed;
      uint64_t nRound = 0;      // the round the readers are asked for
      size_t nDone = 0;         // readers done with it
      bool bEnd = false;
      std::vector<std::thread> readers;
      for (size_t i = 1; i < nDevices; ++i)
        readers.emplace_back([&, i] {
          uint64_t nSeen = 0;
          for (;;) {
            {
              std::unique_lock<std::mutex> g(lock);
              changed.wait(g, [&] { return bEnd || nRound != nSeen; });
              if (bEnd) return;
              nSeen = nRound;
            }
            if (!world.Read(i)) bFailed = true;
            std::lock_guard<std::mutex> g(lock);
            ++nDone;
            changed.notify_all();
          }
        });
      const double dCpu = ProcessCpuSeconds();
      const double dSwitches = ProcessSwitches();
      size_t nReads = 0;
      for (auto _ : state) {
        {
          std::lock_guard<std::mutex> g(lock);
          ++nRound;
          nDone = 0;
        }
        changed.notify_all();
        if (!world.Read(0)) bFailed = true;
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [&] { return nDone == nDevices - 1; });
        nReads += nDevices;
        if (nReads % 512 < nDevices) world.ClearLog();
      }
      const double dCpuPerRead = (ProcessCpuSeconds() - dCpu) / static_cast<double>(nReads ? nReads : 1);
      const double dSwitchesPerRead = (ProcessSwitches() - dSwitches) / static_cast<double>(nReads ? nReads : 1);
      {
        std::lock_guard<std::mutex> g(lock);
        bEnd = true;
      }
      changed.notify_all();
      for (std::thread& t : readers) t.join();
      if (bFailed) state.SkipWithError("a read was not answered");
      state.SetItemsProcessed(static_cast<int64_t>(nReads));
      state.counters["cpu_us_per_tx"] = dCpuPerRead * 1e6;
      state.counters["switches_per_tx"] = dSwitchesPerRead;
    }
  }
  CoUninitialize();
}

void BM_FdtReadOneDevice(benchmark::State& state) { FdtReads(state, 1); }
BENCHMARK(BM_FdtReadOneDevice)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

void BM_FdtReadEightDevices(benchmark::State& state) { FdtReads(state, 8); }
BENCHMARK(BM_FdtReadEightDevices)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// ---- the channel's own CPU: a bare device DTM ---------------------------------------------

// A device DTM's callback that only keeps the answer and wakes whoever waits
// for it.
class ATL_NO_VTABLE CBareDevice : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                  public ATL::IDispatchImpl<IFdtCommunicationEvents> {
 public:
  BEGIN_COM_MAP(CBareDevice)
    COM_INTERFACE_ENTRY(IFdtCommunicationEvents)
  END_COM_MAP()
  STDMETHOD(OnAbort)(BSTR) override { return S_OK; }
  STDMETHOD(OnConnectResponse)(BSTR invokeId, BSTR response) override { return Keep(invokeId, response); }
  STDMETHOD(OnDisconnectResponse)(BSTR invokeId, BSTR response) override { return Keep(invokeId, response); }
  STDMETHOD(OnTransactionResponse)(BSTR invokeId, BSTR response) override { return Keep(invokeId, response); }

  // The answer to the request of that invoke id; "" when none came in 10 s.
  std::wstring Await(BSTR invokeId) {
    std::unique_lock<std::mutex> g(m_lock);
    const std::wstring id(invokeId, SysStringLen(invokeId));
    if (!m_changed.wait_for(g, std::chrono::seconds(10), [&] { return m_invokeId == id; })) return L"";
    m_invokeId.clear();
    return std::move(m_response);
  }

 private:
  HRESULT Keep(BSTR invokeId, BSTR response) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_invokeId.assign(invokeId, SysStringLen(invokeId));
      m_response.assign(response, SysStringLen(response));
    }
    m_changed.notify_all();
    return S_OK;
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::wstring m_invokeId;
  std::wstring m_response;
};

// One request of the bare device, sent from this thread, to its answer.
std::wstring BareRequest(IFdtCommunication* pComm, CBareDevice* pDevice, BSTR invokeId, BSTR document,
                         bool bConnect = false) {
  VARIANT_BOOL vbAccepted = VARIANT_FALSE;
  HRESULT hRes = bConnect ? pComm->ConnectRequest(pDevice, invokeId, CComBSTR(QXFDT_PROTOCOL_FF_H1_TEXT), document,
                                                  &vbAccepted)
                          : pComm->TransactionRequest(invokeId, document, &vbAccepted);
  if (hRes != S_OK || !vbAccepted) return L"";
  return pDevice->Await(invokeId);
}

void BM_FdtReadBareDevice(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    CWorld world(false);
    ATL::CComObject<CBareDevice>* pDevice = nullptr;
    ATL::CComObject<CBareDevice>::CreateInstance(&pDevice);
    CComPtr<IFdtCommunicationEvents> spDevice(pDevice);
    std::wstring fmsRef;
    if (world.ok()) {
      IFdtCommunication* pComm = world.Communication();
      const std::wstring commRef = CommReferenceOf(qx::WideToUtf8(BareRequest(
          pComm, pDevice, CComBSTR(NewInvokeId().c_str()), CComBSTR(ConnectDocument().c_str()), true)));
      if (!commRef.empty())
        fmsRef = CommReferenceOf(qx::WideToUtf8(BareRequest(pComm, pDevice, CComBSTR(NewInvokeId().c_str()),
                                                            CComBSTR(InitiateDocument(commRef).c_str()))));
    }
    if (!world.ok() || fmsRef.empty()) {
      state.SkipWithError(world.ok() ? "no association" : world.error().c_str());
    } else {
      // The reader's own work is kept small: the document is made once and
      // the invoke ids beforehand.
      IFdtCommunication* pComm = world.Communication();
      const CComBSTR bsRead(ReadDocument(fmsRef).c_str());
      std::vector<CComBSTR> invokeIds(64);
      for (CComBSTR& bsId : invokeIds) CreateInvokeId(&bsId);
      bool bFailed = false;
      size_t nReads = 0;
      const double dCpu = ProcessCpuSeconds();
      const double dSwitches = ProcessSwitches();
      for (auto _ : state) {
        const std::wstring response = BareRequest(pComm, pDevice, invokeIds[nReads % invokeIds.size()], bsRead);
        if (response.find(L"byteArray=\"1234\"") == std::wstring::npos) bFailed = true;
        ++nReads;
      }
      const double dCpuPerRead = (ProcessCpuSeconds() - dCpu) / static_cast<double>(nReads ? nReads : 1);
      const double dSwitchesPerRead = (ProcessSwitches() - dSwitches) / static_cast<double>(nReads ? nReads : 1);
      if (bFailed) state.SkipWithError("a read was not answered");
      state.SetItemsProcessed(static_cast<int64_t>(nReads));
      state.counters["cpu_us_per_tx"] = dCpuPerRead * 1e6;
      state.counters["switches_per_tx"] = dSwitchesPerRead;
    }
  }
  CoUninitialize();
}
BENCHMARK(BM_FdtReadBareDevice)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// The baseline: the same read through the interface layer on an
// association of its own, eight times an iteration for the eight devices.
void InterfaceReads(benchmark::State& state, size_t nReads, bool bH1Timing) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    CWorld world(bH1Timing);
    CFFH1Interface& itf = world.Channel()->Interface();
    const BYTE byCR = world.ok() ? itf.NewCrNumber() : 255;
    if (!world.ok() || byCR == 255 || !itf.FasConnect(byCR, 0x20, 20, qxff::kConnectParameter)) {
      state.SkipWithError(world.ok() ? "no association" : world.error().c_str());
    } else {
      std::vector<double> latencies;
      for (auto _ : state) {
        for (size_t i = 0; i < nReads; ++i) {
          BYTE data[qxff::kMaxPdu];
          BYTE byLength = 0;
          const auto start = std::chrono::steady_clock::now();
          if (!itf.FasRead(byCR, 403, &byLength, data)) state.SkipWithError("a read was not answered");
          latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                  .count());
        }
      }
      std::sort(latencies.begin(), latencies.end());
      if (!latencies.empty()) state.counters["median_ms"] = latencies[latencies.size() / 2];
      itf.FasDisconnect(byCR);
      state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nReads));
    }
  }
  CoUninitialize();
}

void BM_InterfaceReadOne(benchmark::State& state) { InterfaceReads(state, 1, false); }
BENCHMARK(BM_InterfaceReadOne)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

void BM_InterfaceReadEight(benchmark::State& state) { InterfaceReads(state, 8, false); }
BENCHMARK(BM_InterfaceReadEight)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// ---- latency under the H1 timing model ----------------------------------------------------------

// The wire time of one read of STRATEGY: request A1 02 index, reply 22 xx xx.
double ReadWireMs() {
  qxsim::Frame command{};
  command[0] = 0x2C;
  command[3] = 4;
  qxsim::Frame reply{};
  reply[0] = 0xAC;
  reply[3] = 3;
  return std::chrono::duration<double, std::milli>(qxsim::ExchangeWireTime(command, reply)).count();
}

void BM_FdtReadH1Timing(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    CWorld world(true);
    world.AddDevice();
    if (!world.ok()) {
      state.SkipWithError(world.error().c_str());
    } else {
      std::vector<double> latencies;
      for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!world.Read(0)) state.SkipWithError("a read was not answered");
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (latencies.size() % 512 == 0) world.ClearLog();
      }
      std::sort(latencies.begin(), latencies.end());
      const double dWire = ReadWireMs();
      const double dMedian = latencies.empty() ? 0 : latencies[latencies.size() / 2];
      state.counters["median_ms"] = dMedian;
      state.counters["wire_ms"] = dWire;
      state.counters["above_wire_ms"] = dMedian - dWire;
    }
  }
  CoUninitialize();
}
BENCHMARK(BM_FdtReadH1Timing)->UseRealTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_InterfaceReadH1Timing(benchmark::State& state) { InterfaceReads(state, 1, true); }
BENCHMARK(BM_InterfaceReadH1Timing)->UseRealTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_FdtReadOneDevice", "BM_InterfaceReadOne"},
                              {"BM_FdtReadBareDevice", "BM_InterfaceReadOne"},
                              {"BM_FdtReadEightDevices", "BM_InterfaceReadEight"},
                              {"BM_FdtReadH1Timing", "BM_InterfaceReadH1Timing"});
