// The diagnosis calls of the frame: IDtmDiagnosis (verification of the data
// set, comparison with another DTM instance the frame's topology hands out)
// and IDtmOnlineDiagnosis (comparison with the device and the device status,
// each going online on demand). The checks themselves are the parameter
// handler's. Part of CqxFDT_BaseDTMImpl; included by qxFDT_BaseDTMImpl.h.
#pragma once

#include <string>

// What a DTM object may offer to read one parameter from its device: the
// parameter id (VT_UI4) and the value read.
struct IqxFdtDeviceParameterRead : public IUnknown {
  STDMETHOD(ReadDeviceParameter)(VARIANT vParID, VARIANT* pvValue) = 0;
};
QX_DECLARE_UUID(IqxFdtDeviceParameterRead, "5C9064AE-C854-4FD0-9BBE-4FC5E1CCD653");

// Toolkit message of a verification that found an invalid parameter.
#define QXFDT_TKMSG_INVALID_PARAMETERS 2002u

// The device status words, by their flag.
#define QXFDT_STATUS_OK 0
#define QXFDT_STATUS_ERROR 2

namespace qxfdt_detail {

inline LPCWSTR DeviceStatusText(LONG lStatusFlag) {
  static const LPCWSTR kWords[] = {L"ok", L"warning", L"error", L"invalid"};
  return lStatusFlag >= 0 && lStatusFlag < 4 ? kWords[lStatusFlag] : nullptr;
}

inline std::wstring OnlineCompareDocument(const std::wstring& fragment) {
  return L"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMOnlineCompareSchema.xml\" "
         L"\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t" +
         fragment + L" </FDT> ";
}

inline std::wstring DeviceStatusDocument(LPCWSTR pszStatus) {
  return std::wstring(
             L"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMDeviceStatusSchema.xml\" "
             L"\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<DtmDeviceStatus fdt:statusFlag=\"") +
         pszStatus + L"\"/> </FDT> ";
}

inline HRESULT CopyText(const std::wstring& text, BSTR* pbsResult) {
  *pbsResult = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *pbsResult ? S_OK : E_OUTOFMEMORY;
}

inline bool IsEmptyVariant(const VARIANT& v) { return v.vt == VT_EMPTY || v.vt == VT_NULL; }

}  // namespace qxfdt_detail

// The entry tests of the offline calls after their out value is preset:
// a configured or communicating state, and for most a writing user.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CheckDiagnosisEntry(bool bUserLevel) {
  QXFDT_CHECK(m_eDtmState == dsCONFIGURED || m_eDtmState == dsGOINGOFFLINE || m_eDtmState == dsONLINE ||
                  m_eDtmState == dsGOINGONLINE || m_eDtmState == dsCOMMUNICATIONSET,
              S_FALSE);
  if (bUserLevel) QXFDT_CHECK(m_dwUserLevel > FUR_OBSERVER, S_FALSE);
  return S_OK;
}

// The entry tests of the online calls, then online on demand: S_OK with the
// state the waits ended in, S_FALSE for a refusal.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::EnterOnlineDiagnosis(EqxFdtDtmState* peSettled) {
  QXFDT_CHECK(m_dwUserLevel > FUR_OBSERVER, S_FALSE);
  const EqxFdtDtmState eDtmState = m_eDtmState;
  QXFDT_CHECK(dsONLINE == eDtmState || dsGOINGONLINE == eDtmState || dsCOMMUNICATIONSET == eDtmState, S_FALSE);
  HRESULT hRes = GoOnlineAndSettle(peSettled);
  QXFDT_CHECK(S_OK == hRes, S_FALSE);
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
CComPtr<IFdtTopology> CqxFDT_BaseDTMImpl<T, pclsid, TThread>::FrameTopology() {
  CComBSTR bsSystemTag;
  CComQIPtr<IFdtTopology> spTopology(FrameContainer(bsSystemTag));
  return CComPtr<IFdtTopology>(spTopology);
}

// ---- IDtmDiagnosis ----------------------------------------------------------------

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Verify(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::Verify()");
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  HRESULT hRes = CheckDiagnosisEntry(false);
  if (S_OK != hRes) return hRes;
  return DtmDiagnosisVerify(pvbResult);
}

