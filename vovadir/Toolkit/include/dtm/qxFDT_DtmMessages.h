// DtmMessage, the DTM's one message entry for its controls, channels and
// thread, and the notifications it sends on: Broadcast to channels and
// controls, error texts and progress to the frame, the state-reached relay
// to the controls, the worker threads that carry them; the whole-device
// upload and the audit transaction switch; the value texts of audit
// entries. Included by qxFDT_BaseDTMImpl.h.
#pragma once

#include "qxFDT_FDT_Data.h"
#include "qxFDT_XmlWriters.h"

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::DtmMessage(VARIANT vId, VARIANT vData) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::DtmMessage()");
  CComVariant vMessageId;
  HRESULT hRes = VariantChangeType(&vMessageId, &vId, 0, VT_UI4);
  if (FAILED(hRes)) return hRes;
  const DWORD dwId = vMessageId.ulVal;
  switch (dwId) {
    case 1:
      return OnControlRegistered(vData);
    case 2:
      return OnControlParamsChanged(vData, false);
    case 3:
      return OnControlParamsChanged(vData, true);
    case 4:
      return S_OK;
    case 9:
      this->SendThreadEvent(QXFDT_THREAD_EVENT_DEVICE_ANSWER, vData);
      return S_OK;
    case 16:
      return OnErrorMessage(vData, false);
    case 17:
      return QueueThreadEvent(QXFDT_THREAD_EVENT_CONTROL_CLOSED, vData);
    case 18:
      return OnProgressRecord(vData);
    case 19:
      return QueueThreadEvent(QXFDT_THREAD_EVENT_RELAY_18, vData);
    case 48:
      return OnCancelFlag(vData);
    case 49:
      return OnOwnTransferRequest(vData, true);
    case 50:
      return OnOwnTransferRequest(vData, false);
    case 51:
      return UploadAllFromDevice(vData);
    case 52:
      return EnableAuditTransaction(vData);
    case 10004:
      return OnErrorMessage(vData, true);
    case 10005:
      return OnProgressArray(vData);
    default:
      if (dwId >= DTMEVENT_STATEREACHED_RUNNING && dwId <= DTMEVENT_STATEREACHED_DESTROYED) {
        hRes = OnStateReachedMessage(dwId);
        QXFDT_ASSERT(SUCCEEDED(hRes));
        return S_OK;
      }
      return S_FALSE;
  }
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::QueueThreadEvent(DWORD dwEvent, VARIANT vData) {
  HRESULT hRes = this->SendThreadEvent(dwEvent, vData);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return S_OK;
}

// A control registered: every open control learns the data-set state, then
// the registering control's parameters are refreshed.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnControlRegistered(VARIANT vData) {
  CComPtr<IqxFdtActiveXContainer> spControls = QueryOwn<IqxFdtActiveXContainer>();
  if (spControls) {
    DWORD dwDataSetState = 0;
    this->GetDataSetState(&dwDataSetState);
    CComVariant vState(static_cast<USHORT>(dwDataSetState));
    HRESULT hRes = spControls->FireActiveXMessage(CComVariant(static_cast<int>(QXFDT_AXMSG_DATASET_STATE), VT_I4), vState);
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  return OnControlParamsChanged(vData, true);
}

// The parameters a control shows (item 32 of its information), or none.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnControlParamsChanged(VARIANT vData, bool bWithList) {
  QXFDT_CHECK(VT_BSTR == vData.vt, DISP_E_TYPEMISMATCH);
  std::vector<SParamUpdateInfo> vecParams;
  if (bWithList) {
    CComVariant vInfo;
    HRESULT hRes = Final()->GetInfoFromActiveX(vData.bstrVal, 32, &vInfo);
    QXFDT_CHECK_HR(hRes);
    // The packed list of refresh entries; a plain id list asks for a
    // refresh at every tick.
    if (vInfo.vt == (VT_ARRAY | VT_UI4) && SafeArrayGetDim(vInfo.parray) == 1) {
      ULONG* pIds = nullptr;
      hRes = SafeArrayAccessData(vInfo.parray, reinterpret_cast<void**>(&pIds));
      QXFDT_CHECK_HR(hRes);
      for (ULONG i = 0; i < vInfo.parray->rgsabound[0].cElements; ++i) vecParams.emplace_back(pIds[i], 0u);
      SafeArrayUnaccessData(vInfo.parray);
    } else {
      hRes = UnpackVector(vecParams, vInfo);
      QXFDT_CHECK_HR(hRes);
    }
  }
  return OnDynamicParamChanged(vData.bstrVal, vecParams);
}

