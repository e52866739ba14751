#include "LeftView.h"

#include "BusNode.h"
#include "NimbrelDoc.h"
#include "RootNode.h"
#include "ShowBlocks.h"
#include "ShowProfibus.h"
#include "resource.h"

IMPLEMENT_DYNCREATE(CLeftView, CTreeView)

namespace {

constexpr UINT kShowPendingMessages = WM_APP + 1;
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 10;

}  // namespace

BEGIN_MESSAGE_MAP(CLeftView, CTreeView)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_WM_RBUTTONDOWN()
  ON_NOTIFY_REFLECT(NM_DBLCLK, OnDblClk)
  ON_NOTIFY_REFLECT(TVN_SELCHANGED, OnSelChanged)
  ON_MESSAGE(kShowPendingMessages, OnShowPendingMessages)
  ON_COMMAND_EX(ID_NODE_PROPERTIES, OnForwardToNode)
  ON_COMMAND_EX(ID_DEVICE_INITIALISE, OnForwardToNode)
  ON_COMMAND_EX(ID_DEVICE_RESET, OnForwardToNode)
  ON_COMMAND_EX(ID_NEW_LIVELIST, OnForwardToNode)
  ON_COMMAND_EX(ID_BUSPARAMETER, OnForwardToNode)
  ON_COMMAND_EX(ID_GO_OFFLINE, OnForwardToNode)
  ON_COMMAND(ID_CHANNEL_INITIALISE, OnChannelInitialise)
  ON_COMMAND(ID_NODE_EXPAND, OnExpand)
END_MESSAGE_MAP()

CLeftView::~CLeftView() {
  if (CNodeViews::GetTreeView() == this) CNodeViews::SetTreeView(nullptr);
}

CNimbrelDoc* CLeftView::GetDocument() const { return static_cast<CNimbrelDoc*>(m_pDocument); }

CLeftView* CLeftView::GetTreeView() { return dynamic_cast<CLeftView*>(CNodeViews::GetTreeView()); }

LRESULT CLeftView::OnShowPendingMessages(WPARAM, LPARAM) {
  while (!m_pendingBoxes.empty()) {
    const auto box = m_pendingBoxes.front();
    m_pendingBoxes.pop_front();
    AfxMessageBox(box.first, box.second);
  }
  return 0;
}

void CLeftView::OnInitialUpdate() {
  CTreeView::OnInitialUpdate();
  CNodeViews::SetTreeView(this);
  ModifyStyle(0, TVS_HASBUTTONS | TVS_HASLINES);
  m_images.Create(16, 16, ILC_COLOR24, 23, 0);
  for (UINT kind : CBusNode::kKindTable) {
    HICON icon = AfxGetApp()->LoadIcon(kind);
    m_images.Add(icon);
    DestroyIcon(icon);
  }
  CTreeCtrl& tree = GetTreeCtrl();
  tree.SetImageList(&m_images, TVSIL_NORMAL);

  CNimbrelDoc* doc = GetDocument();
  auto* root = new CRootNode;
  doc->m_pRootNode = root;
  doc->m_pSelectedNode = root;
  root->m_hTreeItem = InsertNodeItem(root, TVI_ROOT);
  root->BuildChildren();
  tree.Expand(root->m_hTreeItem, TVE_EXPAND);
  ShowSelection();
  m_nTimer = SetTimer(kPollTimer, kPollMs);
}

HTREEITEM CLeftView::InsertNodeItem(CBusNode* node, HTREEITEM parent) {
  return GetTreeCtrl().InsertItem(node->m_strName, node->m_nIconIndex, node->m_nIconIndex, parent, TVI_LAST);
}

void CLeftView::MoveBoldMark(HTREEITEM item) {
  CTreeCtrl& tree = GetTreeCtrl();
  if (m_hBoldItem) tree.SetItemState(m_hBoldItem, 0, TVIS_BOLD);
  m_hBoldItem = item;
  if (item) tree.SetItemState(item, TVIS_BOLD, TVIS_BOLD);
}

void CLeftView::ShowSelection() {
  CNimbrelDoc* doc = GetDocument();
  CBusNode* node = doc ? doc->m_pSelectedNode : nullptr;
  // A node that is only in the list (a device) shows the caret on its nearest ancestor in the tree.
  while (node && !node->m_hTreeItem) node = node->m_pParent;
  if (!node) return;
  ++m_nTreeChanges;
  GetTreeCtrl().SelectItem(node->m_hTreeItem);
  --m_nTreeChanges;
  MoveBoldMark(node->m_hTreeItem);
}

void CLeftView::OnUpdate(CView*, LPARAM lHint, CObject* pHint) {
  if (lHint) {
    OnNodeHint(static_cast<ENodeHint>(lHint), static_cast<CNodeHint*>(pHint));
    return;
  }
  CNimbrelDoc* doc = GetDocument();
  if (!doc || !doc->m_pRootNode) return;
  CTreeCtrl& tree = GetTreeCtrl();
  if (HTREEITEM caret = tree.GetSelectedItem()) tree.SetItemState(caret, 0, TVIS_BOLD);
  if (doc->m_pSelectedNode) ShowSelection();
  tree.Expand(doc->m_pRootNode->m_hTreeItem, TVE_EXPAND);
}

void CLeftView::OnNodeHint(ENodeHint hint, CNodeHint* what) {
  CBusNode* node = what->m_pNode;
  switch (hint) {
    case kHintNodeInserted:
      node->m_hTreeItem = InsertNodeItem(node, node->m_pParent ? node->m_pParent->m_hTreeItem : TVI_ROOT);
      break;
    case kHintNodeGoing: NodeGoing(node); break;
    case kHintChildrenChanged: ChildListChanged(node); break;
    case kHintTreeChangeBegins: BeginTreeChange(); break;
    case kHintTreeChangeEnds: EndTreeChange(); break;
    case kHintMessageBox:
      if (!m_hWnd) break;
      m_pendingBoxes.emplace_back(what->m_pszText, what->m_nType);
      PostMessage(kShowPendingMessages);
      what->m_bTaken = TRUE;
      break;
  }
}

