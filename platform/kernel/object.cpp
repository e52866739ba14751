#include "object.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unordered_map>

#include "kernel/handles.h"
#include "kernel/threads.h"
#include "termination.h"
#include "thread_object.h"

namespace qx {
namespace {

// The handle table in shards, each under its own lock, so that threads
// busy with different objects seldom meet on a lookup. Handle values are
// consecutive multiples of four, which spreads them evenly.
struct alignas(64) HandleShard {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
};

struct HandleTable {
  static constexpr size_t kShards = 16;
  HandleShard shards[kShards];
  std::atomic<uintptr_t> next{0x100};
  HandleShard& Of(uintptr_t value) { return shards[(value >> 2) % kShards]; }
};

HandleTable& Table() {
  static auto* table = new HandleTable;  // outlives every static destructor that closes handles
  return *table;
}

thread_local DWORD t_lastError = 0;

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, timeout, nullptr,
                 FUTEX_BITSET_MATCH_ANY);
}

// Sleepers marked under an object lock, woken once the lock is left. Plain
// data, so it outlives the thread's other thread-locals (exit work that
// abandons mutexes runs among their destructors); when it is full, the rest
// are woken at once, under the lock.
struct MarkedWakes {
  static constexpr unsigned kRoom = 32;
  std::atomic<uint32_t>* words[kRoom];
  unsigned count;
};
thread_local MarkedWakes t_marked;

}  // namespace

void FutexWake(std::atomic<uint32_t>* word) { Futex(word, FUTEX_WAKE, 1, nullptr); }

void FutexWaitFor(std::atomic<uint32_t>* word, uint32_t value, std::chrono::nanoseconds time) {
  const timespec relative{static_cast<time_t>(time.count() / 1000000000), static_cast<long>(time.count() % 1000000000)};
  Futex(word, FUTEX_WAIT, value, &relative);
}

void Waitable::NotifyLocked() {
  for (WaitBlock* b : waiters_) {
    if (b->state.exchange(WaitBlock::kWoken, std::memory_order_acq_rel) != WaitBlock::kSleeping) continue;
    if (t_marked.count < MarkedWakes::kRoom)
      t_marked.words[t_marked.count++] = &b->state;
    else
      FutexWake(&b->state);
  }
}

// A wake may reach a waiter that has meanwhile stopped waiting (a time-out,
// another object): its word is then unused or a later wait's, and every
// sleep on such a word looks at the word again after any wake-up.
void WakeMarked() {
  while (t_marked.count > 0) FutexWake(t_marked.words[--t_marked.count]);
}

// Why the mark's store, this exchange, the sleeper's step from kAwake to
// kSleeping and its look at the mark after the step (SleepOnBlock) are all
// seq_cst. If the exchange follows the step in the word's order, it finds
// the sleeper asleep and wakes it (or another change woke it, and it looks
// again). If it precedes the step, it precedes it in the one order of all
// seq_cst operations too, so the mark's store comes before the look there,
// and the look sees it. With release and acquire alone the look could miss a
// mark whose exchange met the word before the waiter set it kAwake again.
std::atomic<bool> g_anyThreadTerminated{false};

void MarkTerminated(WaitBlock* block) {
  g_anyThreadTerminated.store(true, std::memory_order_seq_cst);
  block->terminated.store(true, std::memory_order_seq_cst);
  if (block->state.exchange(WaitBlock::kWoken, std::memory_order_seq_cst) == WaitBlock::kSleeping)
    FutexWake(&block->state);
}

ObjectLock::~ObjectLock() {
  lock_.unlock();
  WakeMarked();
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  auto& t = Table();
  const uintptr_t value = t.next.fetch_add(4, std::memory_order_relaxed);
  HandleShard& shard = t.Of(value);
  std::lock_guard<std::mutex> guard(shard.lock);
  shard.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  HandleShard& shard = Table().Of(value);
  std::lock_guard<std::mutex> guard(shard.lock);
  auto it = shard.objects.find(value);
  return it == shard.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  std::shared_ptr<KernelObject> object;
  {
    HandleShard& shard = Table().Of(value);
    std::lock_guard<std::mutex> guard(shard.lock);
    auto it = shard.objects.find(value);
    if (it == shard.objects.end()) return false;
    object = std::move(it->second);
    shard.objects.erase(it);
  }
  object->OnHandleClosed();
  return true;  // the object itself goes with the last reference, outside the table lock
}