// 16 takes any text; 10004 only a BSTR, and a null one reports an empty text.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnErrorMessage(VARIANT vData, bool bStrict) {
  CComVariant vText;
  if (bStrict) {
    QXFDT_CHECK(VT_BSTR == ((&vData)->vt), E_UNEXPECTED);
    vText = vData;
  } else {
    HRESULT hRes = VariantChangeType(&vText, &vData, 0, VT_BSTR);
    QXFDT_CHECK_HR(hRes);
  }
  ReportErrorText(qx::WideToUtf8(std::wstring_view(vText.bstrVal ? vText.bstrVal : L"", SysStringLen(vText.bstrVal))));
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnProgressRecord(VARIANT vData) {
  SProgressEvent sEvent;
  bool bSuccess = sEvent.FromVariant(vData);
  QXFDT_CHECK(bSuccess, E_FAIL);
  return SendProgress(sEvent.m_bsText, static_cast<short>(sEvent.m_nPercent),
                      sEvent.m_bRunning ? VARIANT_TRUE : VARIANT_FALSE);
}

// {VT_I2 percent, VT_BSTR text, VT_BOOL show}: one dimension, at least
// three elements, each of its type.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnProgressArray(VARIANT vMessageData) {
  QXFDT_CHECK((VT_ARRAY | VT_VARIANT) == ((&vMessageData)->vt), E_UNEXPECTED);
  SAFEARRAY* psa = vMessageData.parray;
  QXFDT_CHECK(0 != psa, E_UNEXPECTED);
  QXFDT_CHECK(1 == SafeArrayGetDim(psa) && psa->rgsabound[0].cElements >= 3, E_UNEXPECTED);
  LONG lIndex = psa->rgsabound[0].lLbound;
  CComVariant vTemp;
  HRESULT hRes = SafeArrayGetElement(psa, &lIndex, &vTemp);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(VT_I2 == ((&vTemp)->vt), E_UNEXPECTED);
  const short nPercent = vTemp.iVal;
  ++lIndex;
  vTemp.Clear();
  hRes = SafeArrayGetElement(psa, &lIndex, &vTemp);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(VT_BSTR == ((&vTemp)->vt), E_UNEXPECTED);
  CComBSTR bsText(vTemp.bstrVal);
  ++lIndex;
  vTemp.Clear();
  hRes = SafeArrayGetElement(psa, &lIndex, &vTemp);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(VT_BOOL == ((&vTemp)->vt), E_UNEXPECTED);
  SendProgress(bsText, nPercent, vTemp.boolVal);
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnCancelFlag(VARIANT vData) {
  CComVariant vFlag;
  HRESULT hRes = VariantChangeType(&vFlag, &vData, 0, VT_BOOL);
  QXFDT_CHECK_HR(hRes);
  this->m_bCancelRequest = vFlag.boolVal != VARIANT_FALSE;
  return S_OK;
}

// A control's upload or download of the whole data set, through the DTM's
// own online-parameter requests.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnOwnTransferRequest(VARIANT vData, bool bUpload) {
  CComVariant vInvokeId;
  HRESULT hRes = VariantChangeType(&vInvokeId, &vData, 0, VT_BSTR);
  QXFDT_CHECK_HR(hRes);
  IDtmOnlineParameter* pOnline = static_cast<IDtmOnlineParameter*>(Final());
  CComBSTR bsPath(L"/FDT");
  VARIANT_BOOL vbResult = VARIANT_FALSE;
  hRes = bUpload ? pOnline->UploadRequest(vInvokeId.bstrVal, bsPath, &vbResult)
                 : pOnline->DownloadRequest(vInvokeId.bstrVal, bsPath, &vbResult);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

// ---- Broadcast --------------------------------------------------------------------

