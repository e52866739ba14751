#include "inproc.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/combase.h"
#include "guidtext.h"
#include "kernel/modules.h"
#include "regkeys.h"

namespace qx {
namespace {

struct InprocServer {
  HMODULE module = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;  // a server without it stays loaded
};

// Loaded servers by path. The lock is recursive: a server may create other
// classes from inside DllGetClassObject.
struct ServerTable {
  std::recursive_mutex lock;
  std::map<std::wstring, InprocServer> servers;
  bool stopped = false;  // the process exits: no server is called any more
};

ServerTable& Servers() {
  static ServerTable* table = new ServerTable;  // used until the process ends
  return *table;
}

// Registered after each load, this runs at exit before the destructors of
// the servers' static objects (exit() runs its handlers in reverse order), and
// waits for a call into a server that is under way. A thread that leaves the
// last apartment later, or asks for a class, reaches no server.
void StopServersAtExit() {
  ServerTable& t = Servers();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  t.stopped = true;
}

HRESULT LoadServer(const std::wstring& path, InprocServer* server) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : CO_E_DLLNOTFOUND;
  }
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  if (std::atexit(StopServersAtExit) != 0) {
    FreeLibrary(module);
    return E_OUTOFMEMORY;
  }
  server->module = module;
  server->getClassObject = getClassObject;
  server->canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
  return S_OK;
}

}  // namespace

HRESULT GetInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  std::wstring path;
  if (!ReadRegistryString(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidToText(clsid) + L"\\InprocServer32", nullptr, &path) ||
      path.empty())
    return REGDB_E_CLASSNOTREG;
  ServerTable& t = Servers();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  if (t.stopped) return CO_E_SERVER_STOPPING;
  auto it = t.servers.find(path);
  if (it == t.servers.end()) {
    InprocServer server;
    HRESULT hr = LoadServer(path, &server);
    if (FAILED(hr)) return hr;
    it = t.servers.emplace(path, server).first;
  }
  // Called under the lock, so that no unload runs between the server's
  // answer and the reference the caller now holds.
  return it->second.getClassObject(clsid, riid, ppv);
}

void FreeUnusedInprocServers() {
  ServerTable& t = Servers();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  if (t.stopped) return;
  for (auto it = t.servers.begin(); it != t.servers.end();) {
    InprocServer& server = it->second;
    if (server.canUnloadNow && server.canUnloadNow() == S_OK) {
      FreeLibrary(server.module);
      it = t.servers.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qx
