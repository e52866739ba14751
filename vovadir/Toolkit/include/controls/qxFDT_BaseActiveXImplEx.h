// The composite-control layer of a DTM's control and its FDT face.
//
// CqxFDT_BaseActiveXImplEx<T>: the control's window (a dialog of the
// module's resources activated in place in the frame's window), OK, Cancel
// and closing through the private message 0x1600, the status bar, and the
// entry of every IqxFdtActiveX4 call. The DTM calls a control from its own
// threads and the channel's; windows may be touched on their own thread
// only, so a call from another thread is posted to the window's thread with
// copies of its arguments and answered S_OK at once, never waited for (the
// caller may hold the DTM's state lock). A call on the window's thread
// first runs what is still queued, so the order of the calls is kept.
//
// CqxFDT_IDtmActiveXControlImpl<T>: IDtmActiveXControl, through which the
// frame binds the control to its DTM (Init) and lets it go
// (PrepareToRelease).
#pragma once

#include <atomic>
#include <string>

#include "atl/atlframe.h"
#include "atl/atlhost.h"
#include "atl/atlthreadcalls.h"
#include "qxFDT_BaseActiveXImpl.h"
#include "qxFDT_ControlEventsColours.h"

// The control's private message that closes it (posted to its own window).
#define QXFDT_WM_CLOSE_CONTROL 0x1600

// Status-bar feature flags a control class may set.
#define QXFDT_FEATURE_ITEM256 0x100u
#define QXFDT_FEATURE_USER_LEVEL 0x200u
#define QXFDT_FEATURE_400 0x400u

// The operation-phase document the control asks the DTM's functions with.
#define QXFDT_FUNCTIONS_PHASE_DOCUMENT \
  L"<?xml version=\"1.0\" ?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\"\t\toperationPhase=\"notSupported\"/>"

// FDT application ids; 13 is a function named "MainOperation" without one.
#define QXFDT_APPID_MAIN_OPERATION 13

namespace qxfdt_detail {

// The FDT application id of its text; false for an unknown text.
inline bool ApplicationIdOf(const std::wstring& text, LONG* plId) {
  static const wchar_t* const kNames[] = {
      L"fdtAdjustSetValue", L"fdtAssetManagement", L"fdtAuditTrail",        L"fdtConfiguration",
      L"fdtDiagnosis",      L"fdtForce",           L"fdtManagement",        L"fdtObserve",
      L"fdtOfflineCompare", L"fdtOfflineParameterize", L"fdtOnlineCompare", L"fdtOnlineParameterize"};
  for (LONG i = 0; i < 12; ++i)
    if (text == kNames[i]) {
      *plId = i + 1;
      return true;
    }
  return false;
}

inline bool OperationPhaseOf(const std::wstring& text, LONG* plPhase) {
  static const struct {
    const wchar_t* name;
    LONG value;
  } kPhases[] = {{L"notSupported", 0}, {L"engineering", 1}, {L"commissioning", 2}, {L"runtime", 4}, {L"service", 8}};
  for (const auto& p : kPhases)
    if (text == p.name) {
      *plPhase = p.value;
      return true;
    }
  return false;
}

// The dialog type an application id asks for (false: the type stays as it
// is); a function named exactly "MainOperation" without an application id
// gets the toolkit's own id.
inline bool DialogTypeFor(LONG* plApplicationId, const std::wstring& functionName, DWORD* pdwType) {
  switch (*plApplicationId) {
    case 0:
      if (functionName == L"MainOperation") *plApplicationId = QXFDT_APPID_MAIN_OPERATION;
      *pdwType = QXFDT_DT_OFFLINE;
      return true;
    case 4:
    case 9:
    case 10:
    case QXFDT_APPID_MAIN_OPERATION: *pdwType = QXFDT_DT_OFFLINE; return true;
    case 5:
    case 8:
    case 11:
    case 12: *pdwType = QXFDT_DT_ONLINE; return true;
    default: return false;
  }
}

// The text of the node a path selects; false when there is none.
inline bool NodeText(IXMLDOMNode* pNode, const std::wstring& path, std::wstring* pText) {
  CComPtr<IXMLDOMNode> spNode;
  if (FAILED(pNode->selectSingleNode(CComBSTR(path.c_str()), &spNode)) || !spNode) return false;
  CComBSTR bsText;
  if (FAILED(spNode->get_text(&bsText))) return false;
  *pText = std::wstring(bsText.m_str ? bsText.m_str : L"", bsText.Length());
  return true;
}

}  // namespace qxfdt_detail

