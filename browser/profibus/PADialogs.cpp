/*
 * Shows and edits the parameters of a PA block in three modal dialogs: analog input, physical
 * block and general properties. Each dialog describes its parameters as rows of relative index and
 * length, which a read loop started by OnInitDialog fetches. ShowRow fills the controls and calls
 * Keep to store the shown texts and raw bytes in m_State, while RefuseRow marks a row as not
 * implemented. Apply compares the controls with that state and writes what differs. OnUpdate
 * applies and reads again, OnOK applies and closes, and neither writes while a read is running.
 */
#include "PADialogs.h"

#include <cstring>

#include "DPSlaveNode.h"
#include "PaTexts.h"
#include "qxFFFrame.h"
#include "resource.h"

// When empty, the physical block dialog looks manufacturer names up in the default file instead.
CString g_strManufacturerFile;

namespace {

// Also the last entry of the combo boxes, where RefuseRow selects it.
const wchar_t kNotImplemented[] = L"not implemented";

CString Number(long value) {
  CString text;
  text.Format(L"%ld", value);
  return text;
}

CString StatusText(BYTE status) {
  CString text;
  text.Format(L"0x%02X", status);
  return text;
}

void AddStrings(CWnd* dlg, UINT combo, std::initializer_list<const wchar_t*> texts) {
  for (const wchar_t* t : texts) dlg->SendDlgItemMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
}

}  // namespace

BEGIN_MESSAGE_MAP(CPABlockDlg, CSlaveDlg)
  ON_BN_CLICKED(IDC_AI_UPDATE, OnUpdate)
  ON_BN_CLICKED(IDC_PA_UPDATE, OnUpdate)
END_MESSAGE_MAP()

CPABlockDlg::CPABlockDlg(UINT idd, CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, UINT updateId,
                         CWnd* pParent)
    : CSlaveDlg(idd, slave, blockSlot, blockIndex, pParent) {
  m_nUpdateId = updateId;
}

BOOL CPABlockDlg::OnInitDialog() {
  CSlaveDlg::OnInitDialog();
  // The derived constructors fill m_Rows, so the state can be sized only now, and it must be
  // before the first answer arrives. The rows stay disabled until Keep enables them, so a value
  // that was not read cannot be edited.
  m_State.assign(m_Rows.size(), PARowState());
  for (std::size_t r = 0; r < m_Rows.size(); ++r) EnableRow(static_cast<int>(r), false);
  StartReadLoop();
  return TRUE;
}

CString CPABlockDlg::Text(UINT id) {
  CString text;
  GetDlgItemText(id, text);
  return text;
}

void CPABlockDlg::EnableRow(int row, bool enable) {
  for (UINT id : RowControls(row))
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
}

void CPABlockDlg::RefuseRow(int row) {
  // The fresh state has read set to false, so Changed returns false for this row and Apply does
  // not take the placeholder text for an edit.
  m_State[row] = PARowState();
  for (UINT id : RowControls(row)) {
    CWnd* item = GetDlgItem(id);
    if (!item) continue;
    wchar_t cls[32] = {};
    // The window class decides how a control is cleared, because a row can mix edit fields, check
    // boxes and combo boxes.
    GetClassNameW(item->m_hWnd, cls, 32);
    if (std::wcscmp(cls, L"Edit") == 0 || std::wcscmp(cls, L"Static") == 0) item->SetWindowText(kNotImplemented);
    else if (std::wcscmp(cls, L"Button") == 0) CheckDlgButton(static_cast<int>(id), BST_UNCHECKED);
    else if (std::wcscmp(cls, L"ComboBox") == 0)  // its last entry says "not implemented"
      SendDlgItemMessage(id, CB_SETCURSEL, SendDlgItemMessage(id, CB_GETCOUNT) - 1);
  }
  EnableRow(row, false);
}

