// qxff-regsvr [-u] <module>: loads an in-process COM server by its path and
// calls its DllRegisterServer (or, with -u, DllUnregisterServer), so that
// its classes are in the registry for frames to create. The registry is the
// one QXFF_REGISTRY_DIR names (else the per-user default).
#include <cstdio>
#include <cstring>
#include <string>

#include "com/combase.h"
#include "kernel/modules.h"
#include "kernel/utf.h"
#include "ResultNames.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: qxff-regsvr [-u] <module path>\n"
                       "  registers the COM classes of the module, or with -u removes them\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool bUnregister = false;
  const char* pszModule = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0) {
      bUnregister = true;
    } else if (!pszModule && argv[i][0] != '-') {
      pszModule = argv[i];
    } else {
      return Usage();
    }
  }
  if (!pszModule) return Usage();

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HMODULE hModule = LoadLibraryW(qx::Utf8ToWide(pszModule).c_str());
  if (!hModule) {
    std::fprintf(stderr, "qxff-regsvr: cannot load %s (error %u)\n", pszModule,
                 static_cast<unsigned>(GetLastError()));
    CoUninitialize();
    return 1;
  }
  const char* pszEntry = bUnregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto pfnEntry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(hModule, pszEntry));
  int nExit = 1;
  if (!pfnEntry) {
    std::fprintf(stderr, "qxff-regsvr: %s has no %s\n", pszModule, pszEntry);
  } else {
    HRESULT hRes = pfnEntry();
    if (SUCCEEDED(hRes)) {
      std::printf("%s: %s succeeded\n", pszModule, pszEntry);
      nExit = 0;
    } else {
      std::fprintf(stderr, "qxff-regsvr: %s of %s failed: %s\n", pszEntry, pszModule,
                   qxtools::HresultText(hRes).c_str());
    }
  }
  FreeLibrary(hModule);
  CoUninitialize();
  return nExit;
}
