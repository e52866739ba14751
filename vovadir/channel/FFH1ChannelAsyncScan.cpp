// The frame's asynchronous scan: accepted at once, run on the worker as
// channel message 1039, answered through the container's scan events with
// a provisional document for each device identified, then a final one (or
// one error document). The frame may cancel a scan by its invoke id.
//
// The scan works on a copy of the live list taken under its lock, so that
// neither the identify thread nor the controls wait for its FMS traffic or
// its calls to the frame.
#include <memory>

#include "FFH1Channel.h"
#include "FFH1ScanData.h"
#include "FdtTopologyScanRequestData.h"
#include "kernel/threads.h"
#include "oleaut/oleauto.h"

namespace {

const wchar_t kScanProgress[] = L"scan...";

bool ScanStatePermitted(EqxFdtDtmState eState) {
  return eState == dsCOMMUNICATIONSET || eState == dsGOINGONLINE || eState == dsONLINE;
}

// The two texts of the channel message: invoke id, then the request.
HRESULT UnpackScanMessage(const VARIANT& vData, CComBSTR& bsInvokeId, CComBSTR& bsRequest) {
  if (vData.vt != (VT_ARRAY | VT_VARIANT) || !vData.parray) return E_INVALIDARG;
  if (SafeArrayGetDim(vData.parray) != 1) return E_INVALIDARG;
  LONG lLower = 0, lUpper = -1;
  if (FAILED(SafeArrayGetLBound(vData.parray, 1, &lLower)) || FAILED(SafeArrayGetUBound(vData.parray, 1, &lUpper)))
    return E_INVALIDARG;
  if (lUpper - lLower + 1 < 2) return E_INVALIDARG;
  CComBSTR* const pOut[2] = {std::addressof(bsInvokeId), std::addressof(bsRequest)};
  for (LONG i = 0; i < 2; ++i) {
    CComVariant vItem;
    LONG lIndex = lLower + i;
    HRESULT hRes = SafeArrayGetElement(vData.parray, &lIndex, &vItem);
    if (FAILED(hRes)) return hRes;
    if (vItem.vt != VT_BSTR || !vItem.bstrVal) return E_INVALIDARG;
    *pOut[i] = vItem.bstrVal;
  }
  return S_OK;
}

HRESULT SendScanDocument(IDtmScanEvents* pEvents, BSTR bsInvokeId, FFH1ScanData& data) {
  CComBSTR bsDocument;
  HRESULT hRes = data.Export(&bsDocument);
  if (FAILED(hRes)) return hRes;
  return pEvents->OnScanResponse(bsInvokeId, bsDocument);
}

}  // namespace

STDMETHODIMP CFFH1Channel::AsyncScanRequest(BSTR invokeId, BSTR scanRequest, VARIANT_BOOL* result) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::AsyncScanRequest");
  QXFDT_CHECK(0 != result, E_INVALIDARG);
  *result = VARIANT_FALSE;
  QXFDT_CHECK(0 != invokeId, S_FALSE);
  EqxFdtDtmState eState = dsNOTHING;
  if (!GetChildDtmState(&eState)) return S_FALSE;
  QXFDT_CHECK(ScanStatePermitted(eState), S_FALSE);
  {
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    HRESULT hRes = LoadXMLDocument(scanRequest, &spDoc, &vbLoaded);
    if (FAILED(hRes) || vbLoaded == VARIANT_FALSE || !spDoc) return S_FALSE;
  }
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  QXFDT_CHECK(0 != psa, S_FALSE);
  CComVariant vData;
  vData.vt = VT_ARRAY | VT_VARIANT;
  vData.parray = psa;
  BSTR texts[2] = {invokeId, scanRequest};
  for (LONG i = 0; i < 2; ++i) {
    CComVariant vItem(texts[i]);
    if (vItem.vt != VT_BSTR || FAILED(SafeArrayPutElement(psa, &i, &vItem))) return S_FALSE;
  }
  const unsigned nTask = m_ScanTasks.Add(invokeId);
  // Without a worker to take it the scan would never run nor end its task.
  if (FAILED(PostChannelMessage(CComVariant(static_cast<ULONG>(QXFDT_CHMSG_ASYNC_SCAN), VT_UI4), vData))) {
    m_ScanTasks.RemoveNumber(nTask);
    return S_FALSE;
  }
  *result = VARIANT_TRUE;
  return S_OK;
}

STDMETHODIMP CFFH1Channel::CancelScan(BSTR invokeId, VARIANT_BOOL* result) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::CancelScan");
  QXFDT_CHECK(0 != result, E_INVALIDARG);
  *result = VARIANT_FALSE;
  QXFDT_CHECK(0 != invokeId, S_FALSE);
  EqxFdtDtmState eState = dsNOTHING;
  if (!GetChildDtmState(&eState)) return S_FALSE;
  QXFDT_CHECK(ScanStatePermitted(eState), S_FALSE);
  if (!m_ScanTasks.Cancel(invokeId)) return S_FALSE;
  *result = VARIANT_TRUE;
  return S_OK;
}