// Every parameter's current value is validated; the first invalid one is
// reported to the frame, the others make no further report.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::DtmDiagnosisVerify(VARIANT_BOOL* pvbResult) {
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  LONG lCount = 0;
  HRESULT hRes = this->Count(&lCount);
  QXFDT_CHECK_HR(hRes);
  bool bValid = true;
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    hRes = this->Item(i, &sInfo);
    QXFDT_CHECK_HR(hRes);
    LONG lStatus = 0;
    hRes = Handler::ValidateValue(CComVariant(sInfo.m_dwParID, VT_UI4), sInfo.m_vValue, &lStatus);
    QXFDT_CHECK_HR(hRes);
    if ((lStatus & PS_INVALID) == 0 || !bValid) continue;
    bValid = false;
    CComBSTR bsMessage;
    TranslateBaseDtmMessage(QXFDT_TKMSG_INVALID_PARAMETERS, &bsMessage);
    // A translated text is never a format.
    ReportErrorText(qx::WideToUtf8(std::wstring_view(bsMessage.m_str ? bsMessage.m_str : L"", bsMessage.Length())));
  }
  *pvbResult = bValid ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::InitCompare(BSTR bsSystemTag, VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::InitCompare()");
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  HRESULT hRes = CheckDiagnosisEntry(true);
  if (S_OK != hRes) return hRes;
  if (m_bCompareActive) return S_OK;
  CComPtr<IFdtTopology> spTopology = FrameTopology();
  QXFDT_CHECK(spTopology != 0, E_POINTER);
  CComPtr<IUnknown> spCompareDtm;
  hRes = spTopology->GetDtmForSystemTag(bsSystemTag, &spCompareDtm);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(spCompareDtm != 0, S_OK);
  m_bsCompareSystemTag = bsSystemTag;
  CComQIPtr<IqxFdtParameterInfo> spParamInfo(spCompareDtm);
  if (spParamInfo) {
    m_spCompareDtmParamInfo = spParamInfo;
    m_bCompareActive = true;
    *pvbResult = VARIANT_TRUE;
    return S_OK;
  }
  VARIANT_BOOL vbReleased = VARIANT_FALSE;
  hRes = spTopology->ReleaseDtmForSystemTag(bsSystemTag, &vbReleased);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

// The busy mark is cleared on every way out, so a comparison that ended
// early can still be released and a new one opened.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Compare(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::Compare()");
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  HRESULT hRes = CheckDiagnosisEntry(true);
  if (S_OK != hRes) return hRes;
  if (!m_bCompareActive) return S_OK;
  QXFDT_CHECK(m_spCompareDtmParamInfo != 0, E_POINTER);
  m_bCompareBusy = true;
  hRes = CompareWithOtherDtm(pvbResult);
  m_bCompareBusy = false;
  return hRes;
}

// Equal when both have the same count, the same ids in the same order and
// equal values.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CompareWithOtherDtm(VARIANT_BOOL* pvbEqual) {
  CComVariant vOtherCount;
  HRESULT hRes = m_spCompareDtmParamInfo->GetParameterCount(&vOtherCount);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(VT_UI4 == vOtherCount.vt, DISP_E_TYPEMISMATCH);
  LONG lCount = 0;
  hRes = this->Count(&lCount);
  QXFDT_CHECK_HR(hRes);
  if (lCount < 0 || vOtherCount.ulVal != static_cast<ULONG>(lCount)) return S_OK;
  for (LONG i = 0; i < lCount; ++i) {
    CComVariant vOtherId;
    hRes = m_spCompareDtmParamInfo->GetParameterIdByIndex(CComVariant(static_cast<ULONG>(i), VT_UI4), &vOtherId);
    QXFDT_CHECK_HR(hRes);
    QXFDT_CHECK(VT_UI4 == vOtherId.vt, DISP_E_TYPEMISMATCH);
    ParInfo sInfo;
    hRes = this->Item(i, &sInfo);
    QXFDT_CHECK_HR(hRes);
    if (vOtherId.ulVal != sInfo.m_dwParID) return S_OK;
    CComVariant vOtherValue;
    hRes = m_spCompareDtmParamInfo->GetParameterAttribute(
        vOtherId, CComVariant(static_cast<LONG>(PARATTR_VALUE), VT_I4), &vOtherValue);
    QXFDT_CHECK_HR(hRes);
    if (!IsVariantEqual(sInfo.m_vValue, vOtherValue)) return S_OK;
  }
  *pvbEqual = VARIANT_TRUE;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::ReleaseCompare(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::ReleaseCompare()");
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  HRESULT hRes = CheckDiagnosisEntry(true);
  if (S_OK != hRes) return hRes;
  if (!m_bCompareActive || m_bCompareBusy) return S_OK;
  CComPtr<IFdtTopology> spTopology = FrameTopology();
  QXFDT_CHECK(spTopology != 0, E_POINTER);
  hRes = spTopology->ReleaseDtmForSystemTag(m_bsCompareSystemTag, pvbResult);
  QXFDT_CHECK_HR(hRes);
  if (*pvbResult != VARIANT_FALSE) {
    m_spCompareDtmParamInfo.Release();
    m_bCompareActive = false;
  }
  return S_OK;
}

