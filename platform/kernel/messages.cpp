#include "kernel/messages.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <unordered_map>

#include "kernel/thread_timer.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "message_queue.h"
#include "object.h"
#include "termination.h"
#include "thread_object.h"

namespace qx {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  HWND hwnd;  // null for a windowless timer
  UINT_PTR id;
  std::chrono::milliseconds period;
  Clock::time_point due;
  TIMERPROC proc;
};

// What GetMessage and PeekMessage take: a range of message ids (0, 0 for
// all) and a window (null for all, (HWND)-1 for thread messages only).
struct Filter {
  HWND hwnd = nullptr;
  UINT low = 0;
  UINT high = 0;
  bool Matches(UINT message, HWND target) const {
    if (!((low == 0 && high == 0) || (message >= low && message <= high))) return false;
    if (!hwnd) return true;
    if (hwnd == reinterpret_cast<HWND>(-1)) return target == nullptr;
    return target == hwnd;
  }
};

// A thread's queue. Its state lives under its own lock like every
// waitable's, so that a post wakes a thread blocked in a wait on objects.
class MessageQueue : public Waitable {
 public:
  MessageQueue() : Waitable(ObjectKind::MessageQueue) {}
  bool IsSignaledLocked(DWORD) override { return false; }  // waits ask HasInputLocked
  void ConsumeLocked(DWORD) override {}

