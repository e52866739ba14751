#include "frame/StandInControl.h"

#include <mutex>

namespace qxframe {

namespace {

class ATL_NO_VTABLE CStandInControlObject : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                            public ATL::IDispatchImpl<IqxFdtActiveX4>,
                                            public ATL::IDispatchImpl<IqxFdtActiveXInfo> {
 public:
  BEGIN_COM_MAP(CStandInControlObject)
  COM_INTERFACE_ENTRY_FUNC_BLIND(offsetofclass(IqxFdtActiveX4, _ComMapClass), &CStandInControlObject::QueryControl)
  END_COM_MAP()

  std::shared_ptr<CPeer> m_peer;
  std::mutex m_lock;
  std::wstring m_functionCall;

  // Each interface unless the control is told to lack it.
  static HRESULT WINAPI QueryControl(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
    auto* self = static_cast<CStandInControlObject*>(pv);
    IUnknown* pItf = nullptr;
    if (riid == __uuidof(IqxFdtActiveX4) || riid == __uuidof(IDispatch))
      pItf = static_cast<IqxFdtActiveX4*>(self);
    else if (riid == __uuidof(IqxFdtActiveXInfo))
      pItf = static_cast<IqxFdtActiveXInfo*>(self);
    if (pItf && self->m_peer->Lacks(riid)) pItf = nullptr;
    if (!pItf) return E_NOINTERFACE;
    pItf->AddRef();
    *ppv = pItf;
    return S_OK;
  }

  HRESULT Notice(const char* what, const std::string& args) {
    return m_peer->Serve(what, args, [](bool, std::string*) { return S_OK; });
  }

  // ---- IqxFdtActiveX4 ----
  STDMETHOD(SetDTMState)(EqxFdtDtmState eState) override {
    return Notice("IqxFdtActiveX4::SetDTMState", std::to_string(static_cast<int>(eState)));
  }
  STDMETHOD(ActiveX_Initialize)(IUnknown*, VARIANT_BOOL* pvbSuccess) override {
    if (pvbSuccess) *pvbSuccess = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  STDMETHOD(ActiveX_Release)(VARIANT_BOOL* pvbSuccess) override {
    if (pvbSuccess) *pvbSuccess = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  STDMETHOD(EnablePrivateDialogs)(BOOL) override { return E_NOTIMPL; }
  STDMETHOD(GetAxStatus)(DWORD* pdwStatus) override {
    if (pdwStatus) *pdwStatus = 0;
    return E_NOTIMPL;
  }
  STDMETHOD(SetAxStatus)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(ActiveXMessage)(VARIANT vId, VARIANT vData) override {
    return Notice("IqxFdtActiveX4::ActiveXMessage", Describe(vId) + "|" + Describe(vData));
  }
  STDMETHOD(ErrorDevParResponse)(VARIANT vParID, BSTR bsErrorText, VARIANT vValue) override {
    return Notice("IqxFdtActiveX4::ErrorDevParResponse",
                  Describe(vParID) + "|" + Describe(vValue) + "|" + Narrow(bsErrorText));
  }

  // ---- IqxFdtActiveXInfo ----
  STDMETHOD(GetActiveXInformation)(VARIANT vId, VARIANT* pvValue) override {
    if (!pvValue) return E_POINTER;
    VariantInit(pvValue);
    return m_peer->Serve("IqxFdtActiveXInfo::GetActiveXInformation", Describe(vId),
                         [&](bool bRefuse, std::string* pResult) {
                           CComVariant vItem;
                           if (bRefuse || FAILED(vItem.ChangeType(VT_UI4, &vId)) || vItem.ulVal != 1) return S_FALSE;
                           std::lock_guard<std::mutex> g(m_lock);
                           pvValue->vt = VT_BSTR;
                           pvValue->bstrVal = SysAllocStringLen(m_functionCall.data(),
                                                                 static_cast<UINT>(m_functionCall.size()));
                           *pResult = Describe(*pvValue);
                           return S_OK;
                         });
  }
  STDMETHOD(SetActiveXInformation)(VARIANT, VARIANT) override { return S_FALSE; }
  STDMETHOD(SetContainer)(IUnknown* pContainer) override {
    return Notice("IqxFdtActiveXInfo::SetContainer", pContainer ? "container" : "null");
  }
};

class ATL_NO_VTABLE CStandInChannelObject : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                            public ATL::IDispatchImpl<IFdtChannel>,
                                            public ATL::IDispatchImpl<IqxFdtBaseChannel> {
 public:
  BEGIN_COM_MAP(CStandInChannelObject)
  COM_INTERFACE_ENTRY(IFdtChannel)
  COM_INTERFACE_ENTRY2(IDispatch, IFdtChannel)
  COM_INTERFACE_ENTRY(IqxFdtBaseChannel)
  END_COM_MAP()

  // A channel collection keeps and enumerates it by its IFdtChannel.
  STDMETHOD(GetChannelPath)(BSTR* pbsPath) override {
    if (pbsPath) *pbsPath = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetChannelParameters)(BSTR, BSTR, BSTR* pbsResult) override {
    if (pbsResult) *pbsResult = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(SetChannelParameters)(BSTR, BSTR, BSTR, VARIANT_BOOL* pvbResult) override {
    if (pvbResult) *pvbResult = VARIANT_FALSE;
    return E_NOTIMPL;
  }

  std::shared_ptr<CPeer> m_peer;

  HRESULT Notice(const char* what, const std::string& args) {
    return m_peer->Serve(what, args, [](bool, std::string*) { return S_OK; });
  }

  STDMETHOD(GetChannelState)(VARIANT* pvState) override {
    if (!pvState) return E_POINTER;
    VariantInit(pvState);
    pvState->vt = VT_UI4;
    pvState->ulVal = 0;
    return Notice("IqxFdtBaseChannel::GetChannelState", "");
  }
  // The DTM is noted, never held: the channel of a test outlives no DTM.
  STDMETHOD(SetDtm)(IUnknown* pDtm) override { return Notice("IqxFdtBaseChannel::SetDtm", pDtm ? "dtm" : "null"); }
  STDMETHOD(SetContainer)(IUnknown* pContainer) override {
    return Notice("IqxFdtBaseChannel::SetContainer", pContainer ? "container" : "null");
  }
  STDMETHOD(SetChannelId)(BSTR bsChannelId) override {
    return Notice("IqxFdtBaseChannel::SetChannelId", Narrow(bsChannelId));
  }
  STDMETHOD(EndCommunication)(VARIANT_BOOL* pvbResult) override {
    if (!pvbResult) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    return m_peer->Serve("IqxFdtBaseChannel::EndCommunication", "", [&](bool bRefuse, std::string* pResult) {
      *pvbResult = bRefuse ? VARIANT_FALSE : VARIANT_TRUE;
      *pResult = bRefuse ? "FALSE" : "TRUE";
      return S_OK;
    });
  }
  STDMETHOD(EnableCommunication)() override { return Notice("IqxFdtBaseChannel::EnableCommunication", ""); }
  STDMETHOD(ChannelMessage)(VARIANT vMessage, VARIANT vData) override {
    return Notice("IqxFdtBaseChannel::ChannelMessage", Describe(vMessage) + "|" + Describe(vData));
  }
  STDMETHOD(PostChannelMessage)(VARIANT vMessage, VARIANT vData) override {
    return Notice("IqxFdtBaseChannel::PostChannelMessage", Describe(vMessage) + "|" + Describe(vData));
  }
  STDMETHOD(GetString)(DWORD, BSTR* pbsString) override {
    if (pbsString) *pbsString = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetLanguageId)(DWORD* pdwLanguageId) override {
    if (pdwLanguageId) *pdwLanguageId = 0;
    return E_NOTIMPL;
  }
  STDMETHOD(GetDtmSystemTag)(BSTR* pbsSystemTag) override {
    if (pbsSystemTag) *pbsSystemTag = nullptr;
    return E_NOTIMPL;
  }
};

// Hands out the one stand-in channel object.
class ATL_NO_VTABLE CStandInChannelFactory : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                             public IClassFactory {
 public:
  BEGIN_COM_MAP(CStandInChannelFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  CComPtr<IUnknown> m_spChannel;

  STDMETHOD(CreateInstance)(IUnknown* pOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pOuter) return CLASS_E_NOAGGREGATION;
    return m_spChannel->QueryInterface(riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

template <class TObject>
CComPtr<IUnknown> MakePeerObject(const std::shared_ptr<CPeer>& peer) {
  ATL::CComObject<TObject>* p = nullptr;
  CComPtr<IUnknown> sp;
  if (FAILED(ATL::CComObject<TObject>::CreateInstance(&p))) return sp;
  p->m_peer = peer;
  sp = p->GetUnknown();
  return sp;
}

}  // namespace

CStandInControl::CStandInControl(std::shared_ptr<CCallLog> log, const std::string& who)
    : m_peer(std::make_shared<CPeer>(std::move(log), who)) {
  m_spObject = MakePeerObject<CStandInControlObject>(m_peer);
  if (m_spObject) m_spObject->QueryInterface(__uuidof(IqxFdtActiveX4), reinterpret_cast<void**>(&m_pObject));
  if (m_pObject) m_pObject->Release();  // a pointer into m_spObject, without a reference
}

CStandInControl::~CStandInControl() = default;

void CStandInControl::SetFunctionCall(const std::wstring& document) {
  if (!m_spObject) return;
  auto* pObject = static_cast<CStandInControlObject*>(static_cast<IqxFdtActiveX4*>(m_pObject));
  std::lock_guard<std::mutex> g(pObject->m_lock);
  pObject->m_functionCall = document;
}

CStandInChannel::CStandInChannel(std::shared_ptr<CCallLog> log, const std::string& who)
    : m_peer(std::make_shared<CPeer>(std::move(log), who)) {
  m_spObject = MakePeerObject<CStandInChannelObject>(m_peer);
}

CStandInChannel::~CStandInChannel() {
  if (m_dwCookie) CoRevokeClassObject(m_dwCookie);
}

bool CStandInChannel::RegisterClass(REFCLSID clsid) {
  ATL::CComObject<CStandInChannelFactory>* p = nullptr;
  if (!m_spObject || FAILED(ATL::CComObject<CStandInChannelFactory>::CreateInstance(&p))) return false;
  p->m_spChannel = m_spObject;
  m_spFactory = p->GetUnknown();
  return SUCCEEDED(CoRegisterClassObject(clsid, m_spFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_dwCookie));
}

}  // namespace qxframe
