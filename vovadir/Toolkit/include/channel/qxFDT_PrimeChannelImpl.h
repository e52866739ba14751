// CqxFDT_PrimeChannelImpl<T>: a channel's binding to its DTM. It serves
// IqxFdtBaseChannel (the DTM binds, names, enables and ends the channel and
// sends it channel messages) and IFdtChannel (the frame reads the channel's
// path and reads and writes its parameter document), keeps the DTM, the
// frame's container, the ids and the version block, and handles the channel
// messages of the last level (language, the DTM's IUnknown, user level,
// frame version).
//
// CqxFDT_PrimeChannelPersistImpl<T> keeps the channel in the DTM's stream:
// the channel's parameters, then the version word.
//
// The owner class T supplies, besides its worker and connection table,
//   HRESULT DispatchChannelMessage(VARIANT vMessage, VARIANT vData);
//   IUnknown* GetControllingUnknown();
// and, for IFdtChannel, its parameter handler (GetParameterValue,
// SetParameterValue), its XML handler (LoadXMLDocument) and its notices
// (OnError, SetStorageState).
#pragma once

#include <atomic>
#include <mutex>

#include "atl/atlcom.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_MultiThreadingHandler.h"
#include "qxFDT_OwnerParameters.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_XmlFunctions.h"
#include "qxFDT_XmlWriters.h"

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

// The version word that ends the channel's stream; a newer one is refused.
#define QXFDT_CHANNEL_STREAM_VERSION 0x00000C00u
// The toolkit message for a parameter document the channel cannot take.
#define QXFDT_MSG_SET_CHANNEL_PARAMETERS 5001

// The channel-parameter document: version block (name, vendor, major,
// minor, date), then the tag and the id, each escaped.
inline constexpr LPCWSTR g_qxFDT_ChannelParameterTemplate =
    L"<?xml version=\"1.0\"?>\n"
    L"<FDT xmlns=\"x-schema:FDTBasicChannelParameterSchema.xml\"\n"
    L"     xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
    L"    <FDTChannelType>\n"
    L"    <fdt:VersionInformation\n"
    L"        name=\"%s\"\n"
    L"        vendor=\"%s\"\n"
    L"        version=\"%d.%d\"\n"
    L"        date=\"%s\"/>\n"
    L"    </FDTChannelType>\n"
    L"    <FDTBasicChannel\n"
    L"        fdt:tag=\"%s\"\n"
    L"        fdt:id=\"%s\" />\n"
    L"</FDT>";

template <class T>
class ATL_NO_VTABLE CqxFDT_PrimeChannelImpl : public ATL::IDispatchImpl<IqxFdtBaseChannel>,
                                               public ATL::IDispatchImpl<IFdtChannel> {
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

  // ---- IFdtChannel: from the DTM's running state up to online ----
  // The DTM's system tag, "/", and the channel id when there is one.
  STDMETHOD(GetChannelPath)(BSTR* result) override;
  // The document is built afresh on every call, so that a new id, a loaded
  // stream or a tag set through the parameter handler shows at once.
  STDMETHOD(GetChannelParameters)(BSTR parameterPath, BSTR protocolId, BSTR* result) override;
  // Takes the document's tag as parameter 1000; a document that does not
  // load or has no tag is told to the DTM and answered FALSE, with S_OK.
  STDMETHOD(SetChannelParameters)(BSTR parameterPath, BSTR protocolId, BSTR document, VARIANT_BOOL* result) override;

  // The channel-parameter document of the current tag and id.
  HRESULT BuildChannelParameterDocument(BSTR* pbsDocument);
  // A toolkit message's text through the DTM's translation.
  HRESULT TranslatePrimeChannelMessage(int nId, BSTR* pbsMessage);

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
  std::atomic<bool> m_bRequiresSave{false};  // the channel changed since it was loaded or saved
  CqxFDT_LockedPtr<IFdtContainer> m_spContainer;
  CqxFDT_LockedPtr<IDtm> m_spDtm;

 protected:
  T* Owner() { return static_cast<T*>(this); }
  // S_OK when the DTM on this thread is between running and online,
  // S_FALSE in any other state, E_FAIL without a DTM to ask.
  HRESULT CheckChannelDtmState();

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

// A string resource of the module. An id is never read as an address: a
// 32-bit number cannot hold one, and no string has an id above 0xFFFF.
template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::GetString(DWORD dwID, BSTR* pbsString) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::GetString");
  QXFDT_CHECK(0 != dwID, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsString, E_INVALIDARG);
  *pbsString = nullptr;
  QXFDT_CHECK(dwID <= 0xFFFF, E_INVALIDARG);
  LPCWSTR pszResource = nullptr;
  const int cch =
      LoadStringW(qxfdt_detail::ParamNameModule(), static_cast<UINT>(dwID), reinterpret_cast<LPWSTR>(&pszResource), 0);
  const bool bResult = cch > 0 && pszResource;
  QXFDT_CHECK(bResult, E_FAIL);
  *pbsString = SysAllocStringLen(pszResource, static_cast<UINT>(cch));
  return *pbsString ? S_OK : E_OUTOFMEMORY;
}