  bool HasInputLocked(UINT mask, Clock::time_point now) const {
    if ((mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && (!posted_.empty() || quit_)) return true;
    if (mask & QS_TIMER)
      for (auto& t : timers_)
        if (t.due <= now) return true;
    return false;
  }

  // The next due time of a timer the filter takes.
  Clock::time_point NextTimerLocked(const Filter& filter = Filter{},
                                    std::chrono::milliseconds* period = nullptr) const {
    Clock::time_point next = Clock::time_point::max();
    for (auto& t : timers_) {
      if (t.due >= next || !filter.Matches(WM_TIMER, t.hwnd)) continue;
      next = t.due;
      if (period) *period = t.period;
    }
    return next;
  }

  bool PostLocked(const MSG& msg) {
    if (posted_.size() >= QX_MESSAGE_QUEUE_LIMIT) return false;
    posted_.push_back(msg);
    NotifyLocked();
    return true;
  }

  void PostQuitLocked(int code) {
    quit_ = true;
    quitCode_ = code;
    NotifyLocked();
  }

  // Takes the next message that matches the filter, in Windows' order:
  // posted messages, then the quit request, then due timers.
  bool TakeLocked(MSG* out, const Filter& filter, bool remove, Clock::time_point now) {
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
      if (!filter.Matches(it->message, it->hwnd)) continue;
      *out = *it;
      if (remove) posted_.erase(it);
      return true;
    }
    if (quit_ && filter.Matches(WM_QUIT, nullptr)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, 0, {0, 0}};
      if (remove) quit_ = false;
      return true;
    }
    for (auto& t : timers_) {
      if (t.due > now || !filter.Matches(WM_TIMER, t.hwnd)) continue;
      *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), 0, {0, 0}};
      // The timer keeps its phase, so that whoever wakes the thread for it
      // can keep a periodic wake-up; missed periods fire once, as on Windows.
      if (remove) {
        t.due += t.period;
        if (t.due <= now) t.due = now + t.period;
      }
      return true;
    }
    return false;
  }

  void SetTimerLocked(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc, Clock::time_point now) {
    auto period = std::chrono::milliseconds(std::max<UINT>(ms, 10));  // Windows' minimum period
    for (auto& t : timers_) {
      if (t.hwnd == hwnd && t.id == id) {
        t = Timer{hwnd, id, period, now + period, proc};
        NotifyLocked();
        return;
      }
    }
    timers_.push_back(Timer{hwnd, id, period, now + period, proc});
    NotifyLocked();
  }

  bool KillTimerLocked(HWND hwnd, UINT_PTR id) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
  }

  // A window is going: its posted messages and timers go with it.
  void RemoveWindowLocked(HWND hwnd) {
    std::erase_if(posted_, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(timers_, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
  }

 private:
  std::deque<MSG> posted_;
  std::vector<Timer> timers_;
  bool quit_ = false;
  int quitCode_ = 0;
};

// The queues by thread id, under their own lock, which is taken before a
// queue's lock.
std::mutex& QueuesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& QueuesLocked() {
  static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;
  return *queues;
}

thread_local std::shared_ptr<MessageQueue> t_queue;
std::atomic<UINT_PTR> g_nextTimerId{1};
std::atomic<WindowDispatchHook> g_windowHook{nullptr};
std::atomic<WindowThreadHook> g_windowThreadHook{nullptr};
std::atomic<MessageTakenHook> g_takenHook{nullptr};

// The window layer's thread: its waits run the toolkit's events too.
std::atomic<DWORD> g_guiThread{0};
std::atomic<GuiPumpWait> g_guiWait{nullptr};
std::atomic<GuiPumpWake> g_guiWake{nullptr};

bool OnGuiThread() { return g_guiThread.load() != 0 && g_guiThread.load() == GetCurrentThreadId(); }

// Called with no lock held, after a post to `tid`.
void WakeIfGui(DWORD tid) {
  if (tid != 0 && tid == g_guiThread.load())
    if (auto wake = g_guiWake.load()) wake();
}

// Runs the toolkit's pending events (and waits up to `ms` for one) on the
// window layer's thread; nothing elsewhere.
void GuiPump(DWORD ms) {
  if (!OnGuiThread()) return;
  if (auto wait = g_guiWait.load()) wait(ms);
}

MessageQueue& CurrentQueue() {
  if (!t_queue) {
    DWORD tid = GetCurrentThreadId();
    auto queue = std::make_shared<MessageQueue>();
    {
      std::lock_guard<std::mutex> g(QueuesLock());
      QueuesLocked()[tid] = queue;
    }
    t_queue = queue;
    AtThreadExit([tid] { ForgetMessageQueueOf(tid); });
  }
  return *t_queue;
}

// A wait on the queue: for input of the kinds in `mask` (MsgWaitFor...), or,
// with a filter, for a message the filter takes (GetMessage), so that
// messages it leaves do not keep waking the thread.
struct QueueWait {
  MessageQueue* queue;
  UINT mask;
  const Filter* filter = nullptr;
};

bool QueueReady(void* context) {
  auto* w = static_cast<QueueWait*>(context);
  if (!w->filter) return w->queue->HasInputLocked(w->mask, Clock::now());
  MSG ignored;
  return w->queue->TakeLocked(&ignored, *w->filter, false, Clock::now());
}

Clock::time_point QueueNextTimer(void* context) {
  auto* w = static_cast<QueueWait*>(context);
  if (!(w->mask & QS_TIMER)) return Clock::time_point::max();
  return w->queue->NextTimerLocked(w->filter ? *w->filter : Filter{});
}

bool Peek(LPMSG msg, const Filter& filter, bool remove) {
  auto& queue = CurrentQueue();
  bool found;
  {
    ObjectLock g(queue);
    found = queue.TakeLocked(msg, filter, remove, Clock::now());
  }
  if (!found) return false;
  msg->time = GetTickCount();
  if (remove && OnGuiThread())
    if (auto taken = g_takenHook.load()) taken(msg);
  return true;
}

// Milliseconds until the calling thread's next timer that the filter takes
// is due, INFINITE for none.
DWORD UntilNextTimer(const Filter& filter = Filter{}) {
  auto& queue = CurrentQueue();
  ObjectLock g(queue);
  const Clock::time_point next = queue.NextTimerLocked(filter);
  if (next == Clock::time_point::max()) return INFINITE;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return ms <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

// Posts into thread `tid`'s queue; the error as PostThreadMessage sets it.
BOOL PostTo(DWORD tid, const MSG& msg) {
  {
    std::lock_guard<std::mutex> g(QueuesLock());
    auto& queues = QueuesLocked();
    auto it = queues.find(tid);
    if (it == queues.end()) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return FALSE;
    }
    ObjectLock q(*it->second);
    if (!it->second->PostLocked(msg)) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return FALSE;
    }
  }
  WakeIfGui(tid);
  return TRUE;
}

