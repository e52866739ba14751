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
};

// Messages a "QxTestWindow" got, in order.
inline std::vector<Received>& Log() {
  static std::vector<Received> log;
  return log;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  UINT code = 0;
  if (msg == WM_NOTIFY) code = reinterpret_cast<NMHDR*>(lParam)->code;
  Log().push_back({hwnd, msg, wParam, lParam, code});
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