template <class T>
class ATL_NO_VTABLE CqxFDT_BaseActiveXImplEx : public CqxFDT_BaseActiveXImpl<T>,
                                              public ATL::CComCompositeControl<T>,
                                              public ATL::CDialogResize<T> {
 public:
  using Base = CqxFDT_BaseActiveXImpl<T>;
  using ATL::CComCompositeControl<T>::m_hWnd;
  // The status-bar feature flags of the class (none of ours sets one).
  static constexpr DWORD kFeatureFlags = 0;

  CqxFDT_BaseActiveXImplEx() {
    SetColors();
    // The translation names a control's help file by its class.
    if constexpr (requires { T::GetObjectCLSID(); }) m_pHelpClsid = &T::GetObjectCLSID();
  }
  ~CqxFDT_BaseActiveXImplEx() override {
    if (m_hBackground) DeleteObject(m_hBackground);
    if (m_hAmbientBrush) DeleteObject(m_hAmbientBrush);
  }

  BEGIN_MSG_MAP(CqxFDT_BaseActiveXImplEx)
  MESSAGE_HANDLER(WM_HELP, OnHelp)
  MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
  MESSAGE_HANDLER(WM_CTLCOLOREDIT, OnCtlColorEdit)
  MESSAGE_HANDLER(WM_CTLCOLORLISTBOX, OnCtlColorListBox)
  MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
  MESSAGE_HANDLER(WM_CTLCOLORDLG, OnDialogColor)
  MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
  MESSAGE_HANDLER(WM_COMMAND, OnCommandMessage)
  CHAIN_MSG_MAP(ATL::CDialogResize<T>)
  END_MSG_MAP()

  // ---- IqxFDTParamGroupDisplayEvent: the header's events ----
  STDMETHOD(OnDisplayEvent)(LONG nCtrlID, LONG nEvent, VARIANT vValue) override {
    CComVariant vCopy(vValue);
    return OnWindowThread([nCtrlID, nEvent, vCopy](T* p) { return p->DisplayEvent(nCtrlID, nEvent, vCopy); });
  }
  HRESULT DisplayEvent(LONG nCtrlID, LONG nEvent, VARIANT vValue);
  HRESULT OnPgdeParameterSelectionChanged(DWORD) { return S_OK; }

  // ---- events, colours and markers (qxFDT_ControlEvents.h) ----
  LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
  LRESULT OnCtlColorEdit(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnCtlColorListBox(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnDialogColor(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;  // the dialog keeps its default background
    return 0;
  }
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;  // owner-drawn items are not drawn here
    return 0;
  }
  LRESULT OnCommandMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  void OnSetFocus(HWND hItem, int nCtrlID);
  // Whether the item is a parameter's; a change validates it and marks the
  // page changed, and enables the apply button.
  bool OnChangeParam(int nCtrlID);
  // Whether the item is a parameter's; with dialog flag 0x8 a changed,
  // valid value is committed (m_hrLastCommit).
  bool OnKillFocusParam(int nCtrlID);
  HRESULT SetColors();
  COLORREF TranslateColor(const CActXParInfo& entry, COLORREF clr) const;
  HBRUSH ChangeBrushColor(COLORREF clr);
  HRESULT TranslateHelpFile(BSTR* pbsHelpFile);
  HRESULT ShowHelpDialog(BSTR) { return E_NOTIMPL; }
  HRESULT GetResourcePath(BSTR* pbsPath) {
    QXFDT_CHECK(pbsPath != 0, E_POINTER);
    *pbsPath = this->m_bsResourcePath.Copy();
    return S_OK;
  }
  HRESULT OnAmbientPropertyChange(LONG dispid);
  HRESULT SetBackgroundColorFromAmbient();

  SqxFdtStatusColours m_colours;
  HBRUSH m_hBackground = nullptr;
  HBRUSH m_hAmbientBrush = nullptr;
  CComVariant m_vFocusValue;
  DWORD m_dwFocusStatus = 0;
  bool m_bMarkersPending = true;
  int m_nApplyButtonID = 0;
  UINT m_nHelpStringID = 0;
  const CLSID* m_pHelpClsid = nullptr;  // the class whose help file the translation names
  HRESULT m_hrLastCommit = S_OK;

  // ---- IqxFdtActiveX4: every entry runs on the window's thread ----
  STDMETHOD(SetDTMState)(EqxFdtDtmState eState) override {
    return OnWindowThread([eState](T* p) { return p->OnSetDTMState(eState); });
  }
  STDMETHOD(ActiveXMessage)(VARIANT vId, VARIANT vData) override {
    CComVariant vIdCopy(vId), vDataCopy(vData);
    return OnWindowThread([vIdCopy, vDataCopy](T* p) { return p->OnActiveXMessage(vIdCopy, vDataCopy); });
  }
  STDMETHOD(ErrorDevParResponse)(VARIANT vParID, BSTR bsErrorText, VARIANT vValue) override {
    CComVariant vIdCopy(vParID), vValueCopy(vValue);
    CComBSTR bsText(bsErrorText);
    return OnWindowThread([vIdCopy, vValueCopy, bsText](T* p) {
      return p->OnErrorDevParResponse(vIdCopy, bsText, vValueCopy);
    });
  }
  STDMETHOD(ActiveX_Initialize)(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) override {
    return this->Final()->OnActiveXInitialize(pParamHandler, pvbSuccess);
  }
  STDMETHOD(ActiveX_Release)(VARIANT_BOOL* pvbSuccess) override { return this->ActiveXReleaseBase(pvbSuccess); }

  // ---- IqxFdtActiveXInfo ----
  STDMETHOD(GetActiveXInformation)(VARIANT vId, VARIANT* pvValue) override {
    QXFDT_CHECK(pvValue != 0, E_POINTER);
    DWORD dwId = 0;
    HRESULT hRes = qxfdt_detail::ToUI4(vId, &dwId);
    if (FAILED(hRes)) return hRes;
    if (dwId == QXFDT_AXINFO_FUNCTION_CALL) {
      VariantClear(pvValue);
      CComBSTR bsCall;
      this->Final()->GetFunctionCallDocument(&bsCall);
      pvValue->vt = VT_BSTR;
      pvValue->bstrVal = bsCall.Detach();
      return S_OK;
    }
    return this->GetActiveXInformationBase(vId, pvValue);
  }

  // ---- the layer's operations (the control hides and calls them) ----
  HRESULT OnActiveXInitialize(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) {
    return this->ActiveXInitializeBase(pParamHandler, pvbSuccess);
  }
  HRESULT OnSetDTMState(EqxFdtDtmState eState);
  HRESULT OnActiveXMessage(VARIANT vId, VARIANT vData);
  HRESULT SetDialogType(DWORD dwFlags);
  HRESULT InitializeControls() {
    HRESULT hRes = Base::InitializeControls();
    QXFDT_CHECK_HR(hRes);
    this->Final()->EnableApplyButton(FALSE);
    return SetDialogType(this->m_dwDialogType);
  }
  HRESULT EnableApplyButton(BOOL bEnable);
  HRESULT SetInstanceDataSetOnStatusBar(LONG nKind, LONG nValue) {
    CComQIPtr<IqxFdtStatusBar> spBar(this->HostedControl(QXFDT_IDC_STATUSBAR));
    return spBar ? spBar->SetStatusItem(nKind, nValue) : S_OK;
  }
  HRESULT TranslateStatusBar() {
    CComQIPtr<IqxFdtStatusBar> spBar(this->HostedControl(QXFDT_IDC_STATUSBAR));
    if (!spBar) return S_OK;
    // The DTM object answers for the translation also after the control let
    // go of its parameter handler (a language change after the release).
    CComQIPtr<IqxFdtTranslation> spTranslation(this->Final()->m_spUnkBusiness);
    if (!spTranslation) spTranslation = this->template HandlerInterface<IqxFdtTranslation>();
    return spBar->Translate(spTranslation);
  }
  HRESULT UpdateStatusBarFromParameter();

  // The window, at the rectangle in the parent, shown without activation;
  // the hosted controls get the background and the status bar its switches.
  HWND CreateControlWindow(HWND hWndParent, const RECT& rcPos) {
    HWND hWnd = ATL::CComCompositeControl<T>::CreateControlWindow(hWndParent, rcPos);
    if (!hWnd) return nullptr;
    m_hPostWindow = hWnd;
    m_dwWindowThread = GetCurrentThreadId();
    // The hosted header and status bar take the dialog's background.
    SetBackgroundColorFromAmbient();
    if (CComQIPtr<IqxFdtStatusBar> spBar{this->HostedControl(QXFDT_IDC_STATUSBAR)}) {
      spBar->EnableFeature100((T::kFeatureFlags & QXFDT_FEATURE_ITEM256) ? VARIANT_TRUE : VARIANT_FALSE);
      spBar->EnableFeature200((T::kFeatureFlags & QXFDT_FEATURE_USER_LEVEL) ? VARIANT_TRUE : VARIANT_FALSE);
      spBar->EnableFeature400((T::kFeatureFlags & QXFDT_FEATURE_400) ? VARIANT_TRUE : VARIANT_FALSE);
    }
    return hWnd;
  }

  INT_PTR DialogProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (ATL::CWindowThreadCalls::IsNudge(uMsg)) {
      m_calls.Drain();
      return TRUE;
    }
    if (uMsg == QXFDT_WM_CLOSE_CONTROL) {
      CComPtr<IUnknown> spKeep(this->Final()->GetUnknown());
      this->Final()->FireSendCloseActiveX();
      return TRUE;
    }
    if (uMsg == WM_DESTROY) {
      m_hPostWindow = nullptr;
      m_calls.Clear();
    }
    return ATL::CAxDialogImpl<T>::DialogProc(uMsg, wParam, lParam);
  }

  // OK applies the control's changes and closes it when they were taken.
  LRESULT OnOk(WORD, WORD, HWND, BOOL&) {
    if (SUCCEEDED(this->Final()->ApplyChanges())) SendClose();
    return 0;
  }
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&) {
    SendClose();
    return 0;
  }
  void SendClose() {
    if (m_hWnd) PostMessageW(m_hWnd, QXFDT_WM_CLOSE_CONTROL, 0, reinterpret_cast<LPARAM>(this));
  }

  // Calls waiting for the window's thread (for tests).
  size_t PendingCalls() { return m_calls.Pending(); }

 protected:
  CActXParInfo* EntryOfWindow(HWND hWnd, bool bChildren);
  CActXParInfo* EntryOfItem(int nCtrlID);
  LRESULT ColourItem(HDC hdc, const CActXParInfo& entry, int nRow);
  bool IsPending(const CActXParInfo& entry) const;
  void SetMarkerText(const CActXParInfo& entry, const std::wstring& text);

  // Runs fn(control) now on the window's thread, or posts it there and
  // answers S_OK. A control whose window is gone takes no more calls from
  // other threads (it has been released).
  template <class F>
  HRESULT OnWindowThread(F fn) {
    const DWORD dwHome = m_dwWindowThread;
    if (dwHome == 0 || dwHome == GetCurrentThreadId()) {
      m_calls.Drain();
      return fn(this->Final());
    }
    HWND hWnd = m_hPostWindow;
    if (!hWnd) return S_OK;
    CComPtr<IUnknown> spKeep(this->Final()->GetUnknown());
    T* p = this->Final();
    // A window destroyed meanwhile runs nothing more: a call that finds it
    // gone goes nowhere (never onto this thread), and its queue lets go of a
    // call queued just before, which would otherwise hold the control for ever.
    m_calls.RunOrPost(hWnd, [fn, spKeep, p] { fn(p); });
    if (!m_hPostWindow) m_calls.Clear();
    return S_OK;
  }

 private:
  ATL::CWindowThreadCalls m_calls;
  std::atomic<HWND> m_hPostWindow{nullptr};
  std::atomic<DWORD> m_dwWindowThread{0};
};

