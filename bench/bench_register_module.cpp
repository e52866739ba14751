// Registering the DTM module (its DllRegisterServer: every class's script,
// the categories and the type library) into a registry of the benchmark's
// own, beside writing one registry value. The registry writes a module's
// registration in one go, so the ratio says how many hive writes it costs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "baseline_ratio.h"
#include "com/combase.h"
#include "kernel/modules.h"
#include "kernel/utf.h"
#include "registry/registry.h"

namespace {

// A fresh registry directory for the benchmark, removed at the end.
class Registry {
 public:
  Registry() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxbench-reg-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    setenv("QXFF_REGISTRY_DIR", dir_.c_str(), 1);
  }
  ~Registry() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return !dir_.empty(); }

 private:
  std::string dir_;
};

using Entry = HRESULT (*)();

void BM_RegisterModule(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    Registry registry;
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    HMODULE module = LoadLibraryW(qx::Utf8ToWide(bin + "/libqxFF_VovaDIR.so").c_str());
    auto reg = module ? reinterpret_cast<Entry>(GetProcAddress(module, "DllRegisterServer")) : nullptr;
    auto unreg = module ? reinterpret_cast<Entry>(GetProcAddress(module, "DllUnregisterServer")) : nullptr;
    if (!registry.ok() || !reg || !unreg) state.SkipWithError("the module is not built");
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
  Registry registry;
  HKEY key = nullptr;
  if (!registry.ok() || RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS,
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
