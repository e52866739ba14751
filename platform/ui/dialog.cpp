// Dialogs from templates at the dialog-unit scale of the template's font,
// modal loops that keep timers and posted messages running, the dialog
// manager's keys, and message boxes built as dialogs.
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <cstdio>

#include "gdi.h"
#include "kernel/utf.h"
#include "rc_text.h"
#include "window.h"

namespace qx::ui {
namespace {

// Builds dialogs from templates and runs them. A template is parsed, measured in the units of its
// font, made into a window with its controls, and announced to the dialog procedure with
// WM_INITDIALOG. A modeless dialog is then handed back, while a modal one runs in a nested message
// loop until EndDialog marks the window's record. Messages arrive at DefDlgProcW, which asks the
// procedure kept in the window's extra bytes first and supplies defaults for what it leaves.
// Message boxes need no template but share the same class, modal loop and key handling.
const wchar_t kDialogClass[] = L"#32770";

// The pixels that 4 horizontal and 8 vertical dialog units take, hence the divisors 4 and 8
// wherever a template measure is converted.
struct BaseUnits {
  int x;
  int y;
};

// The average width of the 52 letters, rounded to the nearest pixel: a total of 338 gives 338 / 26
// = 13, then (13 + 1) / 2 = 7 for an average of 6.5. Both units are at least 1, because
// MapDialogRect reads a zero as a window without units.
BaseUnits UnitsOf(const QFont& font) {
  const QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnits{std::max((width / 26 + 1) / 2, 1), std::max(fm.height(), 1)};
}

// Rounds to the nearest integer with halves going away from zero, so positions left of or above
// the origin mirror the positive ones: 7 * 6 / 4 is 11 and -7 * 6 / 4 is -11. The product is
// 64-bit and cannot overflow. The denominator must be positive.
int MulDiv(int value, int numerator, int denominator) {
  const long long v = static_cast<long long>(value) * numerator;
  return static_cast<int>(v >= 0 ? (v + denominator / 2) / denominator : -((-v + denominator / 2) / denominator));
}

// A missing resource fails without a message here, while a resource that cannot be read or parsed
// is reported on stderr and sets ERROR_INVALID_DATA.
bool LoadTemplate(HINSTANCE instance, LPCWSTR name, DialogTemplate* out) {
  HRSRC info = FindResourceW(instance, name, RT_DIALOG);
  if (!info) return false;
  const auto* data = static_cast<const char*>(LockResource(LoadResource(instance, info)));
  std::string error;
  if (!data || !ParseDialogTemplate(std::string_view(data, SizeofResource(instance, info)), out, &error)) {
    // The name may be an integer id carried in the pointer, which must not be read as a string.
    const std::string which =
        IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : WideToUtf8(name);
    std::fprintf(stderr, "dialog template %s: %s\n", which.c_str(), error.c_str());
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

// Where a top-level dialog goes: centred on its owner (or the screen) for
// DS_CENTER, else at its template position in the owner's client area.
QPoint DialogPosition(const DialogTemplate& t, HWND owner, QSize size, BaseUnits units) {
  // Stands in for the screen when Qt reports none.
  QRect around(0, 0, 1024, 768);
  if (QScreen* s = QGuiApplication::primaryScreen()) around = s->availableGeometry();
  WindowPtr o = Find(owner);
  if (o && o->widget && o->widget->isVisible()) around = QRect(o->widget->mapToGlobal(QPoint(0, 0)), o->widget->size());
  // Without an owner the template's position is not used, even when DS_CENTER is absent. A 200 by
  // 100 dialog on a screen of 1024 by 768 at the origin lands at 411, 333.
  if (t.style & DS_CENTER || !o) return around.center() - QPoint(size.width() / 2, size.height() / 2);
  POINT origin{0, 0};
  ClientToScreen(owner, &origin);
  return QPoint(origin.x + MulDiv(t.x, units.x, 4), origin.y + MulDiv(t.y, units.y, 8));
}

// The order matters: the font gives the units, the units give every size, and the controls must
// exist before WM_INITDIALOG, whose handler may look them up. Returns null when the window or a
// required control cannot be made, and also when the dialog is destroyed along the way.
HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param) {
  QFont font = DefaultGuiFont();
  if (t.style & DS_SETFONT) {
    font = QFont(FamilyFor(ToQString(t.fontFace)));
    font.setPointSize(t.fontSize);
    if (t.fontWeight >= FW_BOLD) font.setBold(true);
    font.setItalic(t.fontItalic);
  }
  const BaseUnits units = UnitsOf(font);
  const QSize size(MulDiv(t.cx, units.x, 4), MulDiv(t.cy, units.y, 8));
  const bool child = t.style & WS_CHILD;
  // A child dialog is placed relative to its parent; a top-level one gets screen coordinates
  // instead.
  QPoint at(MulDiv(t.x, units.x, 4), MulDiv(t.y, units.y, 8));
  if (!child) at = DialogPosition(t, parent ? GetAncestor(parent, GA_ROOT) : nullptr, size, units);
  const std::wstring cls = t.className.empty() ? kDialogClass : t.className;
  // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
  // WM_INITDIALOG has run. The callers show it afterwards.
  HWND hDlg = CreateWindowExW(t.exStyle, cls.c_str(), t.caption.c_str(), t.style & ~WS_VISIBLE, at.x(), at.y(),
                              size.width(), size.height(), parent, nullptr, instance, nullptr);
  WindowPtr w = Find(hDlg);
  if (!w) return nullptr;
  w->baseUnitX = units.x;
  w->baseUnitY = units.y;
  // One font handle serves the dialog and all its controls, and the record keeps it as the
  // dialog's own.
  const HFONT hfont = AddFont(font);
  w->ownedFont = hfont;
  // A template may name its own class, and one registered with too few extra bytes has no slot for
  // the procedure. With 8-byte pointers the three slots need 24 bytes. DefDlgProcW makes the same
  // test before reading.
  if (w->extra.size() >= static_cast<size_t>(DWLP_USER) + sizeof(LONG_PTR))
    SetWindowLongPtrW(hDlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  SendMessageW(hDlg, WM_SETFONT, reinterpret_cast<WPARAM>(hfont), FALSE);

  HWND firstTab = nullptr;
  for (const DialogItemTemplate& item : t.items) {
    const int x = MulDiv(item.x, units.x, 4), y = MulDiv(item.y, units.y, 8);
    const int cx = MulDiv(item.cx, units.x, 4), cy = MulDiv(item.cy, units.y, 8);
    HWND control = CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                                   x, y, cx, cy, hDlg, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)),
                                   instance, nullptr);
    // Creating a control can send messages to the dialog, whose procedure may destroy it. Nothing
    // is left to clean up then.
    if (!IsWindow(hDlg)) return nullptr;
    if (!control) {
      // DS_NOFAILCREATE leaves out the control that failed and goes on; otherwise one failure
      // takes the whole dialog down.
      if (t.style & DS_NOFAILCREATE) continue;
      DestroyWindow(hDlg);
      return nullptr;
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(hfont), FALSE);
    if (!firstTab && (item.style & WS_TABSTOP) && !(item.style & WS_DISABLED)) firstTab = control;
  }
  // The first enabled tab stop is offered as the focus. A nonzero answer accepts it; zero leaves
  // the focus as the procedure set it.
  const LRESULT focus = SendMessageW(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param);
  if (!IsWindow(hDlg)) return nullptr;
  // Checked again because the WM_INITDIALOG handler may have destroyed the control.
  if (focus && firstTab && IsWindow(firstTab)) SetFocus(firstTab);
  return hDlg;
}

// The context is the dialog's handle itself, looked up anew on each turn, so a window that
// vanished without EndDialog also ends the loop.
bool DialogEnded(void* context) {
  WindowPtr w = Find(static_cast<HWND>(context));
  return !w || w->destroyed || w->dialogEnded;
}

// Shows a created dialog modally over its owner and runs its loop.
INT_PTR RunDialog(HWND hDlg, HWND parent) {
  WindowPtr w = Find(hDlg);
  if (!w) return -1;
  const HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  WindowPtr o = Find(owner);
  // Only an owner that was enabled is disabled here and enabled again later. With nested dialogs
  // over one owner, the inner one therefore leaves it disabled for the outer one.
  const bool disableOwner = o && IsWindowEnabled(owner);
  if (disableOwner) {
    o->modalDisabled = true;
    EnableWindow(owner, FALSE);
  }
  // The window that was active gets the activation back at the end, as the
  // window manager gives it on Windows (an owner is always given it).
  const HWND before = GetActiveWindow();
  if (w->widget) w->widget->setWindowModality(Qt::ApplicationModal);
  // EndDialog may already have been called from WM_INITDIALOG. The dialog is then not shown, the
  // loop stops before fetching a message, and the result is still returned.
  if (!w->dialogEnded) ShowWindow(hDlg, SW_SHOW);
  // The loop also stops on WM_QUIT. Its answer is not needed, since the owner has to be restored
  // and the dialog destroyed either way.
  RunModalLoop(DialogEnded, hDlg, hDlg);
  // Read from the record held since before the loop, not from a new lookup, because the window may
  // be gone by now.
  const INT_PTR result = w->dialogResult;
  if (disableOwner && o && !o->destroyed) {
    // The owner is enabled while the dialog still exists, because a disabled window cannot take
    // the activation when the dialog goes.
    EnableWindow(owner, TRUE);
    o->modalDisabled = false;
    if (o->widget) o->widget->activateWindow();
  } else if (before && before != hDlg && IsWindowVisible(before)) {
    SetActiveWindow(before);
  }
  // EndDialog only hides the window, so its destruction falls to this line, unless the dialog was
  // destroyed while the loop ran.
  if (IsWindow(hDlg)) DestroyWindow(hDlg);
  return result;
}

// Looks in three places in turn: the id set with DM_SETDEFID, the first child with the default
// button style, and the control with id IDOK. The result may be null.
HWND DefaultButton(HWND hDlg) {
  const LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
  if (HIWORD(def) == DC_HASDEFID) return GetDlgItem(hDlg, LOWORD(def));
  WindowPtr d = Find(hDlg);
  if (!d) return nullptr;
  for (HWND c : d->children) {
    WindowPtr child = Find(c);
    if (child && child->cls->kind == Kind::Button && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return c;
  }
  return GetDlgItem(hDlg, IDOK);
}

// Tells the dialog of a click without going through the button. A disabled button swallows the
// command, but a missing one does not: Escape sends IDCANCEL even to a dialog that has no such
// control.
void ClickCommand(HWND hDlg, int id, HWND button) {
  if (button && !IsWindowEnabled(button)) return;
  SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// ---- the dialog's default handling, one handler per message ----

// The dialog procedure's answer, for a message it handled: the answer itself
// for the messages whose result is what the procedure returns, else the
// result it set with DWLP_MSGRESULT.
LRESULT HandledResult(HWND hDlg, UINT msg, INT_PTR r) {
  switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return r;
    default: return GetWindowLongPtrW(hDlg, DWLP_MSGRESULT);
  }
}

// Closing acts as pressing Cancel, so a disabled Cancel button blocks it, while a dialog without
// one still gets the command. It is posted, so the dialog's answer runs after WM_CLOSE has
// returned.
LRESULT OnDialogClose(HWND hDlg) {
  HWND cancel = GetDlgItem(hDlg, IDCANCEL);
  if (!cancel || IsWindowEnabled(cancel))
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
  return 0;
}

// The id lives in a window property. Zero means that none was set, and the caller then finds no
// DC_HASDEFID in the high word.
LRESULT OnGetDefId(HWND hDlg) {
  const LONG_PTR id = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(GetPropW(hDlg, L"QxDefId")));
  return id ? MAKELRESULT(static_cast<WORD>(id), DC_HASDEFID) : 0;
}

// The old default button loses its look, the new one gets it.
LRESULT OnSetDefId(HWND hDlg, WPARAM id) {
  // The old id has to be read before the property is overwritten below.
  const LRESULT old = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
  if (HIWORD(old) == DC_HASDEFID)
    if (HWND b = GetDlgItem(hDlg, LOWORD(old))) SendMessageW(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SetPropW(hDlg, L"QxDefId", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id)));
  if (HWND b = GetDlgItem(hDlg, static_cast<int>(id))) SendMessageW(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  return TRUE;
}

// The low word of lParam decides what wParam means: nonzero makes it the handle of the control to
// focus, zero makes it a direction, where a nonzero wParam goes backwards.
LRESULT OnNextDlgCtl(HWND hDlg, WPARAM wParam, LPARAM lParam) {
  HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hDlg, GetFocus(), wParam != 0);
  if (target) SetFocus(target);
  return 0;
}

}  // namespace

