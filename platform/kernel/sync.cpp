#include "kernel/sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kernel/files.h"
#include "kernel/threads.h"
#include "kernel/utf.h"
#include "object.h"
#include "termination.h"
#include "thread_object.h"

namespace qx {
namespace {

class EventObject : public Waitable {
 public:
  static constexpr bool IsKind(ObjectKind kind) { return kind == ObjectKind::Event; }
  EventObject(bool manual, bool initial) : Waitable(ObjectKind::Event), manual_(manual), signaled_(initial) {}
  bool IsSignaledLocked(DWORD) override { return signaled_; }
  void ConsumeLocked(DWORD) override {
    if (!manual_) signaled_ = false;
  }
  virtual void SetLocked() {
    signaled_ = true;
    NotifyLocked();
  }
  virtual void ResetLocked() { signaled_ = false; }
  bool manual() const { return manual_; }

 private:
  bool manual_;
  bool signaled_;
};

// A named auto-reset event shared between processes through a lock file:
// signalled means no process holds the lock; a satisfied wait takes it and
// SetEvent gives it back. The kernel drops the lock when its holder dies.
class CrossProcessEvent : public EventObject {
 public:
  CrossProcessEvent(int fd) : EventObject(false, false), fd_(fd) {}
  ~CrossProcessEvent() override { close(fd_); }
  bool IsSignaledLocked(DWORD) override {
    if (held_) return false;
    if (!tentative_) tentative_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
    return tentative_;
  }
  void ConsumeLocked(DWORD) override {
    held_ = true;
    tentative_ = false;
  }
  void CancelLocked() override {
    if (tentative_) flock(fd_, LOCK_UN);
    tentative_ = false;
  }
  bool NeedsPollingLocked() override { return true; }
  void SetLocked() override {
    if (held_) flock(fd_, LOCK_UN);
    held_ = false;
    NotifyLocked();
  }
  void ResetLocked() override {
    if (IsSignaledLocked(0)) ConsumeLocked(0);
  }
  // Takes the lock at creation when the creator asked for a non-signalled event.
  void HoldLocked() { ResetLocked(); }

 private:
  int fd_;
  bool held_ = false;
  bool tentative_ = false;
};

class MutexObject : public Waitable {
 public:
  static constexpr bool IsKind(ObjectKind kind) { return kind == ObjectKind::Mutex; }
  MutexObject() : Waitable(ObjectKind::Mutex) {}
  bool IsSignaledLocked(DWORD tid) override { return count_ == 0 || owner_ == tid; }
  void ConsumeLocked(DWORD tid) override;
  bool AbandonedLocked() override {
    bool was = abandoned_;
    abandoned_ = false;
    return was;
  }
  // False when the caller does not own the mutex.
  bool ReleaseLocked(DWORD tid);
  void AbandonLocked(DWORD tid) {
    if (count_ == 0 || owner_ != tid) return;
    count_ = 0;
    abandoned_ = true;
    NotifyLocked();
  }

 private:
  DWORD owner_ = 0;
  ULONG count_ = 0;
  bool abandoned_ = false;
};

// Mutexes a thread owns, so that its end abandons them as Windows does,
// whether it ends by itself or TerminateThread ends it from another thread.
// A set is found by its thread's id; its own lock is a leaf, taken under a
// mutex's lock. A thread owns few mutexes at once: a vector keeps its room,
// so taking and releasing allocates nothing after the first time.
struct OwnedMutexes {
  std::mutex lock;
  std::vector<std::shared_ptr<MutexObject>> list;
};
std::mutex g_ownersLock;  // a leaf
std::unordered_map<DWORD, std::shared_ptr<OwnedMutexes>>& OwnersLocked() {
  static auto* owners = new std::unordered_map<DWORD, std::shared_ptr<OwnedMutexes>>;
  return *owners;
}
// The calling thread's set (plain data: readable to the end of its exit work).
thread_local OwnedMutexes* t_owned = nullptr;

void MutexObject::ConsumeLocked(DWORD tid) {
  owner_ = tid;
  ++count_;
  if (count_ != 1) return;
  if (!t_owned) {
    auto owned = std::make_shared<OwnedMutexes>();
    {
      std::lock_guard<std::mutex> g(g_ownersLock);
      OwnersLocked()[tid] = owned;
    }
    t_owned = owned.get();
    AtThreadExit([tid] {
      AbandonMutexesOf(tid);
      std::lock_guard<std::mutex> g(g_ownersLock);
      OwnersLocked().erase(tid);
      t_owned = nullptr;
    });
  }
  std::lock_guard<std::mutex> g(t_owned->lock);
  t_owned->list.push_back(std::static_pointer_cast<MutexObject>(shared_from_this()));
}

// Only the owner releases, so the set is the calling thread's.
bool MutexObject::ReleaseLocked(DWORD tid) {
  if (count_ == 0 || owner_ != tid) return false;
  if (--count_ > 0) return true;
  if (t_owned) {
    std::lock_guard<std::mutex> g(t_owned->lock);
    auto& list = t_owned->list;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& m) { return m.get() == this; });
    if (it != list.end()) {
      std::swap(*it, list.back());
      list.pop_back();
    }
  }
  NotifyLocked();
  return true;
}

