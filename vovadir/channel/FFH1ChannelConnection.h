// One connection of the FF H1 channel: the base record and the VFD it is
// associated with on the bus (node address, selector) and the device it
// belongs to (PD tag, device id), which the FMS initiate fills.
#pragma once

#include <mutex>

#include "ConnectionInfo.h"

class CFFH1ChannelConnection : public baseConnReferenceInfo {
 public:
  CFFH1ChannelConnection() = default;

  void SetDevice(BYTE byNodeAddress, BYTE bySelector, BSTR bsPdTag, BSTR bsDeviceId) {
    std::lock_guard<std::mutex> g(m_lockDevice);
    m_byNodeAddress = byNodeAddress;
    m_bySelector = bySelector;
    m_bsPdTag = bsPdTag;
    m_bsDeviceId = bsDeviceId;
  }
  // The node address and both device strings equal (a null string equals
  // an empty one).
  bool IsDevice(BYTE byNodeAddress, BSTR bsPdTag, BSTR bsDeviceId);
  BYTE NodeAddress() {
    std::lock_guard<std::mutex> g(m_lockDevice);
    return m_byNodeAddress;
  }
  BYTE Selector() {
    std::lock_guard<std::mutex> g(m_lockDevice);
    return m_bySelector;
  }

 protected:
  ~CFFH1ChannelConnection() override = default;

 private:
  std::mutex m_lockDevice;
  BYTE m_byNodeAddress = 0;
  BYTE m_bySelector = 0;
  CComBSTR m_bsPdTag;
  CComBSTR m_bsDeviceId;
};

inline bool CFFH1ChannelConnection::IsDevice(BYTE byNodeAddress, BSTR bsPdTag, BSTR bsDeviceId) {
  std::lock_guard<std::mutex> g(m_lockDevice);
  return m_byNodeAddress == byNodeAddress && VarBstrCmp(m_bsPdTag, bsPdTag, 0x400, 0) == VARCMP_EQ &&
         VarBstrCmp(m_bsDeviceId, bsDeviceId, 0x400, 0) == VARCMP_EQ;
}
