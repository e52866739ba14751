// IFFH1Channel: the channel's own dual interface for the DTM's controls (the
// device list, the set-address pages). It reads the live list and the child
// DTMs, writes a child DTM's bus data and moves a station to a new node
// address. Methods in this order, dispatch ids 1 to 10.
#pragma once

#include "com/objidl.h"
#include "com/typeinfo.h"
#include "oleaut/oaidl.h"

struct IFFH1Channel : public IDispatch {
  STDMETHOD(GetChildDtmCount)(LONG* pnCount) = 0;
  STDMETHOD(GetChildDtmInfoByIndex)(LONG nIndex, BSTR* pbsSysTag, BSTR* pbsDtmTag, BYTE* pbyNodeID, BYTE* pbyLinkID,
                                    BSTR* pbsPdTag, BSTR* pbsDevID) = 0;
  STDMETHOD(GetNumberOfDevices)(LONG* plDevCount) = 0;
  STDMETHOD(GetDeviceInfo)(LONG nIndex, BYTE* pbyNodeID, BOOL* pbInUse, BSTR* pbsPdTag, BSTR* pbsDevID,
                           BYTE* pbyLinkID) = 0;
  STDMETHOD(UpdateChildList)() = 0;
  STDMETHOD(GetChildDtmInfoBySystemTag)(BSTR bsSysTag, BSTR* pbsDtmTag, BYTE* pbyNodeID, BYTE* pbyLinkID,
                                        BSTR* pbsPdTag, BSTR* pbsDevID) = 0;
  STDMETHOD(SetDeviceDtmInfo)(BSTR bsSysTag, BYTE byNodeID, BYTE byLinkID, BSTR bsDtmTag, BSTR bsDeviceID,
                              BSTR bsPdTag) = 0;
  STDMETHOD(GetAvailableAddresses)(VARIANT* pvAddresses) = 0;
  // The result is one of the SetAddress codes below, not an HRESULT.
  STDMETHOD(SetAddress)(BYTE byNodeID, BSTR bsDeviceID, BSTR bsPdTag, BYTE byNewAddress) = 0;
  STDMETHOD(GetDeviceInfoByNodeID)(BYTE byNodeID, BSTR* pbsPdTag, BSTR* pbsDevID) = 0;
};
QX_DECLARE_UUID(IFFH1Channel, "A3F5B1AD-B598-4AB7-BE4D-21572529A6BE");

// The members a script can call by name: those without several outputs.
QX_BEGIN_DISPATCH_TABLE(IFFH1Channel)
QX_DISPATCH_METHOD(GetChildDtmCount, 1, VT_I4)
QX_DISPATCH_METHOD(GetNumberOfDevices, 3, VT_I4)
QX_DISPATCH_METHOD(UpdateChildList, 5, VT_EMPTY)
QX_DISPATCH_METHOD(SetDeviceDtmInfo, 7, VT_EMPTY, VT_BSTR, VT_UI1, VT_UI1, VT_BSTR, VT_BSTR, VT_BSTR)
QX_DISPATCH_METHOD(GetAvailableAddresses, 8, VT_VARIANT)
QX_END_DISPATCH_TABLE()

// Results of SetAddress; the set-address page shows string 152 + (-code - 1).
#define FFH1_SETADDR_DONE 0
#define FFH1_SETADDR_INVALID_ADDRESS (-1)
#define FFH1_SETADDR_FAILED (-2)
#define FFH1_SETADDR_NEW_ADDRESS_NOT_FOUND (-3)
#define FFH1_SETADDR_UNEXPECTED_NEW_ADDRESS (-4)
#define FFH1_SETADDR_NOT_ENABLED (-5)

// The string resources of those texts.
#define IDS_ERR_SET_ADDR_INVALID_ADDRESS 152
#define IDS_ERR_SET_ADDR_FAILED 153
#define IDS_ERR_SET_ADDR_NEW_ADDRESS_NOT_FOUND 154
#define IDS_ERR_SET_ADDR_UNEXPECTED_NEW_ADDRESS 155
#define IDS_ERR_SET_ADDR_NOT_ENABLED 156