// The texts must be exactly those put into the controls, in the field order Changed is called
// with; otherwise an untouched field would count as edited. Rows shown by check boxes or a
// selection may pass no texts and are compared through the raw data.
void CPABlockDlg::Keep(int row, std::vector<CString> texts, const BYTE* data, std::size_t length) {
  m_State[row].read = true;
  m_State[row].texts = std::move(texts);
  m_State[row].data.assign(data, data + length);
  // Enables all controls of the row, so a caller that wants some of them off must disable them
  // after Keep.
  EnableRow(row, true);
}

// Compares texts, not values: typing 1.0 over 1.00 counts as a change. A row that was not read or
// was refused, or a field without a kept text, gives false.
bool CPABlockDlg::Changed(int row, UINT id, int field) {
  const PARowState& state = m_State[row];
  return state.read && field < static_cast<int>(state.texts.size()) && Text(id) != state.texts[field];
}

void CPABlockDlg::OnUpdate() {
  if (Reading() || !m_pSlave) return;
  Apply();
  // The slave may go while Apply is writing, so the pointer is tested again before a new read
  // starts.
  if (m_pSlave) StartReadLoop();
}

void CPABlockDlg::OnOK() {
  // During a read the edits are dropped and the dialog just closes.
  if (!Reading() && m_pSlave) Apply();
  EndExchange();
  EndDialog(IDOK);
}

void CPABlockDlg::OnCancel() {
  EndExchange();
  EndDialog(IDCANCEL);
}

// ---- Analog Input Function Block ----

namespace {
// Rows: relative index and length.
const CSlaveDlg::Row kAnalogRows[] = {{10, 5}, {11, 8},  {12, 11}, {21, 4}, {23, 4}, {25, 4}, {27, 4},
                                      {19, 4}, {13, 1},  {16, 4},  {35, 16}, {34, 6}, {17, 1}, {18, 4}};
// The float rows with their field, in row order: written when their text changed.
const UINT kAnalogFloatIds[14] = {0, 0, 0, IDC_AI_HI_HI, IDC_AI_HI, IDC_AI_LO, IDC_AI_LO_LO, IDC_AI_HYSTERESIS,
                                  0, IDC_AI_FILTER, 0, 0, 0, IDC_AI_FSAFE_VALUE};
}  // namespace

CAnalogInputDlg::CAnalogInputDlg(CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, CWnd* pParent)
    : CPABlockDlg(IDD, slave, blockSlot, blockIndex, IDC_AI_UPDATE, pParent) {
  // A row number is a position in kAnalogRows, and RowControls, ShowRow, Apply and kAnalogFloatIds
  // all rely on it. Row 3, for example, is relative index 21 with 4 bytes, shown in IDC_AI_HI_HI.
  // Moving a row means changing all of them.
  m_Rows.assign(std::begin(kAnalogRows), std::end(kAnalogRows));
}

BOOL CAnalogInputDlg::OnInitDialog() {
  // Filled before the base class starts the read loop, so the entry that ShowRow or RefuseRow
  // selects already exists.
  AddStrings(this, IDC_AI_FSAFE_TYPE, {L"substitute value", L"last valid value", L"use bad value", kNotImplemented});
  return CPABlockDlg::OnInitDialog();
}

std::vector<UINT> CAnalogInputDlg::RowControls(int row) const {
  switch (row) {
    case 0: return {IDC_AI_OUT_VALUE, IDC_AI_OUT_STATUS};
    case 1: return {IDC_AI_IN_0, IDC_AI_IN_100};
    case 2: return {IDC_AI_OUT_0, IDC_AI_OUT_100, IDC_AI_UNIT_CODE, IDC_AI_DECIMALS};
    case 8: return {IDC_AI_LINEARISATION};
    case 10: return {IDC_AI_UNIT_TEXT};
    case 11: return {IDC_AI_SIM_ENABLE, IDC_AI_SIM_VALUE, IDC_AI_SIM_STATUS};
    case 12: return {IDC_AI_FSAFE_TYPE};
    default: return {kAnalogFloatIds[row]};
  }
}

