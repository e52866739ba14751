/*
 * Watches a thread handle from a 100 ms timer, so the dialog keeps handling messages while the
 * thread works. Each tick moves the bar and tests the handle without waiting; the handle is not
 * closed here.
 */
#include "ProgressDlg.h"

#include "kernel/handles.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CProgressDlg, CDialog)
  ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kTimer = 2;
constexpr UINT kTickMs = 100;
constexpr int kTicks = 80;

}  // namespace

CProgressDlg::CProgressDlg(HANDLE hThread, CWnd* pParent) : CDialog(IDD, pParent), m_hThread(hThread) {}

BOOL CProgressDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetTimer(kTimer, kTickMs);
  SendDlgItemMessage(IDC_PROGRESS_BAR, PBM_SETPOS, 0);
  return TRUE;
}

void CProgressDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kTimer) return;
  ++m_nTicks;
  SendDlgItemMessage(IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(m_nTicks * 100 / kTicks));
  // After 80 ticks the dialog closes even if the thread still runs. Both cases return IDOK, so the
  // result does not tell them apart.
  if (WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0 || m_nTicks >= kTicks) {
    KillTimer(kTimer);
    EndDialog(IDOK);
  }
}
