// The toolkit's application on the window thread, and how its event loop
// and the thread's message queue run as one: every message wait of the
// window thread runs Qt's events, a post wakes it, and keyboard input goes
// through the queue as on Windows (so message loops see it for accelerators
// and dialog keys) before DefWindowProc hands it back to the widget.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QPluginLoader>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kernel/thread_timer.h"
#include "keys.h"
#include "ui/uitest.h"
#include "ui/winuser.h"
#include "window.h"

namespace qx::ui {
namespace {

// The offscreen platform says of every raise and size hint that it does not
// support it; the rest of what Qt says passes on.
QtMessageHandler g_previousHandler = nullptr;
void Quieter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (g_previousHandler) g_previousHandler(type, context, message);
}

DWORD g_thread = 0;
QTimer* g_wakeTimer = nullptr;  // ends a wait when the queue's next timer is due
std::atomic<QAbstractEventDispatcher*> g_dispatcher{nullptr};

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// When the toolkit's events last ran. A message loop peeks several times
// between two messages (MFC's idle loop does), and each run of the toolkit's
// loop polls its descriptors: a peek within a millisecond of the last run
// skips it. Nothing a user does is seen a millisecond later than it was.
std::chrono::steady_clock::time_point g_lastRun;
constexpr std::chrono::microseconds kPeekInterval{1000};

void RunEvents(QEventLoop::ProcessEventsFlags flags) {
  QCoreApplication::processEvents(flags);
  FlushDeletes();
  g_lastRun = std::chrono::steady_clock::now();
}

// The wake timer as armed: when it fires first and its period (zero for
// one shot). A periodic thread timer, such as a 10 ms poll, gets a periodic
// wake timer in its phase, which stays armed from tick to tick: re-arming
// the toolkit's timer for every wait would cost more than the wait itself.
struct WakeArm {
  std::chrono::steady_clock::time_point first;
  std::chrono::milliseconds period{0};
};
WakeArm g_wake;
constexpr std::chrono::milliseconds kWakeSlack{1};

// When the armed wake timer fires next, from `now` on; max() when it will not.
std::chrono::steady_clock::time_point NextWake(std::chrono::steady_clock::time_point now) {
  if (!g_wakeTimer->isActive()) return std::chrono::steady_clock::time_point::max();
  if (g_wake.period.count() == 0 || g_wake.first >= now) return g_wake.first;
  const auto periods = (now - g_wake.first + g_wake.period - std::chrono::nanoseconds(1)) / g_wake.period;
  return g_wake.first + periods * g_wake.period;
}

void ArmWake(std::chrono::milliseconds delay, std::chrono::milliseconds period, std::chrono::steady_clock::time_point now) {
  g_wakeTimer->setSingleShot(period.count() == 0);
  g_wakeTimer->start(period.count() ? period : delay);
  g_wake = {now + (period.count() ? period : delay), period};
}

// Makes the wake timer end a wait of `ms` that starts now: at the thread's
// next timer when that is what bounds the wait, never before it is due.
void WakeWithin(DWORD ms) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  steady_clock::time_point target = now + milliseconds(ms);
  milliseconds period{0};
  steady_clock::time_point due;
  milliseconds timerPeriod;
  if (qx::NextThreadTimer(&due, &timerPeriod) && due <= target) {
    target = due;
    period = timerPeriod;
  }
  const auto next = NextWake(now);
  if (next >= target && next <= target + kWakeSlack) return;  // armed as wanted already
  if (period.count() && now + period >= target && now + period <= target + kWakeSlack) {
    ArmWake(period, period, now);
  } else {
    const auto delay = ceil<milliseconds>(target - now);
    ArmWake(std::max(delay, milliseconds(0)), milliseconds(0), now);
  }
}

