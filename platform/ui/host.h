// The widget of a plain window or dialog, and the bridge that turns the
// toolkit's input, paint, size and close events of every window's widgets
// into Win32 messages. Private to the window layer.
#pragma once

#include <QWidget>

#include "window.h"

namespace qx::ui {

// A window of a registered class or a dialog: it paints through WM_PAINT.
class HostWidget : public QWidget {
 public:
  explicit HostWidget(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Window flags of a top-level window's outer widget.
Qt::WindowFlags TopLevelFlags(DWORD style, DWORD exStyle, bool owned);
// True when the widget places its children itself (a splitter).
bool IsLaidOutByParent(QWidget* parent);
// Watches a widget's events for the window (mouse, size, close, focus).
void WatchInput(QWidget* widget);
// Routes the window manager's close of a top-level window's outer widget to it.
void WatchClose(QWidget* outer);

}  // namespace qx::ui
