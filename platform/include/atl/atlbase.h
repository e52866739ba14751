// ATL-style foundations, header-only: thread models and critical sections,
// the object root that counts references and answers QueryInterface from an
// interface map, the object map and the module that serves a COM server's
// exports (DllGetClassObject, DllCanUnloadNow, DllRegisterServer...).
//
// Per-module state (the module object, the list of OBJECT_ENTRY_AUTO
// entries) lives in variables of hidden visibility, so every shared library
// and the program each have their own, as each Windows module has.
#pragma once

#include <climits>
#include <mutex>
#include <new>
#include <vector>

#include "com/combase.h"
#include "com/registrar.h"
#include "kernel/messages.h"
#include "kernel/sync.h"
#include "oleaut/oaidl.h"
#include "registry/registry_file.h"

// The value helpers (CComPtr, CComQIPtr, CComBSTR, CComVariant) come with
// the memory streams; code that includes atlbase.h expects them, as on
// Windows.
#if __has_include("atl/atlcomcli.h")
#include "atl/atlcomcli.h"
#endif

#ifndef ATLASSERT
#define ATLASSERT(expr) ((void)0)
#endif
#ifndef ATLTRACE
#define ATLTRACE(...) ((void)0)
#endif
#define ATL_NO_VTABLE
#define ATLAPI HRESULT WINAPI
#define ATLAPI_(x) x WINAPI
#define QX_ATL_MODULE_LOCAL __attribute__((visibility("hidden")))

// Offset of a base class inside a derived class.
#define offsetofclass(base, derived) \
  (reinterpret_cast<DWORD_PTR>(static_cast<base*>(reinterpret_cast<derived*>(8))) - 8)

namespace ATL {

inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool InlineIsEqualUnknown(REFGUID riid) { return IsEqualGUID(riid, IID_IUnknown); }

// ---- critical sections and thread models --------------------------------

class CComCriticalSection {
 public:
  HRESULT Lock() {
    m_mutex.lock();
    return S_OK;
  }
  HRESULT Unlock() {
    m_mutex.unlock();
    return S_OK;
  }
  HRESULT Init() { return S_OK; }
  HRESULT Term() { return S_OK; }

 private:
  std::recursive_mutex m_mutex;
};

class CComAutoCriticalSection : public CComCriticalSection {};
class CComSafeDeleteCriticalSection : public CComCriticalSection {};
class CComAutoDeleteCriticalSection : public CComSafeDeleteCriticalSection {};

class CComFakeCriticalSection {
 public:
  HRESULT Lock() { return S_OK; }
  HRESULT Unlock() { return S_OK; }
  HRESULT Init() { return S_OK; }
  HRESULT Term() { return S_OK; }
};

// Holds a critical section for the time of a scope.
template <class TLock>
class CComCritSecLock {
 public:
  explicit CComCritSecLock(TLock& cs, bool bInitialLock = true) : m_cs(cs), m_bLocked(false) {
    if (bInitialLock) Lock();
  }
  ~CComCritSecLock() {
    if (m_bLocked) Unlock();
  }
  HRESULT Lock() {
    HRESULT hr = m_cs.Lock();
    if (SUCCEEDED(hr)) m_bLocked = true;
    return hr;
  }
  void Unlock() {
    m_cs.Unlock();
    m_bLocked = false;
  }
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;

