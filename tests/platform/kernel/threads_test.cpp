#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "kernel/messages.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/wait_until.h"

namespace {

DWORD WINAPI ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

DWORD WINAPI ReportId(LPVOID p) {
  *static_cast<std::atomic<DWORD>*>(p) = GetCurrentThreadId();
  return 0;
}

DWORD WINAPI ReportProcessId(LPVOID p) {
  *static_cast<std::atomic<DWORD>*>(p) = GetCurrentProcessId();
  return 0;
}

DWORD WINAPI ExitEarly(LPVOID) {
  ExitThread(42);
  return 1;  // never reached
}

DWORD WINAPI WaitForever(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

}  // namespace

TEST(Threads, HandsOutTheThreadIdAndTheExitCode) {
  std::atomic<DWORD> seen{0};
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, ReportId, &seen, 0, &id);
  ASSERT_NE(nullptr, h);
  EXPECT_NE(0u, id);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(h, 10000));
  EXPECT_EQ(id, seen.load());
  EXPECT_EQ(id, GetThreadId(h));
  EXPECT_TRUE(CloseHandle(h));

  struct Case {
    LPTHREAD_START_ROUTINE routine;
    uintptr_t parameter;
    DWORD code;
  } cases[] = {{ReturnParameter, 7, 7}, {ReturnParameter, 0xFFFFFFFE, 0xFFFFFFFE}, {ExitEarly, 0, 42}};
  for (const auto& c : cases) {
    HANDLE t = CreateThread(nullptr, 0, c.routine, reinterpret_cast<LPVOID>(c.parameter), 0, nullptr);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(c.code, code);
    CloseHandle(t);
  }
}

TEST(Threads, ARunningThreadIsStillActiveAndSuspendedOnesWaitForResume) {
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, WaitForever, gate, 0, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
  SetEvent(gate);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
  CloseHandle(t);

  std::atomic<DWORD> seen{0};
  DWORD id = 0;
  HANDLE s = CreateThread(nullptr, 0, ReportId, &seen, CREATE_SUSPENDED, &id);
  EXPECT_NE(0u, id);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(s, 50));
  EXPECT_EQ(0u, seen.load());
  EXPECT_EQ(1u, ResumeThread(s));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(s, 10000));
  EXPECT_EQ(id, seen.load());
  CloseHandle(s);
  CloseHandle(gate);
}

TEST(Threads, PriorityAcceptsTheWindowsLevelsOnly) {
  struct Case {
    int priority;
    bool accepted;
  } cases[] = {{THREAD_PRIORITY_TIME_CRITICAL, true}, {THREAD_PRIORITY_HIGHEST, true},
               {THREAD_PRIORITY_NORMAL, true},        {THREAD_PRIORITY_IDLE, true},
               {3, false},                            {-7, false}};
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, WaitForever, gate, 0, nullptr);
  for (const auto& c : cases) {
    EXPECT_EQ(c.accepted, SetThreadPriority(t, c.priority) != FALSE) << c.priority;
    if (c.accepted) {
      EXPECT_EQ(c.priority, GetThreadPriority(t));
    }
  }
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(THREAD_PRIORITY_ABOVE_NORMAL, GetThreadPriority(GetCurrentThread()));
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  SetEvent(gate);
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  CloseHandle(gate);
}