// To the channels, then to the controls; both always, the first failure
// returned.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Broadcast(VARIANT vId, VARIANT vData) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::Broadcast()");
  HRESULT hrFirst = S_OK;
  CComPtr<IqxFdtChannelContainer4> spChannels = QueryOwn<IqxFdtChannelContainer4>();
  if (spChannels) {
    HRESULT hRes = spChannels->Broadcast(vId, vData);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) hrFirst = hRes;
  }
  CComPtr<IqxFdtActiveXContainer> spControls = QueryOwn<IqxFdtActiveXContainer>();
  if (spControls) {
    HRESULT hRes = spControls->FireActiveXMessage(vId, vData);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes)) && SUCCEEDED(hrFirst)) hrFirst = hRes;
  }
  return hrFirst;
}

// ---- error texts ------------------------------------------------------------------

template <class T, const CLSID* pclsid, class TThread>
void CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnError(LPCSTR lpszFormat, ...) {
  std::string text;
  if (lpszFormat) {
    va_list args;
    va_start(args, lpszFormat);
    text = qx::FormatA(lpszFormat, args);
    va_end(args);
  }
  ReportErrorText(text);
}

// Kept while the DTM has not yet run, else handed to the DTM thread for
// the frame. The text is cut at a character boundary within 4095 bytes.
template <class T, const CLSID* pclsid, class TThread>
void CqxFDT_BaseDTMImpl<T, pclsid, TThread>::ReportErrorText(const std::string& text) {
  size_t cb = text.size();
  if (cb > QXFDT_ERROR_TEXT_MAX) {
    cb = QXFDT_ERROR_TEXT_MAX;
    while (cb > 0 && (static_cast<unsigned char>(text[cb]) & 0xC0) == 0x80) --cb;
  }
  CComBSTR bsText(qx::Utf8ToWide(std::string_view(text.data(), cb)).c_str());
  {
    std::lock_guard<std::mutex> g(m_lockErrors);
    if (m_bCollectInitError) {
      m_vecInitErrors.push_back(bsText);
      return;
    }
  }
  HRESULT hRes = this->SendThreadEvent(QXFDT_THREAD_EVENT_ERROR, CComVariant(bsText));
  QXFDT_ASSERT(SUCCEEDED(hRes));
}

// ---- progress -----------------------------------------------------------------------

// One report travels at a time. A report the frame may skip (show set) is
// dropped while the last one is still on its way; another waits for it at
// most 200 ms. The gate opens again however the delivery ends.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::SendProgress(BSTR bsText, short nPercent, VARIANT_BOOL vbShow) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::SendProgress()");
  const bool bEventSink = EventSink() != nullptr;
  QXFDT_CHECK(bEventSink, E_FAIL);
  std::shared_ptr<CqxFDT_ProgressGate> spGate = m_spProgressGate;
  if (!spGate->TryClose()) {
    if (vbShow) return S_OK;
    if (!spGate->WaitOpen(QXFDT_PROGRESS_WAIT) || !spGate->TryClose()) return S_FALSE;
  }
  auto* pWorker = new (std::nothrow) CProgressMessageWorker(bsText, nPercent, vbShow, spGate);
  if (!pWorker) {
    spGate->Open();
    return E_OUTOFMEMORY;
  }
  HRESULT hRes = ExecuteWorkerThread(pWorker);
  if (FAILED(hRes)) {
    spGate->Open();
    delete pWorker;
  }
  return hRes;
}

// ---- state-reached relay ------------------------------------------------------------

// Queued for the one worker that delivers them in order; a worker is
// started only when none is draining the queue.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnStateReachedMessage(DWORD dwEvent) {
  QXFDT_CHECK((dwEvent >= DTMEVENT_STATEREACHED_RUNNING) && (dwEvent <= DTMEVENT_STATEREACHED_DESTROYED),
              E_INVALIDARG);
  if (!m_spStateRelay->Push(dwEvent)) return S_OK;
  auto* pWorker = new (std::nothrow) CActiveXMessageWorker(m_spStateRelay);
  HRESULT hRes = pWorker ? ExecuteWorkerThread(pWorker) : E_OUTOFMEMORY;
  if (FAILED(hRes)) {
    m_spStateRelay->Abandon();
    delete pWorker;
  }
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::ExecuteWorkerThread(CWorker* pWorker) {
  QXFDT_CHECK(pWorker, E_POINTER);
  CComQIPtr<IFdtContainer> spFdtContainer(EventSink());
  QXFDT_CHECK(spFdtContainer, E_FAIL);
  CComPtr<IqxFdtBaseDTM> spBaseDtm = QueryOwn<IqxFdtBaseDTM>();
  QXFDT_CHECK(spBaseDtm, E_FAIL);
  return m_WorkerThreads.Start(pWorker, spFdtContainer, spBaseDtm);
}

