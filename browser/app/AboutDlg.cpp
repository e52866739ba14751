#include "AboutDlg.h"

#include "resource.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kSplashTimer = 3;

}  // namespace

CAboutDlg::CAboutDlg(BOOL bSplash) : CDialog(IDD), m_bSplash(bSplash) {}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_bitmap.LoadBitmap(IDB_SPLASH)) {
    EndDialog(IDCANCEL);
    return FALSE;
  }
  BITMAP bm{};
  m_bitmap.GetBitmap(&bm);
  m_nWidth = bm.bmWidth;
  m_nHeight = bm.bmHeight;
  // The client area is exactly the picture.
  CRect rect(0, 0, m_nWidth, m_nHeight);
  CalcWindowRect(&rect);
  SetWindowPos(nullptr, 0, 0, rect.Width(), rect.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  CClientDC dc(this);
  m_dcMemory.CreateCompatibleDC(&dc);
  m_pOldBitmap = m_dcMemory.SelectObject(&m_bitmap);
  if (m_bSplash) m_nTimer = SetTimer(kSplashTimer, kSplashMs);
  return TRUE;
}

void CAboutDlg::OnPaint() {
  CPaintDC dc(this);
  dc.BitBlt(0, 0, m_nWidth, m_nHeight, &m_dcMemory, 0, 0, SRCCOPY);
}

void CAboutDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != m_nTimer || !m_nTimer) return;
  KillTimer(m_nTimer);
  m_nTimer = 0;
  EndDialog(IDOK);
}

void CAboutDlg::OnLButtonDown(UINT nFlags, CPoint point) {
  // The splash ignores clicks and stays its whole time.
  if (!m_nTimer) EndDialog(IDOK);
  CDialog::OnLButtonDown(nFlags, point);
}

void CAboutDlg::OnDestroy() {
  if (m_pOldBitmap) m_dcMemory.SelectObject(m_pOldBitmap);
  m_dcMemory.DeleteDC();
  CDialog::OnDestroy();
}