 private:
  TLock& m_cs;
  bool m_bLocked;
};

// Reference counts are atomic in every model: an interface handed to another
// thread is the same object, not a proxy, so even an apartment-threaded
// object sees AddRef and Release from several threads. The single-threaded
// model keeps its no-op critical section.
class CComSingleThreadModel {
 public:
  static ULONG WINAPI Increment(LONG* p) { return static_cast<ULONG>(InterlockedIncrement(p)); }
  static ULONG WINAPI Decrement(LONG* p) { return static_cast<ULONG>(InterlockedDecrement(p)); }
  typedef CComFakeCriticalSection AutoCriticalSection;
  typedef CComFakeCriticalSection AutoDeleteCriticalSection;
  typedef CComFakeCriticalSection CriticalSection;
  typedef CComSingleThreadModel ThreadModelNoCS;
};

class CComMultiThreadModelNoCS {
 public:
  static ULONG WINAPI Increment(LONG* p) { return static_cast<ULONG>(InterlockedIncrement(p)); }
  static ULONG WINAPI Decrement(LONG* p) { return static_cast<ULONG>(InterlockedDecrement(p)); }
  typedef CComFakeCriticalSection AutoCriticalSection;
  typedef CComFakeCriticalSection AutoDeleteCriticalSection;
  typedef CComFakeCriticalSection CriticalSection;
  typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

class CComMultiThreadModel {
 public:
  static ULONG WINAPI Increment(LONG* p) { return static_cast<ULONG>(InterlockedIncrement(p)); }
  static ULONG WINAPI Decrement(LONG* p) { return static_cast<ULONG>(InterlockedDecrement(p)); }
  typedef CComAutoCriticalSection AutoCriticalSection;
  typedef CComAutoDeleteCriticalSection AutoDeleteCriticalSection;
  typedef CComCriticalSection CriticalSection;
  typedef CComMultiThreadModelNoCS ThreadModelNoCS;
};

typedef CComMultiThreadModel CComObjectThreadModel;
typedef CComMultiThreadModel CComGlobalsThreadModel;

// ---- interface maps -----------------------------------------------------

typedef HRESULT(WINAPI _ATL_CREATORFUNC)(void* pv, REFIID riid, LPVOID* ppv);
typedef HRESULT(WINAPI _ATL_CREATORARGFUNC)(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR dw);
typedef LPCTSTR(WINAPI _ATL_DESCRIPTIONFUNC)();

// One interface of a class: its IID (null for a blind entry that is asked
// for every IID), and either an offset (simple entries) or a function.
struct _ATL_INTMAP_ENTRY {
  const IID* piid;
  DWORD_PTR dw;
  _ATL_CREATORARGFUNC* pFunc;
};
#define _ATL_SIMPLEMAPENTRY (reinterpret_cast<ATL::_ATL_CREATORARGFUNC*>(1))

// Walks an interface map; the first entry, a simple one, is the object's
// IUnknown. A function entry for a named IID that fails ends the search.
inline HRESULT WINAPI AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid,
                                                void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (!pThis || !pEntries) return E_INVALIDARG;
  if (InlineIsEqualUnknown(iid)) {
    auto* pUnk = reinterpret_cast<IUnknown*>(reinterpret_cast<DWORD_PTR>(pThis) + pEntries->dw);
    pUnk->AddRef();
    *ppvObject = pUnk;
    return S_OK;
  }
  for (; pEntries->pFunc != nullptr; ++pEntries) {
    bool named = pEntries->piid != nullptr;
    if (named && !InlineIsEqualGUID(*pEntries->piid, iid)) continue;
    if (pEntries->pFunc == _ATL_SIMPLEMAPENTRY) {
      auto* pUnk = reinterpret_cast<IUnknown*>(reinterpret_cast<DWORD_PTR>(pThis) + pEntries->dw);
      pUnk->AddRef();
      *ppvObject = pUnk;
      return S_OK;
    }
    HRESULT hr = pEntries->pFunc(pThis, iid, ppvObject, pEntries->dw);
    if (hr == S_OK) return S_OK;
    if (named && FAILED(hr)) return hr;
  }
  return E_NOINTERFACE;
}

// ---- category maps ------------------------------------------------------

#define _ATL_CATMAP_ENTRY_END 0
#define _ATL_CATMAP_ENTRY_IMPLEMENTED 1
#define _ATL_CATMAP_ENTRY_REQUIRED 2

struct _ATL_CATMAP_ENTRY {
  int iType;
  const CATID* pcatid;
};
typedef const _ATL_CATMAP_ENTRY*(WINAPI _ATL_CATMAPFUNC)();

// Writes or removes a class's implemented and required categories through
// the component categories manager.
inline HRESULT AtlRegisterClassCategoriesHelper(REFCLSID clsid, const _ATL_CATMAP_ENTRY* pCatMap, BOOL bRegister) {
  if (!pCatMap) return S_OK;
  std::vector<CATID> implemented, required;
  for (const _ATL_CATMAP_ENTRY* p = pCatMap; p->iType != _ATL_CATMAP_ENTRY_END; ++p) {
    if (p->iType == _ATL_CATMAP_ENTRY_IMPLEMENTED) implemented.push_back(*p->pcatid);
    if (p->iType == _ATL_CATMAP_ENTRY_REQUIRED) required.push_back(*p->pcatid);
  }
  if (implemented.empty() && required.empty()) return S_OK;
  ICatRegister* pCatRegister = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                reinterpret_cast<void**>(&pCatRegister));
  if (FAILED(hr)) return hr;
  auto count = [](const std::vector<CATID>& v) { return static_cast<ULONG>(v.size()); };
  if (!implemented.empty()) {
    hr = bRegister ? pCatRegister->RegisterClassImplCategories(clsid, count(implemented), implemented.data())
                   : pCatRegister->UnRegisterClassImplCategories(clsid, count(implemented), implemented.data());
  }
  if (SUCCEEDED(hr) && !required.empty()) {
    hr = bRegister ? pCatRegister->RegisterClassReqCategories(clsid, count(required), required.data())
                   : pCatRegister->UnRegisterClassReqCategories(clsid, count(required), required.data());
  }
  pCatRegister->Release();
  return hr;
}

