// OLE control containment, as far as our controls and their hosts use it: a
// host hands a control its client site, activates it in place in a window
// of its own (the site names the parent window and answers the ambient
// properties such as the background colour), and closes it again. The
// interfaces keep their standard ids and the order of the operations we
// declare; the operations nobody here calls are left out.
#pragma once

#include "com/unknwn.h"
#include "kernel/types.h"
#include "oleaut/oaidl.h"

typedef DWORD OLE_COLOR;
struct tagRECT;
struct tagMSG;

// Verbs of IOleObject::DoVerb.
#define OLEIVERB_PRIMARY 0L
#define OLEIVERB_SHOW (-1L)
#define OLEIVERB_HIDE (-3L)
#define OLEIVERB_UIACTIVATE (-4L)
#define OLEIVERB_INPLACEACTIVATE (-5L)

// IOleObject::Close.
#define OLECLOSE_SAVEIFDIRTY 0
#define OLECLOSE_NOSAVE 1

// Ambient properties a site answers through its IDispatch (property get).
#define DISPID_AMBIENT_BACKCOLOR (-701)
#define DISPID_AMBIENT_FORECOLOR (-704)
#define DISPID_AMBIENT_LOCALEID (-705)
#define DISPID_AMBIENT_USERMODE (-709)

// An OLE_COLOR is a COLORREF, or 0x80000000 | a system colour index.
#define QX_OLE_COLOR_SYSTEM 0x80000000u

typedef HANDLE HPALETTE;

extern "C" {
// The COLORREF of an OLE colour: a system colour is looked up now; a colour
// of another kind or a system index out of range gives E_INVALIDARG. The
// palette is not used. (The window layer serves it.)
HRESULT WINAPI OleTranslateColor(OLE_COLOR clr, HPALETTE hpal, DWORD* pColorRef);  // a COLORREF
}

struct IOleClientSite : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ShowObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL fShow) = 0;
};
QX_DECLARE_UUID(IOleClientSite, "00000118-0000-0000-C000-000000000046");

struct IOleWindow : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) = 0;
};
QX_DECLARE_UUID(IOleWindow, "00000114-0000-0000-C000-000000000046");

// The site of a control activated in place: GetWindow names the parent.
struct IOleInPlaceSite : public IOleWindow {
  virtual HRESULT STDMETHODCALLTYPE CanInPlaceActivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceActivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() = 0;
};
QX_DECLARE_UUID(IOleInPlaceSite, "00000119-0000-0000-C000-000000000046");

struct IOleObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* pClientSite) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** ppClientSite) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close(DWORD dwSaveOption) = 0;
  // iVerb OLEIVERB_INPLACEACTIVATE or OLEIVERB_SHOW creates the control's
  // window as a child of hwndParent at lprcPosRect.
  virtual HRESULT STDMETHODCALLTYPE DoVerb(LONG iVerb, tagMSG* lpmsg, IOleClientSite* pActiveSite, LONG lindex,
                                           HWND hwndParent, const tagRECT* lprcPosRect) = 0;
};
QX_DECLARE_UUID(IOleObject, "00000112-0000-0000-C000-000000000046");

struct IOleInPlaceObject : public IOleWindow {
  virtual HRESULT STDMETHODCALLTYPE InPlaceDeactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetObjectRects(const tagRECT* lprcPosRect, const tagRECT* lprcClipRect) = 0;
};
QX_DECLARE_UUID(IOleInPlaceObject, "00000113-0000-0000-C000-000000000046");
