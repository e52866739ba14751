// The main frame: tool bar, status bar, and the two panes in a static splitter.
#pragma once

#include "mfc/afxext.h"

class CNimbrelView;

class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  CMainFrame() = default;
  CNimbrelView* GetRightPane();

  CToolBar m_wndToolBar;
  CStatusBar m_wndStatusBar;
  CSplitterWnd m_wndSplitter;

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnOtherPane();
  afx_msg void OnViewStyle(UINT nID);
  afx_msg void OnUpdateViewStyles(CCmdUI* pCmdUI);
  afx_msg void OnArrange();
  afx_msg void OnUpdateArrange(CCmdUI* pCmdUI);
  DECLARE_MESSAGE_MAP()
};
