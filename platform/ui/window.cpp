// The handle table, window classes, and the creation and destruction of
// windows with Windows' order of messages.
#include "window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <unordered_map>

#include "host.h"
#include "objects.h"

namespace qx::ui {
namespace {

// Maps each HWND value to its window. The lock guards the map and the counter only, not the fields
// of the windows. The map holds one shared reference to a window; a WindowPtr copied out by a
// lookup keeps the object alive after its entry is erased.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, WindowPtr> windows;
  // Values go up by 4 and are not handed out twice: the first window gets 0x10010, the second
  // 0x10014. A stale handle therefore finds nothing instead of a newer window.
  uintptr_t next = 0x10010;
};

// Allocated once and never deleted, so lookups still work while static destructors run at process
// exit.
HandleTable& Handles() {
  static auto* table = new HandleTable;
  return *table;
}

// Classes sit behind unique_ptr so that their addresses stay the same when the vector grows: each
// Window keeps a plain pointer to its class.
struct ClassTable {
  std::vector<std::unique_ptr<WindowClass>> classes;
};

ClassTable& Classes() {
  static auto* table = new ClassTable;
  return *table;
}

// The dynamic property under which Bind stores a window's handle on its widget, and from which
// FromWidget reads it back.
const char kHwndProperty[] = "qxHwnd";

void AddBuiltInClasses() {
  // Each lookup by name calls this first, and RegisterClassExW looks a name up before it adds a
  // class. The built-in names are therefore taken before a program can register one of them.
  static bool done = false;
  if (done) return;
  done = true;
  struct BuiltIn {
    const wchar_t* name;
    Kind kind;
    // Only dialogs have extra bytes here: three pointer-sized slots, 24 bytes where LONG_PTR has
    // 8, which GetWindowLongPtrW and SetWindowLongPtrW reach at byte offsets 0, 8 and 16.
    int wndExtra;
  } builtIns[] = {
      {L"#32770", Kind::Dialog, 3 * static_cast<int>(sizeof(LONG_PTR))},
      {L"Button", Kind::Button, 0},
      {L"Static", Kind::Static, 0},
      {L"Edit", Kind::Edit, 0},
      {L"ComboBox", Kind::ComboBox, 0},
      {L"ListBox", Kind::ListBox, 0},
      {WC_LISTVIEWW, Kind::ListView, 0},
      {WC_TREEVIEWW, Kind::TreeView, 0},
      {TOOLBARCLASSNAMEW, Kind::ToolBar, 0},
      {STATUSCLASSNAMEW, Kind::StatusBar, 0},
      {PROGRESS_CLASSW, Kind::Progress, 0},
      {L"QxSplitter", Kind::Splitter, 0},
  };
  for (const BuiltIn& b : builtIns) {
    auto c = std::make_unique<WindowClass>();
    c->name = b.name;
    c->kind = b.kind;
    c->style = CS_DBLCLKS;
    c->wndExtra = b.wndExtra;
    c->proc = b.kind == Kind::Dialog ? DefDlgProcW : ClassProcOf(b.kind);
    Classes().classes.push_back(std::move(c));
  }
}

// Scans in order of registration and ignores case. An unregistered class stays in the list with an
// empty name, so an empty name can match it; callers that must not get such a class have to test
// for that.
WindowClass* FindClassMutable(const std::wstring& name) {
  AddBuiltInClasses();
  for (auto& c : Classes().classes)
    if (ClassNamesEqual(c->name, name)) return c.get();
  return nullptr;
}

// Turns a name that may be an integer resource into text: the integer 32770 becomes "#32770",
// which is how the dialog class is listed. A null name becomes an empty string. The property
// functions build their keys with it too.
std::wstring ClassNameArg(LPCWSTR name) {
  if (!name) return {};
  if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
  return name;
}

// Assigns the handle and stores the window under one lock, so two threads can't draw the same
// value and no lookup sees an entry whose handle is still null.
HWND AddWindow(const WindowPtr& w) {
  auto& t = Handles();
  std::lock_guard<std::mutex> g(t.lock);
  const uintptr_t value = t.next;
  t.next += 4;
  w->handle = reinterpret_cast<HWND>(value);
  t.windows.emplace(value, w);
  return w->handle;
}

void RemoveWindow(HWND hwnd) {
  auto& t = Handles();
  std::lock_guard<std::mutex> g(t.lock);
  t.windows.erase(reinterpret_cast<uintptr_t>(hwnd));
}

bool NoWindows() {
  auto& t = Handles();
  std::lock_guard<std::mutex> g(t.lock);
  return t.windows.empty();
}

// The thread's CBT hooks: MFC attaches its window objects to new windows here.
struct Hook {
  HHOOK handle;
  int id;
  HOOKPROC proc;
};
// Per thread, so it needs no lock, and a hook sees only windows created or destroyed on its own
// thread. The counter below is shared by the threads and therefore atomic.
thread_local std::vector<Hook> t_hooks;
std::atomic<uintptr_t> g_nextHook{0x20010};

// Calls one hook: the newest with this id at an index below `from`. Older ones run only if that
// procedure calls CallNextHookEx, which passes its own index as the new bound. With three CBT
// hooks, `from` is 3 and index 2 runs; its CallNextHookEx passes 2 and index 1 runs. With none
// left the answer is 0, which lets the operation go ahead.
LRESULT CallHooks(size_t from, int id, int code, WPARAM wParam, LPARAM lParam) {
  // Newest first, as Windows calls a hook chain.
  for (size_t i = from; i-- > 0;) {
    if (i >= t_hooks.size() || t_hooks[i].id != id) continue;
    return t_hooks[i].proc(code, wParam, lParam);
  }
  return 0;
}

// Where a top-level window appears when the caller leaves it to us: three
// quarters of the screen, as Windows' default does.
QRect DefaultTopLevelGeometry(int x, int y, int cx, int cy) {
  // Used when there is no primary screen. On an area of this size a window with all defaults lands
  // at 128, 96 and measures 768 by 576.
  QRect screen(0, 0, 1024, 768);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->availableGeometry();
  // As in Windows, x alone decides for both coordinates and cx alone for both sizes: when x is
  // CW_USEDEFAULT, whatever y holds is ignored.
  const bool defaultPos = x == CW_USEDEFAULT;
  const bool defaultSize = cx == CW_USEDEFAULT;
  if (defaultPos) {
    x = screen.x() + screen.width() / 8;
    y = screen.y() + screen.height() / 8;
  }
  if (defaultSize) {
    cx = screen.width() * 3 / 4;
    cy = screen.height() * 3 / 4;
  }
  return QRect(x, y, std::max(cx, 1), std::max(cy, 1));
}

// Runs once the window is in the handle table and the CBT hook has let it pass, but before
// WM_NCCREATE, so the procedure finds `widget` and `client` set from its first creation message
// on. The sizes may be CW_USEDEFAULT.
QWidget* BuildWidgets(const WindowPtr& w, int x, int y, int cx, int cy) {
  const bool child = w->style & WS_CHILD;
  if (child) {
    QWidget* parentClient = ParentClientWidget(*w);
    QWidget* widget = CreateControlWidget(w, parentClient);
    w->widget = widget;
    // CreateControlWidget may already have chosen an inner widget as the client area; that choice
    // is kept. Otherwise the control is its own client area.
    if (!w->client) w->client = widget;
    // A child has no default placement: the marker becomes 0 for both values of the pair, so it is
    // not taken for a huge coordinate.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (cx == CW_USEDEFAULT) cx = cy = 0;
    // A parent that lays its children out decides their geometry itself, so the requested one is
    // left out there. Elsewhere a negative size is raised to 0.
    if (!IsLaidOutByParent(parentClient)) widget->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
    return widget;
  }
  // A top-level window: an outer widget that the window manager frames,
  // holding the menu bar and the client area.
  // An owned window is the owner's transient: it stays above it.
  WindowPtr owner = Find(w->parent);
  // The owner's outer widget becomes the Qt parent of the new one, and Qt deletes children with
  // their parent. DestroyWindow therefore ends owned windows before their owner.
  QWidget* ownerWidget = owner && owner->widget ? owner->widget->window() : nullptr;
  auto* outer = new QWidget(ownerWidget, TopLevelFlags(w->style, w->exStyle, ownerWidget != nullptr));
  auto* layout = new QVBoxLayout(outer);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  w->widget = outer;
  Bind(outer, w->handle);  // the toolkit's active window is this one
  WatchClose(outer);
  QWidget* client = CreateControlWidget(w, outer);
  // With a stretch of 1 the client takes all the height that a menu bar in the same layout leaves.
  layout->addWidget(client, 1);
  w->client = client;
  outer->setGeometry(DefaultTopLevelGeometry(x, y, cx, cy));
  return outer;
}

}  // namespace

