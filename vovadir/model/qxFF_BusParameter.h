// The data-link parameters of the H1 link that the interface uses as link
// master. The DTM stores the record packed as its parameter 1004 ("Bus
// Parameters"), the configuration page edits twelve of its fields, and the
// channel sends them to the interface as the link parameters when it opens.
#pragma once

#include "qxFDT_Serialization.h"
#include "qxFFdrv.h"

class CqxFF_BusParameter : public CqxFDT_RecordPacker {
 public:
  // The twenty fields in order, all of them packed (the packed form is the
  // stored form of parameter 1004).
  bool Serialize() override;

  // Clears the frame (QXFF_FRAME_SIZE bytes) and writes the
  // set-link-parameters command with the named fields where the frame's
  // layout (qxFFFrame.h) puts them; the reserved fields are not sent.
  HRESULT FillLinkParameters(BYTE* pbyFrame) const;

  BYTE Address = 18;
  BYTE Reserved1 = 0;
  WORD DefMinTokenDelegTime = 84;
  WORD DefTokenHoldTime = 700;
  WORD TargetTokenRotTime = 4096;
  WORD Reserved2 = 0;
  DWORD TimeDistributionPeriod = 5000;
  WORD MaxInactToClaimLAS = 4095;
  WORD LasDistPeriod = 1500;
  WORD SlotTime = 8;
  BYTE Reserved3 = 0;
  BYTE MaxRespDelay = 10;
  BYTE FirstUnpolledNode = 40;
  WORD Reserved4 = 0;
  BYTE MinInterPduDelay = 16;
  BYTE NumUnpolledNodes = 180;
  BYTE Reserved5 = 0;
  BYTE Reserved6 = 0;
  BYTE Reserved7 = 0;
  BYTE Reserved8 = 0;
};
