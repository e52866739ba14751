// Registers the channel-collection component (libqxchannelcollection.so)
// into the registry the test uses, as a user registers a server: through
// its DllRegisterServer. A DTM's channel container creates the collection by
// CLSID, so every test that gives a DTM its channels needs it registered.
#pragma once

#include <string>

#include "kernel/modules.h"
#include "kernel/utf.h"
#include "support/test_bin.h"

namespace qxtest {

inline HRESULT RegisterChannelCollection(const char* pszExport = "DllRegisterServer") {
  std::wstring path = qx::Utf8ToWide(TestBin() + "/libqxchannelcollection.so");
  HMODULE hModule = LoadLibraryW(path.c_str());
  if (!hModule) return E_FAIL;
  auto pfnExport = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(hModule, pszExport));
  HRESULT hr = pfnExport ? pfnExport() : E_FAIL;
  FreeLibrary(hModule);
  return hr;
}

}  // namespace qxtest
