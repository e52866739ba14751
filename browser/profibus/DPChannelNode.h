// One master channel of a PROFIBUS device node: its bus parameters in the
// registry, the way onto the bus (LoadBusPar, SetMode, the start-up wait),
// the live list of stations, the slave sequence that parameterises the
// slaves and reads their ident numbers, and the request slots of the
// slaves' acyclic exchanges. It reads at most one report per poll tick.
#pragma once

#include <deque>
#include <vector>

#include "BusNode.h"
#include "DpFrames.h"

class CDeviceNode;
class CDPSlaveNode;

class CDPChannelNode : public CBusNode {
 public:
  // Each start-up wait (the sleep, then the polling) is cut to this.
  static constexpr DWORD kStartupWaitCapMs = 3000;
  // A slave sequence whose master answers nothing for this long ends.
  static constexpr DWORD kSequenceTimeoutMs = 5000;
  static constexpr int kRequestSlots = 18;

  // For code that drives the node without windows (the fuzz target): its
  // messages go to this function instead of a message box, and the fixed
  // pauses (400 ms after the start-up wait, 100 ms after an address change)
  // are left out.
  static void (*s_pfnMessage)(LPCWSTR text);
  static bool s_bNoPauses;

  CDPChannelNode(BYTE deviceNumber, BYTE channel);
  CString GetColumnHeader(BYTE column) override;
  CString GetColumnText(BYTE column) override;
  BOOL Expand() override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  void Poll() override;
  void Close() override;
  void OnCommand(UINT id) override;
  UINT CanExecute(UINT id) override;

  // The defaults, then what the registry holds when the channel may take it.
  void LoadBusParams();
  void SaveBusParams() const;
  // Loads, shows the dialog, and on OK keeps and saves the edited set: 1.
  BOOL EditBusParams();
  CString RegistryKey() const;
  // The start-up wait for a parameter set in ms, computed in 64 bits and cut to the cap.
  static DWORD StartupWaitMs(const dpf::BusParams& params);

  // Request slots 1-18 for the slaves' acyclic exchanges; 0 when none is free.
  BYTE AllocRequestSlot(CDPSlaveNode* slave);
  void FreeRequestSlot(BYTE slot);
  CDPSlaveNode* SlotOwner(BYTE slot) const;
  // Waits for the answer of request slot `slot` (at most 40 driver reads,
  // 50 ms apart after an empty one) and copies it to `answer` (when not
  // null): 0 once it came, a driver error as it came, else 7. Other reports
  // read meanwhile are kept for the poll, in order.
  BYTE WaitDpReport(BYTE slot, BYTE* answer);
  static constexpr int kWaitReportCalls = 40;
  // A slave node is going: no cursor or request slot points at it any more.
  void ForgetSlave(CDPSlaveNode* slave);
  static constexpr std::size_t kMaxHeldReports = 64;
  std::size_t HeldReports() const { return m_heldReports.size(); }

  void OnReport(const BYTE* frame);
  int SendLoadBusPar();
  int SendSetMode(BYTE mode);
  int SendGetLiveList();
  int Write(BYTE* frame);
  CDeviceNode* Device() const;

  BYTE m_nDeviceNumber;
  BYTE m_nChannel;
  BYTE m_bDPBaudRates = 1;
  BYTE m_b31kBaud = 0;
  BYTE m_nState = 0;  // 0 offline, 1 on the bus, 2 parameterising slaves
  BYTE m_nLoadedBaudRate = 255;
  dpf::BusParams m_BusParams;
  BYTE m_bReloadPending = 0;
  BYTE m_nLastRequestSlot = 0;
  CDPSlaveNode* m_pRequestSlots[kRequestSlots + 1] = {};  // entries 1-18
  CDPSlaveNode* m_pSlaveCursor = nullptr;
  BYTE m_nPhase = 0;
  DWORD m_bSecondPass = 0;

 private:
  void OnLiveList(const BYTE* frame);
  void OnChangeAddress(const BYTE* frame);
  void OnOffline();
  void StartupWait();
  void RouteIndication(const BYTE* frame);
  // One step of the slave sequence; `mode` is the mode a SetMode confirmation answers.
  void SequenceStep(const BYTE* frame, int mode);
  void StartSequence();
  // Back to state 1; a live list held meanwhile is taken then, unless `dropHeld`.
  void EndSequence(bool dropHeld);
  int SendSlaveParam(CDPSlaveNode* slave, bool closingPass);
  int SendReadDiag(CDPSlaveNode* slave);
  CDPSlaveNode* FirstSlave(bool lowOnly) const;
  CDPSlaveNode* NextSlave(CDPSlaveNode* after, bool lowOnly) const;
  void CloseStations();
  void UpdateViews();
  void Message(LPCWSTR text);
  void Pause(DWORD ms);

  std::deque<std::vector<BYTE>> m_heldReports;  // read while waiting for a slot's answer
  std::deque<BYTE> m_modesSent;       // SetMode requests not yet confirmed, oldest first
  std::vector<BYTE> m_heldLiveList;   // a live list that came during the sequence
  DWORD m_dwSequenceActivity = 0;     // tick of the sequence's last request or report
};
