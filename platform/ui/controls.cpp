// The dispatch from a window's kind to its control's parts, and the plain
// windows and dialogs that have none.
#include "controls.h"

#include <QFrame>

#include "gdi.h"
#include "host.h"

namespace qx::ui {
namespace {

// Builds the Qt widget for a window and forwards later changes of text, style, height and font to
// the functions that OpsOf selects by the window class's kind. CreateControlWidget has to come
// first, since it fills in the widget and client that the other functions work on. A null entry in
// a ControlOps table means that the kind needs nothing special, and kinds without a table get a
// plain host.
QWidget* CreateHost(const WindowPtr& w, QWidget* parent) {
  auto* host = new HostWidget(parent);
  Bind(host, w->handle);
  if (w->cls->background) {
    QPalette p = host->palette();
    const auto value = reinterpret_cast<uintptr_t>(w->cls->background);
    // A class background may be a system colour index plus one instead of a brush handle:
    // COLOR_BTNFACE + 1 is 16, which gives index 15. A real brush replaces this colour below.
    p.setColor(QPalette::Window, value >= 1 && value <= 25 ? SysColor(static_cast<int>(value - 1))
                                                           : ToQColor(GetSysColor(COLOR_BTNFACE)));
    if (auto brush = ObjectAs<Brush>(w->cls->background)) p.setColor(QPalette::Window, brush->color);
    host->setPalette(p);
  }
  return host;
}

void HostText(const WindowPtr& w) {
  if (w->widget && w->widget->isWindow()) w->widget->setWindowTitle(ToQString(w->text));
}

const ControlOps& HostOps() {
  static const ControlOps ops{CreateHost, nullptr, HostText, nullptr, nullptr};
  return ops;
}

const ControlOps& OpsOf(Kind kind) {
  switch (kind) {
    case Kind::Button: return ButtonOps();
    case Kind::Static: return StaticOps();
    case Kind::Edit: return EditOps();
    case Kind::ComboBox: return ComboBoxOps();
    case Kind::ListBox: return ListBoxOps();
    case Kind::ListView: return ListViewOps();
    case Kind::TreeView: return TreeViewOps();
    case Kind::ToolBar: return ToolBarOps();
    case Kind::StatusBar: return StatusBarOps();
    case Kind::Progress: return ProgressOps();
    case Kind::Splitter: return SplitterOps();
    default: return HostOps();
  }
}

}  // namespace

void ApplyFrame(QWidget* widget, DWORD style, DWORD exStyle) {
  auto* frame = qobject_cast<QFrame*>(widget);
  if (!frame) return;
  // The first match wins, so a client edge hides a static edge, and either hides WS_BORDER.
  if (exStyle & WS_EX_CLIENTEDGE)
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  else if (exStyle & WS_EX_STATICEDGE)
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  else if (style & WS_BORDER)
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  else
    frame->setFrameStyle(QFrame::NoFrame);
}

QWidget* CreateControlWidget(const WindowPtr& w, QWidget* parent) {
  const ControlOps& ops = OpsOf(w->cls->kind);
  QWidget* widget = ops.create(w, parent);
  // The create function may have set these itself, so only empty ones are filled. This must
  // precede InputWidgets, which falls back on them.
  if (!w->widget) w->widget = widget;
  if (!w->client) w->client = widget;
  Bind(widget, w->handle);
  for (QWidget* input : InputWidgets(w))
    if (input != widget || !dynamic_cast<HostWidget*>(widget)) WatchInput(input);  // a host watches itself
  WatchColours(w, widget);
  if (w->style & WS_CHILD) {
    // WS_TABSTOP allows focus by Tab and click. Without it a widget that refuses focus, such as a
    // group box, still does, and the others take it by click only.
    widget->setFocusPolicy((w->style & WS_TABSTOP) ? Qt::StrongFocus : widget->focusPolicy() == Qt::NoFocus
                                                                            ? Qt::NoFocus
                                                                            : Qt::ClickFocus);
    widget->setFont(DefaultGuiFont());
  }
  return widget;
}

WNDPROC ClassProcOf(Kind kind) { return OpsOf(kind).proc; }

void ApplyText(const WindowPtr& w) {
  if (auto f = OpsOf(w->cls->kind).applyText) f(w);
  if (w->widget && w->widget->isWindow()) w->widget->setWindowTitle(ToQString(w->text));
}

void ApplyStyle(const WindowPtr& w) {
  if (auto f = OpsOf(w->cls->kind).applyStyle) f(w);
  // With modalDisabled set, the widget stays enabled even though the style says WS_DISABLED.
  if (w->widget) w->widget->setEnabled(!(w->style & WS_DISABLED) || w->modalDisabled);
}

void ApplyPlacedHeight(const WindowPtr& w, int height) {
  if (auto f = OpsOf(w->cls->kind).applyHeight) f(w, height);
}

void ApplyFont(const WindowPtr& w) {
  if (!w->client) return;
  const QFont font = FontOf(w->font);
  w->client->setFont(font);
  // Some controls have an outer widget apart from the client, and it needs the font too.
  if (w->widget != w->client) w->widget->setFont(font);
}

std::vector<QWidget*> InputWidgets(const WindowPtr& w) {
  if (auto f = OpsOf(w->cls->kind).inputWidgets) return f(w);
  return {w->client ? w->client.data() : w->widget.data()};
}

}  // namespace qx::ui
