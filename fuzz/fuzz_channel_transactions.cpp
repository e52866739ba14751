// The replies to a device DTM's transactions are outside input. The
// channel's request executors run an initiate, reads (with and without
// subindex), a write, GetOD, SM identify and an FMS abort against the
// simulated segment; its interface is bound to a driver of this target's
// own, which hands each command to the simulator and passes its replies on
// after the input changed them (a byte set, the status or length replaced,
// the reply dropped or sent twice). Every transaction must give a
// well-formed answer document, and nothing may stay pending.
#include "sim/DirectFace.h"
#include "sim/SegmentFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FFH1Channel.h"
#include "fuzz_harness.h"
#include "fuzz_interface_driver.h"
#include "qxFDT_FFH1_ResponseInfo.h"

namespace {

using qxfuzz::Check;

const char kSegment[] =
    "interface serial=1000001 list-self=no\n"
    "station address=20 tag=\"PT-101\" id=\"00ABCD0001-PT-0000000101\" vfd-tag=\"PT-101 FBAP\"\n"
    "  block resource tag=\"PT-101 RB\"\n"
    "  block ai tag=\"PT-101 AI\" value=1.25\n";
const wchar_t kCommRef[] = L"00000000-0000-4000-8000-000000000001";

qxfuzz::SInput g_input;
std::unique_ptr<qxsim::DirectFace> g_face;
CFFH1Interface* g_interface = nullptr;

// Control byte of each reply: bit 0 drop it; bit 1 set byte [next] to
// [next]; bit 2 status from the input; bit 3 length byte (3) from the
// input; bit 4 send it twice.
int32_t Write(int32_t, const uint8_t* command) {
  qxsim::Frame frame;
  std::memcpy(frame.data(), command, frame.size());
  if (g_face->WriteCommand(frame.data()) != 0) return QXFF_FAILURE;
  qxsim::Frame report;
  while (g_face->ReadReport(report.data()) == 0) {
    const uint8_t control = g_input.Byte();
    if (control & 0x01) continue;
    if (control & 0x02) {
      const uint8_t at = g_input.Byte();
      report[at] = g_input.Byte();
    }
    if (control & 0x04) report[1] = g_input.Byte();
    if (control & 0x08) report[3] = g_input.Byte();
    if (report[0] == 0x46) continue;  // no identify thread here
    g_interface->HandleReport(report.data());
    if (control & 0x10) g_interface->HandleReport(report.data());
  }
  return QXFF_OK;
}

struct SWorld {
  CComPtr<IUnknown> spChannel;
  CFFH1Channel* pChannel = nullptr;
};

SWorld& World() {
  static SWorld* s_world = [] {
    qxfuzz::UseEmptyRegistry("/tmp/qxfuzz-transactions-XXXXXX");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto* world = new SWorld;
    ATL::CComObject<CFFH1Channel>* pChannel = nullptr;
    ATL::CComObject<CFFH1Channel>::CreateInstance(&pChannel);
    world->spChannel = static_cast<IqxFdtBaseChannel*>(pChannel);
    world->pChannel = pChannel;
    return world;
  }();
  return *s_world;
}

// A transaction record of that kind; the caller fills its struct.
template <class TStruct>
TStruct* MakeRequest(FFH1TransactRequestInfo& request, DWORD dwKind, BSTR bsCommRef,
                     CFFH1ChannelConnection* pConnection) {
  request.m_dwTransactType = dwKind;
  request.m_bsCommReference = bsCommRef;
  request.m_pConnection = pConnection;
  Check(SUCCEEDED(request.InitReqStructForType()));
  return dynamic_cast<TStruct*>(request.m_pReqStruct);
}

// Runs the transaction; its answer must be a whole document.
void Run(CFFH1Channel* pChannel, FFH1TransactRequestInfo& request, std::wstring* pFmsRef = nullptr) {
  CComBSTR bsResponse;
  Check(pChannel->ExecuteTransact(reqTRANSACTION, &request, &bsResponse) == S_OK);
  const std::wstring text(bsResponse.m_str, bsResponse.Length());
  Check(qxfuzz::ParseDocument(text) != nullptr);
  request.m_pConnection = nullptr;
  if (!pFmsRef) return;
  const size_t at = text.find(L"<fms:FmsInitiateResponse");
  if (at == std::wstring::npos) return;
  const std::wstring key = L"communicationReference=\"";
  const size_t from = text.find(key, at);
  if (from == std::wstring::npos) return;
  const size_t end = text.find(L'"', from + key.size());
  *pFmsRef = text.substr(from + key.size(), end - from - key.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  SWorld& world = World();
  CFFH1Channel* pChannel = world.pChannel;
  CFFH1Interface& itf = pChannel->Interface();
  // A new simulated segment for each input (the input's writes change its
  // stations), made from the text parsed once.
  static const qxsim::SegmentParseResult s_parsed = qxsim::ParseSegment(kSegment);
  Check(s_parsed.ok());
  std::string error;
  g_face = qxsim::DirectFace::FromSegment(s_parsed.segment, &error);
  Check(g_face != nullptr);
  g_interface = &itf;
  g_input = qxfuzz::SInput{data, size, 0};
  qxfuzz::BindFakeDriver(itf, Write);
  SFFH1Timings& timings = itf.m_Timings;
  timings.dwFmsRetryPause = 0;
  timings.dwVfdSearchPause = 0;
  timings.dwReleasePause = 0;
  int32_t nError = 0;
  itf.OpenDevice("qxFF USB: 1", &nError);
  itf.SetLinkParameters(CqxFF_BusParameter());
  // The station as the identify thread lists it, its VFD from the input's
  // first byte (found, or looked up through the management VFD).
  const bool bListed = g_input.Byte() & 1;
  itf.WithLiveList([&](std::list<SSlaveProp>& live) {
    SSlaveProp prop;
    prop.byNodeAddress = 20;
    prop.bsPdTag = L"PT-101";
    prop.bsDeviceID = L"00ABCD0001-PT-0000000101";
    if (bListed) prop.vecVfds.push_back({CComBSTR(L"PT-101 FBAP"), static_cast<WORD>((20 << 8) | 0x20)});
    live.push_back(std::move(prop));
    return 0;
  });

  auto* pConnection = new CFFH1ChannelConnection;
  pConnection->m_bsCommReference = kCommRef;
  CComBSTR bsCommRef(kCommRef);
  std::wstring fmsRef;
  {
    FFH1TransactRequestInfo request;
    auto* p = MakeRequest<SqxFDT_FF_FmsInitiateRequest>(request, ttFMS_INITIATE_REQUEST, bsCommRef, pConnection);
    p->m_sDataLinkAddress.m_wNodeId = 20;
    p->m_sVfdTag.m_bsVfdTag = L"PT-101 FBAP";
    Run(pChannel, request, &fmsRef);
  }
  CComBSTR bsFmsRef(fmsRef.empty() ? L"00000000-0000-4000-8000-000000000002" : fmsRef.c_str());
  for (int nSubindex = -1; nSubindex <= 1; ++nSubindex) {
    FFH1TransactRequestInfo request;
    auto* p = MakeRequest<SqxFDT_FF_FmsReadRequest>(request, ttFMS_READ_REQUEST, bsFmsRef, pConnection);
    p->m_sAccessSpecificationVar.m_sIndex.m_dwIndex = 400 + g_input.Byte() % 8;
    p->m_bValidSubIndex = nSubindex >= 0;
    p->m_sSubIndex.m_dwSubIndex = static_cast<DWORD>(nSubindex);
    Run(pChannel, request);
  }
  {
    FFH1TransactRequestInfo request;
    auto* p = MakeRequest<SqxFDT_FF_FmsWriteRequest>(request, ttFMS_WRITE_REQUEST, bsFmsRef, pConnection);
    p->m_sAccessSpecificationVar.m_sIndex.m_dwIndex = 403;
    p->m_bsCommunicationData = L"1234";
    Run(pChannel, request);
  }
  {
    FFH1TransactRequestInfo request;
    auto* p = MakeRequest<SqxFDT_FF_FmsGetOdRequest>(request, ttFMS_GET_OD_REQUEST, bsFmsRef, pConnection);
    p->m_sAccessSpecificationOd.m_bValidIndex = true;
    p->m_sAccessSpecificationOd.m_sIndex.m_dwIndex = g_input.Byte() % 2 ? 0 : 403;
    Run(pChannel, request);
  }
  {
    FFH1TransactRequestInfo request;
    auto* p = MakeRequest<SqxFDT_FFH1_SmIdentifyRequest>(request, ttSM_IDENTIFY_REQUEST, bsCommRef, pConnection);
    p->m_sDataLinkAddress.m_wNodeId = 20;
    Run(pChannel, request);
  }
  {
    FFH1TransactRequestInfo request;
    MakeRequest<SqxFDT_FF_FmsAbortRequest>(request, ttFMS_ABORT_REQUEST, bsFmsRef, pConnection);
    Run(pChannel, request);
  }
  pChannel->DropFmsConnections(pConnection);
  Check(itf.PendingCount() == 0);
  Check(pChannel->FmsConnectionCount() == 0);
  Check(itf.CrNumbersInUse() == 0);
  pConnection->Release();
  itf.CloseDevice();
  itf.ClearLiveList();
  itf.ResetCrNumbers();
  g_interface = nullptr;
  g_face.reset();
  return 0;
}