// A thread ended while still suspended never runs, and its handle is
// signalled with the code it was ended with all the same.
TEST(Threads, TerminateEndsAThreadStillSuspended) {
  std::atomic<DWORD> ran{0};
  HANDLE t = CreateThread(nullptr, 0, ReportId, &ran, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(nullptr, t);
  EXPECT_TRUE(TerminateThread(t, 5));
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(5u, code);
  EXPECT_EQ(0u, ran.load());
  CloseHandle(t);
}

namespace {

// The state letter of one of this process's threads ('S' asleep, 'R'
// running), or 0.
char ThreadState(DWORD tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[512] = {};
  const size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  const char* close = std::strrchr(line, ')');  // the name may hold anything but ends before it
  return n && close && close[1] == ' ' ? close[2] : 0;
}

// What a thread to be ended holds and does: it owns a mutex, then blocks or
// polls; `looks` counts its polls, `cameBack` says it went on in its own code
// after what it was stuck in.
struct Victim {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  CRITICAL_SECTION section;
  std::atomic<DWORD> tid{0};
  std::atomic<long> looks{0};
  std::atomic<bool> cameBack{false};
  Victim() { InitializeCriticalSection(&section); }
  // Runs `stuck` once the mutex is owned.
  void Start(void (*stuck)(Victim&)) {
    WaitForSingleObject(mutex, INFINITE);
    tid = GetCurrentThreadId();
    stuck(*this);
  }
};

// A cleanup on the thread's normal way out that waits for a flush.
struct WaitsOnTheWayOut {
  Victim& v;
  ~WaitsOnTheWayOut() {
    WaitForSingleObject(v.never, INFINITE);
    v.cameBack = true;
  }
};

void NapThatMayNotThrow(Victim& v) noexcept {
  Sleep(60000);
  v.cameBack = true;
}

// Polls for at most 20 s, so a thread that is not ended still stops.
template <typename Poll>
void PollFor20s(Victim& v, Poll poll) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 20000) {
    poll(v);
    ++v.looks;
  }
  v.cameBack = true;
}

struct TerminationCase {
  const char* name;
  void (*stuck)(Victim&);
  bool polls;  // else it sleeps in the call until released
  void (*release)(Victim&);
};

void SetNever(Victim& v) { SetEvent(v.never); }

const TerminationCase kTerminationCases[] = {
    {"a wait", [](Victim& v) { WaitForSingleObject(v.never, INFINITE), v.cameBack = true; }, false, SetNever},
    {"a wait in a destructor on the way out", [](Victim& v) { WaitsOnTheWayOut flush{v}; }, false, SetNever},
    {"a sleep in a noexcept function", [](Victim& v) { NapThatMayNotThrow(v); }, false, nullptr},
    {"a critical section",
     [](Victim& v) {
       EnterCriticalSection(&v.section);
       v.cameBack = true;
     },
     false, [](Victim& v) { LeaveCriticalSection(&v.section); }},
    {"a wait polled with no time-out",
     [](Victim& v) { PollFor20s(v, [](Victim& w) { WaitForSingleObject(w.never, 0); }); }, true, nullptr},
    {"a message queue polled",
     [](Victim& v) {
       PollFor20s(v, [](Victim&) {
         MSG msg;
         PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
       });
     },
     true, nullptr},
    {"a sleep of no time polled", [](Victim& v) { PollFor20s(v, [](Victim&) { Sleep(0); }); }, true, nullptr},
    // The section is held by the test while the thread polls for it.
    {"a critical section polled",
     [](Victim& v) {
       PollFor20s(v, [](Victim& w) {
         if (TryEnterCriticalSection(&w.section)) LeaveCriticalSection(&w.section);
       });
     },
     true, [](Victim& v) { LeaveCriticalSection(&v.section); }},
};

DWORD WINAPI RunVictim(LPVOID p) {
  auto* c = static_cast<std::pair<Victim*, const TerminationCase*>*>(p);
  c->first->Start(c->second->stuck);
  return 0;
}

const TerminationCase& TerminationCaseNamed(const std::string& name) {
  for (const TerminationCase& c : kTerminationCases)
    if (c.name == name) return c;
  std::abort();
}

