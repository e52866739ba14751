/*
 * Moves the address text between the edit control and m_strAddress through MFC's data exchange.
 */
#include "AddTrelboxDlg.h"

#include "resource.h"

CAddTrelboxDlg::CAddTrelboxDlg(CWnd* pParent) : CDialog(IDD, pParent) {}

void CAddTrelboxDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_TRELBOX_ADDRESS, m_strAddress);
}
