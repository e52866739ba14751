// What the node of a gateway's module needs of its gateway: the gateway's
// address and serial number, which name the module to the drivers and key
// its channels' settings. The gateway node (CTrelboxNode) is one; a module
// finds it as its parent.
#pragma once

#include "BusNode.h"

class CGatewayAddress {
 public:
  DWORD m_dwIPAddress = 0;  // first octet in the lowest byte; 0: unknown
  DWORD m_dwSerialNumber = 0;

 protected:
  CGatewayAddress() = default;
  ~CGatewayAddress() = default;
};

// The gateway of a module's node, null when the node's parent is none.
inline const CGatewayAddress* GatewayOf(const CBusNode* module) {
  return module ? dynamic_cast<const CGatewayAddress*>(module->m_pParent) : nullptr;
}
