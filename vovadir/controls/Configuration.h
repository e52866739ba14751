// CConfiguration: the DTM's configuration page (function 1). The user picks
// the interface the channel is to open (DTM parameter 1005) and edits the
// twelve bus parameters the channel sends it as its link parameters (1004,
// the packed CqxFF_BusParameter). The page lists the attached interfaces
// through the driver library itself; it sends nothing to the channel, which
// takes the values the next time it opens the interface.
#pragma once

#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "qxFDT_ActiveXTranslationImpl.h"
#include "qxFDT_BaseActiveXImplEx.h"
#include "qxFF_BusParameter.h"
#include "qxFDT_ParameterIds.h"
#include "qxFF_Controls.h"

// Dialog items.
#define IDC_ComboDevSelect 6001
#define IDC_BUTTON_ResetDefault 6026
#define IDC_MARKER_NoInterface 6027
#define IDC_MARKER_InterfaceChanged 6040

class ATL_NO_VTABLE CConfiguration : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                     public ATL::CComCoClass<CConfiguration, &CLSID_Configuration>,
                                     public ATL::IDispatchImpl<IAxDefaultInterface>,
                                     public CqxFDT_ActiveXTranslationImpl<CConfiguration, &CLSID_Configuration>,
                                     public CqxFDT_BaseActiveXImplEx<CConfiguration>,
                                     public CqxFDT_IDtmActiveXControlImpl<CConfiguration> {
 public:
  enum { IDD = 104 };
  using Ex = CqxFDT_BaseActiveXImplEx<CConfiguration>;

  static HRESULT WINAPI UpdateRegistry(BOOL bRegister) {
    return qxFF_UpdateClassRegistry(103, CLSID_Configuration, nullptr, bRegister);
  }
  DECLARE_PROTECT_FINAL_CONSTRUCT()

  BEGIN_COM_MAP(CConfiguration)
  COM_INTERFACE_ENTRY(IAxDefaultInterface)
  COM_INTERFACE_ENTRY2(IDispatch, IAxDefaultInterface)
  COM_INTERFACE_ENTRY(IqxFdtTranslationEvent)
  COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtTranslation), 0, &CConfiguration::QueryTranslation)
  COM_INTERFACE_ENTRY(IqxFdtActiveX4)
  COM_INTERFACE_ENTRY(IqxFDTParamGroupDisplayEvent)
  COM_INTERFACE_ENTRY(IqxFdtActiveXInfo)
  COM_INTERFACE_ENTRY(IDtmActiveXControl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IOleInPlaceObject)
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObject)
  END_COM_MAP()

  BEGIN_MSG_MAP(CConfiguration)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_HANDLER(IDOK, BN_CLICKED, OnOk)
  COMMAND_HANDLER(IDCANCEL, BN_CLICKED, OnCancel)
  COMMAND_HANDLER(IDC_BUTTON_ResetDefault, BN_CLICKED, OnResetDefaults)
  COMMAND_HANDLER(IDC_ComboDevSelect, CBN_SELCHANGE, OnInputChanged)
  COMMAND_RANGE_CODE_HANDLER(6003, 6014, EN_CHANGE, OnInputChanged)
  CHAIN_MSG_MAP(Ex)
  END_MSG_MAP()

  BEGIN_DLGRESIZE_MAP(CConfiguration)
  DLGRESIZE_CONTROL(QXFDT_IDC_HEADER, DLSZ_SIZE_X)
  DLGRESIZE_CONTROL(QXFDT_IDC_STATUSBAR, DLSZ_SIZE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(IDOK, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(IDCANCEL, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  END_DLGRESIZE_MAP()

  BEGIN_PARAM_MAP(CConfiguration)
  PARAM_ENTRY(990, "Device", QXFDT_IDC_HEADER, "%s")
  PARAM_ENTRY(991, "DeviceType", QXFDT_IDC_HEADER, "%s")
  END_PARAM_MAP()

  static const SqxFdtTranslationEntry* GetTranslationTable();

  // ---- the toolkit's operations the page adds to ----
  HRESULT OnActiveXInitialize(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess);
  HRESULT OnActiveXMessage(VARIANT vId, VARIANT vData);
  HRESULT OnSetDTMState(EqxFdtDtmState eState);
  HRESULT ApplyChanges();

  // ---- the page ----
  HRESULT FillInterfaceCombo();
  HRESULT LoadBusParameters();
  void ValidateAll();
  void UpdateOkButton();
  void ShowBusParameters(const CqxFF_BusParameter& params);
  std::wstring GetSelectedInterfaceName() const;
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    DlgResize_Init(false, true, WS_CLIPCHILDREN);
    return TRUE;
  }
  LRESULT OnResetDefaults(WORD, WORD, HWND, BOOL&);
  LRESULT OnInputChanged(WORD, WORD, HWND, BOOL&) {
    if (!m_bFilling) ValidateAll();
    return 0;
  }

  CComBSTR m_bsSelectedDevice;
  CqxFF_BusParameter m_BusParams;
  int m_nFirstInvalid = -1;
  bool m_bDataSetEditable = false;

 private:
  static HRESULT WINAPI QueryTranslation(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR);
  bool m_bFilling = false;  // the page writes its edits itself
};
