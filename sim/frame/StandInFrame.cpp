/*
 * Plays the frame application's side of the FDT interfaces for a DTM: a COM object takes the DTM's
 * calls, and CStandInFrame is the handle through which tests prepare the answers. Calls go through
 * Serve to the shared peer, with the method's name and its arguments joined by "|". Events carry
 * no answer of their own, while questions are answered from fixed rules or from state the setters
 * stored. That state sits on the object behind m_lock. If the constructor cannot make the object,
 * m_pObject stays empty, the setters do nothing and the getters return empty values.
 */
#include "frame/StandInFrame.h"

namespace qxframe {

namespace {

// IDtmEvents and IDtmScanEvents both name a method OnScanResponse; the shims
// pass each on under a name of its own, so the log tells them apart.
struct ATL_NO_VTABLE CDtmEventsScanShim : public ATL::IDispatchImpl<IDtmEvents> {
  STDMETHOD(OnScanResponse)(BSTR invokeId, BSTR response) override { return DtmEventsScanResponse(invokeId, response); }
  // The frame class derives from both event interfaces, and a single OnScanResponse there would
  // override both at once. Ending the shared name in the shim leaves the class a distinct pure
  // virtual to implement.
  virtual HRESULT DtmEventsScanResponse(BSTR invokeId, BSTR response) = 0;
};
struct ATL_NO_VTABLE CScanEventsShim : public ATL::IDispatchImpl<IDtmScanEvents> {
  STDMETHOD(OnScanResponse)(BSTR invokeId, BSTR response) override { return ScanEventsResponse(invokeId, response); }
  virtual HRESULT ScanEventsResponse(BSTR invokeId, BSTR response) = 0;
};

// Any nonzero value counts as TRUE, not only VARIANT_TRUE.
std::string Flag(VARIANT_BOOL vb) { return vb ? "TRUE" : "FALSE"; }

// Allocates the answer as a BSTR that the caller of the COM method must free, and gives the same
// text, narrowed, as the result. When the allocation fails, *pbsOut is null and *pResult is left
// as it was.
HRESULT CopyOut(const std::wstring& text, BSTR* pbsOut, std::string* pResult) {
  *pbsOut = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!*pbsOut) return E_OUTOFMEMORY;
  *pResult = Narrow(*pbsOut);
  return S_OK;
}

}  // namespace

