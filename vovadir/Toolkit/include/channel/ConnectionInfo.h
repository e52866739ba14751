// One connection of a communication channel: the communication reference
// that names it, the requester's callback on its way to the channel's worker
// thread, and the mark of an accepted abort.
//
// A record is reference-counted. The channel's connection table holds one
// reference (also while the record waits in its holding list), every request
// queued to the worker holds one, and so does every caller that looked the
// record up; the record is freed with the last. The callback fields are read
// and written by the requesters' threads and the worker under the record's
// own lock.
#pragma once

#include <atomic>
#include <mutex>

#include "atl/atlcomcli.h"
#include "com/streams.h"
#include "qxFDT_FFH1_RequestInfo.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Trace.h"

class baseConnReferenceInfo {
 public:
  baseConnReferenceInfo() = default;
  baseConnReferenceInfo(const baseConnReferenceInfo&) = delete;
  baseConnReferenceInfo& operator=(const baseConnReferenceInfo&) = delete;

  ULONG AddRef() { return static_cast<ULONG>(++m_lRefs); }
  ULONG Release() {
    LONG lRefs = --m_lRefs;
    if (lRefs == 0) delete this;
    return static_cast<ULONG>(lRefs);
  }

  // A new communication reference: 36 lower-case characters, no braces.
  HRESULT CreateConnectionID();

  // ---- the requester's callback ----
  // Keeps the callback of the requester's apartment (one reference).
  void SetCallback(IFdtCommunicationEvents* pCallback) {
    std::lock_guard<std::mutex> g(m_lockCallback);
    m_spCallback = pCallback;
  }
  // Hands a callback still held for the requester's apartment to the
  // worker: marshals it into the callback stream (a stream left from before
  // is discarded) and lets go of it. S_FALSE when there was none to hand
  // over but the worker has or will have one; E_FAIL when there is none at
  // all; the marshalling's failure otherwise.
  template <class TMarshal>
  HRESULT PrepareCallbackForWorker(TMarshal marshal) {
    std::lock_guard<std::mutex> g(m_lockCallback);
    if (m_spCallback) {
      m_spCallbackStream.Release();
      HRESULT hRes = marshal(m_spCallback.p, &m_spCallbackStream.p);
      if (FAILED(hRes)) return hRes;
      m_spCallback.Release();
      return S_OK;
    }
    return (m_spWorkerCallback || m_spCallbackStream) ? S_FALSE : E_FAIL;
  }
  // On the worker: the stream to unmarshal when the worker callback is not
  // yet set (null otherwise); the record lets go of it.
  IStream* TakeCallbackStream() {
    std::lock_guard<std::mutex> g(m_lockCallback);
    if (m_spWorkerCallback) return nullptr;
    return m_spCallbackStream.Detach();
  }
  void SetWorkerCallback(IFdtCommunicationEvents* pCallback) {
    std::lock_guard<std::mutex> g(m_lockCallback);
    m_spWorkerCallback = pCallback;
  }
  // The worker callback, with a reference of the caller's.
  CComPtr<IFdtCommunicationEvents> GetWorkerCallback() {
    std::lock_guard<std::mutex> g(m_lockCallback);
    return m_spWorkerCallback;
  }
  // Lets go of the worker callback; the caller releases it.
  CComPtr<IFdtCommunicationEvents> TakeWorkerCallback() {
    std::lock_guard<std::mutex> g(m_lockCallback);
    CComPtr<IFdtCommunicationEvents> sp;
    sp.Attach(m_spWorkerCallback.Detach());
    return sp;
  }
  // The requester's callback, or when that was handed on the worker's.
  CComPtr<IFdtCommunicationEvents> GetAnyCallback() {
    std::lock_guard<std::mutex> g(m_lockCallback);
    return m_spCallback ? m_spCallback : m_spWorkerCallback;
  }

  // The reference that names the connection; set once before the record is
  // shared.
  CComBSTR m_bsCommReference;
  // 0, or reqABORT once an abort of this connection was accepted.
  std::atomic<DWORD> m_dwRequestMark{0};
  // 1 when the callback also answers IFdtCommunicationEvents2.
  DWORD m_dwSecondEvents = 0;
  CComBSTR m_bsFurther;

 protected:
  virtual ~baseConnReferenceInfo() = default;

 private:
  std::atomic<LONG> m_lRefs{1};
  std::mutex m_lockCallback;
  CComPtr<IFdtCommunicationEvents> m_spCallback;
  CComPtr<IStream> m_spCallbackStream;
  CComPtr<IFdtCommunicationEvents> m_spWorkerCallback;
};

inline HRESULT baseConnReferenceInfo::CreateConnectionID() {
  QXFDT_TRACE_METHOD(L"baseConnReferenceInfo::CreateConnectionID");
  UUID uuid;
  RPC_STATUS rpcStat = UuidCreate(&uuid);
  if (rpcStat != RPC_S_OK && rpcStat != RPC_S_UUID_LOCAL_ONLY) return E_FAIL;
  RPC_CSTR pszText = nullptr;
  if (UuidToStringA(&uuid, &pszText) != RPC_S_OK || !pszText) return E_FAIL;
  m_bsCommReference = reinterpret_cast<LPCSTR>(pszText);
  RpcStringFreeA(&pszText);
  return m_bsCommReference.Length() > 0 ? S_OK : E_FAIL;
}

// A counted reference to a connection record.
template <class TConnection>
class CqxFDT_ConnectionPtr {
 public:
  CqxFDT_ConnectionPtr() = default;
  // Takes over a reference the caller holds.
  static CqxFDT_ConnectionPtr Attach(TConnection* p) {
    CqxFDT_ConnectionPtr sp;
    sp.m_p = p;
    return sp;
  }
  CqxFDT_ConnectionPtr(const CqxFDT_ConnectionPtr& other) : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  CqxFDT_ConnectionPtr& operator=(CqxFDT_ConnectionPtr other) {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~CqxFDT_ConnectionPtr() {
    if (m_p) m_p->Release();
  }
  TConnection* operator->() const { return m_p; }
  TConnection* Get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // The address to receive a referenced pointer.
  TConnection** operator&() {
    if (m_p) m_p->Release();
    m_p = nullptr;
    return &m_p;
  }
  TConnection* Detach() {
    TConnection* p = m_p;
    m_p = nullptr;
    return p;
  }

 private:
  TConnection* m_p = nullptr;
};
