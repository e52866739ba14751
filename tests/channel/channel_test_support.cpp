#include "channel/channel_test_support.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>

#include "frame/DtmStub.h"
#include "kernel/utf.h"
#include "support/base_dtm_rest.h"
#include "qxFDT_FFH1_ResponseInfo.h"
#include "qxFFvovaDir.h"
#include "support/build_paths.h"
#include "support/held_channel.h"

namespace qxtest {

using qxframe::Describe;

// Log arguments are narrow strings, so an invoke id passes through here before it is compared with
// them.
std::string Narrow(const std::wstring& text) { return qx::WideToUtf8(text); }

// ---- the fake DTM --------------------------------------------------------------

class ATL_NO_VTABLE CFakeDtmObject : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                     public qxframe::CDtmStub,
                                     public ATL::IDispatchImpl<IqxFdtBaseDTM>,
                                     public ATL::IDispatchImpl<IqxFdtDtmEvents>,
                                     public ATL::IDispatchImpl<IqxFdtStorageState>,
                                     public ATL::IDispatchImpl<IqxFdtChannelPersist>,
                                     public ATL::IDispatchImpl<IqxFdtAuditTrail>,
                                     public ATL::IDispatchImpl<IqxFdtActiveXContainer>,
                                     public ATL::IDispatchImpl<IqxFdtParameterHandler4>,
                                     public ATL::IDispatchImpl<IqxFFvovaDir> {
 public:
  // ATL answers IUnknown itself from the first entry's offset, hence the IDtm base. Other
  // interface ids go to QueryDtm, which can refuse them at run time as a fixed map could not.
  BEGIN_COM_MAP(CFakeDtmObject)
    COM_INTERFACE_ENTRY_FUNC_BLIND(offsetofclass(IDtm, _ComMapClass), &CFakeDtmObject::QueryDtm)
  END_COM_MAP()

  std::shared_ptr<qxframe::CPeer> m_peer;
  // Written by CFakeDtm's constructor before anyone else can hold the object, so it is read
  // without a lock.
  std::wstring m_systemTag;
  // Atomic because SetState writes it straight from the test while served calls read and write it.
  std::atomic<EqxFdtDtmState> m_eState{dsONLINE};
  std::atomic<DWORD> m_dwStorageState{0};
  std::mutex m_lockParams;
  // Keyed by the number ParId yields. The channel's SetParameterValue and the test's SetParameter
  // write the same map, so each side sees the other's values.
  std::map<ULONG, CComVariant> m_params;
  CComPtr<IqxFdtTranslation> m_spTranslation;  // under m_lockParams

  static HRESULT WINAPI QueryDtm(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
    auto* self = static_cast<CFakeDtmObject*>(pv);
    IUnknown* pItf = nullptr;
    // Several bases derive from IDispatch, so one must be chosen; a plain IDispatch request gets
    // the IDtm base.
    if (riid == __uuidof(IDtm) || riid == __uuidof(IDispatch))
      pItf = static_cast<IDtm*>(self);
    else if (riid == __uuidof(IqxFdtBaseDTM))
      pItf = static_cast<IqxFdtBaseDTM*>(self);
    else if (riid == __uuidof(IqxFdtDtmEvents))
      pItf = static_cast<IqxFdtDtmEvents*>(self);
    else if (riid == __uuidof(IqxFdtStorageState))
      pItf = static_cast<IqxFdtStorageState*>(self);
    else if (riid == __uuidof(IqxFdtChannelPersist))
      pItf = static_cast<IqxFdtChannelPersist*>(self);
    else if (riid == __uuidof(IqxFdtAuditTrail))
      pItf = static_cast<IqxFdtAuditTrail*>(self);
    else if (riid == __uuidof(IqxFdtActiveXContainer))
      pItf = static_cast<IqxFdtActiveXContainer*>(self);
    else if (riid == __uuidof(IqxFdtParameterHandler4))
      pItf = static_cast<IqxFdtParameterHandler4*>(self);
    else if (riid == __uuidof(IqxFFvovaDir))
      pItf = static_cast<IqxFFvovaDir*>(self);
    else if (riid == __uuidof(IqxFdtTranslation)) {
      // The translation is a separate object, so its own QueryInterface does the reference
      // counting. The lock keeps SetTranslation from releasing it meanwhile; since the mutex is
      // not recursive, that QueryInterface must not come back into anything that takes
      // m_lockParams. With no translation set, pItf stays null and the answer is E_NOINTERFACE.
      std::lock_guard<std::mutex> g(self->m_lockParams);
      if (self->m_spTranslation && !self->m_peer->Lacks(riid)) return self->m_spTranslation->QueryInterface(riid, ppv);
    }
    // Through the peer a test can make the DTM appear not to implement an interface it really has.
    if (pItf && self->m_peer->Lacks(riid)) pItf = nullptr;
    if (!pItf) return E_NOINTERFACE;
    pItf->AddRef();
    *ppv = pItf;
    return S_OK;
  }
  // Serves calls that change nothing in the DTM: only the name and arguments matter, and the body
  // succeeds without looking at the refusal flag.
  HRESULT Notice(const char* what, const std::string& args) {
    return m_peer->Serve(what, args, [](bool, std::string*) { return S_OK; });
  }


  // ---- IqxFdtBaseDTM ----
  STDMETHOD(SetDTMState)(EqxFdtDtmState eState) override {
    // The body captures the argument by reference, so it relies on Serve having run it before this
    // call returns. The same holds for the other served bodies with captures.
    return m_peer->Serve("IqxFdtBaseDTM::SetDTMState", std::to_string(eState), [&](bool, std::string*) {
      m_eState = eState;
      return S_OK;
    });
  }
  STDMETHOD(GetDTMState)(EqxFdtDtmState* peState) override {
    // Checked before Serve, so a call with a null pointer never reaches the peer.
    if (!peState) return E_POINTER;
    // The result text is made from the value already stored for the caller, not from a second read
    // of m_eState, so the two agree even if SetState runs in between.
    return m_peer->Serve("IqxFdtBaseDTM::GetDTMState", "", [&](bool, std::string* pResult) {
      *peState = m_eState;
      *pResult = std::to_string(*peState);
      return S_OK;
    });
  }
  // Methods that answer E_NOTIMPL, here and below, bypass the peer and leave their out parameters
  // untouched.
  STDMETHOD(Broadcast)(VARIANT, VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(GetCurLanguageId)(LONG* plLanguageId) override {
    if (!plLanguageId) return E_POINTER;
    *plLanguageId = 1033;
    return S_OK;
  }
  STDMETHOD(GetSystemTag)(BSTR* pbsSystemTag) override {
    if (!pbsSystemTag) return E_POINTER;
    return m_peer->Serve("IqxFdtBaseDTM::GetSystemTag", "", [&](bool bRefuse, std::string* pResult) {
      // Unlike the state calls and Notice, this body heeds the refusal flag: it fails and leaves
      // the out parameter unset. Otherwise the caller receives a newly allocated string and has to
      // free it.
      if (bRefuse) return E_FAIL;
      *pbsSystemTag = SysAllocStringLen(m_systemTag.data(), static_cast<UINT>(m_systemTag.size()));
      *pResult = qxframe::Narrow(*pbsSystemTag);
      return S_OK;
    });
  }
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL, DWORD, VARIANT, BSTR) override { return E_NOTIMPL; }
  QXTEST_BASE_DTM_REST()
  STDMETHOD(FinalConstruct)() override { return S_OK; }
  // No reference is added to the returned pointer. The cast picks one of the several IUnknown
  // bases.
  STDMETHOD_(IUnknown*, GetControllingUnknown)() override { return static_cast<IqxFdtBaseDTM*>(this); }

  // ---- IqxFFvovaDir ----
  STDMETHOD(DeviceDtmAdded)(BSTR bsChildSystemTag) override {
    return Notice("IqxFFvovaDir::DeviceDtmAdded", qxframe::Narrow(bsChildSystemTag));
  }

  // ---- IqxFdtDtmEvents ----
  STDMETHOD(DtmMessage)(VARIANT vId, VARIANT vData) override {
    // Arguments are joined with a bar, so tests match on text of the form id|data.
    return Notice("IqxFdtDtmEvents::DtmMessage", Describe(vId) + "|" + Describe(vData));
  }

  // ---- IqxFdtStorageState ----
  STDMETHOD(SetDtmStorageState)(DWORD dwState) override {
    return m_peer->Serve("IqxFdtStorageState::SetDtmStorageState", std::to_string(dwState), [&](bool, std::string*) {
      m_dwStorageState = dwState;
      return S_OK;
    });
  }
  STDMETHOD(GetDtmStorageState)(DWORD* pdwState) override {
    // Read directly and not through the peer, unlike GetDTMState.
    if (!pdwState) return E_POINTER;
    *pdwState = m_dwStorageState;
    return S_OK;
  }
  STDMETHOD(LoadFromStreamInit)(IStream*) override { return E_NOTIMPL; }
  STDMETHOD(SaveToStreamInit)(IStream*) override { return E_NOTIMPL; }
  STDMETHOD(LoadFromPropertyBag)(IPropertyBag*, IErrorLog*) override { return E_NOTIMPL; }
  STDMETHOD(SaveToPropertyBag)(IPropertyBag*) override { return E_NOTIMPL; }

  // ---- IqxFdtChannelPersist ----
  STDMETHOD(PutChannelsToXml)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetChannelsFromXml)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(SetChannelsTransient)(VARIANT_BOOL vbTransient) override {
    // VARIANT_TRUE is -1, so a true flag appears as "-1" and a false one as "0".
    return Notice("IqxFdtChannelPersist::SetChannelsTransient", std::to_string(vbTransient));
  }

