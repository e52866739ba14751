// Input as a user gives it, through the toolkit's own event path, and
// pictures of windows.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
// The cache's use in kilobytes is declared for tests only.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>
#include <QScreen>
#include <QSet>
#include <QWindow>

#include "keys.h"
#include "kernel/utf.h"
#include "objects.h"
#include "ui/uitest.h"
#include "user_files.h"
#include "window.h"

// The toolkit's entry for mouse input from the window system (what its own
// test library calls): the event then takes the road of a real mouse's.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
// The same for keys; the toolkit stamps the event with its own clock.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);

namespace qx::ui {
namespace {

// The deepest widget of the window under a client point, and the point in it.
QWidget* TargetAt(const Window& w, QPoint client, QPoint* local) {
  // Windows without a client widget are hit-tested on their outer widget, so `base` is also the
  // fallback receiver below.
  QWidget* base = w.client ? w.client.data() : w.widget.data();
  const QPoint inBase = FromClient(w, base, client);
  QWidget* target = base->childAt(inBase);
  // A child that belongs to another Window is not used. The event then goes to `base`, so input
  // meant for this handle is not delivered to a nested window's widget.
  if (!target || FromWidget(target).get() != Find(w.handle).get()) target = base;
  *local = target == base ? inBase : target->mapFrom(base, inBase);
  return target;
}

// Delivers one event straight to `target`, past the toolkit's window-level routing. sendEvent runs
// the handlers before it returns, so the target may be destroyed by then and callers have to check
// it before sending more.
void SendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held) {
  const QPointF pos(local);
  const QPointF global(target->mapToGlobal(local));
  const QPointF scene(target->window()->mapFromGlobal(global.toPoint()));
  QMouseEvent event(type, pos, scene, global, button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

// The text a key event carries beside its key code. With Control held it is empty, so the key
// counts as a command and not as typing. Letters are lower case unless Shift is held: 'A' is 65,
// and 65 + 32 = 97 is 'a'.
QString KeyText(UINT vk, UINT modifiers) {
  if (modifiers & MK_CONTROL) return QString();
  if (vk >= 'A' && vk <= 'Z') return QString(QChar((modifiers & MK_SHIFT) ? vk : vk + 32));
  if (vk >= '0' && vk <= '9') return QString(QChar(vk));
  switch (vk) {
    case VK_SPACE: return " ";
    case VK_RETURN: return "\r";
    case VK_TAB: return "\t";
    case VK_BACK: return "\b";
    case VK_ESCAPE: return "\x1b";
    default: return QString();
  }
}

// What the window shows: from the screen when the display has one, else
// rendered from the window itself.
QPixmap PictureOf(QWidget* top) {
  QPixmap picture;
  QScreen* screen = top->screen();
  if (screen && QGuiApplication::platformName() != QLatin1String("offscreen")) {
    // What the display shows: the window as the server has drawn it.
    const QRect frame = top->frameGeometry();
    picture = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  }
  // Reached on the offscreen platform, without a screen, or when the screen grab came back null.
  // The widget then paints itself into the pixmap, so nothing lying over it appears.
  if (picture.isNull()) picture = top->grab();
  return picture;
}

// The picture is made whole before the file is touched: a window that
// gives none leaves an older picture as it was.
bool SavePicture(HWND hWnd, const std::string& path, std::string* why) {
  // FindOwn gives nothing both for a dead handle and for another thread's window. The wider Find
  // below tells the two apart for the message.
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->widget) {
    *why = Find(hWnd) ? "the window is another thread's" : "the window is gone";
    return false;
  }
  QByteArray png;
  QBuffer buffer(&png);
  // window() widens the picture to the whole top-level window, even when `hWnd` names a child
  // inside it.
  if (!buffer.open(QIODevice::WriteOnly) || !PictureOf(w->widget->window()).save(&buffer, "PNG")) {
    *why = "the window gave no picture";
    return false;
  }
  return WriteUserFile(path, png, why);
}

}  // namespace
}  // namespace qx::ui

using namespace qx::ui;

extern "C" {

// TRUE means that the close was asked for, not that the window went: a close handler may refuse,
// and the result of close() is not passed on. Child windows are turned down with FALSE.
BOOL WINAPI QxUiCloseWindow(HWND hWnd) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->widget || !w->widget->isWindow()) return FALSE;
  w->widget->close();
  return TRUE;
}

