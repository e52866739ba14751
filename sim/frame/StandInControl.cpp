#include "frame/StandInControl.h"

namespace qxframe {

namespace {

class ATL_NO_VTABLE CStandInControlObject : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                            public ATL::IDispatchImpl<IqxFdtActiveXContainer> {
 public:
  BEGIN_COM_MAP(CStandInControlObject)
  COM_INTERFACE_ENTRY(IqxFdtActiveXContainer)
  END_COM_MAP()

  std::shared_ptr<CPeer> m_peer;

  HRESULT Notice(const char* what, const std::string& args) {
    return m_peer->Serve(what, args, [](bool, std::string*) { return S_OK; });
  }

  STDMETHOD(FireSetDTMState)(EqxFdtDtmState eState) override {
    return Notice("IqxFdtActiveX4::SetDTMState", std::to_string(static_cast<int>(eState)));
  }
  STDMETHOD(FireActiveXMessage)(VARIANT vId, VARIANT vData) override {
    return Notice("IqxFdtActiveX4::ActiveXMessage", Describe(vId) + "|" + Describe(vData));
  }
  STDMETHOD(FireErrorDevParResponse)(VARIANT vParID, VARIANT vValue, BSTR bsErrorText) override {
    return Notice("IqxFdtActiveX4::ErrorDevParResponse",
                  Describe(vParID) + "|" + Describe(vValue) + "|" + Narrow(bsErrorText));
  }
  STDMETHOD(GetActiveXFunctionList)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveX)(BSTR, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(SendCloseActiveX)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SendOpenActiveX)(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveXEnable)(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(UserMessage)(BSTR, BSTR, VARIANT, int*) override { return E_NOTIMPL; }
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
}

CStandInControl::~CStandInControl() = default;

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
