// Upload and download of all transferable parameters or of a named list, with progress, error questions and cancel.
// Part of CqxFDT_ParameterHandlerImpl; included by qxFDT_ParameterHandlerImpl.h.
#pragma once

#include <string>

#include "qxFDT_HexText.h"

namespace qxfdt_detail {

// Takes part in a transfer in one direction: a device parameter with the
// direction's bit (PS_READ for upload, PS_WRITE for download) and PS_TRANSFER.
inline bool IsTransferable(const ParInfo& sInfo, DWORD dwDirectionBit) {
  return sInfo.m_dwMode == 1 && (sInfo.m_dwStatus & dwDirectionBit) != 0 && (sInfo.m_dwStatus & PS_TRANSFER) != 0;
}

inline constexpr int kUserAnswerYes = 6;
inline constexpr int kUserAnswerNo = 7;
inline constexpr LONG kUserMessageYesNoError = 20;

}  // namespace qxfdt_detail

// The scope of one transfer. Only the outermost scope clears the cancel
// request, so a cancel that arrives while a transfer runs still stops the
// transfers nested in it (a download's fall-back to all parameters).
template <class T>
class CqxFDT_ParameterHandlerImpl<T>::CTransferScope {
 public:
  explicit CTransferScope(CqxFDT_ParameterHandlerImpl* pHandler)
      : m_pHandler(pHandler), m_bOutermost(pHandler->m_lTransferDepth.fetch_add(1) == 0) {
    if (m_bOutermost) {
      m_pHandler->m_bCancelRequest = false;
      m_pHandler->m_lProgressThreshold = 0;
    }
  }
  ~CTransferScope() {
    if (m_bDelaying) m_pHandler->DelaySave(FALSE);
    m_pHandler->m_lTransferDepth.fetch_sub(1);
  }
  CTransferScope(const CTransferScope&) = delete;
  CTransferScope& operator=(const CTransferScope&) = delete;

  // The DTM saves nothing from here to the end of the scope, whichever way it ends.
  void DelaySaves() {
    if (m_bDelaying) return;
    m_pHandler->DelaySave(TRUE);
    m_bDelaying = true;
  }

 private:
  CqxFDT_ParameterHandlerImpl* m_pHandler;
  bool m_bOutermost;
  bool m_bDelaying = false;
};

template <class T>
bool CqxFDT_ParameterHandlerImpl<T>::LastAnswerSucceeded() {
  std::lock_guard<std::mutex> lock(m_lockDevPar);
  return m_bLastDevParSuccess;
}

template <class T>
bool CqxFDT_ParameterHandlerImpl<T>::IsOwnerOnline(IqxFdtBaseDTM* pBaseDTM) {
  EqxFdtDtmState eState = dsNOTHING;
  HRESULT hRes = pBaseDTM->GetDTMState(&eState);
  return SUCCEEDED(hRes) && eState == dsONLINE;
}

// The ids a parameter stands for in a transfer, from the hex text of
// GetContainedParameters: 8 digits an id, a shorter rest ignored.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetContainedIds(DWORD dwParID, BYTE byRead, std::vector<DWORD>* pvecIds) {
  pvecIds->clear();
  CComBSTR bsContained;
  HRESULT hRes = GetContainedParameters(dwParID, byRead, &bsContained);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  const UINT nCount = bsContained.Length() / 8;
  if (nCount == 0) return S_OK;
  CComBSTR bsWhole(static_cast<int>(nCount * 8), bsContained.m_str);
  std::vector<BYTE> bytes(nCount * 4);
  LONG lBytes = BSTRToBytes(bsWhole, bytes.data(), static_cast<DWORD>(bytes.size()));
  QXFDT_CHECK(lBytes == static_cast<LONG>(bytes.size()), E_UNEXPECTED);
  for (UINT i = 0; i < nCount; ++i) {
    const BYTE* p = &bytes[i * 4];
    pvecIds->push_back(static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 |
                       static_cast<DWORD>(p[2]) << 8 | static_cast<DWORD>(p[3]));
  }
  return S_OK;
}