// The data must cover the row's full length, because the cases read at fixed offsets; the length
// itself is only handed on to Keep.
void CAnalogInputDlg::ShowRow(int row, const BYTE* data, std::size_t length) {
  auto floatText = [&](const BYTE* at) { return pat::FormatFloat(pat::GetFloat(at), m_strFloatFormat); };
  std::vector<CString> texts;
  switch (row) {
    case 0:
      texts = {floatText(data), StatusText(data[4])};
      SetDlgItemText(IDC_AI_OUT_VALUE, texts[0]);
      SetDlgItemText(IDC_AI_OUT_STATUS, texts[1]);
      break;
    case 1:
      // A scale holds the value at 100 % first, then the one at 0 %.
      texts = {floatText(data + 4), floatText(data)};
      SetDlgItemText(IDC_AI_IN_0, texts[0]);
      SetDlgItemText(IDC_AI_IN_100, texts[1]);
      break;
    case 2: {
      const WORD unit = qxff::GetU16(data + 8);
      // A format is made only from decimal places 0-9.
      m_strFloatFormat = pat::FloatFormat(data[10]);
      texts = {floatText(data + 4), floatText(data), Number(unit), Number(data[10])};
      SetDlgItemText(IDC_AI_OUT_0, texts[0]);
      SetDlgItemText(IDC_AI_OUT_100, texts[1]);
      SetDlgItemText(IDC_AI_UNIT_CODE, texts[2]);
      SetDlgItemText(IDC_AI_DECIMALS, texts[3]);
      const CString unitText = pat::UnitText(unit);
      // The unit is repeated beside several values, whose labels must have consecutive IDs.
      for (UINT id = IDC_AI_UNIT_FIRST; id <= IDC_AI_UNIT_LAST; ++id) SetDlgItemText(id, unitText);
      break;
    }
    case 8:
      texts = {Number(data[0])};
      SetDlgItemText(IDC_AI_LINEARISATION, texts[0]);
      break;
    case 10:
      texts = {pat::BytesText(data, 16)};
      SetDlgItemText(IDC_AI_UNIT_TEXT, texts[0]);
      break;
    case 11:
      // The PA profile's layout: status, value, enabled.
      texts = {pat::FormatFloat(pat::GetFloat(data + 1), L"%.3f"), StatusText(data[0]), Number(data[5] ? 1 : 0)};
      SetDlgItemText(IDC_AI_SIM_VALUE, texts[0]);
      SetDlgItemText(IDC_AI_SIM_STATUS, texts[1]);
      // The kept third text is 1 or 0 for this box, and Apply compares the box with it.
      CheckDlgButton(IDC_AI_SIM_ENABLE, data[5] ? BST_CHECKED : BST_UNCHECKED);
      break;
    case 12:
      // A value above 2 selects entry 3, the one for not implemented.
      SendDlgItemMessage(IDC_AI_FSAFE_TYPE, CB_SETCURSEL, data[0] <= 2 ? data[0] : 3);
      break;
    default:
      texts = {floatText(data)};
      SetDlgItemText(kAnalogFloatIds[row], texts[0]);
      break;
  }
  Keep(row, texts, data, length);
}

// Text that does not parse as a number is passed over, and the device keeps its value.
void CAnalogInputDlg::WriteFloat(int row, UINT id) {
  if (!Changed(row, id)) return;
  const auto value = pat::ParseFloat(Text(id));
  if (!value) return;
  BYTE data[4];
  pat::PutFloat(data, *value);
  WriteParameter(m_Rows[row].relIndex, 4, data);
}

