// A field device of an H1 live list and its function blocks. The device
// reads its block structure over FMS: the management VFD's directories lead
// to the server VCR of the function-block VFD, whose block directory lists
// the blocks. Devices and blocks are shown in the list only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BusNode.h"
#include "BlockProfiles.h"
#include "FFFrames.h"

class CFFChannelNode;
class CFFDeviceDlg;

class CFFDeviceNode : public CBusNode {
 public:
  explicit CFFDeviceNode(BYTE address);
  // Frees its request id, tells an open dialog and the channel it is gone.
  ~CFFDeviceNode() override;
  CString GetColumnHeader(BYTE column) override;
  CString GetColumnText(BYTE column) override;
  BOOL Expand() override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  void OnCommand(UINT id) override;
  UINT CanExecute(UINT id) override;

  // An FMS confirmation (connect, release, response) whose request id the channel recorded for this node.
  void OnReport(const BYTE* frame);
  CFFChannelNode* Channel() const;
  // One of the maker's own interfaces: every command is disabled.
  bool IsOwnInterface() const;
  // The block-structure walk runs.
  bool Reading() const { return m_nRequestId != 255; }

  int SendConnect(BYTE requestId, BYTE selector);
  int SendRelease(BYTE requestId);
  int SendGetOd(BYTE requestId, BYTE v, WORD index);
  int SendRead(BYTE requestId, WORD index);
  int SendWrite(BYTE requestId, WORD index, const BYTE* data, BYTE length);

  void ReadBlockStructure();
  void ChangePdTag();
  void ChangeNodeAddress();
  void ShowManagementDialog(UINT id);
  // Runs a device dialog modally as the device's open dialog.
  void RunDialog(CFFDeviceDlg* dialog);

  BYTE m_nAddress;
  std::string m_strPdTag;  // "" not identified, " " identification under way
  std::string m_strDeviceId;
  BYTE m_bPdTagPending = 0;
  BYTE m_bAddressPending = 0;  // our own address change for it runs
  BYTE m_nClearingFrom = 0;    // the address our clear takes from it; 0: none awaited
  BYTE m_nMovingFrom = 0;      // the address our set address moves it from; 0: none awaited
  BYTE m_bEnabling = 0;        // the enable that ends our address change is awaited
  BYTE m_nRequestId = 255;
  BYTE m_nStep = 0;
  WORD m_wDirectoryIndex = 0;
  WORD m_wVfdListIndex = 0;
  WORD m_wVcrListIndex = 0;
  WORD m_wVcrCount = 0;
  DWORD m_dwVfdId = 0;
  WORD m_wConfiguredVcrs = 0;
  WORD m_wFirstUnconfigured = 0;
  BYTE m_nSelector = 0;
  BYTE m_nNameLength = 0;
  fff::BlockDirectory m_Directory;
  std::vector<fff::BlockEntry> m_Entries;
  size_t m_nEntry = 0;
  BYTE m_bReconnect = 0;  // released the management VFD to connect to the function-block VFD
  WORD m_nDirectoryReads = 0;
  CFFDeviceDlg* m_pOpenDialog = nullptr;
  // False once the node is gone: a modal dialog of its own may outlive it.
  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);

 private:
  void OnWalkReport(const BYTE* frame);
  void OnManagementData(fff::Bytes pdu);
  void OnBlockData(fff::Bytes pdu);
  // Release, free the id: the walk is over.
  void EndWalk(bool release);
  void UpdateViews();
};

class CFFBlockNode : public CBusNode {
 public:
  CFFBlockNode(const std::string& tag, WORD odIndex, WORD parameters, WORD profile, WORD revision);
  CString GetColumnText(BYTE column) override;
  BOOL Expand() override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  void OnCommand(UINT id) override;
  UINT CanExecute(UINT id) override;
  void ShowParameters();

  WORD m_wOdIndex;
  WORD m_wParameters;
  WORD m_wProfile;
  WORD m_wRevision;
};