void CLeftView::OnSelChanged(NMHDR* pNMHDR, LRESULT* pResult) {
  *pResult = 0;
  CNimbrelDoc* doc = GetDocument();
  // While nodes close, their items go without moving the selection here.
  if (m_nTreeChanges || m_bDestroying || !doc || !doc->m_pRootNode) return;
  auto* nm = reinterpret_cast<NMTREEVIEW*>(pNMHDR);
  MoveBoldMark(nm->itemNew.hItem);
  doc->m_pSelectedNode = doc->m_pRootNode->FindByTreeItem(nm->itemNew.hItem);
  doc->UpdateAllViews(this);
}

void CLeftView::OnDblClk(NMHDR*, LRESULT* pResult) {
  *pResult = 0;
  CNimbrelDoc* doc = GetDocument();
  // The tree tells of double clicks on empty space too: only one on an item expands it.
  const DWORD pos = GetMessagePos();
  CPoint point(GET_X_LPARAM(pos), GET_Y_LPARAM(pos));
  ScreenToClient(&point);
  UINT flags = 0;
  HTREEITEM item = GetTreeCtrl().HitTest(point, &flags);
  if (!item || !(flags & TVHT_ONITEM) || !doc || !doc->m_pRootNode) return;
  if (CBusNode* node = doc->m_pRootNode->FindByTreeItem(item)) node->Expand();
}

void CLeftView::OnRButtonDown(UINT, CPoint point) {
  CNimbrelDoc* doc = GetDocument();
  UINT flags = 0;
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM item = tree.HitTest(point, &flags);
  if (!item || !(flags & TVHT_ONITEM) || !doc || !doc->m_pRootNode) return;
  tree.SelectItem(item);
  CBusNode* node = doc->m_pRootNode->FindByTreeItem(item);
  if (!node) return;
  ClientToScreen(&point);
  node->OnContextMenu(this, point.x, point.y);
}

void CLeftView::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != m_nTimer) {
    CTreeView::OnTimer(nIDEvent);
    return;
  }
  CNimbrelDoc* doc = GetDocument();
  // A dialog run from inside the walk dispatches this timer too: the walk never nests.
  if (m_bPolling || !doc || !doc->m_pRootNode) return;
  m_bPolling = TRUE;
  doc->m_pRootNode->Poll();
  ShowBlocksStep(doc);
  ShowProfibusStep(doc);
  m_bPolling = FALSE;
}

void CLeftView::OnDestroy() {
  m_bDestroying = true;
  if (m_nTimer) KillTimer(m_nTimer);
  m_nTimer = 0;
  if (CNimbrelDoc* doc = GetDocument(); doc && doc->m_pRootNode) {
    CBusNode* root = doc->m_pRootNode;
    doc->m_pSelectedNode = nullptr;
    root->Close();
    delete root;
    doc->m_pRootNode = nullptr;
  }
  m_pendingBoxes.clear();
  if (CNodeViews::GetTreeView() == this) CNodeViews::SetTreeView(nullptr);
  CTreeView::OnDestroy();
}

void CLeftView::NodeGoing(CBusNode* node) {
  CNimbrelDoc* doc = GetDocument();
  if (doc && doc->m_pSelectedNode == node) {
    doc->m_pSelectedNode = node->m_pParent;
    m_bSelectionMoved = true;
  }
  if (node->m_hTreeItem && m_hWnd) {
    if (m_hBoldItem == node->m_hTreeItem) m_hBoldItem = nullptr;
    BeginTreeChange();
    GetTreeCtrl().DeleteItem(node->m_hTreeItem);
    EndTreeChange();
  }
  node->m_hTreeItem = nullptr;
}

void CLeftView::BeginTreeChange() { ++m_nTreeChanges; }

void CLeftView::EndTreeChange() {
  if (--m_nTreeChanges > 0 || !m_bSelectionMoved || m_bDestroying) return;
  m_bSelectionMoved = false;
  ShowSelection();
  if (CNimbrelDoc* doc = GetDocument()) doc->UpdateAllViews(nullptr);
}

void CLeftView::ChildListChanged(CBusNode* parent) {
  CNimbrelDoc* doc = GetDocument();
  // The list shows the selected node's children: it follows every change of them.
  if (doc && !m_bDestroying && doc->m_pSelectedNode == parent && !m_nTreeChanges) doc->UpdateAllViews(this);
}

BOOL CLeftView::OnForwardToNode(UINT nID) {
  CNimbrelDoc* doc = GetDocument();
  if (doc && doc->m_pSelectedNode) doc->m_pSelectedNode->OnCommand(nID);
  return TRUE;
}

void CLeftView::OnChannelInitialise() {
  CNimbrelDoc* doc = GetDocument();
  if (!doc || !doc->m_pSelectedNode) return;
  doc->m_pSelectedNode->Expand();
  doc->UpdateAllViews(nullptr);
}

void CLeftView::OnExpand() {
  CNimbrelDoc* doc = GetDocument();
  CBusNode* node = doc ? doc->m_pSelectedNode : nullptr;
  if (!node) return;
  node->OnCommand(ID_NODE_EXPAND);
  // The command may have closed the node's children, or the node itself.
  if (doc->m_pSelectedNode == node && node->m_hTreeItem) GetTreeCtrl().Expand(node->m_hTreeItem, TVE_EXPAND);
}
