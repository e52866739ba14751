/*
 * Presents an FF interface in the device tree and opens and closes the driver handle of the USB
 * kind. BuildChildren must have run before Initialise, which opens the handle on the first channel
 * node under the name stored by the constructor. m_bInitialised records that success; Reset does
 * nothing without it, and both Reset and Close clear it.
 */
#include "FFInterfaceNode.h"

#include <cstring>

#include "Drivers.h"
#include "FFChannelNode.h"
#include "PropertiesDlg.h"
#include "kernel/utf.h"
#include "resource.h"

CFFInterfaceNode::CFFInterfaceNode(LPCWSTR name, UINT kind, DWORD module, BYTE channelCount)
    : CDeviceNode(name, kind, 0, module, channelCount), m_bModule(kind != IDI_KIND_FF_USB) {
  const std::string utf8 = qx::WideToUtf8(name ? name : L"");
  // Cut to 499 bytes so that the terminating NUL fits.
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
  // Channel numbers are zero-based and added from the highest down: four channels are created as
  // 3, 2, 1, 0.
  for (int n = m_nChannelCount; n >= 1; --n) AddChild(new CFFChannelNode(static_cast<BYTE>(n - 1)));
  CBusNode::InsertChildrenIntoTree();
}

UINT CFFInterfaceNode::CanExecute(UINT id) {
  if (id == ID_DEVICE_INITIALISE) return m_nKind == IDI_KIND_FF_USB;
  return CDeviceNode::CanExecute(id);
}

void CFFInterfaceNode::ShowProperties() {
  CPropertiesDlg dialog(L"qxFF USB", L"FOUNDATION Fieldbus - USB Adapter", 163);
  dialog.DoModal();
}

void CFFInterfaceNode::Initialise() {
  if (m_nKind != IDI_KIND_FF_USB) return;
  auto* channel = dynamic_cast<CFFChannelNode*>(m_pFirstChild);
  // Leaves a handle that is already open alone, and does nothing when the driver's open function
  // is not available.
  if (!channel || channel->m_hDriver || !g_FFDriver.OpenDevice) return;
  if (channel->OpenHandle(m_szDeviceName)) m_bInitialised = 1;
}

void CFFInterfaceNode::Reset() {
  if (!m_bInitialised) return;
  if (AfxMessageBox(L"this action will reset the current state of this device.", MB_OKCANCEL) != IDOK) return;
  for (CBusNode* child = m_pFirstChild; child; child = child->m_pNextSibling) {
    // The node is closed before the handle it works with.
    child->Close();
    if (auto* channel = dynamic_cast<CFFChannelNode*>(child)) {
      CWaitCursor wait;
      channel->CloseHandle();
    }
  }
  m_bInitialised = 0;
}

void CFFInterfaceNode::Close() {
  CBusNode::Close();
  // Cleared here too, so that a later Reset does not ask about a device that is already closed.
  m_bInitialised = 0;
}

CString OpenErrorMessage(int32_t error) {
  CString text;
  // A gateway's network failure (16) says so: the general text would leave
  // the user guessing.
  text.LoadString(error == 2    ? IDS_DEVICE_NOT_FOUND
                  : error == 15 ? IDS_DEVICE_IN_USE
                  : error == 16 ? IDS_GATEWAY_NOT_ANSWERING
                                : IDS_INIT_FAILED);
  return text;
}
