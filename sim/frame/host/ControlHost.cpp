/*
 * Opens a DTM's ActiveX control in a frame window and closes it again, with the window work done
 * on one thread shared by the process. Open and Close wait for that work, while requests that the
 * DTM makes through the frame are only queued there, and a failed open is kept for
 * LastRequestError. Open controls sit in m_open by invoke id under m_lock, which is released
 * before Init or PrepareToRelease is called. A control has to agree before it is closed, except
 * when the host itself is destroyed.
 */
#include "frame/ControlHost.h"

#include <atomic>
#include <utility>

#include "atl/atlhost.h"
#include "frame/Apartment.h"
#include "kernel/time.h"
#include "qxFDT_FdtInterfaces.h"

namespace qxframe {

namespace {

const wchar_t kFrameClass[] = L"QxFrameControlWindow";
const wchar_t kHostProp[] = L"QxControlHost";
constexpr int kHostItemId = 1;

// The one thread of the process that windows live on (the window layer
// serves one), for every host: a frame's user-interface thread outlives its
// projects. The program parks it before it exits.
std::atomic<CApartment*> g_windowApartment{nullptr};

// The first call creates the apartment and publishes it in g_windowApartment; the static's
// initialization makes that happen once even with several callers. It is never deleted.
CApartment& WindowApartment() {
  static auto* apartment = g_windowApartment = new CApartment;
  return *apartment;
}

bool RegisterFrameClass(WNDPROC proc) {
  WNDCLASSW existing{};
  // Registering a name twice fails, so a class left by an earlier open counts as success.
  if (GetClassInfoW(nullptr, kFrameClass, &existing)) return true;
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = kFrameClass;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  return RegisterClassW(&wc) != 0;
}

}  // namespace

// Shared ownership lets the closing code go on using an entry after it has left m_open. hControl
// stays null when the control offers no in-place window.
struct CControlHost::SOpen {
  std::wstring invokeId;
  HWND hFrame = nullptr;
  HWND hHost = nullptr;
  HWND hControl = nullptr;
  CComPtr<IUnknown> spControl;
};

CControlHost::CControlHost(CStandInFrame& frame)
    : m_frame(frame), m_alive(std::make_shared<bool>(true)) {
  std::weak_ptr<bool> alive = m_alive;
  // Both requests post their work to the frame's thread and answer at
  // once; the work finds the host gone when it was destroyed meanwhile.
  m_frame.SetControlRequests(
      [this, alive](const std::wstring& systemTag, const std::wstring& functionCall) {
        CComPtr<IUnknown> spDtm = m_frame.TopologyDtm(systemTag);
        if (!spDtm) return false;
        // The captured spDtm keeps the DTM alive until the work runs. A true answer to the DTM
        // means only that the open was queued.
        return WindowApartment().Post([this, alive, spDtm, functionCall] {
          // The destructor clears this flag on the same window thread, so it cannot change while
          // this work is running.
          auto flag = alive.lock();
          if (!flag || !*flag) return;
          std::wstring invokeId;
          const HRESULT hr = OpenOnWindowThread(spDtm, functionCall, &invokeId);
          std::lock_guard<std::mutex> g(m_lock);
          // S_FALSE, a control declining Init, is recorded as a failure too. A successful open
          // clears the earlier text.
          m_lastRequestError = hr == S_OK ? L"" : L"open failed: 0x" + std::to_wstring(static_cast<unsigned>(hr));
        });
      },
      [this, alive](const std::wstring& invokeId) {
        {
          std::lock_guard<std::mutex> g(m_lock);
          // An unknown id is refused at once, before anything is queued.
          if (m_open.find(invokeId) == m_open.end()) return false;
        }
        return WindowApartment().Post([this, alive, invokeId] {
          auto flag = alive.lock();
          if (!flag || !*flag) return;
          bool bClosed = false;
          CloseOnWindowThread(invokeId, &bClosed);
        });
      });
}

CControlHost::~CControlHost() {
  // The callables capture this, so they are taken off the frame before the controls are closed.
  m_frame.SetControlRequests(nullptr, nullptr);
  OnWindowThread([this] {
    *m_alive = false;
    // OpenInvokeIds returns a copy, which lets the loop erase entries from m_open as it goes.
    for (const std::wstring& invokeId : OpenInvokeIds()) {
      bool bClosed = false;
      CloseOnWindowThread(invokeId, &bClosed);
      if (!bClosed) {
        // Closed anyway: the frame goes.
        std::shared_ptr<SOpen> open;
        {
          std::lock_guard<std::mutex> g(m_lock);
          auto it = m_open.find(invokeId);
          if (it == m_open.end()) continue;
          open = it->second;
          m_open.erase(it);
        }
        if (IsWindow(open->hFrame)) DestroyWindow(open->hFrame);
      }
    }
  });
}

HRESULT CControlHost::OnWindowThread(std::function<void()> fn, DWORD dwTimeoutMs) {
  return WindowApartment().Call(std::move(fn), dwTimeoutMs);
}

// Left running, the window thread would go on with the toolkit's events
// while exit destroys the toolkit's and the platform's statics under it;
// ended, it would run the toolkit's cleanup of its main thread meanwhile.
void CControlHost::ParkWindowThread() {
  // Reads the pointer instead of calling WindowApartment, which would start a thread just to park
  // it.
  if (CApartment* apartment = g_windowApartment.load()) apartment->Park();
}

std::wstring CControlHost::FunctionCall(long lFunctionId) {
  return L"<?xml version=\"1.0\"?> <FDT \txmlns\t\t=\"x-schema:DTMFunctionCallSchema.xml\" "
         L"\txmlns:func\t=\"x-schema:DTMFunctionsSchema.xml\" \txmlns:appId\t=\"x-schema:FDTApplicationIdSchema.xml\" "
         L"\txmlns:ops\t=\"x-schema:FDTOperationPhaseSchema.xml\"> \t<FDTFunctionCall func:functionId=\"" +
         std::to_wstring(lFunctionId) + L"\"/> </FDT>";
}

// A failure to run the work on the window thread takes precedence over the result of the open
// itself.
HRESULT CControlHost::Open(IUnknown* pDtm, const std::wstring& functionCall, std::wstring* pInvokeId) {
  HRESULT hr = E_FAIL;
  CComPtr<IUnknown> spDtm(pDtm);
  const HRESULT hrCall = OnWindowThread([&] { hr = OpenOnWindowThread(spDtm, functionCall, pInvokeId); });
  return FAILED(hrCall) ? hrCall : hr;
}

HRESULT CControlHost::Close(const std::wstring& invokeId, bool* pbClosed, DWORD dwTimeoutMs) {
  HRESULT hr = E_FAIL;
  const HRESULT hrCall = OnWindowThread([&] { hr = CloseOnWindowThread(invokeId, pbClosed); }, dwTimeoutMs);
  return FAILED(hrCall) ? hrCall : hr;
}

// Must run on the window thread. *pInvokeId is written only on success; S_FALSE means that the
// control declined Init without an error.
HRESULT CControlHost::OpenOnWindowThread(IUnknown* pDtm, const std::wstring& functionCall, std::wstring* pInvokeId) {
  if (!pDtm || !pInvokeId) return E_POINTER;
  CComQIPtr<IDtmActiveXInformation> spInfo(pDtm);
  CComQIPtr<IDtm> spDtm(pDtm);
  if (!spInfo || !spDtm) return E_NOINTERFACE;
  CComBSTR bsCall(functionCall.c_str());
  CComBSTR bsGuid;
  // Anything but S_OK counts as failure here, S_FALSE included, and so does an empty GUID.
  if (spInfo->GetActiveXGuid(bsCall, &bsGuid) != S_OK || bsGuid.Length() == 0) return E_FAIL;
  CComBSTR bsProgId;
  // The ProgID serves only as the window title, so its result is not checked and "DTM" stands in
  // for an empty one.
  spInfo->GetActiveXProgId(bsCall, &bsProgId);
  if (!RegisterFrameClass(FrameWindowProc) || !AtlAxWinInit()) return E_FAIL;

  auto open = std::make_shared<SOpen>();
  {
    std::lock_guard<std::mutex> g(m_lock);
    // A counter at 7 gives "{qxframe-control-7}". The lock keeps two hosts' callers from nothing
    // shared; it guards this host's own counter.
    open->invokeId = L"{qxframe-control-" + std::to_wstring(m_nextInvokeId++) + L"}";
  }
  const DWORD dwStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  open->hFrame = CreateWindowExW(0, kFrameClass, bsProgId.Length() ? bsProgId.m_str : L"DTM", dwStyle, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 640, 480, nullptr, nullptr, nullptr, nullptr);
  if (!open->hFrame) return E_FAIL;
  // Lets FrameWindowProc find this host; messages sent during creation arrive without it.
  SetPropW(open->hFrame, kHostProp, this);
  // Shown first: a window lays its client area out when it shows.
  ShowWindow(open->hFrame, SW_SHOW);
  RECT rc{};
  GetClientRect(open->hFrame, &rc);
  // The control is made and activated in place before Init, as FDT
  // frames do: Init may already need the control's window.
  open->hHost = CreateWindowExW(0, L"AtlAxWin", bsGuid, WS_CHILD | WS_VISIBLE, 0, 0, rc.right, rc.bottom,
                                open->hFrame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kHostItemId)), nullptr,
                                nullptr);
  // AtlAxWin creates the control named by its window text, here the GUID. Destroying the frame
  // also destroys the child host.
  if (!open->hHost || FAILED(AtlAxGetControl(open->hHost, &open->spControl))) {
    DestroyWindow(open->hFrame);
    return E_FAIL;
  }
  if (CComQIPtr<IOleInPlaceObject> spInPlace{open->spControl}) spInPlace->GetWindow(&open->hControl);
  if (open->hControl) {
    MINMAXINFO info{};
    SendMessageW(open->hControl, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // A control that reports a minimum of 400 by 300 gets a client area of that size:
    // AdjustWindowRectEx adds the borders and caption, and the resulting WM_SIZE fits the host to
    // it. If either value is zero, the window keeps its 640 by 480.
    if (info.ptMinTrackSize.x > 0 && info.ptMinTrackSize.y > 0) {
      RECT want{0, 0, info.ptMinTrackSize.x, info.ptMinTrackSize.y};
      AdjustWindowRectEx(&want, dwStyle, FALSE, 0);
      SetWindowPos(open->hFrame, nullptr, 0, 0, want.right - want.left, want.bottom - want.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  CComQIPtr<IDtmActiveXControl> spAx(open->spControl);
  if (!spAx) {
    DestroyWindow(open->hFrame);
    return E_NOINTERFACE;
  }
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Entered before Init, so lookups made while Init runs already find the control, and
    // WaitForOpenCount already counts it. A failed Init takes the entry out again.
    m_open[open->invokeId] = open;
  }
  VARIANT_BOOL vbOk = VARIANT_FALSE;
  const HRESULT hr = spAx->Init(CComBSTR(open->invokeId.c_str()), bsCall, spDtm, &vbOk);
  if (FAILED(hr) || !vbOk) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_open.erase(open->invokeId);
    }
    DestroyWindow(open->hFrame);
    return FAILED(hr) ? hr : S_FALSE;
  }
  *pInvokeId = open->invokeId;
  return S_OK;
}