// Climbs from a control through its parents to the top-level dialog. A child dialog on the way is
// passed over, so a control on an embedded page yields the outer dialog. The climb ends at the
// first window that is not a child.
HWND DialogOf(HWND hwnd) {
  for (WindowPtr w = Find(hwnd); w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr)
    if (w->cls->kind == Kind::Dialog && !(w->style & WS_CHILD)) return w->handle;
  return nullptr;
}

// The condition is tested only between messages, so whoever makes it true must also see that a
// message arrives; EndDialog posts WM_NULL for this. Messages of all the thread's windows are
// fetched, not just the dialog's. Returns false when WM_QUIT or an error ended the loop.
bool RunModalLoop(bool (*done)(void*), void* context, HWND dialog) {
  MSG msg;
  while (!done(context)) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside this one
      return false;
    }
    // The dialog has dispatched the message itself when this returns TRUE, so it must not be
    // dispatched again.
    if (dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

}  // namespace qx::ui

using namespace qx::ui;

extern "C" {

HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
  if (!EnsureApplication()) return nullptr;
  DialogTemplate t;
  if (!LoadTemplate(hInstance, lpTemplateName, &t)) return nullptr;
  HWND hDlg = CreateFromTemplate(hInstance, t, hWndParent, lpDialogFunc, dwInitParam);
  // A template without WS_VISIBLE yields a hidden dialog that the caller shows when ready.
  if (hDlg && (t.style & WS_VISIBLE)) ShowWindow(hDlg, SW_SHOW);
  return hDlg;
}

