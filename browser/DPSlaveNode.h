// A slave station in a PROFIBUS DP channel's live list: its address and the
// ident number the channel's slave sequence reads. A slave whose ident is
// 0x8052 is a DP/PA link. Its acyclic DP-V1 access is not built yet: the
// indications the channel routes to it are dropped.
#pragma once

#include "BusNode.h"

class CDPSlaveNode : public CBusNode {
 public:
  static constexpr WORD kDpPaLinkIdent = 0x8052;

  explicit CDPSlaveNode(BYTE address, BYTE behindLink = 0);
  CString GetColumnHeader(BYTE column) override;
  CString GetColumnText(BYTE column) override;
  BOOL Expand() override;
  void OnContextMenu(CWnd* window, int x, int y) override;
  UINT CanExecute(UINT id) override;

  // Stores the ident number; a DP/PA link takes its own name and kind.
  void SetIdentNumber(WORD ident);
  // A DP-V1 indication for the request slot this slave holds.
  void OnIndication(const BYTE* frame);

  BYTE m_nStationAddress;
  WORD m_wIdentNumber = 0;
  BYTE m_nRequestSlot = 255;
  BYTE m_bBehindLink;
};