BOOL WINAPI QxUiClick(HWND hWnd, int x, int y, UINT button, BOOL doubleClick) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->widget) return FALSE;
  QPoint local;
  QWidget* target = TargetAt(*w, QPoint(x, y), &local);
  const Qt::MouseButton b = button == MK_RBUTTON ? Qt::RightButton : Qt::LeftButton;
  // Any handler may delete the target, for example a button that closes its dialog. The guarded
  // pointer turns null then, and the remaining events are dropped.
  QPointer<QWidget> alive(target);
  SendMouse(target, QEvent::MouseButtonPress, local, b, b);
  if (alive) SendMouse(target, QEvent::MouseButtonRelease, local, b, Qt::NoButton);
  // A double click is four events in the toolkit's order: press, release, double-click, release.
  // The second press is replaced by the double-click event and not sent as well.
  if (doubleClick && alive) {
    SendMouse(target, QEvent::MouseButtonDblClick, local, b, b);
    if (alive) SendMouse(target, QEvent::MouseButtonRelease, local, b, Qt::NoButton);
  }
  return TRUE;
}

// Sends one half of a click through the window system's entry, so the toolkit itself picks the
// receiver. A full click takes two calls, first with `down` true and then false.
BOOL WINAPI QxUiMouseButton(HWND hWnd, int x, int y, UINT button, BOOL down) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->widget) return FALSE;
  QWidget* top = w->widget->window();
  QWindow* window = top->windowHandle();
  // The native window exists only once the widget has been created as one; before that there is
  // nothing to address the event to.
  if (!window) return FALSE;
  QPoint local;
  QWidget* target = TargetAt(*w, QPoint(x, y), &local);
  const QPoint inWindow = target->mapTo(top, local);
  const QPoint global = top->mapToGlobal(inWindow);
  const Qt::MouseButton b = button == MK_RBUTTON ? Qt::RightButton : Qt::LeftButton;
  // The state holds the buttons down after the event: the button itself on a press, none on a
  // release.
  qt_handleMouseEvent(window, QPointF(inWindow), QPointF(global), down ? Qt::MouseButtons(b) : Qt::NoButton, b,
                      down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, Qt::NoModifier,
                      static_cast<int>(GetTickCount()));
  return TRUE;
}

BOOL WINAPI QxUiOpenPopupRect(LPRECT rect) {
  QWidget* popup = OnWindowThread() ? QApplication::activePopupWidget() : nullptr;
  if (!popup || !rect) return FALSE;
  // A RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
  // itself. Hence left + width: a popup at 10 that is 100 wide gives 110, where right() would give
  // 109.
  const QRect g(popup->mapToGlobal(QPoint(0, 0)), popup->size());
  *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  return TRUE;
}

int WINAPI QxUiCloseMenus(void) {
  if (!OnWindowThread()) return 0;
  int closed = 0;
  // The active popup is asked for afresh each round, since closing one may uncover its parent
  // menu. The limit of 16 ends the loop when a popup refuses to close and stays active.
  for (QWidget* popup = QApplication::activePopupWidget(); popup && closed < 16;
       popup = QApplication::activePopupWidget(), ++closed)
    popup->close();
  return closed;
}

BOOL WINAPI QxUiKey(HWND hWnd, UINT vk, UINT modifiers) {
  WindowPtr w = FindOwn(hWnd);
  const int key = QtKeyOf(vk);
  if (!w || !w->widget || !key) return FALSE;
  // Focus moves first, because the receiver is looked up from the focus widget next. If focus
  // ended up in another window, the key goes to this window's client widget instead.
  SetFocus(hWnd);
  QWidget* target = QApplication::focusWidget();
  if (!target || FromWidget(target).get() != w.get()) target = w->client ? w->client.data() : w->widget.data();
  Qt::KeyboardModifiers mods;
  if (modifiers & MK_SHIFT) mods |= Qt::ShiftModifier;
  if (modifiers & MK_CONTROL) mods |= Qt::ControlModifier;
  if (modifiers & 0x20) mods |= Qt::AltModifier;  // MK_ALT
  const QString text = KeyText(vk, modifiers);
  // The toolkit reports Shift+Tab as a key of its own, Backtab, and its backward focus step looks
  // for that code.
  const int qtKey = (vk == VK_TAB && (modifiers & MK_SHIFT)) ? Qt::Key_Backtab : key;
  QPointer<QWidget> alive(target);
  QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
  QCoreApplication::sendEvent(target, &press);
  if (alive) {
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
    QCoreApplication::sendEvent(target, &release);
  }
  return TRUE;
}

