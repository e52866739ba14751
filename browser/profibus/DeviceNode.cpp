/*
 * Initialises and resets a PROFIBUS master device through the driver's functions and lists its
 * channels as child nodes. Initialise runs the driver call on a worker thread behind a modal
 * progress dialog; the thread leaves its result in m_wInitResult, which the GUI thread reads after
 * its wait. m_bInitialised links the calls: Initialise does nothing once it is set, and Close
 * starts a driver reset only if it is. A device created with number 255 gets its real number from
 * the driver during initialisation.
 */
#include "DeviceNode.h"

#include <cstdio>

#include "DPChannelNode.h"
#include "Drivers.h"
#include "GatewayAddress.h"
#include "ProgressDlg.h"
#include "PropertiesDlg.h"
#include "kernel/handles.h"
#include "kernel/threads.h"
#include "resource.h"

namespace {

// Relies on the resource IDs of the PA modules forming one unbroken range.
bool IsPaModule(UINT kind) { return kind >= IDI_KIND_MODULE_PA2 && kind <= IDI_KIND_MODULE_PA2I; }

const wchar_t kResetQuestion[] = L"this action will reset the current state of this device.";

// The IP address of a module's gateway, first octet in the lowest byte.
DWORD GatewayAddressOf(const CBusNode* node) {
  const auto* gateway = GatewayOf(node);
  return gateway ? gateway->m_dwIPAddress : 0;
}

}  // namespace

// 257 and 258 are the codes RunInitialisation sets itself when a driver function is missing. A
// code without a text of its own, such as the 0xFF01 that Initialise presets, gets the general
// failure message.
CString InitResultMessage(WORD result) {
  CString text;
  switch (result) {
    case 0: break;
    case 9: text.LoadString(IDS_DEVICE_NOT_FOUND); break;
    case 10: text.LoadString(IDS_DEVICE_IN_USE); break;
    case 257: text = L"Could not load Profibus Driver qxMBdrv.dll. Access to Profibus not possible"; break;
    case 258: text = L"Could not find function in Profibus Driver qxMBdrv.dll. Access to Profibus modules not possible"; break;
    default: text.LoadString(IDS_INIT_FAILED); break;
  }
  return text;
}

CDeviceNode::CDeviceNode(LPCWSTR name, UINT kind, BYTE deviceNumber, DWORD serial, BYTE channelCount)
    : CBusNode(name, kind),
      m_nDeviceNumber(deviceNumber),
      m_nChannelCount(channelCount),
      m_dwSerial(serial),
      m_bDynamic(deviceNumber == 255) {
  m_bEnterable = 1;
  m_nColumnCount = 3;
  // The serial number overrides the channel count that was passed in.
  if (kind == IDI_KIND_BOARD_PCI && serial >= 0x2000) m_nChannelCount = 2;
  if (IsPaModule(kind)) {
    // PA modules offer the 31k rate in place of the DP rates. A USB board with a high enough
    // serial, below, offers it in addition to them.
    m_bDPBaudRates = 0;
    m_b31kBaud = 1;
  }
  if (kind == IDI_KIND_BOARD_USB && serial >= 0x10000) m_b31kBaud = 1;
}

bool CDeviceNode::IsBoard() const {
  return m_nKind == IDI_KIND_BOARD_ISA || m_nKind == IDI_KIND_BOARD_PCMCIA || m_nKind == IDI_KIND_BOARD_USB ||
         m_nKind == IDI_KIND_BOARD_PCI;
}

CString CDeviceNode::GetColumnHeader(BYTE column) {
  switch (column) {
    case 0: return L"Channel";
    case 1: return L"Status";
    case 2: return L"Baudrate";
    default: return CString();
  }
}

CString CDeviceNode::GetColumnText(BYTE column) {
  CString text;
  switch (column) {
    case 0: return m_strName;
    case 1:
      if (IsBoard()) return L"qxPRO";
      if (!m_nChannelCount) return L"n.a.";
      text.Format(L"%0d", m_nChannelCount);
      return text;
    case 2:
      if (!m_dwSerial) return L"n.a.";
      text.Format(L"%04X", m_dwSerial);
      return text;
    default: return text;
  }
}

