// The About box: bitmap 156 alone. As the splash at start-up it closes only
// on its 5 s timer; opened from the menu it closes on a click.
#pragma once

#include "mfc/afxwin.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(BOOL bSplash = FALSE);
  enum { IDD = 100 };
  static constexpr UINT kSplashMs = 5000;  // how long the splash stays

  BOOL m_bSplash;
  UINT_PTR m_nTimer = 0;  // 0: no timer runs
  int m_nWidth = 0;
  int m_nHeight = 0;
  CDC m_dcMemory;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnDestroy();

 private:
  CBitmap m_bitmap;
  CBitmap* m_pOldBitmap = nullptr;
  DECLARE_MESSAGE_MAP()
};
