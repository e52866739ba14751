#include "TrelboxNode.h"

CTrelboxNode::CTrelboxNode(LPCWSTR name, LPCWSTR address) : CDeviceNode(name, 158, 0, 0, 0), m_strAddress(address) {
  m_bEnterable = 0;
  m_nColumnCount = 2;
}

CString CTrelboxNode::GetColumnHeader(BYTE column) {
  switch (column) {
    case 0: return L"Module";
    case 1: return L"Channels";
    default: return CString();
  }
}

CString CTrelboxNode::GetColumnText(BYTE column) {
  CString text;
  switch (column) {
    case 0: return m_strName;
    case 1: return L"zoDiz Aved";
    case 2:
      if (!m_dwSerialNumber) return L"n.a.";
      text.Format(L"%04X", m_dwSerialNumber);
      return text;
    default: return text;
  }
}

void CTrelboxNode::OnContextMenu(CWnd* window, int x, int y) { TrackContextMenu(window, x, y, 6); }

// Expand (the module scan) and Properties come with the gateway node.
UINT CTrelboxNode::CanExecute(UINT) { return 0; }