// ---- object maps --------------------------------------------------------

// One creatable class of a module: its CLSID, registration, the creators of
// its class factory and of its instances, the cached class factory.
struct _ATL_OBJMAP_ENTRY30 {
  const CLSID* pclsid;
  HRESULT(WINAPI* pfnUpdateRegistry)(BOOL bRegister);
  _ATL_CREATORFUNC* pfnGetClassObject;
  _ATL_CREATORFUNC* pfnCreateInstance;
  IUnknown* pCF;
  DWORD dwRegister;
  _ATL_DESCRIPTIONFUNC* pfnGetObjectDescription;
  _ATL_CATMAPFUNC* pfnGetCategoryMap;
  void(WINAPI* pfnObjectMain)(bool bStarting);
};
typedef _ATL_OBJMAP_ENTRY30 _ATL_OBJMAP_ENTRY;

// An OBJECT_ENTRY_AUTO contribution: an entry and the next node. Each
// contribution goes to the head of the module's list during static
// initialisation, so the list reads in reverse order of contribution.
struct _ATL_OBJMAP_AUTO_NODE;
QX_ATL_MODULE_LOCAL inline _ATL_OBJMAP_AUTO_NODE* _pAtlAutoObjMapHead = nullptr;

struct _ATL_OBJMAP_AUTO_NODE {
  explicit _ATL_OBJMAP_AUTO_NODE(const _ATL_OBJMAP_ENTRY& e) : entry(e), pNext(_pAtlAutoObjMapHead) {
    _pAtlAutoObjMapHead = this;
  }
  _ATL_OBJMAP_ENTRY entry;
  _ATL_OBJMAP_AUTO_NODE* pNext;
};

