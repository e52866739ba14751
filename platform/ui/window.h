// The window objects behind HWNDs, their classes and the handle table.
// Private to the window layer; the only place besides the other files of
// platform/ui/ that sees Qt.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/threads.h"
#include "kernel/time.h"
#include "ui/commctrl.h"

class QMenuBar;

namespace qx::ui {

// What a class's windows are made of in Qt and which procedure serves them.
enum class Kind {
  Generic,    // a registered class: a plain widget that paints through WM_PAINT
  Dialog,     // "#32770"
  Button,     // "Button": push, check, radio, group box
  Static,     // "Static"
  Edit,       // "Edit"
  ComboBox,   // "ComboBox"
  ListBox,    // "ListBox"
  ListView,   // "SysListView32"
  TreeView,   // "SysTreeView32"
  ToolBar,    // "ToolbarWindow32"
  StatusBar,  // "msctls_statusbar32"
  Progress,   // "msctls_progress32"
  Splitter,   // "QxSplitter": lays its children out side by side, dragged apart by the user
};

struct WindowClass {
  std::wstring name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::wstring menuName;
  Kind kind = Kind::Generic;
};

// The state a control class keeps beside its widget.
class ControlState {
 public:
  virtual ~ControlState() = default;
};

struct Window {
  HWND handle = nullptr;
  const WindowClass* cls = nullptr;
  DWORD thread = 0;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT_PTR id = 0;  // a child's id; a top-level window's menu is in `menu`
  std::wstring text;
  HWND parent = nullptr;  // the parent of a child, the owner of a top-level window
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;  // cbWndExtra bytes (a dialog's DWLP_ slots)
  HMENU menu = nullptr;
  HFONT font = nullptr;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  std::map<std::wstring, HANDLE> props;
  std::vector<HWND> children;  // in creation (z) order

  // The top-level window's outer widget, or the control itself.
  QPointer<QWidget> widget;
  // Where the window's client area is: children are placed here, client
  // coordinates are this widget's.
  QPointer<QWidget> client;
  QMenuBar* menuBar = nullptr;

  // Client size last reported by WM_SIZE, so Qt's resize events that only
  // repeat what SetWindowPos told are not sent twice.
  SIZE reportedSize{-1, -1};
  bool destroying = false;
  bool destroyed = false;
  bool modalDisabled = false;  // disabled as the owner of a modal loop: not greyed

  // Dialogs.
  bool dialogEnded = false;
  INT_PTR dialogResult = 0;
  int baseUnitX = 0;  // the dialog template font's units
  int baseUnitY = 0;
  HFONT ownedFont = nullptr;

  std::unique_ptr<ControlState> control;

  template <typename T>
  T* State() const {
    return static_cast<T*>(control.get());
  }
};

using WindowPtr = std::shared_ptr<Window>;

// ---- handle table ----
WindowPtr Find(HWND hwnd);
// The window for a call that must run on the window thread: sets the last
// error (invalid handle, other thread) and answers null otherwise.
WindowPtr FindOwn(HWND hwnd);
// The window a widget (or one of its inner widgets) stands for.
WindowPtr FromWidget(const QObject* widget);
void Bind(QWidget* widget, HWND hwnd);
// How many windows there are (not yet destroyed or still going).
size_t WindowCount();

// ---- classes ----
const WindowClass* FindClass(const std::wstring& name);
bool ClassNamesEqual(const std::wstring& a, const std::wstring& b);

// ---- the application and its thread ----
// Creates the toolkit's application on the calling thread the first time;
// false (with ERROR_INVALID_THREAD_ID) on any other thread afterwards.
bool EnsureApplication();
bool OnWindowThread();

// ---- messages ----
LRESULT Send(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam);
// Counts the messages the calling thread has sent to window procedures,
// leaving out the dispatch of a timer message itself: when it has not moved
// over a timer's handling, that handling has told no window anything.
unsigned long long SentMessageCount();
// WM_COMMAND with a notification code, and WM_NOTIFY, to the control's parent.
LRESULT NotifyParentCommand(const WindowPtr& control, UINT code);
LRESULT NotifyParent(const WindowPtr& control, NMHDR* header, UINT code);

// The input message being delivered from a toolkit event: DefWindowProc
// marks it when it reaches the default processing, which then lets the
// toolkit's own handling run.
struct Delivery {
  HWND hwnd;
  UINT msg;
  bool defaulted;
  Delivery* outer;
};
Delivery* CurrentDelivery();
// Sends an input message; true when it reached the default processing.
bool DeliverInput(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- geometry ----
QWidget* ParentClientWidget(const Window& w);
RECT WindowRectOf(const Window& w);  // in the parent's client coordinates, screen for top-level windows
SIZE ClientSizeOf(const Window& w);
void SendSizeIfChanged(const WindowPtr& w);
QPoint ClientOrigin(const Window& w);  // where the client area starts inside `widget`

// ---- controls ----
// Builds the class's widget for a new window (parent widget given) and its
// state; the class procedures serve its messages.
QWidget* CreateControlWidget(const WindowPtr& w, QWidget* parent);
WNDPROC ClassProcOf(Kind kind);
void ApplyText(const WindowPtr& w);   // the window text changed
void ApplyStyle(const WindowPtr& w);  // the style bits changed
void ApplyFont(const WindowPtr& w);   // WM_SETFONT changed the font
// A child was created or moved with this height (a combo box's template
// height is its dropped list's, the field keeping its own).
void ApplyPlacedHeight(const WindowPtr& w, int height);
// The widgets whose mouse events stand for the window's (the viewport of
// a scrolling control, the control itself otherwise).
std::vector<QWidget*> InputWidgets(const WindowPtr& w);
// Client coordinates of a point given in one of the input widgets.
QPoint ToClient(const Window& w, QWidget* from, QPoint p);
QPoint FromClient(const Window& w, QWidget* to, QPoint p);

// ---- text ----
QString ToQString(const std::wstring& text);
QString ToQString(LPCWSTR text, int length = -1);
std::wstring FromQString(const QString& text);
// WM_GETTEXT's answer: as much of the text as `max` characters hold with
// the closing NUL; the count copied.
LRESULT CopyTextOut(const std::wstring& text, WPARAM max, LPARAM buffer);
// A Win32 "&" label as plain text: "&&" is "&", a single "&" goes.
QString WithoutMnemonics(const QString& text);

// ---- dialogs ----
// The window thread's dialog that `hwnd` belongs to (itself or its nearest
// top-level "#32770" ancestor), or null.
HWND DialogOf(HWND hwnd);
// Runs a modal loop until `done` answers true; false when WM_QUIT came
// (it is posted again for the outer loop).
bool RunModalLoop(bool (*done)(void* context), void* context, HWND dialog);

// ---- menus ----
void SetWindowMenuBar(const WindowPtr& w, HMENU menu);
void DestroyWindowMenuBar(Window& w);

// ---- keyboard ----
// Hands a key message that went through the thread's queue back to the
// toolkit's own handling (DefWindowProc).
void ReplayKey(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// FSHIFT, FCONTROL and FALT as they were when the key message was made.
BYTE KeyModifiersOf(const MSG& msg);

// ---- GDI ----
HDC PaintDcFor(HWND hwnd);  // the DC of the WM_PAINT being delivered, or null

}  // namespace qx::ui
