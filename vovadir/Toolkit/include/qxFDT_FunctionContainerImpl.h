// PLACEHOLDER, to be replaced by the function table and the list of open
// controls. It keeps the list of registered controls and fans the DTM's
// state and messages out to them, every control called even when one fails,
// the last failure returned. Until the controls' own interface exists, an
// open control is reached through the fan-out operations of
// IqxFdtActiveXContainer (FireSetDTMState, FireActiveXMessage,
// FireErrorDevParResponse), which a test's stand-in control serves. The
// function table, documents and frame requests answer E_NOTIMPL.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "qxFDT_DtmPendingImpl.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"

template <class T>
class ATL_NO_VTABLE CqxFDT_FunctionContainerImpl : public ATL::IDispatchImpl<IqxFdtActiveXContainer>,
                                                  public ATL::IDispatchImpl<IqxFdtActiveXManagement>,
                                                  public ATL::IDispatchImpl<IDtmActiveXInformation>,
                                                  public ATL::IDispatchImpl<IDtmDocumentation>,
                                                  public ATL::IDispatchImpl<IDtmApplication> {
 public:
  CqxFDT_FunctionContainerImpl() = default;
  CqxFDT_FunctionContainerImpl(const CqxFDT_FunctionContainerImpl&) = delete;
  CqxFDT_FunctionContainerImpl& operator=(const CqxFDT_FunctionContainerImpl&) = delete;
  virtual ~CqxFDT_FunctionContainerImpl() = default;

  // ---- IqxFdtActiveXManagement ----
  STDMETHOD(RegisterActiveX)(BSTR bsInvokeId, IUnknown* pControl, DWORD) override {
    if (!pControl) return E_POINTER;
    std::wstring key(bsInvokeId ? bsInvokeId : L"");
    std::lock_guard<std::mutex> g(m_lockControls);
    for (const auto& entry : m_vecControls)
      if (entry.first == key) return S_OK;  // the first stays
    m_vecControls.emplace_back(key, CComPtr<IUnknown>(pControl));
    return S_OK;
  }
  STDMETHOD(UnregisterActiveX)(BSTR bsInvokeId) override {
    std::wstring key(bsInvokeId ? bsInvokeId : L"");
    CComPtr<IUnknown> spGone;  // released outside the lock
    std::lock_guard<std::mutex> g(m_lockControls);
    for (auto it = m_vecControls.begin(); it != m_vecControls.end(); ++it) {
      if (it->first != key) continue;
      spGone = it->second;
      m_vecControls.erase(it);
      break;
    }
    return S_OK;
  }

  // ---- IqxFdtActiveXContainer ----
  STDMETHOD(GetActiveXFunctionList)(BSTR* pbsFunctionList) override {
    if (!pbsFunctionList) return E_POINTER;
    *pbsFunctionList = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(SetActiveX)(BSTR bsInvokeId, IUnknown* pControl) override {
    return pControl ? RegisterActiveX(bsInvokeId, pControl, 0) : UnregisterActiveX(bsInvokeId);
  }
  STDMETHOD(FireSetDTMState)(EqxFdtDtmState eState) override {
    m_eDtmStateCopy = eState;
    return FanOut([&](IqxFdtActiveXContainer* p) { return p->FireSetDTMState(eState); });
  }
  STDMETHOD(FireErrorDevParResponse)(VARIANT vParID, VARIANT vValue, BSTR bsErrorText) override {
    return FanOut([&](IqxFdtActiveXContainer* p) { return p->FireErrorDevParResponse(vParID, vValue, bsErrorText); });
  }
  STDMETHOD(FireActiveXMessage)(VARIANT vId, VARIANT vData) override {
    return FanOut([&](IqxFdtActiveXContainer* p) { return p->FireActiveXMessage(vId, vData); });
  }
  STDMETHOD(SendCloseActiveX)(BSTR, VARIANT_BOOL* pvbSuccess) override { return qxfdt_pending::Flag(pvbSuccess); }
  STDMETHOD(SendOpenActiveX)(DWORD, VARIANT_BOOL* pvbSuccess) override { return qxfdt_pending::Flag(pvbSuccess); }
  STDMETHOD(SetActiveXEnable)(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(UserMessage)(BSTR, BSTR, VARIANT, int* pnResult) override {
    if (!pnResult) return E_POINTER;
    *pnResult = 0;
    return E_NOTIMPL;
  }

  // ---- IDtmActiveXInformation ----
  STDMETHOD(GetActiveXGuid)(BSTR, BSTR* pbsResult) override { return qxfdt_pending::Text(pbsResult); }
  STDMETHOD(GetActiveXProgId)(BSTR, BSTR* pbsResult) override { return qxfdt_pending::Text(pbsResult); }
  // ---- IDtmDocumentation ----
  STDMETHOD(GetDocumentation)(BSTR, BSTR* pbsResult) override { return qxfdt_pending::Text(pbsResult); }
  // ---- IDtmApplication ----
  STDMETHOD(StartApplication)(BSTR, BSTR, BSTR, VARIANT_BOOL* pvbResult) override { return qxfdt_pending::Flag(pvbResult); }
  STDMETHOD(ExitApplication)(BSTR, VARIANT_BOOL* pvbResult) override { return qxfdt_pending::Flag(pvbResult); }

  // ---- outside the interfaces ----
  HRESULT GetDynActiveXCount(DWORD* pdwCount) {
    if (!QXFDT_ASSERT(0 != pdwCount)) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lockControls);
    *pdwCount = static_cast<DWORD>(m_vecControls.size());
    return S_OK;
  }
  HRESULT GetInfoFromActiveX(BSTR, DWORD, VARIANT* pvValue) {
    if (!pvValue) return E_POINTER;
    VariantInit(pvValue);
    return E_NOTIMPL;
  }

  EqxFdtDtmState m_eDtmStateCopy = dsNOTHING;

 private:
  // A control's answer may register or unregister controls: the walk goes
  // over a snapshot of (invoke id, control) and skips an entry that is no
  // longer registered with that control when its turn comes.
  template <class F>
  HRESULT FanOut(F fn) {
    std::vector<std::pair<std::wstring, CComPtr<IUnknown>>> snapshot;
    {
      std::lock_guard<std::mutex> g(m_lockControls);
      snapshot = m_vecControls;
    }
    HRESULT hrLast = S_OK;
    for (const auto& entry : snapshot) {
      if (!IsRegistered(entry.first, entry.second)) continue;
      CComQIPtr<IqxFdtActiveXContainer> spControl(entry.second);
      if (!QXFDT_ASSERT(spControl.p != 0)) return E_UNEXPECTED;
      HRESULT hRes = fn(spControl);
      if (FAILED(hRes)) hrLast = hRes;
    }
    return hrLast;
  }
  bool IsRegistered(const std::wstring& invokeId, IUnknown* pControl) {
    std::lock_guard<std::mutex> g(m_lockControls);
    for (const auto& entry : m_vecControls)
      if (entry.first == invokeId) return entry.second.p == pControl;
    return false;
  }

  std::mutex m_lockControls;
  std::vector<std::pair<std::wstring, CComPtr<IUnknown>>> m_vecControls;
};
