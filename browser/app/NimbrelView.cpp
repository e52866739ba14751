/*
 * Fills the list from the document's selected node and passes commands on a row back to that row's
 * node. The row number is the link between the two: NodeOfRow turns it into a child of the
 * selected node when a command, double click or menu needs one. Expanding a row makes its node the
 * selected one, and the plain update that follows refills the list with that node's children.
 */
#include "NimbrelView.h"

#include "BusNode.h"
#include "NimbrelDoc.h"
#include "resource.h"

IMPLEMENT_DYNCREATE(CNimbrelView, CListView)

BEGIN_MESSAGE_MAP(CNimbrelView, CListView)
  ON_NOTIFY_REFLECT(NM_DBLCLK, OnDblClk)
  ON_NOTIFY_REFLECT(NM_RETURN, OnReturn)
  ON_WM_CONTEXTMENU()
  ON_COMMAND_EX(ID_NODE_PROPERTIES, OnForwardToNode)
  ON_COMMAND_EX(ID_CHANGE_ADDRESS, OnForwardToNode)
  ON_COMMAND_EX(ID_CHANNEL_INITIALISE, OnForwardToNode)
  ON_COMMAND_EX(ID_DEVICE_INITIALISE, OnForwardToNode)
  ON_COMMAND_EX(ID_DEVICE_RESET, OnForwardToNode)
  ON_COMMAND_EX(ID_NEW_LIVELIST, OnForwardToNode)
  ON_COMMAND_EX(ID_BUSPARAMETER, OnForwardToNode)
  ON_COMMAND_EX(ID_GO_OFFLINE, OnForwardToNode)
  ON_COMMAND_EX(ID_NODE_ACTION, OnForwardToNode)
  ON_COMMAND_EX(ID_BLOCK_PARAMETER, OnForwardToNode)
  ON_COMMAND_EX(ID_BLOCK_PROPERTIES, OnForwardToNode)
  ON_COMMAND_EX(ID_VIEW_OBJECT, OnForwardToNode)
  ON_COMMAND_EX(ID_ACYCLIC_ACCESS, OnForwardToNode)
  ON_COMMAND_EX(ID_NODE_EXPAND, OnForwardToNode)
  ON_COMMAND_EX(ID_SMIB, OnForwardToNode)
  ON_COMMAND_EX(ID_PD_TAG, OnForwardToNode)
  ON_COMMAND_EX(ID_NODE_ADDRESS, OnForwardToNode)
  ON_COMMAND_EX(ID_STACK_CAPABILITIES, OnForwardToNode)
  ON_COMMAND_EX(ID_VCR_LIST, OnForwardToNode)
  ON_COMMAND_EX(ID_DLME_BASIC_OBJECTS, OnForwardToNode)
  ON_COMMAND_EX(ID_PROFIBUS_PA, OnExpandRow)
  ON_COMMAND_EX(ID_BLOCK_STRUCTURE, OnExpandRow)
END_MESSAGE_MAP()

CNimbrelDoc* CNimbrelView::GetDocument() const { return static_cast<CNimbrelDoc*>(m_pDocument); }

CBusNode* CNimbrelView::NodeOfRow(int row) const {
  CNimbrelDoc* doc = GetDocument();
  // The -1 that GetNextItem and HitTest return for no row ends here as null, so callers need to
  // test just the node.
  if (!doc || !doc->m_pSelectedNode || row < 0 || row >= GetListCtrl().GetItemCount()) return nullptr;
  return doc->m_pSelectedNode->ChildAt(row);
}

CBusNode* CNimbrelView::SelectedRowNode() const {
  return NodeOfRow(GetListCtrl().GetNextItem(-1, LVNI_SELECTED));
}

