// Control bars and the static splitter.
#include "../rc_text.h"
#include "afximpl.h"
#include "mfc/afxext.h"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)
IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

namespace {

constexpr DWORD kBarBits = 0x0040FFFF;  // CBRS_ bits, which are not window style bits

}  // namespace

CSize CControlBar::CalcFixedLayout(BOOL, BOOL) { return qx::afx::IdealSize(m_hWnd); }

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) {
  CFrameWnd* target = GetParentFrame();
  if (target && IsWindowVisible()) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
  return 0;
}

// ---- tool bar ----

namespace {

class CToolCmdUI : public CCmdUI {
 public:
  void Enable(BOOL bOn) override {
    m_pOther->SendMessage(TB_ENABLEBUTTON, m_nID, MAKELPARAM(bOn ? 1 : 0, 0));
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int nCheck) override { m_pOther->SendMessage(TB_CHECKBUTTON, m_nID, MAKELPARAM(nCheck ? 1 : 0, 0)); }
  void SetRadio(BOOL bOn) override { SetCheck(bOn ? 1 : 0); }
  void SetText(LPCWSTR) override {}
};

}  // namespace

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  return CreateEx(pParentWnd, 0, dwStyle, CRect(0, 0, 0, 0), nID);
}

BOOL CToolBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, CRect, UINT nID) {
  m_dwStyle = dwStyle & kBarBits;
  if (!(m_dwStyle & CBRS_ALIGN_ANY)) m_dwStyle |= CBRS_ALIGN_TOP;
  const DWORD windowStyle = (dwStyle & ~kBarBits) | dwCtrlStyle | WS_CHILD | CCS_NOPARENTALIGN | CCS_NODIVIDER;
  return CWnd::CreateEx(0, TOOLBARCLASSNAMEW, nullptr, windowStyle, 0, 0, 0, 0,
                        pParentWnd ? pParentWnd->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)));
}

BOOL CToolBar::LoadToolBar(UINT nIDResource) {
  HINSTANCE module = AfxGetResourceHandle();
  HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(nIDResource), RT_TOOLBAR);
  if (!info) return FALSE;
  const auto* data = static_cast<const char*>(::LockResource(::LoadResource(module, info)));
  qx::ui::ToolBarTemplate bar;
  std::string error;
  if (!data || !qx::ui::ParseToolBarTemplate(std::string_view(data, ::SizeofResource(module, info)), &bar, &error))
    return FALSE;
  m_sizeImage = SIZE{bar.cx, bar.cy};
  if (!SetButtons(bar.ids.data(), static_cast<int>(bar.ids.size()))) return FALSE;
  return LoadBitmap(nIDResource);
}

BOOL CToolBar::LoadBitmap(UINT nIDResource) {
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(m_sizeImage.cx, m_sizeImage.cy));
  TBADDBITMAP add{AfxGetResourceHandle(), nIDResource};
  return SendMessage(TB_ADDBITMAP, m_ids.size(), reinterpret_cast<LPARAM>(&add)) >= 0;
}

BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount) {
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
  m_ids.assign(lpIDArray, lpIDArray + std::max(nIDCount, 0));
  std::vector<TBBUTTON> buttons;
  int image = 0;
  for (UINT id : m_ids) {
    TBBUTTON b{};
    if (id == ID_SEPARATOR) {
      b.fsStyle = TBSTYLE_SEP;
    } else {
      b.iBitmap = image++;
      b.idCommand = static_cast<int>(id);
      b.fsState = TBSTATE_ENABLED;
      b.fsStyle = TBSTYLE_BUTTON;
    }
    buttons.push_back(b);
  }
  SendMessage(TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  return TRUE;
}

UINT CToolBar::GetItemID(int nIndex) const {
  return nIndex >= 0 && static_cast<size_t>(nIndex) < m_ids.size() ? m_ids[static_cast<size_t>(nIndex)] : 0;
}

int CToolBar::CommandToIndex(UINT nIDFind) const {
  for (size_t i = 0; i < m_ids.size(); ++i)
    if (m_ids[i] == nIDFind) return static_cast<int>(i);
  return -1;
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  CToolCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(m_ids.size());
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = m_ids[state.m_nIndex];
    if (state.m_nID != ID_SEPARATOR) state.DoUpdate(pTarget, bDisableIfNoHndler);
  }
}