void CAnalogInputDlg::Apply() {
  // Starts behind the output and the two scales. Rows with a 0 in kAnalogFloatIds are not single
  // floats and are skipped here.
  for (int row = 3; row < 14; ++row)
    if (kAnalogFloatIds[row]) WriteFloat(row, kAnalogFloatIds[row]);
  // Both ends of the scale share one 8-byte parameter, so editing one writes both, and neither is
  // written if one does not parse. For 0 to 100, the 100 goes into bytes 0-3 and the 0 into bytes
  // 4-7.
  if (Changed(1, IDC_AI_IN_0, 0) || Changed(1, IDC_AI_IN_100, 1)) {
    const auto low = pat::ParseFloat(Text(IDC_AI_IN_0));
    const auto high = pat::ParseFloat(Text(IDC_AI_IN_100));
    if (low && high) {
      BYTE data[8];  // the value at 100 % first, as the device keeps it
      pat::PutFloat(data, *high);
      pat::PutFloat(data + 4, *low);
      WriteParameter(11, 8, data);
    }
  }
  // The temporary from TextBytes lives until the whole call has returned, so the pointer stays
  // valid during the write.
  if (Changed(10, IDC_AI_UNIT_TEXT)) WriteParameter(35, 16, pat::TextBytes(Text(IDC_AI_UNIT_TEXT), 16).data());
  const PARowState& sim = m_State[11];
  // A row that was not read has no texts, so this test must come before texts[2] is used.
  if (sim.read) {
    const bool enable = IsDlgButtonChecked(IDC_AI_SIM_ENABLE) == BST_CHECKED;
    if (Changed(11, IDC_AI_SIM_VALUE, 0) || Changed(11, IDC_AI_SIM_STATUS, 1) || enable != (sim.texts[2] == L"1")) {
      const auto value = pat::ParseFloat(Text(IDC_AI_SIM_VALUE));
      const auto status = pat::ParseHexInteger(Text(IDC_AI_SIM_STATUS), 0, 255);
      if (value && status) {
        // The simulation is one 6-byte parameter: status in byte 0, the float in bytes 1-4, the
        // switch in byte 5. A change to one field therefore writes all three.
        BYTE data[6] = {static_cast<BYTE>(*status)};
        pat::PutFloat(data + 1, *value);
        data[5] = enable ? 1 : 0;
        WriteParameter(34, 6, data);
      }
    }
  }
  if (Changed(8, IDC_AI_LINEARISATION)) {
    if (const auto value = pat::ParseInteger(Text(IDC_AI_LINEARISATION), 0, 255)) {
      const BYTE data = static_cast<BYTE>(*value);
      WriteParameter(13, 1, &data);
    }
  }
}

// ---- Physical Block ----

namespace {
// The position in this table is the row number. The first nine rows pair with kPhysicalTextIds, so
// row 5, relative index 20 with 32 bytes, is IDC_PB_DESCRIPTOR; the later rows have their own
// cases.
const CSlaveDlg::Row kPhysicalRows[] = {{8, 16},  {9, 16}, {10, 2}, {11, 16}, {12, 16}, {20, 32}, {21, 32}, {22, 16},
                                        {17, 32}, {13, 4}, {18, 2}, {23, 1},  {25, 1},  {19, 2},  {24, 1}};
const UINT kPhysicalTextIds[9] = {IDC_PB_SOFTWARE,   IDC_PB_HARDWARE, IDC_PB_MANUFACTURER,
                                  IDC_PB_DEVICE_ID,  IDC_PB_SERIAL,   IDC_PB_DESCRIPTOR,
                                  IDC_PB_MESSAGE,    IDC_PB_INSTAL_DATE, IDC_PB_CERTIFICATION};
const UINT kResetIds[3] = {IDC_PB_RESET_PARAMETERS, IDC_PB_WARMSTART, IDC_PB_RESET_ADDRESS};
// Paired with kResetIds by position: choosing IDC_PB_WARMSTART writes 2506.
const WORD kResetValues[3] = {1, 2506, 2712};
}  // namespace

BEGIN_MESSAGE_MAP(CPhysicalBlockDlg, CPABlockDlg)
  ON_BN_CLICKED(IDC_PB_WRITE_LOCKING, OnWriteLocking)
  ON_BN_CLICKED(IDC_PB_LOCAL_OP, OnLocalOperation)
  ON_BN_CLICKED(IDC_PB_RESET_PARAMETERS, OnResetChoice)
  ON_BN_CLICKED(IDC_PB_WARMSTART, OnResetChoice)
  ON_BN_CLICKED(IDC_PB_RESET_ADDRESS, OnResetChoice)
  ON_BN_CLICKED(IDC_PB_RESET, OnReset)
