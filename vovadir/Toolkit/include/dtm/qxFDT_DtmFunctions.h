// The DTM core's function operations of IDtm: the functions document around
// the function container's list, a function without user interface run on
// request, the private-dialog switch for the open controls and channels,
// and the page a newly added device DTM opens. Included by
// qxFDT_BaseDTMImpl.h.
#pragma once

#include "qxFDT_ActiveXInterfaces.h"
#include "qxFDT_FunctionTable.h"
#include "qxFDT_XmlFunctions.h"

namespace qxfdt_detail {
// The range test rests on the numeric order of EqxFdtDtmState: an enumerator inserted between
// dsCONFIGURED and dsONLINE would also open InvokeFunctionRequest and PrivateDialogEnabled.
inline bool IsConfiguredState(EqxFdtDtmState eState) { return eState >= dsCONFIGURED && eState <= dsONLINE; }

// One value of a document the DTM's loader accepts (validated against the
// FDT schemas); S_FALSE when the document or the value is not there.
template <class TLoader>
HRESULT ReadDocumentValue(TLoader* pLoader, BSTR bsDocument, LPCWSTR pszXPath, VARTYPE vt, VARIANT* pvValue) {
  QXFDT_CHECK(0 != bsDocument, S_FALSE);
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  HRESULT hRes = pLoader->LoadXMLDocument(bsDocument, &spDoc, &vbSuccess);
  // Success of the call and of the load are separate answers, so both are tested before spDoc is
  // used.
  QXFDT_CHECK(SUCCEEDED(hRes) && ((VARIANT_BOOL)0) != vbSuccess, S_FALSE);
  hRes = GetXMLVariantValue(spDoc, CComBSTR(pszXPath), pvValue, vt);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  return S_OK;
}
}  // namespace qxfdt_detail

// Refusal takes two forms: outside dsRUNNING to dsONLINE the caller gets S_FALSE with a document
// built from a null list, while a bad phase or a failed list leaves *pbsResult null.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetFunctions(BSTR bsOperationState, BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::GetFunctions()");
  QXFDT_CHECK(pbsResult != 0, E_INVALIDARG);
  *pbsResult = nullptr;
  // One copy of the state serves both comparisons, so they cannot see two different values.
  const EqxFdtDtmState eState = m_eDtmState;
  if (!QXFDT_ASSERT(eState >= dsRUNNING && eState <= dsONLINE)) {
    qxfdt_detail::FunctionsDocument(nullptr, pbsResult);
    return S_FALSE;
  }
  CComVariant vPhase;
  HRESULT hRes = qxfdt_detail::ReadDocumentValue(this, bsOperationState, L"FDT/@operationPhase", VT_BSTR, &vPhase);
  // Compared with S_OK because SUCCEEDED would let S_FALSE, a missing phase, through with vPhase
  // still empty.
  if (hRes != S_OK) return S_FALSE;
  QXFDT_CHECK(SUCCEEDED(CheckOperationPhase(vPhase)), S_FALSE);
  CComBSTR bsList;
  // Without a function container bsList stays null, and the document is built from that.
  if (CComPtr<IqxFdtActiveXContainer> spFunctions = QueryOwn<IqxFdtActiveXContainer>()) {
    hRes = spFunctions->GetActiveXFunctionList(&bsList);
    QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  }
  return qxfdt_detail::FunctionsDocument(bsList, pbsResult);
}

// The function runs inside this call, and the sink hears of its end before the method returns.
// *pvbResult says that the function was run; whether it succeeded goes out through
// OnInvokedFunctionFinished.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::InvokeFunctionRequest(BSTR bsInvokeId, BSTR bsFunctionCall,
                                                                           VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::InvokeFunctionRequest()");
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(qxfdt_detail::IsConfiguredState(m_eDtmState), S_FALSE);
  QXFDT_CHECK(m_dwUserLevel > FUR_OBSERVER, S_FALSE);
  CComVariant vId;
  HRESULT hRes =
      qxfdt_detail::ReadDocumentValue(this, bsFunctionCall, L"*/FDTFunctionCall/@func:functionId", VT_I4, &vId);
  if (hRes != S_OK) return S_FALSE;
  SqxFdtFunctionInfo info{};
  const bool bFound = SUCCEEDED(Final()->GetFunctionInfoFromId(vId.lVal, &info));
  QXFDT_CHECK(bFound, S_FALSE);
  // An entry can be found and still have no function to call; it is refused here, ahead of the
  // audit event.
  QXFDT_CHECK(0 != info.m_pFunct, S_FALSE);
  CComBSTR bsName;
  Final()->GetFunctionString(info.m_pszName, vId.lVal, L"Name", &bsName);
  // Recorded before the call, so a function that fails is in the audit as well.
  Final()->AddAuditFunctionEvent(bsName, nullptr);
  // The pointer is passed without a reference of its own; a function that keeps it must call
  // AddRef.
  hRes = info.m_pFunct(GetControllingUnknownNoAddRef());
  CComPtr<IDtmEvents> spEventSink = EventSink();
  if (QXFDT_ASSERT(spEventSink))
    QXFDT_ASSERT(SUCCEEDED(spEventSink->OnInvokedFunctionFinished(bsInvokeId, SUCCEEDED(hRes) ? VARIANT_TRUE
                                                                                               : VARIANT_FALSE)));
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::PrivateDialogEnabled(VARIANT_BOOL vbEnable,
                                                                          VARIANT_BOOL* pvbResult) {
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(qxfdt_detail::IsConfiguredState(m_eDtmState), S_FALSE);
  // VARIANT_TRUE is -1, so a caller passing 1 switches private dialogs off.
  m_bPrivateDialogEnabled = vbEnable == VARIANT_TRUE ? TRUE : FALSE;
  // The member is set first, so a receiver that reads it during the broadcast finds the new value.
  Broadcast(CComVariant(static_cast<int>(QXFDT_AXMSG_PRIVATE_DIALOGS), VT_I4),
            CComVariant(m_bPrivateDialogEnabled != FALSE));
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

// Every path returns S_OK, so the caller cannot tell whether the page was opened.
template <class T, const CLSID* pclsid, class TThread>
HRESULT CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnDeviceDtmAdded(BSTR bsSystemTag) {
  const EqxFdtDtmState eState = m_eDtmState;
  if (eState != dsRUNNING && eState != dsCONFIGURED) return S_OK;
  if (m_dwUserLevel == FUR_OBSERVER || Final()->IsDataSetLockedByOtherClient()) return S_OK;
  // The tag is stored before the page is opened, so that the page can find it from the start.
  if (CComPtr<IqxFdtParameterHandler4> spHandler = QueryOwn<IqxFdtParameterHandler4>())
    spHandler->SetParameterValue(CComVariant(QXFDT_PARID_NEW_DEVICE_SYSTEMTAG, VT_UI4), CComVariant(bsSystemTag));
  if (CComPtr<IqxFdtActiveXContainer> spFunctions = QueryOwn<IqxFdtActiveXContainer>()) {
    VARIANT_BOOL vbOpened = VARIANT_FALSE;
    spFunctions->SendOpenActiveX(QXFDT_FUNCTION_SET_DTM_ADDRESS, &vbOpened);
  }
  return S_OK;
}
