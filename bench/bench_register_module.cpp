// Registering the DTM module (its DllRegisterServer: every class's script,
// the categories and the type library) into a registry of the benchmark's
// own, beside writing one registry value. The registry writes a module's
// registration in one go, so the ratio says how many hive writes it costs.
#include <benchmark/benchmark.h>

#include <string>

#include "baseline_ratio.h"
#include "com/combase.h"
#include "kernel/modules.h"
#include "kernel/utf.h"
#include "registry/registry.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"

namespace {

using Entry = HRESULT (*)();

void BM_RegisterModule(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    qxtest::TempRegistry registry("qxbench-reg");
    HMODULE module = LoadLibraryW(qx::Utf8ToWide(qxtest::ProgramFolder() + "/libqxFF_VovaDIR.so").c_str());
    auto reg = module ? reinterpret_cast<Entry>(GetProcAddress(module, "DllRegisterServer")) : nullptr;
    auto unreg = module ? reinterpret_cast<Entry>(GetProcAddress(module, "DllUnregisterServer")) : nullptr;
    if (!reg || !unreg) state.SkipWithError("the module is not built");
    for (auto _ : state) {
      if (!reg) break;
      if (FAILED(reg())) {
        state.SkipWithError("DllRegisterServer failed");
        break;
      }
      state.PauseTiming();
      unreg();
      state.ResumeTiming();
    }
    if (module) FreeLibrary(module);
  }
  CoUninitialize();
}
BENCHMARK(BM_RegisterModule)->Unit(benchmark::kMillisecond)->UseRealTime();

// One value changed: one hive written, with its fsync pair.
void BM_SetOneValue(benchmark::State& state) {
  qxtest::TempRegistry registry("qxbench-reg");
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &key, nullptr) != ERROR_SUCCESS)
    state.SkipWithError("no registry");
  DWORD value = 0;
  for (auto _ : state) {
    if (!key) break;
    ++value;  // a changed value, so the hive is written every time
    RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  if (key) RegCloseKey(key);
}
BENCHMARK(BM_SetOneValue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_RegisterModule", "BM_SetOneValue"});
