// Creating and releasing the DTM through CoCreateInstance from the
// registered module, with the trace log off and on (on: another DTM keeps
// the log open, as in a frame that holds several), beside creating a bare
// COM object from a registered module of the platform's tests.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "baseline_ratio.h"
#include "atl/atlcomcli.h"
#include "com/combase.h"
#include "kernel/modules.h"
#include "kernel/utf.h"
#include "registry/registry.h"

QX_DEFINE_GUID(CLSID_BenchDtm, "49F7D11F-E475-4C5D-91D3-4BA172B1E9F1");
QX_DEFINE_GUID(CLSID_BenchThing, "8C2E4B10-6A3F-4E8D-B1C7-2D9F0A5E7C01");  // the test COM server's class

namespace {

// A registry of the benchmark's own with both modules registered.
class Registry {
 public:
  Registry() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxbench-dtm-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    setenv("QXFF_REGISTRY_DIR", dir_.c_str(), 1);
    std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    ok_ = Register(bin + "/libqxFF_VovaDIR.so") && Register(bin + "/libqxcomtestserver.so");
  }
  ~Registry() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }

  void SetLogging(DWORD flags) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\qxFF VovaDIR", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, L"LoggingFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
    std::wstring path = qx::Utf8ToWide(dir_);
    RegSetValueExW(key, L"LoggingPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

 private:
  static bool Register(const std::string& path) {
    HMODULE module = LoadLibraryW(qx::Utf8ToWide(path).c_str());
    if (!module) return false;
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    bool ok = entry && SUCCEEDED(entry());
    FreeLibrary(module);
    return ok;
  }
  std::string dir_;
  bool ok_ = false;
};

void CreateAndRelease(benchmark::State& state, REFCLSID clsid, DWORD loggingFlags, bool keepLogOpen) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    Registry registry;
    if (!registry.ok()) state.SkipWithError("the modules are not built or did not register");
    registry.SetLogging(loggingFlags);
    CComPtr<IUnknown> keeper;
    if (keepLogOpen) keeper.CoCreateInstance(clsid);
    for (auto _ : state) {
      if (!registry.ok()) break;
      IUnknown* object = nullptr;
      if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&object)))) {
        state.SkipWithError("CoCreateInstance failed");
        break;
      }
      object->Release();
    }
  }
  CoUninitialize();
}

void BM_CreateDtmLogOff(benchmark::State& state) { CreateAndRelease(state, CLSID_BenchDtm, 0, true); }
void BM_CreateDtmLogOn(benchmark::State& state) { CreateAndRelease(state, CLSID_BenchDtm, 1, true); }
void BM_CreateBareObject(benchmark::State& state) { CreateAndRelease(state, CLSID_BenchThing, 0, true); }

BENCHMARK(BM_CreateDtmLogOff);
BENCHMARK(BM_CreateDtmLogOn);
BENCHMARK(BM_CreateBareObject);

}  // namespace

QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_CreateDtmLogOff", "BM_CreateBareObject"},
                              {"BM_CreateDtmLogOn", "BM_CreateBareObject"});
