#include "ShowProfibus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "DPChannelNode.h"
#include "DPSlaveNode.h"
#include "DeviceNode.h"
#include "LeftView.h"
#include "NimbrelDoc.h"
#include "SlaveDlg.h"
#include "resource.h"
#include "ui/uitest.h"

namespace {

// "<address>" or "<link address>/<PA address>", each with "/ai" after it
// for the Analog Input dialog; -1 where no address is given.
void Target(const char* whole, int* first, int* second, bool* dialog) {
  *first = *second = -1;
  std::string kept(whole);
  *dialog = kept.size() > 3 && kept.compare(kept.size() - 3, 3, "/ai") == 0;
  if (*dialog) kept.resize(kept.size() - 3);
  const char* text = kept.c_str();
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

// The Analog Input dialog's picture: the block whose dialog opens (alive
// while its slave is), then a thread timer that waits until the dialog has
// read every row, saves its picture and closes it. Both run from the message
// loop, outside the poll walk, so the dialog's answers keep coming.
CPABlockNode* g_pDialogBlock = nullptr;
std::shared_ptr<bool> g_dialogAlive;

void CALLBACK WatchDialog(HWND, UINT, UINT_PTR id, DWORD) {
  static int settled = 0;
  CDPSlaveNode* slave = g_dialogAlive && *g_dialogAlive ? g_pDialogBlock->Slave() : nullptr;
  CSlaveDlg* dialog = slave ? slave->m_pOpenDialog : nullptr;
  CWnd* update = dialog && dialog->m_hWnd ? dialog->GetDlgItem(IDC_AI_UPDATE) : nullptr;
  if (!update || !update->IsWindowEnabled()) return;  // not open yet, or still reading
  if (++settled < 5) return;                            // a moment to paint
  KillTimer(nullptr, id);
  const char* path = std::getenv("QXFF_NIMBREL_DIALOG_SCREENSHOT");
  if (path && *path) QxUiSaveScreenshotAndTell(dialog->m_hWnd, path);
  dialog->PostMessage(WM_COMMAND, IDCANCEL);
}

void CALLBACK OpenDialog(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (!g_dialogAlive || !*g_dialogAlive) return;
  SetTimer(nullptr, 0, 100, WatchDialog);
  g_pDialogBlock->OnCommand(ID_BLOCK_PARAMETER);  // modal until the picture is taken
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
  bool dialog = false;
  Target(text, &first, &second, &dialog);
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
      if (dialog)
        for (CBusNode* n = shown->m_pFirstChild; n; n = n->m_pNextSibling)
          if (auto* block = dynamic_cast<CPABlockNode*>(n); block && block->IsAnalogInput()) {
            g_pDialogBlock = block;
            g_dialogAlive = alive;
            SetTimer(nullptr, 0, 10, OpenDialog);
            break;
          }
      return;
    default: step = kDone; return;
  }
}
