// A single-threaded apartment of a stand-in peer: its own thread with a
// message loop, as a frame application's main thread. A call from another
// thread is carried into the apartment as a message that every message pump
// dispatches (as COM's hidden window does), so it runs on the apartment's
// thread, also while that thread waits in a pumping wait of its own; a call
// made on the apartment's thread runs at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "com/combase.h"
#include "kernel/handles.h"
#include "kernel/messages.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"

namespace qxframe {

// A call into an apartment that did not run within its time.
#define QXFRAME_E_CALL_TIMEOUT static_cast<HRESULT>(0x8001011FL)

// How long a call waits for its apartment by default.
constexpr DWORD kCallTimeoutMs = 30000;

// Waits for the handle at most dwTimeoutMs while dispatching the calling
// thread's messages; true when it was signalled.
bool PumpWait(HANDLE hObject, DWORD dwTimeoutMs);

class CApartment {
 public:
  CApartment();
  ~CApartment();  // stops the loop and joins the thread (a parked one is left waiting)
  // Runs what was posted before, then refuses every later call and post,
  // and leaves the thread waiting for ever, running nothing more (from
  // another thread; returns once the thread is parked). For a thread whose
  // end would run a toolkit's thread cleanup while the process exits.
  void Park();
  CApartment(const CApartment&) = delete;
  CApartment& operator=(const CApartment&) = delete;

  bool Ok() const { return m_hThread != nullptr; }
  DWORD ThreadId() const { return m_state->dwThreadId; }
  bool IsCurrent() const { return GetCurrentThreadId() == m_state->dwThreadId; }

  // Runs fn on the apartment and waits for it (a caller in a single-threaded
  // apartment keeps its messages flowing meanwhile, as COM's does; any
  // other caller just waits). S_OK when it ran; QXFRAME_E_CALL_TIMEOUT when
  // it had not started within the time (it never runs then);
  // RPC_E_DISCONNECTED when the apartment is stopped. A call that started is
  // waited for to its end.
  HRESULT Call(std::function<void()> fn, DWORD dwTimeoutMs = kCallTimeoutMs);
  // Queues fn to run on the apartment; false when it is stopped.
  bool Post(std::function<void()> fn);

  // True while the apartment's thread is inside an outgoing call of its own
  // (see COutgoing): a call that arrives then arrives nested.
  bool InOutgoingCall() const { return m_state->nOutgoing > 0; }

  // Marks an outgoing call of the apartment's thread for its scope.
  class COutgoing {
   public:
    explicit COutgoing(CApartment& a) : m_a(a) { ++m_a.m_state->nOutgoing; }
    ~COutgoing() { --m_a.m_state->nOutgoing; }
    COutgoing(const COutgoing&) = delete;
    COutgoing& operator=(const COutgoing&) = delete;

   private:
    CApartment& m_a;
  };

 private:
  struct SCall;
  // What the thread uses; the thread holds it too, so an apartment ended
  // from its own thread (its last user let go there) leaves the thread
  // nothing freed to run on.
  struct SState {
    DWORD dwThreadId = 0;
    HANDLE hReady = nullptr;
    HANDLE hQuit = nullptr;
    std::mutex lock;  // guards bAccepting against the final drain
    bool bAccepting = false;
    bool bParked = false;
    int nOutgoing = 0;  // touched on the apartment's thread only
    ~SState();
  };
  static DWORD WINAPI ThreadProc(LPVOID pv);
  static void Loop(SState& state);
  static void CALLBACK RunPosted(HWND hwnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
  bool PostCall(const std::shared_ptr<SCall>& call);

  std::shared_ptr<SState> m_state;
  HANDLE m_hThread = nullptr;
};

}  // namespace qxframe