// The sizes are compared first, which also keeps std::equal from reading past the end of the
// shorter string. Case is folded one character at a time, so "BUTTON" equals "Button".
bool ClassNamesEqual(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); });
}

const WindowClass* FindClass(const std::wstring& name) { return FindClassMutable(name); }

size_t WindowCount() {
  auto& t = Handles();
  std::lock_guard<std::mutex> g(t.lock);
  return t.windows.size();
}

// Can be called from any thread. The lock is released before the caller uses the result, so the
// window may be destroyed in the meantime: the pointer stays valid, but `destroyed` has to be
// checked where that matters.
WindowPtr Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& t = Handles();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == t.windows.end() ? nullptr : it->second;
}

// A Window's fields have no lock of their own, so calls that change a window, such as SetPropW and
// SetParent, come through here and are refused on a foreign thread.
WindowPtr FindOwn(HWND hwnd) {
  WindowPtr w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return nullptr;
  }
  return w;
}

// Stores the handle rather than a pointer to the window, so a widget that outlives its window
// resolves to null through Find instead of to freed memory.
void Bind(QWidget* widget, HWND hwnd) {
  widget->setProperty(kHwndProperty, QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<uintptr_t>(hwnd))));
}

// Climbs from an inner widget, such as a scroll area's viewport, to the nearest one that carries a
// handle. The first handle met decides, even if its window is gone and the answer is null.
WindowPtr FromWidget(const QObject* object) {
  for (const QObject* o = object; o; o = o->parent()) {
    const QVariant v = o->property(kHwndProperty);
    if (v.isValid()) return Find(reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong())));
    // Tested after the property, so a bound top-level widget is still recognised, while an unbound
    // popup does not pass for the window whose widget is its Qt parent.
    if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) return nullptr;  // a popup of its own
  }
  return nullptr;
}

