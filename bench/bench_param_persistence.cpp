// The parameter table through the data set and the PARAMETERS document, for
// tables of 100, 1,000 and 10,000 parameters: the time must grow linearly
// with the table (each benchmark reports its fitted complexity).
//
// Baselines beside them: the bare variant stream of the same values (the
// floor of save and load), and selecting each parameter's element with its
// own XPath query, which is what reading the document costs when it looks
// every id up in the whole document.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/param_owner_minimal.h"

namespace {

using qxminimal::MinimalOwnerPtr;

struct SComApartment {
  SComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
};

MinimalOwnerPtr TableOf(DWORD dwCount) {
  static SComApartment apartment;
  MinimalOwnerPtr owner = qxminimal::MakeMinimalDtmOwner();
  owner->m_bPersistRanges = true;
  owner->m_bPersistPrivateProps = true;
  qxminimal::DefineNumberedParameters(owner, dwCount);
  return owner;
}

CComPtr<IStream> NewStream() {
  CComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  return stream;
}

void Rewind(IStream* pStream) {
  LARGE_INTEGER zero{};
  pStream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_SaveParameterHandler(benchmark::State& state) {
  MinimalOwnerPtr owner = TableOf(static_cast<DWORD>(state.range(0)));
  VARIANT_BOOL success = VARIANT_FALSE;
  for (auto _ : state) {
    CComPtr<IStream> stream = NewStream();
    if (FAILED(owner->Handler4()->SaveParameterHandler(stream, &success))) state.SkipWithError("save failed");
  }
  Finish(state);
}
BENCHMARK(BM_SaveParameterHandler)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

void BM_LoadParameterHandler(benchmark::State& state) {
  MinimalOwnerPtr owner = TableOf(static_cast<DWORD>(state.range(0)));
  CComPtr<IStream> stream = NewStream();
  VARIANT_BOOL success = VARIANT_FALSE;
  owner->Handler4()->SaveParameterHandler(stream, &success);
  for (auto _ : state) {
    Rewind(stream);
    if (FAILED(owner->Handler4()->LoadParameterHandler(stream, &success))) state.SkipWithError("load failed");
  }
  Finish(state);
}
BENCHMARK(BM_LoadParameterHandler)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

// The floor of both: the values alone through the variant stream.
void BM_VariantStreamOfTheValues(benchmark::State& state) {
  MinimalOwnerPtr owner = TableOf(static_cast<DWORD>(state.range(0)));
  std::vector<CComVariant> values;
  for (LONG i = 0; i < state.range(0); ++i) {
    ParInfo info;
    owner->Item(i, &info);
    values.emplace_back(info.m_vValue);
  }
  for (auto _ : state) {
    CComPtr<IStream> stream = NewStream();
    for (const CComVariant& v : values) SaveVariantToStream(stream, v);
    Rewind(stream);
    for (size_t i = 0; i < values.size(); ++i) {
      CComVariant back;
      LoadVariantFromStream(stream, &back);
    }
  }
  Finish(state);
}
BENCHMARK(BM_VariantStreamOfTheValues)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

void BM_PutParamValuesToXML(benchmark::State& state) {
  MinimalOwnerPtr owner = TableOf(static_cast<DWORD>(state.range(0)));
  for (auto _ : state) {
    CComBSTR xml;
    if (FAILED(owner->PutParamValuesToXML(nullptr, TRUE, FALSE, &xml)) || !xml) state.SkipWithError("no document");
  }
  Finish(state);
}
BENCHMARK(BM_PutParamValuesToXML)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

// Two documents of different values, taken in turn, so that every
// parameter changes on every import.
void BM_GetParamValuesFromXML(benchmark::State& state) {
  const DWORD dwCount = static_cast<DWORD>(state.range(0));
  MinimalOwnerPtr source = TableOf(dwCount);
  CComBSTR documents[2];
  source->PutParamValuesToXML(nullptr, FALSE, FALSE, &documents[0]);
  for (DWORD dwParID = 1; dwParID <= dwCount; ++dwParID) {
    ParInfo info;
    source->GetItemById(dwParID, &info);
    CComVariant changed = info.m_vtType == VT_BSTR ? CComVariant(L"changed")
                          : info.m_vtType == VT_UI4 ? CComVariant(dwParID + 1, VT_UI4)
                          : info.m_vtType == VT_UI1 ? CComVariant(BYTE(dwParID + 1))
                                                    : qxminimal::PackedRecord(BYTE(dwParID + 1));
    source->InitParameterValue(CComVariant(dwParID, VT_UI4), changed);
  }
  source->PutParamValuesToXML(nullptr, FALSE, FALSE, &documents[1]);
  MinimalOwnerPtr owner = TableOf(dwCount);
  int nTurn = 0;
  for (auto _ : state) {
    if (FAILED(owner->GetParamValuesFromXML(documents[nTurn], nullptr))) state.SkipWithError("import failed");
    nTurn ^= 1;
  }
  Finish(state);
}
BENCHMARK(BM_GetParamValuesFromXML)->RangeMultiplier(10)->Range(100, 10000)->Complexity();

// What reading costs with one XPath query per parameter id: each query
// walks the whole document, so the time grows with the square of the table.
void BM_SelectEachIdByXPath(benchmark::State& state) {
  const DWORD dwCount = static_cast<DWORD>(state.range(0));
  MinimalOwnerPtr owner = TableOf(dwCount);
  CComBSTR document;
  owner->PutParamValuesToXML(nullptr, FALSE, FALSE, &document);
  CComPtr<IXMLDOMDocument2> doc;
  VARIANT_BOOL parsed = VARIANT_FALSE;
  owner->LoadXMLDocument(document, &doc, &parsed);
  for (auto _ : state) {
    for (DWORD dwParID = 1; dwParID <= dwCount; ++dwParID) {
      std::wstring xpath = L"PARAMETERS/Parameter[@id=\"" + std::to_wstring(dwParID) + L"\"]";
      CComPtr<IXMLDOMNodeList> list;
      doc->selectNodes(CComBSTR(xpath.c_str()), &list);
      CComPtr<IXMLDOMNode> first;
      if (list) list->get_item(0, &first);
      benchmark::DoNotOptimize(first.p);
    }
  }
  Finish(state);
}
BENCHMARK(BM_SelectEachIdByXPath)->RangeMultiplier(10)->Range(100, 10000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