// Returns -1 when the dialog could not be created, which includes one destroyed in WM_INITDIALOG.
// After EndDialog in WM_INITDIALOG the window still exists, so its result comes back through
// RunDialog.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
  if (!EnsureApplication()) return -1;
  DialogTemplate t;
  if (!LoadTemplate(hInstance, lpTemplateName, &t)) return -1;
  HWND hDlg = CreateFromTemplate(hInstance, t, hWndParent, lpDialogFunc, dwInitParam);
  if (!hDlg) return -1;
  return RunDialog(hDlg, hWndParent);
}

// Records the result and hides the dialog without destroying it: RunDialog does that once its loop
// has seen the flag. The caller, usually the dialog procedure, can thus go on using the window
// until it returns.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  WindowPtr w = FindOwn(hDlg);
  if (!w) return FALSE;
  w->dialogEnded = true;
  w->dialogResult = nResult;
  if (w->widget) w->widget->hide();
  PostMessageW(hDlg, WM_NULL, 0, 0);  // wakes the modal loop
  return TRUE;
}

// The procedure sees each message first, and a zero answer passes it on to the defaults below. A
// window without room for the slots gets the defaults alone.
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hDlg);
  if (!w) return 0;
  const bool hasSlots = w->extra.size() >= static_cast<size_t>(DWLP_USER) + sizeof(LONG_PTR);
  auto proc = hasSlots ? reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC)) : nullptr;
  if (proc) {
    // Cleared before each call, so a procedure that handles a message without setting a result
    // answers 0 and not the result of an earlier message.
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
    const INT_PTR r = proc(hDlg, Msg, wParam, lParam);
    // The procedure may have destroyed the dialog, and its result slot must not be read after
    // that.
    if (!IsWindow(hDlg)) return r;
    if (r) return HandledResult(hDlg, Msg, r);
  }
  switch (Msg) {
    case WM_INITDIALOG: return 0;
    case WM_CLOSE: return OnDialogClose(hDlg);
    case DM_GETDEFID: return OnGetDefId(hDlg);
    case DM_SETDEFID: return OnSetDefId(hDlg, wParam);
    case WM_NEXTDLGCTL: return OnNextDlgCtl(hDlg, wParam, lParam);
    default: return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

// TRUE means the message has been dealt with, either turned into a command or translated and
// dispatched here. Messages for windows outside the dialog are refused and stay with the caller.
BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (!lpMsg || !IsWindow(hDlg)) return FALSE;
  if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
  if (lpMsg->message == WM_KEYDOWN) {
    // The control with the key is asked first. A multi-line edit with ES_WANTRETURN answers
    // DLGC_WANTALLKEYS and so keeps Enter and Escape for itself.
    const LRESULT code = SendMessageW(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam, reinterpret_cast<LPARAM>(lpMsg));
    if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
      if (lpMsg->wParam == VK_RETURN) {
        // A push button that has the focus takes Enter in place of the default button. If no
        // button is found at all, IDOK is sent with a null handle.
        HWND button = (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) ? lpMsg->hwnd : DefaultButton(hDlg);
        ClickCommand(hDlg, button ? GetDlgCtrlID(button) : IDOK, button);
        return TRUE;
      }
      if (lpMsg->wParam == VK_ESCAPE) {
        ClickCommand(hDlg, IDCANCEL, GetDlgItem(hDlg, IDCANCEL));
        return TRUE;
      }
    }
  }
  TranslateMessage(lpMsg);
  DispatchMessageW(lpMsg);
  return TRUE;
}