// The thread that owns `hwnd`, 0 for none; asked with no kernel lock held.
DWORD WindowThread(HWND hwnd) {
  auto hook = g_windowThreadHook.load();
  return hook ? hook(hwnd) : 0;
}

// The queue of thread `tid` (WindowThread), or null with the error set.
std::shared_ptr<MessageQueue> WindowQueueLocked(DWORD tid) {
  auto& queues = QueuesLocked();
  auto it = tid ? queues.find(tid) : queues.end();
  if (it == queues.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return it->second;
}

}  // namespace

void EnsureMessageQueue() { CurrentQueue(); }

// Later posts to the thread fail, as on Windows.
void ForgetMessageQueueOf(DWORD tid) {
  std::lock_guard<std::mutex> g(QueuesLock());
  QueuesLocked().erase(tid);
}

void SetWindowDispatchHook(WindowDispatchHook hook) { g_windowHook = hook; }

void SetWindowThreadHook(WindowThreadHook hook) { g_windowThreadHook = hook; }

void SetMessageTakenHook(MessageTakenHook hook) { g_takenHook = hook; }

bool NextThreadTimer(std::chrono::steady_clock::time_point* due, std::chrono::milliseconds* period) {
  auto& queue = CurrentQueue();
  ObjectLock g(queue);
  *due = queue.NextTimerLocked(Filter{}, period);
  return *due != Clock::time_point::max();
}

void SetGuiThread(GuiPumpWait wait, GuiPumpWake wake) {
  CurrentQueue();
  g_guiThread = 0;
  g_guiWait = wait;
  g_guiWake = wake;
  if (wait && wake) g_guiThread = GetCurrentThreadId();
}

BOOL PostWindowMessage(DWORD threadId, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostTo(threadId, MSG{hwnd, msg, wParam, lParam, 0, {0, 0}});
}

void RemoveWindowMessages(DWORD threadId, HWND hwnd) {
  std::lock_guard<std::mutex> g(QueuesLock());
  auto& queues = QueuesLocked();
  auto it = queues.find(threadId);
  if (it == queues.end()) return;
  ObjectLock q(*it->second);
  it->second->RemoveWindowLocked(hwnd);
}

}  // namespace qx

