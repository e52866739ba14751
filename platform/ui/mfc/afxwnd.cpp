// CWnd: the object behind a window, its message dispatch through the
// message map, command and notification routing, and the handle maps.
#include <set>

#include "afximpl.h"
#include "kernel/threads.h"
#include "mfc/afxext.h"

namespace qx::afx {
namespace {

struct Temporaries {
  std::map<HWND, std::unique_ptr<CWnd>> windows;
  std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> gdi;
  std::map<HMENU, std::unique_ptr<CMenu>> menus;
  std::map<HDC, std::unique_ptr<CDC>> dcs;
  std::map<HIMAGELIST, std::unique_ptr<CImageList>> imageLists;
};

Temporaries& Temps() {
  static auto* t = new Temporaries;
  return *t;
}

thread_local CWnd* t_wndInit = nullptr;  // the object the next created window belongs to
thread_local HHOOK t_cbtHook = nullptr;

LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && t_wndInit) {
    const HWND hwnd = reinterpret_cast<HWND>(wParam);
    CWnd* wnd = t_wndInit;
    t_wndInit = nullptr;
    wnd->Attach(hwnd);
    wnd->PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    if (old != AfxWndProc) wnd->m_pfnSuper = old;
  }
  return CallNextHookEx(t_cbtHook, code, wParam, lParam);
}

}  // namespace

std::map<HWND, CWnd*>& PermanentWindows() {
  static auto* map = new std::map<HWND, CWnd*>;
  return *map;
}

CWnd* TemporaryWindow(HWND hwnd) {
  auto& slot = Temps().windows[hwnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hwnd;
  }
  return slot.get();
}

CGdiObject* TemporaryGdiObject(HGDIOBJ h, CGdiObject* (*make)()) {
  auto& slot = Temps().gdi[h];
  std::unique_ptr<CGdiObject> fresh(make());
  // A wrapper of another class for the same handle replaces the old one.
  if (!slot || slot->GetRuntimeClass() != fresh->GetRuntimeClass()) {
    if (slot) slot->Detach();
    fresh->m_hObject = h;
    slot = std::move(fresh);
  }
  return slot.get();
}

CMenu* TemporaryMenu(HMENU h) {
  auto& slot = Temps().menus[h];
  if (!slot) {
    slot = std::make_unique<CMenu>();
    slot->m_hMenu = h;
  }
  return slot.get();
}

CDC* TemporaryDc(HDC h) {
  auto& slot = Temps().dcs[h];
  if (!slot) {
    slot = std::make_unique<CDC>();
    slot->m_hDC = h;
  }
  return slot.get();
}

CImageList* TemporaryImageList(HIMAGELIST h) {
  auto& slot = Temps().imageLists[h];
  if (!slot) {
    slot = std::make_unique<CImageList>();
    slot->m_hImageList = h;
  }
  return slot.get();
}

void DeleteTemporaries() {
  Temporaries& t = Temps();
  for (auto& [h, w] : t.windows) w->m_hWnd = nullptr;
  for (auto& [h, g] : t.gdi) g->Detach();
  for (auto& [h, m] : t.menus) m->Detach();
  for (auto& [h, d] : t.dcs) d->Detach();
  for (auto& [h, l] : t.imageLists) l->Detach();
  t.windows.clear();
  t.gdi.clear();
  t.menus.clear();
  t.dcs.clear();
  t.imageLists.clear();
}

LastMessage& CurrentMessage() {
  thread_local LastMessage last{};
  return last;
}

CSize IdealSize(HWND hwnd) {
  const LRESULT r = ::SendMessageW(hwnd, QXM_GETIDEALSIZE, 0, 0);
  return CSize(LOWORD(r), HIWORD(r));
}

LPCWSTR WndClass() { return AfxRegisterWndClass(CS_DBLCLKS); }

LPCWSTR FrameOrViewClass(HICON icon) {
  return AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                             icon);
}

}  // namespace qx::afx

using qx::afx::CurrentMessage;
using qx::afx::PermanentWindows;

void AFXAPI AfxDeleteTempMaps() { qx::afx::DeleteTemporaries(); }

void AFXAPI AfxHookWindowCreate(CWnd* pWnd) {
  if (!qx::afx::t_cbtHook)
    qx::afx::t_cbtHook = SetWindowsHookExW(WH_CBT, qx::afx::CbtFilterHook, nullptr, GetCurrentThreadId());
  qx::afx::t_wndInit = pWnd;
}

BOOL AFXAPI AfxUnhookWindowCreate() {
  if (qx::afx::t_wndInit) {  // no window was made for it
    qx::afx::t_wndInit = nullptr;
    return FALSE;
  }
  return TRUE;
}