// The channels take over the device's baud rate flags before they enter the tree. n is signed so
// that it can reach -1 and end the loop, at once for a device without channels.
void CDeviceNode::BuildChildren() {
  // Each prepended: the tree lists the channels in ascending order.
  for (int n = m_nChannelCount - 1; n >= 0; --n) {
    auto* channel = new CDPChannelNode(m_nDeviceNumber, static_cast<BYTE>(n));
    channel->m_bDPBaudRates = m_bDPBaudRates;
    channel->m_b31kBaud = m_b31kBaud;
    if (!m_bDPBaudRates) channel->m_nLoadedBaudRate = dpf::kBaud31k;
    AddChild(channel);
  }
  // Comes last, because the children must be in the list before the base class puts them into the
  // tree.
  CBusNode::InsertChildrenIntoTree();
}

void CDeviceNode::OnContextMenu(CWnd* window, int x, int y) { TrackContextMenu(window, x, y, 1); }

void CDeviceNode::OnCommand(UINT id) {
  switch (id) {
    case ID_NODE_PROPERTIES: ShowProperties(); break;
    case ID_DEVICE_INITIALISE: Initialise(); break;
    case ID_DEVICE_RESET: Reset(); break;
    case ID_NODE_EXPAND: Expand(); break;
    default: break;
  }
}

UINT CDeviceNode::CanExecute(UINT id) {
  switch (id) {
    case ID_NODE_PROPERTIES:
    case ID_NODE_EXPAND: return 1;
    case ID_DEVICE_INITIALISE: return m_nChannelCount != 0;
    case ID_DEVICE_RESET: return m_bInitialised;
    default: return 0;
  }
}

void CDeviceNode::ShowProperties() {
  CString title, text;
  UINT bitmap = 0;
  switch (m_nKind) {
    case IDI_KIND_BOARD_ISA:
      title = L"qxPRO Multiboard";
      text.LoadString(IDS_PROPERTIES_ISA);
      // The format is copied first, since Format writes its result into the same string.
      text.Format(CString(text), m_nDeviceNumber);
      bitmap = IDB_BOARD_ISA;
      break;
    case IDI_KIND_BOARD_PCMCIA:
      title = L"qxPRO PCMCIA";
      text.LoadString(IDS_PROPERTIES_PCMCIA);
      text.Format(CString(text), m_nDeviceNumber);
      bitmap = IDB_BOARD_PCMCIA;
      break;
    case IDI_KIND_BOARD_USB:
      title = L"qxPRO USB";
      text.LoadString(IDS_PROPERTIES_USB);
      text.Format(CString(text), m_nDeviceNumber, m_dwSerial);
      bitmap = m_dwSerial >= 0x2000 ? IDB_BOARD_USB2 : IDB_BOARD_USB;
      break;
    case IDI_KIND_BOARD_PCI:
      title = L"qxPRO PCI";
      text.LoadString(IDS_PROPERTIES_PCI);
      text.Format(CString(text), m_nDeviceNumber, m_nChannelCount, m_dwSerial);
      bitmap = m_dwSerial >= 0x2000 ? IDB_BOARD_PCI2 : IDB_BOARD_PCI;
      break;
    default: return;  // gateway modules show nothing
  }
  CPropertiesDlg dialog(title, text, bitmap);
  dialog.DoModal();
}

// The node must outlive this thread, which Initialise ensures by waiting for the thread to end.
DWORD WINAPI CDeviceNode::InitDeviceThread(LPVOID node) {
  static_cast<CDeviceNode*>(node)->RunInitialisation();
  return 0;
}

