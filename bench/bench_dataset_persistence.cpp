// The DTM's data set with its parameters and its one FF H1 channel: saved
// into a memory stream and loaded back (a load makes the channel anew),
// beside a memcpy of the same bytes (the floor) and beside the parameter
// handler's own save and load of the DTM's parameter block, so that the
// DTM's share of the time is visible.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "FFH1Channel.h"
#include "baseline_ratio.h"
#include "qxFFvovaDir.h"
#include "support/channel_collection.h"
#include "support/temp_folder.h"

namespace {

struct SWorld {
  qxtest::TempRegistry registry{"qxbench-dataset"};
  CComPtr<IUnknown> factory;
  CComPtr<IqxFdtBaseDTM> base;
  CqxFFvovaDir* dtm = nullptr;
  std::vector<BYTE> bytes;  // the saved data set
  bool ok = false;

  SWorld() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD cookie = 0;
    if (qxtest::RegisterChannelCollection() != S_OK ||
        FAILED(CFFH1Channel::_ClassFactoryCreatorClass::CreateInstance(
            reinterpret_cast<void*>(&CFFH1Channel::_CreatorClass::CreateInstance), __uuidof(IUnknown),
            reinterpret_cast<void**>(&factory))) ||
        FAILED(CoRegisterClassObject(CLSID_FFH1Channel, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)) ||
        FAILED(CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                           reinterpret_cast<void**>(&base))))
      return;
    dtm = static_cast<CqxFFvovaDir*>(base.p);
    VARIANT_BOOL vbOk = VARIANT_FALSE;
    if (FAILED(dtm->InitNewDtm(&vbOk)) || !vbOk) return;
    dtm->m_bsDeviceType = L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"/>";
    dtm->SetParameterValue(CComVariant(QXFDT_PARID_TAG, VT_UI4), CComVariant(L"Tank 7"));
    CComPtr<IStream> stream = Save();
    if (!stream) return;
    STATSTG st = {};
    stream->Stat(&st, STATFLAG_NONAME);
    bytes.resize(static_cast<size_t>(st.cbSize.QuadPart));
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    ok = !bytes.empty();
  }
  CComPtr<IStream> Save() {
    CComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    VARIANT_BOOL vbSaved = VARIANT_FALSE;
    if (FAILED(dtm->SaveDtm(stream, &vbSaved)) || !vbSaved) stream.Release();
    return stream;
  }
  CComPtr<IStream> Saved() {
    CComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
  }
};

SWorld& World() {
  static SWorld* world = new SWorld;  // lives to the end of the run
  return *world;
}

void Rewind(IStream* pStream) {
  LARGE_INTEGER zero = {};
  pStream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

void BM_SaveDataSet(benchmark::State& state) {
  SWorld& w = World();
  if (!w.ok) return state.SkipWithError("no DTM");
  for (auto _ : state) {
    CComPtr<IStream> stream = w.Save();
    if (!stream) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.bytes.size()));
}
BENCHMARK(BM_SaveDataSet);

void BM_LoadDataSet(benchmark::State& state) {
  SWorld& w = World();
  if (!w.ok) return state.SkipWithError("no DTM");
  CComPtr<IStream> stream = w.Saved();
  for (auto _ : state) {
    Rewind(stream);
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    if (FAILED(w.dtm->LoadDtm(stream, &vbLoaded)) || !vbLoaded) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.bytes.size()));
}
BENCHMARK(BM_LoadDataSet);

void BM_MemcpyDataSet(benchmark::State& state) {
  SWorld& w = World();
  if (!w.ok) return state.SkipWithError("no DTM");
  std::vector<BYTE> copy(w.bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), w.bytes.data(), w.bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.bytes.size()));
}
BENCHMARK(BM_MemcpyDataSet);

void BM_SaveDtmParameters(benchmark::State& state) {
  SWorld& w = World();
  if (!w.ok) return state.SkipWithError("no DTM");
  for (auto _ : state) {
    CComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    VARIANT_BOOL vbSaved = VARIANT_FALSE;
    if (FAILED(w.dtm->SaveParameterHandler(stream, &vbSaved))) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveDtmParameters);

void BM_LoadDtmParameters(benchmark::State& state) {
  SWorld& w = World();
  if (!w.ok) return state.SkipWithError("no DTM");
  CComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  VARIANT_BOOL vbDone = VARIANT_FALSE;
  w.dtm->SaveParameterHandler(stream, &vbDone);
  for (auto _ : state) {
    Rewind(stream);
    if (FAILED(w.dtm->LoadParameterHandler(stream, &vbDone))) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadDtmParameters);

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_SaveDataSet", "BM_MemcpyDataSet"}, {"BM_LoadDataSet", "BM_MemcpyDataSet"},
                              {"BM_SaveDataSet", "BM_SaveDtmParameters"}, {"BM_LoadDataSet", "BM_LoadDtmParameters"});