void PumpWait(DWORD ms) {
  if (ms == 0) {
    if (std::chrono::steady_clock::now() - g_lastRun < kPeekInterval) return;
    RunEvents(QEventLoop::AllEvents);
    return;
  }
  if (ms != INFINITE)
    WakeWithin(std::min<DWORD>(ms, 0x7FFFFFFF));
  else
    g_wakeTimer->stop();  // nothing is due: no wake-ups meanwhile
  // The wake timer stays armed after the wait: should it fire in a later
  // wait that it was not armed for, that wait ends early and waits again.
  RunEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void PumpWake() {
  if (auto* d = g_dispatcher.load()) d->wakeUp();
}

LRESULT DispatchToWindow(const MSG* msg) {
  WindowPtr w = FindOwn(msg->hwnd);
  if (!w || w->destroyed) return 0;
  return Send(w, msg->message, msg->wParam, msg->lParam);
}

DWORD ThreadOfWindow(HWND hwnd) {
  WindowPtr w = Find(hwnd);
  return w && !w->destroyed ? w->thread : 0;
}

// ---- keyboard through the queue ----

// Key events waiting in the queue, found again by the slot number that the
// message carries in its scan-code bits.
struct SavedKey {
  QPointer<QObject> receiver;
  std::unique_ptr<QKeyEvent> event;
  HWND hwnd = nullptr;
  BYTE modifiers = 0;
};
SavedKey g_saved[256];
unsigned g_nextSlot = 0;
bool g_replaying = false;

// The key event a key message was made of, while it waits in the queue;
// null for a key message a program posted.
SavedKey* SavedFor(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SavedKey& saved = g_saved[(lParam >> 16) & 0xFF];
  if (saved.hwnd != hwnd || !saved.event || VirtualKeyOf(*saved.event) != wParam) return nullptr;
  const bool press = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
  return press == (saved.event->type() == QEvent::KeyPress) ? &saved : nullptr;
}

// A key message taken from the queue: the key state is now as of it. One
// that a program posted is no input and changes nothing, as on Windows.
void KeyMessageTaken(const MSG* msg) {
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return;
  if (const SavedKey* saved = SavedFor(msg->hwnd, msg->message, msg->wParam, msg->lParam))
    NoteKey(static_cast<UINT>(msg->wParam), saved->event->type() == QEvent::KeyPress, saved->modifiers);
}

class KeyRouter : public QObject {
 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        // Mouse messages are sent as the toolkit hands out their events.
        NoteMouseButtons(static_cast<QMouseEvent*>(event)->buttons());
        return false;
      case QEvent::KeyPress:
      case QEvent::KeyRelease: break;
      default: return false;
    }
    if (g_replaying) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    WindowPtr w = FromWidget(receiver);
    const UINT vk = VirtualKeyOf(*key);
    if (!w || w->destroyed || !vk) {
      // No message: the key is handled now (an open menu's, or one without a
      // Win32 code, which stays with the toolkit).
      NoteKeyEvent(*key);
      return false;
    }
    const bool alt = key->modifiers() & Qt::AltModifier;
    const bool press = event->type() == QEvent::KeyPress;
    UINT msg = press ? WM_KEYDOWN : WM_KEYUP;
    if (alt) msg = press ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    const unsigned slot = g_nextSlot++ & 0xFF;
    g_saved[slot].receiver = receiver;
    g_saved[slot].event.reset(key->clone());
    g_saved[slot].hwnd = w->handle;
    g_saved[slot].modifiers = ModifiersAfter(*key);
    LPARAM lp = 1 | (static_cast<LPARAM>(slot) << 16);
    if (alt) lp |= 1 << 29;
    if (!press) lp |= (1 << 30) | (1u << 31);
    if (key->isAutoRepeat()) lp |= 1 << 30;
    PostMessageW(w->handle, msg, vk, lp);
    return true;
  }
};

}  // namespace

void ReplayKey(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SavedKey* saved = SavedFor(hwnd, msg, wParam, lParam);
  if (!saved || !saved->receiver) return;
  std::unique_ptr<QKeyEvent> event = std::move(saved->event);
  saved->hwnd = nullptr;
  g_replaying = true;
  QCoreApplication::sendEvent(saved->receiver, event.get());
  g_replaying = false;
}