// The toolkit message's text in the DTM's language; the English text of
// 5001, or a null text, when the translation has none.
template <class T>
HRESULT CqxFDT_PrimeChannelImpl<T>::TranslatePrimeChannelMessage(int nId, BSTR* pbsMessage) {
  QXFDT_CHECK(0 != pbsMessage, E_POINTER);
  *pbsMessage = nullptr;
  if (CComPtr<IqxFdtTranslation> spTranslation = qxfdt_detail::QueryTranslation(Owner()->GetControllingUnknown())) {
    CComBSTR bsXPath;
    if (SUCCEEDED(FormatFdtBSTR(&bsXPath, L"localization/ToolkitMessages/Message[@id=\"%d\"]", nId)) &&
        qxfdt_detail::TranslatePath(spTranslation, bsXPath, pbsMessage) == S_OK)
      return S_OK;
  }
  if (nId == QXFDT_MSG_SET_CHANNEL_PARAMETERS) {
    *pbsMessage = SysAllocString(L"An error occurred during IFdtChannel::SetChannelParameters");
    if (!*pbsMessage) return E_OUTOFMEMORY;
  }
  return S_OK;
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

// ---- IFdtChannel ---------------------------------------------------------------

template <class T>
HRESULT CqxFDT_PrimeChannelImpl<T>::CheckChannelDtmState() {
  CComPtr<IDtm> spDtm;
  if (FAILED(Owner()->GetDtmByCurrentThread(&spDtm)) || !spDtm) return E_FAIL;
  CComPtr<IqxFdtBaseDTM> spBaseDtm;
  spDtm->QueryInterface(__uuidof(IqxFdtBaseDTM), reinterpret_cast<void**>(&spBaseDtm));
  QXFDT_CHECK(spBaseDtm, E_FAIL);
  EqxFdtDtmState eState = dsNEWCREATED;
  HRESULT hRes = spBaseDtm->GetDTMState(&eState);
  QXFDT_CHECK(SUCCEEDED(hRes), E_FAIL);
  QXFDT_CHECK(eState >= dsRUNNING && eState <= dsONLINE, S_FALSE);
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::GetChannelPath(BSTR* result) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::GetChannelPath");
  QXFDT_CHECK(0 != result, E_INVALIDARG);
  HRESULT hRes = CheckChannelDtmState();
  if (hRes != S_OK) return hRes;
  std::wstring path;
  {
    std::lock_guard<std::mutex> g(m_lockBinding);
    path.assign(m_bsDtmSystemTag.m_str ? m_bsDtmSystemTag.m_str : L"", m_bsDtmSystemTag.Length());
    path += L'/';
    path.append(m_bsChannelId.m_str ? m_bsChannelId.m_str : L"", m_bsChannelId.Length());
  }
  BSTR bsPath = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
  if (!bsPath) return E_OUTOFMEMORY;
  *result = bsPath;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_PrimeChannelImpl<T>::BuildChannelParameterDocument(BSTR* pbsDocument) {
  QXFDT_CHECK(0 != pbsDocument, E_POINTER);
  CComVariant vTag;
  HRESULT hRes = Owner()->GetParameterValue(CComVariant(QXFDT_PARID_CHANNEL_TAG, VT_UI4), &vTag);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(vTag.vt == VT_BSTR, E_UNEXPECTED);
  const std::wstring id = XmlEscape(GetChannelIdCopy());
  return FormatFdtBSTR(pbsDocument, g_qxFDT_ChannelParameterTemplate, XmlEscape(m_bsChannelName).c_str(),
                       XmlEscape(m_bsVendor).c_str(), static_cast<int>(m_dwVersionMajor),
                       static_cast<int>(m_dwVersionMinor), XmlEscape(m_bsDate).c_str(),
                       XmlEscape(vTag.bstrVal).c_str(), id.c_str());
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::GetChannelParameters(BSTR /*parameterPath*/, BSTR /*protocolId*/,
                                                              BSTR* result) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::GetChannelParameters");
  QXFDT_CHECK(0 != result, E_INVALIDARG);
  HRESULT hRes = CheckChannelDtmState();
  if (hRes != S_OK) return hRes;
  CComBSTR bsDocument;
  hRes = BuildChannelParameterDocument(&bsDocument);
  if (FAILED(hRes)) return hRes;
  *result = bsDocument.Detach();
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelImpl<T>::SetChannelParameters(BSTR /*parameterPath*/, BSTR /*protocolId*/,
                                                              BSTR document, VARIANT_BOOL* result) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelImpl::SetChannelParameters");
  QXFDT_CHECK(0 != result, E_INVALIDARG);
  *result = VARIANT_FALSE;
  HRESULT hRes = CheckChannelDtmState();
  if (hRes != S_OK) return hRes;
  T* pT = Owner();
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  hRes = pT->LoadXMLDocument(document, &spDoc, &vbLoaded);
  CComBSTR bsTag;
  if (SUCCEEDED(hRes) && vbLoaded != VARIANT_FALSE && spDoc &&
      SUCCEEDED(GetXMLValue(&bsTag.m_str, spDoc, CComBSTR(L"FDT/FDTBasicChannel/@fdt:tag")))) {
    hRes = pT->SetParameterValue(CComVariant(QXFDT_PARID_CHANNEL_TAG, VT_UI4), CComVariant(bsTag));
    if (SUCCEEDED(hRes)) {
      *result = VARIANT_TRUE;
      CComPtr<IDtm> spDtm;
      CComPtr<IqxFdtStorageState> spStorage;
      if (SUCCEEDED(pT->GetDtmByCurrentThread(&spDtm)) && spDtm)
        spDtm->QueryInterface(__uuidof(IqxFdtStorageState), reinterpret_cast<void**>(&spStorage));
      DWORD dwStorageState = 0;
      if (spStorage && SUCCEEDED(spStorage->GetDtmStorageState(&dwStorageState)) && dwStorageState == 0)
        pT->SetStorageState(TRUE);
    }
  }
  if (*result == VARIANT_FALSE) {
    // The translated text is outside text: an argument, never the format.
    CComBSTR bsText;
    TranslatePrimeChannelMessage(QXFDT_MSG_SET_CHANNEL_PARAMETERS, &bsText);
    if (bsText.Length() == 0) bsText = L"An error occurred during IFdtChannel::SetChannelParameters";
    pT->OnError("%s", qxfdt_detail::Narrow(bsText).c_str());
  }
  return S_OK;
}

// ---- IPersistStreamInit --------------------------------------------------------

// The owner class T is also a CqxFDT_PrimeChannelImpl<T> (the requires-save
// flag) and a CComCoClass (its CLSID).
template <class T>
class ATL_NO_VTABLE CqxFDT_PrimeChannelPersistImpl : public IPersistStreamInit {
 public:
  STDMETHOD(GetClassID)(CLSID* pClassID) override {
    QXFDT_CHECK(0 != pClassID, E_POINTER);
    *pClassID = T::GetObjectCLSID();
    return S_OK;
  }
  STDMETHOD(IsDirty)() override { return Owner()->m_bRequiresSave ? S_OK : S_FALSE; }
  STDMETHOD(Load)(IStream* pStream) override;
  STDMETHOD(Save)(IStream* pStream, BOOL fClearDirty) override;
  // The version word only; the parameters' size is not known beforehand.
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) override {
    QXFDT_CHECK(0 != pcbSize, E_POINTER);
    pcbSize->QuadPart = 4;
    return S_OK;
  }
  STDMETHOD(InitNew)() override;

 private:
  T* Owner() { return static_cast<T*>(this); }
  // One persistence call of the parameter handler the controlling unknown
  // gives: its failure is returned and a FALSE outcome is S_FALSE; S_OK
  // without a handler.
  template <class F>
  HRESULT CallParameterHandler(F call) {
    CComPtr<IqxFdtParameterHandler4> spHandler;
    if (IUnknown* pUnk = Owner()->GetControllingUnknown())
      pUnk->QueryInterface(__uuidof(IqxFdtParameterHandler4), reinterpret_cast<void**>(&spHandler));
    if (!spHandler) return S_OK;
    VARIANT_BOOL vbDone = VARIANT_FALSE;
    HRESULT hRes = call(spHandler.p, &vbDone);
    if (FAILED(hRes)) return hRes;
    QXFDT_CHECK(vbDone == VARIANT_TRUE, S_FALSE);
    return S_OK;
  }
};

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelPersistImpl<T>::Load(IStream* pStream) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelPersistImpl::Load");
  QXFDT_CHECK(0 != pStream, E_POINTER);
  HRESULT hRes = CallParameterHandler([&](IqxFdtParameterHandler4* pHandler, VARIANT_BOOL* pvbLoaded) {
    return pHandler->LoadParameterHandler(pStream, pvbLoaded);
  });
  if (hRes != S_OK) return hRes;
  BYTE abyVersion[4] = {0};
  ULONG cbRead = 0;
  hRes = pStream->Read(abyVersion, sizeof abyVersion, &cbRead);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(cbRead == sizeof abyVersion, E_FAIL);
  const DWORD dwVersion = static_cast<DWORD>(abyVersion[0]) | (static_cast<DWORD>(abyVersion[1]) << 8) |
                          (static_cast<DWORD>(abyVersion[2]) << 16) | (static_cast<DWORD>(abyVersion[3]) << 24);
  QXFDT_CHECK(dwVersion <= QXFDT_CHANNEL_STREAM_VERSION, E_FAIL);
  Owner()->m_bRequiresSave = false;
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelPersistImpl<T>::Save(IStream* pStream, BOOL fClearDirty) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelPersistImpl::Save");
  QXFDT_CHECK(0 != pStream, E_POINTER);
  HRESULT hRes = CallParameterHandler([&](IqxFdtParameterHandler4* pHandler, VARIANT_BOOL* pvbSaved) {
    return pHandler->SaveParameterHandler(pStream, pvbSaved);
  });
  if (hRes != S_OK) return hRes;
  const DWORD dwVersion = QXFDT_CHANNEL_STREAM_VERSION;
  const BYTE abyVersion[4] = {static_cast<BYTE>(dwVersion), static_cast<BYTE>(dwVersion >> 8),
                              static_cast<BYTE>(dwVersion >> 16), static_cast<BYTE>(dwVersion >> 24)};
  ULONG cbWritten = 0;
  hRes = pStream->Write(abyVersion, sizeof abyVersion, &cbWritten);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(cbWritten == sizeof abyVersion, STG_E_MEDIUMFULL);
  if (fClearDirty) Owner()->m_bRequiresSave = false;
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PrimeChannelPersistImpl<T>::InitNew() {
  QXFDT_TRACE_METHOD(L"CqxFDT_PrimeChannelPersistImpl::InitNew");
  HRESULT hRes = CallParameterHandler([](IqxFdtParameterHandler4* pHandler, VARIANT_BOOL* pvbInitialised) {
    return pHandler->InitNewParameterHandler(pvbInitialised);
  });
  if (hRes != S_OK) return hRes;
  Owner()->m_bRequiresSave = true;
  return S_OK;
}