// Unlike QxUiKey, this neither moves the focus nor chooses a widget: `hWnd` only selects the
// top-level window, and the toolkit routes the key from there. Press and release are separate
// calls.
BOOL WINAPI QxUiKeyboardKey(HWND hWnd, UINT vk, BOOL down, UINT modifiers) {
  WindowPtr w = FindOwn(hWnd);
  const int key = QtKeyOf(vk);
  if (!w || !w->widget || !key) return FALSE;
  QWindow* window = w->widget->window()->windowHandle();
  if (!window) return FALSE;
  Qt::KeyboardModifiers mods;
  if (modifiers & MK_SHIFT) mods |= Qt::ShiftModifier;
  if (modifiers & MK_CONTROL) mods |= Qt::ControlModifier;
  if (modifiers & 0x20) mods |= Qt::AltModifier;  // MK_ALT
  const int qtKey = (vk == VK_TAB && (modifiers & MK_SHIFT)) ? Qt::Key_Backtab : key;
  qt_handleKeyEvent(window, down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, mods, KeyText(vk, modifiers), false, 1);
  return TRUE;
}

BOOL WINAPI QxUiSaveScreenshot(HWND hWnd, LPCWSTR pngPath, LPSTR why, int cch) {
  // Stands only when `pngPath` is null, as SavePicture is then not called; its own failures
  // overwrite it.
  std::string reason = "no path was given for the picture";
  const bool saved = pngPath && SavePicture(hWnd, qx::WideToUtf8(pngPath), &reason);
  // Success leaves an empty string. A long reason is cut to fit with its terminator: with `cch` 8,
  // "the window is gone" becomes "the win".
  if (why && cch > 0) std::snprintf(why, static_cast<size_t>(cch), "%s", saved ? "" : reason.c_str());
  return saved ? TRUE : FALSE;
}

BOOL WINAPI QxUiSaveScreenshotAndTell(HWND hWnd, LPCSTR utf8Path) {
  if (!utf8Path) return FALSE;
  std::string why;
  if (!SavePicture(hWnd, utf8Path, &why)) {
    std::fprintf(stderr, "screenshot %s could not be written: %s\n", utf8Path, why.c_str());
    std::fflush(stderr);
    return FALSE;
  }
  // Scripts wait for this line as it is.
  std::printf("screenshot %s\n", utf8Path);
  // Output to a pipe is held back in a buffer, so without the flush a waiting script might not see
  // the line until much later.
  std::fflush(stdout);
  return TRUE;
}

// Counts distinct colours, but stops at `max`, so a result equal to `max` means "at least that
// many". -1 means the picture could not be read or decoded. The size is reported whatever the
// count.
int WINAPI QxUiPictureColours(LPCWSTR path, int max, int* width, int* height) {
  QByteArray bytes;
  QImage picture;
  if (!path || !ReadUserFile(qx::WideToUtf8(path), &bytes) || !picture.loadFromData(bytes)) return -1;
  // This format has four bytes a pixel, which the cast to QRgb below relies on, and a fixed alpha,
  // so that pixels differ only by their colour.
  picture = picture.convertToFormat(QImage::Format_RGB32);
  if (width) *width = picture.width();
  if (height) *height = picture.height();
  QSet<QRgb> colours;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width() && colours.size() < max; ++x) colours.insert(line[x]);
  }
  return static_cast<int>(colours.size());
}

int WINAPI QxUiWindowPixelsNear(HWND hWnd, COLORREF color, int tolerance) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->widget) return -1;
  // Only this window's widget is rendered, not the screen. The count is in device pixels: a 100 by
  // 50 widget at a scale of 2 has 20000 of them.
  const QImage picture = w->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  // Each channel is compared on its own. With tolerance 2 around (100, 100, 100), the pixel (102,
  // 98, 100) counts and (103, 100, 100) does not.
  int count = 0;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x)
      if (std::abs(qRed(line[x]) - r) <= tolerance && std::abs(qGreen(line[x]) - g) <= tolerance &&
          std::abs(qBlue(line[x]) - b) <= tolerance)
        ++count;
  }
  return count;
}

int WINAPI QxUiVisibleTopLevelWindows(HWND* windows, int max) {
  struct Collect {
    HWND* out;
    int max;
    int count;
  } c{windows, max, 0};
  // The callback has to be a plain function, so the lambda captures nothing and reaches the
  // collector through the LPARAM.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM p) {
        auto* c = reinterpret_cast<Collect*>(p);
        // `windows` needs room for `max` handles. Once it is full the enumeration runs on, but
        // nothing more is stored or counted.
        if (IsWindowVisible(h) && c->count < c->max) c->out[c->count++] = h;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&c));
  return c.count;
}

BOOL WINAPI QxUiHeld(int* windows, int* objects, int* pixmapKilobytes) {
  // Off the window thread nothing is written, so the caller's values stay as they were. Each
  // pointer may be null when its figure is not wanted.
  if (!OnWindowThread()) return FALSE;
  if (windows) *windows = static_cast<int>(WindowCount());
  if (objects) *objects = static_cast<int>(ObjectCount());
  if (pixmapKilobytes) *pixmapKilobytes = QPixmapCache::totalUsed();
  return TRUE;
}

}  // extern "C"
