// The "tooltips_class32" window class: a hidden window that keeps tools (a
// window, or a window and an id) with their texts and shows each text as
// the toolkit's tooltip of the tool's window. The window itself never
// shows; destroying it takes its tips away.
#include <QWidget>
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "ui/commctrl.h"
#include "window.h"

namespace qx::ui {
namespace {

struct Tool {
  std::wstring text;
};

class ToolTipState {
 public:
  std::map<std::pair<HWND, UINT_PTR>, Tool> tools;
  int maxWidth = -1;
};

std::map<HWND, ToolTipState>& States() {
  static auto* states = new std::map<HWND, ToolTipState>;
  return *states;
}

// The window a tool's tip belongs to: the id itself with TTF_IDISHWND, the
// window otherwise.
std::pair<HWND, UINT_PTR> KeyOf(const TOOLINFOW& ti) {
  if (ti.uFlags & TTF_IDISHWND) return {reinterpret_cast<HWND>(ti.uId), 0};
  return {ti.hwnd, ti.uId};
}

void ShowTip(HWND tool, const std::wstring& text) {
  WindowPtr w = Find(tool);
  if (!w || w->destroyed || !w->widget) return;
  w->widget->setToolTip(ToQString(text));
}

std::wstring TextOf(const TOOLINFOW& ti) {
  if (!ti.lpszText || ti.lpszText == reinterpret_cast<LPWSTR>(-1)) return {};
  if (IS_INTRESOURCE(ti.lpszText)) return {};
  return ti.lpszText;
}

// ---- message handlers, one per message (or per group of alike messages) ----

LRESULT OnCreate(HWND hwnd) {
  States()[hwnd];
  return 0;
}

LRESULT OnDestroy(HWND hwnd) {
  auto it = States().find(hwnd);
  if (it != States().end()) {
    for (const auto& [key, tool] : it->second.tools) ShowTip(key.first, L"");
    States().erase(it);
  }
  return 0;
}

// TTM_ADDTOOLW, TTM_SETTOOLINFOW and TTM_UPDATETIPTEXTW.
LRESULT OnSetTool(HWND hwnd, UINT msg, const TOOLINFOW* ti) {
  if (!ti) return FALSE;
  ToolTipState& s = States()[hwnd];
  const auto key = KeyOf(*ti);
  auto it = s.tools.find(key);
  if (msg != TTM_ADDTOOLW && it == s.tools.end()) return FALSE;
  s.tools[key].text = TextOf(*ti);
  ShowTip(key.first, s.tools[key].text);
  return TRUE;
}

LRESULT OnDelTool(HWND hwnd, const TOOLINFOW* ti) {
  if (!ti) return 0;
  ToolTipState& s = States()[hwnd];
  const auto key = KeyOf(*ti);
  if (s.tools.erase(key)) ShowTip(key.first, L"");
  return 0;
}

// `size` is the buffer's size in characters; 80 as of old when 0.
LRESULT OnGetText(HWND hwnd, WPARAM size, TOOLINFOW* ti) {
  if (!ti || !ti->lpszText) return 0;
  ToolTipState& s = States()[hwnd];
  auto it = s.tools.find(KeyOf(*ti));
  const std::wstring text = it == s.tools.end() ? std::wstring() : it->second.text;
  const size_t room = size ? static_cast<size_t>(size) : 80;
  const size_t n = std::min(text.size(), room - 1);
  std::copy_n(text.c_str(), n, ti->lpszText);
  ti->lpszText[n] = L'\0';
  return static_cast<LRESULT>(n);
}

LRESULT OnSetMaxTipWidth(HWND hwnd, int width) {
  ToolTipState& s = States()[hwnd];
  const int old = s.maxWidth;
  s.maxWidth = width;
  return old;
}

LRESULT CALLBACK ToolTipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
  switch (msg) {
    case WM_CREATE: return OnCreate(hwnd);
    case WM_DESTROY: return OnDestroy(hwnd);
    case TTM_ADDTOOLW:
    case TTM_SETTOOLINFOW:
    case TTM_UPDATETIPTEXTW: return OnSetTool(hwnd, msg, ti);
    case TTM_DELTOOLW: return OnDelTool(hwnd, ti);
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(States()[hwnd].tools.size());
    case TTM_GETTEXTW: return OnGetText(hwnd, wParam, ti);
    case TTM_SETMAXTIPWIDTH: return OnSetMaxTipWidth(hwnd, static_cast<int>(lParam));
    case TTM_GETMAXTIPWIDTH: return States()[hwnd].maxWidth;
    case TTM_ACTIVATE: return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// Registered with the library, as the common controls register theirs.
struct Registration {
  Registration() {
    WNDCLASSW wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = ToolTipProc;
    wc.lpszClassName = TOOLTIPS_CLASSW;
    RegisterClassW(&wc);
  }
} g_registration;

}  // namespace
}  // namespace qx::ui