LPCWSTR AFXAPI AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
  static std::set<std::wstring> names;
  const std::wstring name = L"Afx:" + std::to_wstring(nClassStyle) + L":" +
                            std::to_wstring(reinterpret_cast<uintptr_t>(hCursor)) + L":" +
                            std::to_wstring(reinterpret_cast<uintptr_t>(hbrBackground)) + L":" +
                            std::to_wstring(reinterpret_cast<uintptr_t>(hIcon));
  auto it = names.find(name);
  if (it != names.end()) return it->c_str();
  WNDCLASSW wc{};
  wc.style = nClassStyle;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hCursor = hCursor;
  wc.hbrBackground = hbrBackground;
  wc.hIcon = hIcon;
  wc.lpszClassName = name.c_str();
  RegisterClassW(&wc);
  return names.insert(name).first->c_str();
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
  if (!wnd) return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
  qx::afx::LastMessage& last = CurrentMessage();
  const qx::afx::LastMessage outer = last;
  last = {hWnd, nMsg, wParam, lParam};
  const LRESULT result = wnd->WindowProc(nMsg, wParam, lParam);
  last = outer;
  return result;
}

// ---- CWnd ----

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::~CWnd() {
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) Detach();
}

CWnd* PASCAL CWnd::FromHandle(HWND hWnd) {
  if (!hWnd) return nullptr;
  if (CWnd* p = FromHandlePermanent(hWnd)) return p;
  return qx::afx::TemporaryWindow(hWnd);
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
  auto& map = PermanentWindows();
  auto it = map.find(hWnd);
  return it == map.end() ? nullptr : it->second;
}

BOOL CWnd::Attach(HWND hWndNew) {
  if (!hWndNew) return FALSE;
  m_hWnd = hWndNew;
  PermanentWindows()[hWndNew] = this;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) {
    auto& map = PermanentWindows();
    auto it = map.find(h);
    if (it != map.end() && it->second == this) map.erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (!Attach(hWnd)) return FALSE;
  PreSubclassWindow();
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
  if (old != AfxWndProc) m_pfnSuper = old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  HWND item = pParent ? ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)) : nullptr;
  return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void* pContext) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), pContext);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  CREATESTRUCTW cs{lpParam, AfxGetInstanceHandle(), nIDorHMenu, hWndParent, nHeight, nWidth,
                   y,       x,                       static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName,
                   dwExStyle};
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  AfxHookWindowCreate(this);
  HWND hwnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  if (!AfxUnhookWindowCreate()) PostNcDestroy();  // the window never came
  return hwnd != nullptr;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = qx::afx::WndClass();
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT result = 0;
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header || !header->hwndFrom || !OnNotify(wParam, lParam, &result)) return FALSE;
    *pResult = result;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* entry = qx::afx::FindEntry(this, message, 0, 0);
  if (!entry) return FALSE;
  AFX_CALL call{0, wParam, lParam, nullptr, &result};
  entry->pfn(this, call);  // `this` may be gone after WM_NCDESTROY
  *pResult = result;
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  const qx::afx::LastMessage& last = CurrentMessage();
  return DefWindowProc(last.message, last.wParam, last.lParam);
}

namespace {

// Asks the command routing whether a command is enabled now.
class CTestCmdUI : public CCmdUI {
 public:
  BOOL m_bEnabled = TRUE;
  void Enable(BOOL bOn) override {
    m_bEnabled = bOn;
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int) override {}
  void SetRadio(BOOL) override {}
  void SetText(LPCWSTR) override {}
};

}  // namespace

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const HWND control = reinterpret_cast<HWND>(lParam);
  int code = HIWORD(wParam);
  if (!control) {
    // A menu item or an accelerator: a command that became disabled is not carried out.
    if (id == 0) return FALSE;
    CTestCmdUI state;
    state.m_nID = id;
    OnCmdMsg(id, static_cast<int>(CN_UPDATE_COMMAND_UI), &state, nullptr);
    if (!state.m_bEnabled) return TRUE;
    code = CN_COMMAND;
  } else {
    CWnd* child = FromHandlePermanent(control);
    if (child && child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  CWnd* child = FromHandlePermanent(header->hwndFrom);
  if (child && child->OnChildNotify(WM_NOTIFY, header->idFrom, lParam, pResult)) return TRUE;
  AFX_NOTIFY notify{pResult, header};
  return OnCmdMsg(static_cast<UINT>(header->idFrom), static_cast<int>(MAKELONG(static_cast<WORD>(header->code), WM_NOTIFY)),
                  &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  switch (message) {
    case WM_COMMAND:
      return OnCmdMsg(0, static_cast<int>(MAKELONG(HIWORD(wParam), WM_REFLECT_BASE + WM_COMMAND)), nullptr, nullptr);
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      LRESULT ignored = 0;
      AFX_NOTIFY notify{pResult ? pResult : &ignored, header};
      return OnCmdMsg(0, static_cast<int>(MAKELONG(static_cast<WORD>(header->code), WM_REFLECT_BASE + WM_NOTIFY)),
                      &notify, nullptr);
    }
    default: return FALSE;
  }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL PASCAL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
  for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
    CWnd* wnd = FromHandlePermanent(h);
    if (wnd && wnd->PreTranslateMessage(pMsg)) return TRUE;
    if (h == hWndStop) break;
  }
  return FALSE;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep, BOOL bOnlyPerm) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child;) {
    const HWND next = ::GetWindow(child, GW_HWNDNEXT);
    if (!bOnlyPerm || FromHandlePermanent(child)) ::SendMessageW(child, message, wParam, lParam);
    if (bDeep && ::IsWindow(child)) FromHandle(child)->SendMessageToDescendants(message, wParam, lParam, bDeep, bOnlyPerm);
    child = next;
  }
}

