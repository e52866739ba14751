// CoCreateInstance of an in-process class: registered in the process, and
// found through the registry in the test COM server module.
#include <benchmark/benchmark.h>

#include <string>

#include "atl/atlcom.h"
#include "kernel/modules.h"
#include "kernel/utf.h"
#include "support/temp_folder.h"
#include "support/test_bin.h"

struct IBenchThing : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Touch() = 0;
};
QX_DECLARE_UUID(IBenchThing, "3E9A0C51-7B24-4F6D-8E13-5C2B9D0A4F01");
QX_DEFINE_GUID(CLSID_BenchThing, "3E9A0C51-7B24-4F6D-8E13-5C2B9D0A4F02");
QX_DEFINE_GUID(CLSID_QxTestThing, "8C2E4B10-6A3F-4E8D-B1C7-2D9F0A5E7C01");  // the test server's class

namespace {

class ATL_NO_VTABLE CBenchThing : public CComObjectRootEx<CComMultiThreadModel>,
                                  public CComCoClass<CBenchThing, &CLSID_BenchThing>,
                                  public IBenchThing {
 public:
  BEGIN_COM_MAP(CBenchThing)
  COM_INTERFACE_ENTRY(IBenchThing)
  END_COM_MAP()
  STDMETHOD(Touch)() override { return S_OK; }
};

CComModule benchModule;

void CoCreateRegisteredInProcess(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IUnknown* factory = nullptr;
  CBenchThing::_ClassFactoryCreatorClass::CreateInstance(
      reinterpret_cast<void*>(&CBenchThing::_CreatorClass::CreateInstance), IID_IUnknown,
      reinterpret_cast<void**>(&factory));
  DWORD cookie = 0;
  CoRegisterClassObject(CLSID_BenchThing, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  for (auto _ : state) {
    IBenchThing* thing = nullptr;
    if (FAILED(CoCreateInstance(CLSID_BenchThing, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IBenchThing),
                                reinterpret_cast<void**>(&thing)))) {
      state.SkipWithError("CoCreateInstance failed");
      break;
    }
    thing->Release();
  }
  CoRevokeClassObject(cookie);
  factory->Release();
  CoUninitialize();
}
BENCHMARK(CoCreateRegisteredInProcess);

// Registers the test server in a registry of the benchmark's own.
class RegisteredServer {
 public:
  RegisteredServer() {
    HMODULE module = LoadLibraryW(qx::Utf8ToWide(qxtest::ProgramFolder() + "/libqxcomtestserver.so").c_str());
    if (!module) return;
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ok_ = registerServer && SUCCEEDED(registerServer());
    FreeLibrary(module);
  }
  bool ok() const { return ok_; }

 private:
  qxtest::TempRegistry registry_{"qxbench-registry"};
  bool ok_ = false;
};

void CoCreateFromRegistryModule(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  RegisteredServer server;
  if (!server.ok()) state.SkipWithError("the test COM server is not built (tests off?) or did not register");
  for (auto _ : state) {
    if (!server.ok()) break;
    IUnknown* thing = nullptr;
    if (FAILED(CoCreateInstance(CLSID_QxTestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&thing)))) {
      state.SkipWithError("CoCreateInstance failed");
      break;
    }
    thing->Release();
  }
  CoUninitialize();
}
BENCHMARK(CoCreateFromRegistryModule);

}  // namespace

BENCHMARK_MAIN();
