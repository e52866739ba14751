// What each kind of window is made of: its widget, its class procedure, and
// how it shows a new text, style or font. Private to the window layer.
#pragma once

#include "window.h"

namespace qx::ui {

struct ControlOps {
  // Builds the widget (and sets the window's client widget and control
  // state when they differ from the defaults).
  QWidget* (*create)(const WindowPtr& w, QWidget* parent);
  WNDPROC proc;
  void (*applyText)(const WindowPtr& w);
  void (*applyStyle)(const WindowPtr& w);
  std::vector<QWidget*> (*inputWidgets)(const WindowPtr& w);
  // The height the window was placed with, where it means more than the
  // widget's (a combo box's is the height of its dropped list); may be null.
  void (*applyHeight)(const WindowPtr& w, int height) = nullptr;
};

const ControlOps& ButtonOps();
const ControlOps& StaticOps();
const ControlOps& EditOps();
const ControlOps& ComboBoxOps();
const ControlOps& ListBoxOps();
const ControlOps& ListViewOps();
const ControlOps& TreeViewOps();
const ControlOps& ToolBarOps();
const ControlOps& StatusBarOps();
const ControlOps& ProgressOps();
const ControlOps& SplitterOps();

// Makes an edit, static or list box ask its parent for its colours before
// it paints (ctlcolor.cpp).
void WatchColours(const WindowPtr& w, QWidget* widget);

// The frame a control draws for WS_BORDER / WS_EX_CLIENTEDGE / WS_EX_STATICEDGE.
void ApplyFrame(QWidget* widget, DWORD style, DWORD exStyle);

}  // namespace qx::ui
