// The in-process COM server qxFF_VovaDIR: the object map of its six classes
// and the exports through which COM creates and registers them.
#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "kernel/modules.h"
#include "Configuration.h"
#include "DeviceList.h"
#include "SetDtmAddress.h"
#include "SetSlaveAddr.h"
#include "qxFF_Controls.h"
#include "qxFF_ModuleMain.h"
#include "FFH1Channel.h"
#include "qxFFvovaDir.h"

// The channel's registration: its registrar script and categories.
class CFFH1ChannelClass : public CFFH1Channel {
 public:
  static HRESULT WINAPI UpdateRegistry(BOOL bRegister) {
    return qxFF_UpdateClassRegistry(117, CLSID_FFH1Channel, GetCategoryMap(), bRegister);
  }
  BEGIN_CATEGORY_MAP(CFFH1ChannelClass)
  IMPLEMENTED_CATEGORY(CATID_FdtChannel)
  IMPLEMENTED_CATEGORY(CATID_FdtDtmOrChannel)
  IMPLEMENTED_CATEGORY(CATID_FdtBusFFH1)
  END_CATEGORY_MAP()
};

// Contributions go to the head of the list: the merged map reads in the
// reverse of this order.
OBJECT_ENTRY_AUTO(CLSID_SetSlaveAddr, CSetSlaveAddr)
OBJECT_ENTRY_AUTO(CLSID_Configuration, CConfiguration)
OBJECT_ENTRY_AUTO(CLSID_DeviceList, CDeviceList)
OBJECT_ENTRY_AUTO(CLSID_FFH1Channel, CFFH1ChannelClass)
OBJECT_ENTRY_AUTO(CLSID_qxFFvovaDir, CqxFFvovaDir)
OBJECT_ENTRY_AUTO(CLSID_SetDtmAddress, CSetDtmAddress)

CComModule _Module;

BEGIN_OBJECT_MAP(ObjectMap)
END_OBJECT_MAP()

static _ATL_OBJMAP_ENTRY* g_pObjectMap = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    g_pObjectMap = AtlMergeAutoObjectMap(ObjectMap);
    if (!qxFF_AttachModule(_Module, g_pObjectMap, hInstance, &LIBID_QXFF_VOVADIRLib)) return FALSE;
    DisableThreadLibraryCalls(hInstance);
  } else if (dwReason == DLL_PROCESS_DETACH) {
    qxFF_DetachModule(_Module, &g_pObjectMap);
  }
  return TRUE;
}

STDAPI DllCanUnloadNow() { return _Module.GetLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.GetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() { return _Module.RegisterServer(TRUE); }

STDAPI DllUnregisterServer() { return _Module.UnregisterServer(TRUE); }
