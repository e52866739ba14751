/*
 * Advances a small state machine by at most one step per call, with its state in function statics,
 * so the sequence runs once per program. Step 0 brings the channel up, 1 waits for the device and
 * starts reading its blocks, 2 waits for that to end, and 3 is the finished state.
 */
#include "ShowBlocks.h"

#include <cstdlib>

#include "FFChannelNode.h"
#include "FFDeviceNode.h"
#include "FFInterfaceNode.h"
#include "NimbrelDoc.h"
#include "resource.h"

void ShowBlocksStep(CNimbrelDoc* doc) {
  static const char* const text = std::getenv("QXFF_NIMBREL_SHOW_BLOCKS");
  static int step = 0;
  if (!text || !*text || step > 2 || !doc || !doc->m_pRootNode) return;
  const int address = std::atoi(text);
  CFFInterfaceNode* usb = nullptr;
  for (CBusNode* c = doc->m_pRootNode->m_pFirstChild; c && !usb; c = c->m_pNextSibling)
    if (c->m_nKind == IDI_KIND_FF_USB) usb = dynamic_cast<CFFInterfaceNode*>(c);
  auto* channel = usb ? dynamic_cast<CFFChannelNode*>(usb->m_pFirstChild) : nullptr;
  if (!channel) {
    step = 3;
    return;
  }
  if (step == 0) {
    // The list in details, so the blocks show their types.
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, ID_VIEW_DETAILS);
    usb->Initialise();
    // The stored settings have to be loaded first, since the link address sent next comes from
    // them.
    channel->m_Settings = channel->LoadSettings();
    channel->SendSetLinkParams(static_cast<BYTE>(channel->m_Settings.DeviceAddr));
    step = 1;
    return;
  }
  for (CBusNode* c = channel->m_pFirstChild; c; c = c->m_pNextSibling) {
    auto* device = static_cast<CFFDeviceNode*>(c);
    // A device without an id yet is passed over, and a later call looks again.
    if (device->m_nAddress != address || device->m_strDeviceId.empty()) continue;
    if (step == 1) {
      device->OnCommand(ID_BLOCK_STRUCTURE);
      doc->m_pSelectedNode = device;
      doc->UpdateAllViews(nullptr);
      step = 2;
    } else if (!device->Reading()) {
      doc->UpdateAllViews(nullptr);
      step = 3;
    }
    return;
  }
}