void CNimbrelView::OnInitialUpdate() {
  CListView::OnInitialUpdate();
  // With single selection, the first selected row that GetNextItem finds is the one a command is
  // meant for.
  ModifyStyle(0, LVS_SINGLESEL);
  m_largeImages.Create(32, 32, ILC_COLOR24, 23, 0);
  m_smallImages.Create(16, 16, ILC_COLOR24, 23, 0);
  // Images are added in the order of kKindTable, so a node's m_nIconIndex has to be its kind's
  // position in that table.
  for (UINT kind : CBusNode::kKindTable) {
    HICON icon = AfxGetApp()->LoadIcon(kind);
    m_largeImages.Add(icon);
    m_smallImages.Add(icon);
    // The image lists keep their own copies of the picture, so the icon can go.
    DestroyIcon(icon);
  }
  CListCtrl& list = GetListCtrl();
  list.SetImageList(&m_largeImages, LVSIL_NORMAL);
  list.SetImageList(&m_smallImages, LVSIL_SMALL);
}

void CNimbrelView::OnUpdate(CView* pSender, LPARAM lHint, CObject*) {
  // A node's hint concerns the tree's items; the list follows plain updates.
  if (pSender == this || lHint) return;
  CNimbrelDoc* doc = GetDocument();
  CBusNode* node = doc ? doc->m_pSelectedNode : nullptr;
  if (!node) return;
  CListCtrl& list = GetListCtrl();
  // Columns go as well as rows, because the next node may have other headers. They are deleted
  // from the last down, with m_nColumns counting those left.
  list.DeleteAllItems();
  while (m_nColumns > 0) list.DeleteColumn(--m_nColumns);
  for (BYTE i = 0; i < node->m_nColumnCount; ++i) {
    // Widths grow with the index: 100, 200, 300 for three columns.
    list.InsertColumn(i, node->GetColumnHeader(i), LVCFMT_LEFT, 100 * (i + 1));
    m_nColumns = static_cast<BYTE>(i + 1);
  }
  int row = 0;
  for (CBusNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling, ++row) {
    // The parent decides the headers and the number of columns, the child supplies the texts.
    // Column 0 comes with the item itself, the others are set afterwards.
    list.InsertItem(row, child->GetColumnText(0), child->m_nIconIndex);
    for (BYTE i = 1; i < node->m_nColumnCount; ++i) list.SetItemText(row, i, child->GetColumnText(i));
  }
  // State and mask name the focus alone, so the first row gets the keyboard focus without being
  // selected.
  list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
}

void CNimbrelView::ExpandRowNode() {
  CBusNode* node = SelectedRowNode();
  // When Expand reports failure the selection and the list stay as they are.
  if (!node || !node->Expand()) return;
  CNimbrelDoc* doc = GetDocument();
  doc->m_pSelectedNode = node;
  doc->UpdateAllViews(nullptr);
}

void CNimbrelView::OnDblClk(NMHDR*, LRESULT* pResult) {
  *pResult = 0;
  ExpandRowNode();
}

void CNimbrelView::OnReturn(NMHDR*, LRESULT* pResult) {
  *pResult = 0;
  ExpandRowNode();
}

void CNimbrelView::OnContextMenu(CWnd*, CPoint point) {
  CListCtrl& list = GetListCtrl();
  // Two positions are kept: HitTest wants client coordinates, the node's menu gets screen
  // coordinates.
  CPoint client = point;
  int row = -1;
  if (point.x == -1 && point.y == -1) {  // from the keyboard: the selected row
    row = list.GetNextItem(-1, LVNI_SELECTED);
    CRect rect;
    if (row < 0 || !list.GetItemRect(row, &rect, 0)) return;
    // The item's rectangle is in client coordinates, so its centre is converted for the menu.
    point = rect.CenterPoint();
    ClientToScreen(&point);
  } else {
    ScreenToClient(&client);
    row = list.HitTest(client);
  }
  if (CBusNode* node = NodeOfRow(row)) node->OnContextMenu(this, point.x, point.y);
}

BOOL CNimbrelView::OnForwardToNode(UINT nID) {
  if (CBusNode* node = SelectedRowNode()) node->OnCommand(nID);
  // TRUE ends the command's routing here, even when no row is selected.
  return TRUE;
}

BOOL CNimbrelView::OnExpandRow(UINT) {
  ExpandRowNode();
  return TRUE;
}
