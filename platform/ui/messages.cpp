// Sending and posting window messages, and the default window procedure.
#include <QApplication>
#include <algorithm>

#include "gdi.h"
#include "window.h"

namespace qx::ui {
namespace {

thread_local Delivery* t_delivery = nullptr;
thread_local int t_sendDepth = 0;
thread_local unsigned long long t_sent = 0;

bool IsInputMessage(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
         msg == WM_PAINT;
}

// The default's part for input: it is the toolkit's own handling.
void MarkDefaulted(HWND hwnd, UINT msg) {
  for (Delivery* d = t_delivery; d; d = d->outer)
    if (d->hwnd == hwnd && d->msg == msg) {
      d->defaulted = true;
      return;
    }
}

LRESULT ContextMenuFromMouse(HWND hwnd, LPARAM lParam) {
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(hwnd, &p);
  return SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
}

// ---- the default handling, one handler per message (or per group of alike messages) ----

LRESULT OnSetText(const WindowPtr& w, LPCWSTR text) {
  w->text = text ? text : L"";
  ApplyText(w);
  return TRUE;
}

LRESULT OnSetFont(const WindowPtr& w, HFONT font) {
  w->font = font;
  ApplyFont(w);
  return 0;
}

LRESULT OnSetIcon(const WindowPtr& w, WPARAM which, HICON icon) {
  HICON old = which == ICON_BIG ? w->iconBig : w->iconSmall;
  (which == ICON_BIG ? w->iconBig : w->iconSmall) = icon;
  if (w->widget && w->widget->isWindow()) w->widget->setWindowIcon(IconOf(icon));
  return reinterpret_cast<LRESULT>(old);
}

LRESULT OnClose(HWND hwnd) {
  DestroyWindow(hwnd);
  return 0;
}

LRESULT OnSysCommand(HWND hwnd, WPARAM command) {
  if ((command & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
  return 0;
}

// WM_CONTEXTMENU and WM_HELP: a child passes them up unless it handles them.
LRESULT OnPassUp(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if ((w->style & WS_CHILD) && w->parent) return SendMessageW(w->parent, msg, wParam, lParam);
  return 0;
}

LRESULT ContextMenuFromKeyboard(HWND hwnd) {
  return SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(-1, -1));
}

// WM_KEYUP and WM_SYSKEYUP: the menu key asks for the context menu.
LRESULT OnKeyUp(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ReplayKey(hwnd, msg, wParam, lParam);
  return wParam == VK_APPS ? ContextMenuFromKeyboard(hwnd) : 0;
}

// WM_KEYDOWN and WM_SYSKEYDOWN: Shift+F10 asks for the context menu as F10
// goes down (not again while it repeats), whichever key is let go first;
// Shift's state is the one as of this message.
LRESULT OnKeyDown(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ReplayKey(hwnd, msg, wParam, lParam);
  const bool repeat = lParam & (1 << 30);
  return wParam == VK_F10 && !repeat && GetKeyState(VK_SHIFT) < 0 ? ContextMenuFromKeyboard(hwnd) : 0;
}

LRESULT OnGetIdealSize(const WindowPtr& w) {
  const QSize size = w->widget ? w->widget->sizeHint() : QSize();
  return MAKELRESULT(std::max(size.width(), 0), std::max(size.height(), 0));
}


}  // namespace

Delivery* CurrentDelivery() { return t_delivery; }

unsigned long long SentMessageCount() { return t_sent; }

LRESULT Send(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!w || !w->proc) return 0;
  WindowPtr keep = w;  // the window object outlives its own destruction inside the call
  if (msg != WM_TIMER || t_sendDepth > 0) ++t_sent;
  ++t_sendDepth;
  const LRESULT r = w->proc(w->handle, msg, wParam, lParam);
  --t_sendDepth;
  return r;
}

bool DeliverInput(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  Delivery d{w->handle, msg, false, t_delivery};
  t_delivery = &d;
  Send(w, msg, wParam, lParam);
  t_delivery = d.outer;
  return d.defaulted;
}

LRESULT NotifyParentCommand(const WindowPtr& control, UINT code) {
  WindowPtr parent = Find(control->parent);
  if (!parent || parent->destroyed || control->destroyed) return 0;
  return Send(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->id), static_cast<WORD>(code)),
              reinterpret_cast<LPARAM>(control->handle));
}

LRESULT NotifyParent(const WindowPtr& control, NMHDR* header, UINT code) {
  header->hwndFrom = control->handle;
  header->idFrom = control->id;
  header->code = code;
  WindowPtr parent = Find(control->parent);
  if (!parent || parent->destroyed || control->destroyed) return 0;
  return Send(parent, WM_NOTIFY, control->id, reinterpret_cast<LPARAM>(header));
}

}  // namespace qx::ui

using namespace qx::ui;

extern "C" {

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || w->destroyed) return 0;
  return Send(w, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
  WindowPtr w = Find(hWnd);
  if (!w || w->destroyed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return qx::PostWindowMessage(w->thread, hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

BOOL WINAPI InSendMessage(void) { return FALSE; }  // every message is sent on its own thread

BOOL WINAPI WaitMessage(void) {
  MSG msg;
  while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  return TRUE;
}

DWORD WINAPI GetMessagePos(void) {
  POINT p;
  GetCursorPos(&p);
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

LONG WINAPI GetMessageTime(void) { return static_cast<LONG>(GetTickCount()); }

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hWnd);
  if (!w) return 0;
  if (IsInputMessage(Msg)) MarkDefaulted(hWnd, Msg);
  switch (Msg) {
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT: return OnSetText(w, reinterpret_cast<LPCWSTR>(lParam));
    case WM_GETTEXT: return CopyTextOut(w->text, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT: return OnSetFont(w, reinterpret_cast<HFONT>(wParam));
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_SETICON: return OnSetIcon(w, wParam, reinterpret_cast<HICON>(lParam));
    case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    case WM_CLOSE: return OnClose(hWnd);
    case WM_SYSCOMMAND: return OnSysCommand(hWnd, wParam);
    case WM_ERASEBKGND: return 1;  // the widget fills its background itself
    case WM_RBUTTONUP: return ContextMenuFromMouse(hWnd, lParam);
    case WM_CONTEXTMENU:
    case WM_HELP: return OnPassUp(w, Msg, wParam, lParam);
    case WM_KEYUP:
    case WM_SYSKEYUP: return OnKeyUp(hWnd, Msg, wParam, lParam);
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return OnKeyDown(hWnd, Msg, wParam, lParam);
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    case QXM_GETIDEALSIZE: return OnGetIdealSize(w);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORMSGBOX: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default: return 0;
  }
}

}  // extern "C"
