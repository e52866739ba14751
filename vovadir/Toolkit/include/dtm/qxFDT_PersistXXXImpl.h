// CqxFDT_PersistXXXImpl<T>: the DTM's data set in the frame's stream
// (IPersistStreamInit: the layout, then the 32-bit trailer 0x0C00) or in a
// property bag (IPersistPropertyBag: the layout as the hex text of the
// property "DTM_DATA"), its storage state (persistent or transient, with
// IqxFdtStorageState) and the delayed save requests to the frame.
//
// A load reads the whole data set, trailer included, before anything of the
// DTM changes; a refused one leaves the DTM as it was. A save makes the
// data set persistent (and so may give the frame's lock back) only when the
// whole layout, trailer included, is written. The entry points of the two
// persistence interfaces answer S_OK or S_FALSE, never an error.
//
// T, the DTM class, supplies: GetDTMState, SetDTMState, GetSystemTag,
// FrameContainer(CComBSTR&), InitNewDtm, ReadDataSet, CommitDataSet, SaveDtm,
// DoPendingUnlock, SendThreadEvent, GetObjectCLSID, its controlling IUnknown
// (IDtmParameter, IqxFdtParameterInfo, IqxFdtChannelPersist) and its
// parameter handler's PutParamValuesToXML.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "ParamCollection.h"
#include "qxFDT_ChannelList.h"
#include "qxFDT_DataSetFields.h"
#include "qxFDT_DtmThreadImpl.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_HexText.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_StreamForm.h"
#include "qxFDT_VariantStream.h"

// The trailer behind the data set in the stream form, and the largest one read.
#define QXFDT_DATASET_TRAILER 0x0C00u
// The property that holds the data set in a property bag.
#define QXFDT_DATASET_PROPERTY L"DTM_DATA"

// A data set as read, before the DTM takes it.
struct SqxFDT_LoadedDataSet {
  CComBSTR bsDeviceType;
  DWORD dwFormatFlags = 0;
  DWORD dwFormatInfo = 0;
  std::unique_ptr<CParamCollection> spParameters;  // null when the DTM has no parameter block
  bool bChannels = false;
  SLoadedChannels channels;
  DWORD dwDataSetState = 0;
};