void CWnd::OnNcDestroy() {
  CWinThread* thread = AfxGetThread();
  if (thread && thread->m_pMainWnd == this) {
    if (dynamic_cast<CWinApp*>(thread)) AfxPostQuitMessage(0);  // the main window ends the program
    thread->m_pMainWnd = nullptr;
  }
  Default();
  Detach();
  PostNcDestroy();
}

void CWnd::CalcWindowRect(LPRECT lpClientRect, UINT) {
  ::AdjustWindowRectEx(lpClientRect, GetStyle(), ::GetMenu(m_hWnd) != nullptr, GetExStyle());
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
  return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : HWND_TOP, x, y, cx, cy, nFlags);
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(lpRect));
  ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(lpRect) + 1);
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(lpRect));
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(lpRect) + 1);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  CRect own;
  HWND around = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetParent(m_hWnd);
  if (around)
    ::GetWindowRect(around, &own);
  else
    own = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  CRect mine;
  GetWindowRect(&mine);
  CPoint at(own.left + (own.Width() - mine.Width()) / 2, own.top + (own.Height() - mine.Height()) / 2);
  if (GetStyle() & WS_CHILD) ::ScreenToClient(::GetParent(m_hWnd), &at);
  ::SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowText(CString& rString) const {
  const int n = ::GetWindowTextLengthW(m_hWnd);
  ::GetWindowTextW(m_hWnd, rString.GetBufferSetLength(n + 1), n + 1);
  rString.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int nID, CString& rString) const {
  HWND item = ::GetDlgItem(m_hWnd, nID);
  if (!item) {
    rString.Empty();
    return 0;
  }
  FromHandle(item)->GetWindowText(rString);
  return rString.GetLength();
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  const DWORD style = GetStyle();
  const DWORD next = (style & ~dwRemove) | dwAdd;
  if (style == next) return FALSE;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
  if (nFlags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT) {
  const DWORD style = GetExStyle();
  const DWORD next = (style & ~dwRemove) | dwAdd;
  if (style == next) return FALSE;
  ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
  return TRUE;
}

CFrameWnd* CWnd::GetParentFrame() const {
  for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h))
    if (CWnd* w = FromHandlePermanent(h); w && w->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(w);
  return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
  CFrameWnd* frame = IsKindOf(RUNTIME_CLASS(CFrameWnd)) ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this)) : GetParentFrame();
  while (frame) {
    CFrameWnd* outer = frame->GetParentFrame();
    if (!outer) break;
    frame = outer;
  }
  return frame;
}

CWnd* CWnd::GetDescendantWindow(int nID, BOOL bOnlyPerm) const {
  if (HWND direct = ::GetDlgItem(m_hWnd, nID)) {
    if (!bOnlyPerm || FromHandlePermanent(direct)) return FromHandle(direct);
  }
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    if (CWnd* found = FromHandle(child)->GetDescendantWindow(nID, bOnlyPerm)) return found;
  return nullptr;
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}

CFont* CWnd::GetFont() const {
  HGDIOBJ h = reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  if (!h) return nullptr;
  return static_cast<CFont*>(qx::afx::TemporaryGdiObject(h, []() -> CGdiObject* { return new CFont; }));
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* pDC) { return pDC ? ::ReleaseDC(m_hWnd, pDC->m_hDC) : 0; }

int CWnd::MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption, UINT nType) {
  return ::MessageBoxW(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}

void CWnd::RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver) {
  CRect client;
  GetClientRect(&client);
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
    if (id < nIDFirst || id > nIDLast || !::IsWindowVisible(child)) continue;
    auto* bar = dynamic_cast<CControlBar*>(FromHandlePermanent(child));
    if (!bar) continue;
    const DWORD align = bar->m_dwStyle & 0xF000;  // CBRS_ALIGN_ bits
    const CSize size = bar->CalcFixedLayout(TRUE, align != 0x1000 && align != 0x4000);
    switch (align) {
      case 0x8000:  // bottom
        ::MoveWindow(child, client.left, client.bottom - size.cy, client.Width(), size.cy, TRUE);
        client.bottom -= size.cy;
        break;
      case 0x1000:  // left
        ::MoveWindow(child, client.left, client.top, size.cx, client.Height(), TRUE);
        client.left += size.cx;
        break;
      case 0x4000:  // right
        ::MoveWindow(child, client.right - size.cx, client.top, size.cx, client.Height(), TRUE);
        client.right -= size.cx;
        break;
      default:  // top
        ::MoveWindow(child, client.left, client.top, client.Width(), size.cy, TRUE);
        client.top += size.cy;
        break;
    }
  }
  if (HWND rest = ::GetDlgItem(m_hWnd, static_cast<int>(nIDLeftOver)))
    ::MoveWindow(rest, client.left, client.top, std::max<LONG>(client.Width(), 0), std::max<LONG>(client.Height(), 0), TRUE);
}