// Starts at the newest hook. A nonzero answer is a veto: CreateWindowExW then gives the new window
// up, and DestroyWindow leaves the window as it is.
LRESULT CallCbtHooks(int code, WPARAM wParam, LPARAM lParam) {
  return CallHooks(t_hooks.size(), WH_CBT, code, wParam, lParam);
}

void FinishDestroy(const WindowPtr& w);

}  // namespace qx::ui

using namespace qx::ui;

extern "C" {

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  // A cbSize of 0 is accepted; any other value must be the exact size of the structure.
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || (wc->cbSize && wc->cbSize != sizeof(WNDCLASSEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring name = ClassNameArg(wc->lpszClassName);
  // The lookup takes no account of the instance and includes the built-in classes, so a name can
  // be registered once per process until UnregisterClassW frees it.
  if (FindClassMutable(name)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_unique<WindowClass>();
  c->name = name;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  // CreateWindowExW converts this to size_t to size the extra bytes, where a negative count would
  // turn into an enormous one.
  c->wndExtra = std::max(wc->cbWndExtra, 0);
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->iconSmall = wc->hIconSm;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  // An integer resource is not a pointer to text and must not be read as a string.
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menuName = wc->lpszMenuName;
  Classes().classes.push_back(std::move(c));
  // The number comes from the length of the list, which never shrinks because unregistering only
  // clears a name. After the 12 built-in classes the first registered one gets 0xC00D.
  return static_cast<ATOM>(0xC000 + Classes().classes.size());
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Filled by position: the extended structure adds its size in front and the small icon, null
  // here, at the end.
  WNDCLASSEXW ex{sizeof ex,        wc->style,         wc->lpfnWndProc,  wc->cbClsExtra,
                 wc->cbWndExtra,   wc->hInstance,     wc->hIcon,        wc->hCursor,
                 wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  const std::wstring name = ClassNameArg(lpClassName);
  auto& list = Classes().classes;
  // Only generic classes qualify, so the built-in controls and the dialog class can't be removed.
  // The cleared name is free to be registered again.
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const auto& c) { return c->kind == Kind::Generic && ClassNamesEqual(c->name, name); });
  if (it == list.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Windows of the class keep their pointer to it: the class stays allocated, unnamed.
  (*it)->name.clear();
  return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE, LPCWSTR lpszClass, LPWNDCLASSEXW wc) {
  const WindowClass* c = lpszClass ? FindClassMutable(ClassNameArg(lpszClass)) : nullptr;
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  wc->cbSize = sizeof *wc;
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->clsExtra;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  wc->lpszMenuName = nullptr;
  // Points into the class entry, not to a copy. A caller that needs the name beyond the class's
  // unregistration has to copy it.
  wc->lpszClassName = c->name.c_str();
  wc->hIconSm = c->iconSmall;
  return TRUE;
}

BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW wc) {
  WNDCLASSEXW ex{};
  if (!wc || !GetClassInfoExW(hInstance, lpClassName, &ex)) return FALSE;
  *wc = WNDCLASSW{ex.style,   ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,    ex.hInstance,
                  ex.hIcon,   ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
  return TRUE;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  WindowPtr w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!lpClassName || nMaxCount <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::wstring& name = w->cls->name;
  // nMaxCount includes the closing NUL, which copy() does not write: "Button" with room for 4
  // gives "But" and the answer 3.
  const size_t n = std::min(name.size(), static_cast<size_t>(nMaxCount - 1));
  name.copy(lpClassName, n);
  lpClassName[n] = 0;
  return static_cast<int>(n);
}

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
  // The order below matters: table entry, CBT hook, widgets, WM_NCCREATE, WM_CREATE, size, show.
  // Hooks and procedures run the program's code, which may destroy the window at once; the local
  // WindowPtr keeps the object alive so that `destroyed` can be read after each send.
  if (!EnsureApplication()) return nullptr;
  const std::wstring className = ClassNameArg(lpClassName);
  const WindowClass* cls = FindClass(className);
  // A null class name arrives here as an empty string, which can match an unregistered class; the
  // second test turns that down.
  if (!cls || cls->name.empty()) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  WindowPtr parent;
  if (hWndParent && hWndParent != HWND_MESSAGE) {
    // The parent or owner must belong to the calling thread, and a window that is on its way out
    // accepts no new ones. HWND_MESSAGE is not a table entry and counts as no parent.
    parent = FindOwn(hWndParent);
    if (!parent || parent->destroying) return nullptr;
  }
  if ((dwStyle & WS_CHILD) && !parent) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }

  auto w = std::make_shared<Window>();
  w->cls = cls;
  w->thread = GetCurrentThreadId();
  w->instance = hInstance;
  w->style = dwStyle & ~WS_VISIBLE;  // set by showing it, after WM_CREATE
  w->exStyle = dwExStyle;
  w->proc = cls->proc;
  w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
  w->text = lpWindowName ? lpWindowName : L"";
  if (dwStyle & WS_CHILD) {
    // The hMenu argument has two meanings: a child's numeric id, or the menu of a top-level
    // window.
    w->id = reinterpret_cast<UINT_PTR>(hMenu);
    w->parent = parent->handle;
  } else {
    w->menu = hMenu;
    // A top-level window is owned by the top-level window of the one given.
    if (parent) w->parent = GetAncestor(parent->handle, GA_ROOT);
  }
  // Entered before any hook or message goes out, because their receivers look the window up by
  // this handle.
  const HWND hwnd = AddWindow(w);
  // Only children are listed with their parent. Owned windows are not: DestroyWindow finds them by
  // going through the whole table.
  if (WindowPtr p = Find(w->parent); p && (dwStyle & WS_CHILD)) p->children.push_back(hwnd);

  // The structure lists height, width, y and x in the reverse of the argument order. It carries
  // the style as requested, with WS_VISIBLE still in it, and lives on this stack frame, so
  // receivers may use the pointer only during the call.
  CREATESTRUCTW cs{lpParam,  hInstance,       hMenu,           hWndParent,        nHeight, nWidth,
                   Y,        X,               static_cast<LONG>(dwStyle), lpWindowName, lpClassName,
                   dwExStyle};
  CBT_CREATEWNDW cbt{&cs, HWND_TOP};
  // At this point there are no widgets and no creation message has been sent, so FinishDestroy
  // only takes back the bookkeeping and sends no WM_NCDESTROY.
  if (CallCbtHooks(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt))) {
    FinishDestroy(w);
    return nullptr;
  }
  BuildWidgets(w, X, Y, nWidth, nHeight);
  ApplyText(w);
  if (w->menu) SetWindowMenuBar(w, w->menu);
  if (dwStyle & WS_DISABLED) w->widget->setEnabled(false);

  // The window ends here if the procedure answers 0 or has destroyed it itself; in the second case
  // it must not be destroyed again.
  if (!Send(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || w->destroyed) {
    if (!w->destroyed) DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (Send(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || w->destroyed) {
    if (!w->destroyed) DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Sent after WM_CREATE, so a procedure that makes its children there already has them when it is
  // told the size.
  SendSizeIfChanged(w);
  if (w->destroyed) return nullptr;
  if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, (dwStyle & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  // Showing the window can run program code as well, so the handle is handed out only if the
  // window still exists.
  return w->destroyed ? nullptr : hwnd;
}

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  if (idHook != WH_CBT || !lpfn || (dwThreadId && dwThreadId != GetCurrentThreadId())) {
    SetLastError(ERROR_INVALID_PARAMETER);  // only the calling thread's CBT hook exists here
    return nullptr;
  }
  // Handles rise by 4 across all threads, so one from another thread matches nothing in this
  // thread's list. New hooks go to the end, which makes the index their age.
  HHOOK handle = reinterpret_cast<HHOOK>(g_nextHook.fetch_add(4));
  t_hooks.push_back(Hook{handle, idHook, lpfn});
  return handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  auto it = std::find_if(t_hooks.begin(), t_hooks.end(), [hhk](const Hook& h) { return h.handle == hhk; });
  if (it == t_hooks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_hooks.erase(it);
  return TRUE;
}

// The position of the calling hook is the exclusive upper bound for the search, so only older
// hooks can follow. An unknown handle ends the chain with 0.
LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  auto it = std::find_if(t_hooks.begin(), t_hooks.end(), [hhk](const Hook& h) { return h.handle == hhk; });
  if (it == t_hooks.end()) return 0;
  return CallHooks(static_cast<size_t>(it - t_hooks.begin()), it->id, nCode, wParam, lParam);
}

}  // extern "C"

namespace qx::ui {
namespace {

// Goes from the top down, the reverse of WM_NCDESTROY: for a parent P with a child C, WM_DESTROY
// reaches P and then C, and FinishDestroy later sends WM_NCDESTROY to C and then P.
void SendDestroyMessages(const WindowPtr& w) {
  Send(w, WM_DESTROY, 0, 0);
  // A copy, because a handler may destroy a child and so change the list during the loop.
  const std::vector<HWND> children = w->children;
  for (HWND c : children)
    if (WindowPtr child = Find(c); child && !child->destroyed) {
      // Set before the child hears of it, so a DestroyWindow on the child from a handler returns
      // at once and FinishDestroy ends it in its turn.
      child->destroying = true;
      SendDestroyMessages(child);
    }
}

}  // namespace

// The end of a window and its children: WM_NCDESTROY children first, then
// the handle, the queue's messages and timers, and the widgets go.
void FinishDestroy(const WindowPtr& w) {
  // Also reached without DestroyWindow, when a hook refuses a new window. The children read this
  // flag below to tell whether their widget goes with the parent's.
  w->destroying = true;
  // A copy, because each child erases itself from this list as it finishes.
  const std::vector<HWND> children = w->children;
  for (HWND c : children)
    if (WindowPtr child = Find(c); child && !child->destroyed) FinishDestroy(child);
  if (w->widget) Send(w, WM_NCDESTROY, 0, 0);
  // Set only after WM_NCDESTROY, the last message to the procedure from here. Callers further up
  // the stack that still hold the window, such as CreateWindowExW, learn from it that the window
  // is gone.
  w->destroyed = true;
  qx::RemoveWindowMessages(w->thread, w->handle);
  if (WindowPtr p = Find(w->parent); p && (w->style & WS_CHILD)) std::erase(p->children, w->handle);
  DestroyWindowMenuBar(*w);
  // A top-level window owns its menu and takes it along.
  if (w->menu && !(w->style & WS_CHILD)) DestroyMenu(w->menu);
  if (w->ownedFont) DeleteObject(w->ownedFont);
  if (QWidget* widget = w->widget) {
    // The toolkit may still lay out the hidden widget until it goes (a view
    // asks its model, which reads the control's state): the state goes with
    // the widget.
    if (ControlState* state = w->control.release())
      QObject::connect(widget, &QObject::destroyed, [state] { delete state; });
    // The widget may be inside one of its own event handlers: it goes once
    // control is back in the loop.
    widget->hide();
    // The widget lives on until the loop deletes it; without the property FromWidget no longer
    // takes it for this window.
    widget->setProperty(kHwndProperty, QVariant());
    WindowPtr parent = Find(w->parent);
    // Qt deletes a child widget with its parent, so only the topmost widget of the tree is
    // scheduled for deletion. The parent can still be found here because children finish before it
    // leaves the table.
    const bool goesWithParent = (w->style & WS_CHILD) && parent && parent->destroying;
    if (!goesWithParent) widget->deleteLater();
  } else {
    w->control.reset();
  }
  // Drops the table's reference. The Window itself is freed when the last WindowPtr held by a
  // caller goes.
  RemoveWindow(w->handle);
  // With no window left, the toolkit's pixmap cache lets its pixmaps go and
  // stops its flush timer: the cache is a global, which the process's exit
  // may destroy on another thread than the one its timer belongs to.
  if (NoWindows()) QPixmapCache::clear();
}

}  // namespace qx::ui

extern "C" {

BOOL WINAPI DestroyWindow(HWND hWnd) {
  WindowPtr w = FindOwn(hWnd);
  if (!w) return FALSE;
  // A handler that destroys the window again during its own destruction gets success, and no
  // message is sent twice.
  if (w->destroying) return TRUE;
  // Asked before any state changes, so a refusal leaves the window and those it owns untouched.
  if (CallCbtHooks(HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hWnd), 0)) return FALSE;
  w->destroying = true;
  // The windows it owns go first, as on Windows.
  std::vector<HWND> owned;
  {
    // The owned windows are only collected under the lock. DestroyWindow takes the same mutex,
    // which is not recursive, so calling it inside this block would deadlock.
    auto& t = Handles();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto& [value, other] : t.windows)
      if (!(other->style & WS_CHILD) && other->parent == hWnd && !other->destroying) owned.push_back(other->handle);
  }
  // Each of these calls does the same for the windows that one owns, so a chain of owners ends
  // from its far end.
  for (HWND o : owned) DestroyWindow(o);
  if (w->widget && w->widget->isVisible()) {
    w->style &= ~WS_VISIBLE;
    w->widget->hide();
  }
  SendDestroyMessages(w);
  FinishDestroy(w);
  return TRUE;
}

// A window that is being destroyed still counts as one until its WM_NCDESTROY has been handled.
BOOL WINAPI IsWindow(HWND hWnd) {
  WindowPtr w = Find(hWnd);
  return w && !w->destroyed ? TRUE : FALSE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  WindowPtr w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (lpdwProcessId) *lpdwProcessId = GetCurrentProcessId();
  return w->thread;
}

HWND WINAPI GetParent(HWND hWnd) {
  WindowPtr w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A child's parent, or a popup's owner; an overlapped window has none.
  if ((w->style & WS_CHILD) || (w->style & WS_POPUP)) return w->parent;
  return nullptr;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
  WindowPtr w = Find(hwnd);
  if (!w) return nullptr;
  switch (gaFlags) {
    case GA_PARENT: return (w->style & WS_CHILD) ? w->parent : nullptr;
    // A top-level window is its own root. The answer is null if a parent on the way up is no
    // longer in the table.
    case GA_ROOT:
      while (w && (w->style & WS_CHILD)) w = Find(w->parent);
      return w ? w->handle : nullptr;
    // Takes turns between root and owner until a root has no owner. For a button in a dialog owned
    // by a main window, GA_ROOT gives the dialog and GA_ROOTOWNER the main window.
    case GA_ROOTOWNER: {
      HWND h = GetAncestor(hwnd, GA_ROOT);
      while (WindowPtr o = Find(h)) {
        if (!o->parent) break;
        h = GetAncestor(o->parent, GA_ROOT);
      }
      return h;
    }
    default: return nullptr;
  }
}

// True at any depth below the parent. The climb stops at the first top-level window, so an owned
// window is not a child of its owner, and no window is its own child.
BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  WindowPtr w = Find(hWnd);
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == hWndParent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent) {
  WindowPtr w = FindOwn(hWndChild);
  WindowPtr p = hWndNewParent ? FindOwn(hWndNewParent) : nullptr;
  if (!w || (hWndNewParent && !p)) return nullptr;
  const HWND old = w->parent;
  // Has to use the old parent, so the entry is taken out before `parent` is overwritten.
  if (WindowPtr o = Find(old); o && (w->style & WS_CHILD)) std::erase(o->children, hWndChild);
  w->parent = hWndNewParent;
  if (p && (w->style & WS_CHILD)) {
    p->children.push_back(hWndChild);
    // Qt's setParent hides the widget and moves it to 0, 0 in the new parent, so the geometry is
    // saved first and put back, and a visible window is shown again.
    const QRect g = w->widget->geometry();
    w->widget->setParent(p->client);
    w->widget->setGeometry(g);
    if (w->style & WS_VISIBLE) w->widget->show();
  }
  // Null means failure here, so a window that had no parent answers with the desktop's handle.
  return old ? old : GetDesktopWindow();
}

// 0x1000C, one step below the first handle AddWindow gives out: no window ever gets it, and Find
// answers null for it.
HWND WINAPI GetDesktopWindow(void) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010 - 4)); }

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  WindowPtr w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (uCmd == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->parent;
  if (!(w->style & WS_CHILD)) return nullptr;  // siblings of top-level windows are not kept
  WindowPtr p = Find(w->parent);
  if (!p) return nullptr;
  auto& s = p->children;
  // Siblings stand in creation order. With A, B and C, the next after B is C, and there is none
  // before A or after C.
  auto it = std::find(s.begin(), s.end(), hWnd);
  if (it == s.end()) return nullptr;
  switch (uCmd) {
    case GW_HWNDFIRST: return s.front();
    case GW_HWNDLAST: return s.back();
    case GW_HWNDNEXT: return std::next(it) == s.end() ? nullptr : *std::next(it);
    case GW_HWNDPREV: return it == s.begin() ? nullptr : *std::prev(it);
    default: return nullptr;
  }
}

