// The DTM's four user-interface controls as the module registers them:
// their class ids and their default interface (each page is its own class:
// Configuration.h, DeviceList.h, SetSlaveAddr.h, SetDtmAddress.h).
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