END_MESSAGE_MAP()

CPhysicalBlockDlg::CPhysicalBlockDlg(CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, CWnd* pParent)
    : CPABlockDlg(IDD, slave, blockSlot, blockIndex, IDC_PA_UPDATE, pParent) {
  m_Rows.assign(std::begin(kPhysicalRows), std::end(kPhysicalRows));
}

BOOL CPhysicalBlockDlg::OnInitDialog() {
  // The order matters, since the position of an entry is the value that ShowRow selects and Apply
  // writes.
  AddStrings(this, IDC_PB_IDENT_SELECTOR,
             {L"profile specific Ident_Number", L"manufacturer specific ID", L"manufacturer specific ID of V2.0",
              L"ID of Multi-Variable Device", kNotImplemented});
  // Limits the typing only; Apply cuts the text to the row's 32 or 16 bytes.
  for (UINT id : {IDC_PB_DESCRIPTOR, IDC_PB_MESSAGE, IDC_PB_INSTAL_DATE}) SendDlgItemMessage(id, EM_LIMITTEXT, 50);
  // Stays off until the device reports a known reset value or the user picks a choice.
  if (CWnd* reset = GetDlgItem(IDC_PB_RESET)) reset->EnableWindow(FALSE);
  return CPABlockDlg::OnInitDialog();
}

std::vector<UINT> CPhysicalBlockDlg::RowControls(int row) const {
  if (row < 9) return {kPhysicalTextIds[row]};
  switch (row) {
    case 9: return {IDC_PB_DIAGNOSIS};
    case 10: return {IDC_PB_WRITE_LOCKING};
    case 11: return {IDC_PB_LOCAL_OP};
    case 12: return {IDC_PB_HW_PROTECTION};
    case 13: return {IDC_PB_RESET_PARAMETERS, IDC_PB_WARMSTART, IDC_PB_RESET_ADDRESS};
    default: return {IDC_PB_IDENT_SELECTOR};
  }
}

void CPhysicalBlockDlg::ShowRow(int row, const BYTE* data, std::size_t length) {
  std::vector<CString> texts;
  if (row < 9) {
    const std::size_t size = m_Rows[row].length;
    texts = {row == 2 ? pat::ManufacturerName(qxff::GetU16(data),
                                              g_strManufacturerFile.IsEmpty() ? pat::DefaultManufacturerFile()
                                                                               : g_strManufacturerFile)
                      : pat::BytesText(data, size)};
    SetDlgItemText(kPhysicalTextIds[row], texts[0]);
  } else {
    switch (row) {
      case 9:
        texts = {pat::DiagnosisText(data)};
        SetDlgItemText(IDC_PB_DIAGNOSIS, texts[0]);
        break;
      case 10: {
        // Only the two known values give a clear state; any other number shows the box as
        // indeterminate.
        const WORD value = qxff::GetU16(data);
        CheckDlgButton(IDC_PB_WRITE_LOCKING,
                       value == kLocked ? BST_CHECKED : value == kUnlocked ? BST_UNCHECKED : BST_INDETERMINATE);
        // A newly read state discards a wish that was not yet written.
        m_nLockWish = -1;
        break;
      }
      case 11:
      case 12:
        // The device values 0, 1 and 2 equal BST_UNCHECKED, BST_CHECKED and BST_INDETERMINATE, so
        // they can be passed on directly.
        CheckDlgButton(row == 11 ? IDC_PB_LOCAL_OP : IDC_PB_HW_PROTECTION, data[0] <= 2 ? data[0] : BST_INDETERMINATE);
        break;
      case 13: {
        const WORD value = qxff::GetU16(data);
        bool any = false;
        for (int i = 0; i < 3; ++i) {
          // A choice is marked only when the value read equals its reset value, so more than one
          // mark is impossible here.
          CheckDlgButton(kResetIds[i], value == kResetValues[i] ? BST_CHECKED : BST_UNCHECKED);
          any |= value == kResetValues[i];
        }
        if (CWnd* reset = GetDlgItem(IDC_PB_RESET)) reset->EnableWindow(any);
        break;
      }
      default:
        // A value above 3 selects entry 4, the one for not implemented.
        SendDlgItemMessage(IDC_PB_IDENT_SELECTOR, CB_SETCURSEL, data[0] <= 3 ? data[0] : 4);
        break;
    }
  }
  // From row 9 on, the state is compared through the raw bytes, so most of those rows keep no
  // text.
  Keep(row, texts, data, length);
  if (row == 12) EnableRow(row, false);  // the hardware protection is shown only
}

