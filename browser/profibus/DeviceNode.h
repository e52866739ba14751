// A hardware node: a PROFIBUS master board or module, and the base of the
// gateway and FF interface nodes. It initialises and resets its hardware
// through the master driver on short-lived threads and shows its Properties.
#pragma once

#include "BusNode.h"

class CDeviceNode : public CBusNode {
 public:
  CDeviceNode(LPCWSTR name, UINT kind, BYTE deviceNumber, DWORD serial, BYTE channelCount);
  CString GetColumnHeader(BYTE column) override;
  CString GetColumnText(BYTE column) override;
  void BuildChildren() override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  void Close() override;
  void OnCommand(UINT id) override;
  UINT CanExecute(UINT id) override;
  virtual void ShowProperties();
  virtual void Initialise();
  virtual void Reset();

  BYTE m_nDeviceNumber;
  BYTE m_nChannelCount;
  DWORD m_dwSerial;
  BYTE m_bInitialised = 0;
  BYTE m_bDynamic;
  BYTE m_bDPBaudRates = 1;
  BYTE m_b31kBaud = 0;
  WORD m_wInitResult = 0;

 protected:
  bool IsBoard() const;
  static DWORD WINAPI InitDeviceThread(LPVOID node);
  static DWORD WINAPI ResetDeviceThread(LPVOID deviceNumber);
  void RunInitialisation();
};

// The message for an initialisation result; empty for success.
CString InitResultMessage(WORD result);
