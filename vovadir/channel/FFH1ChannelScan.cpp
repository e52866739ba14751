// The topology scan: once the live list has been calm for a while, every
// VFD of every live station is opened and its resource block read; the
// answer is a TopologyScan document from the module's templates. The live
// list is copied under its lock and the lock let go before any traffic, so
// that the identify thread and the frame's device list are never held up.
#include <string>

#include "FFH1Channel.h"
#include "FdtTopologyScanRequestData.h"
#include "kernel/threads.h"
#include "qxFDT_Resources.h"

namespace {

HINSTANCE ResourceModule() {
  if (ATL::_pAtlModule && ATL::_pAtlModule->GetResourceInstance()) return ATL::_pAtlModule->GetResourceInstance();
  return GetModuleHandleW(nullptr);
}

}  // namespace

HRESULT CFFH1Channel::ScanRequest(BSTR invokeId, VARIANT_BOOL* result) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ScanRequest");
  if (!result) return E_INVALIDARG;
  *result = VARIANT_FALSE;
  QXFDT_CHECK(invokeId, S_FALSE);
  CComPtr<IqxFdtBaseDTM> spBaseDtm = DtmInterface<IqxFdtBaseDTM>();
  QXFDT_CHECK(spBaseDtm, S_FALSE);
  EqxFdtDtmState eState = dsNOTHING;
  spBaseDtm->GetDTMState(&eState);
  QXFDT_CHECK(eState == dsCOMMUNICATIONSET || eState == dsGOINGONLINE || eState == dsONLINE, S_FALSE);
  UUID uuid;
  QXFDT_CHECK(SysStringLen(invokeId) == 36 && BSTRToUuid(invokeId, &uuid) == 0, S_FALSE);
  QXFDT_CHECK(StartRequestHandler() == S_OK, S_FALSE);
  baseRequestInfo* pRequest = CreateScanRequestInfo(invokeId);
  QXFDT_CHECK(pRequest, S_FALSE);
  if (FAILED(ExecuteRequest(reqSCAN, pRequest))) {
    FreeRequest(pRequest);
    return S_FALSE;
  }
  *result = VARIANT_TRUE;
  return S_OK;
}

HRESULT CFFH1Channel::ExecuteScan(UINT nKind, baseRequestInfo* pRequestInfo, BSTR* pbsDocument) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteScan");
  if (nKind != reqSCAN || !pRequestInfo || !pbsDocument) return E_INVALIDARG;
  if (m_eChannelState == CS_ABORTED) return E_UNEXPECTED;
  CComBSTR bsDocTemplate, bsDeviceTemplate;
  if (FAILED(GetHtmlResource(2015, &bsDocTemplate, ResourceModule()))) return E_FAIL;
  if (FAILED(GetHtmlResource(2016, &bsDeviceTemplate, ResourceModule()))) return E_FAIL;
  CComBSTR bsText(L"scan...");
  ShowProgress(bsText, 0, true);
  WaitForQuietLiveList(bsText);
  const std::vector<SSlaveProp> live = m_Interface.SnapshotLiveList();
  const size_t n = live.size();
  const std::wstring devices = m_Interface.ScanDevices(
      live, bsDeviceTemplate, [&](size_t i) { ShowProgress(bsText, static_cast<DWORD>(100 * i / n), true); });
  ShowProgress(bsText, 100, true);
  HRESULT hRes = FormatTopologyScanDocument(bsDocTemplate, CComBSTR(devices.c_str()), pbsDocument);
  ShowProgress(bsText, 100, false);
  return FAILED(hRes) ? hRes : S_OK;
}

void CFFH1Channel::WaitForQuietLiveList(BSTR bsProgressText) {
  const SFFH1Timings& timings = m_Interface.m_Timings;
  while (!m_Interface.IsLiveListQuiet(timings.dwQuietTime)) {
    ShowProgress(bsProgressText, 0, true);
    Sleep(timings.dwQuietPoll);
  }
}