// Works only for windows that were given base units. With units of 6 by 13, a right edge of 50
// becomes 75 and a bottom edge of 14 becomes 23.
BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
  WindowPtr w = Find(hDlg);
  if (!w || !lpRect || !w->baseUnitX) return FALSE;
  lpRect->left = MulDiv(lpRect->left, w->baseUnitX, 4);
  lpRect->right = MulDiv(lpRect->right, w->baseUnitX, 4);
  lpRect->top = MulDiv(lpRect->top, w->baseUnitY, 8);
  lpRect->bottom = MulDiv(lpRect->bottom, w->baseUnitY, 8);
  return TRUE;
}

LONG WINAPI GetDialogBaseUnits(void) {
  const BaseUnits u = EnsureApplication() ? UnitsOf(DefaultGuiFont()) : BaseUnits{6, 13};
  return MAKELONG(static_cast<WORD>(u.x), static_cast<WORD>(u.y));
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowTextW(item, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item) {
    // A missing control still leaves the caller a terminated, empty string.
    if (lpString && cchMax > 0) lpString[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, lpString, cchMax));
}

// The flag only picks how the same 32 bits are read: 0xFFFFFFFF is written as -1 when signed and
// as 4294967295 when not.
BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  const std::wstring text =
      bSigned ? std::to_wstring(static_cast<int>(uValue)) : std::to_wstring(static_cast<unsigned>(uValue));
  return SetDlgItemTextW(hDlg, nIDDlgItem, text.c_str());
}