// ---- the audit transaction and the whole-device upload ------------------------------

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::EnableAuditTransaction(VARIANT vEnable) {
  CComVariant vFlag;
  HRESULT hRes = VariantChangeType(&vFlag, &vEnable, 0, VT_BOOL);
  if (FAILED(hRes)) return hRes;
  CComPtr<IqxFdtAuditTrail> spAuditTrail = QueryOwn<IqxFdtAuditTrail>();
  if (!spAuditTrail) return S_OK;
  VARIANT_BOOL vbResult = VARIANT_FALSE;
  hRes = spAuditTrail->EnableTransaction(vFlag.boolVal ? VARIANT_TRUE : VARIANT_FALSE, &vbResult);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::UploadAllFromDevice(VARIANT) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::UploadAllFromDevice()");
  this->m_lProgressThreshold = 0;
  if (this->m_bCancelRequest) return E_ABORT;
  QXFDT_CHECK(dsONLINE == m_eDtmState, E_FAIL);
  // Only a lock that was counted is given back.
  if (FAILED(LockDataSet(TRUE))) return E_FAIL;
  if (!QXFDT_ASSERT(m_bDataSetLocked)) {
    UnlockDataSet();
    return E_FAIL;
  }
  this->m_bUploadActive = true;
  this->SetDelaySaveRequest(TRUE);
  VARIANT_BOOL vbUploaded = VARIANT_FALSE;
  HRESULT hRes = this->UploadAllParameters(&vbUploaded);
  this->m_bUploadActive = false;
  this->SetDelaySaveRequest(FALSE);
  UnlockDataSet();
  this->ShowProgressPercentValue(100, 100, CComBSTR(L""));
  return SUCCEEDED(hRes) && vbUploaded ? S_OK : E_FAIL;
}

// ---- value texts of audit entries -----------------------------------------------------

// "Not Initialized" for an empty value; "[ a b c ]" for a one-dimensional
// array; else the value as text. Plain texts: the audit trail escapes what
// it writes into an entry, once.
inline std::wstring qxFDT_AuditValueText(const VARIANT& vValue);

inline std::wstring qxFDT_AuditPlainText(BSTR bsText) {
  return std::wstring(bsText ? bsText : L"", SysStringLen(bsText));
}

inline std::wstring qxFDT_AuditArrayText(const VARIANT& vValue) {
  SAFEARRAY* psa = (vValue.vt & VT_BYREF) ? *vValue.pparray : vValue.parray;
  if (!psa || SafeArrayGetDim(psa) != 1) return L"unsupported type";
  const VARTYPE vtElement = vValue.vt & VT_TYPEMASK;
  std::wstring text = L"[";
  const LONG lLower = psa->rgsabound[0].lLbound;
  for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) {
    LONG lIndex = lLower + static_cast<LONG>(i);
    text += L' ';
    if (vtElement == VT_BSTR) {
      CComBSTR bsElement;
      if (SUCCEEDED(SafeArrayGetElement(psa, &lIndex, &bsElement))) text += qxFDT_AuditPlainText(bsElement);
    } else if (vtElement == VT_VARIANT) {
      CComVariant vElement;
      if (SUCCEEDED(SafeArrayGetElement(psa, &lIndex, &vElement))) text += qxFDT_AuditValueText(vElement);
    } else if (vtElement == VT_UI1) {
      BYTE byElement = 0;
      if (SUCCEEDED(SafeArrayGetElement(psa, &lIndex, &byElement))) text += std::to_wstring(byElement);
    } else if (vtElement == VT_NULL) {
      text += L"NULL";
    } else {
      text += L"unsupported type";
    }
  }
  return text + L" ]";
}

inline std::wstring qxFDT_AuditValueText(const VARIANT& vValue) {
  if (vValue.vt == VT_EMPTY) return L"Not Initialized";
  if (vValue.vt & VT_ARRAY) return qxFDT_AuditArrayText(vValue);
  CComVariant vText;
  if (FAILED(VariantChangeType(&vText, &vValue, 0, VT_BSTR))) return std::wstring();
  return qxFDT_AuditPlainText(vText.bstrVal);
}
