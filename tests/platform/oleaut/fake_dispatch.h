// A counted IDispatch whose value property (DISPID_VALUE) is a VARIANT the
// test chooses.
#pragma once

#include "oleaut/oleauto.h"

class FakeDispatch : public IDispatch {
 public:
  FakeDispatch() { VariantInit(&m_vValue); }
  ~FakeDispatch() { VariantClear(&m_vValue); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_cRef; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD wFlags, DISPPARAMS*, VARIANT* pResult,
                                   EXCEPINFO*, UINT*) override {
    ++m_cInvokes;
    if (dispid != DISPID_VALUE || !(wFlags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    return pResult ? VariantCopy(pResult, &m_vValue) : S_OK;
  }

  ULONG m_cRef = 1;
  int m_cInvokes = 0;
  VARIANT m_vValue;
};

// A VARIANT that holds the object without a reference of its own.
inline VARIANT DispatchOf(FakeDispatch& object) {
  VARIANT v;
  v.vt = VT_DISPATCH;
  v.pdispVal = &object;
  return v;
}