// ---- status bar ----

namespace {

class CStatusCmdUI : public CCmdUI {
 public:
  std::vector<CString>* texts = nullptr;
  void Enable(BOOL bOn) override {
    static_cast<CStatusBar*>(m_pOther)->SetPaneText(static_cast<int>(m_nIndex), bOn ? (*texts)[m_nIndex].GetString() : L"");
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int) override {}
  void SetRadio(BOOL) override {}
  void SetText(LPCWSTR lpszText) override { static_cast<CStatusBar*>(m_pOther)->SetPaneText(static_cast<int>(m_nIndex), lpszText); }
};

}  // namespace

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  m_dwStyle = dwStyle & kBarBits;
  if (!(m_dwStyle & CBRS_ALIGN_ANY)) m_dwStyle |= CBRS_ALIGN_BOTTOM;
  const DWORD windowStyle = (dwStyle & ~kBarBits) | WS_CHILD | SBARS_SIZEGRIP | CCS_NOPARENTALIGN;
  return CWnd::CreateEx(0, STATUSCLASSNAMEW, nullptr, windowStyle, 0, 0, 0, 0,
                        pParentWnd ? pParentWnd->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)));
}

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
  if (!lpIDArray || nIDCount <= 0) return FALSE;
  m_ids.assign(lpIDArray, lpIDArray + nIDCount);
  m_texts.assign(m_ids.size(), CString());
  CClientDC dc(this);
  HGDIOBJ old = ::SelectObject(dc.m_hDC, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
  std::vector<int> edges;
  int right = 0;
  for (size_t i = 0; i < m_ids.size(); ++i) {
    if (m_ids[i] == ID_SEPARATOR) {
      edges.push_back(-1);  // it stretches
      continue;
    }
    m_texts[i].LoadString(m_ids[i]);
    right += dc.GetTextExtent(m_texts[i]).cx + 12;
    edges.push_back(right);
  }
  if (old) ::SelectObject(dc.m_hDC, old);
  return SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data())) != 0;
}

BOOL CStatusBar::SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL) {
  return SendMessage(SB_SETTEXTW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszNewText ? lpszNewText : L"")) != 0;
}

CString CStatusBar::GetPaneText(int nIndex) const {
  const int n = LOWORD(::SendMessageW(m_hWnd, SB_GETTEXTLENGTHW, static_cast<WPARAM>(nIndex), 0));
  CString text;
  ::SendMessageW(m_hWnd, SB_GETTEXTW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(text.GetBufferSetLength(n + 1)));
  text.ReleaseBuffer();
  return text;
}

UINT CStatusBar::GetItemID(int nIndex) const {
  return nIndex >= 0 && static_cast<size_t>(nIndex) < m_ids.size() ? m_ids[static_cast<size_t>(nIndex)] : 0;
}

int CStatusBar::CommandToIndex(UINT nIDFind) const {
  for (size_t i = 0; i < m_ids.size(); ++i)
    if (m_ids[i] == nIDFind) return static_cast<int>(i);
  return -1;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL) {
  CStatusCmdUI state;
  state.m_pOther = this;
  state.texts = &m_texts;
  state.m_nIndexMax = static_cast<UINT>(m_ids.size());
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = m_ids[state.m_nIndex];
    if (state.m_nID != ID_SEPARATOR) state.DoUpdate(pTarget, FALSE);  // a pane without a handler keeps its text
  }
}

// ---- splitter ----

