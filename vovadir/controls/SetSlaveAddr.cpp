/*
 * Moves a station to another node address chosen from a list. Initialization fills the list with
 * the addresses the channel offers and reads the station named by the selected address parameter.
 * MoveStation needs both a choice and a station that was found, calls the channel, and then either
 * closes the page or explains the result in the status line.
 */
#include "SetSlaveAddr.h"

#include <cstdio>
#include <cwchar>

namespace {

const SqxFdtTranslationEntry kTranslation[] = {
    {119, "IDC_QXFDTPARAMIDENTCTRL"}, {140, "IDC_STATIC_NodeID"}, {148, "IDC_STATIC_NewNodeID"},
    {144, "IDC_STATIC_DeviceID"},     {146, "IDC_STATIC_PdTag"},  {1, "IDOK"},
    {2, "IDCANCEL"},                  {0, nullptr},
};

// The channel's refusals, by result -1 to -5.
struct SResultText {
  UINT nId;
  const char* pszKey;
  const wchar_t* pszEnglish;
};
// The order is fixed by the result codes, because MoveStation computes the index from the code; a
// new text has to go at the position its code gives.
const SResultText kResults[] = {
    {152, "IDS_ERR_SET_ADDR_INVALID_ADDRESS", L"invalid address"},
    {153, "IDS_ERR_SET_ADDR_FAILED", L"setting the new address failed"},
    {154, "IDS_ERR_SET_ADDR_NEW_ADDRESS_NOT_FOUND", L"device with new address not found"},
    {155, "IDS_ERR_SET_ADDR_UNEXPECTED_NEW_ADDRESS", L"device has unexpected new address"},
    {156, "IDS_ERR_SET_ADDR_NOT_ENABLED", L"device at new address not enabled"},
};

}  // namespace

const SqxFdtTranslationEntry* CSetSlaveAddr::GetTranslationTable() { return kTranslation; }

