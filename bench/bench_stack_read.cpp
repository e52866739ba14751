// One FMS read of a block parameter through the whole stack: a device DTM's
// request document to the DTM's channel (the DTM created by its CLSID and
// taken online by the frame's steps of qxff-frame), the channel's worker,
// the driver library qxFFdrv loaded by name, the simulated USB interface
// under our WinUSB, and the response document back to the device's
// callback. Beside it, its baseline: the bare round trip of the same
// interface frames (FMS request, FMS response) through the driver library
// alone, on an association of its own.
//
// Goal: the stack adds at most one report-poll period (10 ms) over the bare
// round trip, and under 1 ms of CPU a read (cpu_us_per_read counts the
// process's CPU time, the simulated interface's included, on both sides).
// The same pair runs under the H1 timing model, beside the wire time of
// the read's two frames (median_ms, wire_ms, above_wire_ms).
#include "sim/H1Timing.h"
#include "sim/InterfaceCore.h"
#include "sim/SegmentFile.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "FFH1Channel.h"
#include "FFH1Frames.h"
#include "FrameSession.h"
#include "baseline_ratio.h"
#include "bench_fdt_documents.h"
#include "qxFFdrv.h"
#include "qxFFvovaDir.h"
#include "simusb/SimUsbControl.h"
#include "support/build_paths.h"
#include "support/held_channel.h"
#include "support/temp_folder.h"
#include "support/test_bin.h"

namespace {

using qxbench::CommReferenceOf;
using qxbench::NewInvokeId;
using qxbench::ProcessCpuSeconds;
const wchar_t* const kHead = qxbench::kFFH1DocumentHead;

// PT-101's resource block holds 0x1234 in STRATEGY (index 303).
std::string Segment(const std::string& serial, bool bH1Timing) {
  return "interface serial=" + serial + " list-self=no" + (bH1Timing ? " h1-timing=yes" : "") +
         "\n"
         "station address=20 tag=\"PT-101\" id=\"00ABCD0001-PT-0000000101\" vfd-tag=\"PT-101 FBAP\"\n"
         "  block resource tag=\"PT-101 RB\"\n"
         "  param index=3 hex=1234\n"
         "  block ai tag=\"PT-101 AI\" value=1.25\n";
}
const WORD kIndex = 303;

std::string UniqueSerial(int n) { return std::to_string(getpid()) + std::to_string(n); }

// The simulated USB stack in this process, and one interface on it.
class CPlugged {
 public:
  CPlugged(const std::string& serial, bool bH1Timing) : m_serial(serial) {
    setenv("QXFF_USB_BACKEND", (qxtest::ProgramFolder() + "/libqxsimusb.so").c_str(), 1);
    setenv("QXFF_SIMUSB_SEGMENT", "none", 1);
    m_bPlugged = QxSimUsb_Plug(serial.c_str(), QXFF_USB_DEFAULT_VID, QXFF_USB_DEFAULT_PID,
                               Segment(serial, bH1Timing).c_str()) == 0;
  }
  ~CPlugged() { QxSimUsb_Unplug(m_serial.c_str()); }
  bool ok() const { return m_bPlugged; }
  std::string name() const { return "qxFF USB: " + m_serial; }

