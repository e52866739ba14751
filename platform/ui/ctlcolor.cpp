// Colours that edits, statics and list boxes ask their parent for before
// they paint (WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC, WM_CTLCOLORLISTBOX): the
// text colour set into the DC and the returned brush become the widget's
// palette. An answer equal to the default one leaves the widget as Qt draws
// it. Also OleTranslateColor.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QLabel>

#include "com/olectl.h"
#include "controls.h"
#include "gdi.h"

namespace qx::ui {
namespace {

constexpr const char* kColoured = "qxColoured";

// The message a window asks with and the background of the default answer;
// 0 for kinds that do not ask.
UINT ColourMessage(const Window& w, int* pBackIndex) {
  switch (w.cls->kind) {
    case Kind::Edit:
      // A read-only or disabled edit is drawn as a static is.
      if ((w.style & (ES_READONLY | WS_DISABLED))) {
        *pBackIndex = COLOR_BTNFACE;
        return WM_CTLCOLORSTATIC;
      }
      *pBackIndex = COLOR_WINDOW;
      return WM_CTLCOLOREDIT;
    case Kind::ListBox: *pBackIndex = COLOR_WINDOW; return WM_CTLCOLORLISTBOX;
    case Kind::Static: *pBackIndex = COLOR_BTNFACE; return WM_CTLCOLORSTATIC;
    default: return 0;
  }
}

void ApplyColours(QWidget* widget, bool coloured, const QColor& text, const QColor& back) {
  if (!coloured) {
    if (!widget->property(kColoured).toBool()) return;
    widget->setProperty(kColoured, false);
    widget->setPalette(QApplication::palette(widget));
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
      area->viewport()->setPalette(QApplication::palette(area->viewport()));
    if (qobject_cast<QLabel*>(widget)) widget->setAutoFillBackground(false);
    return;
  }
  QPalette p = widget->palette();
  bool changed = !widget->property(kColoured).toBool();
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText}) {
    changed = changed || p.color(QPalette::Active, role) != text || p.color(QPalette::Disabled, role) != text;
    p.setColor(role, text);
  }
  for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window}) {
    changed = changed || p.color(QPalette::Active, role) != back || p.color(QPalette::Disabled, role) != back;
    p.setColor(role, back);
  }
  if (!changed) return;  // setting a palette repaints, which would ask again
  widget->setProperty(kColoured, true);
  widget->setPalette(p);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->setPalette(p);
  if (qobject_cast<QLabel*>(widget)) widget->setAutoFillBackground(true);
}

void AskParentColours(QWidget* widget) {
  WindowPtr w = FromWidget(widget);
  if (!w || w->destroyed || !w->parent || !(w->style & WS_CHILD)) return;
  int backIndex = COLOR_WINDOW;
  const UINT msg = ColourMessage(*w, &backIndex);
  if (!msg) return;
  const COLORREF defaultText = GetSysColor(COLOR_WINDOWTEXT);
  const COLORREF defaultBack = GetSysColor(backIndex);
  // What the widget shows when it is left alone: an edit, even a read-only
  // one, shows the window colour.
  const COLORREF plainBack = GetSysColor(w->cls->kind == Kind::Edit ? COLOR_WINDOW : backIndex);
  HDC hdc = GetDC(w->handle);
  SetTextColor(hdc, defaultText);
  SetBkColor(hdc, defaultBack);
  const LRESULT answer =
      SendMessageW(w->parent, msg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(w->handle));
  const COLORREF text = GetTextColor(hdc);
  ReleaseDC(w->handle, hdc);
  auto brush = answer ? ObjectAs<Brush>(reinterpret_cast<HGDIOBJ>(answer)) : nullptr;
  const COLORREF back = brush ? ToColorRef(brush->color) : defaultBack;
  const bool coloured = text != defaultText || back != plainBack;
  ApplyColours(widget, coloured, ToQColor(text), ToQColor(back));
}

class ColourAsker : public QObject {
 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = static_cast<QWidget*>(object);
    // A list paints in its viewport; the list is the window.
    if (!FromWidget(widget) && widget->parentWidget()) widget = widget->parentWidget();
    AskParentColours(widget);
    return false;
  }
};

}  // namespace

void WatchColours(const WindowPtr& w, QWidget* widget) {
  if (!widget || !w->cls) return;
  const Kind kind = w->cls->kind;
  if (kind != Kind::Edit && kind != Kind::ListBox && kind != Kind::Static) return;
  static auto* asker = new ColourAsker;
  widget->installEventFilter(asker);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(asker);
}

}  // namespace qx::ui

extern "C" HRESULT WINAPI OleTranslateColor(OLE_COLOR clr, HPALETTE, DWORD* pColorRef) {
  const DWORD type = clr & 0xFF000000u;
  if (type == QX_OLE_COLOR_SYSTEM) {
    const int index = static_cast<int>(clr & 0xFFu);
    if ((clr & 0x00FFFF00u) || index > COLOR_INFOBK) return E_INVALIDARG;
    if (pColorRef) *pColorRef = GetSysColor(index);
    return S_OK;
  }
  if (type != 0 && type != 0x01000000u && type != 0x02000000u) return E_INVALIDARG;
  if (pColorRef) *pColorRef = clr & 0x00FFFFFFu;
  return S_OK;
}
