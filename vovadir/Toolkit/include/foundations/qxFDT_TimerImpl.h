// The windowless thread timer of a toolkit object. SetElapse starts,
// changes or stops it; it ticks through the message dispatch of the thread
// that started it. One process-wide lock guards the state of every timer
// and the map from system timer id to owner through which a tick finds its
// owner, so a tick never reaches an owner that has stopped its timer.
//
// The owner T derives from CTimerImpl<T> and supplies
//   CComPtr<IUnknown> HoldForTimer();  // under the timer lock: a reference
//                                      // that keeps T alive through one tick,
//                                      // or null to skip the tick
//   bool OnTimer(DWORD dwElapsed);     // the tick, without the timer lock
// and stops its timer (EnableTimer(false)) first thing in its destructor, so
// that no tick reaches a half-destroyed owner.
#pragma once

#include <map>
#include <mutex>

#include "atl/atlcomcli.h"
#include "kernel/messages.h"
#include "kernel/time.h"
#include "qxFDT_Trace.h"

class CqxFDT_TimerBase {
 public:
  CqxFDT_TimerBase() = default;
  virtual ~CqxFDT_TimerBase() {
    std::lock_guard<std::mutex> g(TimerLock());
    StopLocked();
  }
  CqxFDT_TimerBase(const CqxFDT_TimerBase&) = delete;
  CqxFDT_TimerBase& operator=(const CqxFDT_TimerBase&) = delete;

  // Sets the period in ms; 0 stops the timer. False when a timer could not
  // be created (the period stays 0, so the next call tries again) or when a
  // period is asked of a timer that is not enabled.
  bool SetElapse(UINT uElapse) {
    std::lock_guard<std::mutex> g(TimerLock());
    if (uElapse == m_uElapse) return true;
    StopLocked();
    if (uElapse == 0) return true;
    if (!QXFDT_ASSERT(m_bEnabled)) return false;
    m_TimerId = s_pfnSetTimer(nullptr, 0, uElapse, &_TimerProc);
    if (!QXFDT_ASSERT(0 != m_TimerId)) return false;
    m_uElapse = uElapse;
    m_dwLastTick = GetTickCount();
    TimerMap()[m_TimerId] = this;
    return true;
  }

  // A disabled timer is stopped and refuses every period but 0.
  void EnableTimer(bool bEnable) {
    std::lock_guard<std::mutex> g(TimerLock());
    m_bEnabled = bEnable;
    if (!bEnable) StopLocked();
  }

  UINT GetElapse() const {
    std::lock_guard<std::mutex> g(TimerLock());
    return m_uElapse;
  }
  UINT_PTR GetTimerId() const {
    std::lock_guard<std::mutex> g(TimerLock());
    return m_TimerId;
  }

  // The system's callback for every timer of the process.
  static void CALLBACK _TimerProc(HWND, UINT, UINT_PTR idEvent, DWORD) {
    CqxFDT_TimerBase* pOwner = nullptr;
    DWORD dwElapsed = 0;
    CComPtr<IUnknown> spHold;
    {
      std::lock_guard<std::mutex> g(TimerLock());
      auto it = TimerMap().find(idEvent);
      if (!QXFDT_ASSERT_TEXT_(it != TimerMap().end(), "it != m_map.end()")) return;
      pOwner = it->second;
      const DWORD dwNow = GetTickCount();
      dwElapsed = dwNow - pOwner->m_dwLastTick;  // unsigned: right across the wrap
      pOwner->m_dwLastTick = dwNow;
      spHold = pOwner->HoldOwner();
    }
    if (spHold) pOwner->Tick(dwElapsed);
  }

  // The process-wide timer lock; owners guard what their ticks read with it.
  static std::mutex& TimerLock() {
    static std::mutex lock;
    return lock;
  }

  // How timers are created; tests replace it to make creation fail.
  static inline UINT_PTR(WINAPI* s_pfnSetTimer)(HWND, UINT_PTR, UINT, TIMERPROC) = &::SetTimer;

 protected:
  virtual CComPtr<IUnknown> HoldOwner() = 0;
  virtual bool Tick(DWORD dwElapsed) = 0;

 private:
  static std::map<UINT_PTR, CqxFDT_TimerBase*>& TimerMap() {
    static std::map<UINT_PTR, CqxFDT_TimerBase*> map;
    return map;
  }
  void StopLocked() {
    if (m_TimerId) {
      TimerMap().erase(m_TimerId);
      KillTimer(nullptr, m_TimerId);  // fails quietly when its thread has ended
      m_TimerId = 0;
    }
    m_uElapse = 0;
  }

  DWORD m_dwLastTick = 0;
  UINT_PTR m_TimerId = 0;
  UINT m_uElapse = 0;
  bool m_bEnabled = true;
};

template <class T>
class CTimerImpl : public CqxFDT_TimerBase {
 protected:
  CComPtr<IUnknown> HoldOwner() override { return static_cast<T*>(this)->HoldForTimer(); }
  bool Tick(DWORD dwElapsed) override { return static_cast<T*>(this)->OnTimer(dwElapsed); }
};