template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::OnSetDTMState(EqxFdtDtmState eState) {
  HRESULT hRes = Base::OnSetDTMState(eState);
  QXFDT_CHECK_HR(hRes);
  LONG nValue = 4;
  if (eState == dsGOINGONLINE) nValue = 1;
  if (eState == dsONLINE) nValue = 2;
  if (eState == dsGOINGOFFLINE) nValue = 3;
  hRes = SetInstanceDataSetOnStatusBar(QXFDT_SB_DTM_STATE, nValue);
  QXFDT_CHECK_HR(hRes);
  return UpdateStatusBarFromParameter();
}

template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::SetDialogType(DWORD dwFlags) {
  Base::SetDialogType(dwFlags);
  SetInstanceDataSetOnStatusBar(QXFDT_SB_COMMIT_ON_FOCUS, (dwFlags & QXFDT_DT_COMMIT_ON_FOCUS) ? 1 : 2);
  const bool bEnabled = this->m_bEditable;
  LONG nValue = 11;
  if (dwFlags & QXFDT_DT_ONLINE)
    nValue = bEnabled ? 4 : 8;
  else if (dwFlags & QXFDT_DT_OFFLINE)
    nValue = bEnabled ? 1 : 2;
  else if (dwFlags & QXFDT_DT_MIXED)
    nValue = bEnabled ? 5 : 10;
  return SetInstanceDataSetOnStatusBar(QXFDT_SB_DIALOG_TYPE, nValue);
}

