#include "qxFF_BusParameter.h"

#include <cstring>

#include "qxFFFrame.h"

bool CqxFF_BusParameter::Serialize() {
  return PackAll(Address, Reserved1, DefMinTokenDelegTime, DefTokenHoldTime, TargetTokenRotTime, Reserved2,
                 TimeDistributionPeriod, MaxInactToClaimLAS, LasDistPeriod, SlotTime, Reserved3, MaxRespDelay,
                 FirstUnpolledNode, Reserved4, MinInterPduDelay, NumUnpolledNodes, Reserved5, Reserved6, Reserved7,
                 Reserved8);
}

HRESULT CqxFF_BusParameter::FillLinkParameters(BYTE* pbyFrame) const {
  QXFDT_CHECK(0 != pbyFrame, E_POINTER);
  using namespace qxff;
  std::memset(pbyFrame, 0, kFrameSize);
  pbyFrame[kCodeAt] = kSetLinkParameters;
  pbyFrame[kLinkAddressAt] = Address;
  PutU16(pbyFrame + kDefMinTokenDelegTimeAt, DefMinTokenDelegTime);
  PutU16(pbyFrame + kDefTokenHoldTimeAt, DefTokenHoldTime);
  PutU16(pbyFrame + kTargetTokenRotTimeAt, TargetTokenRotTime);
  // The frame carries the low half of the period only.
  PutU16(pbyFrame + kTimeDistributionPeriodAt, static_cast<uint16_t>(TimeDistributionPeriod & 0xFFFF));
  PutU16(pbyFrame + kMaxInactToClaimLasAt, MaxInactToClaimLAS);
  PutU16(pbyFrame + kLasDistPeriodAt, LasDistPeriod);
  PutU16(pbyFrame + kSlotTimeAt, SlotTime);
  pbyFrame[kMaxRespDelayAt] = MaxRespDelay;
  pbyFrame[kFirstUnpolledNodeAt] = FirstUnpolledNode;
  pbyFrame[kMinInterPduDelayAt] = MinInterPduDelay;
  pbyFrame[kNumUnpolledNodesAt] = NumUnpolledNodes;
  return S_OK;
}
