// CqxFDT_PrimeChannelImpl<T>: a channel's binding to its DTM. It serves
// IqxFdtBaseChannel (the DTM binds, names, enables and ends the channel and
// sends it channel messages), keeps the DTM, the frame's container, the ids
// and the version block, and handles the channel messages of the last level
// (language, the DTM's IUnknown, user level, frame version).
//
// The owner class T supplies, besides its worker and connection table,
//   HRESULT DispatchChannelMessage(VARIANT vMessage, VARIANT vData);
//   IUnknown* GetControllingUnknown();
#pragma once

#include <atomic>
#include <mutex>

#include "atl/atlcom.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_MultiThreadingHandler.h"
#include "qxFDT_Trace.h"

// Channel messages.
#define QXFDT_CHMSG_ASYNC_SCAN 1039u
#define QXFDT_CHMSG_LIVE_LIST_CHANGED 1040u
#define QXFDT_CHMSG_LANGUAGE 9984u
#define QXFDT_CHMSG_COMMUNICATION_ENABLED 9986u
#define QXFDT_CHMSG_GET_DTM_UNKNOWN 9987u
#define QXFDT_CHMSG_USER_LEVEL 9988u
#define QXFDT_CHMSG_ABORT_ALL 9989u
#define QXFDT_CHMSG_CONNECTION_GONE 9990u
#define QXFDT_CHMSG_REFRESH_CHILD_TAGS 9991u
#define QXFDT_CHMSG_FRAME_VERSION 10006u

template <class T>
class ATL_NO_VTABLE CqxFDT_PrimeChannelImpl : public ATL::IDispatchImpl<IqxFdtBaseChannel> {
 public:
  CqxFDT_PrimeChannelImpl()
      : m_bsVendor(L"Velkor Technologies"), m_bsDate(L"2004-05-18"), m_bsChannelName(L"Channel name") {}

  // ---- IqxFdtBaseChannel ----
  STDMETHOD(GetChannelState)(VARIANT* pvState) override;
  STDMETHOD(SetDtm)(IUnknown* pDtm) override;
  STDMETHOD(SetContainer)(IUnknown* pContainer) override;
  STDMETHOD(SetChannelId)(BSTR bsChannelId) override;
  STDMETHOD(EndCommunication)(VARIANT_BOOL* pvbResult) override;
  STDMETHOD(EnableCommunication)() override;
  STDMETHOD(ChannelMessage)(VARIANT vMessage, VARIANT vData) override {
    return Owner()->DispatchChannelMessage(vMessage, vData);
  }
  STDMETHOD(PostChannelMessage)(VARIANT vMessage, VARIANT vData) override;
  STDMETHOD(GetString)(DWORD dwID, BSTR* pbsString) override;
  STDMETHOD(GetLanguageId)(DWORD* pdwLanguageId) override;
  STDMETHOD(GetDtmSystemTag)(BSTR* pbsSystemTag) override;

  // The DTM and the container as the DTM's thread set them (copies).
  CComPtr<IDtm> GetDtmPtr() { return m_spDtm.Get(); }
  CComPtr<IFdtContainer> GetContainerPtr() { return m_spContainer.Get(); }
  CComBSTR GetChannelIdCopy() {
    std::lock_guard<std::mutex> g(m_lockBinding);
    return m_bsChannelId;
  }

  // The last level of the channel messages; S_FALSE for an id it does not know.
  HRESULT PrimeChannelMessage(VARIANT vMessage, VARIANT vData);
  // Passes a handled channel message on to the controls of an aggregating
  // DTM object; its failure is only traced.
  HRESULT ForwardChannelMessage(DWORD dwMessage, const VARIANT& vData);

  std::atomic<bool> m_bCommunicationEnabled{false};
  std::atomic<DWORD> m_dwUserLevel{8};
  std::atomic<LONG> m_eChannelState{CS_NEW};
  std::atomic<LONG> m_lFrameVersion{0};  // 1: the frame is of FDT 1.2.1
  std::atomic<LONG> m_lLanguageId{1033};
  DWORD m_dwVersionMajor = 1;
  DWORD m_dwVersionMinor = 0;
  CComBSTR m_bsVendor;
  CComBSTR m_bsDate;
  CComBSTR m_bsChannelName;
  CComBSTR m_bsChannelParameterDoc;  // cache of the channel-parameter document
  bool m_bRequiresSave = false;
  CqxFDT_LockedPtr<IFdtContainer> m_spContainer;
  CqxFDT_LockedPtr<IDtm> m_spDtm;

