// VariantChangeType between texts and doubles beside std::from_chars and
// std::to_chars on the same values, to see what the Windows rules cost; the
// ratio of each to its baseline is printed at the end.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "baseline_ratio.h"
#include "oleaut/oleauto.h"

namespace {

const std::vector<double>& Values() {
  static const std::vector<double> values = {0.1, 1.5, -273.15, 6.02214076e23, 1e-5, 123456.789, 42, 3.14159265358979};
  return values;
}

std::vector<std::string> NarrowTexts() {
  std::vector<std::string> texts;
  for (double value : Values()) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
    texts.emplace_back(buffer, result.ptr);
  }
  return texts;
}

void BM_VariantChangeType_BstrToR8(benchmark::State& state) {
  std::vector<VARIANT> sources;
  for (const std::string& text : NarrowTexts()) {
    std::wstring wide(text.begin(), text.end());
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(wide.c_str());
    sources.push_back(v);
  }
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state)
    for (VARIANT& source : sources) {
      VariantChangeType(&result, &source, 0, VT_R8);
      benchmark::DoNotOptimize(result.dblVal);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sources.size()));
  for (VARIANT& source : sources) VariantClear(&source);
}
BENCHMARK(BM_VariantChangeType_BstrToR8);

void BM_FromChars(benchmark::State& state) {
  const std::vector<std::string> texts = NarrowTexts();
  for (auto _ : state)
    for (const std::string& text : texts) {
      double value = 0;
      std::from_chars(text.data(), text.data() + text.size(), value);
      benchmark::DoNotOptimize(value);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_FromChars);

void BM_VariantChangeType_R8ToBstr(benchmark::State& state) {
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state)
    for (double value : Values()) {
      VARIANT source;
      source.vt = VT_R8;
      source.dblVal = value;
      VariantChangeType(&result, &source, 0, VT_BSTR);
      benchmark::DoNotOptimize(result.bstrVal);
    }
  VariantClear(&result);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Values().size()));
}
BENCHMARK(BM_VariantChangeType_R8ToBstr);

void BM_ToChars(benchmark::State& state) {
  char buffer[64];
  for (auto _ : state)
    for (double value : Values()) {
      auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
      benchmark::DoNotOptimize(result.ptr);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Values().size()));
}
BENCHMARK(BM_ToChars);

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_VariantChangeType_BstrToR8", "BM_FromChars"},
                              {"BM_VariantChangeType_R8ToBstr", "BM_ToChars"});
