// The toolkit interfaces of a user-interface control, as the DTM calls them:
// IqxFdtActiveX4 (its state, messages and life) and IqxFdtActiveXInfo (what
// it tells about itself, and the frame's container it is handed). The
// control layer's display, parameter-map and validation operations follow
// the ones declared here in IqxFdtActiveX4 once the controls are built.
#pragma once

#include "com/combase.h"
#include "oleaut/oaidl.h"
#include "qxFDT_Interfaces.h"

struct IqxFdtActiveX4 : public IDispatch {
  STDMETHOD(SetDTMState)(EqxFdtDtmState eState) = 0;
  STDMETHOD(ActiveX_Initialize)(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(ActiveX_Release)(VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(EnablePrivateDialogs)(BOOL bEnable) = 0;
  STDMETHOD(GetAxStatus)(DWORD* pdwStatus) = 0;
  STDMETHOD(SetAxStatus)(DWORD dwStatus) = 0;
  STDMETHOD(ActiveXMessage)(VARIANT vId, VARIANT vData) = 0;
  // A device read or write failed; the two VARIANTs are the parameter id and
  // the value.
  STDMETHOD(ErrorDevParResponse)(VARIANT vParID, BSTR bsErrorText, VARIANT vValue) = 0;
};
QX_DECLARE_UUID(IqxFdtActiveX4, "12E5FE80-4B26-43C5-8DC8-DCEED2916149");

// Information items of a control: 1 its function-call document (VT_BSTR),
// 16 the parameter ids it documents (VT_ARRAY|VT_UI4), 32 its refresh list.
struct IqxFdtActiveXInfo : public IDispatch {
  STDMETHOD(GetActiveXInformation)(VARIANT vId, VARIANT* pvValue) = 0;
  STDMETHOD(SetActiveXInformation)(VARIANT vId, VARIANT vValue) = 0;
  STDMETHOD(SetContainer)(IUnknown* pContainer) = 0;
};
QX_DECLARE_UUID(IqxFdtActiveXInfo, "1AADB901-C6A7-11D7-90C7-00105AD83182");

#define QXFDT_AXINFO_FUNCTION_CALL 1
#define QXFDT_AXINFO_DOCUMENTED_PARAMETERS 16

// ActiveX messages of the DTM to its controls, beyond the language (9984)
// and the user level (9988).
#define QXFDT_AXMSG_SCHEMA_PATH 9992u
#define QXFDT_AXMSG_EDITABLE 9993u
#define QXFDT_AXMSG_TRANSLATION_PATH 9995u
#define QXFDT_AXMSG_DEVICE_TYPE 9996u
#define QXFDT_AXMSG_PRIVATE_DIALOGS 9998u
