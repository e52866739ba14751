// The tree view of bus nodes (the left pane). There is one per program: it
// records itself as the program's tree view, so that what nodes tell the
// document (NodeViews.h) reaches it, and its 10 ms timer drives the poll walk
// over the tree.
#pragma once

#include <deque>
#include <utility>

#include "NodeViews.h"
#include "mfc/afxcview.h"

class CBusNode;
class CNimbrelDoc;

class CLeftView : public CTreeView {
  DECLARE_DYNCREATE(CLeftView)
 public:
  CLeftView() = default;
  ~CLeftView() override;
  CNimbrelDoc* GetDocument() const;

  // The program's tree view, null until its initial update.
  static CLeftView* GetTreeView();

  // A node's item, the last child of `parent` (TVI_ROOT for the top).
  HTREEITEM InsertNodeItem(CBusNode* node, HTREEITEM parent);
  // A node is going: its item goes without selection notifications, and the
  // selection moves to its parent when it was selected.
  void NodeGoing(CBusNode* node);
  // Children were added to or removed from `parent`.
  void ChildListChanged(CBusNode* parent);
  // Node changes that delete items (a Close) come inside such a scope; the
  // selection is put right when the outermost one ends.
  void BeginTreeChange();
  void EndTreeChange();

  UINT_PTR m_nTimer = 0;

 protected:
  void OnInitialUpdate() override;
  void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;

  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnDestroy();
  afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnDblClk(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnSelChanged(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg LRESULT OnShowPendingMessages(WPARAM, LPARAM);
  afx_msg BOOL OnForwardToNode(UINT nID);
  afx_msg void OnChannelInitialise();
  afx_msg void OnExpand();

 private:
  // The caret on the selected node's item (or its nearest ancestor's), bold, without notifications.
  void ShowSelection();
  void MoveBoldMark(HTREEITEM item);
  // What a node told the document.
  void OnNodeHint(ENodeHint hint, CNodeHint* what);

  CImageList m_images;
  HTREEITEM m_hBoldItem = nullptr;
  int m_nTreeChanges = 0;
  bool m_bSelectionMoved = false;
  bool m_bDestroying = false;
  BOOL m_bPolling = FALSE;
  std::deque<std::pair<CString, UINT>> m_pendingBoxes;
  DECLARE_MESSAGE_MAP()
};