HRESULT CSetSlaveAddr::OnActiveXInitialize(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) {
  HRESULT hRes = Ex::OnActiveXInitialize(pParamHandler, pvbSuccess);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(*pvbSuccess, E_FAIL);
  QXFDT_CHECK(m_spParamHandler, E_NOINTERFACE);
  m_spChannel.Release();
  qxFF_FindChannel(pParamHandler, &m_spChannel);
  QXFDT_CHECK(m_spChannel, E_POINTER);
  CComVariant vAddresses;
  if (SUCCEEDED(m_spChannel->GetAvailableAddresses(&vAddresses)) && vAddresses.vt == (VT_ARRAY | VT_UI1) &&
      vAddresses.parray) {
    const HWND hCombo = GetDlgItem(IDC_COMBO_NewNodeID);
    // These starting bounds describe an empty range, so the loop does not run if the bounds cannot
    // be read. The upper bound of a safe array is inclusive.
    LONG lLower = 0, lUpper = -1;
    SafeArrayGetLBound(vAddresses.parray, 1, &lLower);
    SafeArrayGetUBound(vAddresses.parray, 1, &lUpper);
    for (LONG i = lLower; i <= lUpper; ++i) {
      BYTE byAddress = 0;
      if (FAILED(SafeArrayGetElement(vAddresses.parray, &i, &byAddress))) continue;
      // Plain decimal text, which MoveStation turns back into the address. The text carries the
      // value, so the position of an entry in the list does not matter.
      const std::wstring text = std::to_wstring(static_cast<unsigned>(byAddress));
      ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  }
  // No address is chosen until the user chooses one.
  ::SendMessageW(GetDlgItem(IDC_COMBO_NewNodeID), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  // Without a station to move the page opens with empty fields.
  CComVariant vNode;
  hRes = m_spParamHandler->GetParameterValue(CComVariant(static_cast<LONG>(QXFDT_PARID_SELECTED_ADDRESS), VT_I4),
                                             &vNode);
  // The device list hands the address over as VT_UI1; another type is treated as no station given.
  if (FAILED(hRes) || vNode.vt != VT_UI1) return S_OK;
  m_byNodeID = vNode.bVal;
  // Emptied before their addresses are passed, because CComBSTR's operator& does not free a string
  // it already holds.
  m_bsPdTag.Empty();
  m_bsDeviceID.Empty();
  hRes = m_spChannel->GetDeviceInfoByNodeID(m_byNodeID, &m_bsPdTag, &m_bsDeviceID);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return S_OK;
  // Set only after the lookup succeeded; MoveStation refuses to call the channel without it.
  m_bKnownDevice = true;
  SetDlgItemInt(m_hWnd, IDC_EDIT_NodeID, m_byNodeID, FALSE);
  SetDlgItemTextW(m_hWnd, IDC_EDIT_DeviceID, m_bsDeviceID.m_str ? m_bsDeviceID.m_str : L"");
  SetDlgItemTextW(m_hWnd, IDC_EDIT_PdTag, m_bsPdTag.m_str ? m_bsPdTag.m_str : L"");
  return S_OK;
}

void CSetSlaveAddr::ShowStatus(UINT nId, const char* pszKey, const wchar_t* pszEnglish) {
  const std::wstring text =
      qxFF_LocalizedString(HandlerInterface<IqxFdtTranslation>(), nId, pszKey, pszEnglish);
  SetDlgItemTextW(m_hWnd, IDC_EDIT_Status, text.c_str());
}

// Returns S_OK only when the station was moved and the page told to close. The other outcomes give
// S_FALSE, with the reason in the status line wherever a channel is present.
HRESULT CSetSlaveAddr::MoveStation() {
  if (!m_spChannel) return S_FALSE;
  const HWND hCombo = GetDlgItem(IDC_COMBO_NewNodeID);
  const LRESULT nSelected = ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
  if (nSelected < 0) {
    ShowStatus(158, "IDS_ERR_SET_ADDR_SELECT", L"Please select an address!");
    return S_FALSE;
  }
  // Without a station read from the live list there is nothing to move.
  if (!m_bKnownDevice) {
    ShowStatus(kResults[0].nId, kResults[0].pszKey, kResults[0].pszEnglish);
    return S_FALSE;
  }
  // The channel blocks this thread while it moves the station: the status
  // line is painted before.
  ShowStatus(157, "IDS_SET_ADDR_PLEASE_WAIT", L"please wait ...");
  ::UpdateWindow(GetDlgItem(IDC_EDIT_Status));
  // CB_GETLBTEXT takes no buffer size, so the length is checked first: up to 31 characters and the
  // terminator fit.
  wchar_t szText[32] = {};
  if (::SendMessageW(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(nSelected), 0) < 32)
    ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(nSelected), reinterpret_cast<LPARAM>(szText));
  // The entries added at initialization are bytes written in decimal, so the mask leaves them
  // unchanged: "126" gives 126.
  const BYTE byNew = static_cast<BYTE>(std::wcstoul(szText, nullptr, 10) & 0xFF);
  // The old address, device id and PD tag are those read when the page was initialized, not the
  // texts now in the fields.
  const HRESULT hResult = m_spChannel->SetAddress(m_byNodeID, m_bsDeviceID, m_bsPdTag, byNew);
  if (hResult == FFH1_SETADDR_DONE) {
    SendClose();
    return S_OK;
  }
  // The codes are negative, so FFH1_SETADDR_NOT_ENABLED is the lower end of the range. A general
  // failure such as E_FAIL lies far below it and goes to the else branch.
  if (hResult >= FFH1_SETADDR_NOT_ENABLED && hResult <= FFH1_SETADDR_INVALID_ADDRESS) {
    // Result -1 gives index 0 and -5 gives index 4; -3 gives 2, "device with new address not
    // found".
    const SResultText& r = kResults[-hResult - 1];
    ShowStatus(r.nId, r.pszKey, r.pszEnglish);
  } else {
    wchar_t szCode[16];
    // Other results are shown as eight hexadecimal digits, so E_FAIL reads 0x80004005; ten
    // characters and the terminator fit in the buffer.
    std::swprintf(szCode, 16, L"0x%08X", static_cast<unsigned>(hResult));
    SetDlgItemTextW(m_hWnd, IDC_EDIT_Status, szCode);
  }
  return S_FALSE;
}