// The whole text must be one number, with spaces allowed around it. Since 0 is also a valid value,
// only lpTranslated tells failure from zero; it starts as FALSE and turns TRUE at the very end.
UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  wchar_t buffer[64];
  if (lpTranslated) *lpTranslated = FALSE;
  if (!GetDlgItemTextW(hDlg, nIDDlgItem, buffer, 64)) return 0;
  const wchar_t* p = buffer;
  while (*p == L' ') ++p;
  bool negative = false;
  if (bSigned && *p == L'-') {
    negative = true;
    ++p;
  }
  unsigned long long value = 0;
  const wchar_t* digits = p;
  while (*p >= L'0' && *p <= L'9') {
    value = value * 10 + static_cast<unsigned>(*p - L'0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is. The
    // signed limit is one above the largest int because -2147483648 is valid; the same digits
    // without the minus sign are turned away below.
    if (value > (bSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
    ++p;
  }
  while (*p == L' ') ++p;
  // Refuses text without digits, such as a lone minus sign, and text with something after the
  // number, such as "12a".
  if (p == digits || *p || (bSigned && !negative && value > 0x7FFFFFFF)) return 0;
  if (lpTranslated) *lpTranslated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

// Goes round the dialog's direct children in their stored order and wraps at both ends: with stops
// A, B and C, the one after C is A. A control that is not a stop, or null, leads to the first
// stop, or to the last when going backwards.
HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  WindowPtr d = Find(hDlg);
  if (!d) return nullptr;
  std::vector<HWND> stops;
  for (HWND c : d->children)
    if ((GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(c) && IsWindowEnabled(c)) stops.push_back(c);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), hCtl);
  if (it == stops.end()) return bPrevious ? stops.back() : stops.front();
  if (bPrevious) return it == stops.begin() ? stops.back() : *std::prev(it);
  return std::next(it) == stops.end() ? stops.front() : *std::next(it);
}

// Wraps within the group. With children 1, 2, 3 and 4, where 1 and 4 carry WS_GROUP, the item
// after 3 is 1 and the one before 1 is 3.
HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  WindowPtr d = Find(hDlg);
  if (!d) return nullptr;
  const auto& s = d->children;
  auto self = std::find(s.begin(), s.end(), hCtl);
  if (self == s.end()) return nullptr;
  // The group: from the control that starts it (WS_GROUP) to the next one that does.
  auto first = self;
  while (first != s.begin() && !(GetWindowLongW(*first, GWL_STYLE) & WS_GROUP)) --first;
  // Starts behind the control itself, since its own WS_GROUP begins the group and must not end it.
  auto last = std::next(self);
  while (last != s.end() && !(GetWindowLongW(*last, GWL_STYLE) & WS_GROUP)) ++last;
  std::vector<HWND> group(first, last);
  auto it = std::find(group.begin(), group.end(), hCtl);
  if (bPrevious) return it == group.begin() ? group.back() : *std::prev(it);
  return std::next(it) == group.end() ? group.front() : *std::next(it);
}

}  // extern "C"

