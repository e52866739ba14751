#include "FFInterfaceNode.h"

#include <cstring>

#include "PropertiesDlg.h"
#include "kernel/utf.h"
#include "resource.h"

CFFInterfaceNode::CFFInterfaceNode(LPCWSTR name, UINT kind, DWORD module, BYTE channelCount)
    : CDeviceNode(name, kind, 0, module, channelCount), m_bModule(kind != 179) {
  const std::string utf8 = qx::WideToUtf8(name ? name : L"");
  const size_t n = std::min(utf8.size(), sizeof m_szDeviceName - 1);
  std::memcpy(m_szDeviceName, utf8.data(), n);
  m_szDeviceName[n] = 0;
  m_nColumnCount = 2;
}

CString CFFInterfaceNode::GetColumnHeader(BYTE column) {
  switch (column) {
    case 0: return L"Channel";
    case 1: return L"Status";
    default: return CString();
  }
}

CString CFFInterfaceNode::GetColumnText(BYTE column) {
  CString text;
  switch (column) {
    case 0: return m_strName;
    case 1:
      if (!m_bModule) return L"qxFF USB";
      if (!m_nChannelCount) return L"n.a.";
      text.Format(L"%0d", m_nChannelCount);
      return text;
    case 2:
      // The serial number after "qxFF USB: ".
      if (std::strlen(m_szDeviceName) > 10) text = CString(m_szDeviceName + 10);
      return text;
    default: return text;
  }
}

void CFFInterfaceNode::BuildChildren() {
  // Its channels come with the FF channel node.
  CBusNode::InsertChildrenIntoTree();
}

UINT CFFInterfaceNode::CanExecute(UINT id) {
  // Opening and resetting the interface come with its channel.
  return id == ID_NODE_PROPERTIES || id == ID_NODE_EXPAND;
}

void CFFInterfaceNode::ShowProperties() {
  CPropertiesDlg dialog(L"qxFF USB", L"FOUNDATION Fieldbus - USB Adapter", 163);
  dialog.DoModal();
}

void CFFInterfaceNode::Initialise() {}

void CFFInterfaceNode::Reset() {}
