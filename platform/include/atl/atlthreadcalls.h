// Calls into a window's object from any thread, run on the window's own
// thread in the order they were made.
//
// A call made on the window's thread runs at once, after whatever is still
// queued; a call from another thread is queued (the caller copies what it
// needs into the call) and the window is sent a nudge by PostMessage: the
// caller never waits. The window's procedure runs Drain on the nudge
// (IsNudge). Without a window a call runs at once on the caller's thread:
// there is nothing the window's thread could own yet.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "kernel/threads.h"
#include "ui/winuser.h"

namespace ATL {

class CWindowThreadCalls {
 public:
  // The registered message that tells a window to run its queued calls.
  static UINT NudgeMessage() {
    static const UINT msg = RegisterWindowMessageW(L"QxRunWindowThreadCalls");
    return msg;
  }
  static bool IsNudge(UINT uMsg) { return uMsg == NudgeMessage(); }

  // Runs fn now (true) or queues it for the window's thread (false). A
  // queued call that its window never runs (the window went first) is
  // dropped by Clear.
  bool RunOrPost(HWND hWnd, std::function<void()> fn) {
    const DWORD dwThread = hWnd ? GetWindowThreadProcessId(hWnd, nullptr) : 0;
    if (dwThread == 0 || dwThread == GetCurrentThreadId()) {
      Drain();
      fn();
      return true;
    }
    bool bNudge = false;
    {
      std::lock_guard<std::mutex> g(m_lock);
      bNudge = m_calls.empty();
      m_calls.push_back(std::move(fn));
    }
    if (bNudge) PostMessageW(hWnd, NudgeMessage(), 0, 0);
    return false;
  }

  // Runs the queued calls in order; a call queued meanwhile runs too.
  void Drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_calls.empty()) return;
        fn = std::move(m_calls.front());
        m_calls.pop_front();
      }
      fn();
    }
  }

  // Drops the queued calls without running them (what they hold is let go
  // after the lock).
  void Clear() {
    std::deque<std::function<void()>> gone;
    {
      std::lock_guard<std::mutex> g(m_lock);
      gone.swap(m_calls);
    }
  }

  size_t Pending() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls.size();
  }

 private:
  std::mutex m_lock;
  std::deque<std::function<void()>> m_calls;
};

}  // namespace ATL
