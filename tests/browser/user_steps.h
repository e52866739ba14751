// A user at the mouse and the keyboard: steps at their times, run from a
// thread timer, which every modal loop (a shown menu's too) dispatches.
// Presses and releases reach the toolkit as the window system hands it a
// real mouse's and keyboard's (its double clicks, grabs and focus are made
// of them); the steps due at one tick reach it before the thread handles
// any message they make, as keys typed ahead of a busy thread do.
#pragma once

#include <functional>
#include <vector>

#include "support/ui_test.h"

namespace browsertest {

struct Step {
  DWORD at;  // ms after the start
  // Look: whether a menu shows (waiting for it a while); CloseMenu closes it.
  enum What { LeftDown, LeftUp, RightDown, RightUp, KeyDown, KeyUp, Look, CloseMenu } what;
  HWND window = nullptr;  // the window under the mouse; for a key, one in the top-level window that has the keyboard
  POINT point{};          // in the window's client coordinates
  UINT vk = 0;
  UINT modifiers = 0;  // the modifier keys held just before, as the window system reports them
};

struct Script {
  std::vector<Step> steps;
  size_t next = 0;
  DWORD start = 0;
  int looks = 0;
  int menusSeen = 0;
  std::vector<int> missed;  // the looks that found no menu
};

// How long a look waits for the menu.
constexpr DWORD kLookBound = 3000;

inline Script*& CurrentScript() {
  static Script* script = nullptr;
  return script;
}

inline void CALLBACK ScriptTick(HWND, UINT, UINT_PTR, DWORD) {
  Script& s = *CurrentScript();
  while (s.next < s.steps.size() && GetTickCount() - s.start >= s.steps[s.next].at) {
    const Step step = s.steps[s.next++];
    const int x = step.point.x, y = step.point.y;
    RECT popup;
    switch (step.what) {
      case Step::LeftDown: QxUiMouseButton(step.window, x, y, MK_LBUTTON, TRUE); break;
      case Step::LeftUp: QxUiMouseButton(step.window, x, y, MK_LBUTTON, FALSE); break;
      case Step::RightDown: QxUiMouseButton(step.window, x, y, MK_RBUTTON, TRUE); break;
      case Step::RightUp: QxUiMouseButton(step.window, x, y, MK_RBUTTON, FALSE); break;
      case Step::KeyDown: QxUiKeyboardKey(step.window, step.vk, TRUE, step.modifiers); break;
      case Step::KeyUp: QxUiKeyboardKey(step.window, step.vk, FALSE, step.modifiers); break;
      case Step::Look: {
        // Waits for the menu (a key's menu opens when the thread handles the
        // key's message, after this tick), at most kLookBound; the steps
        // after it keep their distance from it.
        const DWORD late = GetTickCount() - s.start - step.at;
        const bool open = QxUiOpenPopupRect(&popup);
        if (!open && late < kLookBound) {
          --s.next;
          return;
        }
        s.start += late;
        if (open)
          ++s.menusSeen;
        else
          s.missed.push_back(s.looks);
        ++s.looks;
        break;
      }
      case Step::CloseMenu: QxUiCloseMenus(); break;
    }
  }
}

// Runs the steps, the thread's messages handled by `pumpUntil` meanwhile.
inline void RunScript(Script& s, const std::function<bool(const std::function<bool()>&, DWORD)>& pumpUntil =
                                     [](const std::function<bool()>& done, DWORD ms) { return uitest::PumpUntil(done, ms); }) {
  CurrentScript() = &s;
  s.start = GetTickCount();
  const UINT_PTR timer = SetTimer(nullptr, 0, 5, ScriptTick);
  const DWORD bound = s.steps.back().at + 10000 + kLookBound * static_cast<DWORD>(s.steps.size());
  pumpUntil([&] { return s.next >= s.steps.size(); }, bound);
  KillTimer(nullptr, timer);
  QxUiCloseMenus();
  CurrentScript() = nullptr;
}

// A click's steps: down at `at`, up 60 ms later.
inline void AddClick(Script& s, DWORD at, Step::What down, HWND window, POINT point) {
  s.steps.push_back({at, down, window, point});
  s.steps.push_back({at + 60, down == Step::LeftDown ? Step::LeftUp : Step::RightUp, window, point});
}

// A key's press at `at` and its release `hold` ms later, with no other key held.
inline void AddKey(Script& s, DWORD at, HWND window, UINT vk, DWORD hold = 60) {
  s.steps.push_back({at, Step::KeyDown, window, {}, vk});
  s.steps.push_back({at + hold, Step::KeyUp, window, {}, vk});
}

}  // namespace browsertest
