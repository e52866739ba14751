/*
 * Carries out the commands that concern the selected node or the root. A handler that changes the
 * selection or adds a gateway does so first and then calls UpdateAllViews without a hint, from
 * which the list refills itself.
 */
#include "NimbrelDoc.h"

#include "AddTrelboxDlg.h"
#include "BusNode.h"
#include "NodeViews.h"
#include "RootNode.h"
#include "resource.h"

IMPLEMENT_DYNCREATE(CNimbrelDoc, CDocument)

BEGIN_MESSAGE_MAP(CNimbrelDoc, CDocument)
  ON_COMMAND(ID_SELECT_PARENT, OnSelectParent)
  ON_UPDATE_COMMAND_UI(ID_SELECT_PARENT, OnUpdateSelectParent)
  ON_COMMAND(ID_REFRESH, OnRefresh)
  ON_UPDATE_COMMAND_UI(ID_REFRESH, OnUpdateRefresh)
  ON_COMMAND(ID_ADD_TRELBOX, OnAddTrelbox)
END_MESSAGE_MAP()

void CNimbrelDoc::OnSelectParent() {
  // The root has no parent, so the selection stops there.
  if (!m_pSelectedNode || !m_pSelectedNode->m_pParent) return;
  m_pSelectedNode = m_pSelectedNode->m_pParent;
  UpdateAllViews(nullptr);
}

void CNimbrelDoc::OnUpdateSelectParent(CCmdUI* pCmdUI) {
  pCmdUI->Enable(m_pSelectedNode && m_pSelectedNode->m_pParent);
}

void CNimbrelDoc::OnRefresh() {
  if (m_pSelectedNode) m_pSelectedNode->OnCommand(ID_NEW_LIVELIST);
}

void CNimbrelDoc::OnUpdateRefresh(CCmdUI* pCmdUI) {
  pCmdUI->Enable(m_pSelectedNode && m_pSelectedNode->CanExecute(ID_NEW_LIVELIST));
}

void CNimbrelDoc::OnAddTrelbox() {
  // The cast is unchecked: m_pRootNode has to be a CRootNode or null.
  auto* root = static_cast<CRootNode*>(m_pRootNode);
  if (!root) return;
  CAddTrelboxDlg dialog;
  if (dialog.DoModal() != IDOK) return;
  CBusNode* node = root->AddTrelbox(dialog.m_strAddress);
  if (!node) {
    AfxMessageBox(L"Trelbox already in list");
    return;
  }
  // AddTrelbox leaves the node without a tree item, so the views hear of it before its children
  // are built.
  CNodeViews::Tell(kHintNodeInserted, node);
  node->BuildChildren();
  UpdateAllViews(nullptr);
}