// The waits' view of a waitable's lock and waiter list.
class WaitAccess {
 public:
  static void Lock(Waitable* o) { o->lock_.lock(); }
  static void Unlock(Waitable* o) { o->lock_.unlock(); }
  static void Register(Waitable* o, WaitBlock* b) { o->waiters_.push_back(b); }
  static void Unregister(Waitable* o, WaitBlock* b) {
    auto& w = o->waiters_;
    auto it = std::find(w.begin(), w.end(), b);
    if (it == w.end()) return;
    *it = w.back();
    w.pop_back();
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// One pass over the objects under their locks: the index of the satisfied
// wait, or -1.
long TrySatisfy(std::span<const std::shared_ptr<Waitable>> objects, bool all, DWORD tid, bool* abandoned) {
  if (objects.empty()) return -1;
  if (all) {
    for (auto& o : objects) {
      if (!o->IsSignaledLocked(tid)) {
        for (auto& c : objects) c->CancelLocked();
        return -1;
      }
    }
    bool any = false;
    for (auto& o : objects) {
      o->ConsumeLocked(tid);
      any = any || o->AbandonedLocked();
    }
    *abandoned = any;
    return 0;
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->IsSignaledLocked(tid)) {
      objects[i]->ConsumeLocked(tid);
      *abandoned = objects[i]->AbandonedLocked();
      return static_cast<long>(i);
    }
  }
  return -1;
}

// The locks of one wait, each object once, in the one order every wait
// takes them.
class WaitSet {
 public:
  WaitSet(std::span<const std::shared_ptr<Waitable>> objects, Waitable* extra) {
    for (auto& o : objects.first(std::min<size_t>(objects.size(), MAXIMUM_WAIT_OBJECTS))) objects_[count_++] = o.get();
    if (extra) objects_[count_++] = extra;
    if (count_ < 2) return;
    std::sort(objects_, objects_ + count_);
    count_ = static_cast<size_t>(std::unique(objects_, objects_ + count_) - objects_);
  }
  void LockAll() {
    for (size_t i = 0; i < count_; ++i) WaitAccess::Lock(objects_[i]);
  }
  void UnlockAll() {
    for (size_t i = count_; i-- > 0;) WaitAccess::Unlock(objects_[i]);
    WakeMarked();
  }
  void Register(WaitBlock* b) {
    for (size_t i = 0; i < count_; ++i) WaitAccess::Register(objects_[i], b);
  }
  void Unregister(WaitBlock* b) {
    for (size_t i = 0; i < count_; ++i) WaitAccess::Unregister(objects_[i], b);
  }

 private:
  Waitable* objects_[MAXIMUM_WAIT_OBJECTS + 1];  // on the stack: a wait allocates nothing
  size_t count_ = 0;
};

// A wait's place in its objects' waiter lists. It leaves them however the
// wait ends, a thread ended by TerminateThread in the middle included.
class Registration {
 public:
  Registration(WaitSet& set, WaitBlock* block) : set_(set), block_(block) {}
  ~Registration() {
    if (!on_) return;
    set_.LockAll();
    EndLocked();
    set_.UnlockAll();
  }
  // Under the set's locks.
  void BeginLocked() {
    if (!on_) set_.Register(block_);
    on_ = true;
  }
  void EndLocked() {
    if (on_) set_.Unregister(block_);
    on_ = false;
  }
  bool on() const { return on_; }

 private:
  WaitSet& set_;
  WaitBlock* block_;
  bool on_ = false;
};

// Sleeps on the block's word until a change marks it, `until` passes or
// TerminateThread ends the thread.
void SleepOnBlock(WaitBlock* block, Clock::time_point until) {
  uint32_t expected = WaitBlock::kAwake;
  // seq_cst with the look below: MarkTerminated says why.
  if (!block->state.compare_exchange_strong(expected, WaitBlock::kSleeping, std::memory_order_seq_cst)) return;
  timespec at{};
  const bool forever = until == Clock::time_point::max();
  if (!forever) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    at = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  }
  // steady_clock is CLOCK_MONOTONIC, the clock of an absolute futex wait.
  for (;;) {
    if (block->terminated.load(std::memory_order_seq_cst)) return;
    if (block->state.load(std::memory_order_acquire) != WaitBlock::kSleeping) return;
    if (Futex(&block->state, FUTEX_WAIT_BITSET, WaitBlock::kSleeping, forever ? nullptr : &at) != 0 &&
        errno == ETIMEDOUT)
      return;
  }
}

}  // namespace