// The module's static map (up to its null entry) followed by the automatic
// entries in list order, ended by an all-zero entry. Null when the count
// does not fit or memory runs out. Free with AtlFreeObjectMap.
inline _ATL_OBJMAP_ENTRY* AtlMergeAutoObjectMap(const _ATL_OBJMAP_ENTRY* pStatic) {
  size_t count = 0;
  for (const _ATL_OBJMAP_ENTRY* p = pStatic; p && p->pclsid; ++p) ++count;
  for (const _ATL_OBJMAP_AUTO_NODE* n = _pAtlAutoObjMapHead; n; n = n->pNext) ++count;
  if ((count + 1) > 0xFFFFFFFFu / sizeof(_ATL_OBJMAP_ENTRY)) return nullptr;
  auto* merged = new (std::nothrow) _ATL_OBJMAP_ENTRY[count + 1];
  if (!merged) return nullptr;
  size_t i = 0;
  for (const _ATL_OBJMAP_ENTRY* p = pStatic; p && p->pclsid; ++p) merged[i++] = *p;
  for (const _ATL_OBJMAP_AUTO_NODE* n = _pAtlAutoObjMapHead; n; n = n->pNext) merged[i++] = n->entry;
  merged[i] = _ATL_OBJMAP_ENTRY{};
  return merged;
}
inline void AtlFreeObjectMap(_ATL_OBJMAP_ENTRY* pMap) { delete[] pMap; }

// ---- modules ------------------------------------------------------------

struct _ATL_REGMAP_ENTRY {
  LPCOLESTR szKey;
  LPCOLESTR szData;
};

// The module: lock count (live objects and server locks), module handle,
// registration from REGISTRY resources. The module object a server defines
// makes itself the module of its shared library.
class CAtlModule;
QX_ATL_MODULE_LOCAL inline CAtlModule* _pAtlModule = nullptr;

class CAtlModule {
 public:
  CAtlModule() { _pAtlModule = this; }
  virtual ~CAtlModule() {
    if (_pAtlModule == this) _pAtlModule = nullptr;
  }
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;

  virtual LONG Lock() { return static_cast<LONG>(CComGlobalsThreadModel::Increment(&m_nLockCnt)); }
  virtual LONG Unlock() { return static_cast<LONG>(CComGlobalsThreadModel::Decrement(&m_nLockCnt)); }
  virtual LONG GetLockCount() { return __atomic_load_n(&m_nLockCnt, __ATOMIC_SEQ_CST); }

  HINSTANCE GetModuleInstance() const { return m_hInst; }
  HINSTANCE GetResourceInstance() const { return m_hInstResource; }
  HINSTANCE GetTypeLibInstance() const { return m_hInstTypeLib; }

  // Runs the module's "REGISTRY" resource nResID with %MODULE% (also
  // "Module" and "Module_Raw") set to the module's path, plus pMapEntries.
  virtual HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries = nullptr) {
    std::vector<qx::RegistrarReplacement> extra;
    for (const _ATL_REGMAP_ENTRY* p = pMapEntries; p && p->szKey; ++p)
      extra.push_back({p->szKey, p->szData ? p->szData : L""});
    return qx::UpdateRegistryFromModuleResource(m_hInstResource, nResID, bRegister != FALSE, extra);
  }
  HRESULT UpdateRegistryFromResourceS(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries = nullptr) {
    return UpdateRegistryFromResource(nResID, bRegister, pMapEntries);
  }

  LONG m_nLockCnt = 0;
  HINSTANCE m_hInst = nullptr;
  HINSTANCE m_hInstResource = nullptr;
  HINSTANCE m_hInstTypeLib = nullptr;
};

// Module lock helpers for objects that outlive their module's knowledge.
inline void AtlModuleLock() {
  if (_pAtlModule) _pAtlModule->Lock();
}
inline void AtlModuleUnlock() {
  if (_pAtlModule) _pAtlModule->Unlock();
}

