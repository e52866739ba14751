/*
 * Holds the dialogs for link settings, node address and PD tag, and the base and parameter list of
 * the dialogs that talk to a device. The first three only edit values that their caller takes over
 * after OK. A device dialog takes a request id and connects, then gets its answers through the
 * device's OnReport until EndExchange releases the connection and frees the id. The parameter list
 * works through a block row by row, each answer triggering the next request: description, for
 * records the structure, then the value.
 */
#include "FFDialogs.h"

#include "FFDeviceNode.h"
#include "kernel/utf.h"
#include "resource.h"

const wchar_t kNoRequestId[] = L"no free request id: close a dialog or wait until a running read has ended.";

namespace {

// Ties a control to a settings member and its inclusive range. Loading, saving and the defaults
// all run over the table below, so a setting without a row there is neither shown nor changed.
struct LinkField {
  int control;
  DWORD FFLinkSettings::*field;
  UINT low;
  UINT high;
};
const LinkField kLinkFields[] = {
    {IDC_LINK_ADDRESS, &FFLinkSettings::DeviceAddr, 0, 255},
    {IDC_LINK_DEF_MIN_TOKEN_DELEG_TIME, &FFLinkSettings::DefMinTokenDelegTime, 32, 32767},
    {IDC_LINK_DEF_TOKEN_HOLD_TIME, &FFLinkSettings::DefTokenHoldTime, 276, 65000},
    {IDC_LINK_TARGET_TOKEN_ROT_TIME, &FFLinkSettings::TargetTokenRotTime, 1, 60000},
    {IDC_LINK_TIME_DISTRI_PERIOD, &FFLinkSettings::TimeDistriPeriod, 5, 55000},
    {IDC_LINK_MAX_INACT_CLAIM_LAS, &FFLinkSettings::MaxInactClaimLas, 1, 4095},
    {IDC_LINK_LAS_DISTRI_PERIOD, &FFLinkSettings::LasDistriPeriod, 100, 55000},
    {IDC_LINK_SLOT_TIME, &FFLinkSettings::SlotTime, 1, 4095},
    {IDC_LINK_MAX_RESPONSE_DELAY, &FFLinkSettings::MaxResponseDelay, 1, 11},
    {IDC_LINK_MIN_INTER_PDU_DELAY, &FFLinkSettings::MinInterPduDelay, 0, 255},
    {IDC_LINK_FIRST_UNPOLLED_NODE, &FFLinkSettings::FirstUnpolledNode, 20, 247},
    {IDC_LINK_NUM_UNPOLLED_NODES, &FFLinkSettings::NumUnpolledNodes, 0, 228},
};

}  // namespace

BEGIN_MESSAGE_MAP(CLinkMasterDlg, CDialog)
  ON_BN_CLICKED(IDC_LINK_DEFAULT, OnDefault)
END_MESSAGE_MAP()

CLinkMasterDlg::CLinkMasterDlg(const FFLinkSettings& settings, CWnd* pParent)
    : CDialog(IDD, pParent), m_Settings(settings) {}

// Runs in both directions. When saving, a value out of range throws out of the loop before it is
// stored, and the dialog stays open.
void CLinkMasterDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  for (const LinkField& f : kLinkFields) {
    UINT value = m_Settings.*f.field;
    DDX_Text(pDX, f.control, value);
    DDV_MinMaxUInt(pDX, value, f.low, f.high);
    m_Settings.*f.field = value;
  }
}

// Fills the controls only; m_Settings takes the values when the dialog is saved, so Cancel
// discards them.
void CLinkMasterDlg::OnDefault() {
  // Every setting but the address typed so far.
  CString address;
  GetDlgItemText(IDC_LINK_ADDRESS, address);
  const FFLinkSettings defaults;
  for (const LinkField& f : kLinkFields) {
    if (f.control == IDC_LINK_ADDRESS) continue;
    CString text;
    text.Format(L"%u", static_cast<unsigned>(defaults.*f.field));
    SetDlgItemText(f.control, text);
  }
  SetDlgItemText(IDC_LINK_ADDRESS, address);
}

BEGIN_MESSAGE_MAP(CChangeNodeIdDlg, CDialog)
  ON_BN_CLICKED(IDC_CLEAR_ADDRESS, OnClearAddress)
END_MESSAGE_MAP()

CChangeNodeIdDlg::CChangeNodeIdDlg(int address, CWnd* pParent) : CDialog(IDD, pParent), m_nAddress(address) {}

BOOL CChangeNodeIdDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Brings the edit field in line with the check box, which the base class has just set from
  // m_bClearAddress.
  OnClearAddress();
  return TRUE;
}

void CChangeNodeIdDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Check(pDX, IDC_CLEAR_ADDRESS, m_bClearAddress);
  // With the address to be cleared the number is not used, so a bad entry in the disabled field
  // must not block OK.
  if (pDX->m_bSaveAndValidate && m_bClearAddress) return;
  DDX_Text(pDX, IDC_NEW_ADDRESS, m_nAddress);
  DDV_MinMaxInt(pDX, m_nAddress, 16, 255);
}

