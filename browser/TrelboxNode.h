// A Trelbox gateway: known by its address text. Finding it and scanning its
// modules come with the gateway node; here it shows its row and columns.
#pragma once

#include "DeviceNode.h"

class CTrelboxNode : public CDeviceNode {
 public:
  CTrelboxNode(LPCWSTR name, LPCWSTR address);
  CString GetColumnHeader(BYTE column) override;
  CString GetColumnText(BYTE column) override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  UINT CanExecute(UINT id) override;

  CString m_strAddress;
  DWORD m_dwIPAddress = 0;  // first octet in the lowest byte; 0: unknown
  DWORD m_dwSerialNumber = 0;
};
