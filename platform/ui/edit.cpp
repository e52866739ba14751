// "Edit": single-line and multi-line text fields.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTextBlock>

#include "controls.h"

namespace qx::ui {
namespace {

// Implements the "Edit" class on a QLineEdit or, with ES_MULTILINE, on a QPlainTextEdit. Create
// makes one of the two and stores it in the window's state, and the helpers branch on which
// pointer is set. EditProc turns messages into calls on that widget and leaves the rest to
// DefWindowProcW. In the other direction, the widget's signals come back through the window handle
// and become notifications to the parent, which stay off until EditProc has seen WM_CREATE.
struct EditState : ControlState {
  QLineEdit* line = nullptr;
  QPlainTextEdit* multi = nullptr;
  bool created = false;  // no EN_CHANGE for the text it is created with
  int limit = 0;         // 0: no limit
  // Covers typing in a single-line field and what EM_SETMODIFY sets; a multi-line field also has
  // its document's own flag, which OnGetModify adds.
  bool modified = false;

  // Relies on one of the two widgets being set, which Create ensures before it attaches the state.
  QString Text() const { return line ? line->text() : multi->toPlainText(); }
  void SetText(const QString& t) {
    if (line)
      line->setText(t);
    else
      multi->setPlainText(t);
  }
};

// Runs for typed and for programmed changes alike. It gets a handle and looks the window up, so a
// signal that comes while the window is being destroyed is dropped.
void Changed(HWND hwnd) {
  WindowPtr w = Find(hwnd);
  auto* s = w && !w->destroyed ? w->State<EditState>() : nullptr;
  if (!s || !s->created) return;
  NotifyParentCommand(w, EN_UPDATE);
  NotifyParentCommand(w, EN_CHANGE);
}

// Runs only for what the user types. The setText below emits textChanged but not textEdited, so
// the function does not call itself again.
void Edited(HWND hwnd) {
  WindowPtr w = Find(hwnd);
  auto* s = w && !w->destroyed ? w->State<EditState>() : nullptr;
  if (!s) return;
  s->modified = true;
  if (!(w->style & (ES_UPPERCASE | ES_LOWERCASE)) || !s->line) return;
  const QString t = s->line->text();
  const QString cased = (w->style & ES_UPPERCASE) ? t.toUpper() : t.toLower();
  if (cased != t) {
    // setText moves the caret to the end, which would throw the user out of the middle of the text
    // at each letter.
    const int cursor = s->line->cursorPosition();
    s->line->setText(cased);
    s->line->setCursorPosition(cursor);
  }
}

// Derives the widget's settings afresh from the style bits, so it can be run again after any style
// change, as OnSetReadOnly does.
void ApplyEditStyle(const WindowPtr& w) {
  auto* s = w->State<EditState>();
  if (!s) return;
  Qt::Alignment align = Qt::AlignLeft;
  if (w->style & ES_CENTER) align = Qt::AlignHCenter;
  // Tested last, so ES_RIGHT wins over ES_CENTER when both are set.
  if (w->style & ES_RIGHT) align = Qt::AlignRight;
  if (s->line) {
    s->line->setAlignment(align | Qt::AlignVCenter);
    s->line->setReadOnly(w->style & ES_READONLY);
    s->line->setEchoMode((w->style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
    s->line->setFrame(w->style & WS_BORDER || w->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    // The validator belongs to the line edit and accepts empty text. It restricts what is typed,
    // not what setText puts in.
    if (w->style & ES_NUMBER)
      s->line->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), s->line));
    else
      s->line->setValidator(nullptr);
  } else {
    s->multi->setReadOnly(w->style & ES_READONLY);
    ApplyFrame(s->multi, w->style, w->exStyle);
    // Lines wrap at the widget's width unless a style asks for horizontal scrolling.
    s->multi->setLineWrapMode((w->style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                                         : QPlainTextEdit::WidgetWidth);
    s->multi->setVerticalScrollBarPolicy((w->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    s->multi->setHorizontalScrollBarPolicy((w->style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  }
}

QWidget* Create(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<EditState>();
  // The signal handlers capture the handle and not the record, so each signal checks anew whether
  // the window still exists.
  const HWND hwnd = w->handle;
  QWidget* widget;
  if (w->style & ES_MULTILINE) {
    state->multi = new QPlainTextEdit(parent);
    // Tab leaves the field for the next control, except with ES_WANTRETURN, where it is typed into
    // the text.
    state->multi->setTabChangesFocus(!(w->style & ES_WANTRETURN));
    QObject::connect(state->multi, &QPlainTextEdit::textChanged, [hwnd] { Changed(hwnd); });
    widget = state->multi;
  } else {
    state->line = new QLineEdit(parent);
    QObject::connect(state->line, &QLineEdit::textChanged, [hwnd] { Changed(hwnd); });
    QObject::connect(state->line, &QLineEdit::textEdited, [hwnd] { Edited(hwnd); });
    widget = state->line;
  }
  // The state must be attached first, because ApplyEditStyle fetches it from the window.
  w->control = std::move(state);
  ApplyEditStyle(w);
  return widget;
}

// Equal text is not set again, which spares the caret and keeps the parent from hearing of a
// change that is none. The modified flag is cleared either way, since text set by the program does
// not count as an edit.
void ApplyEditText(const WindowPtr& w) {
  auto* s = w->State<EditState>();
  if (!s) return;
  const QString text = ToQString(w->text);
  if (s->Text() != text) s->SetText(text);
  s->modified = false;
}

std::vector<QWidget*> EditInputs(const WindowPtr& w) {
  auto* s = w->State<EditState>();
  if (!s) return {};
  // A QPlainTextEdit is a scroll area, and its viewport is the widget that gets the mouse events.
  if (s->multi) return {s->multi->viewport()};
  return {s->line};
}

// Without a selection both ends are the caret: a caret at 4 gives 4 and 4.
void Selection(const EditState& s, int* start, int* end) {
  if (s.line) {
    *start = s.line->hasSelectedText() ? s.line->selectionStart() : s.line->cursorPosition();
    *end = s.line->hasSelectedText() ? s.line->selectionEnd() : *start;
  } else {
    const QTextCursor c = s.multi->textCursor();
    *start = c.selectionStart();
    *end = c.selectionEnd();
  }
}

// ---- message handlers, one per message ----

LRESULT OnCreate(const WindowPtr& w, EditState& s, WPARAM wParam, LPARAM lParam) {
  // From here on Changed notifies the parent; text set earlier passed silently.
  s.created = true;
  return DefWindowProcW(w->handle, WM_CREATE, wParam, lParam);
}

LRESULT OnGetSel(const EditState& s, DWORD* startOut, DWORD* endOut) {
  int start, end;
  Selection(s, &start, &end);
  if (startOut) *startOut = static_cast<DWORD>(start);
  if (endOut) *endOut = static_cast<DWORD>(end);
  // The return value has only 16 bits for each end, so a position of 70000 is reported as 65535.
  // The out parameters, either of which may be null, get the full numbers.
  return MAKELRESULT(std::min(start, 0xFFFF), std::min(end, 0xFFFF));
}

// A negative or too large end means the end of the text, so 0 and -1 select everything. A start
// beyond the end is kept for a single line as a negative length: 6 and 2 become setSelection(6,
// -4).
LRESULT OnSetSel(EditState& s, int start, int end) {
  const int length = static_cast<int>(s.Text().size());
  if (start == -1) {  // no selection, the caret stays
    if (s.line) s.line->deselect();
    return 0;
  }
  if (end < 0 || end > length) end = length;
  start = std::clamp(start, 0, length);
  if (s.line) {
    s.line->setSelection(start, end - start);
  } else {
    QTextCursor c = s.multi->textCursor();
    // The first call puts anchor and caret at the start; the second moves only the caret, which
    // leaves the range selected.
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    s.multi->setTextCursor(c);
  }
  return 0;
}

// Both widgets replace the selected text, or insert at the caret when nothing is selected.
LRESULT OnReplaceSel(EditState& s, LPCWSTR replacement) {
  const QString text = ToQString(replacement);
  if (s.line)
    s.line->insert(text);
  else
    s.multi->insertPlainText(text);
  return 0;
}

LRESULT OnGetModify(const EditState& s) { return s.modified || (s.multi && s.multi->document()->isModified()); }

// Both flags are set, because OnGetModify reports a change if either one is on.
LRESULT OnSetModify(EditState& s, bool modified) {
  s.modified = modified;
  if (s.multi) s.multi->document()->setModified(modified);
  return 0;
}

// The style bit is changed as well as the widget, because the colour query in ctlcolor.cpp reads
// it to choose between the edit and the static message.
LRESULT OnSetReadOnly(const WindowPtr& w, bool readOnly) {
  w->style = readOnly ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
  ApplyEditStyle(w);
  return TRUE;
}

LRESULT OnLimitText(EditState& s, int limit) {
  s.limit = limit;
  // Zero takes the limit back to 32767, the same figure OnGetLimitText reports for a single line
  // without one.
  if (s.line) s.line->setMaxLength(s.limit > 0 ? s.limit : 32767);
  return 0;
}

LRESULT OnGetLimitText(const EditState& s) { return s.limit > 0 ? s.limit : (s.line ? 32767 : 0x7FFFFFFE); }

LRESULT OnGetLineCount(const EditState& s) { return s.line ? 1 : std::max(s.multi->document()->blockCount(), 1); }

LRESULT OnCanUndo(const EditState& s) {
  return s.line ? s.line->isUndoAvailable() : s.multi->document()->isUndoAvailable();
}

// EM_UNDO and WM_UNDO.
LRESULT OnUndo(EditState& s) {
  if (s.line)
    s.line->undo();
  else
    s.multi->undo();
  return TRUE;
}

LRESULT OnCut(EditState& s) {
  if (s.line)
    s.line->cut();
  else
    s.multi->cut();
  return 0;
}

LRESULT OnCopy(EditState& s) {
  if (s.line)
    s.line->copy();
  else
    s.multi->copy();
  return 0;
}

LRESULT OnPaste(EditState& s) {
  if (s.line)
    s.line->paste();
  else
    s.multi->paste();
  return 0;
}

LRESULT OnClear(EditState& s) {
  if (s.line)
    s.line->del();
  else
    s.multi->textCursor().removeSelectedText();
  return 0;
}

// DLGC_WANTALLKEYS keeps IsDialogMessageW from turning Enter and Escape into button commands.
// Without both styles, Enter in the field presses the dialog's default button.
LRESULT OnGetDlgCode(const WindowPtr& w) {
  return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS |
         ((w->style & ES_MULTILINE) && (w->style & ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
}

// WM_SETFOCUS and WM_KILLFOCUS.
LRESULT OnFocus(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The default handling comes first, so the parent is notified after it has run.
  const LRESULT r = DefWindowProcW(w->handle, msg, wParam, lParam);
  NotifyParentCommand(w, msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
  return r;
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<EditState>() : nullptr;
  // Messages that arrive before Create has attached the state have no widget to act on and get the
  // default handling.
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: return OnCreate(w, *s, wParam, lParam);
    case WM_GETTEXT: return CopyTextOut(FromQString(s->Text()), wParam, lParam);
    // Counted in wide characters and not in QString's UTF-16 units: where wchar_t has 4 bytes, a
    // character outside the basic plane counts once instead of twice.
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s->Text().toStdWString().size());
    case EM_GETSEL: return OnGetSel(*s, reinterpret_cast<DWORD*>(wParam), reinterpret_cast<DWORD*>(lParam));
    case EM_SETSEL: return OnSetSel(*s, static_cast<int>(wParam), static_cast<int>(lParam));
    case EM_REPLACESEL: return OnReplaceSel(*s, reinterpret_cast<LPCWSTR>(lParam));
    case EM_GETMODIFY: return OnGetModify(*s);
    case EM_SETMODIFY: return OnSetModify(*s, wParam != 0);
    case EM_SETREADONLY: return OnSetReadOnly(w, wParam != 0);
    case EM_LIMITTEXT: return OnLimitText(*s, static_cast<int>(wParam));
    case EM_GETLIMITTEXT: return OnGetLimitText(*s);
    case EM_GETLINECOUNT: return OnGetLineCount(*s);
    case EM_CANUNDO: return OnCanUndo(*s);
    case EM_UNDO:
    case WM_UNDO: return OnUndo(*s);
    case WM_CUT: return OnCut(*s);
    case WM_COPY: return OnCopy(*s);
    case WM_PASTE: return OnPaste(*s);
    case WM_CLEAR: return OnClear(*s);
    case WM_GETDLGCODE: return OnGetDlgCode(w);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return OnFocus(w, msg, wParam, lParam);
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

const ControlOps& EditOps() {
  // The applyHeight member is left at its null default, as an edit's height means no more than the
  // widget's own.
  static const ControlOps ops{Create, EditProc, ApplyEditText, ApplyEditStyle, EditInputs};
  return ops;
}

}  // namespace qx::ui