DWORD WaitForObjects(std::span<const std::shared_ptr<Waitable>> objects, bool all, DWORD milliseconds,
                     const WaitExtra* extra) {
  const DWORD tid = GetCurrentThreadId();
  const bool forever = milliseconds == INFINITE;
  const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
  // Objects changed by other processes are polled at this period.
  constexpr auto kPollPeriod = std::chrono::milliseconds(2);

  WaitSet set(objects, extra ? extra->object : nullptr);
  WaitBlock own;
  WaitBlock* thread = CurrentThreadWaitBlock();
  WaitBlock& block = thread ? *thread : own;
  Registration registration(set, &block);
  bool polled = false;
  for (;;) {
    set.LockAll();
    // Checked before anything is consumed: an ended thread takes nothing
    // more, a poll with no time-out included.
    if (block.terminated.load(std::memory_order_acquire)) {
      registration.EndLocked();
      set.UnlockAll();
      ParkTerminatedThread();
    }
    if (!registration.on())
      for (auto& o : objects) polled = polled || o->NeedsPollingLocked();
    bool abandoned = false;
    DWORD result = WAIT_TIMEOUT;
    bool done = true;
    Clock::time_point until = deadline;
    const long index = TrySatisfy(objects, all, tid, &abandoned);
    if (index >= 0) {
      result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(index);
    } else if (extra && extra->ready && extra->ready(extra->context)) {
      result = WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
    } else {
      const Clock::time_point now = Clock::now();
      done = now >= deadline;
      if (polled) until = std::min(until, now + kPollPeriod);
      if (extra && extra->nextDeadline) until = std::min(until, extra->nextDeadline(extra->context));
    }
    if (done) {
      registration.EndLocked();
      set.UnlockAll();
      return result;
    }
    registration.BeginLocked();
    // Under the locks: every change from here on marks the block.
    block.state.store(WaitBlock::kAwake, std::memory_order_relaxed);
    set.UnlockAll();
    SleepOnBlock(&block, until);
  }
}

}  // namespace qx

extern "C" {

DWORD WINAPI GetLastError(void) { return qx::t_lastError; }
void WINAPI SetLastError(DWORD dwErrCode) { qx::t_lastError = dwErrCode; }

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!qx::RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE, HANDLE hSourceHandle, HANDLE, LPHANDLE lpTargetHandle, DWORD, BOOL,
                            DWORD dwOptions) {
  // The current thread's pseudo handle becomes a real handle to the thread.
  std::shared_ptr<qx::KernelObject> object =
      hSourceHandle == GetCurrentThread() ? qx::CurrentThreadObject() : qx::LookupHandle(hSourceHandle);
  if (!object || !lpTargetHandle) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpTargetHandle = qx::AddHandle(object);
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) qx::RemoveHandle(hSourceHandle);
  return TRUE;
}

DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                                      BOOL) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<qx::Waitable>> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    auto w = qx::LookupHandleAs<qx::Waitable>(lpHandles[i]);
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (bWaitAll && std::find(objects.begin(), objects.end(), w) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);  // the same object twice in a wait for all
      return WAIT_FAILED;
    }
    objects.push_back(std::move(w));
  }
  return qx::WaitForObjects(objects, bWaitAll != FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  return WaitForMultipleObjectsEx(nCount, lpHandles, bWaitAll, dwMilliseconds, FALSE);
}

DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL) {
  auto w = qx::LookupHandleAs<qx::Waitable>(hHandle);
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return qx::WaitForObjects({&w, 1}, false, dwMilliseconds);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForSingleObjectEx(hHandle, dwMilliseconds, FALSE);
}

}  // extern "C"
