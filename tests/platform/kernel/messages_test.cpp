/*
 * Exercises per-thread message queues, thread timers, window-addressed messages and waits that
 * pump messages, through the Win32-style calls and the qx hooks beneath them. Most tests post to
 * their own thread and peek at the result there; a second thread comes in where blocking or waking
 * is checked. The tests share one thread and so one queue, which is why many of them drain it or
 * kill their timers before they end. The window and toolkit tests install callbacks that read
 * file-scope variables, so those variables must be set before the callbacks can run.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/messages.h"
#include "kernel/sync.h"
#include "kernel/thread_timer.h"
#include "kernel/threads.h"

namespace {

// A thread that collects the messages of its queue until WM_QUIT.
struct Collector {
  // Filled by the collecting thread without a lock, so it may be read only after Join.
  std::vector<MSG> received;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;
  DWORD id = 0;
  // Starts at 1, GetMessageW's answer for an ordinary message, so the 0 that a test looks for can
  // only have come from the loop.
  int getResult = 1;

  // Thread entry point; the Collector arrives through p. The wParam of WM_QUIT becomes the exit
  // code, which is how Join can hand it back.
  static DWORD WINAPI Run(LPVOID p) {
    auto* self = static_cast<Collector*>(p);
    MSG msg;
    // On Windows a thread has no message queue until it first calls a message function, and posts
    // to it fail until then. This peek comes before the event so that a poster released by Start
    // finds a queue.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(self->ready);
    while ((self->getResult = GetMessageW(&msg, nullptr, 0, 0)) > 0) self->received.push_back(msg);
    return static_cast<DWORD>(msg.wParam);
  }
  // The new thread keeps the this pointer, so the Collector must stay in place until Join returns.
  // The waits here and in Join are bounded so that a stuck thread fails the test instead of
  // hanging the run.
  void Start() {
    thread = CreateThread(nullptr, 0, Run, this, 0, &id);
    WaitForSingleObject(ready, 10000);
  }
  // If the thread is still running after ten seconds, the code is STILL_ACTIVE rather than the
  // quit code, and the caller's comparison fails.
  DWORD Join() {
    WaitForSingleObject(thread, 10000);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    return code;
  }
  // Closes the handles but does not end the thread; a test has to post WM_QUIT and call Join
  // first.
  ~Collector() {
    CloseHandle(thread);
    CloseHandle(ready);
  }
};

}  // namespace

// The three message numbers alternate, so order must hold across different messages and not just
// within one. Post 5, for example, is WM_USER + 2 with wParam 5 and lParam -5; the negative value
// also shows that the sign survives.
TEST(ThreadMessages, ArriveInOrderAndQuitEndsGetMessage) {
  Collector c;
  c.Start();
  for (UINT i = 0; i < 100; ++i) ASSERT_TRUE(PostThreadMessageW(c.id, WM_USER + (i % 3), i, -static_cast<LPARAM>(i)));
  ASSERT_TRUE(PostThreadMessageW(c.id, WM_QUIT, 9, 0));
  EXPECT_EQ(9u, c.Join());
  // Zero means that WM_QUIT ended the loop; an error would have left -1.
  EXPECT_EQ(0, c.getResult);
  ASSERT_EQ(100u, c.received.size());
  for (UINT i = 0; i < 100; ++i) {
    EXPECT_EQ(WM_USER + (i % 3), c.received[i].message);
    EXPECT_EQ(i, c.received[i].wParam);
    EXPECT_EQ(-static_cast<LPARAM>(i), c.received[i].lParam);
  }
  // The thread has gone, and its queue with it.
  EXPECT_FALSE(PostThreadMessageW(c.id, WM_USER, 0, 0));
  // The Collector still holds the thread's handle open here, so it is the end of the thread that
  // makes its id invalid.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_THREAD_ID), GetLastError());
}

TEST(ThreadMessages, PeekHonoursRemovalAndTheFilterRange) {
  MSG msg;
  // Messages left by earlier tests would be found by the unfiltered peeks below.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  const DWORD self = GetCurrentThreadId();
  PostThreadMessageW(self, WM_USER + 1, 1, 0);
  PostThreadMessageW(self, WM_USER + 5, 5, 0);
  // PM_NOREMOVE leaves the message queued, so the same peek with PM_REMOVE finds it again. The
  // third peek then fails although WM_USER + 1 is still waiting, because that lies below the
  // range.
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 9, PM_NOREMOVE));
  EXPECT_EQ(5u, msg.wParam);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE));
  // A range of 0, 0 turns the filter off, and the message that the filtered peeks passed over
  // comes out.
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(1u, msg.wParam);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// GetMessage with a filter sleeps while only messages and timers outside it
// are queued, and then takes the one it waits for, leaving the others.
TEST(ThreadMessages, AFilteredGetMessageSleepsUntilAMessageInTheFilterComes) {
  // Shared by the test and the waiting thread. The test reads cpu once ready is set, and got and
  // othersLeft only after the thread has ended, so these two need no lock.
  struct Waiter {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<clockid_t> cpu{0};
    MSG got{};
    bool othersLeft = false;
  } w;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* w = static_cast<Waiter*>(p);
        clockid_t cpu;
        // The clock of this thread's own processor time, which the test can read from outside
        // while the thread sleeps.
        pthread_getcpuclockid(pthread_self(), &cpu);
        w->cpu = cpu;
        const DWORD self = GetCurrentThreadId();
        // This message stays queued and the timer ticks every 10 ms during the wait below, both
        // outside its filter. A wait that returned for any queued input would loop without pause.
        PostThreadMessageW(self, WM_USER + 1, 1, 0);
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
        SetEvent(w->ready);
        GetMessageW(&w->got, nullptr, WM_USER + 5, WM_USER + 5);
        KillTimer(nullptr, timer);
        MSG other;
        // The filter names WM_USER + 1 so that a queued timer tick cannot be taken for the message
        // that should have been left.
        w->othersLeft = PeekMessageW(&other, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE) && other.wParam == 1;
        return 0;
      },
      &w, 0, nullptr);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(w.ready, 10000));
  // Processor time used by the waiting thread, in milliseconds: 1 s and 500000 ns give 1000.5. It
  // is read only while that thread is still blocked.
  auto cpuMs = [&] {
    timespec ts{};
    clock_gettime(w.cpu, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
  };
  const double before = cpuMs();
  Sleep(300);  // a spinning wait would burn most of this
  // A tenth of the time slept: room for some thirty timer ticks to be handled, but far below what
  // a busy loop would use.
  EXPECT_LT(cpuMs() - before, 30.0) << "the filtered GetMessage spun";
  ASSERT_TRUE(PostThreadMessageW(GetThreadId(t), WM_USER + 5, 5, 0));
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
  EXPECT_EQ(static_cast<UINT>(WM_USER + 5), w.got.message);
  EXPECT_EQ(5u, w.got.wParam);
  EXPECT_TRUE(w.othersLeft);
  CloseHandle(t);
  CloseHandle(w.ready);
}

// Posts five more than the limit. The last five are refused, and the error of the final refusal is
// the one checked. The count comes out exact only if the queue is empty at the start.
TEST(ThreadMessages, AFullQueueRefusesFurtherPosts) {
  MSG msg;
  const DWORD self = GetCurrentThreadId();
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  int accepted = 0;
  for (int i = 0; i < QX_MESSAGE_QUEUE_LIMIT + 5; ++i) accepted += PostThreadMessageW(self, WM_USER, 0, 0) ? 1 : 0;
  EXPECT_EQ(QX_MESSAGE_QUEUE_LIMIT, accepted);
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA), GetLastError());
  // A queue left full would refuse the posts of later tests on this thread.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

namespace {

// A timer callback gets no context pointer, so the counter and the event live at file scope.
std::atomic<int> g_ticks{0};
HANDLE g_done = nullptr;

// Signals on exactly the third tick; later ticks still count but do not set the event again.
void CALLBACK CountTick(HWND, UINT message, UINT_PTR, DWORD) {
  if (message == WM_TIMER && ++g_ticks == 3) SetEvent(g_done);
}

}  // namespace

TEST(ThreadTimers, FireInsideAMessagePumpingWait) {
  g_ticks = 0;
  g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  UINT_PTR id = SetTimer(nullptr, 0, 10, CountTick);
  ASSERT_NE(0u, id);
  // Only the timer, dispatched by the wait itself, can set the event.
  EXPECT_TRUE(qx::WaitWithMessageLoop(g_done));
  // At least three, as another tick may be dispatched before the wait notices the event.
  EXPECT_GE(g_ticks.load(), 3);
  EXPECT_TRUE(KillTimer(nullptr, id));
  // The first call removed the timer, so there is nothing left to kill.
  EXPECT_FALSE(KillTimer(nullptr, id));
  CloseHandle(g_done);
}

TEST(ThreadTimers, AKilledTimerPostsNothingMore) {
  MSG msg;
  UINT_PTR id = SetTimer(nullptr, 0, 10, nullptr);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, WM_TIMER, WM_TIMER));
  // Without a window SetTimer chooses the id itself, and each tick carries that id in wParam.
  EXPECT_EQ(id, msg.wParam);
  KillTimer(nullptr, id);
  // With no handles given, only timer input could end this wait early. Its 40 ms cover four
  // periods of the killed timer.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), MsgWaitForMultipleObjects(0, nullptr, FALSE, 40, QS_TIMER));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// A tick taken late does not move the next one, so a periodic wake-up can
// stay in step with the timer; a period missed entirely fires once.
TEST(ThreadTimers, APeriodicTimerKeepsItsPhaseWhenATickIsTakenLate) {
  using namespace std::chrono;
  MSG msg;
  UINT_PTR id = SetTimer(nullptr, 0, 40, nullptr);
  steady_clock::time_point due, next;
  milliseconds period{0};
  ASSERT_TRUE(qx::NextThreadTimer(&due, &period));
  EXPECT_EQ(milliseconds(40), period);
  // Counting from SetTimer, the first tick is due at 40 ms and is taken at about 50. The next must
  // then be due at 80, not at 90.
  std::this_thread::sleep_until(due + milliseconds(10));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  const auto taken = steady_clock::now();
  ASSERT_TRUE(qx::NextThreadTimer(&next, &period));
  if (taken < due + period)
    EXPECT_EQ(due + period, next);
  else
    EXPECT_GT(next, due + period);  // a machine so slow that the period passed
  // By then four due times have passed: next itself and the three after it. They must collapse
  // into one message, so the second peek finds nothing.
  std::this_thread::sleep_until(next + 3 * period);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  ASSERT_TRUE(qx::NextThreadTimer(&next, &period));
  // The new due time may have slipped by while the test ran, but by less than a period; it must
  // not still point into the backlog of missed ticks.
  EXPECT_GT(next, steady_clock::now() - period);
  KillTimer(nullptr, id);
  // The only timer is gone, so there is no next tick to report.
  EXPECT_FALSE(qx::NextThreadTimer(&next, &period));
}

TEST(MessageWaits, ReturnForObjectsOrForQueueInput) {
  MSG msg;
  // A leftover message would end the first wait below, which has to time out.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), MsgWaitForMultipleObjects(1, &e, FALSE, 10, QS_ALLINPUT));
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  // Queue input is reported as the index just past the last handle, here 1. The wait does not take
  // the message, so it is still queued for the two waits that follow.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0 + 1), MsgWaitForMultipleObjects(1, &e, FALSE, 10, QS_ALLINPUT));
  // Posted messages do not count when the mask leaves them out.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), MsgWaitForMultipleObjects(1, &e, FALSE, 10, QS_TIMER));
  SetEvent(e);
  // The event is set and the message is still queued; the object is reported ahead of the input.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), MsgWaitForMultipleObjects(1, &e, FALSE, 10, QS_ALLINPUT));
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  CloseHandle(e);
}

namespace {

// Two windows that the test thread owns, as the window layer would answer.
HWND const kWindowA = reinterpret_cast<HWND>(0x1000);
// The handles serve only as values to compare and point to nothing.
HWND const kWindowB = reinterpret_cast<HWND>(0x2000);
DWORD g_owner = 0;
// Answers with the thread that owns a window, and with 0 for a window it does not know, such as
// 0x3000 in the timer test.
DWORD CALLBACK OwnerOf(HWND hwnd) { return hwnd == kWindowA || hwnd == kWindowB ? g_owner : 0; }

// Runs each test with the window hook installed and the queue empty, and takes both windows'
// timers and messages away afterwards.
class WindowQueue : public ::testing::Test {
 protected:
  // The owner is set before the hook goes in, so the hook has a valid thread to answer with from
  // its first call.
  void SetUp() override {
    g_owner = GetCurrentThreadId();
    qx::SetWindowThreadHook(OwnerOf);
    Drain();
  }
  // RemoveWindowMessages comes before Drain because it also ends the windows' timers, which could
  // otherwise queue a tick after the draining. The hook goes last, so both windows are known until
  // the queue is empty.
  void TearDown() override {
    qx::RemoveWindowMessages(g_owner, kWindowA);
    qx::RemoveWindowMessages(g_owner, kWindowB);
    Drain();
    qx::SetWindowThreadHook(nullptr);
  }
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

}  // namespace

// The wParam values 1, 2 and 3 tell the posts apart. They are taken in the order 2, 3, 1, so each
// filter has to pass over an older message that does not match.
TEST_F(WindowQueue, WindowMessagesCarryTheirWindowAndAFilterTakesOneWindow) {
  ASSERT_TRUE(qx::PostWindowMessage(g_owner, kWindowA, WM_USER, 1, 0));
  ASSERT_TRUE(qx::PostWindowMessage(g_owner, kWindowB, WM_USER, 2, 0));
  ASSERT_TRUE(PostThreadMessageW(g_owner, WM_USER, 3, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, kWindowB, 0, 0, PM_REMOVE));
  EXPECT_EQ(kWindowB, msg.hwnd);
  EXPECT_EQ(2u, msg.wParam);
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread messages only
  EXPECT_EQ(nullptr, msg.hwnd);
  EXPECT_EQ(3u, msg.wParam);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(kWindowA, msg.hwnd);
  // The window is a known one; the post fails because no thread has this id.
  EXPECT_FALSE(qx::PostWindowMessage(0xFFFFFFF0u, kWindowA, WM_USER, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_THREAD_ID), GetLastError());
}

TEST_F(WindowQueue, WindowTimersKeepTheirIdsPerWindowAndGoWithTheWindow) {
  // With a window the caller's id is kept, and the same id on two windows makes two separate
  // timers.
  EXPECT_EQ(7u, SetTimer(kWindowA, 7, 10, nullptr));
  EXPECT_EQ(7u, SetTimer(kWindowB, 7, 10, nullptr));
  std::vector<HWND> fired;
  MSG msg;
  // One timer may tick several times before the other is seen, so a window is recorded only once
  // and the loop runs until both have fired.
  while (fired.size() < 2 && GetMessageW(&msg, nullptr, WM_TIMER, WM_TIMER)) {
    EXPECT_EQ(7u, msg.wParam);
    if (std::find(fired.begin(), fired.end(), msg.hwnd) == fired.end()) fired.push_back(msg.hwnd);
  }
  EXPECT_EQ(2u, fired.size());
  // A destroyed window's timer and posts are gone; the other window's stay.
  qx::PostWindowMessage(g_owner, kWindowA, WM_USER, 0, 0);
  qx::RemoveWindowMessages(g_owner, kWindowA);
  EXPECT_FALSE(KillTimer(kWindowA, 7));
  EXPECT_FALSE(PeekMessageW(&msg, kWindowA, 0, 0, PM_REMOVE));
  // Success here also proves that removing window A's messages left window B's timer alone.
  EXPECT_TRUE(KillTimer(kWindowB, 7));
  // Windows the layer does not know have no timers.
  EXPECT_EQ(0u, SetTimer(reinterpret_cast<HWND>(0x3000), 1, 10, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
}

namespace {

// A stand-in toolkit: its "events" are a counter that wake() raises.
struct FakeToolkit {
  // Guards both counters, since the wake comes from the posting thread while the wait runs on the
  // GUI thread.
  std::mutex lock;
  std::condition_variable cv;
  // A counter and not just a signal, so a wake that comes before the wait is not lost.
  int wakes = 0;
  int waits = 0;
};
// The two hooks take no context argument and reach the toolkit through this pointer, which must be
// set while they are installed.
FakeToolkit* g_toolkit = nullptr;

// Waits for a wake for at most ms milliseconds, or without limit for INFINITE, and uses up one
// wake. Each call is counted, even one that does not block, so a test can tell that the toolkit
// was run.
void FakeWait(DWORD ms) {
  std::unique_lock<std::mutex> l(g_toolkit->lock);
  ++g_toolkit->waits;
  // A mere poll returns before using up a wake, which stays for the next blocking wait.
  if (ms == 0) return;
  auto woken = [] { return g_toolkit->wakes > 0; };
  if (ms == INFINITE)
    g_toolkit->cv.wait(l, woken);
  else
    g_toolkit->cv.wait_for(l, std::chrono::milliseconds(ms), woken);
  // After a timeout there may be no wake to use up, and the count must not fall below zero.
  if (g_toolkit->wakes > 0) --g_toolkit->wakes;
}

void FakeWake() {
  // Taking the lock keeps the increment from falling between the waiter's check of the counter and
  // its sleep, where the notification would be missed.
  std::lock_guard<std::mutex> l(g_toolkit->lock);
  ++g_toolkit->wakes;
  g_toolkit->cv.notify_all();
}

}  // namespace

TEST(GuiThread, WaitsRunTheToolkitAndAPostFromAnotherThreadEndsThem) {
  FakeToolkit toolkit;
  g_toolkit = &toolkit;
  qx::SetGuiThread(FakeWait, FakeWake);
  const DWORD self = GetCurrentThreadId();
  HANDLE poster = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        // Gives the test thread time to be inside the toolkit's wait before the post arrives.
        Sleep(30);
        return PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(p)), WM_USER + 7, 0, 0) ? 0 : 1;
      },
      reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(self)), 0, nullptr);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));  // would hang if the post did not wake the toolkit's wait
  EXPECT_EQ(static_cast<UINT>(WM_USER + 7), msg.message);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(poster, 10000));
  CloseHandle(poster);
  // A timer due ends the toolkit's wait on its own.
  UINT_PTR id = SetTimer(nullptr, 0, 20, nullptr);
  // Nobody posts here, so the wait ends only if it was given the time left until the timer is due.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(static_cast<UINT>(WM_TIMER), msg.message);
  KillTimer(nullptr, id);
  // A pumping wait for an object also runs the toolkit.
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  const int before = toolkit.waits;
  // The event is set from the start, so the wait could succeed without blocking; the toolkit must
  // have had its turn all the same.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), MsgWaitForMultipleObjects(1, &e, FALSE, 100, QS_ALLINPUT));
  EXPECT_GT(toolkit.waits, before);
  CloseHandle(e);
  // The hooks are removed before the pointer is cleared and the local toolkit goes out of scope,
  // as both of them dereference it.
  qx::SetGuiThread(nullptr, nullptr);
  g_toolkit = nullptr;
}
