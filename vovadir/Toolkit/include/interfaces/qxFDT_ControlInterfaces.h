// The interfaces between a DTM's control and the two controls every control
// page embeds: the header (a parameter-group display, dialog item 119) and
// the status bar (dialog item 120). Both are outside components that a page
// only hosts; it reaches them through the host window of its dialog item.
#pragma once

#include "com/combase.h"
#include "oleaut/oaidl.h"

// The outside header and status-bar controls.
QX_DEFINE_GUID(CLSID_qxFdtParamIdentCtrl, "793DE791-E17D-47C1-8D08-88CA6F8E168D");
QX_DEFINE_GUID(CLSID_qxFdtStatusBarCtrl, "0B53A1FA-A4F0-41E2-87CA-D310C439F236");

// Dialog items of every page that host them.
#define QXFDT_IDC_HEADER 119
#define QXFDT_IDC_STATUSBAR 120

// A display that shows a group of DTM parameters (the header). The first
// four operations show, mark, read back and select one parameter; the last
// four bind the display to its page: the DTM's parameter handler, the page
// as the sink of its events under the page's dialog-item id, the
// parameters it shows with their names and formats, and letting the
// handler go again.
struct IqxFDTParamGroupDisplay : public IDispatch {
  STDMETHOD(DisplayParameter)(DWORD dwParID, VARIANT vValue) = 0;
  STDMETHOD(SetParameterStatus)(DWORD dwParID, DWORD dwStatus) = 0;
  STDMETHOD(ReadParameter)(DWORD dwParID, VARIANT* pvValue) = 0;
  // nMode 1: select the parameter vParID; *pvbSuccess TRUE when it is shown.
  STDMETHOD(SelectParameter)(LONG nMode, VARIANT vParID, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(SetParameterHandler)(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(SetEventSink)(IUnknown* pSink, LONG nCtrlID, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(AddParameter)(DWORD dwParID, BSTR bsName, BSTR bsFormat, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(ReleaseParameterHandler)() = 0;
};
QX_DECLARE_UUID(IqxFDTParamGroupDisplay, "D72D37EA-C244-4045-A3C8-E847B980845A");

// A parameter-group display's events to the page that hosts it (2, 3, 4).
struct IqxFDTParamGroupDisplayEvent : public IDispatch {
  STDMETHOD(OnDisplayEvent)(LONG nCtrlID, LONG nEvent, VARIANT vValue) = 0;
};
QX_DECLARE_UUID(IqxFDTParamGroupDisplayEvent, "877BA40F-8054-4F9C-B0B8-3BC7B5C55750");

// Status-bar item kinds a page sets.
#define QXFDT_SB_DTM_STATE 1
#define QXFDT_SB_DATA_STATE 2
#define QXFDT_SB_DIALOG_TYPE 3
#define QXFDT_SB_DATA_SET_STATE 4
#define QXFDT_SB_ITEM5 5
#define QXFDT_SB_COMMIT_ON_FOCUS 6
#define QXFDT_SB_ITEM256 256
#define QXFDT_SB_USER_LEVEL 512

// The status bar: an item of a kind set to a value; three feature switches
// called once after the page's window exists; its own texts translated
// through the DTM's translation it is given.
struct IqxFdtStatusBar : public IDispatch {
  STDMETHOD(SetStatusItem)(LONG nKind, LONG nValue) = 0;
  STDMETHOD(EnableFeature100)(VARIANT_BOOL vbEnable) = 0;
  STDMETHOD(EnableFeature200)(VARIANT_BOOL vbEnable) = 0;
  STDMETHOD(EnableFeature400)(VARIANT_BOOL vbEnable) = 0;
  STDMETHOD(Translate)(IUnknown* pTranslation) = 0;
};
QX_DECLARE_UUID(IqxFdtStatusBar, "36E19C13-A38D-4717-8C9E-CD327CEBCC78");