BOOL CSplitterWnd::CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle, UINT nID) {
  if (nRows < 1 || nCols < 1 || (nRows > 1 && nCols > 1) || nRows > 16 || nCols > 16) return FALSE;
  m_nRows = nRows;
  m_nCols = nCols;
  return CWnd::CreateEx(0, QX_SPLITTER_CLASSW, nullptr, dwStyle | WS_CHILD | (nRows > 1 ? QXS_VERTICAL : 0), 0, 0, 0, 0,
                        pParentWnd ? pParentWnd->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)));
}

BOOL CSplitterWnd::CreateView(int row, int col, CRuntimeClass* pViewClass, SIZE sizeInit, CCreateContext* pContext) {
  if (row < 0 || col < 0 || row >= m_nRows || col >= m_nCols || GetPane(row, col)) return FALSE;
  CCreateContext context;
  if (pContext) context = *pContext;
  context.m_pNewViewClass = pViewClass;
  auto* view = static_cast<CWnd*>(pViewClass->CreateObject());
  if (!view) return FALSE;
  if (!view->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, sizeInit.cx, sizeInit.cy), this,
                    static_cast<UINT>(IdFromRowCol(row, col)), &context))
    return FALSE;
  if (m_nRows > 1)
    SetRowInfo(row, sizeInit.cy, 0);
  else
    SetColumnInfo(col, sizeInit.cx, 0);
  return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const {
  return CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, IdFromRowCol(row, col)));
}

void CSplitterWnd::SetColumnInfo(int col, int cxIdeal, int) {
  if (m_nRows == 1) SendMessage(QXSM_SETPANESIZE, static_cast<WPARAM>(col), cxIdeal);
}

void CSplitterWnd::GetColumnInfo(int col, int& cxCur, int& cxMin) const {
  cxCur = static_cast<int>(::SendMessageW(m_hWnd, QXSM_GETPANESIZE, static_cast<WPARAM>(col), 0));
  cxMin = 0;
}

void CSplitterWnd::SetRowInfo(int row, int cyIdeal, int) {
  if (m_nCols == 1) SendMessage(QXSM_SETPANESIZE, static_cast<WPARAM>(row), cyIdeal);
}

void CSplitterWnd::RecalcLayout() {}

CWnd* CSplitterWnd::GetActivePane(int* pRow, int* pCol) {
  CWnd* pane = nullptr;
  if (CFrameWnd* frame = GetParentFrame()) pane = frame->GetActiveView();
  if (pane && ::GetParent(pane->m_hWnd) != m_hWnd) pane = nullptr;
  if (!pane) {
    HWND focus = ::GetFocus();
    while (focus && ::GetParent(focus) != m_hWnd) focus = ::GetParent(focus);
    pane = focus ? CWnd::FromHandlePermanent(focus) : nullptr;
  }
  if (pane) {
    const int id = pane->GetDlgCtrlID() - AFX_IDW_PANE_FIRST;
    if (pRow) *pRow = id / 16;
    if (pCol) *pCol = id % 16;
  }
  return pane;
}

void CSplitterWnd::SetActivePane(int row, int col, CWnd* pWnd) {
  CWnd* pane = pWnd ? pWnd : GetPane(row, col);
  if (!pane) return;
  pane->SetFocus();
  CFrameWnd* frame = GetParentFrame();
  if (frame && pane->IsKindOf(RUNTIME_CLASS(CView))) frame->SetActiveView(static_cast<CView*>(pane), FALSE);
}

BOOL CSplitterWnd::CanActivateNext(BOOL) { return m_nRows * m_nCols > 1; }

void CSplitterWnd::ActivateNext(BOOL bPrev) {
  int row = 0, col = 0;
  if (!GetActivePane(&row, &col)) {
    SetActivePane(0, 0);
    return;
  }
  const int count = m_nRows * m_nCols;
  int index = m_nRows > 1 ? row : col;
  index = (index + (bPrev ? count - 1 : 1)) % count;
  if (m_nRows > 1)
    SetActivePane(index, 0);
  else
    SetActivePane(0, index);
}