extern "C" {

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return qx::PostTo(idThread, MSG{nullptr, Msg, wParam, lParam, 0, {0, 0}});
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(idThread, Msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int nExitCode) {
  auto& queue = qx::CurrentQueue();
  qx::ObjectLock g(queue);
  queue.PostQuitLocked(nExitCode);
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  qx::ParkIfTerminated();
  if (!lpMsg) return FALSE;
  qx::GuiPump(0);
  const qx::Filter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
  return qx::Peek(lpMsg, filter, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  return PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto& queue = qx::CurrentQueue();
  const qx::Filter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
  qx::QueueWait wait{&queue, QS_ALLINPUT, &filter};
  const bool gui = qx::OnGuiThread();
  for (;;) {
    qx::ParkIfTerminated();
    if (gui) qx::GuiPump(0);
    if (qx::Peek(lpMsg, filter, true)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    if (gui) {
      qx::GuiPump(qx::UntilNextTimer(filter));  // a post wakes it through the toolkit
      continue;
    }
    qx::WaitExtra extra{&queue, qx::QueueReady, qx::QueueNextTimer, &wait};
    qx::WaitForObjects({}, false, INFINITE, &extra);
  }
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  return GetMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    return 0;
  }
  if (lpMsg->hwnd) {
    if (auto hook = qx::g_windowHook.load()) return hook(lpMsg);
  }
  return 0;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) { return DispatchMessageW(lpMsg); }

DWORD WINAPI GetQueueStatus(UINT flags) {
  auto& queue = qx::CurrentQueue();
  qx::ObjectLock g(queue);
  DWORD now = 0;
  auto t = std::chrono::steady_clock::now();
  if (queue.HasInputLocked(QS_POSTMESSAGE, t)) now |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (queue.HasInputLocked(QS_TIMER, t)) now |= QS_TIMER;
  now &= flags;
  return (now << 16) | now;
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                         DWORD dwWakeMask, DWORD dwFlags) {
  if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount && !pHandles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<qx::Waitable>> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    auto w = qx::LookupHandleAs<qx::Waitable>(pHandles[i]);
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(w));
  }
  auto& queue = qx::CurrentQueue();
  qx::QueueWait wait{&queue, dwWakeMask};
  qx::WaitExtra extra{&queue, qx::QueueReady, qx::QueueNextTimer, &wait};
  const bool all = (dwFlags & MWMO_WAITALL) != 0;
  if (!qx::OnGuiThread()) return qx::WaitForObjects(objects, all, dwMilliseconds, &extra);
  // The toolkit's events cannot wake a kernel wait: look at the objects
  // between short runs of the toolkit's loop.
  constexpr DWORD kLookAgainMs = 10;
  const DWORD start = GetTickCount();
  for (;;) {
    qx::GuiPump(0);
    const DWORD r = qx::WaitForObjects(objects, all, 0, &extra);
    if (r != WAIT_TIMEOUT) return r;
    const DWORD spent = GetTickCount() - start;
    if (dwMilliseconds != INFINITE && spent >= dwMilliseconds) return WAIT_TIMEOUT;
    DWORD slice = std::min(kLookAgainMs, qx::UntilNextTimer());
    if (dwMilliseconds != INFINITE) slice = std::min(slice, dwMilliseconds - spent);
    qx::GuiPump(slice);
  }
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask) {
  return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask,
                                     fWaitAll ? MWMO_WAITALL : 0);
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  if (hWnd) {
    // A window timer fires in the window's thread and keeps the caller's id.
    const DWORD tid = qx::WindowThread(hWnd);
    {
      std::lock_guard<std::mutex> g(qx::QueuesLock());
      auto queue = qx::WindowQueueLocked(tid);
      if (!queue) return 0;
      qx::ObjectLock q(*queue);
      queue->SetTimerLocked(hWnd, nIDEvent, uElapse, lpTimerFunc, std::chrono::steady_clock::now());
    }
    if (tid != GetCurrentThreadId()) qx::WakeIfGui(tid);
    return nIDEvent ? nIDEvent : 1;
  }
  auto& queue = qx::CurrentQueue();
  // A windowless timer gets a fresh id unless it names one of this thread's timers.
  UINT_PTR id = nIDEvent;
  qx::ObjectLock g(queue);
  if (id == 0 || !queue.KillTimerLocked(nullptr, id)) id = qx::g_nextTimerId++;
  queue.SetTimerLocked(nullptr, id, uElapse, lpTimerFunc, std::chrono::steady_clock::now());
  return id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  const DWORD windowThread = hWnd ? qx::WindowThread(hWnd) : 0;
  std::lock_guard<std::mutex> g(qx::QueuesLock());
  if (hWnd) {
    auto queue = qx::WindowQueueLocked(windowThread);
    if (!queue) return FALSE;
    qx::ObjectLock q(*queue);
    if (queue->KillTimerLocked(hWnd, uIDEvent)) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (auto& [tid, queue] : qx::QueuesLocked()) {
    qx::ObjectLock q(*queue);
    if (queue->KillTimerLocked(nullptr, uIDEvent)) return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // extern "C"

namespace qx {

BOOL WaitWithMessageLoop(HANDLE handle) {
  for (;;) {
    DWORD r = MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) return TRUE;
    if (r != WAIT_OBJECT_0 + 1) return FALSE;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

}  // namespace qx