template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::OnActiveXMessage(VARIANT vId, VARIANT vData) {
  DWORD dwId = 0;
  HRESULT hRes = qxfdt_detail::ToUI4(vId, &dwId);
  if (FAILED(hRes)) return hRes;
  switch (dwId) {
    case QXFDT_AXMSG_LANGUAGE:
      Base::OnActiveXMessage(vId, vData);
      return TranslateStatusBar();
    case QXFDT_AXMSG_USER_LEVEL: {
      // The DTM sends the level as VT_UI4, other senders as VT_I4.
      QXFDT_CHECK(vData.vt == VT_I4 || vData.vt == VT_UI4, E_INVALIDARG);
      const LONG nLevel = vData.vt == VT_I4 ? vData.lVal : static_cast<LONG>(vData.ulVal);
      this->m_bObserverUser = nLevel == 1;
      if (T::kFeatureFlags & QXFDT_FEATURE_USER_LEVEL) SetInstanceDataSetOnStatusBar(QXFDT_SB_USER_LEVEL, nLevel);
      return S_OK;
    }
    case QXFDT_AXMSG_EDITABLE:
      Base::OnActiveXMessage(vId, vData);
      QXFDT_CHECK(VT_BOOL == ((&vData)->vt), E_INVALIDARG);
      return SetDialogType(this->m_dwDialogType);
    case QXFDT_AXMSG_DATA_SET_STATE:
      QXFDT_CHECK(VT_UI2 == ((&vData)->vt), E_INVALIDARG);
      if (vData.uiVal <= 3) SetInstanceDataSetOnStatusBar(QXFDT_SB_DATA_SET_STATE, vData.uiVal);
      return S_OK;
    case QXFDT_AXMSG_10000:
      QXFDT_CHECK(VT_BOOL == ((&vData)->vt), E_INVALIDARG);
      SetInstanceDataSetOnStatusBar(QXFDT_SB_ITEM5, vData.boolVal == VARIANT_TRUE ? 1 : 2);
      return S_OK;
    case QXFDT_AXMSG_10001:
      QXFDT_CHECK(VT_UI2 == ((&vData)->vt), E_INVALIDARG);
      if (T::kFeatureFlags & QXFDT_FEATURE_ITEM256) SetInstanceDataSetOnStatusBar(QXFDT_SB_ITEM256, vData.uiVal);
      return S_OK;
    default: return Base::OnActiveXMessage(vId, vData);
  }
}

