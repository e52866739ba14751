#include "qxFF_BusParameter.h"

#include <cstring>

bool CqxFF_BusParameter::Serialize() {
  return PackAll(Address, Reserved1, DefMinTokenDelegTime, DefTokenHoldTime, TargetTokenRotTime, Reserved2,
                 TimeDistributionPeriod, MaxInactToClaimLAS, LasDistPeriod, SlotTime, Reserved3, MaxRespDelay,
                 FirstUnpolledNode, Reserved4, MinInterPduDelay, NumUnpolledNodes, Reserved5, Reserved6, Reserved7,
                 Reserved8);
}

namespace {

void PutWord(BYTE* pbyFrame, size_t nOffset, WORD wValue) {
  pbyFrame[nOffset] = static_cast<BYTE>(wValue >> 8);
  pbyFrame[nOffset + 1] = static_cast<BYTE>(wValue & 0xFF);
}

}  // namespace

HRESULT CqxFF_BusParameter::FillLinkParameters(BYTE* pbyFrame) const {
  QXFDT_CHECK(0 != pbyFrame, E_POINTER);
  std::memset(pbyFrame, 0, QXFF_FRAME_SIZE);
  pbyFrame[0] = QXFF_CMD_SET_LINK_PARAMETERS;
  pbyFrame[1] = Address;
  PutWord(pbyFrame, 3, DefMinTokenDelegTime);
  PutWord(pbyFrame, 5, DefTokenHoldTime);
  PutWord(pbyFrame, 7, TargetTokenRotTime);
  PutWord(pbyFrame, 13, static_cast<WORD>(TimeDistributionPeriod & 0xFFFF));
  PutWord(pbyFrame, 15, MaxInactToClaimLAS);
  PutWord(pbyFrame, 17, LasDistPeriod);
  PutWord(pbyFrame, 19, SlotTime);
  pbyFrame[22] = MaxRespDelay;
  pbyFrame[23] = FirstUnpolledNode;
  pbyFrame[26] = MinInterPduDelay;
  pbyFrame[27] = NumUnpolledNodes;
  return S_OK;
}