template <class T>
class ATL_NO_VTABLE CqxFDT_PersistXXXImpl : public ATL::IDispatchImpl<IqxFdtStorageState>,
                                           public IPersistStreamInit,
                                           public IPersistPropertyBag {
 public:
  // ---- IPersist ----
  STDMETHOD(GetClassID)(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = T::GetObjectCLSID();
    return S_OK;
  }
  // ---- IPersistStreamInit ----
  STDMETHOD(IsDirty)() override { return m_bRequiresSave ? S_OK : S_FALSE; }
  STDMETHOD(Load)(IStream* pStm) override;
  STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) override;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) override {
    if (!pcbSize) return E_POINTER;
    pcbSize->QuadPart = 4;
    return S_OK;
  }
  // Of both interfaces.
  STDMETHOD(InitNew)() override;
  // ---- IPersistPropertyBag ----
  STDMETHOD(Load)(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
  STDMETHOD(Save)(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) override;
  // ---- IqxFdtStorageState ----
  STDMETHOD(SetDtmStorageState)(DWORD dwState) override { return SetStorageState(dwState); }
  STDMETHOD(GetDtmStorageState)(DWORD* pdwState) override { return GetStorageState(pdwState); }
  STDMETHOD(LoadFromStreamInit)(IStream* pStm) override;
  STDMETHOD(SaveToStreamInit)(IStream* pStm) override;
  STDMETHOD(LoadFromPropertyBag)(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
  STDMETHOD(SaveToPropertyBag)(IPropertyBag* pPropBag) override;

  // ---- the storage state and the save requests ----
  // 1 transient (asks the frame to save), 0 persistent; only in dsCONFIGURED
  // to dsONLINE, else S_OK and nothing changes.
  HRESULT SetStorageState(DWORD dwState);
  HRESULT GetStorageState(DWORD* pdwState);
  // TRUE holds save requests back, FALSE lets them go; nested. The frame is
  // asked once, when the last bracket closes on a transient data set.
  HRESULT SetDelaySaveRequest(BOOL bDelay);

  std::atomic<bool> m_bRequiresSave{false};
  std::atomic<bool> m_bTransient{true};

 protected:
  // The data set read from a stream (and its trailer) into the DTM.
  HRESULT LoadDataSet(IStream* pStm, bool bTrailer);
  // The property's data set as a stream at its start.
  HRESULT PropertyBagStream(IPropertyBag* pPropBag, IErrorLog* pErrorLog, IStream** ppStm);
  HRESULT SaveRequest();
  HRESULT NotifyPersistent();
  bool InState(std::initializer_list<EqxFdtDtmState> states) {
    EqxFdtDtmState eState = dsNOTHING;
    if (FAILED(Final()->GetDTMState(&eState))) return false;
    for (EqxFdtDtmState e : states)
      if (e == eState) return true;
    return false;
  }

  std::mutex m_lockDelay;
  bool m_bDelaySaveRequest = false;
  DWORD m_dwDelaySaveCount = 0;

 private:
  T* Final() { return static_cast<T*>(this); }
};

// ---- IPersistStreamInit, IPersistPropertyBag -------------------------------------

template <class T>
HRESULT CqxFDT_PersistXXXImpl<T>::LoadDataSet(IStream* pStm, bool bTrailer) {
  QXFDT_CHECK(pStm, E_POINTER);
  ULONGLONG ullStart = 0;
  const bool bKnown = qxfdt_detail::StreamStart(pStm, &ullStart);
  SqxFDT_LoadedDataSet loaded;
  HRESULT hRes = Final()->ReadDataSet(pStm, &loaded);
  if (SUCCEEDED(hRes) && bTrailer) {
    DWORD dwTrailer = 0;
    hRes = qxfdt_detail::ReadDWord(pStm, &dwTrailer);
    if (SUCCEEDED(hRes) && !QXFDT_ASSERT(dwTrailer <= QXFDT_DATASET_TRAILER)) hRes = E_FAIL;
  }
  if (FAILED(hRes)) {
    if (bKnown) qx::atl::SeekTo(pStm, ullStart);
    return hRes;
  }
  Final()->CommitDataSet(loaded);
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PersistXXXImpl<T>::Load(IStream* pStm) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PersistXXXImpl::Load(IStream)");
  QXFDT_CHECK(InState({dsUP, dsZOMBIE}) && "DtmState == dsUP || DtmState == dsZOMBIE", S_FALSE);
  QXFDT_CHECK(SUCCEEDED(LoadDataSet(pStm, true)), S_FALSE);
  SetStorageState(0);
  m_bRequiresSave = false;
  Final()->SetDTMState(dsEXISTINGCREATED);
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PersistXXXImpl<T>::Save(IStream* pStm, BOOL fClearDirty) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PersistXXXImpl::Save(IStream)");
  QXFDT_CHECK(InState({dsCONFIGURED, dsCOMMUNICATIONSET, dsONLINE}) &&
                  "DtmState == dsCONFIGURED || DtmState == dsCOMMUNICATIONSET || DtmState == dsONLINE",
              S_FALSE);
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  HRESULT hRes = Final()->SaveDtm(pStm, &vbSuccess);
  QXFDT_CHECK(SUCCEEDED(hRes) && vbSuccess == VARIANT_TRUE, S_FALSE);
  hRes = qxfdt_detail::WriteDWord(pStm, QXFDT_DATASET_TRAILER);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  // Only a whole data set is persistent.
  SetStorageState(0);
  if (fClearDirty) m_bRequiresSave = false;
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PersistXXXImpl<T>::InitNew() {
  QXFDT_TRACE_METHOD(L"CqxFDT_PersistXXXImpl::InitNew");
  QXFDT_CHECK(InState({dsUP, dsZOMBIE}) && "DtmState == dsUP || DtmState == dsZOMBIE", S_FALSE);
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  HRESULT hRes = Final()->InitNewDtm(&vbSuccess);
  QXFDT_CHECK(SUCCEEDED(hRes) && ((VARIANT_BOOL)-1) == vbSuccess, S_FALSE);
  m_bRequiresSave = true;
  Final()->SetDTMState(dsNEWCREATED);
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PersistXXXImpl<T>::Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PersistXXXImpl::Load(IPropertyBag)");
  QXFDT_CHECK(InState({dsUP, dsZOMBIE}) && "DtmState == dsUP || DtmState == dsZOMBIE", S_FALSE);
  QXFDT_CHECK(SUCCEEDED(LoadFromPropertyBag(pPropBag, pErrorLog)), S_FALSE);
  m_bRequiresSave = false;
  Final()->SetDTMState(dsEXISTINGCREATED);
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_PersistXXXImpl<T>::Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PersistXXXImpl::Save(IPropertyBag)");
  QXFDT_CHECK(InState({dsCONFIGURED, dsCOMMUNICATIONSET, dsONLINE}) &&
                  "DtmState == dsCONFIGURED || DtmState == dsCOMMUNICATIONSET || DtmState == dsONLINE",
              S_FALSE);
  QXFDT_CHECK(SUCCEEDED(SaveToPropertyBag(pPropBag)), S_FALSE);
  if (fClearDirty) m_bRequiresSave = false;
  return S_OK;
}

// ---- IqxFdtStorageState ---------------------------------------------------------------

template <class T>
STDMETHODIMP CqxFDT_PersistXXXImpl<T>::LoadFromStreamInit(IStream* pStm) {
  HRESULT hRes = LoadDataSet(pStm, false);
  if (FAILED(hRes)) return hRes;
  return SetStorageState(0);
}

template <class T>
STDMETHODIMP CqxFDT_PersistXXXImpl<T>::SaveToStreamInit(IStream* pStm) {
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  HRESULT hRes = Final()->SaveDtm(pStm, &vbSuccess);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(vbSuccess == VARIANT_TRUE, E_FAIL);
  return SetStorageState(0);
}

template <class T>
HRESULT CqxFDT_PersistXXXImpl<T>::PropertyBagStream(IPropertyBag* pPropBag, IErrorLog* pErrorLog, IStream** ppStm) {
  QXFDT_CHECK(pPropBag, E_POINTER);
  CComVariant vData;
  HRESULT hRes = pPropBag->Read(QXFDT_DATASET_PROPERTY, &vData, pErrorLog);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(VT_BSTR == ((&vData)->vt), E_UNEXPECTED);
  CComVariant vBytes;
  hRes = HexBstrToByteArray(&vBytes, vData.bstrVal, true);
  if (FAILED(hRes)) return hRes;
  return VariantArrayToStream(vBytes, ppStm);
}

template <class T>
STDMETHODIMP CqxFDT_PersistXXXImpl<T>::LoadFromPropertyBag(IPropertyBag* pPropBag, IErrorLog* pErrorLog) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PersistXXXImpl::LoadFromPropertyBag");
  CComPtr<IStream> spStm;
  HRESULT hRes = PropertyBagStream(pPropBag, pErrorLog, &spStm);
  if (FAILED(hRes)) return hRes;
  hRes = LoadDataSet(spStm, false);
  if (FAILED(hRes)) return hRes;
  return SetStorageState(0);
}

template <class T>
STDMETHODIMP CqxFDT_PersistXXXImpl<T>::SaveToPropertyBag(IPropertyBag* pPropBag) {
  QXFDT_TRACE_METHOD(L"CqxFDT_PersistXXXImpl::SaveToPropertyBag");
  QXFDT_CHECK(pPropBag, E_POINTER);
  CComPtr<IStream> spStm;
  HRESULT hRes = CreateStreamOnHGlobal(nullptr, TRUE, &spStm);
  if (FAILED(hRes)) return hRes;
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  hRes = Final()->SaveDtm(spStm, &vbSuccess);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(vbSuccess == VARIANT_TRUE, E_FAIL);
  CComVariant vBytes;
  hRes = StreamToVariantArray(spStm, &vBytes);
  if (FAILED(hRes)) return hRes;
  CComBSTR bsHex;
  hRes = ByteArrayToHexBstr(&vBytes, &bsHex);
  if (FAILED(hRes)) return hRes;
  CComVariant vData(bsHex);
  hRes = pPropBag->Write(QXFDT_DATASET_PROPERTY, &vData);
  if (FAILED(hRes)) return hRes;
  return SetStorageState(0);
}

// ---- the storage state ------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_PersistXXXImpl<T>::GetStorageState(DWORD* pdwState) {
  QXFDT_CHECK(pdwState != 0, E_INVALIDARG);
  *pdwState = m_bTransient ? 1u : 0u;
  return S_OK;
}