// There is one IDispatchImpl base per interface, so a plain cast to IDispatch or IUnknown would be
// ambiguous and QueryFrame has to name the base for each interface id. A new interface needs both
// a base here and a branch there.
class ATL_NO_VTABLE CStandInFrameObject : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                          public ATL::IDispatchImpl<IFdtContainer>,
                                          public ATL::IDispatchImpl<IFdtTopology>,
                                          public CDtmEventsScanShim,
                                          public ATL::IDispatchImpl<IDtmEvents2>,
                                          public CScanEventsShim,
                                          public ATL::IDispatchImpl<IDtmAuditTrailEvents>,
                                          public ATL::IDispatchImpl<IFdtActiveX>,
                                          public ATL::IDispatchImpl<IFdtDialog>,
                                          public ATL::IDispatchImpl<IDtmSingleDeviceDataAccessEvents> {
 public:
  // The single blind entry makes ATL pass interface ids to QueryFrame instead of matching them in
  // a table. ATL answers IUnknown itself, from the offset given here, so the object's identity
  // rests on the IFdtContainer base.
  BEGIN_COM_MAP(CStandInFrameObject)
    COM_INTERFACE_ENTRY_FUNC_BLIND(offsetofclass(IFdtContainer, _ComMapClass), &CStandInFrameObject::QueryFrame)
  END_COM_MAP()

  std::shared_ptr<CPeer> m_peer;
  mutable std::mutex m_lock;  // the state below, set by tests and read on the apartment
  std::wstring m_schemaPath;
  // Keyed by system tag. An entry holds a reference to its DTM until SetTopologyDtm replaces or
  // erases it.
  std::map<std::wstring, CComPtr<IUnknown>> m_topology;
  std::wstring m_childNodes;
  std::wstring m_parentNodes;
  // The system tag that holds the data set lock; empty when there is no holder.
  std::wstring m_lockHolder;
  // When empty, UserDialog falls back on the default button named in the message.
  std::wstring m_dialogResult;
  // An empty callable means that its request is granted unless the call is refused.
  CStandInFrame::OpenRequest m_openRequest;
  CStandInFrame::CloseRequest m_closeRequest;

  // The object's interfaces, each unless the frame is told to lack it.
  static HRESULT WINAPI QueryFrame(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
    // pv is the object itself as the COM map knows it, not one of its interface bases, so it must
    // be cast to this class before a base is picked.
    auto* self = static_cast<CStandInFrameObject*>(pv);
    IUnknown* pItf = nullptr;
    // A query for plain IDispatch has several candidates here and gets the container's.
    if (riid == __uuidof(IFdtContainer) || riid == __uuidof(IDispatch))
      pItf = static_cast<IFdtContainer*>(self);
    else if (riid == __uuidof(IFdtTopology))
      pItf = static_cast<IFdtTopology*>(self);
    else if (riid == __uuidof(IDtmEvents))
      pItf = static_cast<IDtmEvents*>(self);
    else if (riid == __uuidof(IDtmEvents2))
      pItf = static_cast<IDtmEvents2*>(self);
    else if (riid == __uuidof(IDtmScanEvents))
      pItf = static_cast<IDtmScanEvents*>(self);
    else if (riid == __uuidof(IDtmAuditTrailEvents))
      pItf = static_cast<IDtmAuditTrailEvents*>(self);
    else if (riid == __uuidof(IFdtActiveX))
      pItf = static_cast<IFdtActiveX*>(self);
    else if (riid == __uuidof(IFdtDialog))
      pItf = static_cast<IFdtDialog*>(self);
    else if (riid == __uuidof(IDtmSingleDeviceDataAccessEvents))
      pItf = static_cast<IDtmSingleDeviceDataAccessEvents*>(self);
    // IFdtContainer is exempt, so it can be had even if the peer says the frame lacks it. Plain
    // IDispatch is not exempt, although it yields the same base.
    if (pItf && riid != __uuidof(IFdtContainer) && self->m_peer->Lacks(riid)) pItf = nullptr;
    if (!pItf) return E_NOINTERFACE;
    // The reference added here belongs to the caller.
    pItf->AddRef();
    *ppv = pItf;
    return S_OK;
  }

  // The body is told whether to refuse the call and fills in the result text; its return value is
  // the HRESULT meant for the DTM. The bodies in this class capture locals and parameters by
  // reference, so they rely on being run before Serve returns.
  HRESULT Serve(const char* what, const std::string& args, const std::function<HRESULT(bool, std::string*)>& body) {
    return m_peer->Serve(what, args, body);
  }
  // An event has nothing to refuse or to report, so the body ignores both of its arguments.
  HRESULT Notice(const char* what, const std::string& args) {
    return Serve(what, args, [](bool, std::string*) { return S_OK; });
  }
  // A flag answer: TRUE unless refused or the decision says otherwise.
  HRESULT FlagAnswer(const char* what, const std::string& args, VARIANT_BOOL* result,
                     const std::function<bool()>& decide) {
    // A null result pointer is turned away before Serve, so the peer does not see such a call. The
    // flag is then preset to FALSE, which gives it a defined value even if the body does not run.
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    // decide runs only when the call is not refused, so a refused LockDataSet or UnlockDataSet
    // leaves the lock holder unchanged. The body returns S_OK even for a refusal, which shows only
    // in the flag.
    return Serve(what, args, [&](bool bRefuse, std::string* pResult) {
      *result = (!bRefuse && decide()) ? VARIANT_TRUE : VARIANT_FALSE;
      *pResult = Flag(*result);
      return S_OK;
    });
  }
  // pText points at a member guarded by m_lock rather than at a copy, so the body picks up the
  // text as it stands when the call is served.
  HRESULT TextAnswer(const char* what, const std::string& args, BSTR* result, const std::wstring* pText) {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Serve(what, args, [&](bool bRefuse, std::string* pResult) {
      // A refusal is a success code with a null string.
      if (bRefuse) return S_OK;
      std::wstring text;
      {
        // The text is copied in a scope of its own, so the lock is free again while CopyOut
        // allocates and converts.
        std::lock_guard<std::mutex> g(m_lock);
        text = *pText;
      }
      return CopyOut(text, result, pResult);
    });
  }

  // ---- IFdtContainer ----
  STDMETHOD(SaveRequest)(BSTR systemTag, VARIANT_BOOL* result) override {
    return FlagAnswer("IFdtContainer::SaveRequest", Narrow(systemTag), result, [] { return true; });
  }
  STDMETHOD(LockDataSet)(BSTR systemTag, VARIANT_BOOL* result) override {
    // One holder at a time, recorded by its system tag. FlagAnswer has already ruled out a refusal
    // when this decision runs.
    return FlagAnswer("IFdtContainer::LockDataSet", Narrow(systemTag), result, [&] {
      std::lock_guard<std::mutex> g(m_lock);
      // SysStringLen gives 0 for a null BSTR, so a null tag and an empty one come out alike.
      std::wstring tag(systemTag ? systemTag : L"", SysStringLen(systemTag));
      // With "A" as holder, a request from "B" gets FALSE and "A" stays. "A" itself may lock again
      // and gets TRUE, but nothing is counted, so one unlock frees the data set.
      if (!m_lockHolder.empty() && m_lockHolder != tag) return false;
      m_lockHolder = tag;
      // An empty tag cannot become a holder: with the lock free it leaves m_lockHolder empty and
      // gets FALSE.
      return !tag.empty();
    });
  }
  STDMETHOD(UnlockDataSet)(BSTR systemTag, VARIANT_BOOL* result) override {
    return FlagAnswer("IFdtContainer::UnlockDataSet", Narrow(systemTag), result, [&] {
      std::lock_guard<std::mutex> g(m_lock);
      std::wstring tag(systemTag ? systemTag : L"", SysStringLen(systemTag));
      // Only the holder's tag unlocks. A second unlock finds no holder and gets FALSE.
      if (m_lockHolder.empty() || m_lockHolder != tag) return false;
      m_lockHolder.clear();
      return true;
    });
  }
  STDMETHOD(GetXmlSchemaPath)(BSTR* result) override {
    return TextAnswer("IFdtContainer::GetXmlSchemaPath", "", result, &m_schemaPath);
  }

  // ---- IFdtTopology ----
  STDMETHOD(GetParentNodes)(BSTR systemTag, BSTR* result) override {
    return TextAnswer("IFdtTopology::GetParentNodes", Narrow(systemTag), result, &m_parentNodes);
  }
  STDMETHOD(GetChildNodes)(BSTR systemTag, BSTR channelPath, BSTR* result) override {
    // The tag and path go to the peer but do not select anything: the same stored document answers
    // for any of them.
    return TextAnswer("IFdtTopology::GetChildNodes", Narrow(systemTag) + "|" + Narrow(channelPath), result,
                      &m_childNodes);
  }
  STDMETHOD(GetDtmForSystemTag)(BSTR systemTag, IUnknown** dtm) override {
    if (!dtm) return E_POINTER;
    *dtm = nullptr;
    return Serve("IFdtTopology::GetDtmForSystemTag", Narrow(systemTag), [&](bool bRefuse, std::string* pResult) {
      // The outcomes stay distinguishable: a refusal gives S_FALSE with a null pointer, an unknown
      // tag gives E_INVALIDARG.
      if (bRefuse) return S_FALSE;
      // Held through AddRef, so that SetTopologyDtm cannot drop the map's reference before the
      // caller has its own.
      std::lock_guard<std::mutex> g(m_lock);
      auto it = m_topology.find(std::wstring(systemTag ? systemTag : L"", SysStringLen(systemTag)));
      if (it == m_topology.end()) return E_INVALIDARG;
      *dtm = it->second;
      (*dtm)->AddRef();
      *pResult = "dtm";
      return S_OK;
    });
  }
  STDMETHOD(ReleaseDtmForSystemTag)(BSTR systemTag, VARIANT_BOOL* result) override {
    // The topology entry stays in place, so the same tag can be asked for again after a release.
    return FlagAnswer("IFdtTopology::ReleaseDtmForSystemTag", Narrow(systemTag), result, [] { return true; });
  }

  // ---- IDtmEvents ----
  STDMETHOD(OnParameterChanged)(BSTR systemTag, BSTR parameter) override {
    // Arguments are joined in parameter order, here as "tag|parameter".
    return Notice("IDtmEvents::OnParameterChanged", Narrow(systemTag) + "|" + Narrow(parameter));
  }
  STDMETHOD(OnErrorMessage)(BSTR systemTag, BSTR errorMessage) override {
    return Notice("IDtmEvents::OnErrorMessage", Narrow(systemTag) + "|" + Narrow(errorMessage));
  }
  STDMETHOD(OnProgress)(BSTR systemTag, BSTR title, short percent, VARIANT_BOOL show) override {
    // With percent 50 and show set, the arguments read "tag|title|50|TRUE".
    return Notice("IDtmEvents::OnProgress",
                  Narrow(systemTag) + "|" + Narrow(title) + "|" + std::to_string(percent) + "|" + Flag(show));
  }
  STDMETHOD(OnUploadFinished)(BSTR invokeId, VARIANT_BOOL success) override {
    return Notice("IDtmEvents::OnUploadFinished", Narrow(invokeId) + "|" + Flag(success));
  }
  STDMETHOD(OnDownloadFinished)(BSTR invokeId, VARIANT_BOOL success) override {
    return Notice("IDtmEvents::OnDownloadFinished", Narrow(invokeId) + "|" + Flag(success));
  }
  STDMETHOD(OnApplicationClosed)(BSTR invokeId) override {
    return Notice("IDtmEvents::OnApplicationClosed", Narrow(invokeId));
  }
  STDMETHOD(OnFunctionChanged)(BSTR systemTag) override {
    return Notice("IDtmEvents::OnFunctionChanged", Narrow(systemTag));
  }
  STDMETHOD(OnChannelFunctionChanged)(BSTR systemTag, BSTR channelPath) override {
    return Notice("IDtmEvents::OnChannelFunctionChanged", Narrow(systemTag) + "|" + Narrow(channelPath));
  }
  STDMETHOD(OnPrint)(BSTR systemTag, BSTR functionCall) override {
    return Notice("IDtmEvents::OnPrint", Narrow(systemTag) + "|" + Narrow(functionCall));
  }
  STDMETHOD(OnNavigation)(BSTR systemTag) override { return Notice("IDtmEvents::OnNavigation", Narrow(systemTag)); }
  STDMETHOD(OnOnlineStateChanged)(BSTR systemTag, VARIANT_BOOL onlineState) override {
    return Notice("IDtmEvents::OnOnlineStateChanged", Narrow(systemTag) + "|" + Flag(onlineState));
  }
  STDMETHOD(OnPreparedToRelease)(BSTR systemTag) override {
    return Notice("IDtmEvents::OnPreparedToRelease", Narrow(systemTag));
  }
  STDMETHOD(OnPreparedToReleaseCommunication)(BSTR systemTag) override {
    return Notice("IDtmEvents::OnPreparedToReleaseCommunication", Narrow(systemTag));
  }
  STDMETHOD(OnInvokedFunctionFinished)(BSTR invokeId, VARIANT_BOOL success) override {
    return Notice("IDtmEvents::OnInvokedFunctionFinished", Narrow(invokeId) + "|" + Flag(success));
  }
  // Reached from the shim's OnScanResponse when the DTM calls through IDtmEvents; a call through
  // IDtmScanEvents ends in ScanEventsResponse instead.
  HRESULT DtmEventsScanResponse(BSTR invokeId, BSTR response) override {
    return Notice("IDtmEvents::OnScanResponse", Narrow(invokeId) + "|" + Narrow(response));
  }

  // ---- IDtmEvents2 ----
  STDMETHOD(OnStateChanged)(BSTR systemTag, BSTR stateDocument) override {
    return Notice("IDtmEvents2::OnStateChanged", Narrow(systemTag) + "|" + Narrow(stateDocument));
  }

  // ---- IDtmScanEvents ----
  HRESULT ScanEventsResponse(BSTR invokeId, BSTR response) override {
    return Notice("IDtmScanEvents::OnScanResponse", Narrow(invokeId) + "|" + Narrow(response));
  }
  STDMETHOD(OnScanHardwareResponse)(BSTR invokeId, BSTR response) override {
    return Notice("IDtmScanEvents::OnScanHardwareResponse", Narrow(invokeId) + "|" + Narrow(response));
  }

  // ---- IDtmAuditTrailEvents ----
  STDMETHOD(OnStartTransaction)(BSTR systemTag, VARIANT_BOOL* result) override {
    // No transaction is recorded, so a start and an end are not matched with each other.
    return FlagAnswer("IDtmAuditTrailEvents::OnStartTransaction", Narrow(systemTag), result, [] { return true; });
  }
  STDMETHOD(OnAuditTrailEvent)(BSTR systemTag, BSTR logEntry) override {
    return Notice("IDtmAuditTrailEvents::OnAuditTrailEvent", Narrow(systemTag) + "|" + Narrow(logEntry));
  }
  STDMETHOD(OnEndTransaction)(BSTR systemTag, VARIANT_BOOL* result) override {
    return FlagAnswer("IDtmAuditTrailEvents::OnEndTransaction", Narrow(systemTag), result, [] { return true; });
  }

  // ---- IFdtActiveX ----
  STDMETHOD(CloseActiveXControlRequest)(BSTR invokeId, VARIANT_BOOL* result) override {
    return FlagAnswer("IFdtActiveX::CloseActiveXControlRequest", Narrow(invokeId), result, [&] {
      // Copied under the lock and called without it, as in OpenActiveXControlRequest.
      CStandInFrame::CloseRequest close;
      {
        std::lock_guard<std::mutex> g(m_lock);
        close = m_closeRequest;
      }
      // Without a callable the answer is TRUE. With the one from CControlHost, TRUE means that the
      // close was queued, not that the control has closed.
      return !close || close(Text(invokeId));
    });
  }
  STDMETHOD(OpenActiveXControlRequest)(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* result) override {
    return FlagAnswer("IFdtActiveX::OpenActiveXControlRequest", Narrow(systemTag) + "|" + Narrow(functionCall), result,
                      [&] {
                        // The callable must run after the lock is released: the one CControlHost
                        // installs calls TopologyDtm, which takes m_lock again, and a std::mutex
                        // cannot be locked twice by one thread.
                        CStandInFrame::OpenRequest open;
                        {
                          std::lock_guard<std::mutex> g(m_lock);
                          open = m_openRequest;
                        }
                        return !open || open(Text(systemTag), Text(functionCall));
                      });
  }
  // A null BSTR becomes an empty string, and the length prefix keeps characters after an embedded
  // null.
  static std::wstring Text(BSTR bs) { return std::wstring(bs ? bs : L"", SysStringLen(bs)); }

  // ---- IFdtDialog ----
  // The user's choice, or the message's default button.
  STDMETHOD(UserDialog)(BSTR systemTag, BSTR userMessage, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Serve("IFdtDialog::UserDialog", Narrow(systemTag) + "|" + Narrow(userMessage),
                 [&](bool bRefuse, std::string* pResult) {
                   // A refused dialog returns S_OK with no document at all, unlike an answered
                   // one.
                   if (bRefuse) return S_OK;
                   std::wstring word;
                   {
                     std::lock_guard<std::mutex> g(m_lock);
                     word = m_dialogResult;
                   }
                   // A word set by SetDialogResult wins over the message's own default.
                   if (word.empty()) word = DefaultButton(userMessage);
                   return CopyOut(L"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\" "
                                  L"resultMessage=\"" + word + L"\" resultStatus=\"ok\"/>",
                                  result, pResult);
                 });
  }
  // Cuts the attribute's value out by plain text search, without parsing the XML. In <a
  // messageDefault="yes"/> the key starts at 3 and is 16 long, so the value starts at 19; the
  // closing quote is at 22, and 22 - 3 - 16 = 3 characters give "yes".
  static std::wstring DefaultButton(BSTR userMessage) {
    const std::wstring text(userMessage ? userMessage : L"", SysStringLen(userMessage));
    const std::wstring key = L"messageDefault=\"";
    const size_t nStart = text.find(key);
    if (nStart == std::wstring::npos) return L"nobutton";
    const size_t nEnd = text.find(L'"', nStart + key.size());
    // A missing attribute or closing quote gives "nobutton", while an attribute that is present
    // but empty gives an empty word.
    return nEnd == std::wstring::npos ? L"nobutton" : text.substr(nStart + key.size(), nEnd - nStart - key.size());
  }
  // ---- IDtmSingleDeviceDataAccessEvents ----
  // The answers to the item requests, each logged as "invoke id|document".
  STDMETHOD(OnItemListResponse)(BSTR invokeId, BSTR itemList) override {
    return Notice("IDtmSingleDeviceDataAccessEvents::OnItemListResponse", Narrow(invokeId) + "|" + Narrow(itemList));
  }
  STDMETHOD(OnItemListChanged)(BSTR invokeId, BSTR itemList) override {
    return Notice("IDtmSingleDeviceDataAccessEvents::OnItemListChanged", Narrow(invokeId) + "|" + Narrow(itemList));
  }
  STDMETHOD(OnReadResponse)(BSTR invokeId, BSTR itemList) override {
    return Notice("IDtmSingleDeviceDataAccessEvents::OnReadResponse", Narrow(invokeId) + "|" + Narrow(itemList));
  }
  STDMETHOD(OnWriteResponse)(BSTR invokeId, BSTR itemList) override {
    return Notice("IDtmSingleDeviceDataAccessEvents::OnWriteResponse", Narrow(invokeId) + "|" + Narrow(itemList));
  }

};

