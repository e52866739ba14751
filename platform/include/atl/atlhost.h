// ATL's control hosting and composite controls, as our controls use them.
//
// The "AtlAxWin" window class hosts one control: its window text names the
// control (a CLSID in braces or a ProgID); the host creates it, hands it a
// client site (the host window is the parent and answers the ambient
// properties) and activates it in place filling the host's client area. A
// dialog template places such a host as an item, and
// AtlAxGetControl(item) (the registered message "WM_ATLGETCONTROL") gives
// the hosted control's IUnknown. The window layer (libqxplatform_ui)
// serves the class.
//
// CAxDialogImpl<T> builds a dialog from T::IDD of the module's resources as
// a child window; CComCompositeControl<T> makes such a dialog a control that
// a host activates in place through IOleObject.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcomcli.h"
#include "atl/atlwin.h"
#include "com/olectl.h"
#include "ui/winuser.h"

extern "C" {
// Registers "AtlAxWin" (once; TRUE also when it is registered already).
BOOL WINAPI AtlAxWinInit(void);
// The control hosted in an "AtlAxWin" window, with a reference added;
// E_FAIL when the window hosts none.
HRESULT WINAPI AtlAxGetControl(HWND hWnd, IUnknown** ppUnkControl);
// The ambient background colour the host window's site answers (the
// button face colour until set).
BOOL WINAPI AtlAxSetAmbientBackColor(HWND hWnd, OLE_COLOR clr);
}

// The message an "AtlAxWin" window answers with its control's IUnknown
// (no reference added).
inline UINT AtlAxGetControlMessage() {
  static const UINT msg = RegisterWindowMessageW(L"WM_ATLGETCONTROL");
  return msg;
}

namespace ATL {

// A dialog of the module's resources made a child window of a parent,
// served by T's message map (T::ProcessWindowMessage).
template <class T>
class CAxDialogImpl : public CWindow {
 public:
  CAxDialogImpl() = default;
  CAxDialogImpl(const CAxDialogImpl&) = delete;
  CAxDialogImpl& operator=(const CAxDialogImpl&) = delete;
  virtual ~CAxDialogImpl() {
    if (m_hWnd && ::IsWindow(m_hWnd)) {
      SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
      ::DestroyWindow(m_hWnd);
    }
  }

  HWND Create(HWND hWndParent, LPARAM dwInitParam = 0) {
    AtlAxWinInit();
    m_lInitParam = dwInitParam;
    HINSTANCE hInst = _pAtlModule ? _pAtlModule->GetResourceInstance() : nullptr;
    HWND hWnd = CreateDialogParamW(hInst, MAKEINTRESOURCEW(T::IDD), hWndParent, StartDialogProc,
                                   reinterpret_cast<LPARAM>(this));
    return hWnd;
  }

  // The dialog procedure of the window: the message map first. A derived
  // class may put its own in front and call this one.
  INT_PTR DialogProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    HWND hWnd = m_hWnd;
    const BOOL bHandled = static_cast<T*>(this)->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lRes, 0);
    if (uMsg == WM_NCDESTROY) {
      m_hWnd = nullptr;
      return FALSE;
    }
    if (!bHandled) return FALSE;
    switch (uMsg) {
      case WM_INITDIALOG:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORLISTBOX: return static_cast<INT_PTR>(lRes);
      default: SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, lRes); return TRUE;
    }
  }

 protected:
  LPARAM m_lInitParam = 0;

 private:
  static INT_PTR CALLBACK StartDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CAxDialogImpl*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    if (uMsg == WM_INITDIALOG && !self) {
      self = reinterpret_cast<CAxDialogImpl*>(lParam);
      self->m_hWnd = hWnd;
      SetWindowLongPtrW(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
      lParam = self->m_lInitParam;
    }
    if (!self) return FALSE;
    const INT_PTR r = static_cast<T*>(self)->DialogProc(uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY && ::IsWindow(hWnd)) SetWindowLongPtrW(hWnd, DWLP_USER, 0);
    return r;
  }
};

// A dialog control that a host activates in place: IOleObject hands it its
// site and makes its window a child of the site's window; IOleInPlaceObject
// gives the window and moves it. T may replace CreateControlWindow.
template <class T>
class CComCompositeControl : public CAxDialogImpl<T>, public IOleObject, public IOleInPlaceObject {
 public:
  using CAxDialogImpl<T>::m_hWnd;

