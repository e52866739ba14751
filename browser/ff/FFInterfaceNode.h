// An FF interface: a USB interface listed by qxFFdrv, or an FF module of a
// gateway. It owns one channel node per H1 channel; for the USB interface
// it opens and closes the driver handle its channel uses.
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
  void Close() override;

  char m_szDeviceName[500];  // the name given to qxFF_OpenDevice
  BYTE m_bModule;
};

// The message for an error of qxFF_OpenDevice.
CString OpenErrorMessage(int32_t error);
