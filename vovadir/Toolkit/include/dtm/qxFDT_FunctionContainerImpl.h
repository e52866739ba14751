// CqxFDT_FunctionContainerImpl<T>: the DTM's function table with its
// documents and the list of its open user-interface controls, a base of the
// DTM object T. It serves IqxFdtActiveXContainer and IqxFdtActiveXManagement
// for the controls and the DTM core, and the FDT interfaces
// IDtmActiveXInformation, IDtmDocumentation and IDtmApplication for the
// frame.
//
// T gives the static table (GetFunctionMap, ended by an eNothing entry, or
// null), which every instance copies, so that enabling a function changes
// only that DTM. The container reaches the DTM through its controlling
// IUnknown and the members the DTM core keeps (state copy, user level,
// operation phase, data-set lock, frame container).
//
// The open controls, the frame requests and the data-set lock are here; the
// function list, the function and documentation documents, the ActiveX
// information, the applications and the audit events are in
// qxFDT_FunctionDocuments.h.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "qxFDT_ActiveXInterfaces.h"
#include "qxFDT_ActiveXList.h"
#include "qxFDT_BaseDTMImpl.h"  // the DTM core's thread events and user levels
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_FunctionTable.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Resources.h"
#include "qxFDT_Trace.h"
#include "qxFDT_TypeNames.h"
#include "qxFDT_XmlFunctions.h"

// DtmMessage ids of a control registered and unregistered.
#define QXFDT_DTMMSG_CONTROL_REGISTERED 1u
#define QXFDT_DTMMSG_CONTROL_UNREGISTERED 2u
// Thread events: the frame's functions-changed and closed-control notices.
#define QXFDT_THREAD_EVENT_FUNCTIONS_CHANGED 12u

