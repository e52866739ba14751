// CDialog on the window layer's dialogs, and dialog data exchange.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cwchar>

#include "afximpl.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
  auto* dialog = wnd ? DYNAMIC_DOWNCAST(CDialog, wnd) : nullptr;
  return dialog ? dialog->OnInitDialog() : TRUE;
}

INT_PTR CDialog::DoModal() {
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (!parent && AfxGetMainWnd() && ::IsWindowVisible(AfxGetMainWnd()->m_hWnd)) parent = AfxGetMainWnd()->m_hWnd;
  m_bModal = TRUE;
  AfxHookWindowCreate(this);
  const INT_PTR result = ::DialogBoxParamW(AfxGetResourceHandle(), m_lpszTemplateName, parent, AfxDlgProc,
                                           reinterpret_cast<LPARAM>(this));
  AfxUnhookWindowCreate();
  m_bModal = FALSE;
  if (m_hWnd) Detach();
  return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
  m_pParentWnd = pParentWnd;
  AfxHookWindowCreate(this);
  HWND hwnd = ::CreateDialogParamW(AfxGetResourceHandle(), m_lpszTemplateName, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                                   AfxDlgProc, reinterpret_cast<LPARAM>(this));
  AfxUnhookWindowCreate();
  return hwnd != nullptr;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  if (pWndCtrl) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->m_hWnd), 1);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // A modeless dialog's keys; a modal one's loop asks the dialog manager itself.
  if (m_bModal || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
  if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd)) return FALSE;
  return ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---- data exchange ----

HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND control = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
  m_hWndLastControl = control;
  return control;
}

void CDataExchange::Fail() {
  if (m_bFailed) return;
  m_bFailed = TRUE;
  if (!m_hWndLastControl) return;
  ::SetFocus(m_hWndLastControl);
  ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
}

namespace {

// The control for an exchange, or null when the exchange has already failed.
HWND Control(CDataExchange* pDX, int nIDC) {
  if (!pDX || pDX->m_bFailed) return nullptr;
  return pDX->PrepareCtrl(nIDC);
}

CString TextOf(HWND control) {
  CString text;
  CWnd::FromHandle(control)->GetWindowText(text);
  return text.Trim();
}

void Refuse(CDataExchange* pDX, LPCWSTR message) {
  AfxMessageBox(message, MB_ICONEXCLAMATION);
  pDX->Fail();
}

// Whole numbers in [minValue, maxValue], with the range in the message.
template <typename T>
void ExchangeInteger(CDataExchange* pDX, int nIDC, T& value, long long minValue, long long maxValue, LPCWSTR format) {
  HWND control = Control(pDX, nIDC);
  if (!control) return;
  if (!pDX->m_bSaveAndValidate) {
    CString text;
    text.Format(format, value);
    ::SetWindowTextW(control, text);
    return;
  }
  const CString text = TextOf(control);
  wchar_t* end = nullptr;
  errno = 0;
  const long long parsed = std::wcstoll(text, &end, 10);
  if (text.IsEmpty() || *end || errno == ERANGE || parsed < minValue || parsed > maxValue) {
    CString message;
    message.Format(L"Enter a whole number from %lld to %lld.", minValue, maxValue);
    Refuse(pDX, message);
    return;
  }
  value = static_cast<T>(parsed);
}

// A number written with "." or ",".
template <typename T>
void ExchangeFloat(CDataExchange* pDX, int nIDC, T& value) {
  HWND control = Control(pDX, nIDC);
  if (!control) return;
  if (!pDX->m_bSaveAndValidate) {
    CString text;
    text.Format(L"%.*g", sizeof(T) == sizeof(float) ? 7 : 15, static_cast<double>(value));
    ::SetWindowTextW(control, text);
    return;
  }
  CString text = TextOf(control);
  text.Replace(L",", L".");
  wchar_t* end = nullptr;
  const double parsed = std::wcstod(text, &end);
  if (text.IsEmpty() || *end || !std::isfinite(parsed)) {
    Refuse(pDX, L"Enter a number.");
    return;
  }
  value = static_cast<T>(parsed);
}

template <typename T>
void CheckRange(CDataExchange* pDX, T value, T minVal, T maxVal, LPCWSTR format) {
  if (!pDX || pDX->m_bFailed || !pDX->m_bSaveAndValidate) return;
  if (value >= minVal && value <= maxVal) return;
  CString message;
  message.Format(format, minVal, maxVal);
  Refuse(pDX, message);
}

}  // namespace

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND control = Control(pDX, nIDC);
  if (!control) return;
  if (pDX->m_bSaveAndValidate)
    CWnd::FromHandle(control)->GetWindowText(value);
  else
    ::SetWindowTextW(control, value);
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
  ExchangeInteger(pDX, nIDC, value, INT_MIN, INT_MAX, L"%d");
}
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
  ExchangeInteger(pDX, nIDC, value, 0, UINT_MAX, L"%u");
}
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value) {
  unsigned wide = value;
  ExchangeInteger(pDX, nIDC, wide, 0, 255, L"%u");
  value = static_cast<BYTE>(wide);
}
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, short& value) {
  int wide = value;
  ExchangeInteger(pDX, nIDC, wide, SHRT_MIN, SHRT_MAX, L"%d");
  value = static_cast<short>(wide);
}
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, double& value) { ExchangeFloat(pDX, nIDC, value); }
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, float& value) { ExchangeFloat(pDX, nIDC, value); }