// What a transfer the frame asks for needs before it starts: the owner's
// DTM, no cancel pending and the DTM online. The progress starts afresh.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CheckTransferStart(CComPtr<IqxFdtBaseDTM>& spBaseDTM) {
  m_lProgressThreshold = 0;
  spBaseDTM = QueryOwner<IqxFdtBaseDTM>();
  QXFDT_CHECK(spBaseDTM != 0, E_NOINTERFACE);
  QXFDT_CHECK(!m_bCancelRequest, E_ABORT);
  QXFDT_CHECK(IsOwnerOnline(spBaseDTM), E_FAIL);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::UploadDeviceParameter(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::UploadDeviceParameter()");
  QXFDT_CHECK(pvbSuccess != 0, E_INVALIDARG);
  *pvbSuccess = VARIANT_FALSE;
  CTransferScope scope(this);
  CComPtr<IqxFdtBaseDTM> spBaseDTM;
  HRESULT hRes = CheckTransferStart(spBaseDTM);
  if (FAILED(hRes)) return hRes;
  CComPtr<IqxFdtDtmEvents> spDtmEvents;
  spBaseDTM.QueryInterface(&spDtmEvents);
  QXFDT_CHECK(spDtmEvents != 0, E_NOINTERFACE);

  // The DTM's own upload request for this invoke id does the upload.
  CComVariant vInvokeId;
  vInvokeId.vt = VT_BSTR;
  vInvokeId.bstrVal = SysAllocStringLen(bsInvokeId, SysStringLen(bsInvokeId));
  hRes = spDtmEvents->DtmMessage(CComVariant(static_cast<LONG>(PH_DTMMSG_UPLOAD), VT_I4), vInvokeId);
  QXFDT_ASSERT(SUCCEEDED(hRes));

  m_bRelationCheckActive = true;
  HRESULT hResCheck = RelationCheckForAllParams();
  QXFDT_ASSERT(SUCCEEDED(hResCheck));
  m_bRelationCheckActive = false;

  *pvbSuccess = SUCCEEDED(hRes) ? VARIANT_TRUE : VARIANT_FALSE;
  SetDataSetState(3);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::DownloadDeviceParameter(LONG /*lReserved*/, VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::DownloadDeviceParameter()");
  QXFDT_CHECK(pvbSuccess != 0, E_INVALIDARG);
  *pvbSuccess = VARIANT_FALSE;
  CTransferScope scope(this);
  CComPtr<IqxFdtBaseDTM> spBaseDTM;
  HRESULT hRes = CheckTransferStart(spBaseDTM);
  if (FAILED(hRes)) return hRes;

  VARIANT_BOOL vbResult = VARIANT_FALSE;
  if (QueryOwner<IqxFdtParameterLists>()) {
    CComVariant vList;
    hRes = GetDownloadParamList(&vList);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    scope.DelaySaves();
    hRes = DownloadParamList(vList, &vbResult);
    // A component that cannot transfer the list leaves it to the parameters one by one.
    if (vbResult == VARIANT_FALSE) hRes = DownloadAllParameters(&vbResult);
  } else {
    scope.DelaySaves();
    hRes = DownloadAllParameters(&vbResult);
  }
  *pvbSuccess = vbResult;
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  ShowProgressPercentValue(0, 100, CComBSTR(L""));
  SetDataSetState(3);
  return S_OK;
}

// The start of a pass over the whole table: the owner's DTM, the count and
// the progress text; the DTM's saves wait for the end of the scope.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::BeginTransferPass(CTransferScope& scope, LPCWSTR pszText,
                                                          STransferPass* pPass) {
  pPass->spBaseDTM = QueryOwner<IqxFdtBaseDTM>();
  QXFDT_CHECK(pPass->spBaseDTM != 0, E_NOINTERFACE);
  HRESULT hRes = Count(&pPass->lCount);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  pPass->bsText = pszText;
  scope.DelaySaves();
  return hRes;
}