// Ends a thread stuck as the case says, which must stop (its handle
// signalled) within `stopsWithin` ms; the faults found, "" for none.
std::string EndStuckThread(const TerminationCase& c, DWORD stopsWithin = 10000) {
  std::string faults;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) faults += std::string(what) + "\n";
  };
  const bool section = std::string(c.name).rfind("a critical section", 0) == 0;
  // Kept to the process's end: the ended thread may still be blocked on its
  // critical section, as a thread left stuck would be.
  static Victim* kept = nullptr;
  kept = new Victim;
  Victim& v = *kept;
  if (section) EnterCriticalSection(&v.section);  // the thread waits for it
  std::pair<Victim*, const TerminationCase*> start{&v, &c};
  HANDLE t = CreateThread(nullptr, 0, RunVictim, &start, 0, nullptr);
  const bool inPlace = qxtest::WaitUntil([&] {
    return v.tid != 0 && (c.polls ? v.looks > 0 : ThreadState(v.tid) == 'S');
  });
  if (!inPlace) return "the thread never got stuck\n";
  expect(TerminateThread(t, 7) != FALSE, "TerminateThread failed");
  // Ended for everyone else as soon as it parks, before what it waited for comes.
  expect(WaitForSingleObject(t, stopsWithin) == WAIT_OBJECT_0, "the handle was not signalled");
  const long looksAtTheEnd = v.looks;
  DWORD code = 0;
  expect(GetExitCodeThread(t, &code) && code == 7, "the exit code is not the one it was ended with");
  expect(WaitForSingleObject(v.mutex, 0) == WAIT_ABANDONED_0, "its mutex was not abandoned");
  expect(!PostThreadMessageW(v.tid, WM_USER, 0, 0), "its message queue is still there");
  // It never goes on in its own code, even once what it waited for comes.
  if (c.release) c.release(v);
  bool retaken = false;
  if (section) {
    retaken = qxtest::WaitUntil([&] { return TryEnterCriticalSection(&v.section) != FALSE; });
    expect(retaken, "it kept the critical section it was waiting for");
  }
  Sleep(200);
  expect(!v.cameBack, "it came back into its own code");
  expect(v.looks == looksAtTheEnd, "it went on polling");
  if (retaken) LeaveCriticalSection(&v.section);
  CloseHandle(t);
  return faults;
}

}  // namespace

