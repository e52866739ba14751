// CqxFDT_BaseCommChannelImpl<T>: the generic communication channel. It
// serves IFdtFunctionBlockData, handles the middle level of the channel
// messages (communication enabled, abort all connections, a connection
// gone), aborts every connection at once, and sends the channel's notices to
// its DTM (error texts, progress, audit-trail entries, storage state), each
// through the DTM valid on the calling thread.
//
// The owner class T supplies its worker (CqxFDT_MultiThreadingHandler), its
// connection table (CqxFDT_ConnectionMgr), its binding
// (CqxFDT_PrimeChannelImpl) and
//   HRESULT InitChildTags();
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

#include "atl/atlcom.h"
#include "kernel/format.h"
#include "qxFDT_FDT_Data.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_PrimeChannelImpl.h"
#include "qxFDT_Trace.h"
#include "qxFDT_TypeNames.h"
#include "qxFDT_XmlWriters.h"
#include "qxfdt_xmlhandlerimpl.h"

// Messages of the channel to its DTM (IqxFdtDtmEvents::DtmMessage).
#define QXFDT_DTMMSG_ERROR 16u
#define QXFDT_DTMMSG_PROGRESS 18u
// The longest error text, in characters of the formatted text.
#define QXFDT_ERROR_TEXT_MAX 4095u

template <class T>
class ATL_NO_VTABLE CqxFDT_BaseCommChannelImpl : public ATL::IDispatchImpl<IFdtFunctionBlockData> {
 public:
  CqxFDT_BaseCommChannelImpl() = default;
  virtual ~CqxFDT_BaseCommChannelImpl() { ForgetAbortCompleteEvent(); }

  // ---- IFdtFunctionBlockData ----
  STDMETHOD(SelectFBInstance)(BSTR /*instance*/, VARIANT_BOOL* result) override {
    if (!result) return E_INVALIDARG;
    *result = VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(GetFBInstanceData)(BSTR /*instance*/, BSTR* result) override {
    if (!result) return E_INVALIDARG;
    *result = SysAllocString(
        L"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:FDTFailSafeDataSchema.xml\" "
        L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" >\n</FDT>");
    return *result ? S_OK : E_OUTOFMEMORY;
  }

  // ---- the class's own operations ----
  // Adds the channel's parameters after construction.
  virtual HRESULT InitializeParameters() { return S_OK; }
  virtual HRESULT NoOperation() { return S_OK; }
  virtual IUnknown* GetControllingUnknown() = 0;
  // Opens and closes the interface on the worker.
  virtual HRESULT InitializeInterface() = 0;
  virtual HRESULT UninitializeInterface() = 0;

  // The middle level of the channel messages.
  HRESULT BaseCommChannelMessage(VARIANT vMessage, VARIANT vData);
  // Tells every requester that the channel gave up and has the worker
  // remove each connection; the channel state becomes CS_ABORTED.
  HRESULT AbortConnections();

  // ---- notices to the DTM ----
  HRESULT SendDtmMessage(DWORD dwId, const VARIANT& vData);
  void OnError(LPCSTR pszFormat, ...);
  HRESULT SendProgressEvent(BSTR bsText, short nPercent, VARIANT_BOOL vbRunning);
  HRESULT SendVariableEvent(LPCSTR pszName, VARIANT vFrom, VARIANT vTo, void* pExtraText);
  HRESULT SetStorageState(BOOL bModified);

 protected:
  T* Owner() { return static_cast<T*>(this); }
  // The DTM's interface I on the calling thread, or null.
  template <class I>
  CComPtr<I> DtmInterface();
  void StoreAbortCompleteEvent(HANDLE hEvent);
  void SignalAbortCompleteWhenNoneLeft();
  void ForgetAbortCompleteEvent();

  // The event the DTM waits on after an abort of all connections: our own
  // duplicate, so the DTM closing its handle cannot make us signal a
  // closed one.
  std::mutex m_lockAbortComplete;
  HANDLE m_hAbortComplete = nullptr;
};

template <class T>
template <class I>
CComPtr<I> CqxFDT_BaseCommChannelImpl<T>::DtmInterface() {
  CComPtr<IDtm> spDtm;
  CComPtr<I> sp;
  if (SUCCEEDED(Owner()->GetDtmByCurrentThread(&spDtm)) && spDtm)
    spDtm->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&sp));
  return sp;
}

