/*
 * Fills the configuration page from the driver's interface list and the stored parameters, checks
 * the edits against a table of ranges and writes the accepted values back. Loading sets two
 * baselines, m_bsSelectedDevice and m_BusParams, and ValidateAll compares the controls with them,
 * so it has to run after the load. Its verdict stays in m_nFirstInvalid, which UpdateOkButton and
 * ApplyChanges both read together with the DTM state, the user level and the editable flag.
 */
#include "Configuration.h"

#include <cwctype>

#include "qxFFdllFunc.h"

namespace {

// A DTM parameter's id as the page passes it to the handler.
CComVariant ParameterId(DWORD dwId) { return CComVariant(static_cast<LONG>(dwId), VT_I4); }

// The twelve bus-parameter inputs in the order they are checked, with the
// record field each edits, its range and its markers.
struct SBusField {
  int nEdit;
  DWORD dwMin;
  DWORD dwMax;  // NumUnpolledNodes: its bound comes from FirstUnpolledNode
  int nInvalid;
  int nChanged;
  DWORD (*get)(const CqxFF_BusParameter&);
  void (*set)(CqxFF_BusParameter&, DWORD);
};

// Builds one table row. The lambdas capture nothing, so they convert to the plain function
// pointers of SBusField. The setter narrows to the member's type, so the range has to be checked
// before it: 300 stored as a BYTE would become 44, but the Address row stops at 255.
#define QXFF_FIELD(edit, member, type, lo, hi, invalid, changed)                                        \
  SBusField {                                                                                            \
    edit, lo, hi, invalid, changed, [](const CqxFF_BusParameter& p) { return static_cast<DWORD>(p.member); }, \
        [](CqxFF_BusParameter& p, DWORD v) { p.member = static_cast<type>(v); }                           \
  }

const SBusField kFields[] = {
    QXFF_FIELD(6003, Address, BYTE, 0, 255, 6028, 6041),
    QXFF_FIELD(6004, DefMinTokenDelegTime, WORD, 32, 32767, 6029, 6042),
    QXFF_FIELD(6005, DefTokenHoldTime, WORD, 276, 65000, 6030, 6043),
    QXFF_FIELD(6006, TargetTokenRotTime, WORD, 1, 60000, 6031, 6044),
    QXFF_FIELD(6008, TimeDistributionPeriod, DWORD, 5, 55000, 6032, 6045),
    QXFF_FIELD(6007, MaxInactToClaimLAS, WORD, 1, 4095, 6033, 6046),
    QXFF_FIELD(6009, LasDistPeriod, WORD, 100, 55000, 6034, 6047),
    QXFF_FIELD(6010, SlotTime, WORD, 1, 4095, 6035, 6048),
    QXFF_FIELD(6011, MaxRespDelay, BYTE, 1, 11, 6036, 6049),
    QXFF_FIELD(6012, MinInterPduDelay, BYTE, 0, 120, 6037, 6050),
    QXFF_FIELD(6014, FirstUnpolledNode, BYTE, 20, 247, 6038, 6051),
    QXFF_FIELD(6013, NumUnpolledNodes, BYTE, 0, 248, 6039, 6052),
};
#undef QXFF_FIELD

constexpr int kFirstUnpolledEdit = 6014;
constexpr int kNumUnpolledEdit = 6013;
// How many interfaces the list takes at most (the driver's table has 100).
constexpr int kMaxInterfaces = 128;

const SqxFdtTranslationEntry kTranslation[] = {
    {119, "IDC_QXFDTPARAMIDENTCTRL"},
    {1, "IDOK"},
    {2, "IDCANCEL"},
    {6002, "IDC_STATIC_Address"},
    {6015, "IDC_STATIC_DefMinTokenDelegTime"},
    {6016, "IDC_STATIC_DefTokenHoldTime"},
    {6017, "IDC_STATIC_TargetTokenRotTime"},
    {6018, "IDC_STATIC_TimeDistributionPeriod"},
    {6019, "IDC_STATIC_MaxInactToClaimLAS"},
    {6020, "IDC_STATIC_LasDistPeriod"},
    {6021, "IDC_STATIC_SlotTime"},
    {6022, "IDC_STATIC_MaxRespDelay"},
    {6023, "IDC_STATIC_MinInterPduDelay"},
    {6024, "IDC_STATIC_FirstUnpolledNode"},
    {6025, "IDC_STATIC_NumUnpolledNodes"},
    {6026, "IDC_BUTTON_ResetDefault"},
    {6001, "IDC_ComboDevSelect"},
    {6003, "IDC_EDIT_Address"},
    {6004, "IDC_EDIT_DefMinTokenDelegTime"},
    {6005, "IDC_EDIT_DefTokenHoldTime"},
    {6006, "IDC_EDIT_TargetTokenRotTime"},
    {6008, "IDC_EDIT_TimeDistributionPeriod"},
    {6007, "IDC_EDIT_MaxInactToClaimLAS"},
    {6009, "IDC_EDIT_LasDistPeriod"},
    {6010, "IDC_EDIT_SlotTime"},
    {6011, "IDC_EDIT_MaxRespDelay"},
    {6012, "IDC_EDIT_MinInterPduDelay"},
    {6014, "IDC_EDIT_FirstUnpolledNode"},
    {6013, "IDC_EDIT_NumUnpolledNodes"},
    {0, nullptr},
};

// An edit's number: an empty text is 0; a text that is not a decimal
// number of at most 32 bits does not convert (false).
bool ReadNumber(HWND hDlg, int nEdit, DWORD* pdwValue) {
  wchar_t szText[256] = {};
  GetDlgItemTextW(hDlg, nEdit, szText, 256);
  unsigned long long ull = 0;
  for (const wchar_t* p = szText; *p; ++p) {
    if (!std::iswdigit(*p)) return false;
    ull = ull * 10 + static_cast<unsigned>(*p - L'0');
    // Testing after each digit keeps the 64-bit sum from overflowing on long input. 4294967295
    // passes, while 4294967296 fails at its last digit and leaves *pdwValue untouched.
    if (ull > 0xFFFFFFFFull) return false;
  }
  *pdwValue = static_cast<DWORD>(ull);
  return true;
}

// SW_SHOWNA shows the item without activating it, so a marker that appears during typing does not
// take the focus. An id the dialog lacks is ignored.
void ShowItem(HWND hDlg, int nID, bool bShow) {
  if (HWND hItem = ::GetDlgItem(hDlg, nID)) ::ShowWindow(hItem, bShow ? SW_SHOWNA : SW_HIDE);
}

}  // namespace

