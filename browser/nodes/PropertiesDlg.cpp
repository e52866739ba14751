/*
 * Shows a picture with a text and an OK button below it, in a window sized from them at run time.
 * OnInitDialog selects the bitmap into a memory DC and lays out the controls, OnPaint copies from
 * that DC, and OnDestroy releases it.
 */
#include "PropertiesDlg.h"

#include "resource.h"

BEGIN_MESSAGE_MAP(CPropertiesDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr int kMargin = 12;

}  // namespace

CPropertiesDlg::CPropertiesDlg(LPCWSTR title, LPCWSTR text, UINT bitmapId, CWnd* pParent)
    : CDialog(IDD, pParent), m_strTitle(title), m_strText(text), m_nBitmap(bitmapId) {}

BOOL CPropertiesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_strTitle);
  CWnd* text = GetDlgItem(IDC_PROPERTIES_TEXT);
  if (text) text->SetWindowText(m_strText);
  if (!m_bitmap.LoadBitmap(m_nBitmap)) {
    EndDialog(0);
    return FALSE;
  }
  BITMAP bm{};
  m_bitmap.GetBitmap(&bm);
  m_nWidth = bm.bmWidth;
  m_nHeight = bm.bmHeight;
  CClientDC dc(this);
  m_dcMemory.CreateCompatibleDC(&dc);
  m_pOldBitmap = m_dcMemory.SelectObject(&m_bitmap);

  // The text is as wide as the picture, left of the OK button, and as high as it needs.
  CWnd* ok = GetDlgItem(IDOK);
  CRect okRect(0, 0, 75, 23);
  if (ok) {
    ok->GetWindowRect(&okRect);
    okRect.OffsetRect(-okRect.left, -okRect.top);
  }
  const int clientWidth = m_nWidth + 2 * kMargin;
  // With a picture 200 wide and a button 75 wide, the client is 224 and the text 224 - 36 - 75 =
  // 113, leaving one margin left, between and right. A very narrow picture still gives the text
  // kMargin.
  CRect textRect(0, 0, std::max<int>(clientWidth - 3 * kMargin - okRect.Width(), kMargin), 0);
  if (text) {
    // DrawText measures with the font selected into the DC, so the control's own font has to be
    // there for the height to fit.
    CFont* font = text->GetFont();
    CGdiObject* old = font ? dc.SelectObject(font) : nullptr;
    dc.DrawText(m_strText, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    if (old) dc.SelectObject(old);
  }
  const int clientHeight = m_nHeight + textRect.Height() + 3 * kMargin;
  CRect window(0, 0, clientWidth, clientHeight);
  CalcWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.Width(), window.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (text) text->MoveWindow(kMargin, m_nHeight + 2 * kMargin, textRect.Width(), textRect.Height());
  if (ok)
    ok->MoveWindow(clientWidth - kMargin - okRect.Width(), clientHeight - kMargin - okRect.Height(), okRect.Width(),
                   okRect.Height());
  CenterWindow();
  return TRUE;
}

void CPropertiesDlg::OnPaint() {
  CPaintDC dc(this);
  dc.BitBlt(kMargin, kMargin, m_nWidth, m_nHeight, &m_dcMemory, 0, 0, SRCCOPY);
}

void CPropertiesDlg::OnDestroy() {
  // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back before
  // m_bitmap is destroyed.
  if (m_pOldBitmap) m_dcMemory.SelectObject(m_pOldBitmap);
  m_dcMemory.DeleteDC();
  CDialog::OnDestroy();
}
