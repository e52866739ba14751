// Plain windows, the event bridge, and the geometry, showing, enabling and
// focus of windows.
#include "host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QSplitter>

#include "gdi.h"

namespace qx::ui {
namespace {

WPARAM MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WPARAM state = 0;
  if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
  if (buttons & Qt::RightButton) state |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
  return state;
}

UINT MouseMessage(QEvent::Type type, Qt::MouseButton button, bool dblclks) {
  int base;
  switch (button) {
    case Qt::LeftButton: base = WM_LBUTTONDOWN; break;
    case Qt::RightButton: base = WM_RBUTTONDOWN; break;
    case Qt::MiddleButton: base = WM_MBUTTONDOWN; break;
    default: return 0;
  }
  switch (type) {
    case QEvent::MouseButtonPress: return base;
    case QEvent::MouseButtonRelease: return base + 1;
    case QEvent::MouseButtonDblClick: return dblclks ? base + 2 : base;
    default: return 0;
  }
}

// The window manager's close (the title bar's button) is the system menu's
// Close: the window decides with WM_CLOSE, and the toolkit never hides it itself.
bool CloseAsWindows(QObject* object, QEvent* event) {
  WindowPtr w = FromWidget(object);
  if (!w || w->destroyed || w->widget != object) return false;
  event->ignore();
  Send(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

// A top-level window's outer widget takes only the close from the bridge:
// its input belongs to the client area inside it.
class CloseBridge : public QObject {
 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    return event->type() == QEvent::Close && CloseAsWindows(object, event);
  }
};

class Bridge : public QObject {
 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: return Mouse(static_cast<QWidget*>(object), static_cast<QMouseEvent*>(event));
      case QEvent::Resize: Resized(object); return false;
      case QEvent::Close: return Close(object, event);
      case QEvent::FocusIn:
      case QEvent::FocusOut: Focus(object, event->type() == QEvent::FocusIn); return false;
      case QEvent::ContextMenu: return FromWidget(object) != nullptr;  // WM_CONTEXTMENU comes from WM_RBUTTONUP
      default: return false;
    }
  }

 private:
  static bool Mouse(QWidget* widget, QMouseEvent* event) {
    WindowPtr w = FromWidget(widget);
    if (!w || w->destroyed) return false;
    UINT msg = event->type() == QEvent::MouseMove
                   ? WM_MOUSEMOVE
                   : MouseMessage(event->type(), event->button(), (w->cls->style & CS_DBLCLKS) != 0);
    if (!msg) return false;
    const QPoint p = ToClient(*w, widget, event->position().toPoint());
    const WPARAM state = MouseKeyState(event->buttons(), event->modifiers());
    const bool defaulted = DeliverInput(w, msg, state, MAKELPARAM(p.x(), p.y()));
    // MFC-style idle work runs after input, as after any message.
    if (event->type() == QEvent::MouseButtonRelease) PostMessageW(nullptr, WM_NULL, 0, 0);
    return !defaulted;
  }

  static void Resized(QObject* object) {
    WindowPtr w = FromWidget(object);
    if (w && !w->destroyed && w->client == object) SendSizeIfChanged(w);
  }

  static bool Close(QObject* object, QEvent* event) { return CloseAsWindows(object, event); }

  static void Focus(QObject* object, bool in) {
    WindowPtr w = FromWidget(object);
    if (!w || w->destroyed) return;
    Send(w, in ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
  }
};

Bridge* TheBridge() {
  static auto* bridge = new Bridge;
  return bridge;
}

QRect ToQRect(int x, int y, int cx, int cy) { return QRect(x, y, std::max(cx, 0), std::max(cy, 0)); }

}  // namespace

HostWidget::HostWidget(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  WatchInput(this);
}

void HostWidget::paintEvent(QPaintEvent* event) {
  WindowPtr w = FromWidget(this);
  if (!w || w->destroyed) return;
  PaintScope scope(w->handle, this, event->rect());
  DeliverInput(w, WM_PAINT, 0, 0);
}

