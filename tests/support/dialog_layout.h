// A dialog's layout as a user sees it: every text that does not fit its
// control (a static wraps and shows its first line only, a button, an edit
// or a list's column header cuts it) and every two controls that overlap. Run on the dialog's
// own thread, with the dialog shown and filled.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/utf.h"
#include "ui/commctrl.h"

namespace uitest {

// What a control needs around its text, in pixels: an edit's frame and
// margins, a push button's frame, a group box's caption indent, a combo's
// frame and arrow, a column header's margins.
constexpr int kEditPad = 8;
constexpr int kButtonPad = 8;
constexpr int kGroupPad = 16;
constexpr int kComboPad = 28;
constexpr int kHeaderPad = 12;

struct LaidOutControl {
  HWND hwnd;
  int id;
  std::wstring cls;
  DWORD style;
  RECT rect;  // in the parent's client coordinates
  std::wstring text;
};

inline BOOL CALLBACK CollectLaidOut(HWND hwnd, LPARAM param) {
  auto* controls = reinterpret_cast<std::vector<LaidOutControl>*>(param);
  if (!IsWindowVisible(hwnd)) return TRUE;
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  wchar_t text[1024] = {};
  GetWindowTextW(hwnd, text, 1024);
  RECT r{};
  GetWindowRect(hwnd, &r);
  MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  controls->push_back({hwnd, GetDlgCtrlID(hwnd), cls, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), r, text});
  return TRUE;
}

// The width of the text in the control's font.
inline int TextWidth(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

namespace layout {
inline int Width(const RECT& r) { return r.right - r.left; }
inline bool Intersect(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}
inline bool IsGroup(const LaidOutControl& c) { return c.cls == L"Button" && (c.style & 0x0F) == BS_GROUPBOX; }
inline std::string Name(const LaidOutControl& c) {
  return std::to_string(c.id) + " \"" + qx::WideToUtf8(c.text) + "\"";
}
inline bool ShowsText(const LaidOutControl& c) {
  const DWORD type = c.style & SS_TYPEMASK;
  return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
}
}  // namespace layout

// The room a control's text needs; 0 for a control that shows no text of
// its own (an icon, a list view, a hosted control's window).
inline int Needed(const LaidOutControl& c) {
  if (c.text.empty() && c.cls != L"ComboBox") return 0;
  if (c.cls == L"Static") return layout::ShowsText(c) ? TextWidth(c.hwnd, c.text) : 0;
  if (c.cls == L"Edit") return (c.style & ES_MULTILINE) ? 0 : TextWidth(c.hwnd, c.text) + kEditPad;
  if (c.cls == L"ComboBox") {
    int widest = 0;
    const auto count = static_cast<int>(SendMessageW(c.hwnd, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t item[256] = {};
      SendMessageW(c.hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
      widest = std::max(widest, TextWidth(c.hwnd, item));
    }
    return widest + kComboPad;
  }
  if (c.cls != L"Button") return 0;
  const DWORD type = c.style & 0x0F;
  if (type == BS_GROUPBOX) return TextWidth(c.hwnd, c.text) + kGroupPad;
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return TextWidth(c.hwnd, c.text) + kButtonPad;
  // A check box or radio button: its box, the gap and the text, as drawn.
  return LOWORD(SendMessageW(c.hwnd, QXM_GETIDEALSIZE, 0, 0));
}

// Every column header of a report list that is narrower than its text.
inline void ColumnFaults(const LaidOutControl& c, std::vector<std::string>* faults) {
  if (c.cls != L"SysListView32" || (c.style & LVS_TYPEMASK) != LVS_REPORT) return;
  for (int i = 0;; ++i) {
    wchar_t text[256] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = text;
    column.cchTextMax = 256;
    if (!SendMessageW(c.hwnd, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column))) return;
    const int needed = TextWidth(c.hwnd, text) + kHeaderPad;
    if (needed > column.cx)
      faults->push_back(std::to_string(c.id) + " column " + std::to_string(i) + " \"" + qx::WideToUtf8(text) +
                        "\" needs " + std::to_string(needed) + " px, has " + std::to_string(column.cx));
  }
}

// Every cut text and every overlap among the dialog's own controls, one
// line each.
inline std::vector<std::string> LayoutFaults(HWND dlg) {
  using namespace layout;
  std::vector<LaidOutControl> controls;
  EnumChildWindows(dlg, CollectLaidOut, reinterpret_cast<LPARAM>(&controls));
  controls.erase(std::remove_if(controls.begin(), controls.end(),
                                [dlg](const LaidOutControl& c) { return GetParent(c.hwnd) != dlg; }),
                 controls.end());
  RECT client{};
  GetClientRect(dlg, &client);
  std::vector<std::string> faults;
  for (const LaidOutControl& c : controls) {
    const int needed = Needed(c);
    if (needed > Width(c.rect))
      faults.push_back(Name(c) + " needs " + std::to_string(needed) + " px, has " + std::to_string(Width(c.rect)));
    if (c.cls == L"Edit" && (c.style & ES_MULTILINE) && !(c.style & WS_VSCROLL))
      faults.push_back(Name(c) + " has several lines but no scroll bar");
    ColumnFaults(c, &faults);
    if (!Inside(c.rect, client)) faults.push_back(Name(c) + " reaches outside the dialog");
  }
  for (std::size_t i = 0; i < controls.size(); ++i)
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const LaidOutControl& a = controls[i];
      const LaidOutControl& b = controls[j];
      if (!Intersect(a.rect, b.rect)) continue;
      // A control inside a group box is the group's; anything else that touches another overlaps it.
      if (IsGroup(a) != IsGroup(b) && Inside(IsGroup(a) ? b.rect : a.rect, IsGroup(a) ? a.rect : b.rect)) continue;
      faults.push_back(Name(a) + " overlaps " + Name(b));
    }
  return faults;
}

// The faults as lines for a failure message.
inline std::string FaultLines(const std::vector<std::string>& faults) {
  std::string all;
  for (const std::string& f : faults) all += "  " + f + "\n";
  return all;
}

}  // namespace uitest
