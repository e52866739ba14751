// IDtmOnlineParameter: an upload (device values into the data set) or a
// download (data-set values into the device) started as a job of the DTM
// thread, and the cancel of the pending job; the packing of a record into a
// thread event. The interface is not in the DTM's QueryInterface map: the
// DTM reaches it itself when a control asks for an upload or a download
// (DtmMessage 49 and 50). Part of CqxFDT_BaseDTMImpl; included by
// qxFDT_BaseDTMImpl.h.
#pragma once

#include <string>

// Toolkit messages of a transfer refused because the DTM is not online.
#define QXFDT_TKMSG_UPLOAD_NOT_ONLINE 1009u
#define QXFDT_TKMSG_DOWNLOAD_NOT_ONLINE 1010u

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::UploadRequest(BSTR bsInvokeId, BSTR bsParameterPath,
                                                                   VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::UploadRequest()");
  return OnlineParamRequest(true, bsInvokeId, bsParameterPath, pvbResult);
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::DownloadRequest(BSTR bsInvokeId, BSTR bsParameterPath,
                                                                     VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::DownloadRequest()");
  return OnlineParamRequest(false, bsInvokeId, bsParameterPath, pvbResult);
}

// The two requests differ only in the not-online message and the event.
// A DTM in dsCOMMUNICATIONSET is taken online first and stays there.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnlineParamRequest(bool bUpload, BSTR bsInvokeId, BSTR bsParameterPath,
                                                                   VARIANT_BOOL* pvbResult) {
  CComBSTR bsId(bsInvokeId);
  CComBSTR bsPath(bsParameterPath);
  QXFDT_CHECK(pvbResult, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(FUR_OBSERVER < m_dwUserLevel, S_FALSE);
  const EqxFdtDtmState eDtmState = m_eDtmState;
  QXFDT_CHECK(dsCOMMUNICATIONSET == eDtmState || dsONLINE == eDtmState || dsGOINGONLINE == eDtmState, S_FALSE);
  EqxFdtDtmState eSettled = eDtmState;
  HRESULT hRes = GoOnlineAndSettle(&eSettled);
  QXFDT_CHECK(S_OK == hRes, S_FALSE);
  if (dsONLINE != eSettled) {
    CComBSTR bsMessage;
    TranslateBaseDtmMessage(bUpload ? QXFDT_TKMSG_UPLOAD_NOT_ONLINE : QXFDT_TKMSG_DOWNLOAD_NOT_ONLINE, &bsMessage);
    // A translated text is never a format.
    ReportErrorText(qx::WideToUtf8(std::wstring_view(bsMessage.m_str ? bsMessage.m_str : L"", bsMessage.Length())));
    return S_FALSE;
  }
  hRes = SendOnlineParamInfo(bUpload ? teUPLOAD : teDOWNLOAD, bsId, bsPath);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// The pending job is cancelled only when the id is its own; any other id
// changes nothing and is still answered TRUE.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CancelAction(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::CancelAction()");
  CComBSTR bsId(bsInvokeId);
  QXFDT_CHECK(pvbResult, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(FUR_OBSERVER < m_dwUserLevel, S_FALSE);
  const EqxFdtDtmState eDtmState = m_eDtmState;
  QXFDT_CHECK(eDtmState == dsCOMMUNICATIONSET || eDtmState == dsONLINE || eDtmState == dsGOINGONLINE, S_FALSE);
  CComVariant vInvokeId(bsId);
  HRESULT hRes = this->SendThreadEvent(teCANCEL, vInvokeId);
  QXFDT_CHECK_HR(hRes);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SendOnlineParamInfo(DWORD dwEvent, BSTR bsInvokeId,
                                                                    BSTR bsParameterPath) {
  SOnlineParamData sInfo;
  sInfo.m_bsFirst = bsInvokeId;
  sInfo.m_bsSecond = bsParameterPath;
  QXFDT_CHECK((sInfo.m_bsFirst.m_str != nullptr) == (bsInvokeId != nullptr) &&
                  (sInfo.m_bsSecond.m_str != nullptr) == (bsParameterPath != nullptr),
              E_OUTOFMEMORY);
  return SendPackedThreadEvent(dwEvent, sInfo);
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SendPackedThreadEvent(DWORD dwEvent, CqxVAPacker& record) {
  CComVariant vPacked;
  const bool b = record.ToVariant(&vPacked);
  QXFDT_CHECK(b, E_FAIL);
  HRESULT hRes = this->SendThreadEvent(dwEvent, vPacked);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}