  // ---- IqxFdtAuditTrail ----
  STDMETHOD(EnableTransaction)(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(AddEvent)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(AddDeviceStatusEvent)(BSTR, VARIANT, VARIANT, BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(AddFunctionEvent)(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(AddVariableEvent)(BSTR bsDescriptor, BSTR bsName, BSTR bsOld, BSTR bsNew) override {
    // Gives descriptor|name|old|new in that order. A bar inside a value is not escaped.
    return Notice("IqxFdtAuditTrail::AddVariableEvent", qxframe::Narrow(bsDescriptor) + "|" + qxframe::Narrow(bsName) +
                                                            "|" + qxframe::Narrow(bsOld) + "|" +
                                                            qxframe::Narrow(bsNew));
  }

  // ---- IqxFdtActiveXContainer ----
  STDMETHOD(GetActiveXFunctionList)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveX)(BSTR, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(FireSetDTMState)(EqxFdtDtmState) override { return E_NOTIMPL; }
  STDMETHOD(FireErrorDevParResponse)(VARIANT, VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(FireActiveXMessage)(VARIANT vId, VARIANT vData) override {
    return Notice("IqxFdtActiveXContainer::FireActiveXMessage", Describe(vId) + "|" + Describe(vData));
  }
  STDMETHOD(SendCloseActiveX)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SendOpenActiveX)(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveXEnable)(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(UserMessage)(BSTR, BSTR, VARIANT, int*) override { return E_NOTIMPL; }
  STDMETHOD(GetFunctionString)(LPCWSTR, LONG, LPCWSTR, BSTR*) override { return E_NOTIMPL; }

  // ---- IqxFdtParameterHandler4: values only ----
  static ULONG ParId(const VARIANT& vParID) {
    CComVariant vId;
    // A string "12" and the number 12 both give 12 and so reach the same entry. An id that cannot
    // be converted gives 0 and shares the entry of id 0.
    return SUCCEEDED(VariantChangeType(&vId, &vParID, 0, VT_UI4)) ? vId.ulVal : 0;
  }
  STDMETHOD(GetParameterValue)(VARIANT vParID, VARIANT* pvValue) override {
    if (!pvValue) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lockParams);
    auto it = m_params.find(ParId(vParID));
    // An id never set is an error, not an empty value, and pvValue stays as it was.
    if (it == m_params.end()) return E_INVALIDARG;
    // VariantCopy clears the target first, so the caller must pass an initialised VARIANT. The
    // copy belongs to the caller.
    return VariantCopy(pvValue, &it->second);
  }
  STDMETHOD(SetParameterValue)(VARIANT vParID, VARIANT vValue) override {
    std::lock_guard<std::mutex> g(m_lockParams);
    m_params[ParId(vParID)] = vValue;
    return S_OK;
  }
  STDMETHOD(ReadDeviceParameter)(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(WriteDeviceParameter)(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(GetParameterInfo)(VARIANT, VARIANT*, BSTR*, VARTYPE*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL, VARIANT, VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(GetParamAddress)(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(PutParameterInfo)(VARIANT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(PutParameterAddress)(VARIANT, VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(GetParameterMode)(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(InitNewParameterHandler)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(LoadParameterHandler)(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SaveParameterHandler)(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(UploadDeviceParameter)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(DownloadDeviceParameter)(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(CancelRequestDeviceParameter)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(BlockingReadDeviceParameter)(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(BlockingWriteDeviceParameter)(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

CFakeDtm::CFakeDtm(std::shared_ptr<qxframe::CCallLog> log, const std::wstring& systemTag)
    : m_peer(std::make_shared<qxframe::CPeer>(std::move(log), "dtm")) {
  ATL::CComObject<CFakeDtmObject>* pObject = nullptr;
  // CreateInstance hands back an object with a reference count of zero. On failure m_pObject stays
  // null, which the accessors below check.
  if (FAILED(ATL::CComObject<CFakeDtmObject>::CreateInstance(&pObject))) return;
  // QueryDtm dereferences the peer, so it must be in place before anyone can ask the object for an
  // interface.
  pObject->m_peer = m_peer;
  pObject->m_systemTag = systemTag;
  // A plain pointer for reaching the fields directly; the reference taken on the next line keeps
  // it valid.
  m_pObject = pObject;
  m_spObject = static_cast<IDtm*>(pObject);
}

// Gives up only this reference. If someone else still holds the DTM, the object lives on with its
// own share of the peer.
CFakeDtm::~CFakeDtm() = default;

void CFakeDtm::SetState(EqxFdtDtmState eState) {
  // Goes past the peer, so a test's own change is not recorded as a call to the DTM.
  if (m_pObject) m_pObject->m_eState = eState;
}
void CFakeDtm::SetParameter(DWORD dwId, const CComVariant& vValue) {
  if (!m_pObject) return;
  std::lock_guard<std::mutex> g(m_pObject->m_lockParams);
  m_pObject->m_params[dwId] = vValue;
}

void CFakeDtm::SetTranslation(IqxFdtTranslation* pTranslation) {
  if (!m_pObject) return;
  std::lock_guard<std::mutex> g(m_pObject->m_lockParams);
  // Takes a reference and drops the former one. After null, QueryDtm answers E_NOINTERFACE for the
  // translation.
  m_pObject->m_spTranslation = pTranslation;
}

CComVariant CFakeDtm::Parameter(DWORD dwId) const {
  if (!m_pObject) return CComVariant();
  std::lock_guard<std::mutex> g(m_pObject->m_lockParams);
  auto it = m_pObject->m_params.find(dwId);
  // Returns a copy. An unknown id gives an empty variant, which looks the same as a stored empty
  // one.
  return it == m_pObject->m_params.end() ? CComVariant() : it->second;
}

EqxFdtDtmState CFakeDtm::State() const { return m_pObject ? m_pObject->m_eState.load() : dsNOTHING; }
DWORD CFakeDtm::StorageState() const { return m_pObject ? m_pObject->m_dwStorageState.load() : 0; }

// ---- the test's work -----------------------------------------------------------

CTestWork::CTestWork() {
  // Both events are manual-reset: once m_hRelease is set every later Hold passes at once, and
  // m_hHeld stays set after the first hold until a test resets it.
  m_hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CTestWork::~CTestWork() {
  // No thread may still be waiting in Hold here, since it would be using a closed handle.
  CloseHandle(m_hRelease);
  CloseHandle(m_hHeld);
}

void CTestWork::Hold(bool bHold) {
  if (!bHold) return;
  // Signalled before waiting, so a test that sees m_hHeld knows the work has been reached. A
  // timeout of the wait is not reported; the work simply goes on.
  SetEvent(m_hHeld);
  WaitForSingleObject(m_hRelease, 10000);
}

HRESULT CTestWork::InitializeInterface(CFFH1Channel&) {
  // Count and thread id are stored before the hold, so a test can check them while the call is
  // held. The result is read afterwards, so it can still be changed during the hold.
  ++m_nInitialize;
  m_dwInitializeThread = GetCurrentThreadId();
  Hold(m_bHoldInitialize);
  return m_hrInitialize;
}

HRESULT CTestWork::UninitializeInterface(CFFH1Channel&) {
  ++m_nUninitialize;
  m_dwUninitializeThread = GetCurrentThreadId();
  return m_hrUninitialize;
}

HRESULT CTestWork::HandleRequest(CFFH1Channel& channel, UINT nKind, baseRequestInfo* pRequestInfo,
                                 IFdtCommunicationEvents* pCallback) {
  // The facts are copied out of the request, so tests can read them after the request itself is
  // gone.
  SHandledRequest handled;
  handled.nKind = nKind;
  // An empty CComBSTR has a null m_str, which is replaced by an empty literal of length 0. Passing
  // the length keeps embedded nulls in the key.
  handled.key.assign(pRequestInfo->m_bsKey.m_str ? pRequestInfo->m_bsKey.m_str : L"", pRequestInfo->m_bsKey.Length());
  handled.dwThread = GetCurrentThreadId();
  handled.bCallback = pCallback != nullptr;
  // The connection may be null for this record, but the connect, disconnect and abort branches
  // below rely on it.
  auto* pConnection = static_cast<CFFH1ChannelConnection*>(pRequestInfo->m_pConnection);
  if (pConnection && pConnection->m_bsCommReference)
    handled.commReference = pConnection->m_bsCommReference.m_str;
  // The kind tells the real type of the request, so this downcast is valid only for a transaction.
  if (nKind == reqTRANSACTION)
    handled.dwTransactType = static_cast<FFH1TransactRequestInfo*>(pRequestInfo)->m_dwTransactType;
  {
    // The lock ends with this block. If it were kept across Hold, Handled and WaitForHandled would
    // block for as long as the request is held.
    std::lock_guard<std::mutex> g(m_lock);
    m_handled.push_back(handled);
  }
  m_changed.notify_all();
  // A held request is already recorded but not finished: WaitForHandled sees it, WaitForFinished
  // does not.
  Hold(m_bHoldRequests);
  HRESULT hRes = S_OK;
  CComBSTR bsResponse;
  switch (nKind) {
    case reqCONNECT:
      // The connection enters the table before the response is fired, so the device can use its
      // reference as soon as the answer arrives. A negative result means it was not entered.
      if (channel.InsertConnection(pConnection) < 0) return E_FAIL;
      CreateConnectResponseDoc(pConnection->m_bsCommReference, &bsResponse);
      hRes = channel.FireRequestResponse(nKind, pCallback, pRequestInfo->m_bsKey, bsResponse,
                                         pConnection->m_dwSecondEvents);
      break;
    case reqTRANSACTION:
      // The key makes each answer recognisable: key "7" gives "transaction response 7".
      bsResponse = (L"transaction response " + handled.key).c_str();
      hRes = channel.FireRequestResponse(nKind, pCallback, pRequestInfo->m_bsKey, bsResponse, 0);
      break;
    case reqDISCONNECT:
      // Removed before the answer, so the reference is no longer in the table when the device
      // hears of it. pConnection is read again for the document, so removal must not destroy it.
      channel.RemoveConnection(pConnection->m_bsCommReference);
      CreateDisconnectResponseDoc(pConnection->m_bsCommReference, &bsResponse);
      hRes = channel.FireRequestResponse(nKind, pCallback, pRequestInfo->m_bsKey, bsResponse, 0);
      break;
    case reqABORT:
      // An abort fires no response; a test can tell it is done only through WaitForFinished.
      channel.RemoveConnection(pConnection->m_bsCommReference);
      break;
    default:
      hRes = E_FAIL;
  }
  {
    // The counter is atomic, but raising it under m_lock keeps a waiter from checking the old
    // value and then going to sleep just after the notification.
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nRequestsFinished;
  }
  m_changed.notify_all();
  return hRes;
}

// Scans are only recorded: they are not held, answered or counted as finished, so tests wait for
// them with WaitForHandled.
HRESULT CTestWork::HandleScanRequest(CFFH1Channel&, UINT nKind, baseRequestInfo*, IDtmEvents*) {
  SHandledRequest handled;
  handled.nKind = nKind;
  handled.dwThread = GetCurrentThreadId();
  std::lock_guard<std::mutex> g(m_lock);
  m_handled.push_back(handled);
  m_changed.notify_all();
  return S_OK;
}

bool CTestWork::WaitForFinished(int nCount, DWORD dwTimeoutMs) {
  std::unique_lock<std::mutex> g(m_lock);
  // The count is a total since construction. After two finished requests, waiting for one more
  // means passing 3. The result is false on timeout.
  return m_changed.wait_for(g, std::chrono::milliseconds(dwTimeoutMs), [&] { return m_nRequestsFinished >= nCount; });
}

std::vector<SHandledRequest> CTestWork::Handled() {
  std::lock_guard<std::mutex> g(m_lock);
  // Returned as a copy, because the worker may append while the test reads.
  return m_handled;
}

bool CTestWork::WaitForHandled(size_t nCount, DWORD dwTimeoutMs) {
  std::unique_lock<std::mutex> g(m_lock);
  return m_changed.wait_for(g, std::chrono::milliseconds(dwTimeoutMs), [&] { return m_handled.size() >= nCount; });
}

// ---- documents -----------------------------------------------------------------

std::wstring ConnectDocument() { return std::wstring(kDocumentHead) + L"<ConnectRequest fdt:systemTag=\"PT-101\" />\n</FDT>"; }

std::wstring SmIdentifyDocument(const std::wstring& commRef) {
  // The reference is inserted without escaping, here and in the other builders, so it must not
  // contain quotes or other XML special characters. The closing FDT tag matches the root opened in
  // kDocumentHead.
  return std::wstring(kDocumentHead) + L"<SmIdentifyRequest fftypes:communicationReference=\"" + commRef +
         L"\"><fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" selector=\"0\" /></SmIdentifyRequest>\n</FDT>";
}

std::wstring FmsReadDocument(const std::wstring& commRef) {
  return std::wstring(kDocumentHead) + L"<fms:FmsReadRequest fftypes:communicationReference=\"" + commRef +
         L"\"><fms:AccessSpecificationVar><fftypes:Index fdt:index=\"1200\" /></fms:AccessSpecificationVar>"
         L"<fftypes:SubIndex subIndex=\"2\" /></fms:FmsReadRequest>\n</FDT>";
}

std::wstring DisconnectDocument(const std::wstring& commRef) {
  return std::wstring(kDocumentHead) + L"<DisconnectRequest fftypes:communicationReference=\"" + commRef + L"\" />\n</FDT>";
}

std::wstring AbortDocument(const std::wstring& commRef) {
  return std::wstring(kDocumentHead) + L"<Abort fftypes:communicationReference=\"" + commRef + L"\" />\n</FDT>";
}

std::wstring CommReferenceOf(const std::string& response) {
  std::smatch m;
  // The search is not anchored, so a namespace prefix before the attribute does not matter. The
  // group takes the text up to the next quote: communicationReference="A1" gives A1. The first
  // match wins, and no match gives an empty string.
  if (!std::regex_search(response, m, std::regex("communicationReference=\"([^\"]*)\""))) return L"";
  return qx::Utf8ToWide(m[1].str());
}

std::wstring NewInvokeId() {
  CComBSTR bsId;
  // WaitForResponse and ResponsesFor tell requests apart by this id alone, so each request needs
  // its own.
  CreateInvokeId(&bsId);
  return std::wstring(bsId.m_str, bsId.Length());
}

std::wstring SchemaFolder() { return qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"); }

// ---- the trace log -------------------------------------------------------------

CTraceCapture::CTraceCapture(DWORD dwFlags) {
  HKEY hKey = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, QXFDT_LOG_REGISTRY_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
  RegSetValueExW(hKey, L"LoggingFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwFlags), sizeof dwFlags);
  std::wstring folder = m_folder.WidePath();
  // REG_SZ sizes are in bytes and include the terminator: a path of 10 characters is stored as (10
  // + 1) * 2 = 22 bytes.
  RegSetValueExW(hKey, L"LoggingPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(hKey);
  // Flags and folder have to be in the registry by now, as this call is given neither. The same
  // pointer closes the log later, so the object must stay where it is.
  OpenTraceLog(this);
  m_bOpen = true;
}

CTraceCapture::~CTraceCapture() {
  // Lines may have closed the log already; m_bOpen prevents a second close.
  if (m_bOpen) CloseTraceLog(this);
}

std::vector<std::string> CTraceCapture::Lines() {
  if (m_bOpen) {
    // Closed before reading, so the files are complete. Later calls return the stored lines, and
    // nothing traced after the first call appears in them.
    CloseTraceLog(this);
    m_bOpen = false;
    // Directory order is unspecified, so with several files the lines need not be in order of
    // time.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
      std::string text = ReadBytes(entry.path().string());
      size_t start = 0;
      // Only text ended by CR LF counts as a line: "a\r\nb\r\nc" gives "a" and "b", and the
      // unended "c" is left out.
      for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        m_lines.push_back(text.substr(start, end - start));
    }
  }
  return m_lines;
}

std::vector<std::string> CTraceCapture::LinesWith(const std::string& text) {
  std::vector<std::string> found;
  // This goes through Lines, so the first search ends the capture too.
  for (const std::string& line : Lines())
    if (line.find(text) != std::string::npos) found.push_back(line);
  return found;
}

// ---- the fixture ---------------------------------------------------------------

void ChannelTest::SetUp() {
  RegistryTest::SetUp();
  // S_FALSE, when COM is already initialised on this thread, passes as well and equally needs the
  // CoUninitialize in TearDown.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  // One log for frame, DTM and device, so the order of calls across them can be checked.
  m_log = std::make_shared<qxframe::CCallLog>();
  m_frame = std::make_unique<qxframe::CStandInFrame>(m_log);
  m_frame->SetSchemaPath(SchemaFolder());
  m_dtm = std::make_unique<CFakeDtm>(m_log);
  m_device = std::make_unique<qxframe::CStandInDevice>(m_log);
  m_work = std::make_shared<CTestWork>();
}

void ChannelTest::TearDown() {
  // Frees a worker still waiting in Hold, which could otherwise stay there for up to 10 s while
  // the channel is released.
  SetEvent(m_work->m_hRelease);
  // The fixture's channel pointers go before the DTM and frame the channel is bound to, and all
  // COM references go before CoUninitialize.
  m_spCommunication.Release();
  m_spChannel.Release();
  m_pChannel = nullptr;
  m_device.reset();
  m_dtm.reset();
  m_frame.reset();
  CoUninitialize();
  RegistryTest::TearDown();
}

void ChannelTest::MakeChannel(bool bEnable) {
  ATL::CComObject<CFFH1Channel>* pChannel = nullptr;
  // The new object has no reference until m_spChannel takes the first one. A failed ASSERT leaves
  // only this function; the calling test runs on.
  ASSERT_EQ(S_OK, ATL::CComObject<CFFH1Channel>::CreateInstance(&pChannel));
  m_spChannel = static_cast<IqxFdtBaseChannel*>(pChannel);
  m_pChannel = pChannel;
  // Set before binding and enabling, so the channel has the test's work by the time it opens its
  // interface.
  if (m_bUseWork) m_pChannel->SetWork(m_work);
  ASSERT_EQ(S_OK, m_spChannel->QueryInterface(&m_spCommunication));
  // Binds on the DTM's own apartment: DTM, container, then channel id. The first failure skips the
  // rest, and its HRESULT is what the assertion shows.
  ASSERT_EQ(S_OK, OnDtm([&] {
              HRESULT hRes = m_spChannel->SetDtm(m_dtm->Object());
              if (SUCCEEDED(hRes)) hRes = m_spChannel->SetContainer(m_frame->Container());
              if (SUCCEEDED(hRes)) hRes = m_spChannel->SetChannelId(CComBSTR(L"FFH1Channel"));
              return hRes;
            }));
  if (bEnable) {
    ASSERT_EQ(S_OK, Enable());
  }
}

HRESULT ChannelTest::OnDtm(const std::function<HRESULT()>& fn) {
  // Call's own failure takes precedence over fn's result. E_UNEXPECTED remains if Call reports
  // success without having run fn. The captures by reference need Call to wait for the end of fn.
  HRESULT hRes = E_UNEXPECTED;
  HRESULT hCall = m_dtm->Apartment().Call([&] { hRes = fn(); });
  return FAILED(hCall) ? hCall : hRes;
}

HRESULT ChannelTest::Enable() {
  return OnDtm([&] { return m_spChannel->EnableCommunication(); });
}

HRESULT ChannelTest::End(VARIANT_BOOL* pvbResult) {
  return OnDtm([&] { return m_spChannel->EndCommunication(pvbResult); });
}

std::wstring ChannelTest::Connect(qxframe::CStandInDevice& device) {
  std::wstring invokeId = NewInvokeId();
  qxframe::SRequestResult r = device.Connect(m_spCommunication, invokeId, QXFDT_PROTOCOL_FF_H1_TEXT, ConnectDocument());
  // EXPECT is used because ASSERT cannot return from a function with a result. After a failure the
  // wait for the response still runs.
  EXPECT_EQ(S_OK, r.hr);
  EXPECT_EQ(VARIANT_TRUE, r.vbResult);
  return ConnectedReference(invokeId);
}

std::wstring ChannelTest::ConnectedReference(const std::wstring& invokeId) {
  qxframe::SCallEntry response;
  // An empty string can mean either that no response came in time or that the response named no
  // reference.
  if (!WaitForResponse("IFdtCommunicationEvents::OnConnectResponse", invokeId, &response)) return L"";
  return CommReferenceOf(response.args);
}

bool ChannelTest::WaitForResponse(const std::string& what, const std::wstring& invokeId,
                                  qxframe::SCallEntry* pEntry) {
  // Logged arguments start with the invoke id and a bar. Including the bar keeps id "1" from
  // matching an entry that starts with "12|".
  const std::string id = Narrow(invokeId) + "|";
  return m_log->WaitFor([&](const qxframe::SCallEntry& e) { return e.what == what && e.args.rfind(id, 0) == 0; },
                        5000, pEntry);
}

size_t ChannelTest::ResponsesFor(const std::wstring& invokeId) {
  const std::string id = Narrow(invokeId) + "|";
  size_t n = 0;
  // Counts calls of any method of the events interface for this id, without waiting, so a test
  // should first wait for the response it expects.
  for (const qxframe::SCallEntry& e : m_log->Entries())
    if (e.what.rfind("IFdtCommunicationEvents", 0) == 0 && e.args.rfind(id, 0) == 0) ++n;
  return n;
}

HRESULT ChannelTest::EnableOwnInterface(DWORD dwQuietTime) {
  // Created but not enabled, since the timings must be set before Enable opens the interface.
  // m_bUseWork must be false beforehand, or MakeChannel installs the test's work instead.
  MakeChannel(false);
  SFFH1Timings& timings = m_pChannel->Interface().m_Timings;
  qxtest::ShortenTimings(timings);
  // Set after ShortenTimings, so the caller's value holds whatever that function puts there.
  timings.dwQuietTime = dwQuietTime;
  return Enable();
}

bool ChannelTest::WaitForIdentified(size_t nStations) {
  return WaitUntil([&] {
    // A fresh snapshot for each poll, as the live list changes while the test waits.
    std::vector<SSlaveProp> live = m_pChannel->Interface().SnapshotLiveList();
    // The number must match exactly, so extra stations keep the wait going too. With nStations 0
    // an empty list is enough.
    if (live.size() != nStations) return false;
    for (const SSlaveProp& p : live)
      if (!p.bsDeviceID) return false;
    return true;
  });
}

}  // namespace qxtest