void CChangeNodeIdDlg::OnClearAddress() {
  if (CWnd* edit = GetDlgItem(IDC_NEW_ADDRESS)) edit->EnableWindow(!IsDlgButtonChecked(IDC_CLEAR_ADDRESS));
}

CPdTagDlg::CPdTagDlg(const std::string& deviceId, const std::string& pdTag, CWnd* pParent)
    : CDialog(IDD, pParent), m_strDeviceId(deviceId.c_str()), m_strPdTag(pdTag.c_str()) {
  // Stored tags are padded with blanks to 32. Left in, they would fill the edit field up to its
  // limit and leave no room to type; ChangePdTag pads the result again.
  m_strDeviceId.TrimRight();
  m_strPdTag.TrimRight();
}

BOOL CPdTagDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The limit counts characters, while the device's tag is counted in UTF-8 bytes, where an umlaut
  // takes two; ChangePdTag therefore cuts the text once more.
  SendDlgItemMessage(IDC_PD_TAG, EM_LIMITTEXT, 32);
  return TRUE;
}

void CPdTagDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_DEVICE_ID, m_strDeviceId);
  DDX_Text(pDX, IDC_PD_TAG, m_strPdTag);
  DDV_MaxChars(pDX, m_strPdTag, 32);
}

BEGIN_MESSAGE_MAP(CFFDeviceDlg, CDialog)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CFFDeviceDlg::CFFDeviceDlg(UINT idd, CFFDeviceNode* device, CWnd* pParent) : CDialog(idd, pParent), m_pDevice(device) {}

