#include "classtable.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "apartment.h"
#include "com/combase.h"
#include "kernel/threads.h"

namespace qx {
namespace {

struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
  DWORD context;
  DWORD flags;
  DWORD threadId;
};

struct ClassTable {
  std::mutex lock;
  std::vector<Registration> registrations;
  DWORD nextCookie = 1;
};

ClassTable& Table() {
  static auto* table = new ClassTable;  // a thread may end during exit and revoke its classes
  return *table;
}

bool ContextMatches(const Registration& r, DWORD requested) {
  DWORD offered = r.context;
  // A multiple-use local server registration also serves in-process requests.
  if ((offered & CLSCTX_LOCAL_SERVER) && r.flags == REGCLS_MULTIPLEUSE) offered |= CLSCTX_INPROC_SERVER;
  return (offered & requested) != 0;
}

// A class factory whose creator is a platform function; it lives as long as
// the process, so its reference count is nominal.
class PlatformFactory final : public IClassFactory {
 public:
  explicit PlatformFactory(PlatformClassCreator create) : create_(create) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return create_(pUnkOuter, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  PlatformClassCreator create_;
};

struct PlatformClasses {
  std::mutex lock;
  std::map<CLSID, std::unique_ptr<PlatformFactory>, GuidLess> factories;
  std::map<CLSID, PlatformClassCreator, GuidLess> creators;
};

PlatformClasses& Platform() {
  static auto* classes = new PlatformClasses;  // asked for until the process ends
  return *classes;
}

}  // namespace

bool RegisterPlatformClass(REFCLSID clsid, PlatformClassCreator create) {
  if (!create) return false;
  PlatformClasses& p = Platform();
  std::lock_guard<std::mutex> guard(p.lock);
  if (!p.creators.emplace(clsid, create).second) return false;
  p.factories.emplace(clsid, std::make_unique<PlatformFactory>(create));
  return true;
}

PlatformClassCreator FindPlatformClass(REFCLSID clsid) {
  PlatformClasses& p = Platform();
  std::lock_guard<std::mutex> guard(p.lock);
  auto it = p.creators.find(clsid);
  return it == p.creators.end() ? nullptr : it->second;
}

IClassFactory* PlatformClassFactory(REFCLSID clsid) {
  PlatformClasses& p = Platform();
  std::lock_guard<std::mutex> guard(p.lock);
  auto it = p.factories.find(clsid);
  return it == p.factories.end() ? nullptr : it->second.get();
}

IUnknown* FindRegisteredClassObject(REFCLSID clsid, DWORD dwClsContext) {
  ClassTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  for (auto it = t.registrations.begin(); it != t.registrations.end(); ++it) {
    if (it->clsid != clsid || !ContextMatches(*it, dwClsContext)) continue;
    IUnknown* object = it->object;
    object->AddRef();
    // A single-use class object serves one client; then it leaves public view.
    if (it->flags == REGCLS_SINGLEUSE) {
      object->Release();  // the table's own reference moves to the caller
      t.registrations.erase(it);
    }
    return object;
  }
  return nullptr;
}

void RevokeClassObjectsOfThread(DWORD threadId) {
  std::vector<IUnknown*> released;
  {
    ClassTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto it = t.registrations.begin(); it != t.registrations.end();) {
      if (it->threadId == threadId) {
        released.push_back(it->object);
        it = t.registrations.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (IUnknown* object : released) object->Release();
}

}  // namespace qx

extern "C" {

HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                                     LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  HRESULT hr = qx::CheckComInitialized();
  if (FAILED(hr)) return hr;
  qx::ClassTable& t = qx::Table();
  pUnk->AddRef();
  std::lock_guard<std::mutex> guard(t.lock);
  DWORD cookie = t.nextCookie++;
  t.registrations.push_back({cookie, rclsid, pUnk, dwClsContext, flags & 0x3, GetCurrentThreadId()});
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* object = nullptr;
  {
    qx::ClassTable& t = qx::Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto it = t.registrations.begin(); it != t.registrations.end(); ++it) {
      if (it->cookie == dwRegister) {
        object = it->object;
        t.registrations.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

}  // extern "C"