template <class T>
template <class U>
HRESULT CqxFDT_ParameterHandlerImpl<T>::UploadAllParameters(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::UploadAllParameters()");
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  CTransferScope scope(this);
  STransferPass pass;
  HRESULT hRes = BeginTransferPass(scope, L"Upload", &pass);
  if (FAILED(hRes)) return hRes;
  std::vector<DWORD> vecUploaded;
  for (LONG i = 0; i < pass.lCount; ++i) {
    hRes = UploadParameterAt(i, &pass, &vecUploaded);
    if (FAILED(hRes)) return hRes;
  }
  hRes = ApplyUploadedParameters(vecUploaded);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  *pvbResult = pass.bError ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

// One parameter of a whole-table upload: read from the device when it takes
// part, and kept for applying once all are read. A failure ends the upload.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::UploadParameterAt(LONG lIndex, STransferPass* pPass,
                                                          std::vector<DWORD>* pvecUploaded) {
  QXFDT_CHECK(!m_bCancelRequest, E_ABORT);
  ParInfo sInfo;
  HRESULT hRes = Item(lIndex, &sInfo);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  if (qxfdt_detail::IsTransferable(sInfo, PS_READ)) {
    QXFDT_CHECK(IsOwnerOnline(pPass->spBaseDTM), E_FAIL);
    VARIANT_BOOL vbRead = VARIANT_FALSE;
    hRes = BlockingReadDeviceParameter(CComVariant(sInfo.m_dwParID, VT_UI4), &vbRead);
    if (SUCCEEDED(hRes) && vbRead != VARIANT_FALSE && LastAnswerSucceeded()) {
      pvecUploaded->push_back(sInfo.m_dwParID);
    } else {
      pPass->bError = true;
      if (ReportTransferError(sInfo, 1001, 1002) == qxfdt_detail::kUserAnswerYes) return E_FAIL;
    }
  }
  ShowProgressPercentValue(lIndex, pPass->lCount, pPass->bsText);
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::DownloadAllParameters(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::DownloadAllParameters()");
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  CTransferScope scope(this);
  STransferPass pass;
  HRESULT hRes = BeginTransferPass(scope, L"Download", &pass);
  if (FAILED(hRes)) return hRes;
  for (LONG i = 0; i < pass.lCount; ++i)
    if (!DownloadParameterAt(i, &pass, &hRes)) return hRes;
  // The last parameter's failed write, taken past the user's question, fails the download.
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  *pvbResult = pass.bError ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

// One parameter of a whole-table download: the values it stands for go to
// the cache and to the device, and lose their changed bit once written.
// False when the download ends with *phRes; either way *phRes is the result
// of the parameter's last call.
template <class T>
bool CqxFDT_ParameterHandlerImpl<T>::DownloadParameterAt(LONG lIndex, STransferPass* pPass, HRESULT* phRes) {
  HRESULT& hRes = *phRes;
  if (!QXFDT_ASSERT(!m_bCancelRequest)) return StopDownload(pPass->lCount, E_ABORT, phRes);
  ParInfo sInfo;
  hRes = Item(lIndex, &sInfo);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return false;
  if (!qxfdt_detail::IsTransferable(sInfo, PS_WRITE)) {
    ShowProgressPercentValue(lIndex, pPass->lCount, pPass->bsText);
    return true;
  }
  if (!QXFDT_ASSERT(IsOwnerOnline(pPass->spBaseDTM))) return StopDownload(pPass->lCount, E_FAIL, phRes);
  std::vector<DWORD> vecContained;
  hRes = GetContainedIds(sInfo.m_dwParID, FALSE, &vecContained);
  if (FAILED(hRes)) return false;
  if (!QXFDT_ASSERT(!vecContained.empty())) return true;
  // The value that goes to the device is what the cache holds afterwards.
  hRes = CopyValuesToCache(vecContained);
  if (FAILED(hRes)) return false;
  VARIANT_BOOL vbWritten = VARIANT_FALSE;
  hRes = BlockingWriteDeviceParameter(CComVariant(sInfo.m_dwParID, VT_UI4), sInfo.m_vValue, &vbWritten);
  if (SUCCEEDED(hRes) && vbWritten != VARIANT_FALSE && LastAnswerSucceeded()) {
    hRes = ClearChangedBits(vecContained);
    if (FAILED(hRes)) return false;
    ShowProgressPercentValue(lIndex, pPass->lCount, pPass->bsText);
    return true;
  }
  pPass->bError = true;
  return ReportTransferError(sInfo, 1003, 1004) != qxfdt_detail::kUserAnswerYes;
}

// Ends a download that is stopped from outside (a cancel, the DTM gone
// offline) with the result; its progress is hidden first.
template <class T>
bool CqxFDT_ParameterHandlerImpl<T>::StopDownload(LONG lCount, HRESULT hResult, HRESULT* phRes) {
  ShowProgressPercentValue(0, lCount, CComBSTR(L""));
  *phRes = hResult;
  return false;
}

// Calls fn(id, record) for the record of each id; the first failure ends the
// walk with its assertion line.
template <class T>
template <class TFunction>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ForEachRecord(const std::vector<DWORD>& vecIds, TFunction&& fn) {
  for (DWORD dwParID : vecIds) {
    ParInfo sInfo;
    HRESULT hRes = GetItemById(dwParID, &sInfo);
    if (SUCCEEDED(hRes)) hRes = fn(dwParID, sInfo);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  }
  return S_OK;
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::CopyValuesToCache(const std::vector<DWORD>& vecIds) {
  return ForEachRecord(vecIds, [this](DWORD dwParID, ParInfo& sInfo) {
    HRESULT hRes = VariantCopy(&sInfo.m_vCacheValue, &sInfo.m_vValue);
    return SUCCEEDED(hRes) ? SetParamAttributes(dwParID, PARATTR_CACHEVALUE, sInfo) : hRes;
  });
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ClearChangedBits(const std::vector<DWORD>& vecIds) {
  return ForEachRecord(vecIds, [this](DWORD dwParID, const ParInfo& sInfo) {
    return SetParameterStatus(dwParID, sInfo.m_dwStatus & ~PS_CHANGED);
  });
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetUploadParamList(VARIANT* pvListId) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetUploadParamList()");
  return BuildTransferList(L"UploadList", PS_READ, pvListId);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::GetDownloadParamList(VARIANT* pvListId) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::GetDownloadParamList()");
  return BuildTransferList(L"DownloadList", PS_WRITE, pvListId);
}

// The list component's list of that name; made of the transferable parameters
// when the component does not have it yet.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::BuildTransferList(LPCWSTR pszListName, DWORD dwDirectionBit,
                                                          VARIANT* pvListId) {
  QXFDT_CHECK(pvListId != 0, E_INVALIDARG);
  CComPtr<IqxFdtParameterLists> spParamList = QueryOwner<IqxFdtParameterLists>();
  QXFDT_CHECK(spParamList != 0, E_NOINTERFACE);
  CComVariant vListName(pszListName);
  VARIANT_BOOL vbKnown = VARIANT_FALSE;
  VARIANT_BOOL vbFilled = VARIANT_FALSE;
  HRESULT hRes = spParamList->GetParamList(vListName, &vbKnown, &vbFilled);
  if (!(SUCCEEDED(hRes) && vbKnown != VARIANT_FALSE && vbFilled != VARIANT_FALSE)) {
    VARIANT_BOOL vbCreated = VARIANT_FALSE;
    hRes = spParamList->CreateParamList(vListName, CComVariant(), CComVariant(), CComVariant(), &vbCreated);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    QXFDT_CHECK(vbCreated != VARIANT_FALSE, E_FAIL);
    LONG lCount = 0;
    hRes = Count(&lCount);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    for (LONG i = 0; i < lCount; ++i) {
      ParInfo sInfo;
      hRes = Item(i, &sInfo);
      if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
      if (!qxfdt_detail::IsTransferable(sInfo, dwDirectionBit)) continue;
      CComVariant vParID;
      hRes = DWordToVariantArray(sInfo.m_dwParID, &vParID);
      VARIANT_BOOL vbAdded = VARIANT_FALSE;
      if (SUCCEEDED(hRes)) hRes = spParamList->AddParamToList(vListName, vParID, &vbAdded);
      if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
      QXFDT_CHECK(vbAdded != VARIANT_FALSE, E_FAIL);
    }
  }
  VariantInit(pvListId);
  return vListName.Detach(pvListId);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::UploadParamList(VARIANT vListId, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::UploadParamList()");
  return TransferParamList(vListId, true, pvbResult);
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::DownloadParamList(VARIANT vListId, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::DownloadParamList()");
  return TransferParamList(vListId, false, pvbResult);
}

// The list goes to the transfer component as a whole, with the list's access
// actions before it and after it.
template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::TransferParamList(VARIANT vListId, bool bUpload, VARIANT_BOOL* pvbResult) {
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  CComPtr<IqxFdtParamTransfer> spTrans = QueryOwner<IqxFdtParamTransfer>();
  QXFDT_CHECK(spTrans != 0, E_NOINTERFACE);
  const DWORD dwAccess = bUpload ? CAA_READ : (CAA_WRITE | CAA_READWRITE);
  HRESULT hResAction = InvokeCondAccActionMethodForParamList(vListId, dwAccess | CAA_BEFORE);
  QXFDT_ASSERT(SUCCEEDED(hResAction));
  VARIANT_BOOL vbResult = VARIANT_FALSE;
  HRESULT hRes = bUpload ? spTrans->UploadParamList(vListId, VARIANT_TRUE, &vbResult)
                         : spTrans->DownloadParamList(vListId, VARIANT_TRUE, &vbResult);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  hResAction = InvokeCondAccActionMethodForParamList(
      vListId, dwAccess | (vbResult != VARIANT_FALSE ? CAA_AFTER_SUCCESS : CAA_AFTER_FAILURE));
  QXFDT_ASSERT(SUCCEEDED(hResAction));
  *pvbResult = vbResult;
  return hRes;
}

template <class T>
template <class U>
HRESULT CqxFDT_ParameterHandlerImpl<T>::ApplyUploadedParameters(const std::vector<DWORD>& vecUploaded) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ApplyUploadedParameters()");
  if (vecUploaded.empty()) return S_OK;
  const LONG lTotal = static_cast<LONG>(vecUploaded.size());
  CComBSTR bsUpload(L"Upload");
  for (LONG k = 0; k < lTotal; ++k) {
    std::vector<DWORD> vecContained;
    HRESULT hRes = GetContainedIds(vecUploaded[static_cast<size_t>(k)], TRUE, &vecContained);
    if (FAILED(hRes)) return hRes;
    const size_t nCount = vecContained.size();
    if (!QXFDT_ASSERT(nCount > 0)) continue;
    for (DWORD dwContained : vecContained) {
      ParInfo sContained;
      hRes = GetItemById(dwContained, &sContained);
      if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
      CComVariant vParID(dwContained, VT_UI4);
      VARIANT_BOOL vbStored = VARIANT_FALSE;
      hRes = SetValidateParameter(vParID, sContained.m_vCacheValue, &vbStored);
      QXFDT_CHECK(VARIANT_TRUE == vbStored, E_FAIL);
      if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
      // Validation may have changed the flags since the record was read.
      DWORD dwStatus = sContained.m_dwStatus;
      CComVariant vStatus;
      HRESULT hResStatus = GetParameterAttribute(vParID, CComVariant(static_cast<LONG>(PARATTR_STATUS), VT_I4), &vStatus);
      if (QXFDT_ASSERT(SUCCEEDED(hResStatus)) && SUCCEEDED(vStatus.ChangeType(VT_UI4))) dwStatus = vStatus.ulVal;
      hRes = SetParameterStatus(dwContained, dwStatus & ~PS_CHANGED);
      if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    }
    ShowProgressPercentValue(k, lTotal, bsUpload);
  }
  return S_OK;
}

// Reports a parameter that failed to transfer and asks whether to stop:
// Yes (6) stops; without anyone to ask the transfer goes on (No, 7).
template <class T>
int CqxFDT_ParameterHandlerImpl<T>::ReportTransferError(ParInfo sParInfo, int nTextId, int nCaptionId) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ReportTransferError()");
  CComBSTR bsError;
  {
    std::lock_guard<std::mutex> lock(m_lockDevPar);
    bsError = m_bsLastDevParError;
  }
  if (bsError.Length() > 0) {
    const std::string text = qxfdt_detail::Narrow(sParInfo.m_bsName) + ": " + qxfdt_detail::Narrow(bsError);
    ReportError(text.c_str());
  }
  CComPtr<IqxFdtActiveXContainer> spContainer = QueryOwner<IqxFdtActiveXContainer>();
  if (!spContainer) return qxfdt_detail::kUserAnswerNo;
  IUnknown* pOwner = Owner()->GetControllingUnknown();
  CComBSTR bsText;
  CComBSTR bsCaption;
  HRESULT hRes = TranslateParamHandlerMessage(pOwner, nTextId, &bsText);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  hRes = TranslateParamHandlerMessage(pOwner, nCaptionId, &bsCaption);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  int nAnswer = qxfdt_detail::kUserAnswerNo;
  hRes = spContainer->UserMessage(bsText, bsCaption, CComVariant(qxfdt_detail::kUserMessageYesNoError, VT_I4),
                                  &nAnswer);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return qxfdt_detail::kUserAnswerNo;
  return nAnswer;
}
