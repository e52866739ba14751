// The Properties dialog of a device: a picture, a text and OK, sized to them.
#pragma once

#include "mfc/afxwin.h"

class CPropertiesDlg : public CDialog {
 public:
  CPropertiesDlg(LPCWSTR title, LPCWSTR text, UINT bitmapId, CWnd* pParent = nullptr);
  enum { IDD = 140 };

  CString m_strTitle;
  CString m_strText;
  UINT m_nBitmap;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg void OnDestroy();

 private:
  CBitmap m_bitmap;
  CDC m_dcMemory;
  CBitmap* m_pOldBitmap = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  DECLARE_MESSAGE_MAP()
};