// Channel message 1039, on the worker.
HRESULT CFFH1Channel::AsyncScan(VARIANT vData) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::AsyncScan");
  CComBSTR bsInvokeId, bsRequest;
  HRESULT hRes = UnpackScanMessage(vData, bsInvokeId, bsRequest);
  if (FAILED(hRes)) return hRes;
  // The task ends with this message, whatever happens below.
  struct STaskEnd {
    CFFH1ScanTasks& tasks;
    BSTR bsId;
    ~STaskEnd() { tasks.Remove(bsId); }
  } taskEnd{m_ScanTasks, bsInvokeId};
  CComPtr<IFdtContainer> spContainer;
  hRes = GetContainerForCurrentThread(&spContainer);
  if (FAILED(hRes)) return hRes;
  CComPtr<IDtmScanEvents> spEvents;
  if (spContainer) spContainer->QueryInterface(__uuidof(IDtmScanEvents), reinterpret_cast<void**>(&spEvents));
  if (!spEvents) return E_NOINTERFACE;
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  hRes = LoadXMLDocument(bsRequest, &spDoc, &vbLoaded);
  if (FAILED(hRes)) return hRes;
  if (vbLoaded == VARIANT_FALSE || !spDoc) return E_FAIL;
  SqxFdtScanRequest request;
  hRes = request.Init(spDoc);
  bool bReported = false;
  if (SUCCEEDED(hRes)) hRes = PerformAsyncScan(request, bsInvokeId, &bReported);
  if (SUCCEEDED(hRes) || bReported) return hRes;
  FFH1ScanData error;
  error.m_dwResultState = 3;
  if (request.m_bValidBusAddressRanges && request.m_sBusAddressRanges.m_bsBusCategory)
    error.m_bsBusCategory = request.m_sBusAddressRanges.m_bsBusCategory;
  else if (request.m_bValidScanMode && request.m_sScanMode.m_bsBusCategory)
    error.m_bsBusCategory = request.m_sScanMode.m_bsBusCategory;
  else
    error.m_bsBusCategory = L"{" QXFDT_PROTOCOL_FF_H1_TEXT L"}";
  return SendScanDocument(spEvents, bsInvokeId, error);
}

// Every live device is read, whatever ranges the request names. *pbReported
// tells whether the final document went to the frame (then its answer is
// the result); a failure before that leaves the error document to the caller.
HRESULT CFFH1Channel::PerformAsyncScan(SqxFdtScanRequest& /*request*/, BSTR bsInvokeId, bool* pbReported) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::PerformAsyncScan");
  *pbReported = false;
  CComPtr<IFdtContainer> spContainer;
  HRESULT hRes = GetContainerForCurrentThread(&spContainer);
  if (FAILED(hRes)) return hRes;
  CComPtr<IDtmScanEvents> spEvents;
  if (spContainer) spContainer->QueryInterface(__uuidof(IDtmScanEvents), reinterpret_cast<void**>(&spEvents));
  if (!spEvents) return E_NOINTERFACE;
  FFH1ScanData data;
  data.m_bsBusCategory = QXFDT_PROTOCOL_FF_H1_TEXT;
  data.m_dwResultState = srsPROVISIONAL;
  CComBSTR bsText(kScanProgress);
  if (m_ScanTasks.IsCancelled(bsInvokeId)) return S_OK;
  // A lost interface has no live list to offer.
  if (m_eChannelState == CS_ABORTED || !m_Interface.IsOpen()) return E_UNEXPECTED;
  WaitForQuietLiveList(bsText);
  const std::vector<SSlaveProp> live = m_Interface.SnapshotLiveList();
  const size_t n = live.size();
  for (size_t i = 0; i < n; ++i) {
    ShowProgress(bsText, static_cast<DWORD>(100 * i / n), true);
    std::unique_ptr<FFH1ScanIdentification> spEntry(new (std::nothrow) FFH1ScanIdentification);
    if (!spEntry) return E_OUTOFMEMORY;
    if (!m_Interface.ReadDeviceVfds(&live[i], spEntry.get())) continue;
    data.m_vEntries.push_back(std::move(spEntry));
    if (m_ScanTasks.IsCancelled(bsInvokeId)) return S_OK;
    SendScanDocument(spEvents, bsInvokeId, data);
  }
  ShowProgress(bsText, 100, false);
  if (m_eChannelState == CS_ABORTED || !m_Interface.IsOpen()) return E_UNEXPECTED;
  data.m_dwResultState = srsFINAL;
  if (m_ScanTasks.IsCancelled(bsInvokeId)) return S_OK;
  *pbReported = true;
  return SendScanDocument(spEvents, bsInvokeId, data);
}