HWND WINAPI GetTopWindow(HWND hWnd) { return hWnd ? GetWindow(hWnd, GW_CHILD) : nullptr; }

// Walks depth first, each child before its own descendants. A FALSE from the callback is passed up
// through the recursion and ends the whole walk.
BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  WindowPtr w = Find(hWndParent);
  if (!w || !lpEnumFunc) return FALSE;
  const std::vector<HWND> children = w->children;
  for (HWND c : children) {
    // An earlier callback may have destroyed this window after the list was copied.
    if (!IsWindow(c)) continue;
    if (!lpEnumFunc(c, lParam)) return FALSE;
    if (!EnumChildWindows(c, lpEnumFunc, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam) {
  if (!lpfn) return FALSE;
  std::vector<std::pair<uintptr_t, HWND>> topLevel;
  {
    // The callbacks run after the lock is released, since they may look up, create or destroy
    // windows, which takes it again.
    auto& t = Handles();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto& [value, w] : t.windows)
      if (!(w->style & WS_CHILD) && w->thread == dwThreadId && !w->destroyed) topLevel.emplace_back(value, w->handle);
  }
  // The map has no order of its own, but handle values rise with each creation, so the highest
  // value is the newest window.
  std::sort(topLevel.begin(), topLevel.end(), [](auto& a, auto& b) { return a.first > b.first; });  // newest first
  for (auto& [value, h] : topLevel)
    if (IsWindow(h) && !lpfn(h, lParam)) return FALSE;
  return TRUE;
}

HWND WINAPI FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
  std::vector<HWND> candidates;
  // With a parent the candidates are its direct children in creation order; without one they are
  // the calling thread's top-level windows, newest first.
  if (hWndParent) {
    WindowPtr p = Find(hWndParent);
    if (!p) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    candidates = p->children;
  } else {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM list) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&candidates));
  }
  auto it = candidates.begin();
  // The search resumes behind this window. If it is not among the candidates, the iterator is at
  // the end and nothing is found.
  if (hWndChildAfter) {
    it = std::find(candidates.begin(), candidates.end(), hWndChildAfter);
    if (it != candidates.end()) ++it;
  }
  const std::wstring cls = ClassNameArg(lpszClass);
  for (; it != candidates.end(); ++it) {
    WindowPtr w = Find(*it);
    if (!w || w->destroyed) continue;
    // A null class or title matches everything. Class names ignore case; the title must equal the
    // stored text exactly, and no message is sent to ask for it.
    if (lpszClass && !ClassNamesEqual(w->cls->name, cls)) continue;
    if (lpszWindow && w->text != lpszWindow) continue;
    return w->handle;
  }
  return nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  return FindWindowExW(nullptr, nullptr, lpClassName, lpWindowName);
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
  WindowPtr w = Find(hWnd);
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  WindowPtr w = Find(hDlg);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND c : w->children) {
    WindowPtr child = Find(c);
    // Looks at direct children only, and the first created wins when ids repeat. Ids are stored
    // pointer-wide but compared as int, so -1 matches whether or not it was sign-extended.
    if (child && !child->destroyed && static_cast<int>(child->id) == nIDDlgItem) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  WindowPtr w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_ID: return (w->style & WS_CHILD) ? static_cast<LONG_PTR>(w->id) : reinterpret_cast<LONG_PTR>(w->menu);
    // Going through LONG keeps the sign of the 32-bit value: a style with WS_POPUP, the top bit,
    // comes out negative in a 64-bit result too.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    default: break;
  }
  // Indexes from 0 up are byte offsets into the extra bytes, and the whole slot must fit. With 24
  // bytes and 8-byte slots, 16 is the last valid offset. A negative index must be caught before
  // the conversion to size_t.
  if (nIndex < 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(1413);  // ERROR_INVALID_INDEX
    return 0;
  }
  LONG_PTR value;
  // Copied byte by byte because the offset need not be aligned for a LONG_PTR.
  std::memcpy(&value, w->extra.data() + nIndex, sizeof value);
  return value;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  WindowPtr w = FindOwn(hWnd);
  if (!w) return 0;
  // The getter also reports the error for a bad index; the check after the switch then keeps the
  // write from happening.
  const LONG_PTR old = GetWindowLongPtrW(hWnd, nIndex);
  switch (nIndex) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(dwNewLong); return old;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(dwNewLong); return old;
    case GWLP_HWNDPARENT: w->parent = reinterpret_cast<HWND>(dwNewLong); return old;
    case GWLP_ID: w->id = static_cast<UINT_PTR>(dwNewLong); return old;
    case GWLP_USERDATA: w->userData = dwNewLong; return old;
    case GWL_STYLE:
      w->style = static_cast<DWORD>(dwNewLong);
      // The stored bits alone don't change the widget, so the new style is carried over to it.
      ApplyStyle(w);
      return old;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(dwNewLong); return old;
    default: break;
  }
  if (nIndex < 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(1413);
    return 0;
  }
  std::memcpy(w->extra.data() + nIndex, &dwNewLong, sizeof dwNewLong);
  return old;
}

