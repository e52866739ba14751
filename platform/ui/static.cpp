// "Static": text, icons, bitmaps, frames and rectangles.
#include <QLabel>

#include "controls.h"
#include "gdi.h"

namespace qx::ui {
namespace {

struct StaticState : ControlState {
  QLabel* label = nullptr;
  HANDLE image = nullptr;
  bool ownsImage = false;  // loaded from the window text, freed with the window
  ~StaticState() override {
    if (ownsImage) DeleteObject(image);
  }
};

DWORD TypeOf(const Window& w) { return w.style & SS_TYPEMASK; }
bool IsImage(DWORD t) { return t == SS_ICON || t == SS_BITMAP; }

void ShowImage(const WindowPtr& w, StaticState& s) {
  if (TypeOf(*w) == SS_ICON) {
    const QSize size = w->widget->size().isEmpty() ? QSize(32, 32) : w->widget->size();
    s.label->setPixmap(IconOf(static_cast<HICON>(s.image)).pixmap(std::min(size.width(), size.height())));
  } else {
    s.label->setPixmap(QPixmap::fromImage(ImageOf(static_cast<HBITMAP>(s.image))));
  }
}

void ApplyStaticStyle(const WindowPtr& w) {
  auto* s = w->State<StaticState>();
  if (!s) return;
  QLabel* l = s->label;
  const DWORD type = TypeOf(*w);
  Qt::Alignment align = Qt::AlignTop | Qt::AlignLeft;
  if (type == SS_CENTER) align = Qt::AlignTop | Qt::AlignHCenter;
  if (type == SS_RIGHT) align = Qt::AlignTop | Qt::AlignRight;
  if (w->style & SS_CENTERIMAGE) align = (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
  if (IsImage(type) && !(w->style & SS_CENTERIMAGE)) align = Qt::AlignTop | Qt::AlignLeft;
  l->setAlignment(align);
  l->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
  l->setTextFormat(Qt::PlainText);  // never rich text, whatever the text holds
  ApplyFrame(l, w->style, w->exStyle);
  switch (type) {
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: l->setFrameStyle(QFrame::Box | QFrame::Plain); break;
    case SS_ETCHEDFRAME: l->setFrameStyle(QFrame::Box | QFrame::Sunken); break;
    case SS_ETCHEDHORZ: l->setFrameStyle(QFrame::HLine | QFrame::Sunken); break;
    case SS_ETCHEDVERT: l->setFrameStyle(QFrame::VLine | QFrame::Sunken); break;
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT: {
      QPalette p = l->palette();
      p.setColor(QPalette::Window, type == SS_BLACKRECT ? SysColor(COLOR_3DDKSHADOW)
                                   : type == SS_GRAYRECT ? SysColor(COLOR_BTNSHADOW)
                                                         : SysColor(COLOR_BTNHIGHLIGHT));
      l->setPalette(p);
      l->setAutoFillBackground(true);
      break;
    }
    default: break;
  }
  if (w->style & SS_SUNKEN) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  l->setAttribute(Qt::WA_TransparentForMouseEvents, !(w->style & SS_NOTIFY));
}

void ApplyStaticText(const WindowPtr& w) {
  auto* s = w->State<StaticState>();
  if (!s) return;
  const DWORD type = TypeOf(*w);
  if (IsImage(type)) {
    // The text names the image in the window's module ("#156" or a name).
    if (w->text.empty()) return;
    if (s->ownsImage) DeleteObject(s->image);
    s->image = type == SS_ICON ? static_cast<HANDLE>(LoadIconW(w->instance, w->text.c_str()))
                               : static_cast<HANDLE>(LoadBitmapW(w->instance, w->text.c_str()));
    s->ownsImage = s->image != nullptr;
    ShowImage(w, *s);
    return;
  }
  if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) {
    const QString text = ToQString(w->text);
    s->label->setText((w->style & SS_NOPREFIX) ? text : WithoutMnemonics(text));
  }
}

QWidget* Create(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<StaticState>();
  state->label = new QLabel(parent);
  state->label->setFocusPolicy(Qt::NoFocus);
  QLabel* label = state->label;
  w->control = std::move(state);
  ApplyStaticStyle(w);
  return label;
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<StaticState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case STM_SETIMAGE:
    case STM_SETICON: {
      HANDLE old = s->ownsImage ? nullptr : s->image;
      if (s->ownsImage) DeleteObject(s->image);
      s->ownsImage = false;
      s->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wParam : lParam);
      ShowImage(w, *s);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON: return reinterpret_cast<LRESULT>(s->image);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONUP:
      if (w->style & SS_NOTIFY) NotifyParentCommand(w, STN_CLICKED);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_LBUTTONDBLCLK:
      if (w->style & SS_NOTIFY) NotifyParentCommand(w, STN_DBLCLK);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

const ControlOps& StaticOps() {
  static const ControlOps ops{Create, StaticProc, ApplyStaticText, ApplyStaticStyle, nullptr};
  return ops;
}

}  // namespace qx::ui
