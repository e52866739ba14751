// A slave station in a PROFIBUS DP channel's live list, or a PA station
// behind a DP/PA link, and the PA blocks read from it. The slave reaches its
// device through acyclic DP-V1 access: every exchange holds a request slot
// of the channel from its Initiate to its Abort, and the channel hands the
// answers of that slot to the slave, which gives them to its directory or
// link read or to its open dialog. A slave whose ident is 0x8052 is a DP/PA
// link: expanding it lists the PA stations behind it.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "BusNode.h"

class CDPChannelNode;
class CSlaveDlg;

class CDPSlaveNode : public CBusNode {
 public:
  static constexpr WORD kDpPaLinkIdent = 0x8052;
  static constexpr BYTE kIdle = 255;       // read step: no read runs
  static constexpr BYTE kBlockStep = 20;   // read step: reading the block objects
  static constexpr std::size_t kMaxEntries = 600;
  // A read length for a slave whose Initiate answer has not come yet.
  static constexpr BYTE kDefaultMaxLength = 240;

  explicit CDPSlaveNode(BYTE address, BYTE behindLink = 0);
  // Ends its exchanges (Abort, the slot freed), tells its open dialog and the channel.
  ~CDPSlaveNode() override;
  CString GetColumnHeader(BYTE column) override;
  CString GetColumnText(BYTE column) override;
  BOOL Expand() override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  void OnCommand(UINT id) override;
  UINT CanExecute(UINT id) override;
  void Close() override;

  // Stores the ident number; a DP/PA link takes its own name, kind and icon.
  void SetIdentNumber(WORD ident);
  // A DP-V1 indication for a request slot this slave holds.
  void OnIndication(const BYTE* frame);
  bool IsLink() const { return m_wIdentNumber == kDpPaLinkIdent; }
  bool Reading() const { return m_nReadStep != kIdle; }
  // The channel: the parent, or the link's parent for a PA station behind a link.
  CDPChannelNode* GetChannel() const;
  // The read length for a Read of this slave: the last Initiate answer's, else 240.
  BYTE ReadLength() const { return m_nMaxDataLength ? m_nMaxDataLength : kDefaultMaxLength; }

  // The DP-V1 requests on a slot; Initiate with `wait` takes that slot's answer before it returns.
  int Initiate(BYTE slot, BOOL wait);
  int SendAbort(BYTE slot);
  int SendRead(BYTE slot, BYTE dpSlot, BYTE index, BYTE length);
  int SendWrite(BYTE slot, BYTE dpSlot, BYTE index, const BYTE* data, BYTE length, BOOL wait);
  // A request slot of the channel for this slave; 0 (with a message) when none is free.
  BYTE TakeSlot();
  // Abort and free a slot this slave holds.
  void EndExchange(BYTE& slot);

  // Command 32791: the blocks, or a link's stations.
  void ReadBlocks();
  // The running read ends: Abort, the slot freed, idle.
  void EndRead();
  void ChangeAddress();
  void ShowMsac2();
  // Runs a dialog modally as the slave's open dialog.
  void RunDialog(CSlaveDlg* dialog);

  BYTE m_nStationAddress;
  WORD m_wIdentNumber = 0;
  CSlaveDlg* m_pOpenDialog = nullptr;
  BYTE m_nRequestSlot = 255;
  BYTE m_nMaxDataLength = 0;
  WORD m_wProfileIdent = 0;
  BYTE m_nReadStep = kIdle;
  BYTE m_DirectoryHeader[12] = {};
  std::vector<std::array<BYTE, 4>> m_Entries;
  WORD m_nEntryCount = 0;
  CDPSlaveNode* m_pLinkCursor = nullptr;
  BYTE m_bBehindLink;
  // False once the node is gone: a modal dialog of its own may outlive it.
  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);

 private:
  void ReadPADirectory(const BYTE* frame);
  void OnLinkAnswer(const BYTE* frame);
  void OnDirectoryAnswer(const BYTE* frame);
  void ReadNextBlock();
  WORD HeaderWord(int at) const;
  void UpdateViews();
};

class CPABlockNode : public CBusNode {
 public:
  static constexpr std::size_t kObjectSize = 20;
  CPABlockNode(const BYTE* object, BYTE slot, BYTE index);
  CString GetColumnText(BYTE column) override;
  BOOL Expand() override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  void OnCommand(UINT id) override;
  UINT CanExecute(UINT id) override;

  CDPSlaveNode* Slave() const;
  bool IsPhysicalBlock() const { return m_Object[1] == 1; }
  bool IsAnalogInput() const { return m_Object[1] == 2 && m_Object[2] == 1 && m_Object[3] == 1; }
  WORD Parameters() const;
  WORD Profile() const;
  void ShowProperties();

  BYTE m_Object[kObjectSize];
  BYTE m_nSlot;
  BYTE m_nIndex;
};