template <class T>
class ATL_NO_VTABLE CqxFDT_FunctionContainerImpl : public CqxFDT_BaseFunctionContainerImpl,
                                                  public ATL::IDispatchImpl<IqxFdtActiveXContainer>,
                                                  public ATL::IDispatchImpl<IqxFdtActiveXManagement>,
                                                  public ATL::IDispatchImpl<IDtmActiveXInformation>,
                                                  public ATL::IDispatchImpl<IDtmDocumentation>,
                                                  public ATL::IDispatchImpl<IDtmApplication> {
 public:
  CqxFDT_FunctionContainerImpl() {
    if (const SqxFdtFunctionInfo* pTable = T::GetFunctionMap()) {
      for (const SqxFdtFunctionInfo* p = pTable; p->m_nFuncType != eNothing; ++p) m_vecFunctions.push_back(*p);
      m_vecFunctions.push_back(SqxFdtFunctionInfo{});
      m_bHasTable = true;
    }
  }
  ~CqxFDT_FunctionContainerImpl() override = default;

  // ---- IqxFdtActiveXManagement ----
  STDMETHOD(RegisterActiveX)(BSTR bsInvokeId, IUnknown* pControl, DWORD dwMode) override;
  STDMETHOD(UnregisterActiveX)(BSTR bsInvokeId) override;

  // ---- IqxFdtActiveXContainer ----
  STDMETHOD(GetActiveXFunctionList)(BSTR* pXMLFunctionList) override;
  STDMETHOD(SetActiveX)(BSTR bsInvokeId, IUnknown* pControl) override;
  STDMETHOD(FireSetDTMState)(EqxFdtDtmState eState) override {
    m_eDtmStateCopy = eState;
    return FanOut([&](IqxFdtActiveX4* p) { return p->SetDTMState(eState); });
  }
  STDMETHOD(FireErrorDevParResponse)(VARIANT vParID, VARIANT vValue, BSTR bsErrorText) override {
    return FanOut([&](IqxFdtActiveX4* p) { return p->ErrorDevParResponse(vParID, bsErrorText, vValue); });
  }
  STDMETHOD(FireActiveXMessage)(VARIANT vId, VARIANT vData) override {
    return FanOut([&](IqxFdtActiveX4* p) { return p->ActiveXMessage(vId, vData); });
  }
  STDMETHOD(SendCloseActiveX)(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(SendOpenActiveX)(DWORD dwFunctionId, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(SetActiveXEnable)(DWORD dwFunctionId, BOOL bEnable) override;
  STDMETHOD(UserMessage)(BSTR bsText, BSTR bsTitle, VARIANT vStyle, int* pnResult) override;
  STDMETHOD(GetFunctionString)(LPCWSTR pszDefault, LONG lFunctionId, LPCWSTR pszAttribute,
                               BSTR* pbsFunctionString) override;

  // ---- IDtmActiveXInformation ----
  STDMETHOD(GetActiveXGuid)(BSTR bsFunctionCall, BSTR* pbsResult) override;
  STDMETHOD(GetActiveXProgId)(BSTR bsFunctionCall, BSTR* pbsResult) override;
  // ---- IDtmDocumentation ----
  STDMETHOD(GetDocumentation)(BSTR bsFunctionCall, BSTR* pbsResult) override;
  // ---- IDtmApplication ----
  STDMETHOD(StartApplication)(BSTR bsInvokeId, BSTR bsFunctionCall, BSTR bsUnused, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(ExitApplication)(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) override;

  // ---- outside the interfaces ----
  HRESULT CloseAllActiveX(VARIANT_BOOL* pvbSuccess);
  HRESULT GetInfoFromActiveX(BSTR bsInvokeId, DWORD dwItem, VARIANT* pvValue);
  // Whether the DTM holds the data-set lock afterwards. pbCounted tells
  // whether this call added to the lock count.
  BOOL LockDataSet(LONG lFunctionId, bool* pbCounted = nullptr);
  BOOL UnLockDataSet(LONG lFunctionId);
  LONG GetLockCount() const { return m_lLockCount; }

  // ---- the function table and its documents (qxFDT_FunctionDocuments.h) ----
  HRESULT GetFuncListEntryString(const SqxFdtFunctionInfo& entry, BSTR bsLabel, BSTR bsName, BSTR bsHelp,
                                 BSTR* pbsResult);
  // A copy of the entry of the id.
  HRESULT GetFunctionInfoFromId(LONG lFunctionId, SqxFdtFunctionInfo* pInfo);
  HRESULT CreateFunctionCallDoc(LONG lFunctionId, BSTR* pbsFunctionCall);
  HRESULT GetFunctionIdFromFunctionCall(BSTR bsFunctionCall, LONG* plFunctionId);
  HRESULT GetFunctionDocumentation(LONG lFunctionId, BSTR* pbsDocument);
  HRESULT GetParameterDocumentation(DWORD dwParID, BSTR* pbsParamDoc);
  HRESULT StartAuditTrail(LONG lFunctionId) { return FunctionAuditEvent(lFunctionId, L"Function started"); }
  HRESULT EndAuditTrail(LONG lFunctionId) { return FunctionAuditEvent(lFunctionId, L"Function finished"); }
  // An audit-trail function event through the DTM's IqxFdtAuditTrail;
  // nothing when the DTM has none.
  HRESULT AddAuditFunctionEvent(BSTR bsFunctionText, BSTR bsEventText);

  // The last state FireSetDTMState passed on.
  std::atomic<EqxFdtDtmState> m_eDtmStateCopy{dsNOTHING};
  // The folder that document entries (kind 4) are found in.
  CComBSTR m_bsDocumentDirectory;

 protected:
  T* Final() { return static_cast<T*>(this); }
  template <class I>
  CComPtr<I> QueryDtm() {
    CComPtr<I> sp;
    IUnknown* pUnk = Final()->GetControllingUnknown();
    if (pUnk) pUnk->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&sp));
    return sp;
  }
  // The frame's container, asked for one of its interfaces; null when
  // there is no container or it lacks the interface.
  template <class I>
  CComPtr<I> FrameInterface() {
    CComPtr<IUnknown> spContainer;
    {
      std::lock_guard<std::mutex> g(Final()->m_lockFrame);
      spContainer = Final()->m_spContainer;
    }
    CComPtr<I> sp;
    if (spContainer) spContainer->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&sp));
    return sp;
  }
  bool DtmHoldsLock() { return Final()->m_bDataSetLocked; }
  CComBSTR SystemTag() {
    CComBSTR bsTag;
    static_cast<IqxFdtBaseDTM*>(Final())->GetSystemTag(&bsTag);
    return bsTag;
  }

 private:
  // Calls every listed control that is still registered when its turn
  // comes; the last failure is the result.
  template <class F>
  HRESULT FanOut(F fn) {
    HRESULT hrLast = S_OK;
    for (const SActiveXListEntry& entry : Snapshot()) {
      if (!IsRegistered(entry.invokeId, entry.spControl)) continue;
      CComQIPtr<IqxFdtActiveX4> spActiveX(entry.spControl);
      if (!spActiveX) continue;
      HRESULT hRes = fn(spActiveX);
      if (FAILED(hRes)) hrLast = hRes;
    }
    return hrLast;
  }
  HRESULT SendStartMessages(IqxFdtActiveX4* pActiveX, bool bWithSchemaPath);
  HRESULT SendOpenActiveXBase(IFdtActiveX* pFrame, LONG lFunctionId, VARIANT_BOOL* pvbSuccess);
  // The lock-taking entry of the id (positive, listed, bit 4 clear).
  bool IsLockingFunction(LONG lFunctionId);
  // A control's function call read through its information item 1.
  HRESULT ReadControlFunctionCall(IqxFdtActiveXInfo* pInfo, CComBSTR& bsCall);
  HRESULT FunctionAuditEvent(LONG lFunctionId, LPCWSTR pszEvent);

  std::mutex m_lockTable;  // the instance's table
  std::vector<SqxFdtFunctionInfo> m_vecFunctions;
  bool m_bHasTable = false;
  std::atomic<LONG> m_lLockCount{0};
};