Qt::WindowFlags TopLevelFlags(DWORD style, DWORD exStyle, bool owned) {
  Qt::WindowFlags flags = owned ? Qt::Dialog : Qt::Window;
  if (exStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool;
  if ((style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
  if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

bool IsLaidOutByParent(QWidget* parent) { return dynamic_cast<QSplitter*>(parent) != nullptr; }

void WatchClose(QWidget* outer) {
  static auto* bridge = new CloseBridge;
  outer->installEventFilter(bridge);
}

void WatchInput(QWidget* widget) {
  widget->installEventFilter(TheBridge());
  widget->setContextMenuPolicy(Qt::PreventContextMenu);
}

QWidget* ParentClientWidget(const Window& w) {
  WindowPtr p = Find(w.parent);
  return p ? p->client.data() : nullptr;
}

QPoint ClientOrigin(const Window& w) {
  if (auto* frame = qobject_cast<QFrame*>(w.client.data())) return frame->contentsRect().topLeft();
  return QPoint(0, 0);
}

SIZE ClientSizeOf(const Window& w) {
  if (!w.client) return SIZE{0, 0};
  QSize s = w.client->size();
  if (auto* frame = qobject_cast<QFrame*>(w.client.data())) s = frame->contentsRect().size();
  return SIZE{s.width(), s.height()};
}

RECT WindowRectOf(const Window& w) {
  if (!w.widget) return RECT{0, 0, 0, 0};
  QRect g = w.widget->geometry();
  if (w.style & WS_CHILD) {
    if (WindowPtr p = Find(w.parent)) g.translate(-ClientOrigin(*p));
  } else if (w.widget->isWindow()) {
    g.moveTopLeft(w.widget->mapToGlobal(QPoint(0, 0)));
  }
  return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void SendSizeIfChanged(const WindowPtr& w) {
  const SIZE s = ClientSizeOf(*w);
  if (s.cx == w->reportedSize.cx && s.cy == w->reportedSize.cy) return;
  w->reportedSize = s;
  WPARAM kind = SIZE_RESTORED;
  if (w->widget && w->widget->isMaximized()) kind = SIZE_MAXIMIZED;
  if (w->widget && w->widget->isMinimized()) kind = SIZE_MINIMIZED;
  Send(w, WM_SIZE, kind, MAKELPARAM(s.cx, s.cy));
}

QPoint ToClient(const Window& w, QWidget* from, QPoint p) {
  if (!w.client || !from) return p;
  const QPoint inClient = from == w.client ? p : from->mapTo(w.client, p);
  return inClient - ClientOrigin(w);
}

QPoint FromClient(const Window& w, QWidget* to, QPoint p) {
  if (!w.client || !to) return p;
  const QPoint inClient = p + ClientOrigin(w);
  return to == w.client ? inClient : to->mapFrom(w.client, inClient);
}

}  // namespace qx::ui

using namespace qx::ui;

extern "C" {

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  WindowPtr w = Find(hWnd);
  if (!w || !lpRect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT r = WindowRectOf(*w);
  if (w->style & WS_CHILD) {  // to screen coordinates
    POINT p{r.left, r.top};
    ClientToScreen(w->parent, &p);
    OffsetRect(&r, p.x - r.left, p.y - r.top);
  }
  *lpRect = r;
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  WindowPtr w = Find(hWnd);
  if (!w || !lpRect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const SIZE s = ClientSizeOf(*w);
  *lpRect = RECT{0, 0, s.cx, s.cy};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  WindowPtr w = Find(hWnd);
  if (!w || !lpPoint || !w->client) return FALSE;
  const QPoint g = w->client->mapToGlobal(QPoint(lpPoint->x, lpPoint->y) + ClientOrigin(*w));
  *lpPoint = POINT{g.x(), g.y()};
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  WindowPtr w = Find(hWnd);
  if (!w || !lpPoint || !w->client) return FALSE;
  const QPoint c = w->client->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y)) - ClientOrigin(*w);
  *lpPoint = POINT{c.x(), c.y()};
  return TRUE;
}

int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  if (!lpPoints) return 0;
  POINT origin{0, 0};
  if (hWndFrom) ClientToScreen(hWndFrom, &origin);
  POINT target{0, 0};
  if (hWndTo) ClientToScreen(hWndTo, &target);
  const LONG dx = origin.x - target.x, dy = origin.y - target.y;
  for (UINT i = 0; i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// The frame of a top-level window is the window manager's: a window's
// rectangle is its client area plus its menu bar.
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD) {
  if (!lpRect) return FALSE;
  if (bMenu && !(dwStyle & WS_CHILD)) lpRect->top -= GetSystemMetrics(SM_CYMENU);
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
  return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->widget) return FALSE;
  QWidget* widget = w->widget;
  const RECT now = WindowRectOf(*w);
  if (uFlags & SWP_NOMOVE) {
    X = now.left;
    Y = now.top;
  }
  if (uFlags & SWP_NOSIZE) {
    cx = now.right - now.left;
    cy = now.bottom - now.top;
  }
  if ((uFlags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
    QRect target = ToQRect(X, Y, cx, cy);
    if (w->style & WS_CHILD) {
      if (WindowPtr p = Find(w->parent)) target.translate(ClientOrigin(*p));
      if (!IsLaidOutByParent(widget->parentWidget())) widget->setGeometry(target);
      if (!(uFlags & SWP_NOSIZE)) ApplyPlacedHeight(w, target.height());
    } else {
      widget->setGeometry(target);
    }
  }
  if (!(uFlags & SWP_NOZORDER)) {
    if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST) widget->raise();
    if (hWndInsertAfter == HWND_BOTTOM) widget->lower();
  }
  if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  if (!w->destroyed) SendSizeIfChanged(w);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->widget) return FALSE;
  const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  const bool show = nCmdShow != SW_HIDE;
  if (show != static_cast<bool>(wasVisible)) Send(w, WM_SHOWWINDOW, show, 0);
  if (w->destroyed) return wasVisible;
  if (show)
    w->style |= WS_VISIBLE;
  else
    w->style &= ~WS_VISIBLE;
  QWidget* widget = w->widget;
  switch (nCmdShow) {
    case SW_HIDE: widget->hide(); break;
    case SW_SHOWMAXIMIZED: widget->showMaximized(); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: widget->showMinimized(); break;
    case SW_RESTORE: widget->showNormal(); break;
    default: widget->show(); break;
  }
  if (show && widget->isWindow() && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE) {
    widget->raise();
    widget->activateWindow();
  }
  SendSizeIfChanged(w);
  return wasVisible;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  for (WindowPtr w = Find(hWnd); w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr) {
    if (!(w->style & WS_VISIBLE) || w->destroyed) return FALSE;
    if (!(w->style & WS_CHILD)) return TRUE;
  }
  return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  WindowPtr w = Find(hWnd);
  return w && !w->destroyed && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  WindowPtr w = FindOwn(hWnd);
  if (!w) return FALSE;
  const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (bEnable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  // A top-level window disabled under a modal loop keeps its look: the
  // loop's window is modal to the toolkit, which blocks its input.
  if (w->widget && !w->modalDisabled) w->widget->setEnabled(bEnable);
  if (static_cast<bool>(wasDisabled) == static_cast<bool>(bEnable)) Send(w, WM_ENABLE, bEnable, 0);
  return wasDisabled;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  WindowPtr w = FindOwn(hWnd);
  if (!w) return FALSE;
  if (w->client && w->client->isVisible()) w->client->repaint();
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
  WindowPtr w = hWnd ? FindOwn(hWnd) : nullptr;
  if (!w || !w->client) return FALSE;
  if (lpRect) {
    const QPoint o = ClientOrigin(*w);
    w->client->update(QRect(lpRect->left + o.x(), lpRect->top + o.y(), lpRect->right - lpRect->left,
                            lpRect->bottom - lpRect->top));
  } else {
    w->client->update();
  }
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND, const RECT*) { return TRUE; }

BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN, UINT flags) {
  if (!InvalidateRect(hWnd, lprcUpdate, TRUE)) return FALSE;
  if (flags & RDW_UPDATENOW) UpdateWindow(hWnd);
  return TRUE;
}

HWND WINAPI SetFocus(HWND hWnd) {
  HWND old = GetFocus();
  if (!hWnd) return old;
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->widget) return nullptr;
  QWidget* target = w->widget->focusProxy() ? w->widget->focusProxy() : w->widget.data();
  if (target->focusPolicy() == Qt::NoFocus && w->client) target = w->client;
  target->setFocus(Qt::OtherFocusReason);
  return old;
}

HWND WINAPI GetFocus(void) {
  if (!OnWindowThread()) return nullptr;
  WindowPtr w = FromWidget(QApplication::focusWidget());
  return w ? w->handle : nullptr;
}

HWND WINAPI GetActiveWindow(void) {
  if (!OnWindowThread()) return nullptr;
  WindowPtr w = FromWidget(QApplication::activeWindow());
  return w ? GetAncestor(w->handle, GA_ROOT) : nullptr;
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
  HWND old = GetActiveWindow();
  WindowPtr w = FindOwn(hWnd);
  if (w && w->widget) w->widget->window()->activateWindow();
  return old;
}

HWND WINAPI GetForegroundWindow(void) { return GetActiveWindow(); }
BOOL WINAPI SetForegroundWindow(HWND hWnd) { return SetActiveWindow(hWnd) != nullptr || IsWindow(hWnd); }

BOOL WINAPI BringWindowToTop(HWND hWnd) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->widget) return FALSE;
  w->widget->raise();
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  QWidget* grabber = OnWindowThread() ? QWidget::mouseGrabber() : nullptr;
  WindowPtr w = FromWidget(grabber);
  return w ? w->handle : nullptr;
}

HWND WINAPI SetCapture(HWND hWnd) {
  HWND old = GetCapture();
  if (WindowPtr w = FindOwn(hWnd); w && w->client) w->client->grabMouse();
  return old;
}

BOOL WINAPI ReleaseCapture(void) {
  if (QWidget* grabber = OnWindowThread() ? QWidget::mouseGrabber() : nullptr) grabber->releaseMouse();
  return TRUE;
}

BOOL WINAPI IsIconic(HWND hWnd) {
  WindowPtr w = Find(hWnd);
  return w && w->widget && w->widget->isMinimized();
}

BOOL WINAPI IsZoomed(HWND hWnd) {
  WindowPtr w = Find(hWnd);
  return w && w->widget && w->widget->isMaximized();
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  const QPoint p = QCursor::pos();
  *lpPoint = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
  QCursor::setPos(X, Y);
  return TRUE;
}

UINT WINAPI GetDoubleClickTime(void) {
  return EnsureApplication() ? static_cast<UINT>(QApplication::doubleClickInterval()) : 500;
}

BOOL WINAPI MessageBeep(UINT) {
  if (OnWindowThread()) QApplication::beep();
  return TRUE;
}

}  // extern "C"