template <class T>
HRESULT CqxFDT_PersistXXXImpl<T>::SaveRequest() {
  CComBSTR bsTag;
  CComPtr<IFdtContainer> spContainer = Final()->FrameContainer(bsTag);
  if (!QXFDT_ASSERT(spContainer)) return S_OK;
  VARIANT_BOOL vbAccepted = VARIANT_FALSE;
  HRESULT hRes = spContainer->SaveRequest(bsTag, &vbAccepted);
  QXFDT_ASSERT(SUCCEEDED(hRes) && vbAccepted != VARIANT_FALSE);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_PersistXXXImpl<T>::SetStorageState(DWORD dwState) {
  EqxFdtDtmState eState = dsNOTHING;
  HRESULT hRes = Final()->GetDTMState(&eState);
  if (FAILED(hRes)) return hRes;
  if (eState < dsCONFIGURED || eState > dsONLINE) return S_OK;
  m_bTransient = dwState == 1;
  CComBSTR bsTag;
  if (FAILED(Final()->GetSystemTag(&bsTag))) return S_FALSE;
  if (dwState == 1) {
    bool bDelayed = false;
    {
      std::lock_guard<std::mutex> g(m_lockDelay);
      bDelayed = m_bDelaySaveRequest;
    }
    if (!bDelayed) SaveRequest();
    return S_OK;
  }
  return NotifyPersistent();
}

// The frame learns the transient parameters and channels of the data set it
// saved; the parameters lose their transient mark, and a held unlock goes.
template <class T>
HRESULT CqxFDT_PersistXXXImpl<T>::NotifyPersistent() {
  CComBSTR bsTag;
  CComPtr<IFdtContainer> spContainer = Final()->FrameContainer(bsTag);
  if (!spContainer) return S_OK;
  IUnknown* pUnk = Final()->GetControllingUnknown();
  CComQIPtr<IDtmParameter> spDtmParameter(pUnk);
  if (spDtmParameter) {
    CComBSTR bsParameters;
    HRESULT hRes = Final()->PutParamValuesToXML(nullptr, TRUE, TRUE, &bsParameters);
    CComBSTR bsChannels;
    if (CComQIPtr<IqxFdtChannelPersist> spChannels{pUnk}) hRes = spChannels->PutChannelsToXml(&bsChannels);
    std::wstring content = qxfdt_detail::BstrText(bsParameters) + qxfdt_detail::BstrText(bsChannels);
    if (SUCCEEDED(hRes) && !content.empty()) {
      const std::wstring document = L"<?xml version=\"1.0\"?> \r\n<OnParameterChangedDocument> \r\n\t" + content +
                                    L" \r\n</OnParameterChangedDocument> \r\n";
      QXFDT_ASSERT(SUCCEEDED(Final()->SendThreadEvent(teSTORAGE_NOTICE, CComVariant(document.c_str()))));
    }
  }
  CComQIPtr<IqxFdtParameterInfo> spInfo(pUnk);
  if (spInfo) {
    CComVariant vCount;
    HRESULT hRes = spInfo->GetParameterCount(&vCount);
    if (SUCCEEDED(hRes)) hRes = vCount.ChangeType(VT_I4);
    if (FAILED(hRes)) return S_FALSE;
    for (LONG i = 0; i < vCount.lVal; ++i) {
      CComVariant vId, vStatus;
      if (FAILED(spInfo->GetParameterIdByIndex(CComVariant(i), &vId))) continue;
      if (FAILED(spInfo->GetParameterAttribute(vId, CComVariant(static_cast<LONG>(PARATTR_STATUS)), &vStatus)) ||
          FAILED(vStatus.ChangeType(VT_I4)) || !(vStatus.lVal & PS_TRANSIENT))
        continue;
      QXFDT_ASSERT(SUCCEEDED(spInfo->PutParameterAttribute(vId, CComVariant(static_cast<LONG>(PARATTR_STATUS)),
                                                           CComVariant(vStatus.lVal & ~static_cast<LONG>(PS_TRANSIENT)))));
    }
  }
  if (CComQIPtr<IqxFdtChannelPersist> spChannels{pUnk}) spChannels->SetChannelsTransient(VARIANT_FALSE);
  Final()->DoPendingUnlock();
  return S_OK;
}

template <class T>
HRESULT CqxFDT_PersistXXXImpl<T>::SetDelaySaveRequest(BOOL bDelay) {
  bool bAsk = false;
  {
    std::lock_guard<std::mutex> g(m_lockDelay);
    if (bDelay) {
      ++m_dwDelaySaveCount;
      m_bDelaySaveRequest = true;
      return S_OK;
    }
    if (m_dwDelaySaveCount > 0) --m_dwDelaySaveCount;
    if (m_bDelaySaveRequest && m_dwDelaySaveCount == 0) {
      m_bDelaySaveRequest = false;
      bAsk = m_bTransient;
    }
  }
  if (!bAsk) return S_OK;
  CComBSTR bsTag;
  if (FAILED(Final()->GetSystemTag(&bsTag))) return S_FALSE;
  return SaveRequest();
}
