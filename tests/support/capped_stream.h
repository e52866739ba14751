// A stream that takes at most `room` more bytes and then reports short
// writes; everything else goes to a memory stream inside. It answers for
// IStream, so code that asks the stream for its interface takes it, but it
// is not one of the platform's memory streams.
#pragma once

#include "atl/atlcomcli.h"
#include "com/streams.h"

namespace qxtest {

class CappedStream final : public IStream {
 public:
  explicit CappedStream(ULONG room) : room_(room) { CreateStreamOnHGlobal(nullptr, TRUE, &inner_); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != __uuidof(IStream) && riid != __uuidof(ISequentialStream)) return E_NOINTERFACE;
    *ppv = static_cast<IStream*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override { return inner_->Read(pv, cb, pcbRead); }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    ULONG n = cb < room_ ? cb : room_;
    room_ -= n;
    return inner_->Write(pv, n, pcbWritten);
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER m, DWORD o, ULARGE_INTEGER* p) override { return inner_->Seek(m, o, p); }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER n) override { return inner_->SetSize(n); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* t, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return inner_->CopyTo(t, cb, r, w);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD f) override { return inner_->Commit(f); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD f) override { return inner_->Stat(st, f); }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  CComPtr<IStream> inner_;
  ULONG room_;
};

}  // namespace qxtest
