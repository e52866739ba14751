// The stand-in frame's control host: it opens a DTM function's user
// interface in a window of the frame, as an FDT frame does, and closes it.
//
// Windows live on one thread of the process, the frame's user-interface
// thread, shared by every host (the window layer serves one thread); the
// program parks it before it exits (ParkWindowThread).
//
// Opening: the DTM names the control's CLSID (IDtmActiveXInformation::
// GetActiveXGuid); the host makes a top-level window on that thread
// with an "AtlAxWin" child that creates the control and activates it in
// place, sizes the window to the control's minimum size, and then calls
// IDtmActiveXControl::Init with a new invoke id. Closing: PrepareToRelease,
// and only when it answers TRUE the window is destroyed; the window's close
// box does the same, so a FALSE answer keeps the window open.
//
// The host answers the frame's OpenActiveXControlRequest and
// CloseActiveXControlRequest by posting the work to the window thread (the
// DTM is not kept waiting inside its own request).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "atl/atlcomcli.h"
#include "frame/Apartment.h"
#include "frame/StandInFrame.h"
#include "ui/winuser.h"

namespace qxframe {

class CControlHost {
 public:
  // Hooks the frame's control requests.
  explicit CControlHost(CStandInFrame& frame);
  ~CControlHost();  // closes what is still open (PrepareToRelease, then the window)
  CControlHost(const CControlHost&) = delete;
  CControlHost& operator=(const CControlHost&) = delete;

  // Opens the control of a function call for the DTM and waits for it on
  // the window thread; the invoke id it was given on success. A failed
  // Init answers S_FALSE and leaves no window.
  HRESULT Open(IUnknown* pDtm, const std::wstring& functionCall, std::wstring* pInvokeId);
  // The function call document of a function id.
  static std::wstring FunctionCall(long lFunctionId);
  // PrepareToRelease and, when it answers TRUE, the window goes; *pbClosed
  // tells which. QXFRAME_E_CALL_TIMEOUT when the window thread did not take
  // the close within the time.
  HRESULT Close(const std::wstring& invokeId, bool* pbClosed, DWORD dwTimeoutMs = kCallTimeoutMs);

  // What is open, for the tests and the frame program (any thread).
  std::vector<std::wstring> OpenInvokeIds() const;
  HWND Window(const std::wstring& invokeId) const;         // the frame's top-level window
  HWND ControlWindow(const std::wstring& invokeId) const;  // the control's own window
  CComPtr<IUnknown> Control(const std::wstring& invokeId) const;
  // Waits (bounded; from a thread other than the window thread) until n
  // controls are open.
  bool WaitForOpenCount(size_t n, unsigned timeoutMs) const;
  // The error of the last open that the frame's request started ("" none).
  std::wstring LastRequestError() const;

  // Runs fn on the window thread and waits for it.
  HRESULT OnWindowThread(std::function<void()> fn, DWORD dwTimeoutMs = kCallTimeoutMs);

  // Parks the window thread for good once every host is gone: a program
  // calls it before it exits, so that no window work runs while the
  // process's statics are destroyed. Nothing opens afterwards.
  static void ParkWindowThread();

 private:
  struct SOpen;
  HRESULT OpenOnWindowThread(IUnknown* pDtm, const std::wstring& functionCall, std::wstring* pInvokeId);
  HRESULT CloseOnWindowThread(const std::wstring& invokeId, bool* pbClosed);
  static LRESULT CALLBACK FrameWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  CStandInFrame& m_frame;
  mutable std::mutex m_lock;
  std::map<std::wstring, std::shared_ptr<SOpen>> m_open;
  std::wstring m_lastRequestError;
  unsigned m_nextInvokeId = 1;
  std::shared_ptr<bool> m_alive;
};

}  // namespace qxframe
