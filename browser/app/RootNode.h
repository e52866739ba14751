// The root of the tree: "Nimbrel", which lists the FF USB interfaces of
// qxFFdrv and the boards and gateways of the registry's board list.
#pragma once

#include "BusNode.h"

class CRootNode : public CBusNode {
 public:
  CRootNode();
  CString GetColumnHeader(BYTE column) override;
  void BuildChildren() override;
  // A gateway node named "Trelbox <address>", added but not yet in the
  // tree; null when a child of that name exists.
  CBusNode* AddTrelbox(LPCWSTR address);
};
