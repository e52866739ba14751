// What the window tests share: the offscreen platform, bounded message
// pumps, and a robot that answers the dialogs and message boxes a modal
// loop shows, as a user at the screen would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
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
// answers `done()`. `preTranslate`, when given, sees each message first and
// keeps those it answers true for, as an application's PreTranslateMessage.
inline bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000,
                      const std::function<bool(MSG*)>& preTranslate = {}) {
  const DWORD start = GetTickCount();
  MSG msg;
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0)
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (preTranslate && preTranslate(&msg)) continue;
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

inline std::wstring TextOf(HWND hwnd) {
  wchar_t text[1024] = {};
  GetWindowTextW(hwnd, text, 1024);
  return text;
}

inline bool IsDialog(HWND hwnd) {
  wchar_t cls[32] = {};
  GetClassNameW(hwnd, cls, 32);
  return std::wstring(cls) == L"#32770";
}

// Answers dialogs from a thread timer, which every modal loop dispatches:
// each step waits for a shown dialog it recognises and acts on it once.
class DialogRobot {
 public:
  struct Step {
    std::function<bool(HWND)> matches;
    std::function<void(HWND)> act;
  };

  DialogRobot() {
    Current() = this;
    timer_ = SetTimer(nullptr, 0, 20, Tick);
  }
  ~DialogRobot() {
    KillTimer(nullptr, timer_);
    Current() = nullptr;
  }
  DialogRobot(const DialogRobot&) = delete;
  DialogRobot& operator=(const DialogRobot&) = delete;

  void Then(std::function<bool(HWND)> matches, std::function<void(HWND)> act) {
    steps_.push_back({std::move(matches), std::move(act)});
  }
  // A message box whose text contains `text`: answered with button `id`.
  void AnswerMessageBox(const std::wstring& text, int id) {
    Then([text](HWND h) { return TextOf(GetDlgItem(h, QX_MB_TEXT_ID)).find(text) != std::wstring::npos; },
         [id](HWND h) { SendMessageW(GetDlgItem(h, id), BM_CLICK, 0, 0); });
  }
  // A dialog of that caption: `act` runs on it.
  void OnDialog(const std::wstring& caption, std::function<void(HWND)> act) {
    Then([caption](HWND h) { return TextOf(h) == caption; }, std::move(act));
  }
  bool Done() const { return next_ >= steps_.size(); }
  // Every message box text the robot saw, in order.
  const std::vector<std::wstring>& Seen() const { return seen_; }

 private:
  static DialogRobot*& Current() {
    static DialogRobot* current = nullptr;
    return current;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    DialogRobot* self = Current();
    if (!self) return;
    HWND windows[16];
    const int n = QxUiVisibleTopLevelWindows(windows, 16);
    for (int i = 0; i < n; ++i) {
      if (!IsDialog(windows[i])) continue;
      if (HWND text = GetDlgItem(windows[i], QX_MB_TEXT_ID)) {
        const std::wstring t = TextOf(text);
        if (self->seen_.empty() || self->lastBox_ != windows[i]) self->seen_.push_back(t);
        self->lastBox_ = windows[i];
      }
      if (self->Done() || !self->steps_[self->next_].matches(windows[i])) continue;
      Step step = self->steps_[self->next_++];
      step.act(windows[i]);
      return;
    }
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  std::vector<std::wstring> seen_;
  HWND lastBox_ = nullptr;
  UINT_PTR timer_ = 0;
};

}  // namespace uitest