// ---- IDtmActiveXControl ------------------------------------------------------------------

template <class T>
class ATL_NO_VTABLE CqxFDT_IDtmActiveXControlImpl : public ATL::IDispatchImpl<IDtmActiveXControl> {
 public:
  STDMETHOD(Init)(BSTR bsInvokeId, BSTR bsFunctionCall, IDtm* pDtm, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(PrepareToRelease)(VARIANT_BOOL* pvbResult) override;

  HRESULT FireSendCloseActiveX() {
    CComQIPtr<IqxFdtActiveXContainer> spContainer(m_spUnkBusiness);
    QXFDT_CHECK(spContainer, E_NOINTERFACE);
    VARIANT_BOOL vbOk = VARIANT_FALSE;
    HRESULT hRes = spContainer->SendCloseActiveX(m_bsInvokeID, &vbOk);
    QXFDT_CHECK_HR(hRes);
    return vbOk ? S_OK : S_FALSE;
  }
  HRESULT GetFunctionCallDocument(BSTR* pbsCall) {
    QXFDT_CHECK(pbsCall != 0, E_FAIL);
    *pbsCall = m_bsFunctionCall.Copy();
    return S_OK;
  }

  CComBSTR m_bsInvokeID;
  CComBSTR m_bsFunctionCall;
  CComPtr<IUnknown> m_spUnkBusiness;
  CComPtr<IDtm> m_spDtm;
  CComBSTR m_bsFunctionName;
  LONG m_eApplicationId = 0;
  LONG m_eOperationPhase = 0;
  LONG m_dwFunctionId = 0;

 private:
  T* Final() { return static_cast<T*>(this); }
  // Registers the control with the DTM; S_FALSE when it refuses.
  HRESULT Register();
  // Undoes the registration and forgets the DTM, so that the DTM can be
  // released and the control initialised again.
  void UndoRegistration();
  HRESULT ReadApplicationId();
};

template <class T>
HRESULT CqxFDT_IDtmActiveXControlImpl<T>::Register() {
  IUnknown* pSelf = Final()->GetUnknown();
  if (CComQIPtr<IqxFdtActiveXManagement> spManagement{m_spUnkBusiness})
    return SUCCEEDED(spManagement->RegisterActiveX(m_bsInvokeID, pSelf, 0)) ? S_OK : S_FALSE;
  if (CComQIPtr<IqxFdtActiveXContainer> spContainer{m_spUnkBusiness})
    return SUCCEEDED(spContainer->SetActiveX(m_bsInvokeID, pSelf)) ? S_OK : S_FALSE;
  return S_FALSE;
}

template <class T>
void CqxFDT_IDtmActiveXControlImpl<T>::UndoRegistration() {
  if (CComQIPtr<IqxFdtActiveXManagement> spManagement{m_spUnkBusiness})
    spManagement->UnregisterActiveX(m_bsInvokeID);
  else if (CComQIPtr<IqxFdtActiveXContainer> spContainer{m_spUnkBusiness})
    spContainer->SetActiveX(m_bsInvokeID, nullptr);
  m_bsInvokeID.Empty();
  m_bsFunctionCall.Empty();
  m_spUnkBusiness.Release();
  m_spDtm.Release();
}

template <class T>
HRESULT CqxFDT_IDtmActiveXControlImpl<T>::ReadApplicationId() {
  QXFDT_CHECK(m_spDtm, S_FALSE);
  CComBSTR bsFunctions;
  HRESULT hRes = m_spDtm->GetFunctions(CComBSTR(QXFDT_FUNCTIONS_PHASE_DOCUMENT), &bsFunctions);
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbParsed = VARIANT_FALSE;
  if (SUCCEEDED(hRes)) hRes = Final()->LoadXMLDocument(bsFunctions, &spDoc, &vbParsed);
  QXFDT_CHECK(SUCCEEDED(hRes) && vbParsed && spDoc, E_FAIL);
  const std::wstring id = std::to_wstring(m_dwFunctionId);
  CComPtr<IXMLDOMNode> spFunction;
  spDoc->selectSingleNode(CComBSTR((L"//StandardFunction[@functionId=" + id + L"]").c_str()), &spFunction);
  if (!spFunction) spDoc->selectSingleNode(CComBSTR((L"//Function[@functionId=" + id + L"]").c_str()), &spFunction);
  if (spFunction) {
    std::wstring text;
    // The function's own application id, else its nearest ancestor's.
    if (qxfdt_detail::NodeText(spFunction, L"appId:ApplicationId/@applicationId", &text) ||
        qxfdt_detail::NodeText(spFunction,
                               L"ancestor::*[appId:ApplicationId][1]/appId:ApplicationId/@applicationId", &text)) {
      LONG lId = 0;
      if (qxfdt_detail::ApplicationIdOf(text, &lId)) m_eApplicationId = lId;
    }
  }
  CComPtr<IXMLDOMNode> spAny;
  spDoc->selectSingleNode(CComBSTR((L"//*[@functionId=" + id + L"]").c_str()), &spAny);
  std::wstring name;
  QXFDT_CHECK(spAny && qxfdt_detail::NodeText(spAny, L"@fdt:name", &name), S_FALSE);
  m_bsFunctionName = name.c_str();
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_IDtmActiveXControlImpl<T>::Init(BSTR bsInvokeId, BSTR bsFunctionCall, IDtm* pDtm,
                                                     VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_IDtmActiveXControlImpl::Init()");
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  QXFDT_CHECK(pDtm && bsFunctionCall && bsInvokeId, S_FALSE);
  QXFDT_CHECK(m_bsInvokeID.Length() == 0, S_FALSE);
  m_bsInvokeID = bsInvokeId;
  if (FAILED(pDtm->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_spUnkBusiness))) || !m_spUnkBusiness) {
    m_bsInvokeID.Empty();
    return S_FALSE;
  }
  QXFDT_ASSERT(SUCCEEDED(pDtm->QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(&m_spDtm))));
  m_bsFunctionCall = bsFunctionCall;
  if (Register() != S_OK) {
    m_bsInvokeID.Empty();
    m_bsFunctionCall.Empty();
    m_spUnkBusiness.Release();
    m_spDtm.Release();
    return S_FALSE;
  }
  // From here on every failure undoes the registration: a control left
  // registered would hold its share of the data-set lock, and the DTM
  // could never be released.
  CComPtr<IXMLDOMDocument2> spCall;
  VARIANT_BOOL vbParsed = VARIANT_FALSE;
  HRESULT hRes = Final()->LoadXMLDocument(m_bsFunctionCall, &spCall, &vbParsed);
  std::wstring text;
  if (FAILED(hRes) || !vbParsed || !spCall ||
      !qxfdt_detail::NodeText(spCall, L"FDT/FDTFunctionCall/@func:functionId", &text) || text.empty()) {
    UndoRegistration();
    return S_FALSE;
  }
  m_dwFunctionId = std::wcstol(text.c_str(), nullptr, 10);
  hRes = ReadApplicationId();
  if (hRes != S_OK) {
    UndoRegistration();
    return hRes == E_FAIL ? E_FAIL : S_FALSE;
  }
  m_eOperationPhase = 0;
  if (qxfdt_detail::NodeText(spCall, L"*/FDTFunctionCall/@ops:operationPhase", &text)) {
    LONG lPhase = 0;
    if (!qxfdt_detail::OperationPhaseOf(text, &lPhase)) {
      UndoRegistration();
      return S_FALSE;
    }
    m_eOperationPhase = lPhase;
  }
  DWORD dwDialogType = 0;
  const std::wstring name(m_bsFunctionName.m_str ? m_bsFunctionName.m_str : L"", m_bsFunctionName.Length());
  if (qxfdt_detail::DialogTypeFor(&m_eApplicationId, name, &dwDialogType)) Final()->SetDialogType(dwDialogType);
  VARIANT_BOOL vbInitialized = VARIANT_FALSE;
  hRes = Final()->ActiveX_Initialize(m_spUnkBusiness, &vbInitialized);
  if (FAILED(hRes) || !vbInitialized) {
    // The parameter handler (the DTM) may already be held, by the control
    // and by its header: both let go before the DTM is forgotten.
    VARIANT_BOOL vbReleased = VARIANT_FALSE;
    Final()->ActiveX_Release(&vbReleased);
    Final()->m_spParamHandler.Release();
    UndoRegistration();
    return S_FALSE;
  }
  if (CComQIPtr<IqxFdtActiveXContainer> spContainer{m_spUnkBusiness})
    spContainer->FireActiveXMessage(CComVariant(static_cast<LONG>(QXFDT_AXMSG_EDITABLE), VT_I4), CComVariant(!Final()->m_bNotEditable));
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

