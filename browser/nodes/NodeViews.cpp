/*
 * Passes node changes to the views of the recorded tree view's document; with no tree view
 * recorded, hints and updates are dropped.
 */
#include "NodeViews.h"

namespace {

CView* g_pTreeView = nullptr;

CDocument* TreeDocument() { return g_pTreeView ? g_pTreeView->GetDocument() : nullptr; }

}  // namespace

void CNodeViews::SetTreeView(CView* view) { g_pTreeView = view; }

CView* CNodeViews::GetTreeView() { return g_pTreeView; }

void CNodeViews::Tell(ENodeHint hint, CBusNode* node) {
  CDocument* doc = TreeDocument();
  if (!doc) return;
  CNodeHint what;
  what.m_pNode = node;
  doc->UpdateAllViews(nullptr, hint, &what);
}

void CNodeViews::UpdateList() {
  if (CDocument* doc = TreeDocument()) doc->UpdateAllViews(g_pTreeView);
}

void CNodeViews::UpdateAll() {
  if (CDocument* doc = TreeDocument()) doc->UpdateAllViews(nullptr);
}

void CNodeViews::PostMessageBox(LPCWSTR text, UINT type) {
  CNodeHint box;
  box.m_pszText = text;
  box.m_nType = type;
  if (CDocument* doc = TreeDocument()) doc->UpdateAllViews(nullptr, kHintMessageBox, &box);
  // UpdateAllViews has run the views by now, so m_bTaken is settled. A view that took the box must
  // not keep a pointer to `box`, which ends with this call.
  if (!box.m_bTaken) AfxMessageBox(text, type);
}