BYTE KeyModifiersOf(const MSG& msg) {
  if (const SavedKey* saved = SavedFor(msg.hwnd, msg.message, msg.wParam, msg.lParam)) return saved->modifiers;
  return static_cast<BYTE>((GetKeyState(VK_SHIFT) < 0 ? FSHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? FCONTROL : 0) |
                           (GetKeyState(VK_MENU) < 0 ? FALT : 0));
}

bool OnWindowThread() { return g_thread != 0 && g_thread == GetCurrentThreadId(); }

bool EnsureApplication() {
  if (g_thread) {
    if (OnWindowThread()) return true;
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((!platform || !*platform) && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    // Said once: every window the program goes on to ask for fails the same way.
    static std::once_flag said;
    std::call_once(said, [] {
      std::fprintf(stderr, "%s: no display to show windows on: set DISPLAY, or QT_QPA_PLATFORM=offscreen\n",
                   program_invocation_short_name);
    });
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  static int argc = 1;
  static char* argv[] = {program_invocation_short_name, nullptr};
  // Kept for the life of the process: windows may outlive every owner.
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // No pixmap cache: the style keys what it draws for a control by that
  // control's palette and an icon by its pixmaps, which are new for every
  // window made, so the cache would only fill with pixmaps no later window
  // asks for; and this toolkit's cache keeps the key text of every pixmap it
  // ever held, cleared or dropped, so each page opened and closed would
  // leave its keys behind for good. Drawing without it costs little.
  QPixmapCache::setCacheLimit(0);
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) g_previousHandler = qInstallMessageHandler(Quieter);
  g_thread = GetCurrentThreadId();
  g_wakeTimer = new QTimer;
  g_wakeTimer->setSingleShot(true);
  g_wakeTimer->setTimerType(Qt::PreciseTimer);
  g_dispatcher = QAbstractEventDispatcher::instance();
  qApp->installEventFilter(new KeyRouter);
  qx::SetWindowDispatchHook(DispatchToWindow);
  qx::SetWindowThreadHook(ThreadOfWindow);
  qx::SetMessageTakenHook(KeyMessageTaken);
  qx::SetGuiThread(PumpWait, PumpWake);
  return true;
}

}  // namespace qx::ui

extern "C" {

// Where the toolkit looks for a platform: the folder QT_QPA_PLATFORM_PLUGIN_PATH
// names, then "platforms" in each of its plugin folders; a plugin serves
// the names its metadata lists as keys, read without loading it.
BOOL WINAPI QxUiHasPlatform(LPCSTR name) {
  if (!name || !*name) return FALSE;
  const QString key = QString::fromUtf8(name);
  QStringList folders;
  if (const QString path = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !path.isEmpty()) folders << path;
  for (const QString& plugins : QCoreApplication::libraryPaths()) folders << plugins + QLatin1String("/platforms");
  for (const QString& folder : folders) {
    const QDir dir(folder);
    for (const QString& file : dir.entryList(QDir::Files)) {
      const QJsonObject meta = QPluginLoader(dir.absoluteFilePath(file)).metaData();
      for (const QJsonValue& k : meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray())
        if (k.toString().compare(key, Qt::CaseInsensitive) == 0) return TRUE;
    }
  }
  return FALSE;
}

int WINAPI QxUiScreenCount(LPSTR platform, int cch) {
  if (!qx::ui::EnsureApplication()) return -1;
  if (platform && cch > 0) std::snprintf(platform, static_cast<size_t>(cch), "%s", qUtf8Printable(QGuiApplication::platformName()));
  return static_cast<int>(QGuiApplication::screens().size());
}

void WINAPI QxUiProcessEvents(void) {
  if (!qx::ui::OnWindowThread()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  qx::ui::FlushDeletes();
}

}  // extern "C"
