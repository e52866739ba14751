/*
 * Builds the first level of the tree from two sources: the interfaces a driver enumerates, and the
 * numbered keys of a registry list. BuildChildren gathers the children first and puts them into
 * the tree together at the end. AddTrelbox serves both this and the document's command for adding
 * a gateway.
 */
#include "RootNode.h"

#include "DeviceNode.h"
#include "Drivers.h"
#include "FFInterfaceNode.h"
#include "TrelboxNode.h"
#include "kernel/utf.h"
#include "registry/registry.h"
#include "resource.h"

namespace {

const wchar_t kBoardList[] = L"SYSTEM\\CurrentControlSet\\Services\\Dizazazuvurerez\\Devices";
// The enumeration stops here even when a driver keeps answering names.
constexpr int32_t kMaxInterfaces = 256;

// Succeeds just for a REG_DWORD of full size; a value of another type or length counts as absent.
bool QueryDword(HKEY key, LPCWSTR name, DWORD* value) {
  DWORD type = 0, size = sizeof *value;
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *value;
}

// "RemoteMachine": a text of at most 100 bytes, which the registry may hold
// without its terminator; it is cut at its stored length.
bool QueryRemoteMachine(HKEY key, CString* address) {
  char text[101] = {};
  DWORD type = 0, size = 100;
  // The size passed is one less than the buffer, which leaves room for the terminator. A longer
  // value makes the query fail, and no address results.
  if (RegQueryValueExA(key, "RemoteMachine", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  // On return size holds the stored bytes: 8 bytes without a terminator put the zero at text[8], a
  // full 100 put it at text[100].
  text[std::min<DWORD>(size, 100)] = 0;
  *address = CString(text);
  return true;
}

// The value present under the key decides the kind of board, and the first match in this order
// wins. Null means none was found, and the caller then tries the key as a gateway.
CBusNode* BoardNode(HKEY sub, int device) {
  CString name;
  DWORD value = 0;
  const BYTE d = static_cast<BYTE>(device);
  if (QueryDword(sub, L"PortAddress", &value)) {
    name.Format(L"Device %d (ISA)", device);
    return new CDeviceNode(name, IDI_KIND_BOARD_ISA, d, 0, 4);
  }
  if (QueryDword(sub, L"USB-Id", &value)) {
    name.Format(L"Device %d (USB)", device);
    return new CDeviceNode(name, IDI_KIND_BOARD_USB, d, value, 1);
  }
  if (QueryDword(sub, L"PCMCIA-Slot", &value)) {
    name.Format(L"Device %d (PCMCIA)", device);
    return new CDeviceNode(name, IDI_KIND_BOARD_PCMCIA, d, 0, 1);
  }
  if (QueryDword(sub, L"PCI-Board", &value)) {
    name.Format(L"Device %d (PCI)", device);
    // Just the low 16 bits are passed on: 0x00020005 gives 5.
    return new CDeviceNode(name, IDI_KIND_BOARD_PCI, d, value & 0xFFFF, 4);
  }
  return nullptr;
}

}  // namespace

CRootNode::CRootNode() : CBusNode(L"Nimbrel", IDI_KIND_ROOT) {
  m_bEnterable = 1;
  m_nColumnCount = 3;
}

CString CRootNode::GetColumnHeader(BYTE column) {
  switch (column) {
    case 0: return L"Device";
    case 1: return L"Product name";
    case 2: return L"Serial number";
    default: return CString();
  }
}

void CRootNode::BuildChildren() {
  LoadFFDriver();
  // The entry is tested because it may be null; the registry's boards are listed either way.
  if (g_FFDriver.EnumerateDevices) {
    for (int32_t i = 0; i < kMaxInterfaces; ++i) {
      const char* name = g_FFDriver.EnumerateDevices(i, nullptr);
      if (!name) break;
      AddChild(new CFFInterfaceNode(CString(name), IDI_KIND_FF_USB, 0, 1));
    }
  }
  LoadProfibusDriver();
  HKEY list = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBoardList, 0, KEY_READ, &list) == ERROR_SUCCESS) {
    for (int device = 15; device >= 0; --device) {
      HKEY sub = nullptr;
      // Subkeys are named by plain decimal numbers, "15" down to "0"; a gap in the numbering is
      // skipped.
      if (RegOpenKeyExW(list, std::to_wstring(device).c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
      if (CBusNode* board = BoardNode(sub, device)) {
        AddChild(board);
      } else {
        CString address;
        // A second key with the same address adds nothing, as AddTrelbox then returns null.
        if (QueryRemoteMachine(sub, &address)) AddTrelbox(address);
      }
      RegCloseKey(sub);
    }
    RegCloseKey(list);
  }
  if (m_pFirstChild)
    InsertChildrenIntoTree();
  else
    AfxMessageBox(L"no devices configured, start Quillcfg.exe", MB_OK);
}

CBusNode* CRootNode::AddTrelbox(LPCWSTR address) {
  CString name;
  name.Format(L"Trelbox %s", address ? address : L"");
  // The check compares whole names exactly, so addresses that differ just in case count as two
  // gateways.
  for (CBusNode* child = m_pFirstChild; child; child = child->m_pNextSibling)
    if (child->m_strName == name) return nullptr;
  return AddChild(new CTrelboxNode(name, address));
}