 private:
  std::string m_serial;
  bool m_bPlugged = false;
};

// The DTM online on the interface, through the frame's own steps, and one
// device DTM connected with its association to PT-101's VFD.
class CStack {
 public:
  explicit CStack(bool bH1Timing) : m_plugged(UniqueSerial(bH1Timing ? 2 : 1), bH1Timing) {
    if (!m_plugged.ok()) {
      m_error = "cannot plug the simulated interface";
      return;
    }
    qxffframe::SOptions options;
    options.moduleFolder = qxtest::ProgramFolder();
    options.schemaFolder = qxtest::SourceDir() + "/tests/schemas";
    options.translationFolder = qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION";
    options.interfaceName = m_plugged.name();
    options.dataSetFile = m_folder.Path("bench.dataset");
    options.stepTimeoutMs = 20000;
    m_null = std::fopen("/dev/null", "w");
    if (FAILED(qxtest::RegisterFFH1ChannelClass(&m_channelFactory, &m_channelCookie)) ||
        FAILED(CqxFFvovaDir::_ClassFactoryCreatorClass::CreateInstance(
            reinterpret_cast<void*>(&CqxFFvovaDir::_CreatorClass::CreateInstance), __uuidof(IUnknown),
            reinterpret_cast<void**>(&m_dtmFactory))) ||
        FAILED(CoRegisterClassObject(CLSID_qxFFvovaDir, m_dtmFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &m_dtmCookie))) {
      m_error = "cannot register the classes";
      return;
    }
    m_session = std::make_unique<qxffframe::CFrameSession>(options, m_null);
    m_session->onConfigured = [](IUnknown* pDtm) {
      if (CFFH1Channel* pChannel = qxtest::HeldFFH1Channel(pDtm)) pChannel->Interface().m_Timings.dwStartupStep = 0;
    };
    if (!m_session->RegisterModule() || !m_session->CreateDtm() || !m_session->SetInterface() ||
        !m_session->GoOnline() || !m_session->ReadLiveList()) {
      m_error = "the DTM does not go online: " + m_session->Error();
      return;
    }
    CFFH1Channel* pChannel = qxtest::HeldFFH1Channel(m_session->Dtm());
    if (!pChannel) {
      m_error = "no channel";
      return;
    }
    pChannel->QueryInterface(__uuidof(IFdtCommunication), reinterpret_cast<void**>(&m_spCommunication));
    m_device = std::make_unique<qxframe::CStandInDevice>(m_session->Frame().SharedLog());
    std::wstring invokeId = NewInvokeId();
    m_device->Connect(m_spCommunication, invokeId, QXFDT_PROTOCOL_FF_H1_TEXT,
                      kHead + std::wstring(L"<ConnectRequest fdt:systemTag=\"bench\" />\n</FDT>"));
    m_commRef = CommReferenceOf(Response(invokeId, "OnConnectResponse"));
    invokeId = NewInvokeId();
    m_device->Transact(m_spCommunication, invokeId,
                       kHead + (L"<fms:FmsInitiateRequest connectOption=\"FBAPConnect\" "
                                L"fftypes:communicationReference=\"" +
                                m_commRef +
                                L"\" fdt:tag=\"x\"><fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" "
                                L"selector=\"0\" /><fftypes:VfdTag vfdTag=\"PT-101 FBAP\" />"
                                L"</fms:FmsInitiateRequest>\n</FDT>"));
    m_fmsRef = CommReferenceOf(Response(invokeId, "OnTransactionResponse"));
    if (m_commRef.empty() || m_fmsRef.empty()) m_error = "no association";
    m_readDocument = kHead + (L"<fms:FmsReadRequest fftypes:communicationReference=\"" + m_fmsRef +
                              L"\"><fms:AccessSpecificationVar><fftypes:Index fdt:index=\"" +
                              std::to_wstring(kIndex) + L"\" /></fms:AccessSpecificationVar></fms:FmsReadRequest>\n</FDT>");
  }
  ~CStack() {
    m_spCommunication.Release();
    if (m_session) m_session->Shutdown();
    m_device.reset();
    m_session.reset();
    if (m_dtmCookie) CoRevokeClassObject(m_dtmCookie);
    if (m_channelCookie) CoRevokeClassObject(m_channelCookie);
    if (m_null) std::fclose(m_null);
  }
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }

  // One read, from the request document to the response document.
  bool Read() {
    const std::wstring invokeId = NewInvokeId();
    m_device->Transact(m_spCommunication, invokeId, m_readDocument);
    const bool bRead = Response(invokeId, "OnTransactionResponse").find("byteArray=\"1234\"") != std::string::npos;
    if (++m_nReads % 256 == 0) m_session->Log().Clear();
    return bRead;
  }

