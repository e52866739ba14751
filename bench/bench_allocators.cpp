// The platform's allocators with the allocation-failure switch off, beside
// the C heap calls they make: a BSTR of 16 characters made and freed against
// malloc and free of its bytes, a SAFEARRAY of 16 longs against the two
// callocs of its descriptor and data. The switch is for tests and must cost
// nothing measurable when off: each ratio stays where it is without it.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "baseline_ratio.h"
#include "oleaut/oleauto.h"

namespace {

constexpr wchar_t kText[] = L"sixteen chars ok";
constexpr size_t kBstrBytes = sizeof(uint32_t) + 16 * sizeof(wchar_t) + 2 * sizeof(wchar_t);

void BM_SysAllocString(benchmark::State& state) {
  for (auto _ : state) {
    BSTR bs = SysAllocString(kText);
    benchmark::DoNotOptimize(bs);
    SysFreeString(bs);
  }
}
BENCHMARK(BM_SysAllocString);

void BM_MallocOfABstr(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(kBstrBytes);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocOfABstr);

void BM_SafeArrayCreateVector(benchmark::State& state) {
  for (auto _ : state) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 16);
    benchmark::DoNotOptimize(psa);
    SafeArrayDestroy(psa);
  }
}
BENCHMARK(BM_SafeArrayCreateVector);

void BM_CallocOfASafeArray(benchmark::State& state) {
  for (auto _ : state) {
    void* descriptor = std::calloc(1, 16 + sizeof(SAFEARRAY));
    void* data = std::calloc(1, 16 * sizeof(LONG));
    benchmark::DoNotOptimize(descriptor);
    benchmark::DoNotOptimize(data);
    std::free(data);
    std::free(descriptor);
  }
}
BENCHMARK(BM_CallocOfASafeArray);

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_SysAllocString", "BM_MallocOfABstr"},
                              {"BM_SafeArrayCreateVector", "BM_CallocOfASafeArray"});