// Nothing is sent until Apply. From the indeterminate state a click leads to locked.
void CPhysicalBlockDlg::OnWriteLocking() {
  // A click toggles the box and records the wish: checked locks, clear unlocks.
  const bool lock = IsDlgButtonChecked(IDC_PB_WRITE_LOCKING) != BST_CHECKED;
  CheckDlgButton(IDC_PB_WRITE_LOCKING, lock ? BST_CHECKED : BST_UNCHECKED);
  m_nLockWish = lock ? kLocked : kUnlocked;
}

void CPhysicalBlockDlg::OnLocalOperation() {
  // A click sets the box to on or off; only the device's value shows it in between.
  const bool on = IsDlgButtonChecked(IDC_PB_LOCAL_OP) != BST_CHECKED;
  CheckDlgButton(IDC_PB_LOCAL_OP, on ? BST_CHECKED : BST_UNCHECKED);
}

void CPhysicalBlockDlg::OnResetChoice() {
  if (CWnd* reset = GetDlgItem(IDC_PB_RESET)) reset->EnableWindow(TRUE);
}

// Writes the first checked choice to relative index 19 and closes the dialog. Apply is not called,
// so other edits are not sent.
void CPhysicalBlockDlg::OnReset() {
  for (int i = 0; i < 3; ++i) {
    if (IsDlgButtonChecked(kResetIds[i]) != BST_CHECKED) continue;
    BYTE data[2];
    qxff::PutU16(data, kResetValues[i]);
    WriteParameter(19, 2, data);
    break;
  }
  EndExchange();
  EndDialog(IDOK);
}

// The order of the writes matters: unlocking goes first and locking last, so the values in between
// are sent while this dialog has not locked the block.
void CPhysicalBlockDlg::Apply() {
  const PARowState& locking = m_State[10];
  // -1 cannot equal a 16-bit value, so without a read state a wish counts as different and is
  // written.
  const int lockRead = locking.read ? qxff::GetU16(locking.data.data()) : -1;
  BYTE word[2];
  if (m_nLockWish == kUnlocked && lockRead != kUnlocked) {
    qxff::PutU16(word, kUnlocked);
    WriteParameter(18, 2, word);
  }
  // The editable texts, cut to their rows and blank-padded.
  for (int row : {5, 6, 7}) {
    if (!Changed(row, kPhysicalTextIds[row])) continue;
    const auto bytes = pat::TextBytes(Text(kPhysicalTextIds[row]), m_Rows[row].length);
    // Stores the text as it was sent, after cutting, so that a later comparison is made with this
    // and not with the value read before.
    m_State[row].texts[0] = pat::BytesText(bytes.data(), bytes.size());
    WriteParameter(m_Rows[row].relIndex, m_Rows[row].length, bytes.data());
  }
  const PARowState& local = m_State[11];
  const UINT localCheck = IsDlgButtonChecked(IDC_PB_LOCAL_OP);
  // An indeterminate box shows a device state that the user did not replace, so it is not written.
  if (local.read && localCheck != BST_INDETERMINATE && localCheck != local.data[0]) {
    const BYTE value = localCheck == BST_CHECKED ? 1 : 0;
    WriteParameter(23, 1, &value);
  }
  const PARowState& selector = m_State[14];
  const LRESULT selection = SendDlgItemMessage(IDC_PB_IDENT_SELECTOR, CB_GETCURSEL);
  // Entry 4, not implemented, and a missing selection, which gives -1, are not values for the
  // device and are left out.
  if (selector.read && selection >= 0 && selection <= 3 && selection != selector.data[0]) {
    const BYTE value = static_cast<BYTE>(selection);
    WriteParameter(24, 1, &value);
  }
  if (m_nLockWish == kLocked && lockRead != kLocked) {
    qxff::PutU16(word, kLocked);
    WriteParameter(18, 2, word);
  }
  // Cleared so that the next Apply does not repeat the write.
  m_nLockWish = -1;
}

