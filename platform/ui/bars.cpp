// Tool bar, status bar, progress bar and the splitter.
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include "controls.h"
#include "gdi.h"
#include "imagelist.h"

namespace qx::ui {
namespace {

// ---- ToolbarWindow32 ----

struct ToolButton {
  TBBUTTON info{};
  QAction* action = nullptr;
};

struct ToolBarState : ControlState {
  QToolBar* bar = nullptr;
  ImageList images;  // from TB_ADDBITMAP
  HIMAGELIST imageList = nullptr;  // TB_SETIMAGELIST, when set
  std::vector<ToolButton> buttons;
  QSize bitmapSize{16, 15};

  int IndexOf(int id) const {
    for (size_t i = 0; i < buttons.size(); ++i)
      if (!(buttons[i].info.fsStyle & TBSTYLE_SEP) && buttons[i].info.idCommand == id) return static_cast<int>(i);
    return -1;
  }
  QPixmap Image(int index) const {
    if (imageList) return ImageListPixmap(imageList, index);
    if (index < 0 || static_cast<size_t>(index) >= images.images.size()) return QPixmap();
    return images.images[static_cast<size_t>(index)];
  }
  void RefreshIcons() {
    for (ToolButton& b : buttons)
      if (b.action && !(b.info.fsStyle & TBSTYLE_SEP)) b.action->setIcon(QIcon(Image(b.info.iBitmap)));
  }
  void Show(ToolButton& b) {
    if (!b.action) return;
    b.action->setEnabled(b.info.fsState & TBSTATE_ENABLED);
    // A checked button shows pressed whatever its style, as a frame's
    // update handlers check plain buttons (the current list style, say).
    b.action->setCheckable((b.info.fsStyle & TBSTYLE_CHECK) != 0 || (b.info.fsState & TBSTATE_CHECKED) != 0);
    b.action->setChecked(b.info.fsState & TBSTATE_CHECKED);
    b.action->setVisible(!(b.info.fsState & TBSTATE_HIDDEN));
  }
};

// Asks the tool bar's parent for a button's tip, as Windows' tool tips do.
class TipAsker : public QObject {
 public:
  TipAsker(HWND toolbar, int id, QObject* parent) : QObject(parent), toolbar_(toolbar), id_(id) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    WindowPtr w = Find(toolbar_);
    if (!w || w->destroyed) return false;
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = toolbar_;
    info.hdr.idFrom = static_cast<UINT_PTR>(id_);
    info.hdr.code = TTN_GETDISPINFOW;
    WindowPtr parent = Find(w->parent);
    if (parent) Send(parent, WM_NOTIFY, static_cast<WPARAM>(id_), reinterpret_cast<LPARAM>(&info));
    QString tip;
    if (info.lpszText && !IS_INTRESOURCE(info.lpszText))
      tip = ToQString(info.lpszText);
    else if (info.lpszText)
      tip = ToQString(LoadStringText(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText))));
    else
      tip = ToQString(info.szText);
    if (tip.isEmpty()) return true;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, static_cast<QWidget*>(watched));
    return true;
  }

 private:
  static std::wstring LoadStringText(HINSTANCE module, UINT id) {
    const wchar_t* text = nullptr;
    const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 ? std::wstring(text, static_cast<size_t>(n)) : std::wstring();
  }
  HWND toolbar_;
  int id_;
};