// ---- message boxes ----

namespace qx::ui {
namespace {

// The id serves both as the button's control id and as the value MessageBoxW returns for it.
struct BoxButton {
  int id;
  const wchar_t* text;
};

// The order is that on screen from left to right, and also the one that the default button number
// counts in. There is at least one button, which the layout relies on.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, L"&Abort"}, {IDRETRY, L"&Retry"}, {IDIGNORE, L"&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, L"&Yes"}, {IDNO, L"&No"}, {IDCANCEL, L"Cancel"}};
    case MB_YESNO: return {{IDYES, L"&Yes"}, {IDNO, L"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, L"&Retry"}, {IDCANCEL, L"Cancel"}};
    default: return {{IDOK, L"OK"}};
  }
}

INT_PTR CALLBACK MessageBoxProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wParam);
  // Escape and the close box arrive as IDCANCEL even if the box has no Cancel button. A Yes/No box
  // ignores them and stays open.
  if (id == IDCANCEL && !GetDlgItem(hDlg, IDCANCEL)) {
    // Escape ends a box with a lone OK button as OK, and no other.
    if (GetDlgItem(hDlg, IDOK) && !GetDlgItem(hDlg, IDNO) && !GetDlgItem(hDlg, IDRETRY)) EndDialog(hDlg, IDOK);
    return TRUE;
  }
  if (GetDlgItem(hDlg, id)) EndDialog(hDlg, id);
  return TRUE;
}

HICON BoxIcon(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return LoadIconW(nullptr, IDI_HAND);
    case MB_ICONQUESTION: return LoadIconW(nullptr, IDI_QUESTION);
    case MB_ICONEXCLAMATION: return LoadIconW(nullptr, IDI_EXCLAMATION);
    case MB_ICONASTERISK: return LoadIconW(nullptr, IDI_ASTERISK);
    default: return nullptr;
  }
}

}  // namespace
}  // namespace qx::ui