// ---- registration ------------------------------------------------------------------

template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::ReadControlFunctionCall(IqxFdtActiveXInfo* pInfo, CComBSTR& bsCall) {
  CComVariant vCall;
  HRESULT hRes = pInfo->GetActiveXInformation(CComVariant(QXFDT_AXINFO_FUNCTION_CALL, VT_I4), &vCall);
  if (FAILED(hRes)) return hRes;
  if (vCall.vt == VT_BSTR) bsCall = vCall.bstrVal;
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::RegisterActiveX(BSTR bsInvokeId, IUnknown* pControl, DWORD dwMode) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FunctionContainerImpl::RegisterActiveX()");
  CComPtr<IUnknown> spUnk;
  if (pControl) pControl->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spUnk));
  QXFDT_CHECK(spUnk.p != 0, E_POINTER);
  CComQIPtr<IqxFdtActiveXInfo> spInfo(spUnk);
  CComPtr<IFdtContainer> spFrame = FrameInterface<IFdtContainer>();
  const bool bBound = (dwMode & QXFDT_AXMODE_UNBOUND) == 0;
  CComBSTR bsCall;
  LONG lFunctionId = -1;
  if (spInfo) {
    if (spFrame) spInfo->SetContainer(spFrame);
    if (bBound && SUCCEEDED(ReadControlFunctionCall(spInfo, bsCall)) && bsCall.Length() != 0 &&
        FAILED(GetFunctionIdFromFunctionCall(bsCall, &lFunctionId)))
      return S_FALSE;
  }
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  Add(bsInvokeId, bsCall, lFunctionId, spUnk, dwMode, &vbSuccess);
  QXFDT_ASSERT(vbSuccess);
  // A refused duplicate neither opens an audit entry nor takes a lock:
  // only the entry that is listed gives them back.
  const bool bTakesShare = bBound && vbSuccess != VARIANT_FALSE;
  if (bTakesShare && lFunctionId > 0) StartAuditTrail(lFunctionId);
  auto takeLock = [&] {
    bool bCounted = false;
    LockDataSet(lFunctionId, &bCounted);
    if (bCounted && !MarkHoldsLock(qxfdt_detail::BstrText(bsInvokeId))) UnLockDataSet(lFunctionId);
  };
  CComQIPtr<IqxFdtActiveX4> spActiveX(spUnk);
  if (!spActiveX) {
    if (bTakesShare) takeLock();
    return S_OK;
  }
  HRESULT hRes = spActiveX->SetDTMState(m_eDtmStateCopy);
  QXFDT_CHECK_HR(hRes);
  hRes = SendStartMessages(spActiveX, !spInfo && spFrame);
  QXFDT_CHECK_HR(hRes);
  if (CComPtr<IqxFdtDtmEvents> spEvents = QueryDtm<IqxFdtDtmEvents>())
    QXFDT_ASSERT(SUCCEEDED(spEvents->DtmMessage(CComVariant(QXFDT_DTMMSG_CONTROL_REGISTERED, VT_UI4),
                                                CComVariant(bsInvokeId))));
  if (bTakesShare) takeLock();
  return S_OK;
}