template <class T>
STDMETHODIMP CqxFDT_IDtmActiveXControlImpl<T>::PrepareToRelease(VARIANT_BOOL* pvbResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_IDtmActiveXControlImpl::PrepareToRelease()");
  QXFDT_CHECK(pvbResult != 0, E_POINTER);
  *pvbResult = VARIANT_FALSE;
  // A release that fails leaves the page open, and then it must still
  // follow its DTM: the status it had and its parameter handler come back.
  const DWORD dwPrevious = Final()->m_dwAxStatus;
  CComPtr<IqxFdtParameterHandler4> spHandler = Final()->m_spParamHandler;
  auto keepOpen = [&](HRESULT hResult) {
    Final()->m_dwAxStatus = dwPrevious;
    Final()->m_spParamHandler = spHandler;
    return hResult;
  };
  Final()->m_dwAxStatus = QXFDT_AX_RELEASED;
  VARIANT_BOOL vbReleased = VARIANT_FALSE;
  HRESULT hRes = Final()->ActiveX_Release(&vbReleased);
  if (FAILED(hRes) || !vbReleased) return keepOpen(S_FALSE);
  if (CComQIPtr<IqxFdtActiveXManagement> spManagement{m_spUnkBusiness}) {
    if (FAILED(spManagement->UnregisterActiveX(m_bsInvokeID))) return keepOpen(S_FALSE);
  } else if (CComQIPtr<IqxFdtActiveXContainer> spContainer{m_spUnkBusiness}) {
    hRes = spContainer->SetActiveX(m_bsInvokeID, nullptr);
    if (FAILED(hRes)) return keepOpen(hRes);
  } else {
    return keepOpen(E_FAIL);
  }
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

#include "qxFDT_ControlEvents.h"