// ---- channel messages ------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseCommChannelImpl<T>::BaseCommChannelMessage(VARIANT vMessage, VARIANT vData) {
  CComVariant vCode;
  if (FAILED(VariantChangeType(&vCode, &vMessage, 0, VT_UI4)) || vCode.vt != VT_UI4) return E_FAIL;
  T* pT = Owner();
  switch (vCode.ulVal) {
    case QXFDT_CHMSG_COMMUNICATION_ENABLED: {
      CComPtr<IqxFdtBaseDTM> spBaseDtm = DtmInterface<IqxFdtBaseDTM>();
      if (!spBaseDtm) return E_FAIL;
      HRESULT hRes = spBaseDtm->SetDTMState(dsONLINE);
      QXFDT_ASSERT(SUCCEEDED(hRes));
      pT->ForwardChannelMessage(vCode.ulVal, vData);
      return S_OK;
    }
    case QXFDT_CHMSG_ABORT_ALL:
      if (vData.vt != VT_UI4) return E_INVALIDARG;
      StoreAbortCompleteEvent(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(vData.ulVal)));
      AbortConnections();
      // With nothing left to abort no 9990 follows: the DTM need not wait.
      SignalAbortCompleteWhenNoneLeft();
      return S_OK;
    case QXFDT_CHMSG_CONNECTION_GONE:
      if (vData.vt != VT_BSTR) return E_INVALIDARG;
      pT->RemoveConnection(vData.bstrVal);
      SignalAbortCompleteWhenNoneLeft();
      return S_OK;
    case QXFDT_CHMSG_REFRESH_CHILD_TAGS:
      pT->InitChildTags();
      return S_OK;
    default:
      return pT->PrimeChannelMessage(vMessage, vData);
  }
}

// The handle is the channel's own copy (the DTM duplicated it for the
// channel): the channel closes it, so a signal after the DTM's wait ended
// reaches no other object.
template <class T>
void CqxFDT_BaseCommChannelImpl<T>::StoreAbortCompleteEvent(HANDLE hEvent) {
  std::lock_guard<std::mutex> g(m_lockAbortComplete);
  if (m_hAbortComplete) CloseHandle(m_hAbortComplete);
  m_hAbortComplete = hEvent;
}

template <class T>
void CqxFDT_BaseCommChannelImpl<T>::SignalAbortCompleteWhenNoneLeft() {
  if (Owner()->GetConnectionCount() != 0) return;
  std::lock_guard<std::mutex> g(m_lockAbortComplete);
  if (!m_hAbortComplete) return;
  SetEvent(m_hAbortComplete);
  CloseHandle(m_hAbortComplete);
  m_hAbortComplete = nullptr;
}

template <class T>
void CqxFDT_BaseCommChannelImpl<T>::ForgetAbortCompleteEvent() {
  std::lock_guard<std::mutex> g(m_lockAbortComplete);
  if (m_hAbortComplete) CloseHandle(m_hAbortComplete);
  m_hAbortComplete = nullptr;
}

// Every connection gets its 9990, also one whose requester cannot be told,
// so that it leaves the table and the channel can end.
template <class T>
HRESULT CqxFDT_BaseCommChannelImpl<T>::AbortConnections() {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseCommChannelImpl::AbortConnections");
  T* pT = Owner();
  const int nCount = pT->GetConnectionCount();
  for (int i = 0; i < nCount; ++i) {
    CComBSTR bsCommRef;
    HRESULT hRes = pT->GetConnRef(i, &bsCommRef);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    CComPtr<IFdtCommunicationEvents> spCallback;
    hRes = pT->GetCallback(i, &spCallback);
    if (QXFDT_ASSERT(SUCCEEDED(hRes) && spCallback)) {
      hRes = spCallback->OnAbort(bsCommRef);
      QXFDT_ASSERT(SUCCEEDED(hRes));
    }
    hRes = pT->PostChannelMessage(CComVariant(static_cast<ULONG>(QXFDT_CHMSG_CONNECTION_GONE), VT_UI4),
                                  CComVariant(bsCommRef));
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  pT->m_eChannelState = CS_ABORTED;
  return S_OK;
}

// ---- notices -------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_BaseCommChannelImpl<T>::SendDtmMessage(DWORD dwId, const VARIANT& vData) {
  CComPtr<IqxFdtDtmEvents> spEvents = DtmInterface<IqxFdtDtmEvents>();
  if (!spEvents) return E_FAIL;
  HRESULT hRes = spEvents->DtmMessage(CComVariant(static_cast<ULONG>(dwId), VT_UI4), vData);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return S_OK;
}

