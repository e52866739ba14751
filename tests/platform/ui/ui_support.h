// What the window-layer tests share: the offscreen platform, a bounded
// message pump, and a plain window class that records what it receives.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "kernel/threads.h"
#include "kernel/time.h"
#include "ui/commctrl.h"
#include "ui/uitest.h"

namespace uitest {

// Windows go to Qt's offscreen platform: no display is needed.
struct Offscreen {
  Offscreen() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
};
inline Offscreen g_offscreen;

// Dispatches the thread's messages until `done` answers true or `ms` pass;
// answers `done()`.
inline bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
  const DWORD start = GetTickCount();
  MSG msg;
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0)
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
  }
  return true;
}

// Dispatches whatever is queued now.
inline void Pump() {
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  QxUiProcessEvents();
}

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