// ---- IDtmOnlineDiagnosis ----------------------------------------------------------

// Not online after the waits: a communication-error document. Online: the
// named parameters, or all of them, compared with the device.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Compare(BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::Compare()");
  QXFDT_CHECK(pbsResult != 0, E_INVALIDARG);
  *pbsResult = nullptr;
  EqxFdtDtmState eSettled = dsNOTHING;
  HRESULT hRes = EnterOnlineDiagnosis(&eSettled);
  if (S_OK != hRes) return hRes;
  CComBSTR bsFragment;
  VARIANT_BOOL vbEqual = VARIANT_TRUE;
  if (dsONLINE == eSettled) {
    hRes = E_FAIL;
    if (!qxfdt_detail::IsEmptyVariant(m_vCompareParList))
      hRes = CompareParListParameters(m_vCompareParList, &bsFragment, &vbEqual);
    if (FAILED(hRes)) {
      bsFragment.Empty();
      vbEqual = VARIANT_TRUE;
      hRes = CompareAllParameters(&bsFragment, &vbEqual);
      QXFDT_CHECK_HR(hRes);
    }
  } else {
    bsFragment = L"<fdt:CommunicationError communicationError=\"dtmSpecific\" tag=\"tag\"/>";
    vbEqual = VARIANT_FALSE;
  }
  std::wstring fragment(bsFragment.m_str ? bsFragment.m_str : L"", bsFragment.Length());
  if (fragment.empty())
    fragment = std::wstring(L"<CompareResult statusFlag=\"") + (vbEqual ? L"equal" : L"notEqual") + L"\"/> ";
  return qxfdt_detail::CopyText(qxfdt_detail::OnlineCompareDocument(fragment), pbsResult);
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetDeviceStatus(BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::GetDeviceStatus()");
  QXFDT_CHECK(pbsResult != 0, E_POINTER);
  *pbsResult = nullptr;
  EqxFdtDtmState eSettled = dsNOTHING;
  HRESULT hRes = EnterOnlineDiagnosis(&eSettled);
  if (S_OK != hRes) return hRes;
  LONG lStatusFlag = QXFDT_STATUS_ERROR;
  if (dsONLINE == eSettled) {
    LONG lRead = QXFDT_STATUS_OK;
    hRes = InternalGetDeviceStatus(&lRead);
    lStatusFlag = SUCCEEDED(hRes) ? lRead : QXFDT_STATUS_ERROR;
  }
  LPCWSTR pszStatus = qxfdt_detail::DeviceStatusText(lStatusFlag);
  QXFDT_CHECK(pszStatus != 0, E_UNEXPECTED);
  return qxfdt_detail::CopyText(qxfdt_detail::DeviceStatusDocument(pszStatus), pbsResult);
}

// Progress over the device parameters the device is read for; a DTM object
// that offers no device read reads nothing and its device counts as "ok".
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::InternalGetDeviceStatus(LONG* peStatusFlag) {
  QXFDT_CHECK(peStatusFlag != 0, E_POINTER);
  *peStatusFlag = QXFDT_STATUS_OK;
  LONG lCount = 0;
  HRESULT hRes = this->Count(&lCount);
  QXFDT_CHECK_HR(hRes);
  CComPtr<IqxFdtDeviceParameterRead> spRead = QueryOwn<IqxFdtDeviceParameterRead>();
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo sInfo;
    if (!QXFDT_ASSERT(SUCCEEDED(this->Item(i, &sInfo)))) continue;
    if (sInfo.m_dwMode != 1 || (sInfo.m_dwStatus & PS_READ) == 0) continue;
    SendProgress(CComBSTR(L""), static_cast<short>(100LL * i / lCount), VARIANT_TRUE);
    if (!spRead) continue;
    CComVariant vValue;
    if (FAILED(spRead->ReadDeviceParameter(CComVariant(sInfo.m_dwParID, VT_UI4), &vValue))) {
      *peStatusFlag = QXFDT_STATUS_ERROR;
      break;
    }
  }
  SendProgress(CComBSTR(L""), 0, VARIANT_FALSE);
  return S_OK;
}