// ---- PA properties ----

namespace {
// The row numbers in RowControls, ShowRow and Apply are positions in this table; row 3, for
// instance, is relative index 3 with 2 bytes.
const CSlaveDlg::Row kPropertyRows[] = {{2, 32}, {6, 3}, {1, 2}, {3, 2}, {4, 1}, {7, 8}};
// The bit number for each alarm box, counted from IDC_PAP_ALARM_FIRST. The order is that of the
// boxes, not of the bits: the fourth box shows bit 4 and the fifth bit 3.
const BYTE kAlarmBits[6] = {0, 1, 2, 4, 3, 7};
}  // namespace

CPAPropertiesDlg::CPAPropertiesDlg(CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, const CString& name,
                                   const BYTE* object, CWnd* pParent)
    : CPABlockDlg(IDD, slave, blockSlot, blockIndex, IDC_PA_UPDATE, pParent), m_strName(name) {
  // The caller's buffer must be at least as long as m_Object. The copy lets the dialog outlive the
  // block node.
  std::memcpy(m_Object, object, sizeof m_Object);
  m_Rows.assign(std::begin(kPropertyRows), std::end(kPropertyRows));
}

BOOL CPAPropertiesDlg::OnInitDialog() {
  CString title = m_strName;
  // Byte 11 of the block object adds the class to the title; with any other value the title is the
  // bare block name.
  switch (m_Object[11]) {
    case 0x01: title += L", Compact class A"; break;
    case 0x02: title += L", Compact class B"; break;
    case 0x81: title += L", Simple class A"; break;
    case 0x82: title += L", Simple class B"; break;
    default: break;
  }
  SetWindowText(title);
  CString revision;
  // Bytes 12 and 13 are the two parts of the revision, so 3 and 0 show as 3.0.
  revision.Format(L"%d.%d", m_Object[12], m_Object[13]);
  SetDlgItemText(IDC_PAP_PROFILE_REV, revision);
  // The plain labels are saved before the read starts, because ShowRow appends a star to some of
  // them. Building from the saved text keeps the stars from piling up with repeated updates.
  for (UINT id = IDC_PAP_MODE_FIRST; id <= IDC_PAP_MODE_LAST; ++id) m_ModeLabels.push_back(Text(id));
  return CPABlockDlg::OnInitDialog();
}

std::vector<UINT> CPAPropertiesDlg::RowControls(int row) const {
  switch (row) {
    case 0: return {IDC_PAP_TAG};
    case 1: {
      std::vector<UINT> ids;
      for (UINT id = IDC_PAP_MODE_FIRST; id <= IDC_PAP_MODE_LAST; ++id) ids.push_back(id);
      return ids;
    }
    case 2: return {IDC_PAP_ST_REV};
    case 3: return {IDC_PAP_STRATEGY};
    case 4: return {IDC_PAP_ALERT_KEY};
    default: {
      std::vector<UINT> ids{IDC_PAP_ALARM_RAW};
      for (UINT id = IDC_PAP_ALARM_FIRST; id <= IDC_PAP_ALARM_LAST; ++id) ids.push_back(id);
      return ids;
    }
  }
}