// The text, at most 4,095 characters of it, as DtmMessage 16.
template <class T>
void CqxFDT_BaseCommChannelImpl<T>::OnError(LPCSTR pszFormat, ...) {
  if (!pszFormat) return;
  va_list args;
  va_start(args, pszFormat);
  std::string text = qx::FormatA(pszFormat, args);
  va_end(args);
  std::wstring wide = qx::Utf8ToWide(text);
  if (wide.size() > QXFDT_ERROR_TEXT_MAX) wide.resize(QXFDT_ERROR_TEXT_MAX);
  CComVariant vText(wide.c_str());
  SendDtmMessage(QXFDT_DTMMSG_ERROR, vText);
}

template <class T>
HRESULT CqxFDT_BaseCommChannelImpl<T>::SendProgressEvent(BSTR bsText, short nPercent, VARIANT_BOOL vbRunning) {
  SProgressEvent progress;
  progress.m_bsText = bsText;
  progress.m_nPercent = nPercent;
  progress.m_bRunning = vbRunning != VARIANT_FALSE;
  CComVariant vPacked;
  if (!progress.ToVariant(&vPacked)) return E_FAIL;
  return SendDtmMessage(QXFDT_DTMMSG_PROGRESS, vPacked);
}

template <class T>
HRESULT CqxFDT_BaseCommChannelImpl<T>::SendVariableEvent(LPCSTR pszName, VARIANT vFrom, VARIANT vTo,
                                                         void* pExtraText) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseCommChannelImpl::SendVariableEvent");
  if (!pszName || vFrom.vt != vTo.vt) return E_INVALIDARG;
  CComPtr<IDtm> spDtm;
  if (FAILED(Owner()->GetDtmByCurrentThread(&spDtm)) || !spDtm) return E_FAIL;
  CComPtr<IqxFdtAuditTrail> spAuditTrail;
  spDtm->QueryInterface(__uuidof(IqxFdtAuditTrail), reinterpret_cast<void**>(&spAuditTrail));
  if (!spAuditTrail) return S_OK;
  CComBSTR bsType;
  VarTypeToString(vFrom.vt, &bsType);
  CComBSTR bsDescription(std::string(pszName).append(" (").append(qxfdt_detail::Narrow(bsType)).append(")").c_str());
  CComBSTR bsValues[2];
  const VARIANT* pValues[2] = {&vFrom, &vTo};
  // Plain texts: the audit trail escapes them as it writes the entry.
  for (int i = 0; i < 2; ++i) {
    char szText[261] = {0};
    ConvertValueToString(*pValues[i], szText, sizeof szText);
    bsValues[i] = szText;
  }
  CComBSTR bsExtra(static_cast<LPCSTR>(pExtraText));
  return spAuditTrail->AddVariableEvent(bsExtra, bsDescription, bsValues[0], bsValues[1]);
}

template <class T>
HRESULT CqxFDT_BaseCommChannelImpl<T>::SetStorageState(BOOL bModified) {
  if (CComPtr<IqxFdtStorageState> spStorage = DtmInterface<IqxFdtStorageState>())
    spStorage->SetDtmStorageState(bModified ? 1u : 0u);
  if (CComPtr<IqxFdtChannelPersist> spPersist = DtmInterface<IqxFdtChannelPersist>())
    spPersist->SetChannelsTransient(VARIANT_TRUE);
  return S_OK;
}