 private:
  std::string Response(const std::wstring& invokeId, const std::string& what) {
    const std::string id = qx::WideToUtf8(invokeId) + "|";
    qxframe::SCallEntry entry;
    if (!m_session->Log().WaitFor(
            [&](const qxframe::SCallEntry& e) {
              return (e.what == "IFdtCommunicationEvents::" + what ||
                      e.what == "IFdtCommunicationEvents2::" + what + "2") &&
                     e.args.rfind(id, 0) == 0;
            },
            10000, &entry))
      return "";
    return entry.args.substr(id.size());
  }

  qxtest::TempRegistry m_registry{"qxbench-stack"};
  qxtest::TempFolder m_folder{"qxbench-stack"};
  CPlugged m_plugged;
  std::string m_error;
  FILE* m_null = nullptr;
  CComPtr<IUnknown> m_channelFactory, m_dtmFactory;
  DWORD m_channelCookie = 0, m_dtmCookie = 0;
  std::unique_ptr<qxffframe::CFrameSession> m_session;
  std::unique_ptr<qxframe::CStandInDevice> m_device;
  CComPtr<IFdtCommunication> m_spCommunication;
  std::wstring m_commRef, m_fmsRef, m_readDocument;
  unsigned m_nReads = 0;
};

// The driver library alone: the interface opened, the link parameters sent,
// an association of its own; a read writes the FMS request frame and polls
// for its response frame.
class CBare {
 public:
  explicit CBare(bool bH1Timing) : m_plugged(UniqueSerial(bH1Timing ? 4 : 3), bH1Timing) {
    if (!m_plugged.ok()) {
      m_error = "cannot plug the simulated interface";
      return;
    }
    int32_t nError = 0;
    m_handle = qxFF_OpenDevice(m_plugged.name().c_str(), &nError);
    if (!m_handle) {
      m_error = "open failed with " + std::to_string(nError);
      return;
    }
    BYTE frame[qxff::kFrameSize];
    CqxFF_BusParameter bus;
    bus.FillLinkParameters(frame);
    if (!Exchange(frame, qxff::Confirmation(qxff::kSetLinkParameters))) {
      m_error = "no link-parameter confirmation";
      return;
    }
    // The station is on the link once the interface announced it.
    for (int i = 0; i < 100; ++i) {
      BuildFasConnect(frame, 0, 0x20, 20, qxff::kConnectParameter);
      if (Exchange(frame, qxff::Confirmation(qxff::kFmsConnect)) && m_report[1] == 0) break;
      Sleep(20);
    }
    if (m_report[0] != qxff::Confirmation(qxff::kFmsConnect) || m_report[1] != 0) {
      m_error = "no association";
      return;
    }
    BYTE pdu[qxff::kMaxPdu];
    const size_t nPdu = BuildReadPdu(pdu, kIndex);
    BuildFmsRequest(m_read, 0, pdu, nPdu);
  }
  ~CBare() {
    if (m_handle) qxFF_CloseDevice(m_handle);
  }
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  bool Read() { return Exchange(m_read, qxff::Confirmation(qxff::kFmsRequest)) && m_report[1] == 0; }

 private:
  // Writes the frame and polls (at most 10 s) for the report with the code.
  bool Exchange(const BYTE* frame, BYTE byCode) {
    if (qxFF_WriteCommand(m_handle, frame) != QXFF_OK) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const int32_t r = qxFF_ReadReport(m_handle, m_report);
      if (r == QXFF_OK && m_report[0] == byCode) return true;
      if (r != QXFF_OK && r != QXFF_NO_REPORT) return false;
      if (r == QXFF_NO_REPORT) Sleep(0);
    }
    return false;
  }

  CPlugged m_plugged;
  std::string m_error;
  int32_t m_handle = 0;
  BYTE m_read[qxff::kFrameSize] = {};
  BYTE m_report[QXFF_FRAME_SIZE] = {};
};

