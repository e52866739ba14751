// Calls into a window's object from any thread, run on the window's own
// thread in the order they were made.
//
// A call made on the window's thread runs at once, after whatever is still
// queued; a call from another thread is queued (the caller copies what it
// needs into the call) and the window is sent a nudge by PostMessage: the
// caller never waits. The window's procedure runs Drain on the nudge
// (IsNudge). Without a window a call runs at once on the caller's thread:
// there is nothing the window's thread could own yet. A call for a window
// that is gone runs nowhere: its thread is no longer there to run it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "kernel/threads.h"
#include "ui/winuser.h"

namespace ATL {

class CWindowThreadCalls {
 public:
  // What became of a call.
  enum class ERun {
    kRan,     // ran now, on the calling thread (the window's, or no window)
    kQueued,  // queued for the window's thread
    kGone,    // the window is gone: dropped without running
  };

  // The registered message that tells a window to run its queued calls.
  static UINT NudgeMessage() {
    static const UINT msg = RegisterWindowMessageW(L"QxRunWindowThreadCalls");
    return msg;
  }
  static bool IsNudge(UINT uMsg) { return uMsg == NudgeMessage(); }

  // Runs fn now, queues it for the window's thread, or drops it when the
  // window is gone. A queued call that its window never runs (the window
  // went first) is dropped by Clear.
  ERun RunOrPost(HWND hWnd, std::function<void()> fn) {
    const DWORD dwThread = hWnd ? GetWindowThreadProcessId(hWnd, nullptr) : 0;
    if (hWnd && dwThread == 0) return ERun::kGone;
    if (!hWnd || dwThread == GetCurrentThreadId()) {
      Drain();
      fn();
      return ERun::kRan;
    }
    bool bNudge = false;
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_calls.push_back({++m_nLastQueued, std::move(fn)});
      bNudge = !m_bNudgePending;
      m_bNudgePending = true;
    }
    if (bNudge && !PostMessageW(hWnd, NudgeMessage(), 0, 0)) {
      // The window went meanwhile: its queue is dropped by Clear.
      std::lock_guard<std::mutex> g(m_lock);
      m_bNudgePending = false;
    }
    return ERun::kQueued;
  }

  // Runs, in order, the calls queued before it started. A call queued while
  // it runs waits for the next nudge (its caller posts one), so callers that
  // queue faster than the calls run never keep the window's thread here,
  // away from its other messages.
  void Drain() {
    uint64_t nLast = 0;
    {
      std::lock_guard<std::mutex> g(m_lock);
      nLast = m_nLastQueued;
      m_bNudgePending = false;
    }
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_calls.empty() || m_calls.front().nSeq > nLast) return;
        fn = std::move(m_calls.front().fn);
        m_calls.pop_front();
      }
      fn();
    }
  }

  // Drops the queued calls without running them (what they hold is let go
  // after the lock).
  void Clear() {
    std::deque<SCall> gone;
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
  struct SCall {
    uint64_t nSeq;
    std::function<void()> fn;
  };
  std::mutex m_lock;
  std::deque<SCall> m_calls;
  uint64_t m_nLastQueued = 0;
  bool m_bNudgePending = false;  // a nudge is on its way that no Drain has met yet
};

}  // namespace ATL
