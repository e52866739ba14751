// The DTM's four user-interface controls as the module registers them. The
// configuration page, the device list and the set-slave-address page are
// built (controls/Configuration.h, DeviceList.h, SetSlaveAddr.h); each other is registered and has its class
// factory, and creating an instance fails with E_NOTIMPL until its page is
// built.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "qxFFvovaDir.h"

QX_DEFINE_GUID(CLSID_Configuration, "A0A44C03-66AF-4642-BE67-67C0BA9EF94A");
QX_DEFINE_GUID(CLSID_SetSlaveAddr, "F985E8D7-83B3-4177-854E-9281CF2A9853");
QX_DEFINE_GUID(CLSID_DeviceList, "D496C927-FB88-45CC-BF65-D6862956BA71");
QX_DEFINE_GUID(CLSID_SetDtmAddress, "EC419B5D-3D39-438D-BC99-58771C98EDAF");

// The default interface of the controls: nothing of its own.
struct IAxDefaultInterface : public IDispatch {};
QX_DECLARE_UUID(IAxDefaultInterface, "702C8B2C-8CEA-4D57-9346-ACF35A949C2C");

// One control class of the object map: its registrar script, no
// categories, no instances yet.
template <const CLSID* pclsid, UINT nResId>
class CqxFF_ControlClass {
 public:
  DECLARE_CLASSFACTORY()
  typedef ATL::CComFailCreator<E_NOTIMPL> _CreatorClass;
  static HRESULT WINAPI UpdateRegistry(BOOL bRegister) {
    return qxFF_UpdateClassRegistry(nResId, *pclsid, nullptr, bRegister);
  }
  static LPCTSTR WINAPI GetObjectDescription() { return nullptr; }
  static const ATL::_ATL_CATMAP_ENTRY* WINAPI GetCategoryMap() { return nullptr; }
  static void WINAPI ObjectMain(bool) {}
};

typedef CqxFF_ControlClass<&CLSID_SetDtmAddress, 112> CSetDtmAddress;