// The wire time of one read of STRATEGY as the simulated interface counts
// it: the same segment in a core of its own, the read's request frame and
// the reply frame that core sends for it (the tagged value), both timed by
// the timing model. Zero when the core gives no reply.
double ReadWireMs() {
  static const double dWireMs = [] {
    qxsim::SegmentParseResult parsed = qxsim::ParseSegment(Segment("1", true));
    std::string error;
    auto core = parsed.ok() ? qxsim::InterfaceCore::Create(std::move(parsed.segment), &error) : nullptr;
    if (!core) return 0.0;
    qxsim::Frame command{}, reply{};
    bool bAnswered = false;
    core->SetReplyHook([&](const qxsim::Frame& sent, qxsim::Frame& answer) {
      if (sent[0] != qxsim::kFmsRequest || answer[1] != qxsim::kStatusOk) return;
      reply = answer;
      bAnswered = true;
    });
    qxsim::SimTime now(0);
    auto submit = [&](const BYTE* frame) {
      std::copy(frame, frame + qxff::kFrameSize, command.begin());
      core->Submit(command, now);
      now += std::chrono::seconds(1);  // past every answer and the station's arrival
      for (qxsim::Frame report; core->TakeReport(now, report) == qxsim::kDriverOk;) {
      }
    };
    BYTE frame[qxff::kFrameSize];
    CqxFF_BusParameter bus;
    bus.FillLinkParameters(frame);
    submit(frame);
    BuildFasConnect(frame, 0, 0x20, 20, qxff::kConnectParameter);
    submit(frame);
    BYTE pdu[qxff::kMaxPdu];
    BuildFmsRequest(frame, 0, pdu, BuildReadPdu(pdu, kIndex));
    submit(frame);
    if (!bAnswered) return 0.0;
    return std::chrono::duration<double, std::milli>(qxsim::ExchangeWireTime(command, reply)).count();
  }();
  return dWireMs;
}

template <class World>
void Reads(benchmark::State& state, bool bH1Timing) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    World world(bH1Timing);
    if (!world.ok()) {
      state.SkipWithError(world.error().c_str());
    } else {
      std::vector<double> latencies;
      const double dCpu = ProcessCpuSeconds();
      for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!world.Read()) {
          state.SkipWithError("a read was not answered");
          break;
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      const double dIterations = static_cast<double>(state.iterations() ? state.iterations() : 1);
      state.counters["cpu_us_per_read"] = (ProcessCpuSeconds() - dCpu) / dIterations * 1e6;
      std::sort(latencies.begin(), latencies.end());
      const double dMedian = latencies.empty() ? 0 : latencies[latencies.size() / 2];
      state.counters["median_ms"] = dMedian;
      if (bH1Timing) {
        state.counters["wire_ms"] = ReadWireMs();
        state.counters["above_wire_ms"] = dMedian - ReadWireMs();
      }
    }
  }
  CoUninitialize();
}

void BM_StackRead(benchmark::State& state) { Reads<CStack>(state, false); }
BENCHMARK(BM_StackRead)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

void BM_DriverRoundTrip(benchmark::State& state) { Reads<CBare>(state, false); }
BENCHMARK(BM_DriverRoundTrip)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

void BM_StackReadH1Timing(benchmark::State& state) { Reads<CStack>(state, true); }
BENCHMARK(BM_StackReadH1Timing)->UseRealTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_DriverRoundTripH1Timing(benchmark::State& state) { Reads<CBare>(state, true); }
BENCHMARK(BM_DriverRoundTripH1Timing)->UseRealTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_StackRead", "BM_DriverRoundTrip"},
                              {"BM_StackReadH1Timing", "BM_DriverRoundTripH1Timing"});
