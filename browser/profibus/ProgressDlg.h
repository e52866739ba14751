// "Initialising device...": a progress bar that fills over 8 s and closes
// when the initialising thread has ended or the time is up.
#pragma once

#include "mfc/afxwin.h"

class CProgressDlg : public CDialog {
 public:
  explicit CProgressDlg(HANDLE hThread, CWnd* pParent = nullptr);
  enum { IDD = 153 };

  HANDLE m_hThread;
  int m_nTicks = 0;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  DECLARE_MESSAGE_MAP()
};
