// The Add Trelbox dialog: the address text of a gateway.
#pragma once

#include "mfc/afxwin.h"

class CAddTrelboxDlg : public CDialog {
 public:
  explicit CAddTrelboxDlg(CWnd* pParent = nullptr);
  enum { IDD = 183 };

  CString m_strAddress;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};
