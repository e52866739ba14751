/*
 * Reads a block's parameters one row at a time: StartReadLoop takes a request slot and initiates,
 * ReadCurrentRow sends one read, and OnIndication shows or refuses the row and asks for the next.
 * After the last row the exchange ends and ReadLoopEnded runs. m_nRequestSlot ties these steps
 * together, with 255 meaning that no slot is held. CMsac2Dlg uses the same slot handling but sends
 * single reads and writes for a typed slot and index.
 */
#include "SlaveDlg.h"

#include "DPSlaveNode.h"
#include "DpFrames.h"
#include "PaTexts.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CSlaveDlg, CDialog)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSlaveDlg::CSlaveDlg(UINT idd, CDPSlaveNode* slave, BYTE blockSlot, BYTE blockIndex, CWnd* pParent)
    : CDialog(idd, pParent),
      m_pSlave(slave),
      m_nBlockSlot(blockSlot),
      m_nBlockIndex(blockIndex),
      m_nStationAddress(slave ? slave->m_nStationAddress : 0) {}

void CSlaveDlg::EndExchange() {
  if (m_pSlave) m_pSlave->EndExchange(m_nRequestSlot);
  // Marks the slot as given back, so the next read loop or write takes a new one. A repeated call
  // hands the slave 255.
  m_nRequestSlot = 255;
}

void CSlaveDlg::SlaveGone() {
  // The slave is in its last moments: the exchange ends through it once more, then never again.
  EndExchange();
  // Cleared before the dialog closes, because OnDestroy calls EndExchange again and must not reach
  // the slave any more.
  m_pSlave = nullptr;
  m_bReading = false;
  if (m_hWnd) EndDialog(IDCANCEL);
}

void CSlaveDlg::OnDestroy() {
  EndExchange();
  m_bReading = false;
  CDialog::OnDestroy();
}

void CSlaveDlg::StartReadLoop() {
  if (!m_pSlave || m_bReading) return;
  if (m_nRequestSlot == 255) {
    const BYTE slot = m_pSlave->TakeSlot();
    // A slot of 0 means none was given; the loop does not start and the update button stays
    // enabled.
    if (!slot) return;
    m_nRequestSlot = slot;
  }
  if (m_nUpdateId)
    if (CWnd* update = GetDlgItem(m_nUpdateId)) update->EnableWindow(FALSE);
  m_pSlave->Initiate(m_nRequestSlot, TRUE);
  if (!m_pSlave) return;
  // Set before the first read goes out, because OnIndication drops frames while it is false.
  m_bReading = true;
  m_nRow = 0;
  ReadCurrentRow();
}

void CSlaveDlg::ReadCurrentRow() {
  // Sends at most one read and returns; the answer brings control back here. Rows that cannot be
  // sent are refused on the way: block index 250 with relative index 10 would be 260, so that row
  // is skipped.
  while (m_nRow < static_cast<int>(m_Rows.size())) {
    const Row& row = m_Rows[m_nRow];
    // An index past 255 would wrap to another parameter.
    if (m_nBlockIndex + row.relIndex <= 255 && m_pSlave) {
      m_pSlave->SendRead(m_nRequestSlot, m_nBlockSlot, static_cast<BYTE>(m_nBlockIndex + row.relIndex), row.length);
      return;
    }
    RefuseRow(m_nRow++);
  }
  EndExchange();
  // Cleared before ReadLoopEnded, so that a new loop started from there is not turned away as
  // already running.
  m_bReading = false;
  if (m_nUpdateId && m_hWnd)
    if (CWnd* update = GetDlgItem(m_nUpdateId)) update->EnableWindow(TRUE);
  ReadLoopEnded();
}

void CSlaveDlg::OnIndication(const BYTE* frame) {
  if (!m_bReading || m_nRow >= static_cast<int>(m_Rows.size())) return;
  const Row& row = m_Rows[m_nRow];
  const BYTE function = frame[dpf::kDpv1Function];
  if (function == dpf::kDpv1Read) {
    // Only the answer for the row's own slot and index moves the loop on.
    if (frame[dpf::kDpv1Slot] != m_nBlockSlot || frame[dpf::kDpv1Index] != m_nBlockIndex + row.relIndex) return;
    const std::size_t length = dpf::Dpv1DataLength(frame);
    // A row shorter than its parameter counts as refused.
    if (length < row.length) RefuseRow(m_nRow);
    else ShowRow(m_nRow, frame + dpf::kDpv1Data, length);
  } else if (function == dpf::kDpv1ReadNegative) {
    RefuseRow(m_nRow);
  } else {
    // Other frames, such as the answer to Initiate, leave the loop waiting on the same row.
    return;
  }
  ++m_nRow;
  ReadCurrentRow();
}

