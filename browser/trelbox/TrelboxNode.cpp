/*
 * Finds a gateway over UDP and turns the eight module type bytes it reports into child nodes. The
 * constructor sorts the address text into a serial number or an IPv4 address, and Expand picks the
 * exchange by which of the two is set, serial number first. Ident asks by broadcast and learns the
 * IP address; SearchByAddress asks one host and learns the serial number. Both fill the same type
 * array, from which MakeModule builds a node per occupied slot.
 */
#include "TrelboxNode.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "FFInterfaceNode.h"
#include "NodeViews.h"
#include "PropertiesDlg.h"
#include "TrelboxSettings.h"
#include "kernel/time.h"
#include "kernel/utf.h"
#include "net/winsock.h"
#include "resource.h"

namespace {

struct ModuleType {
  BYTE type;
  const wchar_t* model;
  UINT kind;
  BYTE channels;
  bool ff;
};
// The first row whose type matches wins, so type bytes must stay unique. The ff flag decides which
// node class MakeModule creates.
const ModuleType kModuleTypes[] = {
    {0x78, L"zoVur FF1", IDI_KIND_MODULE_PA1, 1, true},
    {0x79, L"zoVur FF2", IDI_KIND_MODULE_PA2, 2, true},
    {0x7A, L"zoVur FF2-I", IDI_KIND_MODULE_PA2I, 2, true},
    {0x7B, L"zoVur FF4", IDI_KIND_MODULE_PA4, 4, true},
    {0x60, L"zoVur DP1", IDI_KIND_MODULE_DP1, 1, false},
    {0x61, L"zoVur DP2", IDI_KIND_MODULE_DP2, 2, false},
    {0x70, L"zoVur PA1", IDI_KIND_MODULE_PA1, 1, false},
    {0x71, L"zoVur PA2", IDI_KIND_MODULE_PA2, 2, false},
    {0x72, L"zoVur PA2-I", IDI_KIND_MODULE_PA2I, 2, false},
    {0x73, L"zoVur PA4", IDI_KIND_MODULE_PA4, 4, false},
    {0x3B, L"zoVur DIO", IDI_KIND_MODULE_IO, 0, false},
    {0x3F, L"zoVur DIO-2", IDI_KIND_MODULE_IO2, 0, false},
    {0x6B, L"zoVur HART", IDI_KIND_MODULE_IO, 0, false},
    {0x6F, L"zoVur HART-2", IDI_KIND_MODULE_IO2, 0, false},
    {0x0F, L"zoVur HART AI", IDI_KIND_MODULE_IO2, 0, false},
    {0x88, L"zoVur DP Monitor", IDI_KIND_MODULE_DP_MONITOR, 0, false},
    {0x91, L"zoVur PA Monitor", IDI_KIND_MODULE_MONITOR, 0, false},
    {0x99, L"zoVur FF Monitor", IDI_KIND_MODULE_MONITOR, 0, false},
};

// Takes the address as s_addr holds it, first octet in the low byte: 0x0100007F gives 127.0.0.1.
CString DottedAddress(DWORD ip) {
  CString text;
  text.Format(L"%d.%d.%d.%d", static_cast<int>(ip & 0xFF), static_cast<int>((ip >> 8) & 0xFF),
              static_cast<int>((ip >> 16) & 0xFF), static_cast<int>((ip >> 24) & 0xFF));
  return text;
}

// A datagram socket closed on every way out.
class Datagrams {
 public:
  Datagrams() : s_(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {}
  ~Datagrams() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  bool ok() const { return s_ != INVALID_SOCKET; }
  bool Send(const char* text, DWORD ip, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = ip;
    const int length = static_cast<int>(std::strlen(text)) + 1;  // with its terminator
    return sendto(s_, text, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == length;
  }
  // One datagram before the deadline; -1 on time-out or error.
  int Receive(char* buffer, int size, ULONGLONG deadline, DWORD* from) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return -1;
    const ULONGLONG left = deadline - now;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s_, &readable);
    // Splits the remaining milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000
    // µs.
    timeval tv{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
    if (select(0, &readable, nullptr, nullptr, &tv) != 1) return -1;
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    const int n = recvfrom(s_, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    *from = sender.sin_addr.s_addr;
    return n;
  }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

// Recognises request text by its nine-character prefix; the length is tested first so that memcmp
// stays within the received bytes.
bool IsRequest(const char* reply, int length) { return length >= 9 && std::memcmp(reply, "qxTrelbox", 9) == 0; }

}  // namespace

CTrelboxNode::CTrelboxNode(LPCWSTR name, LPCWSTR address)
    : CDeviceNode(name, IDI_KIND_TRELBOX, 0, 0, 0), m_strAddress(address) {
  m_bEnterable = 0;
  m_nColumnCount = 2;
  const std::string text = qx::WideToUtf8(address ? address : L"");
  unsigned serial = 0;
  char again[32] = {};
  if (std::sscanf(text.c_str(), "%X", &serial) == 1) {
    std::snprintf(again, sizeof again, "%X", serial);
    if (text == again) {
      m_dwSerialNumber = serial;
      return;
    }
  }
  const unsigned long ip = inet_addr(text.c_str());
  if (ip != INADDR_NONE && DottedAddress(static_cast<DWORD>(ip)) == CString(text.c_str()))
    m_dwIPAddress = static_cast<DWORD>(ip);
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

UINT CTrelboxNode::CanExecute(UINT id) { return id == ID_NODE_EXPAND || id == ID_NODE_PROPERTIES; }

void CTrelboxNode::ShowProperties() {
  CString format, ip = L"???", serial = L"???", text;
  format.LoadString(IDS_PROPERTIES_TRELBOX);
  if (m_dwIPAddress) ip = DottedAddress(m_dwIPAddress);
  if (m_dwSerialNumber) serial.Format(L"%X", m_dwSerialNumber);
  // The resource string must take two strings, the IP address first and then the serial number.
  text.Format(format, ip.GetString(), serial.GetString());
  CPropertiesDlg dialog(L"zoDizAved", text, 165);
  dialog.DoModal();
}

bool CTrelboxNode::Ident(DWORD serial, BYTE types[8]) {
  const trelbox::Settings settings = trelbox::ReadSettings();
  Datagrams socket;
  if (!socket.ok()) return false;
  BOOL on = TRUE;
  // Winsock refuses to send to a broadcast address unless this option is set.
  setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
  char request[64];
  std::snprintf(request, sizeof request, trelbox::kIdentRequest, static_cast<unsigned>(serial));
  if (!socket.Send(request, inet_addr(settings.broadcast.c_str()), settings.udpPort)) return false;
  // The deadline is fixed once before the loop, so skipped datagrams don't prolong the wait.
  const ULONGLONG deadline = GetTickCount64() + kWaitMs;
  for (;;) {
    char reply[100] = {};
    DWORD from = 0;
    const int n = socket.Receive(reply, sizeof reply, deadline, &from);
    if (n < 0) return false;
    if (IsRequest(reply, n)) continue;  // our own broadcast, or another host's
    // A reply shorter than eight bytes still counts as found, but leaves every slot empty.
    std::memset(types, 0, 8);
    if (n >= 8) std::memcpy(types, reply, 8);
    m_dwIPAddress = from;
    return true;
  }
}

// Works in two steps: the search request yields the serial number as text, which the ident request
// then sends back to obtain the module types. Each step has its own deadline, so a call can wait
// about twice kWaitMs.
bool CTrelboxNode::SearchByAddress(DWORD ip, BYTE types[8]) {
  const trelbox::Settings settings = trelbox::ReadSettings();
  Datagrams socket;
  if (!socket.ok() || !socket.Send(trelbox::kSearchRequest, ip, settings.udpPort)) return false;
  ULONGLONG deadline = GetTickCount64() + kWaitMs;
  char serialText[81] = {};
  unsigned serial = 0;
  for (;;) {
    char reply[81] = {};
    DWORD from = 0;
    // Reads at most 80 bytes so that the terminator at reply[n] still fits the 81-byte buffer.
    const int n = socket.Receive(reply, 80, deadline, &from);
    if (n < 0) return false;
    reply[n] = 0;  // a reply without its terminator ends at its length
    char again[32] = {};
    // Replies from other hosts, and those that aren't exactly an upper-case hexadecimal number,
    // are skipped until the deadline.
    if (from != ip || std::sscanf(reply, "%X", &serial) != 1) continue;
    std::snprintf(again, sizeof again, "%X", serial);
    if (std::strcmp(again, reply) != 0) continue;
    std::memcpy(serialText, reply, sizeof serialText);
    break;
  }
  char request[120];
  std::snprintf(request, sizeof request, "qxTrelbox ident.req: %s", serialText);
  if (!socket.Send(request, ip, settings.udpPort)) return false;
  deadline = GetTickCount64() + kWaitMs;
  for (;;) {
    char reply[100] = {};
    DWORD from = 0;
    const int n = socket.Receive(reply, sizeof reply, deadline, &from);
    if (n < 0) return false;
    if (from != ip || IsRequest(reply, n) || n < 12) continue;
    std::memcpy(types, reply, 8);
    // Stored only once the ident reply has arrived, so a failed search leaves the member
    // unchanged.
    m_dwSerialNumber = serial;
    return true;
  }
}

// The caller takes over the new node. A type missing from the table still gets a node, with no
// channels, so that its slot stays visible.
CBusNode* CTrelboxNode::MakeModule(int slot, BYTE type) {
  if (!type) return nullptr;
  for (const ModuleType& m : kModuleTypes) {
    if (m.type != type) continue;
    CString name;
    name.Format(L"Module %i (%s)", slot, m.model);
    if (m.ff) return new CFFInterfaceNode(name, m.kind, static_cast<DWORD>(slot), m.channels);
    return new CDeviceNode(name, m.kind, 255, static_cast<DWORD>(slot), m.channels);
  }
  CString name;
  name.Format(L"Module %i (unknown)", slot);
  return new CDeviceNode(name, IDI_KIND_MODULE_UNKNOWN, 255, static_cast<DWORD>(slot), 0);
}

BOOL CTrelboxNode::Expand() {
  // A gateway already expanded isn't queried again. After a failure m_bEnterable is still 0, so
  // the next call tries anew.
  if (m_pFirstChild || m_bEnterable) return m_bEnterable;
  BYTE types[8] = {};
  CString message;
  if (m_dwSerialNumber) {
    bool found;
    {
      // The inner block restores the cursor before the message box opens.
      CWaitCursor wait;
      found = Ident(m_dwSerialNumber, types);
    }
    if (!found) message.Format(L"zoDiz Aved mit Seriennummer %X nicht erreichbar", m_dwSerialNumber);
  } else if (m_dwIPAddress) {
    bool found;
    {
      CWaitCursor wait;
      found = SearchByAddress(m_dwIPAddress, types);
    }
    if (!found) message = L"zoDiz Aved mit IP-Adresse " + DottedAddress(m_dwIPAddress) + L" nicht erreichbar";
  } else {
    return 0;
  }
  if (!message.IsEmpty()) {
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  // Slots count from 1 and the array from 0, so slot 8 reads types[7]; empty slots add no child.
  for (int slot = 8; slot >= 1; --slot)
    if (CBusNode* module = MakeModule(slot, types[slot - 1])) AddChild(module);
  // Set even if no slot held a module.
  m_bEnterable = 1;
  InsertChildrenIntoTree();
  CNodeViews::UpdateAll();
  return 1;
}