// The module of an in-process server: its object map, class objects and
// registration. DllMain calls Init at process attach and Term at detach.
class CComModule : public CAtlModule {
 public:
  HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = nullptr) {
    m_pObjMap = p;
    m_hInst = m_hInstResource = m_hInstTypeLib = h;
    m_plibid = plibid;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e)
      if (e->pfnObjectMain) e->pfnObjectMain(true);
    return S_OK;
  }

  void Term() {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
      if (e->pfnObjectMain) e->pfnObjectMain(false);
      IUnknown* pCF = __atomic_exchange_n(&e->pCF, nullptr, __ATOMIC_ACQ_REL);
      if (pCF) pCF->Release();
    }
    m_pObjMap = nullptr;
  }

  // The class factory of the first entry for the class, created once under
  // the module's critical section and kept in the entry.
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
      if (!e->pfnGetClassObject || !InlineIsEqualGUID(rclsid, *e->pclsid)) continue;
      IUnknown* pCF = __atomic_load_n(&e->pCF, __ATOMIC_ACQUIRE);
      if (!pCF) {
        CComCritSecLock<CComCriticalSection> lock(m_csObjMap);
        pCF = __atomic_load_n(&e->pCF, __ATOMIC_ACQUIRE);
        if (!pCF) {
          HRESULT hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                            reinterpret_cast<void**>(&pCF));
          if (FAILED(hr)) return hr;
          if (!pCF) return E_UNEXPECTED;
          __atomic_store_n(&e->pCF, pCF, __ATOMIC_RELEASE);
        }
      }
      return pCF->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
  }

  // Every class (or the one named), then the type library; the registry
  // files are written once, at the end.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr) {
    qx::RegistryWriteBatch batch;
    return WrittenWith(batch, RegisterEntries(bRegTypeLib, pCLSID));
  }

  HRESULT UnregisterServer(BOOL bUnRegTypeLib = FALSE, const CLSID* pCLSID = nullptr) {
    qx::RegistryWriteBatch batch;
    return WrittenWith(batch, UnregisterEntries(bUnRegTypeLib, pCLSID));
  }

  // The type library named by the LIBID given to Init, described by the
  // module's TYPELIB resource 1 (see com/registrar.h).
  HRESULT RegisterTypeLib() { return qx::RegisterModuleTypeLib(m_hInstTypeLib, m_plibid, true); }
  HRESULT UnRegisterTypeLib() { return qx::RegisterModuleTypeLib(m_hInstTypeLib, m_plibid, false); }

  _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
  const GUID* m_plibid = nullptr;
  CComCriticalSection m_csObjMap;

 private:
  HRESULT RegisterEntries(BOOL bRegTypeLib, const CLSID* pCLSID) {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
      if (pCLSID && !InlineIsEqualGUID(*pCLSID, *e->pclsid)) continue;
      HRESULT hr = e->pfnUpdateRegistry ? e->pfnUpdateRegistry(TRUE) : S_OK;
      if (FAILED(hr)) return hr;
      hr = AtlRegisterClassCategoriesHelper(*e->pclsid, e->pfnGetCategoryMap ? e->pfnGetCategoryMap() : nullptr,
                                            TRUE);
      if (FAILED(hr)) return hr;
    }
    return bRegTypeLib ? RegisterTypeLib() : S_OK;
  }

  HRESULT UnregisterEntries(BOOL bUnRegTypeLib, const CLSID* pCLSID) {
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
      if (pCLSID && !InlineIsEqualGUID(*pCLSID, *e->pclsid)) continue;
      HRESULT hr = AtlRegisterClassCategoriesHelper(
          *e->pclsid, e->pfnGetCategoryMap ? e->pfnGetCategoryMap() : nullptr, FALSE);
      if (FAILED(hr)) return hr;
      hr = e->pfnUpdateRegistry ? e->pfnUpdateRegistry(FALSE) : S_OK;
      if (FAILED(hr)) return hr;
    }
    return bUnRegTypeLib ? UnRegisterTypeLib() : S_OK;
  }

  // The steps' result, or the batch's failure to write when they succeeded.
  static HRESULT WrittenWith(qx::RegistryWriteBatch& batch, HRESULT hr) {
    const LONG written = batch.Commit();
    if (FAILED(hr) || written == ERROR_SUCCESS) return hr;
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(written));
  }
};

// Waits for the handle while dispatching the thread's messages, so that a
// single-threaded apartment stays responsive. TRUE when it was signalled.
inline BOOL AtlWaitWithMessageLoop(HANDLE hEvent) { return qx::WaitWithMessageLoop(hEvent); }

}  // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