// True means only that an id is held and a connect was attempted; whether the device accepts comes
// later as a report. The id is stored before sending because the device matches reports against
// it.
bool CFFDeviceDlg::Connect(BYTE selector) {
  if (!m_pDevice) return false;
  CFFChannelNode* channel = m_pDevice->Channel();
  const BYTE id = channel ? channel->AllocRequestSlot(m_pDevice) : 0;
  if (!id) {
    AfxMessageBox(kNoRequestId, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  m_nRequestId = id;
  m_pDevice->SendConnect(id, selector);
  return true;
}

// May be called repeatedly: the first call sets the id to 255, and OnDestroy then finds nothing to
// do.
void CFFDeviceDlg::EndExchange() {
  if (m_nRequestId == 255) return;
  if (m_pDevice) {
    m_pDevice->SendRelease(m_nRequestId);
    if (CFFChannelNode* channel = m_pDevice->Channel()) channel->FreeRequestSlot(m_nRequestId);
  }
  m_nRequestId = 255;
}

// Called from the device's destructor, which has already sent the release. The cleared pointer
// also tells RunDialog not to touch the device any more.
void CFFDeviceDlg::DeviceGone() {
  // The device freed the id with itself.
  m_nRequestId = 255;
  m_pDevice = nullptr;
  if (m_hWnd) EndDialog(IDCANCEL);
}

void CFFDeviceDlg::OnDestroy() {
  // Ended while the window still exists, so that no later report is routed to a list that is gone.
  EndExchange();
  CDialog::OnDestroy();
}

CViewObjectDlg::CViewObjectDlg(CFFDeviceNode* device, const CString& name, WORD odIndex, WORD parameters,
                               WORD profile, CWnd* pParent)
    : CFFDeviceDlg(IDD_VIEW_OBJECT, device, pParent),
      m_strName(name),
      m_wOdIndex(odIndex),
      m_wParameters(parameters),
      m_wProfile(profile) {}

BOOL CViewObjectDlg::OnInitDialog() {
  CFFDeviceDlg::OnInitDialog();
  SetWindowText(m_strName);
  m_List.SubclassDlgItem(IDC_PARAMETER_LIST, this);
  m_List.InsertColumn(0, L"Parameter", LVCFMT_LEFT, 180);
  m_List.InsertColumn(1, L"Data Type", LVCFMT_LEFT, 100);
  m_List.InsertColumn(2, L"Contents", LVCFMT_LEFT, 240);
  // The selector is 0 until the device's walk has found the function-block VFD; without it the
  // list stays empty.
  if (m_pDevice && m_pDevice->m_nSelector) Connect(m_pDevice->m_nSelector);
  return TRUE;
}

// With both flags off, OnData takes the next answer as a description. Row 0 is the block object
// itself: for a block at index 400, row 3 asks for 403.
void CViewObjectDlg::AskDescription() {
  m_bStructure = m_bValue = false;
  m_pDevice->SendGetOd(m_nRequestId, qxff::kPduAllAttributes, static_cast<WORD>(m_wOdIndex + m_wRow));
}

void CViewObjectDlg::OnReport(const BYTE* frame) {
  if (!m_pDevice || m_nRequestId == 255) return;
  if (frame[qxff::kCodeAt] == qxff::kFmsConnectCon) {
    if (frame[qxff::kStatusAt] != qxff::kStatusOk) {
      EndExchange();
      return;
    }
    m_wRow = 0;
    AskDescription();
    return;
  }
  if (frame[qxff::kCodeAt] != qxff::kFmsResponse) return;
  // False from OnData means either a failure or the last row done; both end the exchange and leave
  // the rows read so far on display.
  if (frame[qxff::kStatusAt] != qxff::kStatusOk || !OnData(fff::PduOf(frame))) EndExchange();
}

// The flags say which request the answer belongs to: m_bValue a value, m_bStructure a record's
// structure, neither a description. Each branch sends the next request itself and returns true
// while one is under way.
bool CViewObjectDlg::OnData(fff::Bytes pdu) {
  if (m_bValue) {
    fff::Bytes data;
    if (!fff::ReadData(pdu, &data, false)) return false;
    std::string text;
    switch (m_Object.code) {
      case 7: text = fff::FormatValue(m_Object.type, data); break;
      case 8: text = fff::FormatArray(m_Object.type, m_Object.size, data); break;
      case 9: text = fff::FormatRecord(m_Object.elements, data); break;
      default: text = fff::FormatValue(0, data); break;
    }
    if (m_nListRow >= 0) m_List.SetItemText(m_nListRow, 2, CString(text.c_str()));
    // With 3 parameters, rows 0, 1 and 2 are read and the increment to 3 ends the exchange.
    if (++m_wRow >= m_wParameters) return false;
    // A standard block's parameter is known without asking the device.
    if (const BlockParameter* known = FindBlockParameter(m_wRow, m_wProfile)) return AddKnownRow(*known);
    AskDescription();
    return true;
  }
  if (m_bStructure) {
    fff::ObjectDescription structure;
    // Only a structure description (code 6) is accepted; its elements are needed to split the
    // record's value into fields.
    if (!fff::ParseObjectDescription(pdu, 0, &structure) || structure.code != 6) return false;
    m_Object.elements = structure.elements;
    return ReadValue();
  }
  // The name length comes from the dictionary header the device's walk has read; the structure
  // above is parsed with 0 instead.
  if (!fff::ParseObjectDescription(pdu, m_pDevice->m_nNameLength, &m_Object)) return false;
  CString type;
  switch (m_Object.code) {
    case 7: type = CString(fff::TypeName(m_Object.type).c_str()); break;
    case 8: type.Format(L"%s[%d]", CString(fff::TypeName(m_Object.type).c_str()).GetString(), m_Object.count); break;
    case 9: type = L"Record"; break;
    default: AddRow(L"???", L"???"); return ReadValue();
  }
  AddRow(RowName(m_Object.name), type);
  return m_Object.code == 9 ? AskStructure() : ReadValue();
}

CString CViewObjectDlg::RowName(const std::string& described) const {
  if (!described.empty()) return CString(described.c_str());
  // An array without a name is just a parameter.
  if (m_Object.code == 8) return L"parameter";
  // An object dictionary without names: the standard block's name, if any.
  if (const BlockParameter* known = FindBlockParameter(m_wRow, m_wProfile)) return CString(known->name);
  CString name;
  name.Format(L"parameter %d", m_wRow);
  return name;
}

void CViewObjectDlg::AddRow(const CString& name, const CString& type) {
  // The row is remembered because its value arrives with a later answer.
  m_nListRow = m_List.InsertItem(m_List.GetItemCount(), name);
  m_List.SetItemText(m_nListRow, 1, type);
}

bool CViewObjectDlg::AddKnownRow(const BlockParameter& known) {
  // A fresh object, so that the elements of an earlier record do not carry over.
  m_Object = fff::ObjectDescription();
  m_Object.code = known.code;
  m_Object.type = known.type;
  m_Object.size = known.size;
  CString type;
  switch (known.code) {
    case 8: {
      // The list gives the whole size: the element count follows from the element's.
      const size_t element = fff::TypeSize(known.type);
      // A known size of 16 with 4-byte elements gives size 4 and count 4, shown as [4]. If the
      // element size is unknown (0), the whole is taken as one element.
      m_Object.size = static_cast<uint8_t>(element ? element : known.size);
      m_Object.count = static_cast<uint8_t>(element ? known.size / element : 1);
      type.Format(L"%s[%d]", CString(fff::TypeName(known.type).c_str()).GetString(), m_Object.count);
      break;
    }
    case 9: type = L"Record"; break;
    default: type = CString(fff::TypeName(known.type).c_str()); break;
  }
  AddRow(CString(known.name), type);
  return known.code == 9 ? AskStructure() : ReadValue();
}

bool CViewObjectDlg::AskStructure() {
  m_bStructure = true;
  m_bValue = false;
  // For a record, the type is itself the dictionary index of the structure that describes it.
  m_pDevice->SendGetOd(m_nRequestId, 0, m_Object.type);
  return true;
}

bool CViewObjectDlg::ReadValue() {
  m_bStructure = false;
  m_bValue = true;
  m_pDevice->SendRead(m_nRequestId, static_cast<WORD>(m_wOdIndex + m_wRow));
  return true;
}
