#include "frame/StandInDevice.h"

namespace qxframe {

const wchar_t kNullText[] = L"\x01(null)";

namespace {

CComBSTR Arg(const std::wstring& text) {
  if (text == kNullText) return CComBSTR();
  return CComBSTR(static_cast<int>(text.size()), text.data());
}

std::string Flag(VARIANT_BOOL vb) { return vb ? "TRUE" : "FALSE"; }

}  // namespace

class ATL_NO_VTABLE CStandInDeviceObject : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                           public ATL::IDispatchImpl<IFdtCommunicationEvents>,
                                           public ATL::IDispatchImpl<IFdtCommunicationEvents2>,
                                           public ATL::IDispatchImpl<IDtmParameter> {
 public:
  BEGIN_COM_MAP(CStandInDeviceObject)
    COM_INTERFACE_ENTRY_FUNC_BLIND(offsetofclass(IFdtCommunicationEvents, _ComMapClass),
                                   &CStandInDeviceObject::QueryDevice)
  END_COM_MAP()

  std::shared_ptr<CPeer> m_peer;
  std::mutex m_lock;
  std::wstring m_parameterDocument = CStandInDevice::FfH1ParameterDocument();

  static HRESULT WINAPI QueryDevice(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
    auto* self = static_cast<CStandInDeviceObject*>(pv);
    IUnknown* pItf = nullptr;
    if (riid == __uuidof(IFdtCommunicationEvents) || riid == __uuidof(IDispatch))
      pItf = static_cast<IFdtCommunicationEvents*>(self);
    else if (riid == __uuidof(IFdtCommunicationEvents2))
      pItf = static_cast<IFdtCommunicationEvents2*>(self);
    else if (riid == __uuidof(IDtmParameter))
      pItf = static_cast<IDtmParameter*>(self);
    if (pItf && self->m_peer->Lacks(riid)) pItf = nullptr;
    if (!pItf) return E_NOINTERFACE;
    pItf->AddRef();
    *ppv = pItf;
    return S_OK;
  }

  HRESULT Callback(const char* what, const std::string& args) {
    return m_peer->Serve(what, args, [](bool, std::string*) { return S_OK; });
  }

  // ---- IFdtCommunicationEvents ----
  STDMETHOD(OnAbort)(BSTR communicationReference) override {
    return Callback("IFdtCommunicationEvents::OnAbort", Narrow(communicationReference));
  }
  STDMETHOD(OnConnectResponse)(BSTR invokeId, BSTR response) override {
    return Callback("IFdtCommunicationEvents::OnConnectResponse", Narrow(invokeId) + "|" + Narrow(response));
  }
  STDMETHOD(OnDisconnectResponse)(BSTR invokeId, BSTR response) override {
    return Callback("IFdtCommunicationEvents::OnDisconnectResponse", Narrow(invokeId) + "|" + Narrow(response));
  }
  STDMETHOD(OnTransactionResponse)(BSTR invokeId, BSTR response) override {
    return Callback("IFdtCommunicationEvents::OnTransactionResponse", Narrow(invokeId) + "|" + Narrow(response));
  }

  // ---- IFdtCommunicationEvents2 ----
  STDMETHOD(OnConnectResponse2)(BSTR invokeId, BSTR parentInformation, BSTR response) override {
    return Callback("IFdtCommunicationEvents2::OnConnectResponse2",
                    Narrow(invokeId) + "|" + Narrow(parentInformation) + "|" + Narrow(response));
  }

  // ---- IDtmParameter ----
  STDMETHOD(GetParameters)(BSTR parameterPath, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return m_peer->Serve("IDtmParameter::GetParameters", Narrow(parameterPath), [&](bool bRefuse, std::string* pRes) {
      if (bRefuse) return S_OK;
      std::lock_guard<std::mutex> g(m_lock);
      *result = SysAllocStringLen(m_parameterDocument.data(), static_cast<UINT>(m_parameterDocument.size()));
      if (!*result) return E_OUTOFMEMORY;
      *pRes = Narrow(*result);
      return S_OK;
    });
  }
  STDMETHOD(SetParameters)(BSTR parameterPath, BSTR document, VARIANT_BOOL* result) override {
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    return m_peer->Serve("IDtmParameter::SetParameters", Narrow(parameterPath) + "|" + Narrow(document),
                         [&](bool bRefuse, std::string* pRes) {
                           *result = bRefuse ? VARIANT_FALSE : VARIANT_TRUE;
                           *pRes = Flag(*result);
                           return S_OK;
                         });
  }
};

CStandInDevice::CStandInDevice(std::shared_ptr<CCallLog> log, const std::string& who)
    : m_peer(std::make_shared<CPeer>(std::move(log), who)) {
  if (!m_peer->Apartment().Ok()) return;
  ATL::CComObject<CStandInDeviceObject>* pObject = nullptr;
  if (FAILED(ATL::CComObject<CStandInDeviceObject>::CreateInstance(&pObject))) return;
  pObject->m_peer = m_peer;
  m_pObject = pObject;
  m_spObject = static_cast<IFdtCommunicationEvents*>(pObject);
}

CStandInDevice::~CStandInDevice() = default;

void CStandInDevice::SetParameterDocument(const std::wstring& document) {
  if (!m_pObject) return;
  std::lock_guard<std::mutex> g(m_pObject->m_lock);
  m_pObject->m_parameterDocument = document;
}

std::wstring CStandInDevice::FfH1ParameterDocument(const std::wstring& communicationType) {
  return L"<?xml version=\"1.0\"?>\n"
         L"<FDT xmlns=\"x-schema:DTMParameterSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
         L"<fdt:DtmDeviceType><fdt:VersionInformation name=\"Stand-in device\"/><fdt:BusCategories>"
         L"<fdt:BusCategory busCategory=\"" QXFDT_PROTOCOL_FF_H1_TEXT L"\">"
         L"<fdt:CommunicationTypeEntry communicationType=\"" +
         communicationType +
         L"\"/></fdt:BusCategory></fdt:BusCategories></fdt:DtmDeviceType>"
         L"<DtmDevice fdt:tag=\"Stand-in device\"/></FDT>";
}

std::wstring CStandInDevice::FfH1ChildDocument(const std::wstring& dtmTag, int node, const std::wstring& pdTag,
                                               const std::wstring& deviceId, int link) {
  return L"<?xml version=\"1.0\"?>\n"
         L"<FDT xmlns=\"x-schema:DTMParameterSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
         L"xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\">"
         L"<fdt:DtmDeviceType><fdt:VersionInformation name=\"Stand-in device\"/><fdt:BusCategories>"
         L"<fdt:BusCategory busCategory=\"" QXFDT_PROTOCOL_FF_H1_TEXT L"\">"
         L"<fdt:CommunicationTypeEntry communicationType=\"required\"/></fdt:BusCategory></fdt:BusCategories>"
         L"</fdt:DtmDeviceType>"
         L"<DtmDevice fdt:tag=\"" +
         dtmTag +
         L"\"><BusInformation><UserDefinedBus><ListOfH1NmaVfds><H1NmaVfd>"
         L"<SMIB><AddressAssignment><fftypes:PdTag fdt:tag=\"" +
         pdTag + L"\"/><fftypes:DeviceId devID=\"" + deviceId +
         L"\"/></AddressAssignment></SMIB>"
         L"<NMIB><DlmeBasic><DlmeBasicInfo><ThisNode thisNode=\"" +
         std::to_wstring(node) + L"\"/><ThisLink thisLink=\"" + std::to_wstring(link) +
         L"\"/></DlmeBasicInfo></DlmeBasic></NMIB>"
         L"</H1NmaVfd></ListOfH1NmaVfds></UserDefinedBus></BusInformation></DtmDevice></FDT>";
}

SRequestResult CStandInDevice::Connect(IFdtCommunication* pChannel, const std::wstring& invokeId,
                                       const std::wstring& protocolId, const std::wstring& document,
                                       bool bWithCallback) {
  SRequestResult r;
  r.hr = m_peer->CallOut("IFdtCommunication::ConnectRequest", Narrow(Arg(invokeId)), [&](std::string* pRes) {
    CComQIPtr<IFdtCommunicationEvents> spCallback(m_spObject);
    HRESULT hr = pChannel->ConnectRequest(bWithCallback ? spCallback.p : nullptr, Arg(invokeId), Arg(protocolId),
                                          Arg(document), &r.vbResult);
    *pRes = Flag(r.vbResult);
    return hr;
  });
  return r;
}

SRequestResult CStandInDevice::Transact(IFdtCommunication* pChannel, const std::wstring& invokeId,
                                        const std::wstring& document) {
  SRequestResult r;
  r.hr = m_peer->CallOut("IFdtCommunication::TransactionRequest", Narrow(Arg(invokeId)), [&](std::string* pRes) {
    HRESULT hr = pChannel->TransactionRequest(Arg(invokeId), Arg(document), &r.vbResult);
    *pRes = Flag(r.vbResult);
    return hr;
  });
  return r;
}

SRequestResult CStandInDevice::Disconnect(IFdtCommunication* pChannel, const std::wstring& invokeId,
                                          const std::wstring& document) {
  SRequestResult r;
  r.hr = m_peer->CallOut("IFdtCommunication::DisconnectRequest", Narrow(Arg(invokeId)), [&](std::string* pRes) {
    HRESULT hr = pChannel->DisconnectRequest(Arg(invokeId), Arg(document), &r.vbResult);
    *pRes = Flag(r.vbResult);
    return hr;
  });
  return r;
}

SRequestResult CStandInDevice::Abort(IFdtCommunication* pChannel, const std::wstring& document) {
  SRequestResult r;
  r.hr = m_peer->CallOut("IFdtCommunication::Abort", "", [&](std::string*) { return pChannel->Abort(Arg(document)); });
  return r;
}

SRequestResult CStandInDevice::GetSupportedProtocols(IFdtCommunication* pChannel) {
  SRequestResult r;
  r.hr = m_peer->CallOut("IFdtCommunication::GetSupportedProtocols", "", [&](std::string* pRes) {
    CComBSTR bsResult;
    HRESULT hr = pChannel->GetSupportedProtocols(&bsResult);
    if (bsResult) r.text.assign(bsResult.m_str, bsResult.Length());
    *pRes = Narrow(bsResult);
    return hr;
  });
  return r;
}

SRequestResult CStandInDevice::Sequence(IFdtCommunication* pChannel, int nWhich, const std::wstring& document) {
  static const char* const kNames[] = {"IFdtCommunication::SequenceBegin", "IFdtCommunication::SequenceStart",
                                       "IFdtCommunication::SequenceEnd"};
  SRequestResult r;
  if (nWhich < 0 || nWhich > 2) return r;
  r.hr = m_peer->CallOut(kNames[nWhich], "", [&](std::string* pRes) {
    CComBSTR bsDoc = Arg(document);
    HRESULT hr = nWhich == 0   ? pChannel->SequenceBegin(bsDoc, &r.vbResult)
                 : nWhich == 1 ? pChannel->SequenceStart(bsDoc, &r.vbResult)
                               : pChannel->SequenceEnd(bsDoc, &r.vbResult);
    *pRes = Flag(r.vbResult);
    return hr;
  });
  return r;
}

}  // namespace qxframe
