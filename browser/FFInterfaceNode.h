// An FF interface: a USB interface listed by qxFFdrv, or an FF module of a
// gateway. Its channels and opening the driver handle come with the FF
// channel node; here it shows its row, columns and Properties.
#pragma once

#include "DeviceNode.h"

class CFFInterfaceNode : public CDeviceNode {
 public:
  CFFInterfaceNode(LPCWSTR name, UINT kind, DWORD module, BYTE channelCount);
  CString GetColumnHeader(BYTE column) override;
  CString GetColumnText(BYTE column) override;
  void BuildChildren() override;
  UINT CanExecute(UINT id) override;
  void ShowProperties() override;
  void Initialise() override;
  void Reset() override;

  char m_szDeviceName[500];  // the name given to qxFF_OpenDevice
  BYTE m_bModule;
};
