#include "DPSlaveNode.h"

CDPSlaveNode::CDPSlaveNode(BYTE address, BYTE behindLink)
    : CBusNode(L"", 139), m_nStationAddress(address), m_bBehindLink(behindLink) {
  m_strName.Format(L"Slave %d", address);
  m_nColumnCount = 4;
}

void CDPSlaveNode::SetIdentNumber(WORD ident) {
  m_wIdentNumber = ident;
  if (ident != kDpPaLinkIdent) return;
  m_strName.Format(L"DP/PA Link %d", m_nStationAddress);
  m_nKind = 166;
  m_nIconIndex = GetKindIcon(166);
  m_nColumnCount = 3;
}

CString CDPSlaveNode::GetColumnHeader(BYTE column) {
  static const wchar_t* const kLink[] = {L"Address", L"Type", L"Identnumber"};
  static const wchar_t* const kBlocks[] = {L"Block", L"Slot", L"Index", L"Blocklength"};
  if (m_wIdentNumber == kDpPaLinkIdent) return column < 3 ? kLink[column] : L"";
  return column < 4 ? kBlocks[column] : L"";
}

CString CDPSlaveNode::GetColumnText(BYTE column) {
  CString text;
  switch (column) {
    case 1: return L"Slave";
    case 2:
      if (m_wIdentNumber) text.Format(L"0x%04X", m_wIdentNumber);
      return text;
    default: return CBusNode::GetColumnText(column);
  }
}

// Nothing to expand until the acyclic access reads a slave's blocks or a link's stations.
BOOL CDPSlaveNode::Expand() { return m_wIdentNumber ? m_bEnterable : FALSE; }

void CDPSlaveNode::OnContextMenu(CWnd* window, int x, int y) { TrackContextMenu(window, x, y, 4); }

UINT CDPSlaveNode::CanExecute(UINT) { return 0; }

void CDPSlaveNode::OnIndication(const BYTE*) {}