// TerminateThread ends only the thread, wherever it is stuck: none of its
// frames is unwound (unwinding through a destructor or another function that
// may not throw would abort the whole process), so each case runs in a child
// process of its own, where an abort fails the case.
TEST(Threads, TerminateEndsOnlyTheThreadWhereverItIsStuck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TerminationCase& c : kTerminationCases) {
    EXPECT_EXIT(
        {
          const std::string faults = EndStuckThread(c);
          std::fputs(faults.c_str(), stderr);
          std::exit(faults.empty() ? 0 : 1);  // the normal exit, with the ended thread parked
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

namespace {

// Set in the child process that reads the wall clock ahead.
constexpr char kWallClockAheadChild[] = "QX_TEST_WALL_CLOCK_AHEAD";

// How far the wall clock that the process reads is ahead of the kernel's.
std::chrono::nanoseconds WallClockAhead() {
  timespec kernel{};
  syscall(SYS_clock_gettime, CLOCK_REALTIME, &kernel);
  const auto read = std::chrono::system_clock::now().time_since_epoch();
  return read - std::chrono::seconds(kernel.tv_sec) - std::chrono::nanoseconds(kernel.tv_nsec);
}

}  // namespace

// A thread ended while it waits for a critical section stops within a
// second whatever the wall clock does: here the process reads it 3 s ahead
// of the kernel's, as after the system clock was stepped back beneath the
// wait (an NTP step), and a wait until a time of that clock would keep the
// thread 3 s. The case runs again as a child with that clock preloaded.
TEST(Threads, AnEndedCriticalSectionWaiterStopsWhateverTheWallClockReads) {
  if (std::getenv(kWallClockAheadChild)) {
    ASSERT_GT(WallClockAhead(), std::chrono::seconds(2)) << "the wall clock is not ahead: nothing would be tested";
    EXPECT_EQ("", EndStuckThread(TerminationCaseNamed("a critical section"), 1000));
    return;
  }
  const std::string clock = qxtest::WallClockAheadFile();
  ASSERT_FALSE(clock.empty());
  // AddressSanitizer wants its runtime first among the libraries; the
  // preloaded clock before it takes nothing from it.
  std::string asanOptions = "ASAN_OPTIONS=";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asanOptions += std::string(options) + ":";
  asanOptions += "verify_asan_link_order=0";
  const qxtest::ProgramRun run = qxtest::RunProgram(
      {qxtest::ProgramPath(), "--gtest_filter=Threads.AnEndedCriticalSectionWaiterStopsWhateverTheWallClockReads"},
      {"LD_PRELOAD=" + clock, std::string(kWallClockAheadChild) + "=1", asanOptions},
      {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"}, std::chrono::seconds(60));
  EXPECT_TRUE(run.exitCode == 0 && run.out.find("[  PASSED  ] 1 test") != std::string::npos) << run.out << run.err;
}

namespace {

// A thread ended outside the platform: it owns a mutex, then runs its own
// code (counting `rounds`) until let go, then calls into the platform.
struct Runaway {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  std::atomic<long> rounds{0};
  std::atomic<bool> letGo{false};
  std::atomic<bool> cameBack{false};
  std::mutex lock;
  std::condition_variable letGoChanged;
};

void SpinInItsOwnLoop(Runaway& r) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!r.letGo.load(std::memory_order_relaxed))
    if ((r.rounds.fetch_add(1, std::memory_order_relaxed) & 0xFFF) == 0 && std::chrono::steady_clock::now() > end) break;
}

void BlockOnAConditionVariable(Runaway& r) {
  std::unique_lock<std::mutex> l(r.lock);
  ++r.rounds;
  r.letGoChanged.wait_for(l, std::chrono::seconds(20), [&] { return r.letGo.load(); });
}

void SleepNoTime() { Sleep(0); }
// Ended by another thread already, it ends itself as well: that call does
// not return either, and the first code stands.
void EndItself() { TerminateThread(GetCurrentThread(), 10); }

struct RunawayCase {
  const char* name;
  void (*stuck)(Runaway&);
  bool counts;  // its rounds go on while it is stuck
  void (*platformCall)();  // its next call into the platform, where it parks
};

const RunawayCase kRunawayCases[] = {
    {"a loop of its own code", SpinInItsOwnLoop, true, SleepNoTime},
    {"a std::condition_variable", BlockOnAConditionVariable, false, SleepNoTime},
    {"a loop of its own code, then ending itself", SpinInItsOwnLoop, true, EndItself},
};

DWORD WINAPI RunRunaway(LPVOID p) {
  auto* c = static_cast<std::pair<Runaway*, const RunawayCase*>*>(p);
  Runaway& r = *c->first;
  WaitForSingleObject(r.mutex, INFINITE);
  c->second->stuck(r);
  c->second->platformCall();
  r.cameBack = true;
  return 0;
}

}  // namespace

// A signalled thread handle means the thread is gone, as on Windows: one
// ended where the platform cannot stop it keeps its handle unsignalled, its
// exit code STILL_ACTIVE and its mutex owned for as long as it runs, and
// only once it parks at its next platform call (ending itself too) is it
// ended with the code.
TEST(Threads, ATerminatedThreadIsSignalledOnlyOnceItHasStopped) {
  for (const RunawayCase& c : kRunawayCases) {
    SCOPED_TRACE(c.name);
    auto* r = new Runaway;  // kept: the ended thread stays parked to the process's end
    std::pair<Runaway*, const RunawayCase*> start{r, &c};
    HANDLE t = CreateThread(nullptr, 0, RunRunaway, &start, 0, nullptr);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return r->rounds > 0; }));
    ASSERT_TRUE(TerminateThread(t, 9));
    // Looked at while it runs on: at least 20 times, and for a counting
    // thread until it has counted on after being ended.
    const long atTheCall = r->rounds;
    int looks = 0;
    bool stillRunning = true;
    const bool ranOn = qxtest::WaitUntil([&] {
      DWORD code = 0;
      stillRunning = stillRunning && WaitForSingleObject(t, 0) == WAIT_TIMEOUT && GetExitCodeThread(t, &code) &&
                     code == STILL_ACTIVE && WaitForSingleObject(r->mutex, 0) == WAIT_TIMEOUT;
      return !stillRunning || (++looks >= 20 && (!c.counts || r->rounds > atTheCall + 1000));
    });
    ASSERT_TRUE(stillRunning) << "signalled, or its mutex free, while it ran";
    ASSERT_TRUE(ranOn) << "it never counted on after being ended";
    {
      std::lock_guard<std::mutex> l(r->lock);
      r->letGo = true;
    }
    r->letGoChanged.notify_all();
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(9u, code);
    EXPECT_EQ(static_cast<DWORD>(WAIT_ABANDONED_0), WaitForSingleObject(r->mutex, 0));
    ReleaseMutex(r->mutex);
    const long atTheEnd = r->rounds;
    Sleep(50);
    EXPECT_EQ(atTheEnd, r->rounds.load()) << "it went on after its handle was signalled";
    EXPECT_FALSE(r->cameBack);
    CloseHandle(t);
  }
}

