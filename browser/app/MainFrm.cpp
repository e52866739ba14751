/*
 * Builds the frame's bars and a splitter with the tree on the left and the list on the right, and
 * answers the view commands. The base class's OnCreate leads to OnCreateClient, so both panes
 * exist before the tool bar is docked. The view commands keep no state here: they read and write
 * the style bits of the list window, which GetRightPane looks up through the splitter on each
 * call.
 */
#include "MainFrm.h"

#include "LeftView.h"
#include "NimbrelView.h"
#include "resource.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(ID_OTHER_PANE, OnOtherPane)
  ON_COMMAND_RANGE(ID_VIEW_SMALLICON, ID_VIEW_DETAILS, OnViewStyle)
  ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_SMALLICON, ID_VIEW_DETAILS, OnUpdateViewStyles)
  ON_COMMAND(ID_VIEW_LINEUP, OnArrange)
  ON_UPDATE_COMMAND_UI(ID_VIEW_LINEUP, OnUpdateArrange)
END_MESSAGE_MAP()

namespace {

const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};

// The list view style of each view command.
DWORD StyleOf(UINT id) {
  switch (id) {
    case ID_VIEW_SMALLICON: return LVS_SMALLICON;
    case ID_VIEW_LARGEICON: return LVS_ICON;
    case ID_VIEW_LIST: return LVS_LIST;
    default: return LVS_REPORT;
  }
}

}  // namespace

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  // The base class creates the client area in this call, which runs OnCreateClient; returning -1
  // makes the creation of the frame fail.
  if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT,
                             WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY |
                                 CBRS_SIZE_DYNAMIC) ||
      !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
    return -1;
  if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(kIndicators, std::size(kIndicators))) return -1;
  m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
  // The frame needs its own docking areas before DockControlBar can place the tool bar in one.
  EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&m_wndToolBar);
  RecalcLayout();
  return 0;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
  return m_wndSplitter.CreateStatic(this, 1, 2) &&
         m_wndSplitter.CreateView(0, 0, RUNTIME_CLASS(CLeftView), CSize(100, 100), pContext) &&
         m_wndSplitter.CreateView(0, 1, RUNTIME_CLASS(CNimbrelView), CSize(100, 100), pContext);
}

CNimbrelView* CMainFrame::GetRightPane() {
  // GetPane looks for a child window, so the splitter must have its window first; callers get null
  // until then.
  CWnd* pane = m_wndSplitter.m_hWnd ? m_wndSplitter.GetPane(0, 1) : nullptr;
  return pane ? DYNAMIC_DOWNCAST(CNimbrelView, pane) : nullptr;
}

void CMainFrame::OnOtherPane() { m_wndSplitter.ActivateNext(); }

void CMainFrame::OnViewStyle(UINT nID) {
  // The whole type field is cleared before the new value is set, because the values share bits:
  // from LVS_LIST (3) to LVS_REPORT (1), bit 2 has to go.
  if (CNimbrelView* list = GetRightPane()) list->ModifyStyle(LVS_TYPEMASK, StyleOf(nID));
}

void CMainFrame::OnUpdateViewStyles(CCmdUI* pCmdUI) {
  CNimbrelView* list = GetRightPane();
  pCmdUI->Enable(list != nullptr);
  pCmdUI->SetRadio(list && (list->GetStyle() & LVS_TYPEMASK) == StyleOf(pCmdUI->m_nID));
}

void CMainFrame::OnArrange() {
  if (CNimbrelView* list = GetRightPane()) list->GetListCtrl().Arrange(LVA_SNAPTOGRID);
}

void CMainFrame::OnUpdateArrange(CCmdUI* pCmdUI) {
  CNimbrelView* list = GetRightPane();
  // Without a list the style counts as LVS_REPORT, which leaves the command disabled.
  const DWORD style = list ? (list->GetStyle() & LVS_TYPEMASK) : LVS_REPORT;
  pCmdUI->Enable(style == LVS_ICON || style == LVS_SMALLICON);
}