class SemaphoreObject : public Waitable {
 public:
  static constexpr bool IsKind(ObjectKind kind) { return kind == ObjectKind::Semaphore; }
  SemaphoreObject(LONG count, LONG maximum) : Waitable(ObjectKind::Semaphore), count_(count), maximum_(maximum) {}
  bool IsSignaledLocked(DWORD) override { return count_ > 0; }
  void ConsumeLocked(DWORD) override { --count_; }
  // `n` is positive; false past the maximum, the count kept.
  bool ReleaseLocked(LONG n, LONG* previous) {
    if (n > maximum_ - count_) return false;
    if (previous) *previous = count_;
    count_ += n;
    NotifyLocked();
    return true;
  }

 private:
  LONG count_;
  LONG maximum_;
};

// Names of the process's named objects.
std::mutex g_namesLock;
std::map<std::wstring, std::weak_ptr<KernelObject>>& Names() {
  static auto* names = new std::map<std::wstring, std::weak_ptr<KernelObject>>;
  return *names;
}

// The lock file of a named event, in a folder of the user's own so that no
// one else can hold or plant it; "" when there is no such folder (said on
// standard error, since the caller sees only an access error).
std::string LockFilePath(const std::wstring& name) {
  std::string reason;
  const std::string dir = UserFolder("qxff-objects", &reason);
  if (dir.empty()) {
    std::fprintf(stderr, "qxff: named objects have no lock folder: %s\n", reason.c_str());
    return std::string();
  }
  std::string file;
  for (char c : WideToUtf8(name)) file += (c == '/' || c == '\\') ? '_' : c;
  return dir + "/" + file;
}