// The device type, user level, translation folder, language and
// private-dialog flag, in that order; the first failure ends them.
template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::SendStartMessages(IqxFdtActiveX4* pActiveX, bool bWithSchemaPath) {
  auto send = [&](DWORD dwId, const CComVariant& vData) {
    return pActiveX->ActiveXMessage(CComVariant(dwId, VT_UI4), vData);
  };
  HRESULT hRes = S_OK;
  if (bWithSchemaPath) {
    CComBSTR bsSchemaPath;
    if (CComPtr<IFdtContainer> spFrame = FrameInterface<IFdtContainer>()) spFrame->GetXmlSchemaPath(&bsSchemaPath);
    hRes = send(QXFDT_AXMSG_SCHEMA_PATH, CComVariant(bsSchemaPath.m_str ? bsSchemaPath.m_str : L""));
    QXFDT_CHECK_HR(hRes);
  }
  CComBSTR bsDeviceType;
  bsDeviceType.Attach(Final()->EncodeDeviceTypeString());
  CComBSTR bsTranslationPath;
  GetMainTranslationPath(&bsTranslationPath);
  LONG lLanguageId = 0;
  static_cast<IqxFdtBaseDTM*>(Final())->GetCurLanguageId(&lLanguageId);
  const CComVariant messages[][2] = {
      {CComVariant(QXFDT_AXMSG_DEVICE_TYPE, VT_UI4), CComVariant(bsDeviceType.m_str ? bsDeviceType.m_str : L"")},
      {CComVariant(9988u, VT_UI4), CComVariant(static_cast<DWORD>(Final()->m_dwUserLevel), VT_UI4)},
      {CComVariant(QXFDT_AXMSG_TRANSLATION_PATH, VT_UI4),
       CComVariant(bsTranslationPath.m_str ? bsTranslationPath.m_str : L"")},
      {CComVariant(9984u, VT_UI4), CComVariant(lLanguageId, VT_I4)},
      {CComVariant(QXFDT_AXMSG_PRIVATE_DIALOGS, VT_UI4), CComVariant(Final()->m_bPrivateDialogEnabled != FALSE)},
  };
  for (const auto& message : messages) {
    hRes = pActiveX->ActiveXMessage(message[0], message[1]);
    QXFDT_CHECK_HR(hRes);
  }
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::UnregisterActiveX(BSTR bsInvokeId) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FunctionContainerImpl::UnregisterActiveX()");
  CComBSTR bsCall;
  LONG lFunctionId = -1;
  CComPtr<IUnknown> spUnk;
  DWORD dwMode = 0;
  if (FAILED(FindActiveX(bsInvokeId, &bsCall, &lFunctionId, &spUnk, &dwMode))) return S_OK;
  if (CComPtr<IqxFdtDtmEvents> spEvents = QueryDtm<IqxFdtDtmEvents>())
    spEvents->DtmMessage(CComVariant(QXFDT_DTMMSG_CONTROL_UNREGISTERED, VT_UI4), CComVariant(bsInvokeId));
  const bool bBound = (dwMode & QXFDT_AXMODE_UNBOUND) == 0;
  if (bBound) {
    if (lFunctionId > 0) EndAuditTrail(lFunctionId);
    Final()->SendThreadEvent(QXFDT_THREAD_EVENT_CONTROL_CLOSED, CComVariant(bsInvokeId));
  }
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  SActiveXListEntry removed;
  Remove(bsInvokeId, &vbSuccess, &removed);
  QXFDT_ASSERT(vbSuccess);
  if (vbSuccess && removed.bHoldsLock) UnLockDataSet(removed.nFunctionId);
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::SetActiveX(BSTR bsInvokeId, IUnknown* pControl) {
  if (pControl) {
    HRESULT hRes = RegisterActiveX(bsInvokeId, pControl, 0);
    return SUCCEEDED(hRes) ? S_OK : hRes;
  }
  if (SysStringLen(bsInvokeId) != 0) {
    UnregisterActiveX(bsInvokeId);
    return S_OK;
  }
  // Neither: the controls learn whether the data set may be edited. The
  // question takes a counted lock and gives it back at once, so a lock the
  // frame granted only for it goes back as every other lock does (a
  // transient data set keeps it until its save).
  if (!QueryDtm<IqxFdtDtmEvents>()) return S_OK;
  IqxFdtBaseDTM* pDtm = static_cast<IqxFdtBaseDTM*>(Final());
  bool bHolds = DtmHoldsLock();
  if (!bHolds && SUCCEEDED(pDtm->LockDataSet(TRUE))) {
    bHolds = DtmHoldsLock();
    pDtm->UnlockDataSet();
  }
  if (!bHolds) FireActiveXMessage(CComVariant(QXFDT_AXMSG_EDITABLE, VT_UI4), CComVariant(false));
  return S_OK;
}

template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::GetInfoFromActiveX(BSTR bsInvokeId, DWORD dwItem, VARIANT* pvValue) {
  QXFDT_CHECK(pvValue != 0, E_POINTER);
  CComBSTR bsCall;
  LONG lFunctionId = -1;
  CComPtr<IUnknown> spUnk;
  DWORD dwMode = 0;
  HRESULT hRes = FindActiveX(bsInvokeId, &bsCall, &lFunctionId, &spUnk, &dwMode);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(spUnk, E_FAIL);
  CComQIPtr<IqxFdtActiveXInfo> spActInfo(spUnk);
  QXFDT_CHECK(spActInfo, E_FAIL);
  return spActInfo->GetActiveXInformation(CComVariant(dwItem, VT_UI4), pvValue);
}

// ---- the frame's control-opening and dialog interfaces ---------------------------------

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::SendOpenActiveX(DWORD dwFunctionId, VARIANT_BOOL* pvbSuccess) {
  QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  CComPtr<IFdtActiveX> spFrame = FrameInterface<IFdtActiveX>();
  if (!spFrame) return S_FALSE;
  return SendOpenActiveXBase(spFrame, static_cast<LONG>(dwFunctionId), pvbSuccess);
}

template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::SendOpenActiveXBase(IFdtActiveX* pFrame, LONG lFunctionId,
                                                             VARIANT_BOOL* pvbSuccess) {
  SqxFdtFunctionInfo info{};
  HRESULT hRes = GetFunctionInfoFromId(lFunctionId, &info);
  if (FAILED(hRes)) return hRes;
  if ((info.m_byStatus & QXFDT_FS_ENABLED) == 0) {
    *pvbSuccess = VARIANT_TRUE;
    return S_FALSE;
  }
  CComBSTR bsTag = SystemTag();
  CComBSTR bsCall;
  hRes = CreateFunctionCallDoc(lFunctionId, &bsCall);
  QXFDT_CHECK_HR(hRes);
  hRes = pFrame->OpenActiveXControlRequest(bsTag, bsCall, pvbSuccess);
  QXFDT_CHECK_HR(hRes);
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::SendCloseActiveX(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) {
  QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
  CComBSTR bsCall;
  LONG lFunctionId = -1;
  CComPtr<IUnknown> spUnk;
  DWORD dwMode = 0;
  HRESULT hRes = FindActiveX(bsInvokeId, &bsCall, &lFunctionId, &spUnk, &dwMode);
  if (FAILED(hRes)) return hRes;
  if (dwMode & QXFDT_AXMODE_UNBOUND) return S_FALSE;
  CComPtr<IFdtActiveX> spFrame = FrameInterface<IFdtActiveX>();
  if (!spFrame) {
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  hRes = spFrame->CloseActiveXControlRequest(bsInvokeId, &vbSuccess);
  QXFDT_CHECK_HR(hRes);
  if (QXFDT_ASSERT(((VARIANT_BOOL)0) != vbSuccess)) *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

// Each bound control once, in list order; one that left the list meanwhile
// (closed together with an earlier one) needs no request.
template <class T>
HRESULT CqxFDT_FunctionContainerImpl<T>::CloseAllActiveX(VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FunctionContainerImpl::CloseAllActiveX()");
  QXFDT_CHECK(pvbSuccess != 0, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  std::vector<std::wstring> invokeIds;
  for (const SActiveXListEntry& entry : Snapshot())
    if ((entry.dwMode & QXFDT_AXMODE_UNBOUND) == 0) invokeIds.push_back(entry.invokeId);
  for (const std::wstring& invokeId : invokeIds) {
    CComBSTR bsInvokeId(static_cast<int>(invokeId.size()), invokeId.data());
    if (Find(bsInvokeId) < 0) continue;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    HRESULT hRes = SendCloseActiveX(bsInvokeId, &vbSuccess);
    QXFDT_CHECK_HR(hRes);
    QXFDT_CHECK(((VARIANT_BOOL)0) != vbSuccess, E_FAIL);
  }
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::SetActiveXEnable(DWORD dwFunctionId, BOOL bEnable) {
  if (!FrameInterface<IFdtContainer>()) return S_OK;
  {
    std::lock_guard<std::mutex> g(m_lockTable);
    SqxFdtFunctionInfo* pActXArray = m_bHasTable ? m_vecFunctions.data() : nullptr;
    QXFDT_CHECK(pActXArray != 0, E_FAIL);
    SqxFdtFunctionInfo* it = pActXArray;
    while (it->m_nFuncType != eNothing && it->m_nFunctionId != static_cast<LONG>(dwFunctionId)) ++it;
    QXFDT_CHECK(eNothing != it->m_nFuncType, E_FAIL);
    if (bEnable)
      it->m_byStatus |= QXFDT_FS_ENABLED;
    else
      it->m_byStatus &= static_cast<BYTE>(~QXFDT_FS_ENABLED);
  }
  Final()->SendThreadEvent(QXFDT_THREAD_EVENT_FUNCTIONS_CHANGED, CComVariant());
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_FunctionContainerImpl<T>::UserMessage(BSTR bsText, BSTR bsTitle, VARIANT vStyle, int* pnResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FunctionContainerImpl::UserMessage()");
  QXFDT_CHECK(0 != pnResult, E_POINTER);
  CComVariant vTemp;
  VariantChangeType(&vTemp, &vStyle, 0, VT_UI4);
  QXFDT_CHECK(VT_UI4 == vTemp.vt, E_FAIL);
  const DWORD dwStyle = vTemp.ulVal;
  *pnResult = qxfdt_detail::GetUserMessageDefaultCommand(dwStyle);
  CComPtr<IFdtDialog> spDialog = FrameInterface<IFdtDialog>();
  if (!spDialog) return S_FALSE;
  CComBSTR bsDocument;
  HRESULT hRes = qxfdt_detail::UserMessageDocument(dwStyle, bsTitle, bsText, &bsDocument);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  CComBSTR bsAnswer;
  hRes = spDialog->UserDialog(SystemTag(), bsDocument, &bsAnswer);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  CComPtr<IXMLDOMDocument2> spAnswer;
  VARIANT_BOOL vbParsed = VARIANT_FALSE;
  hRes = Final()->LoadXMLDocument(bsAnswer, &spAnswer, &vbParsed);
  QXFDT_CHECK(SUCCEEDED(hRes) && vbParsed && spAnswer, S_FALSE);
  CComVariant vtResult;
  hRes = GetXMLVariantValue(spAnswer, CComBSTR(L".//@resultMessage"), &vtResult, VT_BSTR);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  QXFDT_CHECK(VT_BSTR == ((&vtResult)->vt), S_FALSE);
  *pnResult = qxfdt_detail::UserMessageResultCode(vtResult.bstrVal);
  return S_OK;
}

// ---- the data-set lock of the open controls -------------------------------------------

template <class T>
bool CqxFDT_FunctionContainerImpl<T>::IsLockingFunction(LONG lFunctionId) {
  if (lFunctionId <= 0) return false;
  SqxFdtFunctionInfo info{};
  if (!QXFDT_ASSERT_TEXT_(SUCCEEDED(GetFunctionInfoFromId(lFunctionId, &info)), "0 != pFunctionInfo")) return false;
  return (info.m_byStatus & QXFDT_FS_NO_DATASET_LOCK) == 0;
}

template <class T>
BOOL CqxFDT_FunctionContainerImpl<T>::LockDataSet(LONG lFunctionId, bool* pbCounted) {
  if (pbCounted) *pbCounted = false;
  if (!IsLockingFunction(lFunctionId)) return DtmHoldsLock();
  // All shares together hold one function lock of the DTM: the first takes
  // it (and the DTM asks the frame again when another client gives the
  // data set up), the last gives it back.
  const LONG lBefore = m_lLockCount++;
  HRESULT hRes = lBefore == 0 ? Final()->LockDataSetForFunction()
                              : static_cast<IqxFdtBaseDTM*>(Final())->LockDataSet(FALSE);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
    --m_lLockCount;
    return FALSE;
  }
  if (pbCounted) *pbCounted = true;
  const bool bHolds = DtmHoldsLock();
  // The function lock told the controls itself.
  if (!bHolds && lBefore != 0) FireActiveXMessage(CComVariant(QXFDT_AXMSG_EDITABLE, VT_UI4), CComVariant(false));
  return bHolds;
}

// Gives back one share; the last one unlocks the data set. The count never
// goes below 0, and a share is given back even when the frame refuses the
// unlock (the DTM then still holds the lock, and the next last share tries
// again).
template <class T>
BOOL CqxFDT_FunctionContainerImpl<T>::UnLockDataSet(LONG lFunctionId) {
  if (!IsLockingFunction(lFunctionId)) return DtmHoldsLock();
  LONG lCount = m_lLockCount;
  do {
    if (lCount <= 0) return DtmHoldsLock();
  } while (!m_lLockCount.compare_exchange_weak(lCount, lCount - 1));
  // The last share gives back the function lock all shares held.
  if (lCount == 1) Final()->UnlockDataSetForFunction();
  return DtmHoldsLock();
}

#include "qxFDT_FunctionDocuments.h"
