// Kernel objects behind HANDLEs: the handle table, and the one wait
// mechanism that events, mutexes, threads and message queues share.
// Private to the platform library.
//
// Locks. Each waitable keeps its state under a lock of its own, taken only
// through ObjectLock (one object) or by a wait (several). Their order:
// - the names lock (named objects), then an object's lock;
// - the message queues' table lock, then a queue's lock;
// - a wait takes the locks of all its objects in ascending address order;
//   nothing else holds two object locks at once;
// - the handle table's locks are leaves: nothing is taken under them, and
//   an object is destroyed outside them.
// A waiter sleeps on a word of its own (a futex), never under a lock; a
// state change marks the waiters under the object's lock and wakes them once
// the lock is left, so a woken thread does not run into the lock its waker
// still holds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "kernel/types.h"

namespace qx {

// The kinds of waitable objects, so that a handle's lookup on the paths of
// every wait and signal tells them apart without a dynamic cast.
enum class ObjectKind : uint8_t { Other, Event, Mutex, Semaphore, Thread, MessageQueue };

// Everything a HANDLE can stand for. A handle keeps its object alive; the
// object goes when the last handle is closed and no one else holds it.
class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  explicit KernelObject(ObjectKind kind = ObjectKind::Other) : kind_(kind) {}
  virtual ~KernelObject() = default;
  // Runs when one handle to the object is closed (files flush here).
  virtual void OnHandleClosed() {}
  ObjectKind kind() const { return kind_; }

 private:
  ObjectKind kind_;
};

// One waiting thread's wake-up word: kAwake while it looks at its objects,
// kSleeping once it is about to sleep on the word, kWoken after a change.
// A thread with a thread object (one CreateThread started, or one that asked
// for its own handle) keeps one for all its waits, so that TerminateThread
// can reach it (`terminated`, which stays set); another thread's wait has
// one on its stack.
struct WaitBlock {
  static constexpr uint32_t kAwake = 0;
  static constexpr uint32_t kWoken = 1;
  static constexpr uint32_t kSleeping = 2;
  std::atomic<uint32_t> state{kAwake};
  std::atomic<bool> terminated{false};
};

// The calling thread's own block, or null (threads.cpp).
WaitBlock* CurrentThreadWaitBlock();
// Marks the block's thread ended and wakes it if it sleeps in a wait; its
// next look parks it (termination.h).
void MarkTerminated(WaitBlock* block);

// A waitable object. Its state is read and changed only under its own lock.
class Waitable : public KernelObject {
 public:
  static constexpr bool IsKind(ObjectKind kind) { return kind != ObjectKind::Other; }
  explicit Waitable(ObjectKind kind) : KernelObject(kind) {}
  // True when a wait by thread `tid` would be satisfied now.
  virtual bool IsSignaledLocked(DWORD tid) = 0;
  // Takes what the wait consumed (an auto-reset event resets, a mutex is
  // owned). Called only right after IsSignaledLocked answered true.
  virtual void ConsumeLocked(DWORD tid) = 0;
  // Gives back what IsSignaledLocked took when a wait for all objects did not
  // complete.
  virtual void CancelLocked() {}
  // True for objects whose state changes outside this process, which can
  // only be polled.
  virtual bool NeedsPollingLocked() { return false; }
  // True when the last satisfied wait found the object abandoned.
  virtual bool AbandonedLocked() { return false; }

  // Wakes every thread waiting on this object once the lock is left; call
  // after a state change, under an ObjectLock.
  void NotifyLocked();

 private:
  friend class ObjectLock;
  friend class WaitAccess;
  std::mutex lock_;
  std::vector<WaitBlock*> waiters_;
};

// Holds one object's lock; leaving it wakes the threads that NotifyLocked
// marked meanwhile. `native()` serves a condition variable on the same lock.
class ObjectLock {
 public:
  explicit ObjectLock(Waitable& object) : lock_(object.lock_) {}
  ~ObjectLock();
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Wakes the waiters that NotifyLocked marked on this thread; ObjectLock and
// the waits call it after leaving their locks.
void WakeMarked();

// The futex calls on a word of this process. A wait returns when woken, when
// the word no longer holds `value`, or after `time` on the steady clock
// (FUTEX_WAIT's relative time-out runs on CLOCK_MONOTONIC), whichever is
// first; a signal may end it sooner.
void FutexWake(std::atomic<uint32_t>* word);
void FutexWaitFor(std::atomic<uint32_t>* word, uint32_t value, std::chrono::nanoseconds time);

// Handle table. Handle values are never reused while the process runs, so a
// stale handle fails with ERROR_INVALID_HANDLE instead of reaching another
// object.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Removes the handle; false when it was not open.
bool RemoveHandle(HANDLE handle);

// A waitable type says which kinds it covers (`IsKind`); others are cast.
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  if constexpr (requires(ObjectKind k) { T::IsKind(k); }) {
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    if (!object || !T::IsKind(object->kind())) return nullptr;
    return std::static_pointer_cast<T>(std::move(object));
  } else {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
  }
}

// Waits for one or all of `objects` (`all`), or until `wakeup` answers true
// (checked under the locks; its index is objects.size()), or the time-out.
// Returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, or WAIT_TIMEOUT.
// `nextDeadline`, when given, tells the latest moment to look again (timers).
struct WaitExtra {
  Waitable* object = nullptr;  // locked and registered for wake-ups, not consumed
  bool (*ready)(void* context) = nullptr;
  std::chrono::steady_clock::time_point (*nextDeadline)(void* context) = nullptr;
  void* context = nullptr;
};
// At most MAXIMUM_WAIT_OBJECTS objects.
DWORD WaitForObjects(std::span<const std::shared_ptr<Waitable>> objects, bool all, DWORD milliseconds,
                     const WaitExtra* extra = nullptr);

}  // namespace qx