// m_peer is built from the member m_log because the parameter has been moved from by then, so
// m_log has to be initialized first.
CStandInFrame::CStandInFrame(std::shared_ptr<CCallLog> log)
    : m_log(std::move(log)), m_peer(std::make_shared<CPeer>(m_log, "frame")) {
  if (!m_peer->Apartment().Ok()) return;
  ATL::CComObject<CStandInFrameObject>* pObject = nullptr;
  // CreateInstance hands the object over with a reference count of zero; it lives by the
  // references taken below.
  if (FAILED(ATL::CComObject<CStandInFrameObject>::CreateInstance(&pObject))) return;
  // The peer must be in place before an interface pointer is given out, since QueryFrame and Serve
  // use it without a null check.
  pObject->m_peer = m_peer;
  m_pObject = pObject;
  m_spContainer = static_cast<IFdtContainer*>(pObject);
}

CStandInFrame::~CStandInFrame() = default;

// The text is read when a call is served, so a change also reaches a DTM that already holds the
// frame's interfaces.
void CStandInFrame::SetSchemaPath(const std::wstring& path) {
  if (!m_pObject) return;
  std::lock_guard<std::mutex> g(m_pObject->m_lock);
  m_pObject->m_schemaPath = path;
}

// A null pDtm removes the tag, after which GetDtmForSystemTag answers E_INVALIDARG for it.
void CStandInFrame::SetTopologyDtm(const std::wstring& systemTag, IUnknown* pDtm) {
  if (!m_pObject) return;
  std::lock_guard<std::mutex> g(m_pObject->m_lock);
  if (pDtm)
    m_pObject->m_topology[systemTag] = pDtm;
  else
    m_pObject->m_topology.erase(systemTag);
}

