// One FOUNDATION Fieldbus H1 link behind an FF interface node: the driver
// handle, the link settings (registry) and the live list of field devices,
// identified one at a time. It reads at most one report per poll tick and
// routes FMS confirmations to the owner of their request id.
#pragma once

#include <cstdint>
#include <string>

#include "BusNode.h"

class CFFDeviceNode;

struct FFLinkSettings {
  DWORD DeviceAddr = 16;
  DWORD DefMinTokenDelegTime = 84;
  DWORD DefTokenHoldTime = 700;
  DWORD FirstUnpolledNode = 40;
  DWORD LasDistriPeriod = 1500;
  DWORD MaxInactClaimLas = 4095;
  DWORD MinInterPduDelay = 16;
  DWORD MaxResponseDelay = 10;
  DWORD NumUnpolledNodes = 180;
  DWORD SlotTime = 8;
  DWORD TargetTokenRotTime = 4096;
  DWORD TimeDistriPeriod = 5000;
};

class CFFChannelNode : public CBusNode {
 public:
  // An identify answer that has not come by then is given up.
  static constexpr DWORD kIdentifyTimeoutMs = 2000;

  explicit CFFChannelNode(BYTE channelIndex);
  ~CFFChannelNode() override;
  CString GetColumnHeader(BYTE column) override;
  CString GetColumnText(BYTE column) override;
  BOOL Expand() override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  void Poll() override;
  void Close() override;
  void OnCommand(UINT id) override;
  UINT CanExecute(UINT id) override;

  // Request ids 1-9 for FMS exchanges; 0 when all are taken.
  BYTE AllocRequestSlot(CFFDeviceNode* requester);
  void FreeRequestSlot(BYTE id);
  // Clears every id a going device holds.
  void ForgetRequester(CFFDeviceNode* requester);
  CFFDeviceNode* RequesterOf(BYTE id) const;

  int SendIdentify(BYTE node);
  int SendSetPdTag(BYTE node, const std::string& pdTag, const std::string& deviceId, BYTE flag);
  int SendSmSetAddress(BYTE node, const std::string& pdTag, const std::string& deviceId, BYTE newAddress);
  int SendSmClearAddress(BYTE node, const std::string& pdTag, const std::string& deviceId);
  int SendSmEnableNode(BYTE node);
  int SendGetLiveList();
  int SendSetLinkParams(BYTE ownAddress);
  // Writes a frame through the driver; its result (3 without a handle).
  int Write(const BYTE* frame);

  void DispatchReport(const BYTE* frame);
  // The registry key of this channel's link settings.
  CString SettingsKey() const;
  FFLinkSettings LoadSettings() const;
  void SaveSettings(const FFLinkSettings& settings) const;
  // Opens the driver handle by the interface's name; a failure says why.
  bool OpenHandle(const char* deviceName);
  // Closes the driver handle, if any.
  void CloseHandle();

  int32_t m_hDriver = 0;
  BYTE m_nChannel;
  BYTE m_bOnline = 0;
  BYTE m_nLastOwnAddress = 0;
  BYTE m_bLost = 0;  // the interface went away; polling stopped
  BYTE m_nSequence = 1;
  CFFDeviceNode* m_pRequesters[10] = {};
  BYTE m_nLastRequestId = 0;
  FFLinkSettings m_Settings;
  DWORD m_nLiveLists = 0;  // live lists taken, for whoever waits for the next

 private:
  void OnLiveList(const BYTE* frame);
  void OnIdentify(const BYTE* frame);
  void OnReport91(const BYTE* frame);
  void OnClearAddress(const BYTE* frame);
  void OnSetAddress(const BYTE* frame);
  void OnEnableNode(const BYTE* frame);
  // Identifies the next device whose PD tag is still empty; devices whose
  // identify cannot be sent are passed over.
  void IdentifyNext();
  void OnLost();
  int SendSm(BYTE* frame);
  void UpdateViews();

  BYTE m_nIdentifying = 0;  // node whose identify answer is awaited; 0: none
  DWORD m_dwIdentifySent = 0;
};