// Cuts the value to 32 bits, which is enough for styles; a pointer in a 64-bit process needs the
// LONG_PTR form.
LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }
LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  WindowPtr w = FindOwn(hWnd);
  if (!w) return FALSE;
  // Goes through the procedure, so a subclassed window sees the change and its answer decides the
  // result. Null text is sent as an empty string.
  return Send(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : L"")) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  // Terminated up front, so the caller has an empty string if the window doesn't exist.
  lpString[0] = 0;
  WindowPtr w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->thread != GetCurrentThreadId()) {  // another thread reads the stored text, as on Windows
    // The limit includes the NUL: "Hello" with room for 4 gives "Hel" and the answer 3.
    const size_t n = std::min(w->text.size(), static_cast<size_t>(nMaxCount - 1));
    w->text.copy(lpString, n);
    lpString[n] = 0;
    return static_cast<int>(n);
  }
  return static_cast<int>(Send(w, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
  WindowPtr w = Find(hWnd);
  if (!w) return 0;
  // As in GetWindowTextW, another thread gets the stored text's length without a message, while
  // the window's own thread asks the procedure.
  if (w->thread != GetCurrentThreadId()) return static_cast<int>(w->text.size());
  return static_cast<int>(Send(w, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !lpString) return FALSE;
  // Setting a name again replaces its handle. The window stores the value only and its destruction
  // does not free what it refers to: that remains the caller's task.
  w->props[ClassNameArg(lpString)] = hData;
  return TRUE;
}

HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString) {
  WindowPtr w = Find(hWnd);
  if (!w || !lpString) return nullptr;
  auto it = w->props.find(ClassNameArg(lpString));
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !lpString) return nullptr;
  auto it = w->props.find(ClassNameArg(lpString));
  if (it == w->props.end()) return nullptr;
  // Handed back so that the caller can free what it had attached.
  HANDLE h = it->second;
  w->props.erase(it);
  return h;
}

}  // extern "C"