void ButtonTriggered(HWND hwnd, int id) {
  WindowPtr w = Find(hwnd);
  if (!w || w->destroyed) return;
  // A check button keeps the state the click gave it; a plain one shown
  // checked stays as its owner set it.
  if (auto* s = w->State<ToolBarState>(); s && s->IndexOf(id) >= 0) {
    ToolButton& b = s->buttons[static_cast<size_t>(s->IndexOf(id))];
    if (b.info.fsStyle & TBSTYLE_CHECK)
      b.info.fsState = static_cast<BYTE>(b.action->isChecked() ? b.info.fsState | TBSTATE_CHECKED
                                                               : b.info.fsState & ~TBSTATE_CHECKED);
    s->Show(b);
  }
  // The command comes through the queue, as a click on a tool bar does.
  PostMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

void AddButtons(const WindowPtr& w, ToolBarState& s, int at, const TBBUTTON* buttons, int count) {
  at = std::clamp(at, 0, static_cast<int>(s.buttons.size()));
  for (int i = 0; i < count; ++i) {
    ToolButton b;
    b.info = buttons[i];
    QAction* before = nullptr;
    for (size_t j = static_cast<size_t>(at + i); j < s.buttons.size() && !before; ++j) before = s.buttons[j].action;
    if (b.info.fsStyle & TBSTYLE_SEP) {
      b.action = s.bar->insertSeparator(before);
    } else {
      b.action = new QAction(QIcon(s.Image(b.info.iBitmap)), QString(), s.bar);
      s.bar->insertAction(before, b.action);
      const HWND hwnd = w->handle;
      const int id = b.info.idCommand;
      QObject::connect(b.action, &QAction::triggered, [hwnd, id] { ButtonTriggered(hwnd, id); });
      if (QWidget* button = s.bar->widgetForAction(b.action))
        button->installEventFilter(new TipAsker(hwnd, id, button));
    }
    s.Show(b);
    s.buttons.insert(s.buttons.begin() + at + i, b);
  }
}

QWidget* CreateToolBar(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<ToolBarState>();
  state->bar = new QToolBar(parent);
  state->bar->setMovable(false);
  state->bar->setFloatable(false);
  state->bar->setFocusPolicy(Qt::NoFocus);
  state->bar->setIconSize(QSize(16, 15));
  state->images.cx = 16;
  state->images.cy = 15;
  QToolBar* bar = state->bar;
  w->control = std::move(state);
  return bar;
}

// ---- tool bar message handlers, one per message ----

LRESULT OnSetBitmapSize(ToolBarState& s, LPARAM size) {
  s.bitmapSize = QSize(LOWORD(size), HIWORD(size));
  s.images.cx = s.bitmapSize.width();
  s.images.cy = s.bitmapSize.height();
  s.bar->setIconSize(s.bitmapSize);
  return TRUE;
}

LRESULT OnAddBitmap(ToolBarState& s, const TBADDBITMAP* add) {
  if (!add) return -1;
  QImage strip = add->hInst ? LoadBitmapResource(add->hInst, MAKEINTRESOURCEW(add->nID))
                            : ImageOf(reinterpret_cast<HBITMAP>(add->nID));
  if (!add->hInst && strip.isNull()) strip = LoadBitmapResource(nullptr, MAKEINTRESOURCEW(add->nID));
  const QColor face(192, 192, 192);  // tool bar images are drawn on the classic button face
  const int first = AddStrip(s.images, strip, &face);
  s.RefreshIcons();  // buttons added before their images get them now
  return first;
}

LRESULT OnSetImageList(ToolBarState& s, HIMAGELIST list) {
  HIMAGELIST old = s.imageList;
  s.imageList = list;
  if (s.imageList) s.bar->setIconSize(ImageListSize(s.imageList));
  s.RefreshIcons();
  return reinterpret_cast<LRESULT>(old);
}

LRESULT OnAddButtons(const WindowPtr& w, ToolBarState& s, int at, const TBBUTTON* buttons, int count) {
  AddButtons(w, s, at, buttons, count);
  return TRUE;
}

LRESULT OnDeleteButton(ToolBarState& s, size_t i) {
  if (i >= s.buttons.size()) return FALSE;
  delete s.buttons[i].action;
  s.buttons.erase(s.buttons.begin() + static_cast<long>(i));
  return TRUE;
}

LRESULT OnGetButton(const ToolBarState& s, size_t i, TBBUTTON* out) {
  if (!out || i >= s.buttons.size()) return FALSE;
  *out = s.buttons[i].info;
  return TRUE;
}

// TB_ENABLEBUTTON, TB_CHECKBUTTON, TB_PRESSBUTTON, TB_HIDEBUTTON: one state bit.
LRESULT OnSetStateBit(ToolBarState& s, ToolButton* button, BYTE bit, bool on) {
  if (!button) return FALSE;
  const BYTE state = on ? (button->info.fsState | bit) : (button->info.fsState & ~bit);
  if (state == button->info.fsState) return TRUE;  // the idle updates set the same state again and again
  button->info.fsState = state;
  s.Show(*button);
  return TRUE;
}

LRESULT OnHasStateBit(const ToolButton* button, BYTE bit) { return button && (button->info.fsState & bit); }

LRESULT OnSetState(ToolBarState& s, ToolButton* button, BYTE state) {
  if (!button) return FALSE;
  button->info.fsState = state;
  s.Show(*button);
  return TRUE;
}

LRESULT OnAutoSize(ToolBarState& s) {
  s.bar->adjustSize();
  return 0;
}

LRESULT OnGetItemRect(const ToolBarState& s, size_t i, RECT* rect) {
  if (!rect || i >= s.buttons.size()) return FALSE;
  QWidget* b = s.bar->widgetForAction(s.buttons[i].action);
  if (!b) return FALSE;
  const QRect g = b->geometry();
  *rect = RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
  return TRUE;
}

LRESULT CALLBACK ToolBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<ToolBarState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // The button of the command id most messages name.
  const int index = s->IndexOf(static_cast<int>(wParam));
  ToolButton* button = index >= 0 ? &s->buttons[static_cast<size_t>(index)] : nullptr;
  const bool on = LOWORD(lParam) != 0;
  switch (msg) {
    case TB_BUTTONSTRUCTSIZE: return 0;
    case TB_SETBITMAPSIZE: return OnSetBitmapSize(*s, lParam);
    case TB_SETBUTTONSIZE: return TRUE;  // the toolkit sizes the buttons around their images
    case TB_ADDBITMAP: return OnAddBitmap(*s, reinterpret_cast<const TBADDBITMAP*>(lParam));
    case TB_SETIMAGELIST: return OnSetImageList(*s, reinterpret_cast<HIMAGELIST>(lParam));
    case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(s->imageList);
    case TB_ADDBUTTONSW:
      return OnAddButtons(w, *s, static_cast<int>(s->buttons.size()), reinterpret_cast<const TBBUTTON*>(lParam),
                          static_cast<int>(wParam));
    case TB_INSERTBUTTONW:
      return OnAddButtons(w, *s, static_cast<int>(wParam), reinterpret_cast<const TBBUTTON*>(lParam), 1);
    case TB_DELETEBUTTON: return OnDeleteButton(*s, wParam);
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(s->buttons.size());
    case TB_GETBUTTON: return OnGetButton(*s, wParam, reinterpret_cast<TBBUTTON*>(lParam));
    case TB_COMMANDTOINDEX: return index;
    case TB_ENABLEBUTTON: return OnSetStateBit(*s, button, TBSTATE_ENABLED, on);
    case TB_CHECKBUTTON: return OnSetStateBit(*s, button, TBSTATE_CHECKED, on);
    case TB_PRESSBUTTON: return OnSetStateBit(*s, button, TBSTATE_PRESSED, on);
    case TB_HIDEBUTTON: return OnSetStateBit(*s, button, TBSTATE_HIDDEN, on);
    case TB_ISBUTTONENABLED: return OnHasStateBit(button, TBSTATE_ENABLED);
    case TB_ISBUTTONCHECKED: return OnHasStateBit(button, TBSTATE_CHECKED);
    case TB_ISBUTTONHIDDEN: return OnHasStateBit(button, TBSTATE_HIDDEN);
    case TB_SETSTATE: return OnSetState(*s, button, static_cast<BYTE>(LOWORD(lParam)));
    case TB_GETSTATE: return button ? button->info.fsState : -1;
    case TB_AUTOSIZE: return OnAutoSize(*s);
    case TB_GETITEMRECT: return OnGetItemRect(*s, wParam, reinterpret_cast<RECT*>(lParam));
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// ---- msctls_statusbar32 ----

struct StatusState : ControlState {
  QStatusBar* bar = nullptr;
  std::vector<QLabel*> parts;
  std::vector<int> edges;
  std::vector<std::wstring> texts;
  QLabel* simple = nullptr;
  bool simpleMode = false;
};

void RebuildParts(StatusState& s, const std::vector<int>& edges) {
  for (QLabel* l : s.parts) {
    s.bar->removeWidget(l);
    delete l;
  }
  s.parts.clear();
  s.edges = edges;
  s.texts.resize(edges.size());
  int left = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    auto* label = new QLabel(ToQString(s.texts[i]));
    label->setTextFormat(Qt::PlainText);
    label->setFrameStyle(i == 0 ? QFrame::NoFrame : QFrame::Panel | QFrame::Sunken);
    if (edges[i] < 0) {
      s.bar->addWidget(label, 1);
    } else {
      label->setMinimumWidth(std::max(edges[i] - left, 0));
      s.bar->addPermanentWidget(label);
      left = edges[i];
    }
    s.parts.push_back(label);
  }
}

QWidget* CreateStatusBar(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<StatusState>();
  state->bar = new QStatusBar(parent);
  state->bar->setSizeGripEnabled(w->style & SBARS_SIZEGRIP);
  state->simple = new QLabel;
  state->simple->setTextFormat(Qt::PlainText);
  state->simple->hide();
  state->bar->addWidget(state->simple, 1);
  RebuildParts(*state, {-1});
  QStatusBar* bar = state->bar;
  w->control = std::move(state);
  return bar;
}

void ApplyStatusText(const WindowPtr& w) {
  auto* s = w->State<StatusState>();
  if (!s || s->parts.empty()) return;
  s->texts[0] = w->text;
  s->parts[0]->setText(ToQString(w->text));
}

// ---- status bar message handlers, one per message (or per group of alike messages) ----

LRESULT OnSetParts(StatusState& s, int n, const int* edges) {
  if (n <= 0 || n > 256 || !edges) return FALSE;
  RebuildParts(s, std::vector<int>(edges, edges + n));
  return TRUE;
}

LRESULT OnGetParts(const StatusState& s, WPARAM max, int* out) {
  for (size_t i = 0; out && i < s.edges.size() && i < max; ++i) out[i] = s.edges[i];
  return static_cast<LRESULT>(s.edges.size());
}

LRESULT OnSetText(const WindowPtr& w, StatusState& s, size_t part, LPCWSTR string) {
  const std::wstring text = string ? string : L"";
  if (part == 0xFF) {
    s.simple->setText(ToQString(text));
    return TRUE;
  }
  if (part >= s.parts.size()) return FALSE;
  if (s.texts[part] == text) return TRUE;
  s.texts[part] = text;
  s.parts[part]->setText(ToQString(text));
  if (part == 0) w->text = text;
  return TRUE;
}

// SB_GETTEXTW and SB_GETTEXTLENGTHW.
LRESULT OnGetText(const StatusState& s, UINT msg, size_t part, LPWSTR out) {
  if (part >= s.texts.size()) return 0;
  const std::wstring& text = s.texts[part];
  if (msg == SB_GETTEXTW && out) {
    text.copy(out, text.size());
    out[text.size()] = 0;
  }
  return MAKELONG(static_cast<WORD>(text.size()), 0);
}

LRESULT OnSimple(StatusState& s, bool simple) {
  s.simpleMode = simple;
  s.simple->setVisible(s.simpleMode);
  for (QLabel* l : s.parts) l->setVisible(!s.simpleMode);
  return 0;
}

LRESULT OnSetMinHeight(StatusState& s, int height) {
  s.bar->setMinimumHeight(height);
  return 0;
}

LRESULT OnGetRect(const StatusState& s, size_t part, RECT* rect) {
  if (!rect || part >= s.parts.size()) return FALSE;
  const QRect g = s.parts[part]->geometry();
  *rect = RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
  return TRUE;
}

LRESULT CALLBACK StatusProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<StatusState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case SB_SETPARTS: return OnSetParts(*s, static_cast<int>(wParam), reinterpret_cast<const int*>(lParam));
    case SB_GETPARTS: return OnGetParts(*s, wParam, reinterpret_cast<int*>(lParam));
    case SB_SETTEXTW: return OnSetText(w, *s, wParam & 0xFF, reinterpret_cast<LPCWSTR>(lParam));
    case SB_GETTEXTW:
    case SB_GETTEXTLENGTHW: return OnGetText(*s, msg, wParam & 0xFF, reinterpret_cast<LPWSTR>(lParam));
    case SB_SIMPLE: return OnSimple(*s, wParam != 0);
    case SB_SETMINHEIGHT: return OnSetMinHeight(*s, static_cast<int>(wParam));
    case SB_GETRECT: return OnGetRect(*s, wParam, reinterpret_cast<RECT*>(lParam));
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// ---- msctls_progress32 ----

struct ProgressState : ControlState {
  QProgressBar* bar = nullptr;
  int step = 10;
  COLORREF barColor = CLR_DEFAULT;
  COLORREF backColor = CLR_DEFAULT;
};

// Sets the roles to the colour, or back to the application's for CLR_DEFAULT.
void SetProgressColour(QProgressBar* bar, COLORREF color, std::initializer_list<QPalette::ColorRole> roles) {
  QPalette p = bar->palette();
  const QPalette standard = QApplication::palette(bar);
  for (QPalette::ColorRole role : roles)
    p.setColor(role, color == CLR_DEFAULT ? standard.color(role) : ToQColor(color));
  bar->setPalette(p);
}

QWidget* CreateProgress(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<ProgressState>();
  state->bar = new QProgressBar(parent);
  state->bar->setTextVisible(false);
  state->bar->setRange(0, 100);
  state->bar->setValue(0);
  state->bar->setOrientation((w->style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
  QProgressBar* bar = state->bar;
  w->control = std::move(state);
  return bar;
}

// ---- progress bar message handlers, one per message ----

void SetPos(QProgressBar* b, int pos) { b->setValue(std::clamp(pos, b->minimum(), b->maximum())); }

LRESULT OnSetRange(QProgressBar* b, int low, int high) {
  const LRESULT previous = MAKELONG(b->minimum(), b->maximum());
  b->setRange(low, high);
  return previous;
}

LRESULT OnSetPos(QProgressBar* b, int pos) {
  const int old = b->value();
  SetPos(b, pos);
  return old;
}

LRESULT OnDeltaPos(QProgressBar* b, int delta) {
  const int old = b->value();
  SetPos(b, old + delta);
  return old;
}

LRESULT OnSetStep(ProgressState& s, int step) {
  const int previous = s.step;
  s.step = step;
  return previous;
}

LRESULT OnStepIt(ProgressState& s) {
  QProgressBar* b = s.bar;
  const int old = b->value();
  int next = old + s.step;
  if (next > b->maximum()) next = b->minimum() + (next - b->maximum());  // it wraps, as on Windows
  SetPos(b, next);
  return old;
}

LRESULT OnSetBarColor(ProgressState& s, COLORREF color) {
  const COLORREF previous = s.barColor;
  s.barColor = color;
  SetProgressColour(s.bar, s.barColor, {QPalette::Highlight});
  return static_cast<LRESULT>(previous);
}

LRESULT OnSetBkColor(ProgressState& s, COLORREF color) {
  const COLORREF previous = s.backColor;
  s.backColor = color;
  SetProgressColour(s.bar, s.backColor, {QPalette::Base, QPalette::Window, QPalette::Button});
  return static_cast<LRESULT>(previous);
}

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<ProgressState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  QProgressBar* b = s->bar;
  switch (msg) {
    case PBM_SETRANGE: return OnSetRange(b, LOWORD(lParam), HIWORD(lParam));
    case PBM_SETRANGE32: return OnSetRange(b, static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE: return wParam ? b->minimum() : b->maximum();
    case PBM_SETPOS: return OnSetPos(b, static_cast<int>(wParam));
    case PBM_DELTAPOS: return OnDeltaPos(b, static_cast<int>(wParam));
    case PBM_SETSTEP: return OnSetStep(*s, static_cast<int>(wParam));
    case PBM_STEPIT: return OnStepIt(*s);
    case PBM_GETPOS: return b->value();
    case PBM_SETBARCOLOR: return OnSetBarColor(*s, static_cast<COLORREF>(lParam));
    case PBM_SETBKCOLOR: return OnSetBkColor(*s, static_cast<COLORREF>(lParam));
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// ---- QxSplitter ----

struct SplitterState : ControlState {
  QSplitter* splitter = nullptr;
  std::vector<int> ideal;  // pane sizes asked for; the last pane takes what remains
};

QWidget* CreateSplitter(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<SplitterState>();
  state->splitter = new QSplitter((w->style & QXS_VERTICAL) ? Qt::Vertical : Qt::Horizontal, parent);
  state->splitter->setChildrenCollapsible(false);
  QSplitter* splitter = state->splitter;
  w->control = std::move(state);
  return splitter;
}

// Every pane but the last gets its asked size; the last one the rest.
void LayOutPanes(SplitterState& s) {
  QSplitter* splitter = s.splitter;
  const int count = splitter->count();
  const int length = splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
  if (count == 0 || length <= 0) return;
  QList<int> sizes = splitter->sizes();
  int used = splitter->handleWidth() * (count - 1);
  for (int i = 0; i + 1 < count; ++i) {
    if (static_cast<size_t>(i) < s.ideal.size() && s.ideal[static_cast<size_t>(i)] > 0) sizes[i] = s.ideal[static_cast<size_t>(i)];
    splitter->setStretchFactor(i, 0);
    used += sizes[i];
  }
  splitter->setStretchFactor(count - 1, 1);
  sizes[count - 1] = std::max(length - used, 1);
  splitter->setSizes(sizes);
}

LRESULT CALLBACK SplitterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<SplitterState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  QSplitter* splitter = s->splitter;
  switch (msg) {
    case QXSM_SETPANESIZE: {
      const size_t i = wParam;
      if (i >= 16) return FALSE;
      if (s->ideal.size() <= i) s->ideal.resize(i + 1, 0);
      s->ideal[i] = static_cast<int>(lParam);
      LayOutPanes(*s);
      return TRUE;
    }
    case WM_SIZE: {
      // The first real size places the panes as asked; later the user's dragging holds.
      const bool first = s->ideal.size() > 0 && LOWORD(lParam) > 0 && HIWORD(lParam) > 0 &&
                         !splitter->property("qxLaidOut").toBool();
      if (first) {
        splitter->setProperty("qxLaidOut", true);
        LayOutPanes(*s);
      }
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case QXSM_GETPANESIZE: {
      const QList<int> sizes = splitter->sizes();
      return static_cast<qsizetype>(wParam) < sizes.size() ? sizes[static_cast<qsizetype>(wParam)] : 0;
    }
    case QXSM_GETPANECOUNT: return splitter->count();
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

const ControlOps& ToolBarOps() {
  static const ControlOps ops{CreateToolBar, ToolBarProc, nullptr, nullptr, nullptr};
  return ops;
}

const ControlOps& StatusBarOps() {
  static const ControlOps ops{CreateStatusBar, StatusProc, ApplyStatusText, nullptr, nullptr};
  return ops;
}

const ControlOps& ProgressOps() {
  static const ControlOps ops{CreateProgress, ProgressProc, nullptr, nullptr, nullptr};
  return ops;
}

const ControlOps& SplitterOps() {
  static const ControlOps ops{CreateSplitter, SplitterProc, nullptr, nullptr, nullptr};
  return ops;
}

}  // namespace qx::ui
