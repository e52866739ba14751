// A Trelbox gateway, known by an address text: its serial number in
// hexadecimal or its IPv4 address. Expanding it finds the gateway over UDP
// and makes one node per module: FF modules become FF interface nodes,
// PROFIBUS and other modules device nodes.
#pragma once

#include "DeviceNode.h"
#include "GatewayAddress.h"

// Its address and serial number (CGatewayAddress) are what it learns of the
// gateway; its modules read them.
class CTrelboxNode : public CDeviceNode, public CGatewayAddress {
 public:
  // Each step of a datagram exchange waits at most this long in all.
  static constexpr DWORD kWaitMs = 2000;

  CTrelboxNode(LPCWSTR name, LPCWSTR address);
  CString GetColumnHeader(BYTE column) override;
  CString GetColumnText(BYTE column) override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  UINT CanExecute(UINT id) override;
  void ShowProperties() override;
  BOOL Expand() override;

  // Finds the gateway by serial number (broadcast) or by IP address; fills
  // the eight module types of slots 1-8.
  bool Ident(DWORD serial, BYTE types[8]);
  bool SearchByAddress(DWORD ip, BYTE types[8]);
  // The child of one slot's module type; null for an empty slot.
  static CBusNode* MakeModule(int slot, BYTE type);

  CString m_strAddress;
};