 protected:
  T* Owner() { return static_cast<T*>(this); }

  std::mutex m_lockBinding;  // the two strings below
  CComBSTR m_bsDtmSystemTag;
  CComBSTR m_bsChannelId;
};

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::GetChannelState(VARIANT* pvState) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::GetChannelState");
  if (!pvState) return E_POINTER;
  VariantClear(pvState);
  pvState->vt = VT_UI4;
  pvState->ulVal = static_cast<ULONG>(Owner()->GetConnectionCount());
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::SetDtm(IUnknown* pDtm) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::SetDtm");
  CComPtr<IDtm> spDtm;
  if (pDtm) pDtm->QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(&spDtm));
  m_spDtm.Set(spDtm);
  if (!spDtm) return E_NOINTERFACE;
  CComPtr<IqxFdtBaseDTM> spBaseDtm;
  spDtm->QueryInterface(__uuidof(IqxFdtBaseDTM), reinterpret_cast<void**>(&spBaseDtm));
  if (!spBaseDtm) return E_FAIL;
  CComBSTR bsSystemTag;
  HRESULT hRes = spBaseDtm->GetSystemTag(&bsSystemTag);
  if (FAILED(hRes)) return hRes;
  std::lock_guard<std::mutex> g(m_lockBinding);
  m_bsDtmSystemTag.Attach(bsSystemTag.Detach());
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::SetContainer(IUnknown* pContainer) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::SetContainer");
  CComPtr<IFdtContainer> spContainer;
  if (pContainer) pContainer->QueryInterface(__uuidof(IFdtContainer), reinterpret_cast<void**>(&spContainer));
  m_spContainer.Set(spContainer);
  if (!spContainer) return E_NOINTERFACE;
  CComBSTR bsSchemaPath;
  HRESULT hRes = spContainer->GetXmlSchemaPath(&bsSchemaPath);
  if (FAILED(hRes)) return hRes;
  return Owner()->InitializeSchemaCache(bsSchemaPath);
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::SetChannelId(BSTR bsChannelId) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::SetChannelId");
  CComBSTR bsCopy(bsChannelId);
  if (bsChannelId && !bsCopy) return E_OUTOFMEMORY;
  std::lock_guard<std::mutex> g(m_lockBinding);
  m_bsChannelId.Attach(bsCopy.Detach());
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::EnableCommunication() {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::EnableCommunication");
  HRESULT hRes = Owner()->StartRequestHandler();
  m_bCommunicationEnabled = hRes == S_OK;
  return hRes;
}

// Ends only a channel without open connections.
template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::EndCommunication(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::EndCommunication");
  if (!pvbResult) return E_POINTER;
  *pvbResult = VARIANT_FALSE;
  if (Owner()->GetConnectionCount() > 0) return S_FALSE;
  m_bCommunicationEnabled = false;
  HRESULT hRes = Owner()->StopRequestHandler();
  if (FAILED(hRes)) return hRes;
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// Posts a copy of the message to the worker. Data by reference is refused:
// what it points to may be gone when the worker gets to it.
template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::PostChannelMessage(VARIANT vMessage, VARIANT vData) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::PostChannelMessage");
  QXFDT_CHECK(!(vData.vt & VT_BYREF), E_INVALIDARG);
  SqxFDT_ChannelMessage* pData = new (std::nothrow) SqxFDT_ChannelMessage;
  if (!pData) return E_OUTOFMEMORY;
  HRESULT hRes = VariantCopy(&pData->vData, &vData);
  CComVariant vCode;
  if (SUCCEEDED(hRes)) hRes = VariantChangeType(&vCode, &vMessage, 0, VT_UI4);
  if (SUCCEEDED(hRes) && vCode.vt != VT_UI4) hRes = E_FAIL;
  if (FAILED(hRes)) {
    delete pData;
    return hRes;
  }
  pData->dwCode = vCode.ulVal;
  if (!Owner()->SendMessage(QXFDT_WM_CHANNEL_MESSAGE, 0, reinterpret_cast<LPARAM>(pData))) {
    delete pData;
    return E_FAIL;
  }
  return S_OK;
}

