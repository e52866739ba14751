// The document: the root of the node tree and the selected node.
#pragma once

#include "mfc/afxwin.h"

class CBusNode;

class CNimbrelDoc : public CDocument {
  DECLARE_DYNCREATE(CNimbrelDoc)
 public:
  CNimbrelDoc() = default;

  CBusNode* m_pRootNode = nullptr;      // owned; made and destroyed by the tree view
  CBusNode* m_pSelectedNode = nullptr;  // not owned

 protected:
  afx_msg void OnSelectParent();
  afx_msg void OnUpdateSelectParent(CCmdUI* pCmdUI);
  afx_msg void OnRefresh();
  afx_msg void OnUpdateRefresh(CCmdUI* pCmdUI);
  afx_msg void OnAddTrelbox();
  DECLARE_MESSAGE_MAP()
};