// Runs on the worker thread, or on the GUI thread when none could be started. It therefore reports
// only through m_wInitResult and leaves messages to Initialise.
void CDeviceNode::RunInitialisation() {
  // One entry per channel, at most four.
  BYTE bytes[4] = {19, 19, 19, 19};
  WORD words[4] = {2000, 2000, 2000, 2000};
  if (!m_bDynamic) {
    m_wInitResult = g_ProfibusDriver.InitDevice ? g_ProfibusDriver.InitDevice(m_nDeviceNumber, bytes, words) : 257;
    return;
  }
  if (!g_ProfibusDriver.InitDevice) {
    m_wInitResult = 257;
    return;
  }
  if (!g_ProfibusDriver.InitDynamic) {
    m_wInitResult = 258;
    return;
  }
  // A dynamic device is addressed by a name built from its gateway's IP address and from the
  // serial, which serves here as the module number.
  const DWORD ip = GatewayAddressOf(this);
  char name[64];
  std::snprintf(name, sizeof name, "Trelbox %d.%d.%d.%d Module%d", static_cast<int>(ip & 0xFF),
                static_cast<int>((ip >> 8) & 0xFF), static_cast<int>((ip >> 16) & 0xFF),
                static_cast<int>((ip >> 24) & 0xFF), static_cast<int>(m_dwSerial));
  // The driver gets a local copy, so m_nDeviceNumber changes only after a successful call.
  BYTE device = m_nDeviceNumber;
  m_wInitResult = g_ProfibusDriver.InitDynamic(name, &device, bytes, words);
  if (m_wInitResult != 0) return;
  // The GUI thread waits for this thread before it reads these.
  m_nDeviceNumber = device;
  // Channels built earlier still carry the old number and must follow the device.
  for (CBusNode* child = m_pFirstChild; child; child = child->m_pNextSibling)
    if (auto* channel = dynamic_cast<CDPChannelNode*>(child)) channel->m_nDeviceNumber = device;
}

void CDeviceNode::Initialise() {
  if (m_bInitialised) return;
  // Preset to a failure code, so the device does not count as initialised unless RunInitialisation
  // stores 0.
  m_wInitResult = 0xFF01;
  HANDLE thread = CreateThread(nullptr, 0, InitDeviceThread, this, 0, nullptr);
  if (!thread) {
    CWaitCursor wait;
    RunInitialisation();
  } else {
    CProgressDlg progress(thread);
    progress.DoModal();
    {
      CWaitCursor wait;
      // This wait, not the closing of the progress dialog, guarantees that the thread has ended
      // before its result is read and its handle closed.
      WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);
  }
  const CString message = InitResultMessage(m_wInitResult);
  if (!message.IsEmpty()) AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
  m_bInitialised = m_wInitResult == 0;
}

void CDeviceNode::Reset() {
  if (AfxMessageBox(kResetQuestion, MB_OKCANCEL) != IDOK) return;
  // The channels are closed while the device is still initialised, before the driver resets it.
  for (CBusNode* channel = m_pFirstChild; channel; channel = channel->m_pNextSibling) channel->Close();
  if (g_ProfibusDriver.ResetDevice) {
    CWaitCursor wait;
    g_ProfibusDriver.ResetDevice(m_nDeviceNumber, 0);
  }
  // Cleared even when the driver has no reset function, so that Initialise can run again.
  m_bInitialised = 0;
}

DWORD WINAPI CDeviceNode::ResetDeviceThread(LPVOID deviceNumber) {
  if (g_ProfibusDriver.ResetDevice)
    g_ProfibusDriver.ResetDevice(static_cast<BYTE>(reinterpret_cast<uintptr_t>(deviceNumber)), 0);
  return 0;
}

void CDeviceNode::Close() {
  // The children are closed first, as in Reset, and also when the device was never initialised.
  CBusNode::Close();
  if (!m_bInitialised) return;
  // The reset runs on; it gets the device number by value, since the node may go first.
  LPVOID device = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(m_nDeviceNumber));
  HANDLE thread = CreateThread(nullptr, 0, ResetDeviceThread, device, 0, nullptr);
  if (thread) {
    // Gives the reset a short head start but does not wait for its end. Closing the handle leaves
    // the thread running.
    Sleep(100);
    CloseHandle(thread);
  } else if (g_ProfibusDriver.ResetDevice) {
    // Without a thread the reset runs here and blocks until the driver returns.
    g_ProfibusDriver.ResetDevice(m_nDeviceNumber, 0);
  }
  m_bInitialised = 0;
}
