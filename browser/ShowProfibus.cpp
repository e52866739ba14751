#include "ShowProfibus.h"

#include <cstdlib>

#include "DPChannelNode.h"
#include "DeviceNode.h"
#include "LeftView.h"
#include "NimbrelDoc.h"
#include "resource.h"

void ShowProfibusStep(CNimbrelDoc* doc) {
  static const char* const text = std::getenv("QXFF_NIMBREL_SHOW_PROFIBUS");
  static int step = 0;
  if (!text || !*text || step > 1 || !doc || !doc->m_pRootNode) return;
  CDPChannelNode* channel = nullptr;
  for (CBusNode* c = doc->m_pRootNode->m_pFirstChild; c && !channel; c = c->m_pNextSibling)
    if (dynamic_cast<CDeviceNode*>(c)) channel = dynamic_cast<CDPChannelNode*>(c->m_pFirstChild);
  if (!channel) {
    step = 2;
    return;
  }
  if (step == 0) {
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, ID_VIEW_DETAILS);
    CDeviceNode* device = channel->Device();
    device->Initialise();
    if (!device->m_bInitialised) {
      step = 2;
      return;
    }
    channel->LoadBusParams();
    channel->SendLoadBusPar();
    doc->m_pSelectedNode = channel;
    if (CLeftView* view = CLeftView::GetTreeView()) {
      if (device->m_hTreeItem) view->GetTreeCtrl().Expand(device->m_hTreeItem, TVE_EXPAND);
    }
    doc->UpdateAllViews(nullptr);
    step = 1;
    return;
  }
  // On the bus with every slave's ident read.
  if (channel->m_nState == 1 && channel->m_pFirstChild && !channel->m_pSlaveCursor) {
    doc->UpdateAllViews(nullptr);
    step = 2;
  }
}
