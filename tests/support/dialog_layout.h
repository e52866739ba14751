// A dialog's layout as a user sees it: every text that does not fit its
// control (a static wraps and shows its first line only, a button, an edit
// or a list's column header cuts it), every control too low for its font's
// line (the descenders cut off) and every two controls that overlap. A
// hosted control's own window (the pages' header and status bar) is checked
// with the host's texts. Run on the dialog's own thread, with the dialog
// shown and filled.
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
// A frame's pixel on either side of the text: a framed static's, an edit's,
// a push button's, a combo's.
constexpr int kFramePad = 2;

struct LaidOutControl {
  HWND hwnd;
  int id;
  std::wstring cls;
  DWORD style;
  DWORD exStyle;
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
  controls->push_back({hwnd, GetDlgCtrlID(hwnd), cls, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)),
                       static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), r, text});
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

// The full height of a line in the control's font, descenders included.
inline int LineHeight(HWND control) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return tm.tmAscent + tm.tmDescent;
}

namespace layout {
inline int Width(const RECT& r) { return r.right - r.left; }
inline int Height(const RECT& r) { return r.bottom - r.top; }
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
inline bool Framed(const LaidOutControl& c) {
  return (c.style & (SS_SUNKEN | WS_BORDER)) || (c.exStyle & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE));
}
// The toolkit sets a framed static's text in from the frame by half an
// "x" on the sides it is aligned to: the left (or right) and the top.
inline int FramedIndent(const LaidOutControl& c) { return Framed(c) ? TextWidth(c.hwnd, L"x") / 2 : 0; }
}  // namespace layout

// The room a control's text needs; 0 for a control that shows no text of
// its own (an icon, a list view, a hosted control's window).
inline int Needed(const LaidOutControl& c) {
  if (c.text.empty() && c.cls != L"ComboBox") return 0;
  if (c.cls == L"Static") {
    if (!layout::ShowsText(c)) return 0;
    const bool centred = (c.style & SS_TYPEMASK) == SS_CENTER;
    return TextWidth(c.hwnd, c.text) + (layout::Framed(c) ? kFramePad + (centred ? 0 : layout::FramedIndent(c)) : 0);
  }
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

// The height a control's text needs: a line of its font and what is above
// and below it; 0 for a control that shows no text of its own. An edit or
// a combo box is measured empty too (the user's text comes later).
inline int NeededHeight(const LaidOutControl& c) {
  if (c.cls == L"Edit" || c.cls == L"ComboBox") return LineHeight(c.hwnd) + kFramePad;
  if (c.text.empty()) return 0;
  if (c.cls == L"Static") {
    if (!layout::ShowsText(c)) return 0;
    // Centred upright (SS_CENTERIMAGE) it is not set in from the top.
    const int indent = (c.style & SS_CENTERIMAGE) ? 0 : layout::FramedIndent(c);
    return LineHeight(c.hwnd) + (layout::Framed(c) ? kFramePad + indent : 0);
  }
  if (c.cls != L"Button") return 0;
  const DWORD type = c.style & 0x0F;
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return LineHeight(c.hwnd) + kFramePad;
  return LineHeight(c.hwnd);  // a check box, a radio button, a group's caption
}

// The windows of the controls the dialog's hosts (AtlAxWin) hold, placed
// in the dialog: each fills its host and shows the host's text.
inline std::vector<LaidOutControl> Hosted(HWND dlg, const std::vector<LaidOutControl>& controls) {
  std::vector<LaidOutControl> hosted;
  for (const LaidOutControl& host : controls) {
    if (host.cls != L"AtlAxWin") continue;
    std::vector<LaidOutControl> inside;
    EnumChildWindows(host.hwnd, CollectLaidOut, reinterpret_cast<LPARAM>(&inside));
    for (LaidOutControl& c : inside) {
      if (GetParent(c.hwnd) != host.hwnd) continue;
      MapWindowPoints(host.hwnd, dlg, reinterpret_cast<POINT*>(&c.rect), 2);
      c.id = host.id;
      hosted.push_back(c);
    }
  }
  return hosted;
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
  auto textFaults = [&faults](const LaidOutControl& c) {
    const int needed = Needed(c);
    if (needed > Width(c.rect))
      faults.push_back(Name(c) + " needs " + std::to_string(needed) + " px, has " + std::to_string(Width(c.rect)));
    const int high = NeededHeight(c);
    if (high > Height(c.rect))
      faults.push_back(Name(c) + " needs " + std::to_string(high) + " px high, has " + std::to_string(Height(c.rect)));
  };
  for (const LaidOutControl& c : Hosted(dlg, controls)) textFaults(c);
  for (const LaidOutControl& c : controls) {
    textFaults(c);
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
