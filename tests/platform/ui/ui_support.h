// A plain window class that records what it receives, for the window-layer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "support/ui_test.h"

namespace uitest {

struct Received {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  UINT code;  // WM_NOTIFY's code
  int item = -1;      // a list view's LVN_ITEMCHANGED: the row and its new state
  UINT newState = 0;
};

// Messages a "QxTestWindow" got, in order.
inline std::vector<Received>& Log() {
  static std::vector<Received> log;
  return log;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Received r{hwnd, msg, wParam, lParam, 0};
  if (msg == WM_NOTIFY) r.code = reinterpret_cast<NMHDR*>(lParam)->code;
  if (msg == WM_NOTIFY && r.code == static_cast<UINT>(LVN_ITEMCHANGED)) {
    r.item = reinterpret_cast<NMLISTVIEW*>(lParam)->iItem;
    r.newState = reinterpret_cast<NMLISTVIEW*>(lParam)->uNewState;
  }
  Log().push_back(r);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

inline const wchar_t* TestClass() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"QxTestWindow";
    registered = RegisterClassW(&wc) != 0;
  }
  return L"QxTestWindow";
}

inline std::vector<Received> Messages(UINT msg) {
  std::vector<Received> out;
  for (const Received& r : Log())
    if (r.msg == msg) out.push_back(r);
  return out;
}

}  // namespace uitest
