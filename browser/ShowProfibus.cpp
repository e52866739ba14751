#include "ShowProfibus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "DPChannelNode.h"
#include "DPSlaveNode.h"
#include "DeviceNode.h"
#include "LeftView.h"
#include "NimbrelDoc.h"
#include "resource.h"

namespace {

// "<address>" or "<link address>/<PA address>"; -1 where none is given.
void Target(const char* text, int* first, int* second) {
  *first = *second = -1;
  int a = -1, b = -1, end = 0;
  if (std::sscanf(text, "%d/%d%n", &a, &b, &end) == 2 && !text[end]) {
    *first = a;
    *second = b;
  } else if (std::sscanf(text, "%d%n", &a, &end) == 1 && !text[end] && a >= 0 && a <= 126 && std::strchr(text, '/') == nullptr) {
    // "1" alone keeps to the channel's stations.
    *first = a == 1 ? -1 : a;
  }
}

CDPSlaveNode* SlaveAt(CBusNode* parent, int address) {
  for (CBusNode* n = parent ? parent->m_pFirstChild : nullptr; n; n = n->m_pNextSibling)
    if (auto* s = dynamic_cast<CDPSlaveNode*>(n); s && s->m_nStationAddress == address) return s;
  return nullptr;
}

}  // namespace

void ShowProfibusStep(CNimbrelDoc* doc) {
  static const char* const text = std::getenv("QXFF_NIMBREL_SHOW_PROFIBUS");
  static int step = 0;
  static CDPSlaveNode* shown = nullptr;  // the slave whose blocks are read
  static std::shared_ptr<bool> alive;     // false once that slave is gone
  constexpr int kDone = 9;
  if (!text || !*text || step == kDone || !doc || !doc->m_pRootNode) return;
  int first = -1, second = -1;
  Target(text, &first, &second);
  CDPChannelNode* channel = nullptr;
  for (CBusNode* c = doc->m_pRootNode->m_pFirstChild; c && !channel; c = c->m_pNextSibling)
    if (dynamic_cast<CDeviceNode*>(c)) channel = dynamic_cast<CDPChannelNode*>(c->m_pFirstChild);
  if (!channel) {
    step = kDone;
    return;
  }
  if (step == 2 && !*alive) {
    step = kDone;
    return;
  }
  switch (step) {
    case 0: {
      if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, ID_VIEW_DETAILS);
      CDeviceNode* device = channel->Device();
      device->Initialise();
      if (!device->m_bInitialised) {
        step = kDone;
        return;
      }
      channel->LoadBusParams();
      channel->SendLoadBusPar();
      doc->m_pSelectedNode = channel;
      if (CLeftView* view = CLeftView::GetTreeView())
        if (device->m_hTreeItem) view->GetTreeCtrl().Expand(device->m_hTreeItem, TVE_EXPAND);
      doc->UpdateAllViews(nullptr);
      step = 1;
      return;
    }
    case 1:
      // On the bus with every slave's ident read.
      if (channel->m_nState != 1 || !channel->m_pFirstChild || channel->m_pSlaveCursor) return;
      doc->UpdateAllViews(nullptr);
      shown = first >= 0 ? SlaveAt(channel, first) : nullptr;
      if (!shown || !shown->m_wIdentNumber) {
        step = kDone;
        return;
      }
      alive = shown->m_pAlive;
      shown->ReadBlocks();
      step = 2;
      return;
    case 2:
      // A link's stations, then the PA station's blocks behind it.
      if (shown->Reading()) return;
      if (shown->IsLink() && second >= 0) {
        CDPSlaveNode* station = SlaveAt(shown, second);
        if (!station || !station->m_wIdentNumber) {
          step = kDone;
          return;
        }
        shown = station;
        alive = shown->m_pAlive;
        shown->ReadBlocks();
        return;
      }
      doc->m_pSelectedNode = shown;
      doc->UpdateAllViews(nullptr);
      step = kDone;
      return;
    default: step = kDone; return;
  }
}