void CSlaveDlg::WriteParameter(BYTE relIndex, BYTE length, const BYTE* data) {
  if (!m_pSlave || m_nBlockIndex + relIndex > 255) return;
  // The finished read loop has given its slot back, so the first write opens a new exchange. Later
  // writes reuse it until EndExchange.
  if (m_nRequestSlot == 255) {
    const BYTE slot = m_pSlave->TakeSlot();
    if (!slot) return;
    m_nRequestSlot = slot;
    m_pSlave->Initiate(slot, TRUE);
  }
  m_pSlave->SendWrite(m_nRequestSlot, m_nBlockSlot, static_cast<BYTE>(m_nBlockIndex + relIndex), data, length, TRUE);
}

BEGIN_MESSAGE_MAP(CMsac2Dlg, CSlaveDlg)
  ON_BN_CLICKED(IDC_MSAC2_READ, OnRead)
  ON_BN_CLICKED(IDC_MSAC2_WRITE, OnWrite)
  ON_BN_CLICKED(IDC_MSAC2_CLOSE, OnClose)
END_MESSAGE_MAP()

CMsac2Dlg::CMsac2Dlg(CDPSlaveNode* slave, CWnd* pParent) : CSlaveDlg(IDD, slave, 0, 0, pParent) {}

BOOL CMsac2Dlg::OnInitDialog() {
  CSlaveDlg::OnInitDialog();
  SetDlgItemText(IDC_MSAC2_SLOT, L"0");
  SetDlgItemText(IDC_MSAC2_INDEX, L"0");
  if (m_pSlave) {
    const BYTE slot = m_pSlave->TakeSlot();
    if (slot) {
      m_nRequestSlot = slot;
      m_pSlave->Initiate(slot, FALSE);
    }
  }
  return TRUE;
}

void CMsac2Dlg::SetStatus(const CString& text) { SetDlgItemText(IDC_MSAC2_STATUS, text); }

bool CMsac2Dlg::SlotAndIndex(BYTE* slot, BYTE* index) {
  CString slotText, indexText;
  GetDlgItemText(IDC_MSAC2_SLOT, slotText);
  GetDlgItemText(IDC_MSAC2_INDEX, indexText);
  const auto s = pat::ParseByteNumber(slotText);
  const auto i = pat::ParseByteNumber(indexText);
  if (!s || !i) {
    AfxMessageBox(L"please enter valid numbers for slot and index", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  *slot = *s;
  *index = *i;
  return true;
}

void CMsac2Dlg::OnRead() {
  BYTE slot = 0, index = 0;
  // The input is checked first, so wrong numbers are reported even when there is no slave or slot
  // to send with.
  if (!SlotAndIndex(&slot, &index) || !m_pSlave || m_nRequestSlot == 255) return;
  SetStatus(L"");
  m_pSlave->SendRead(m_nRequestSlot, slot, index, m_pSlave->ReadLength());
}

void CMsac2Dlg::OnWrite() {
  BYTE slot = 0, index = 0;
  if (!SlotAndIndex(&slot, &index)) return;
  CString text;
  GetDlgItemText(IDC_MSAC2_DATA, text);
  const auto data = pat::ParseHexBytes(text);
  if (!data) {
    AfxMessageBox(L"wrong format in data, use hexadecimal numbers separated by comma, e.g. 3A,E4,08,1F...",
                  MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!m_pSlave || m_nRequestSlot == 255) return;
  SetStatus(L"");
  // The size fits a BYTE because ParseHexBytes returns between 1 and 240 bytes.
  m_pSlave->SendWrite(m_nRequestSlot, slot, index, data->data(), static_cast<BYTE>(data->size()), FALSE);
}

void CMsac2Dlg::OnIndication(const BYTE* frame) {
  const BYTE function = frame[dpf::kDpv1Function];
  if (function == dpf::kDpv1Read) {
    SetDlgItemText(IDC_MSAC2_DATA, pat::FormatHexBytes(frame + dpf::kDpv1Data, dpf::Dpv1DataLength(frame)));
  } else if (function == dpf::kDpv1Initiate) {
    // Keeps the data length the device named in its Initiate answer on the slave, where it
    // outlives this dialog.
    if (m_pSlave) m_pSlave->m_nMaxDataLength = frame[dpf::kDpv1MaxLength];
  } else if (dpf::IsDpv1Negative(frame)) {
    SetStatus(L"MSAC2 error: " + pat::Msac2StatusText(frame[dpf::kDpv1ErrorDecode], frame[dpf::kDpv1ErrorCode]));
  }
}

void CMsac2Dlg::OnClose() {
  EndExchange();
  EndDialog(IDCANCEL);
}

// Cancelling takes the same path as the close button, so the exchange ends before the dialog does.
void CMsac2Dlg::OnCancel() { OnClose(); }

CSlaveAddressDlg::CSlaveAddressDlg(int address, CWnd* pParent) : CDialog(IDD, pParent), m_nAddress(address) {}

void CSlaveAddressDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_SLAVE_NEW_ADDRESS, m_nAddress);
  // Must directly follow the DDX_Text of the address, since a failed check returns the focus to
  // the control handled last. 125 passes, 126 does not.
  DDV_MinMaxInt(pDX, m_nAddress, 0, 125);
  DDX_Check(pDX, IDC_SLAVE_NO_MORE_CHANGES, m_bNoMoreChanges);
}
