// Registered window messages, and the "AtlAxWin" host window class: a
// window that creates the control its text names and activates it in place
// as its only child, being the control's client site (atl/atlhost.h).
#include <atomic>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include "atl/atlhost.h"
#include "com/combase.h"
#include "oleaut/oleauto.h"
#include "ui/winuser.h"

namespace {

// ---- registered messages ----

struct RegisteredMessages {
  std::mutex lock;
  std::map<std::wstring, UINT> ids;  // by the name in lower case
  UINT next = 0xC000;
};

RegisteredMessages& Messages() {
  static auto* table = new RegisteredMessages;
  return *table;
}

// ---- the host's site ----

const wchar_t kHostClass[] = L"AtlAxWin";
const wchar_t kHostProp[] = L"QxAxHostSite";

class CAxHostSite : public IOleClientSite, public IOleInPlaceSite, public IDispatch {
 public:
  explicit CAxHostSite(HWND hWnd) : m_hWnd(hWnd) {}

  // ---- IUnknown ----
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == __uuidof(IOleClientSite))
      *ppv = static_cast<IOleClientSite*>(this);
    else if (riid == __uuidof(IOleWindow) || riid == __uuidof(IOleInPlaceSite))
      *ppv = static_cast<IOleInPlaceSite*>(this);
    else if (riid == IID_IDispatch)
      *ppv = static_cast<IDispatch*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_cRef; }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG c = --m_cRef;
    if (c == 0) delete this;
    return c;
  }

  // ---- IOleClientSite ----
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }

  // ---- IOleInPlaceSite ----
  STDMETHOD(GetWindow)(HWND* phwnd) override {
    if (!phwnd) return E_POINTER;
    *phwnd = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
  }
  STDMETHOD(CanInPlaceActivate)() override { return m_hWnd ? S_OK : S_FALSE; }
  STDMETHOD(OnInPlaceActivate)() override { return S_OK; }
  STDMETHOD(OnInPlaceDeactivate)() override { return S_OK; }

  // ---- IDispatch: the ambient properties ----
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID dispId, REFIID, LCID, WORD wFlags, DISPPARAMS*, VARIANT* pvResult, EXCEPINFO*,
                    UINT*) override {
    if (!(wFlags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (!pvResult) return E_POINTER;
    VariantInit(pvResult);
    switch (dispId) {
      case DISPID_AMBIENT_BACKCOLOR:
        pvResult->vt = VT_I4;
        pvResult->lVal = static_cast<LONG>(m_clrBack);
        return S_OK;
      case DISPID_AMBIENT_USERMODE:
        pvResult->vt = VT_BOOL;
        pvResult->boolVal = VARIANT_TRUE;
        return S_OK;
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

  // Creates the named control and activates it in place; false leaves the
  // host empty.
  bool CreateControl(const std::wstring& name) {
    if (name.empty()) return false;
    CLSID clsid{};
    HRESULT hr = name[0] == L'{' ? CLSIDFromString(name.c_str(), &clsid) : CLSIDFromProgID(name.c_str(), &clsid);
    if (FAILED(hr)) return false;
    CComPtr<IUnknown> spUnk;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&spUnk));
    if (FAILED(hr) || !spUnk) return false;
    m_spControl = spUnk;
    CComQIPtr<IOleObject> spObject(spUnk);
    if (spObject) {
      spObject->SetClientSite(this);
      RECT rc{};
      GetClientRect(m_hWnd, &rc);
      spObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_hWnd, &rc);
    }
    return true;
  }

  void Resize() {
    CComQIPtr<IOleInPlaceObject> spInPlace(m_spControl);
    if (!spInPlace) return;
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    spInPlace->SetObjectRects(&rc, &rc);
  }

  // Closes the control and forgets the window.
  void Detach() {
    CComQIPtr<IOleObject> spObject(m_spControl);
    if (spObject) {
      spObject->Close(OLECLOSE_NOSAVE);
      spObject->SetClientSite(nullptr);
    }
    m_spControl.Release();
    m_hWnd = nullptr;
  }

  IUnknown* Control() const { return m_spControl; }
  OLE_COLOR m_clrBack = QX_OLE_COLOR_SYSTEM | COLOR_BTNFACE;

 private:
  virtual ~CAxHostSite() = default;
  std::atomic<ULONG> m_cRef{1};
  HWND m_hWnd;
  CComPtr<IUnknown> m_spControl;
};

CAxHostSite* SiteOf(HWND hWnd) { return static_cast<CAxHostSite*>(GetPropW(hWnd, kHostProp)); }

LRESULT CALLBACK HostProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == AtlAxGetControlMessage()) {
    CAxHostSite* site = SiteOf(hWnd);
    return reinterpret_cast<LRESULT>(site ? site->Control() : nullptr);
  }
  switch (uMsg) {
    case WM_CREATE: {
      auto* site = new CAxHostSite(hWnd);
      SetPropW(hWnd, kHostProp, site);
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // A control that cannot be made leaves an empty host: the dialog
      // around it still opens.
      site->CreateControl(cs && cs->lpszName ? cs->lpszName : L"");
      return 0;
    }
    case WM_SIZE:
      if (CAxHostSite* site = SiteOf(hWnd)) site->Resize();
      return 0;
    case WM_DESTROY:
      if (CAxHostSite* site = SiteOf(hWnd)) {
        RemovePropW(hWnd, kHostProp);
        site->Detach();
        site->Release();
      }
      return 0;
    default: return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
}

}  // namespace

extern "C" {

UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
  if (!lpString || !*lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring key(lpString);
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
  RegisteredMessages& table = Messages();
  std::lock_guard<std::mutex> g(table.lock);
  auto it = table.ids.find(key);
  if (it != table.ids.end()) return it->second;
  if (table.next > 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const UINT id = table.next++;
  table.ids.emplace(std::move(key), id);
  return id;
}

BOOL WINAPI AtlAxWinInit(void) {
  WNDCLASSW existing{};
  if (GetClassInfoW(nullptr, kHostClass, &existing)) return TRUE;
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = HostProc;
  wc.lpszClassName = kHostClass;
  return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HRESULT WINAPI AtlAxGetControl(HWND hWnd, IUnknown** ppUnkControl) {
  if (!ppUnkControl) return E_POINTER;
  *ppUnkControl = nullptr;
  if (!IsWindow(hWnd)) return E_FAIL;
  auto* pUnk = reinterpret_cast<IUnknown*>(SendMessageW(hWnd, AtlAxGetControlMessage(), 0, 0));
  if (!pUnk) return E_FAIL;
  return pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnkControl));
}

BOOL WINAPI AtlAxSetAmbientBackColor(HWND hWnd, OLE_COLOR clr) {
  CAxHostSite* site = IsWindow(hWnd) ? SiteOf(hWnd) : nullptr;
  if (!site) return FALSE;
  site->m_clrBack = clr;
  return TRUE;
}

}  // extern "C"
