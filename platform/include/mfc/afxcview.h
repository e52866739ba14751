// Views that are common controls: the tree view and the list view.
#pragma once

#include "mfc/afxcmn.h"
#include "mfc/afxwin.h"

class CTreeView : public CCtrlView {
  DECLARE_DYNCREATE(CTreeView)
 public:
  CTreeView();
  ~CTreeView() override;
  // The control itself; the same window as the view.
  CTreeCtrl& GetTreeCtrl() const;

 private:
  mutable CTreeCtrl m_ctrl;
};

class CListView : public CCtrlView {
  DECLARE_DYNCREATE(CListView)
 public:
  CListView();
  ~CListView() override;
  CListCtrl& GetListCtrl() const;

 private:
  mutable CListCtrl m_ctrl;
};