// The current thread's pseudo handle duplicates into a real handle to the
// thread, which is signalled when the thread ends, whoever started it.
TEST(Threads, TheCurrentThreadDuplicatesIntoARealHandle) {
  struct Reported {
    HANDLE handle = nullptr;
    DWORD id = 0;
  };
  auto duplicateSelf = [](Reported& r) {
    r.id = GetCurrentThreadId();
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &r.handle, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  };
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (bool ours : {true, false}) {
    Reported r;
    HANDLE reported = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto body = [&] {
      duplicateSelf(r);
      SetEvent(reported);
      WaitForSingleObject(go, 10000);
    };
    HANDLE created = nullptr;
    std::thread other;
    if (ours) {
      created = CreateThread(
          nullptr, 0, [](LPVOID p) -> DWORD { return (*static_cast<decltype(body)*>(p))(), 0; }, &body, 0, nullptr);
    } else {
      other = std::thread(body);
    }
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(reported, 10000));
    ASSERT_NE(nullptr, r.handle) << (ours ? "CreateThread" : "std::thread");
    EXPECT_EQ(r.id, GetThreadId(r.handle));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(r.handle, 0));
    SetEvent(go);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(r.handle, 10000));
    if (other.joinable()) other.join();
    ResetEvent(go);
    CloseHandle(r.handle);
    CloseHandle(created);
    CloseHandle(reported);
  }
  CloseHandle(go);
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetCurrentThreadId(), GetThreadId(self));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(self, 0));
  CloseHandle(self);
}

TEST(Threads, ClosedHandlesAreRefused) {
  HANDLE t = CreateThread(nullptr, 0, ReturnParameter, nullptr, 0, nullptr);
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  DWORD code;
  EXPECT_FALSE(GetExitCodeThread(t, &code));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(t, 0));
  EXPECT_FALSE(CloseHandle(t));
}

// One id for every thread of the process, and the one its parent knows it by.
TEST(Process, IdIsSharedByItsThreadsAndKnownToItsParent) {
  std::atomic<DWORD> fromThread{0};
  HANDLE t = CreateThread(nullptr, 0, ReportProcessId, &fromThread, 0, nullptr);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, 10000));
  CloseHandle(t);
  EXPECT_EQ(GetCurrentProcessId(), fromThread.load());

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DWORD id = GetCurrentProcessId();
    _exit(write(fds[1], &id, sizeof id) == sizeof id ? 0 : 1);
  }
  close(fds[1]);
  DWORD childId = 0;
  EXPECT_EQ(static_cast<ssize_t>(sizeof childId), read(fds[0], &childId, sizeof childId));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(static_cast<DWORD>(child), childId);
  EXPECT_NE(GetCurrentProcessId(), childId);
}