// The channel's texts come with its translation.
template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::GetString(DWORD dwID, BSTR* pbsString) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::GetString");
  QXFDT_CHECK(0 != dwID, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsString, E_INVALIDARG);
  return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::GetLanguageId(DWORD* pdwLanguageId) {
  if (!pdwLanguageId) return E_POINTER;
  *pdwLanguageId = static_cast<DWORD>(m_lLanguageId.load());
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::GetDtmSystemTag(BSTR* pbsSystemTag) {
  if (!pbsSystemTag) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lockBinding);
  *pbsSystemTag = nullptr;
  if (!m_bsDtmSystemTag) return S_OK;
  *pbsSystemTag =
      SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_bsDtmSystemTag.m_str), SysStringByteLen(m_bsDtmSystemTag));
  return *pbsSystemTag ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT CqxFDT_PrimeChannelImpl<T>::ForwardChannelMessage(DWORD dwMessage, const VARIANT& vData) {
  IUnknown* pUnk = Owner()->GetControllingUnknown();
  CComPtr<IqxFdtActiveXContainer> spContainer;
  if (pUnk) pUnk->QueryInterface(__uuidof(IqxFdtActiveXContainer), reinterpret_cast<void**>(&spContainer));
  if (!spContainer) return S_OK;
  HRESULT hRes = spContainer->FireActiveXMessage(CComVariant(dwMessage, VT_UI4), vData);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return S_OK;
}

template <class T>
HRESULT CqxFDT_PrimeChannelImpl<T>::PrimeChannelMessage(VARIANT vMessage, VARIANT vData) {
  CComVariant vCode;
  HRESULT hRes = VariantChangeType(&vCode, &vMessage, 0, VT_UI4);
  if (FAILED(hRes)) return hRes;
  if (vCode.vt != VT_UI4) return E_FAIL;
  switch (vCode.ulVal) {
    case QXFDT_CHMSG_LANGUAGE: {
      CComVariant vLanguage;
      hRes = VariantChangeType(&vLanguage, &vData, 0, VT_I4);
      if (FAILED(hRes)) return hRes;
      m_lLanguageId = vLanguage.lVal;
      IUnknown* pUnk = Owner()->GetControllingUnknown();
      CComPtr<IqxFdtTranslationEvent> spTranslation;
      if (pUnk) pUnk->QueryInterface(__uuidof(IqxFdtTranslationEvent), reinterpret_cast<void**>(&spTranslation));
      if (spTranslation) spTranslation->OnLanguageChanged(vLanguage.lVal);
      return ForwardChannelMessage(vCode.ulVal, vData);
    }
    case QXFDT_CHMSG_GET_DTM_UNKNOWN: {
      if (vData.vt != (VT_BYREF | VT_UNKNOWN) || !vData.ppunkVal) return S_OK;
      CComPtr<IDtm> spDtm;
      if (FAILED(Owner()->GetDtmByCurrentThread(&spDtm)) || !spDtm) return E_FAIL;
      IUnknown* pDtmUnk = nullptr;
      if (FAILED(spDtm->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pDtmUnk))) || !pDtmUnk) return E_FAIL;
      *vData.ppunkVal = pDtmUnk;
      return S_OK;
    }
    case QXFDT_CHMSG_USER_LEVEL: {
      CComVariant vLevel;
      hRes = VariantChangeType(&vLevel, &vData, 0, VT_UI4);
      if (FAILED(hRes)) return hRes;
      m_dwUserLevel = vLevel.ulVal;
      return ForwardChannelMessage(vCode.ulVal, vData);
    }
    case QXFDT_CHMSG_FRAME_VERSION: {
      CComVariant vVersion;
      hRes = VariantChangeType(&vVersion, &vData, 0, VT_I4);
      if (FAILED(hRes)) return hRes;
      m_lFrameVersion = vVersion.lVal;
      return ForwardChannelMessage(vCode.ulVal, vData);
    }
    default:
      return S_FALSE;
  }
}
