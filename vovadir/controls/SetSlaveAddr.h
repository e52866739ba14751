// CSetSlaveAddr: the page that moves one station of the link to a free node
// address (function 2). The device list hands the station's present address
// over as DTM parameter 1003; the page shows that address with the station's
// PD tag and device id, offers the link's free addresses, and on OK asks the
// channel to move the station (IFFH1Channel::SetAddress), showing the
// channel's answer in its status line. It never talks to the bus itself.
#pragma once

#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "qxFDT_ActiveXTranslationImpl.h"
#include "qxFDT_BaseActiveXImplEx.h"
#include "qxFF_Controls.h"
#include "qxFF_PageSupport.h"

// Dialog items.
#define IDC_EDIT_NodeID 141
#define IDC_EDIT_DeviceID 145
#define IDC_EDIT_PdTag 147
#define IDC_COMBO_NewNodeID 149
#define IDC_EDIT_Status 151

class ATL_NO_VTABLE CSetSlaveAddr : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                    public ATL::CComCoClass<CSetSlaveAddr, &CLSID_SetSlaveAddr>,
                                    public ATL::IDispatchImpl<IAxDefaultInterface>,
                                    public CqxFDT_ActiveXTranslationImpl<CSetSlaveAddr, &CLSID_SetSlaveAddr>,
                                    public CqxFDT_BaseActiveXImplEx<CSetSlaveAddr>,
                                    public CqxFDT_IDtmActiveXControlImpl<CSetSlaveAddr> {
 public:
  enum { IDD = 107 };
  using Ex = CqxFDT_BaseActiveXImplEx<CSetSlaveAddr>;

  static HRESULT WINAPI UpdateRegistry(BOOL bRegister) {
    return qxFF_UpdateClassRegistry(106, CLSID_SetSlaveAddr, nullptr, bRegister);
  }
  DECLARE_PROTECT_FINAL_CONSTRUCT()

  QXFF_PAGE_COM_MAP(CSetSlaveAddr)

  BEGIN_MSG_MAP(CSetSlaveAddr)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_HANDLER(IDOK, BN_CLICKED, OnOkClicked)
  COMMAND_HANDLER(IDCANCEL, BN_CLICKED, OnCancel)
  CHAIN_MSG_MAP(Ex)
  END_MSG_MAP()

  BEGIN_DLGRESIZE_MAP(CSetSlaveAddr)
  DLGRESIZE_CONTROL(QXFDT_IDC_HEADER, DLSZ_SIZE_X)
  DLGRESIZE_CONTROL(QXFDT_IDC_STATUSBAR, DLSZ_SIZE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(IDOK, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(IDCANCEL, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  END_DLGRESIZE_MAP()

  BEGIN_PARAM_MAP(CSetSlaveAddr)
  PARAM_ENTRY(990, "Device", QXFDT_IDC_HEADER, "%s")
  PARAM_ENTRY(991, "DeviceType", QXFDT_IDC_HEADER, "%s")
  END_PARAM_MAP()

  static const SqxFdtTranslationEntry* GetTranslationTable();

  HRESULT OnActiveXInitialize(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess);
  HRESULT ApplyChanges() { return S_OK; }
  // Moves the station to the selected address; the channel's answer.
  HRESULT MoveStation();

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    DlgResize_Init(false, true, WS_CLIPCHILDREN);
    return TRUE;
  }
  LRESULT OnOkClicked(WORD, WORD, HWND, BOOL&) {
    MoveStation();
    return 0;
  }

  CComPtr<IFFH1Channel> m_spChannel;
  BYTE m_byNodeID = 0;
  CComBSTR m_bsDeviceID;
  CComBSTR m_bsPdTag;
  bool m_bKnownDevice = false;  // the station at m_byNodeID was read from the live list

 private:
  void ShowStatus(UINT nId, const char* pszKey, const wchar_t* pszEnglish);
};