const SqxFdtTranslationEntry* CConfiguration::GetTranslationTable() { return kTranslation; }

// The map entry for IqxFdtTranslation ends here: the parameter handler answers the query in place
// of the page, and until there is a handler the interface is reported as not supported.
HRESULT WINAPI CConfiguration::QueryTranslation(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
  auto* self = static_cast<CConfiguration*>(pv);
  if (!self->m_spParamHandler) return E_NOINTERFACE;
  return self->m_spParamHandler->QueryInterface(riid, ppv);
}

HRESULT CConfiguration::OnActiveXInitialize(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) {
  HRESULT hRes = Ex::OnActiveXInitialize(pParamHandler, pvbSuccess);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(*pvbSuccess, E_FAIL);
  FillInterfaceCombo();
  LoadBusParameters();
  ValidateAll();
  return S_OK;
}

HRESULT CConfiguration::OnActiveXMessage(VARIANT vId, VARIANT vData) {
  DWORD dwId = 0;
  HRESULT hRes = qxfdt_detail::ToUI4(vId, &dwId);
  if (FAILED(hRes)) return hRes;
  if (dwId != QXFDT_AXMSG_EDITABLE) {
    hRes = Ex::OnActiveXMessage(vId, vData);
    // An observer never applies: OK follows the user level at once.
    if (dwId == QXFDT_AXMSG_USER_LEVEL && m_dwAxStatus != QXFDT_AX_RELEASED) UpdateOkButton();
    return hRes;
  }
  CComVariant vFlag;
  // Data that does not convert to a Boolean counts as not editable, which keeps OK disabled.
  m_bDataSetEditable = SUCCEEDED(VariantChangeType(&vFlag, &vData, 0, VT_BOOL)) && vFlag.boolVal != VARIANT_FALSE;
  QXFDT_ASSERT(SUCCEEDED(Ex::OnActiveXMessage(vId, vData)));
  UpdateOkButton();
  return S_OK;
}

