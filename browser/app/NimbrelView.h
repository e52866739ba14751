// The list view (the right pane): the selected node's children as rows,
// with that node's columns.
#pragma once

#include "mfc/afxcview.h"

class CBusNode;
class CNimbrelDoc;

class CNimbrelView : public CListView {
  DECLARE_DYNCREATE(CNimbrelView)
 public:
  CNimbrelView() = default;
  CNimbrelDoc* GetDocument() const;
  // The node a row shows: the n-th child of the selected node, null when
  // there is no such child (the list may be older than the child list).
  CBusNode* NodeOfRow(int row) const;
  CBusNode* SelectedRowNode() const;

  BYTE m_nColumns = 0;

 protected:
  void OnInitialUpdate() override;
  void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;

  afx_msg void OnDblClk(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnReturn(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
  afx_msg BOOL OnForwardToNode(UINT nID);
  afx_msg BOOL OnExpandRow(UINT nID);

 private:
  void ExpandRowNode();

  CImageList m_largeImages;
  CImageList m_smallImages;
  DECLARE_MESSAGE_MAP()
};