void AFXAPI DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND control = Control(pDX, nIDC);
  if (!control) return;
  if (pDX->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
  else
    ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void AFXAPI DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  HWND first = Control(pDX, nIDC);
  if (!first) return;
  // The group: this button and the ones after it up to the next that starts a group.
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND button = first; button; button = ::GetWindow(button, GW_HWNDNEXT), ++index) {
    if (button != first && (::GetWindowLongW(button, GWL_STYLE) & WS_GROUP)) break;
    if (pDX->m_bSaveAndValidate) {
      if (::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageW(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

void AFXAPI DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND control = Control(pDX, nIDC);
  if (!control) return;
  if (pDX->m_bSaveAndValidate)
    index = static_cast<int>(::SendMessageW(control, CB_GETCURSEL, 0, 0));
  else
    ::SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void AFXAPI DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND control = Control(pDX, nIDC);
  if (!control) return;
  if (pDX->m_bSaveAndValidate) {
    CWnd::FromHandle(control)->GetWindowText(value);
  } else if (::SendMessageW(control, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) ==
             CB_ERR) {
    ::SetWindowTextW(control, value);
  }
}

void AFXAPI DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND control = Control(pDX, nIDC);
  if (!control) return;
  if (pDX->m_bSaveAndValidate)
    index = static_cast<int>(::SendMessageW(control, LB_GETCURSEL, 0, 0));
  else
    ::SendMessageW(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  if (!pDX || pDX->m_bFailed || rControl.m_hWnd) return;
  if (!rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd)) pDX->Fail();
}

void AFXAPI DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  CheckRange(pDX, value, minVal, maxVal, L"Enter a number from %d to %d.");
}
void AFXAPI DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  CheckRange(pDX, value, minVal, maxVal, L"Enter a number from %u to %u.");
}
void AFXAPI DDV_MinMaxLong(CDataExchange* pDX, LONG value, LONG minVal, LONG maxVal) {
  CheckRange(pDX, value, minVal, maxVal, L"Enter a number from %ld to %ld.");
}
void AFXAPI DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) {
  CheckRange(pDX, value, minVal, maxVal, L"Enter a number from %lu to %lu.");
}
void AFXAPI DDV_MinMaxByte(CDataExchange* pDX, BYTE value, BYTE minVal, BYTE maxVal) {
  CheckRange<unsigned>(pDX, value, minVal, maxVal, L"Enter a number from %u to %u.");
}
void AFXAPI DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal) {
  CheckRange(pDX, value, minVal, maxVal, L"Enter a number from %g to %g.");
}

void AFXAPI DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  if (!pDX || pDX->m_bFailed) return;
  if (!pDX->m_bSaveAndValidate) {
    if (pDX->m_hWndLastControl) ::SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    return;
  }
  if (value.GetLength() <= nChars) return;
  CString message;
  message.Format(L"Enter at most %d characters.", nChars);
  Refuse(pDX, message);
}