  // ---- IOleObject ----
  STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) override {
    m_spClientSite = pClientSite;
    return S_OK;
  }
  STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) override {
    if (!ppClientSite) return E_POINTER;
    *ppClientSite = m_spClientSite;
    if (*ppClientSite) (*ppClientSite)->AddRef();
    return S_OK;
  }
  STDMETHOD(Close)(DWORD) override {
    InPlaceDeactivate();
    m_spClientSite.Release();
    return S_OK;
  }
  STDMETHOD(DoVerb)(LONG iVerb, tagMSG*, IOleClientSite* pActiveSite, LONG, HWND hwndParent,
                    const tagRECT* lprcPosRect) override {
    switch (iVerb) {
      case OLEIVERB_PRIMARY:
      case OLEIVERB_SHOW:
      case OLEIVERB_UIACTIVATE:
      case OLEIVERB_INPLACEACTIVATE: break;
      case OLEIVERB_HIDE:
        if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
        return S_OK;
      default: return E_NOTIMPL;
    }
    if (m_hWnd && ::IsWindow(m_hWnd)) {
      ::ShowWindow(m_hWnd, SW_SHOWNA);
      return S_OK;
    }
    if (pActiveSite && !m_spClientSite) m_spClientSite = pActiveSite;
    CComQIPtr<IOleInPlaceSite> spSite(m_spClientSite);
    if (spSite) {
      if (spSite->CanInPlaceActivate() != S_OK) return E_FAIL;
      if (!hwndParent) spSite->GetWindow(&hwndParent);
    }
    if (!hwndParent) return E_INVALIDARG;
    RECT rc{0, 0, 0, 0};
    if (lprcPosRect)
      rc = *lprcPosRect;
    else
      GetClientRect(hwndParent, &rc);
    HWND hWnd = static_cast<T*>(this)->CreateControlWindow(hwndParent, rc);
    if (!hWnd) return E_FAIL;
    m_spInPlaceSite = spSite;
    if (spSite) spSite->OnInPlaceActivate();
    return S_OK;
  }

  // ---- IOleInPlaceObject ----
  STDMETHOD(GetWindow)(HWND* phwnd) override {
    if (!phwnd) return E_POINTER;
    *phwnd = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
  }
  STDMETHOD(InPlaceDeactivate)() override {
    if (m_hWnd && ::IsWindow(m_hWnd)) this->DestroyWindow();
    m_hWnd = nullptr;
    if (CComPtr<IOleInPlaceSite> spSite = m_spInPlaceSite) {
      m_spInPlaceSite.Release();
      spSite->OnInPlaceDeactivate();
    }
    return S_OK;
  }
  STDMETHOD(SetObjectRects)(const tagRECT* lprcPosRect, const tagRECT*) override {
    if (!lprcPosRect) return E_POINTER;
    if (m_hWnd)
      ::MoveWindow(m_hWnd, lprcPosRect->left, lprcPosRect->top, lprcPosRect->right - lprcPosRect->left,
                   lprcPosRect->bottom - lprcPosRect->top, TRUE);
    return S_OK;
  }

  // The dialog window at the rectangle, shown without activation.
  HWND CreateControlWindow(HWND hWndParent, const RECT& rcPos) {
    HWND hWnd = this->Create(hWndParent);
    if (!hWnd) return nullptr;
    ::SetWindowPos(hWnd, nullptr, rcPos.left, rcPos.top, rcPos.right - rcPos.left, rcPos.bottom - rcPos.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(hWnd, SW_SHOWNA);
    return hWnd;
  }

  // The ambient background colour the site answers; false without one.
  bool GetAmbientBackColor(OLE_COLOR& clr) {
    CComQIPtr<IDispatch> spDisp(m_spClientSite);
    if (!spDisp) return false;
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    CComVariant v;
    if (FAILED(spDisp->Invoke(DISPID_AMBIENT_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &v, nullptr,
                              nullptr)))
      return false;
    if (FAILED(v.ChangeType(VT_UI4))) return false;
    clr = v.ulVal;
    return true;
  }

 protected:
  CComPtr<IOleClientSite> m_spClientSite;
  CComPtr<IOleInPlaceSite> m_spInPlaceSite;
};

}  // namespace ATL