void CStandInFrame::SetChildNodes(const std::wstring& document) {
  if (!m_pObject) return;
  std::lock_guard<std::mutex> g(m_pObject->m_lock);
  m_pObject->m_childNodes = document;
}

void CStandInFrame::SetParentNodes(const std::wstring& document) {
  if (!m_pObject) return;
  std::lock_guard<std::mutex> g(m_pObject->m_lock);
  m_pObject->m_parentNodes = document;
}

void CStandInFrame::SetDialogResult(const std::wstring& word) {
  if (!m_pObject) return;
  std::lock_guard<std::mutex> g(m_pObject->m_lock);
  m_pObject->m_dialogResult = word;
}

// The caller gets a reference of its own, so the DTM stays usable after its tag is removed. An
// unknown tag gives null.
CComPtr<IUnknown> CStandInFrame::TopologyDtm(const std::wstring& systemTag) const {
  if (!m_pObject) return nullptr;
  std::lock_guard<std::mutex> g(m_pObject->m_lock);
  auto it = m_pObject->m_topology.find(systemTag);
  return it == m_pObject->m_topology.end() ? nullptr : it->second;
}

// Both callables change under one lock. Passing null for both, as the destructor of CControlHost
// does, restores the plain TRUE answers.
void CStandInFrame::SetControlRequests(OpenRequest open, CloseRequest close) {
  if (!m_pObject) return;
  std::lock_guard<std::mutex> g(m_pObject->m_lock);
  m_pObject->m_openRequest = std::move(open);
  m_pObject->m_closeRequest = std::move(close);
}

// Empty means either that nothing holds the lock or that the object was not created.
std::wstring CStandInFrame::LockHolder() const {
  if (!m_pObject) return L"";
  std::lock_guard<std::mutex> g(m_pObject->m_lock);
  return m_pObject->m_lockHolder;
}

}  // namespace qxframe