// Must run on the window thread. When the control declines, the entry and window stay and the
// result is S_FALSE with *pbClosed false.
HRESULT CControlHost::CloseOnWindowThread(const std::wstring& invokeId, bool* pbClosed) {
  if (!pbClosed) return E_POINTER;
  *pbClosed = false;
  std::shared_ptr<SOpen> open;
  {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_open.find(invokeId);
    if (it == m_open.end()) return E_INVALIDARG;
    open = it->second;
  }
  CComQIPtr<IDtmActiveXControl> spAx(open->spControl);
  VARIANT_BOOL vbOk = VARIANT_FALSE;
  // Called without m_lock, so the control may call back into the frame or host meanwhile.
  const HRESULT hr = spAx ? spAx->PrepareToRelease(&vbOk) : E_NOINTERFACE;
  if (FAILED(hr) || !vbOk) return FAILED(hr) ? hr : S_FALSE;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_open.erase(invokeId);
  }
  if (IsWindow(open->hFrame)) DestroyWindow(open->hFrame);  // the host closes the control
  open->spControl.Release();
  *pbClosed = true;
  return S_OK;
}

LRESULT CALLBACK CControlHost::FrameWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Null before SetPropW has run and after WM_DESTROY, so the cases below have to allow for that.
  auto* self = static_cast<CControlHost*>(GetPropW(hWnd, kHostProp));
  switch (uMsg) {
    case WM_SIZE:
      // The low word of lParam is the client width and the high word its height; the host always
      // fills the whole client area.
      if (HWND hHost = GetDlgItem(hWnd, kHostItemId)) MoveWindow(hHost, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_CLOSE: {
      // The close box asks the control as the frame's own close does; a
      // control that says no stays open.
      if (!self) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
      std::wstring invokeId;
      {
        std::lock_guard<std::mutex> g(self->m_lock);
        for (const auto& [id, open] : self->m_open)
          if (open->hFrame == hWnd) invokeId = id;
      }
      // A window without an entry has no control to ask, so the default handling destroys it.
      if (invokeId.empty()) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
      bool bClosed = false;
      self->CloseOnWindowThread(invokeId, &bClosed);
      return 0;
    }
    // Window properties have to be removed before their window is gone.
    case WM_DESTROY: RemovePropW(hWnd, kHostProp); return 0;
    default: return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
}

std::vector<std::wstring> CControlHost::OpenInvokeIds() const {
  std::lock_guard<std::mutex> g(m_lock);
  std::vector<std::wstring> ids;
  for (const auto& entry : m_open) ids.push_back(entry.first);
  return ids;
}

HWND CControlHost::Window(const std::wstring& invokeId) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_open.find(invokeId);
  return it == m_open.end() ? nullptr : it->second->hFrame;
}

HWND CControlHost::ControlWindow(const std::wstring& invokeId) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_open.find(invokeId);
  return it == m_open.end() ? nullptr : it->second->hControl;
}

// The returned pointer holds its own reference, so it outlasts the entry.
CComPtr<IUnknown> CControlHost::Control(const std::wstring& invokeId) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_open.find(invokeId);
  return it == m_open.end() ? nullptr : it->second->spControl;
}

std::wstring CControlHost::LastRequestError() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_lastRequestError;
}

// Waits for exactly n open controls, not at least n. The count is checked before the time, so a
// timeout of 0 still gets one look.
bool CControlHost::WaitForOpenCount(size_t n, unsigned timeoutMs) const {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_open.size() == n) return true;
    }
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it gives
    // 0x20, or 32 ms.
    if (GetTickCount() - dwStart > timeoutMs) return false;
    Sleep(5);
  }
}

}  // namespace qxframe