extern "C" {

// Lays the box out by hand around the measured text, then runs it as a modal dialog. Returns the
// id of the chosen button, or 0 when no box could be shown.
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::wstring text = lpText ? lpText : L"";
  const std::wstring caption = lpCaption ? lpCaption : L"Error";
  if (!EnsureApplication()) {
    std::fprintf(stderr, "%s: %s\n", qx::WideToUtf8(caption).c_str(), qx::WideToUtf8(text).c_str());
    return 0;
  }
  const QFont font = DefaultGuiFont();
  const QFontMetrics fm(font);
  const BaseUnits units = UnitsOf(font);
  const int margin = MulDiv(7, units.x, 4);
  // With units of 6 by 13, the buttons are 75 by 23 pixels, 6 apart, and the margin is 11.
  const int buttonW = MulDiv(50, units.x, 4), buttonH = MulDiv(14, units.y, 8), gap = MulDiv(4, units.x, 4);
  HICON icon = BoxIcon(uType);
  const int iconSize = icon ? 32 : 0;
  QRect screen(0, 0, 1024, 768);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->availableGeometry();
  // Lines wrap at five eighths of the screen's width, 640 pixels on a screen of 1024. The huge
  // height leaves the text free to grow downwards.
  const QRect textBox = fm.boundingRect(QRect(0, 0, screen.width() * 5 / 8, 0x7FFFFF), Qt::TextWordWrap | Qt::TextExpandTabs,
                                        ToQString(text));
  const std::vector<BoxButton> buttons = ButtonsOf(uType);
  const int buttonsW = static_cast<int>(buttons.size()) * buttonW + static_cast<int>(buttons.size() - 1) * gap;
  const int textX = margin + (icon ? iconSize + margin : 0);
  const int contentH = std::max(textBox.height(), iconSize);
  // Wide enough for the text and for the row of buttons: two 75-pixel buttons need 2 * 75 + 6 + 2
  // * 11 = 178 however short the text is.
  const int width = std::max(textX + textBox.width() + margin, buttonsW + 2 * margin);
  const int height = margin + contentH + margin + buttonH + margin;

  const HWND owner = hWnd ? GetAncestor(hWnd, GA_ROOT) : nullptr;
  HWND hDlg = CreateWindowExW(WS_EX_DLGMODALFRAME, L"#32770", caption.c_str(),
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, width, height, owner, nullptr,
                              nullptr, nullptr);
  WindowPtr w = Find(hDlg);
  if (!w) return 0;
  SetWindowLongPtrW(hDlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(MessageBoxProc));
  w->baseUnitX = units.x;
  w->baseUnitY = units.y;
  if (icon) {
    HWND i = CreateWindowExW(0, L"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, margin, margin, iconSize,
                             iconSize, hDlg, reinterpret_cast<HMENU>(QX_MB_ICON_ID), nullptr, nullptr);
    SendMessageW(i, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }
  // SS_NOPREFIX keeps an ampersand in the message as it is. Text lower than the icon is centred
  // beside it: 16 pixels of text next to a 32-pixel icon start 8 below the margin.
  CreateWindowExW(0, L"Static", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, textX,
                  margin + (contentH - textBox.height()) / 2, textBox.width() + 2, textBox.height(), hDlg,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(QX_MB_TEXT_ID)), nullptr, nullptr);
  // MB_DEFBUTTON2 is 0x100 and gives index 1. A number beyond the last button falls back to the
  // last one.
  const size_t defaultIndex = std::min<size_t>(((uType & MB_DEFMASK) >> 8), buttons.size() - 1);
  int x = (width - buttonsW) / 2;
  HWND focus = nullptr;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND b = CreateWindowExW(0, L"Button", buttons[i].text, style, x, height - margin - buttonH, buttonW, buttonH,
                             hDlg, reinterpret_cast<HMENU>(static_cast<INT_PTR>(buttons[i].id)), nullptr, nullptr);
    if (i == defaultIndex) focus = b;
    x += buttonW + gap;
  }
  if (QWidget* outer = w->widget) {
    // The window was created at 0, 0 and is moved only now, over its owner if that is visible and
    // otherwise to the middle of the screen.
    QRect around = screen;
    WindowPtr o = Find(owner);
    if (o && o->widget && o->widget->isVisible()) around = QRect(o->widget->mapToGlobal(QPoint(0, 0)), o->widget->size());
    outer->move(around.center() - QPoint(width / 2, height / 2));
  }
  if (focus) SetFocus(focus);
  const INT_PTR result = RunDialog(hDlg, owner);
  if (icon) DestroyIcon(icon);
  return static_cast<int>(result);
}

}  // extern "C"