template <typename T, typename Make>
HANDLE CreateNamed(LPCWSTR name, Make make) {
  if (!name || !*name) {
    SetLastError(ERROR_SUCCESS);
    auto object = make();
    return object ? AddHandle(object) : nullptr;
  }
  std::lock_guard<std::mutex> guard(g_namesLock);
  auto& names = Names();
  if (auto existing = names[name].lock()) {
    if (!std::dynamic_pointer_cast<T>(existing)) {
      SetLastError(ERROR_INVALID_HANDLE);  // the name belongs to another kind of object
      return nullptr;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return AddHandle(existing);
  }
  auto object = make();
  if (!object) return nullptr;
  names[name] = object;
  SetLastError(ERROR_SUCCESS);
  return AddHandle(object);
}

std::shared_ptr<EventObject> MakeEvent(LPCWSTR name, bool manual, bool initial) {
  if (!name || !*name || manual) return std::make_shared<EventObject>(manual, initial);
  const std::string path = LockFilePath(name);
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto event = std::make_shared<CrossProcessEvent>(fd);
  if (!initial) {
    ObjectLock g(*event);
    event->HoldLocked();
  }
  return event;
}

template <typename T>
std::shared_ptr<T> Lookup(HANDLE h) {
  auto object = LookupHandleAs<T>(h);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

void AbandonMutexesOf(DWORD tid) {
  std::shared_ptr<OwnedMutexes> owned;
  {
    std::lock_guard<std::mutex> g(g_ownersLock);
    auto it = OwnersLocked().find(tid);
    if (it == OwnersLocked().end()) return;
    owned = it->second;
  }
  std::vector<std::shared_ptr<MutexObject>> list;
  {
    std::lock_guard<std::mutex> g(owned->lock);
    list.swap(owned->list);
  }
  for (auto& m : list) {
    ObjectLock g(*m);
    m->AbandonLocked(tid);
  }
}

}  // namespace qx

namespace {

// A critical section: a recursive lock on a word of its own, waited for in
// slices of the steady clock, so that a thread ended meanwhile parks without
// it and a step of the system clock stretches no slice. The word's acquire
// and release are what the thread sanitizer follows. Its owner is known by
// pthread_self, which costs less to ask than the thread's id.
class CriticalSectionLock {
 public:
  bool TryEnter(pthread_t self) {
    if (owner_.load(std::memory_order_relaxed) == self) {  // only this thread stores itself
      ++recursion_;
      return true;
    }
    uint32_t expected = kFree;
    if (!word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    Own(self);
    return true;
  }
  // Waits at most `slice` for the section; true once it is the caller's.
  bool EnterWithin(pthread_t self, std::chrono::nanoseconds slice) {
    // Marked contended first, so that the holder's Leave wakes this sleeper.
    if (word_.exchange(kContended, std::memory_order_acquire) != kFree) {
      qx::FutexWaitFor(&word_, kContended, slice);
      if (word_.exchange(kContended, std::memory_order_acquire) != kFree) return false;
    }
    Own(self);
    return true;
  }
  // A thread that does not own the section leaves nothing.
  void Leave(pthread_t self) {
    if (owner_.load(std::memory_order_relaxed) != self || --recursion_ > 0) return;
    owner_.store(kNobody, std::memory_order_relaxed);
    if (word_.exchange(kFree, std::memory_order_release) == kContended) qx::FutexWake(&word_);
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kContended = 2;  // held, and a waiter may sleep on the word
  static constexpr pthread_t kNobody = 0;    // no thread's pthread_self
  void Own(pthread_t self) {
    owner_.store(self, std::memory_order_relaxed);
    recursion_ = 1;
  }
  std::atomic<uint32_t> word_{kFree};
  std::atomic<pthread_t> owner_{kNobody};
  DWORD recursion_ = 0;  // the owner's alone
};

CriticalSectionLock* SectionOf(LPCRITICAL_SECTION cs) { return static_cast<CriticalSectionLock*>(cs->Impl); }

}  // namespace

extern "C" {

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return qx::CreateNamed<qx::EventObject>(lpName, [&] { return qx::MakeEvent(lpName, bManualReset, bInitialState); });
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES a, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  std::wstring name = lpName ? qx::Utf8ToWide(lpName) : std::wstring();
  return CreateEventW(a, bManualReset, bInitialState, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(qx::g_namesLock);
  auto it = qx::Names().find(lpName);
  auto object = it == qx::Names().end() ? nullptr : std::dynamic_pointer_cast<qx::EventObject>(it->second.lock());
  if (!object) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return qx::AddHandle(object);
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  auto event = qx::Lookup<qx::EventObject>(hEvent);
  if (!event) return FALSE;
  qx::ObjectLock g(*event);
  event->SetLocked();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  auto event = qx::Lookup<qx::EventObject>(hEvent);
  if (!event) return FALSE;
  qx::ObjectLock g(*event);
  event->ResetLocked();
  return TRUE;
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  HANDLE h = qx::CreateNamed<qx::MutexObject>(lpName, [] { return std::make_shared<qx::MutexObject>(); });
  DWORD created = GetLastError();
  if (h && bInitialOwner && created != ERROR_ALREADY_EXISTS) {
    auto mutex = qx::LookupHandleAs<qx::MutexObject>(h);
    qx::ObjectLock g(*mutex);
    mutex->ConsumeLocked(GetCurrentThreadId());
  }
  SetLastError(created);
  return h;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES a, BOOL bInitialOwner, LPCSTR lpName) {
  std::wstring name = lpName ? qx::Utf8ToWide(lpName) : std::wstring();
  return CreateMutexW(a, bInitialOwner, lpName ? name.c_str() : nullptr);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto mutex = qx::Lookup<qx::MutexObject>(hMutex);
  if (!mutex) return FALSE;
  qx::ObjectLock g(*mutex);
  if (!mutex->ReleaseLocked(GetCurrentThreadId())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return qx::CreateNamed<qx::SemaphoreObject>(
      lpName, [&] { return std::make_shared<qx::SemaphoreObject>(lInitialCount, lMaximumCount); });
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto semaphore = qx::Lookup<qx::SemaphoreObject>(hSemaphore);
  if (!semaphore) return FALSE;
  qx::ObjectLock g(*semaphore);
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!semaphore->ReleaseLocked(lReleaseCount, lpPreviousCount)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
  cs->Impl = new (std::nothrow) CriticalSectionLock;
  cs->SpinCount = dwSpinCount;
  if (!cs->Impl) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  qx::ParkIfTerminatedPolling();
  CriticalSectionLock* section = SectionOf(cs);
  const pthread_t self = pthread_self();
  constexpr auto kSlice = std::chrono::milliseconds(10);
  if (section->TryEnter(self)) return;
  while (!section->EnterWithin(self, kSlice)) qx::ParkIfTerminated();
  if (qx::CurrentThreadTerminated()) {
    section->Leave(self);  // ended while it waited: it never got to use it
    qx::ParkTerminatedThread();
  }
}

// An ended thread that polls parks at its next poll, as one that waits does.
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  qx::ParkIfTerminatedPolling();
  return SectionOf(cs)->TryEnter(pthread_self()) ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { SectionOf(cs)->Leave(pthread_self()); }

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete SectionOf(cs);
  cs->Impl = nullptr;
}

}  // extern "C"