HRESULT CConfiguration::OnSetDTMState(EqxFdtDtmState eState) {
  HRESULT hRes = Ex::OnSetDTMState(eState);
  QXFDT_CHECK_HR(hRes);
  UpdateOkButton();
  return S_OK;
}

HRESULT CConfiguration::FillInterfaceCombo() {
  SFFDriverFuncs funcs;
  CComBSTR bsError;
  // Without the library the list stays empty, and ValidateAll then reports a missing interface.
  if (!QXFDT_ASSERT(funcs.InitPointers(&bsError))) return S_FALSE;
  const HWND hCombo = ::GetDlgItem(m_hWnd, IDC_ComboDevSelect);
  std::wstring first;
  std::vector<std::wstring> names;
  std::string name;
  // Indexes are asked in turn until one fails or gives an empty name, so the list has no gaps.
  for (int i = 0; i < kMaxInterfaces && EnumerateDriverDevice(funcs, i, &name) && !name.empty(); ++i) {
    names.push_back(qx::Utf8ToWide(name));
    ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names.back().c_str()));
  }
  funcs.ReleasePointers();
  // No interface attached: the list stays empty and OK disabled.
  QXFDT_ASSERT(!names.empty());
  if (!names.empty()) first = names.front();
  std::wstring chosen;
  CComVariant vStored;
  if (m_spParamHandler) m_spParamHandler->GetParameterValue(ParameterId(QXFDT_PARID_SELECTED_DEVICE), &vStored);
  // A stored name is chosen only if it is among the attached interfaces. If it is not, nothing
  // gets selected and the user has to pick one. With no stored name, the first interface is taken.
  if (vStored.vt == VT_BSTR && SysStringLen(vStored.bstrVal) != 0) {
    const std::wstring stored(vStored.bstrVal, SysStringLen(vStored.bstrVal));
    for (const std::wstring& n : names)
      if (n == stored) chosen = n;
  } else {
    chosen = first;
  }
  // A drop-down list starts without a selection; only a known name is chosen.
  ::SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  if (!chosen.empty()) {
    // The chosen name becomes the baseline, so the changed marker stays hidden until the user
    // picks another one.
    m_bsSelectedDevice = chosen.c_str();
    // The position is looked up by text, because a sorted list may order its items differently
    // from names.
    const LRESULT at = ::SendMessageW(hCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(chosen.c_str()));
    ::SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
  return S_OK;
}

HRESULT CConfiguration::LoadBusParameters() {
  if (!m_spParamHandler) return S_FALSE;
  CComVariant vBus;
  m_spParamHandler->GetParameterValue(ParameterId(QXFDT_PARID_BUS_PARAMETERS), &vBus);
  m_BusParams = CqxFF_BusParameter();
  // A value of another type leaves the defaults in place. If unpacking fails, the record is built
  // afresh, so no partly read values remain.
  if (vBus.vt == (VT_ARRAY | VT_VARIANT) && !m_BusParams.FromVariant(vBus)) m_BusParams = CqxFF_BusParameter();
  ShowBusParameters(m_BusParams);
  return S_OK;
}

void CConfiguration::ShowBusParameters(const CqxFF_BusParameter& params) {
  // SetDlgItemInt raises EN_CHANGE while it runs. The flag makes OnInputChanged ignore these,
  // since validating midway would judge a mix of old and new values. Callers run ValidateAll once
  // afterwards.
  m_bFilling = true;
  for (const SBusField& f : kFields) SetDlgItemInt(m_hWnd, f.nEdit, f.get(params), FALSE);
  m_bFilling = false;
}

std::wstring CConfiguration::GetSelectedInterfaceName() const {
  const HWND hCombo = ::GetDlgItem(m_hWnd, IDC_ComboDevSelect);
  const LRESULT at = ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives a negative value when nothing is selected, which becomes an empty name.
  if (at < 0) return {};
  wchar_t szName[1024] = {};
  // The buffer has room for 1023 characters and the terminating null; a longer name is treated as
  // no selection.
  if (::SendMessageW(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) >= 1024) return {};
  ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(szName));
  return szName;
}

