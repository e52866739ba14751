// CDeviceList: the DTM's device list (function 3). It shows every station
// of the channel's live list beside the device DTMs the frame placed under
// the channel, one row each, a DTM merged into the station that answers at
// its node and link id. For the selected row "Set Address ..." hands the
// row over as DTM parameters (1003 the node address, 1002 the DTM's system
// tag) and asks the frame, through the DTM, to open the page that moves the
// station (function 2) or edits the DTM's bus record (function 4). The
// list is refilled whenever parameter 1001 changes.
#pragma once

#include <map>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "qxFDT_ActiveXTranslationImpl.h"
#include "qxFDT_BaseActiveXImplEx.h"
#include "qxFDT_FunctionTable.h"
#include "qxFDT_ParameterIds.h"
#include "qxFF_Controls.h"
#include "qxFF_PageSupport.h"

// The DTM's functions the page opens; the set-DTM-address page, which the
// DTM opens too, is QXFDT_FUNCTION_SET_DTM_ADDRESS.
#define QXFF_FUNCTION_SET_SLAVE_ADDRESS 2
#define QXFF_FUNCTION_DEVICE_LIST 3

// Dialog items and the state images (bitmap 137).
#define IDC_LIST_Devices 132
#define IDC_BUTTON_SetAddress 135
#define IDB_DeviceStates 137

// One row of the list.
struct SRowItem {
  enum EType { RI_NONE = 0, RI_DTM = 1, RI_DEVICE = 2, RI_DEVICE_DTM = 3 };
  int nType = RI_NONE;
  LONG nRowId = -1;
  BYTE byNodeID = 0;
  BYTE byLinkID = 0;
  std::wstring pdTag, deviceId;
  int nStateImage = 0;  // 1 live only, 2 live with its DTM, 3 DTM only
  std::wstring dtmTag, systemTag;
  bool bInUse = false;
};

class ATL_NO_VTABLE CDeviceList : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
                                  public ATL::CComCoClass<CDeviceList, &CLSID_DeviceList>,
                                  public ATL::IDispatchImpl<IAxDefaultInterface>,
                                  public CqxFDT_ActiveXTranslationImpl<CDeviceList, &CLSID_DeviceList>,
                                  public CqxFDT_BaseActiveXImplEx<CDeviceList>,
                                  public CqxFDT_IDtmActiveXControlImpl<CDeviceList> {
 public:
  enum { IDD = 110 };
  using Ex = CqxFDT_BaseActiveXImplEx<CDeviceList>;
  static constexpr int kColumns = 7;

  static HRESULT WINAPI UpdateRegistry(BOOL bRegister) {
    return qxFF_UpdateClassRegistry(109, CLSID_DeviceList, nullptr, bRegister);
  }
  DECLARE_PROTECT_FINAL_CONSTRUCT()

  QXFF_PAGE_COM_MAP(CDeviceList)

  BEGIN_MSG_MAP(CDeviceList)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  COMMAND_HANDLER(IDC_BUTTON_SetAddress, BN_CLICKED, OnSetAddressClicked)
  COMMAND_HANDLER(IDCANCEL, BN_CLICKED, OnCancel)
  CHAIN_MSG_MAP(Ex)
  END_MSG_MAP()

  BEGIN_DLGRESIZE_MAP(CDeviceList)
  DLGRESIZE_CONTROL(QXFDT_IDC_HEADER, DLSZ_SIZE_X)
  DLGRESIZE_CONTROL(IDC_LIST_Devices, DLSZ_SIZE_X | DLSZ_SIZE_Y)
  DLGRESIZE_CONTROL(IDC_BUTTON_SetAddress, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(IDCANCEL, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(QXFDT_IDC_STATUSBAR, DLSZ_SIZE_X | DLSZ_MOVE_Y)
  END_DLGRESIZE_MAP()

  BEGIN_PARAM_MAP(CDeviceList)
  PARAM_ENTRY(QXFDT_PARID_SCAN_ACTIVE, "Child DTM added or removed", 0, "%u")
  PARAM_ENTRY(990, "Device", QXFDT_IDC_HEADER, "%s")
  PARAM_ENTRY(991, "DeviceType", QXFDT_IDC_HEADER, "%s")
  END_PARAM_MAP()

  static const SqxFdtTranslationEntry* GetTranslationTable();

  // ---- the toolkit's operations the page adds to ----
  HRESULT OnActiveXInitialize(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess);
  HRESULT OnActiveXMessage(VARIANT vId, VARIANT vData);
  HRESULT OnSetDTMState(EqxFdtDtmState eState);
  HRESULT DisplayParameterByID(DWORD dwParID, const VARIANT& vValue);
  HRESULT ApplyChanges() { return S_OK; }
  // Closing the list makes the device list (function 3) available again.
  STDMETHOD(PrepareToRelease)(VARIANT_BOOL* pvbResult) override;

  // ---- the list ----
  HRESULT InsertColumns(int nColumns);
  HRESULT GetColumnName(int nColumn, std::wstring* pText);
  HRESULT TranslateColumns();
  // Rebuilds the rows from the channel's live list and child DTMs and
  // rewrites the list; with bUpdateChildList the channel first rereads its
  // children from the frame's topology.
  HRESULT RefreshList(bool bUpdateChildList);
  // The merge of a device DTM's row into the rows of the live list.
  void MergeDtmRow(SRowItem row);
  void StoreRow(SRowItem row);
  HRESULT WriteList();
  void ClearList();
  // Item access by the row id each item carries as its data.
  int FindItem(LONG nRowId) const;
  int FindOrInsertItem(LONG nRowId);
  HRESULT SetItemText(LONG nRowId, int nColumn, const std::wstring& text);
  HRESULT SetItemImage(LONG nRowId, int nColumn, int nImage);
  HRESULT GetItemText(LONG nRowId, int nColumn, std::wstring* pText) const;
  HRESULT GetSelectedItem(int* pnIndex) const;
  // The row of the selected item (its item data), or null.
  const SRowItem* SelectedRow() const;
  // Whether Set Address may act on the row: not in use, not for an
  // observer, with the data set editable.
  bool MaySetAddress(const SRowItem& row) const;
  // The button follows the selection, the user level and the data set.
  void UpdateSetAddressButton();
  void ResetSelection();
  // Hands the selected row over and opens its page; S_FALSE when nothing
  // was opened.
  HRESULT SetAddress();

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    DlgResize_Init(false, true, WS_CLIPCHILDREN);
    return TRUE;
  }
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
  LRESULT OnSetAddressClicked(WORD, WORD, HWND, BOOL&) {
    SetAddress();
    return 0;
  }

  CComPtr<IFFH1Channel> m_spChannel;
  std::map<LONG, SRowItem> m_rows;  // by row id, ascending
  // The first row at each node and link id (the DTM rows merge into it).
  std::map<std::pair<BYTE, BYTE>, LONG> m_firstAt;
  LONG m_nNextRowId = 0;
  int m_nColumns = 0;
  HIMAGELIST m_hImages = nullptr;

  ~CDeviceList() override;

 private:
  static std::pair<BYTE, BYTE> Address(const SRowItem& row) { return {row.byNodeID, row.byLinkID}; }
  HWND List() const { return m_hWnd ? ::GetDlgItem(m_hWnd, IDC_LIST_Devices) : nullptr; }
  std::wstring Text(UINT nId, const char* pszKey, const wchar_t* pszEnglish) {
    return qxFF_LocalizedString(HandlerInterface<IqxFdtTranslation>(), nId, pszKey, pszEnglish);
  }
};