void CPAPropertiesDlg::RefuseRow(int row) {
  // The base class only unchecks the mode boxes, so a star from an earlier read has to be removed
  // here.
  CPABlockDlg::RefuseRow(row);
  // A refused mode block clears its boxes and their marks.
  if (row == 1)
    for (UINT id = IDC_PAP_MODE_FIRST; id <= IDC_PAP_MODE_LAST; ++id)
      SetDlgItemText(id, m_ModeLabels[id - IDC_PAP_MODE_FIRST]);
}

void CPAPropertiesDlg::ShowRow(int row, const BYTE* data, std::size_t length) {
  std::vector<CString> texts;
  switch (row) {
    case 0:
      texts = {pat::BytesText(data, 32)};
      SetDlgItemText(IDC_PAP_TAG, texts[0]);
      break;
    case 1:
      for (UINT id = IDC_PAP_MODE_FIRST; id <= IDC_PAP_MODE_LAST; ++id) {
        // The first box stands for the highest bit and the third for 0x20. Byte 0 decides the
        // check mark and byte 2 the star.
        const BYTE bit = static_cast<BYTE>(0x80 >> (id - IDC_PAP_MODE_FIRST));
        CheckDlgButton(id, data[0] & bit ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemText(id, m_ModeLabels[id - IDC_PAP_MODE_FIRST] + (data[2] & bit ? L"*" : L""));
      }
      break;
    case 2:
    case 3:
      texts = {Number(qxff::GetU16(data))};
      SetDlgItemText(row == 2 ? IDC_PAP_ST_REV : IDC_PAP_STRATEGY, texts[0]);
      break;
    case 4:
      texts = {Number(data[0])};
      SetDlgItemText(IDC_PAP_ALERT_KEY, texts[0]);
      break;
    default: {
      CString raw;
      raw.Format(L"%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X", data[0], data[1], data[2], data[3], data[4], data[5],
                 data[6], data[7]);
      SetDlgItemText(IDC_PAP_ALARM_RAW, raw);
      // The raw text shows all eight bytes, the boxes only bits of the first: 0x10 there checks
      // the fourth box.
      for (UINT id = IDC_PAP_ALARM_FIRST; id <= IDC_PAP_ALARM_LAST; ++id)
        CheckDlgButton(id, data[0] & (1 << kAlarmBits[id - IDC_PAP_ALARM_FIRST]) ? BST_CHECKED : BST_UNCHECKED);
      break;
    }
  }
  Keep(row, texts, data, length);
  // Must follow Keep, which has just enabled all boxes of the row.
  if (row == 1) {
    // Each box is enabled when its mode is permitted.
    for (UINT id = IDC_PAP_MODE_FIRST; id <= IDC_PAP_MODE_LAST; ++id)
      if (CWnd* box = GetDlgItem(id)) box->EnableWindow((data[1] & (0x80 >> (id - IDC_PAP_MODE_FIRST))) != 0);
  }
}

// Writes the tag, the strategy and the alert key, each only if its text changed. A number that
// does not parse or lies outside its range is not sent: 256 as alert key leaves the device's value
// as it is.
void CPAPropertiesDlg::Apply() {
  if (Changed(0, IDC_PAP_TAG)) WriteParameter(2, 32, pat::TextBytes(Text(IDC_PAP_TAG), 32).data());
  if (Changed(3, IDC_PAP_STRATEGY)) {
    if (const auto value = pat::ParseInteger(Text(IDC_PAP_STRATEGY), 0, 65535)) {
      BYTE data[2];
      qxff::PutU16(data, static_cast<WORD>(*value));
      WriteParameter(3, 2, data);
    }
  }
  if (Changed(4, IDC_PAP_ALERT_KEY)) {
    if (const auto value = pat::ParseInteger(Text(IDC_PAP_ALERT_KEY), 0, 255)) {
      const BYTE data = static_cast<BYTE>(*value);
      WriteParameter(4, 1, &data);
    }
  }
}