// Rechecks the whole page on each call and sets its markers anew. The interface is tested before
// the edits, so a missing one is what m_nFirstInvalid names even when edits are wrong too.
void CConfiguration::ValidateAll() {
  if (!m_hWnd) return;
  m_nFirstInvalid = -1;
  ShowItem(m_hWnd, IDC_MARKER_NoInterface, false);
  ShowItem(m_hWnd, IDC_MARKER_InterfaceChanged, false);
  const std::wstring selected = GetSelectedInterfaceName();
  if (selected.empty()) {
    ShowItem(m_hWnd, IDC_MARKER_NoInterface, true);
    m_nFirstInvalid = IDC_MARKER_NoInterface;
  } else if (selected != std::wstring(m_bsSelectedDevice.m_str ? m_bsSelectedDevice.m_str : L"",
                                      m_bsSelectedDevice.Length())) {
    ShowItem(m_hWnd, IDC_MARKER_InterfaceChanged, true);
  }
  DWORD dwFirstUnpolled = 0;
  ReadNumber(m_hWnd, kFirstUnpolledEdit, &dwFirstUnpolled);
  for (const SBusField& f : kFields) {
    DWORD dwValue = 0;
    const bool bConverts = ReadNumber(m_hWnd, f.nEdit, &dwValue);
    DWORD dwMax = f.dwMax;
    // The unpolled range may not run past node 247. A first node of 230 allows 248 - 230 = 18
    // nodes, and 247 allows one. Above 247 the limit is 0, because the unsigned subtraction would
    // wrap around from 249 on.
    if (f.nEdit == kNumUnpolledEdit) dwMax = dwFirstUnpolled > 247 ? 0 : 248 - dwFirstUnpolled;
    const bool bValid = bConverts && dwValue >= f.dwMin && dwValue <= dwMax;
    ShowItem(m_hWnd, f.nInvalid, !bValid);
    // At most one of the two markers shows for a field. The comparison is with the loaded record,
    // not the defaults, so typing the old value back hides the marker again.
    ShowItem(m_hWnd, f.nChanged, bValid && dwValue != f.get(m_BusParams));
    if (!bValid && m_nFirstInvalid == -1) m_nFirstInvalid = f.nEdit;
  }
  UpdateOkButton();
}

void CConfiguration::UpdateOkButton() {
  if (!m_hWnd) return;
  // This reuses the last verdict instead of reading the edits, so a change of state or user level
  // can call it alone.
  const bool bOk =
      m_nFirstInvalid == -1 && m_eDtmState < dsCOMMUNICATIONSET && !m_bObserverUser && m_bDataSetEditable;
  if (HWND hOk = ::GetDlgItem(m_hWnd, IDOK)) ::EnableWindow(hOk, bOk ? TRUE : FALSE);
}

LRESULT CConfiguration::OnResetDefaults(WORD, WORD, HWND, BOOL&) {
  // Only the edits are reset. m_BusParams keeps the loaded values, so defaults that differ from
  // them show as changed, and nothing is stored until ApplyChanges runs. The selected interface
  // stays as it is.
  ShowBusParameters(CqxFF_BusParameter());
  ValidateAll();
  return 0;
}

HRESULT CConfiguration::ApplyChanges() {
  QXFDT_CHECK(m_spParamHandler, E_UNEXPECTED);
  QXFDT_CHECK(m_nFirstInvalid == -1, E_FAIL);
  // The same conditions as the OK button's: the page never writes while the
  // DTM communicates, for an observer, or without the data set.
  QXFDT_CHECK(m_eDtmState < dsCOMMUNICATIONSET && !m_bObserverUser && m_bDataSetEditable, E_FAIL);
  // The edits are read into a fresh record and packed before the first write, so a number that
  // does not convert stops the call with nothing stored.
  CqxFF_BusParameter params;
  for (const SBusField& f : kFields) {
    DWORD dwValue = 0;
    QXFDT_CHECK(ReadNumber(m_hWnd, f.nEdit, &dwValue), E_FAIL);
    f.set(params, dwValue);
  }
  CComVariant vPacked;
  QXFDT_CHECK(params.ToVariant(&vPacked), E_INVALIDARG);
  // The bus parameters go first; if the handler refuses them, the stored interface is left alone.
  HRESULT hRes = m_spParamHandler->SetParameterValue(ParameterId(QXFDT_PARID_BUS_PARAMETERS), vPacked);
  QXFDT_CHECK_HR(hRes);
  return m_spParamHandler->SetParameterValue(ParameterId(QXFDT_PARID_SELECTED_DEVICE),
                                             CComVariant(GetSelectedInterfaceName().c_str()));
}
