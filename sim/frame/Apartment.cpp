#include "frame/Apartment.h"

#include <condition_variable>

namespace qxframe {

// One call carried into an apartment. The caller and the apartment share it;
// whichever of starting and abandoning comes first wins.
struct CApartment::SCall {
  std::function<void()> fn;
  HANDLE hDone = nullptr;
  std::mutex lock;
  bool bStarted = false;
  bool bAbandoned = false;

  SCall() { hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~SCall() {
    if (hDone) CloseHandle(hDone);
  }
  bool TryStart() {
    std::lock_guard<std::mutex> g(lock);
    if (bAbandoned) return false;
    bStarted = true;
    return true;
  }
  bool TryAbandon() {
    std::lock_guard<std::mutex> g(lock);
    if (bStarted) return false;
    bAbandoned = true;
    return true;
  }
};

bool PumpWait(HANDLE hObject, DWORD dwTimeoutMs) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    DWORD dwElapsed = GetTickCount() - dwStart;
    if (dwTimeoutMs != INFINITE && dwElapsed >= dwTimeoutMs) return WaitForSingleObject(hObject, 0) == WAIT_OBJECT_0;
    DWORD dwLeft = dwTimeoutMs == INFINITE ? INFINITE : dwTimeoutMs - dwElapsed;
    DWORD r = MsgWaitForMultipleObjectsEx(1, &hObject, dwLeft, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

CApartment::SState::~SState() {
  if (hReady) CloseHandle(hReady);
  if (hQuit) CloseHandle(hQuit);
}

CApartment::CApartment() : m_state(std::make_shared<SState>()) {
  m_state->hReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_state->hQuit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_state->hReady || !m_state->hQuit) return;
  auto* pThreadState = new std::shared_ptr<SState>(m_state);
  m_hThread = CreateThread(nullptr, 0, &CApartment::ThreadProc, pThreadState, 0, &m_state->dwThreadId);
  if (!m_hThread) {
    delete pThreadState;
    return;
  }
  HANDLE both[2] = {m_state->hReady, m_hThread};
  if (WaitForMultipleObjects(2, both, FALSE, 10000) != WAIT_OBJECT_0) {
    SetEvent(m_state->hQuit);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
}

CApartment::~CApartment() {
  if (!m_hThread) return;
  bool bParked;
  {
    std::lock_guard<std::mutex> g(m_state->lock);
    bParked = m_state->bParked;
  }
  SetEvent(m_state->hQuit);
  if (!bParked && !IsCurrent()) WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
}

void CApartment::Park() {
  if (!m_hThread || IsCurrent()) return;
  HANDLE hParked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!hParked) return;
  std::shared_ptr<SState> state = m_state;
  const bool bPosted = Post([state, hParked] {
    {
      std::lock_guard<std::mutex> g(state->lock);
      state->bAccepting = false;
      state->bParked = true;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    SetEvent(hParked);
    // No message of this thread is looked at again: a wait without a pump.
    std::mutex never;
    std::condition_variable forever;
    std::unique_lock<std::mutex> lock(never);
    forever.wait(lock, [] { return false; });
  });
  if (bPosted) WaitForSingleObject(hParked, INFINITE);
  CloseHandle(hParked);
}

DWORD WINAPI CApartment::ThreadProc(LPVOID pv) {
  std::unique_ptr<std::shared_ptr<SState>> holder(static_cast<std::shared_ptr<SState>*>(pv));
  SState& state = **holder;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    std::lock_guard<std::mutex> g(state.lock);
    state.bAccepting = true;
  }
  SetEvent(state.hReady);
  Loop(state);
  CoUninitialize();
  return 0;
}

void CApartment::Loop(SState& state) {
  for (;;) {
    DWORD r = MsgWaitForMultipleObjectsEx(1, &state.hQuit, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Nothing is posted after this; what was posted before still runs.
  {
    std::lock_guard<std::mutex> g(state.lock);
    state.bAccepting = false;
  }
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void CALLBACK CApartment::RunPosted(HWND, UINT, UINT_PTR idEvent, DWORD) {
  std::unique_ptr<std::shared_ptr<SCall>> holder(reinterpret_cast<std::shared_ptr<SCall>*>(idEvent));
  SCall& call = **holder;
  if (call.TryStart()) {
    call.fn();
    call.fn = nullptr;
  }
  SetEvent(call.hDone);
}

bool CApartment::PostCall(const std::shared_ptr<SCall>& call) {
  std::lock_guard<std::mutex> g(m_state->lock);
  if (!m_state->bAccepting || !call->hDone) return false;
  auto* holder = new std::shared_ptr<SCall>(call);
  if (PostThreadMessageW(m_state->dwThreadId, WM_TIMER, reinterpret_cast<WPARAM>(holder),
                         reinterpret_cast<LPARAM>(&CApartment::RunPosted)))
    return true;
  delete holder;
  return false;
}

// A caller in a single-threaded apartment keeps its messages flowing while
// it waits, as COM has it do; any other caller just waits (its queue, a
// worker's for one, is not ours to empty).
static bool CallerPumps() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
}

HRESULT CApartment::Call(std::function<void()> fn, DWORD dwTimeoutMs) {
  if (IsCurrent()) {
    fn();
    return S_OK;
  }
  auto call = std::make_shared<SCall>();
  call->fn = std::move(fn);
  if (!PostCall(call)) return RPC_E_DISCONNECTED;
  HANDLE both[2] = {call->hDone, m_hThread};
  bool bDone = CallerPumps() ? PumpWait(call->hDone, dwTimeoutMs)
                             : WaitForMultipleObjects(2, both, FALSE, dwTimeoutMs) != WAIT_TIMEOUT;
  if (bDone) return S_OK;
  if (call->TryAbandon()) return QXFRAME_E_CALL_TIMEOUT;
  // It runs now and may use what the caller handed it: wait for its end.
  WaitForMultipleObjects(2, both, FALSE, INFINITE);
  return S_OK;
}

bool CApartment::Post(std::function<void()> fn) {
  auto call = std::make_shared<SCall>();
  call->fn = std::move(fn);
  return PostCall(call);
}

}  // namespace qxframe
