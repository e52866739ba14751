// The module and the exports of an in-process server whose classes all enter
// its object map through OBJECT_ENTRY_AUTO: DllMain merges them into the
// module's map and frees it again, the four Dll* functions serve the module.
// The small servers of the tests and the simulator share this one definition.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"

// plibid: the type library's id or nullptr; bRegTypeLib: register it too.
#define QX_ATL_AUTO_OBJECT_SERVER(plibid, bRegTypeLib)                                      \
  CComModule _Module;                                                                       \
  BEGIN_OBJECT_MAP(ObjectMap)                                                               \
  END_OBJECT_MAP()                                                                          \
  static _ATL_OBJMAP_ENTRY* g_pObjectMap = nullptr;                                         \
  extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {             \
    if (dwReason == DLL_PROCESS_ATTACH) {                                                   \
      g_pObjectMap = AtlMergeAutoObjectMap(ObjectMap);                                      \
      if (!g_pObjectMap) return FALSE;                                                      \
      _Module.Init(g_pObjectMap, hInstance, plibid);                                        \
      DisableThreadLibraryCalls(hInstance);                                                 \
    } else if (dwReason == DLL_PROCESS_DETACH) {                                            \
      _Module.Term();                                                                       \
      AtlFreeObjectMap(g_pObjectMap);                                                       \
      g_pObjectMap = nullptr;                                                               \
    }                                                                                       \
    return TRUE;                                                                            \
  }                                                                                         \
  STDAPI DllCanUnloadNow() { return _Module.GetLockCount() == 0 ? S_OK : S_FALSE; }         \
  STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {                     \
    return _Module.GetClassObject(rclsid, riid, ppv);                                       \
  }                                                                                         \
  STDAPI DllRegisterServer() { return _Module.RegisterServer(bRegTypeLib); }                \
  STDAPI DllUnregisterServer() { return _Module.UnregisterServer(bRegTypeLib); }
