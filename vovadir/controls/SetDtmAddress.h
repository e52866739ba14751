// CSetDtmAddress: the page that edits the bus record of one device DTM under
// the channel (function 4): its DTM tag, node and link id, device id and PD
// tag. The device list hands the DTM's system tag over as DTM parameter
// 1002; OK writes the record through the channel into the DTM's parameter
// document (IFFH1Channel::SetDeviceDtmInfo). The page does not talk to the
// bus.
#pragma once

#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "qxFDT_ActiveXTranslationImpl.h"
#include "qxFDT_BaseActiveXImplEx.h"
#include "qxFF_Controls.h"
#include "qxFF_PageSupport.h"

// Dialog items.
#define IDC_EDIT_DtmTag 139
#define IDC_EDIT_DtmNodeID 141
#define IDC_EDIT_DtmLinkID 143
#define IDC_EDIT_DtmDeviceID 145
#define IDC_EDIT_DtmPdTag 147

class ATL_NO_VTABLE CSetDtmAddress : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                     public ATL::CComCoClass<CSetDtmAddress, &CLSID_SetDtmAddress>,
                                     public ATL::IDispatchImpl<IAxDefaultInterface>,
                                     public CqxFDT_ActiveXTranslationImpl<CSetDtmAddress, &CLSID_SetDtmAddress>,
                                     public CqxFDT_BaseActiveXImplEx<CSetDtmAddress>,
                                     public CqxFDT_IDtmActiveXControlImpl<CSetDtmAddress> {
 public:
  enum { IDD = 113 };
  using Ex = CqxFDT_BaseActiveXImplEx<CSetDtmAddress>;

  static HRESULT WINAPI UpdateRegistry(BOOL bRegister) {
    return qxFF_UpdateClassRegistry(112, CLSID_SetDtmAddress, nullptr, bRegister);
  }
  DECLARE_PROTECT_FINAL_CONSTRUCT()

  QXFF_PAGE_COM_MAP(CSetDtmAddress)

  BEGIN_MSG_MAP(CSetDtmAddress)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_HANDLER(IDOK, BN_CLICKED, OnOk)
  COMMAND_HANDLER(IDCANCEL, BN_CLICKED, OnCancel)
  CHAIN_MSG_MAP(Ex)
  END_MSG_MAP()

  BEGIN_DLGRESIZE_MAP(CSetDtmAddress)
  DLGRESIZE_CONTROL(QXFDT_IDC_HEADER, DLSZ_SIZE_X)
  DLGRESIZE_CONTROL(QXFDT_IDC_STATUSBAR, DLSZ_SIZE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(IDOK, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(IDCANCEL, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  END_DLGRESIZE_MAP()

  BEGIN_PARAM_MAP(CSetDtmAddress)
  PARAM_ENTRY(990, "Device", QXFDT_IDC_HEADER, "%s")
  PARAM_ENTRY(991, "DeviceType", QXFDT_IDC_HEADER, "%s")
  END_PARAM_MAP()

  static const SqxFdtTranslationEntry* GetTranslationTable();

  HRESULT OnActiveXInitialize(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess);
  // Writes the record; E_FAIL and nothing written when the node or link id
  // is not a number from 0 to 255.
  HRESULT ApplyChanges();

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    DlgResize_Init(false, true, WS_CLIPCHILDREN);
    return TRUE;
  }

  CComPtr<IFFH1Channel> m_spChannel;
  CComBSTR m_bsDevDtmString;  // the system tag of the DTM edited
};
