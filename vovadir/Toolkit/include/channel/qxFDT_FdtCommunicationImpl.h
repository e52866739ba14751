// CqxFDT_FdtCommunicationImpl<T, TConnection>: a channel's IFdtCommunication.
// Each request entry runs on the requester's thread: it checks its
// arguments and the channel, loads the document against the schemas, makes
// the request record and queues it to the worker, and returns at once; the
// answer reaches the requester later through its callback, on the worker. A
// refused request never reaches the callback.
//
// The owner class T supplies, besides its worker and connection table,
//   std::atomic<bool> m_bCommunicationEnabled;  std::atomic<LONG> m_lFrameVersion;
//   CComPtr<IDtm> GetDtmPtr();
//   static const GUID* GetSupportedProtocolList();   ended by GUID_NULL
//   the four request-record factories.
#pragma once

#include <mutex>
#include <string>

#include "ConnectionInfo.h"
#include "atl/atlcom.h"
#include "qxFDT_FDT_Data.h"
#include "qxFDT_FFH1_RequestInfo.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_XmlFunctions.h"
#include "qxfdt_xmlhandlerimpl.h"

// A request document in the trace log is written in pieces of this length.
#define QXFDT_TRACE_DOCUMENT_PIECE 999u

// Turns connect, transaction, disconnect and abort calls into records for the owner's worker, and
// carries the worker's answers back through the two Fire methods. A connect makes a new connection
// together with its record; transaction and disconnect share one path, and an abort looks its
// connection up in the table. ExecuteRequest is the handover: until it succeeds the entry must
// free the record, and afterwards the entry must leave it alone. Requests depend on
// m_bCommunicationEnabled, the sequence calls and the protocol list on the DTM's state. The one
// data member here is the XML handler's lock; connections and queue belong to the owner.
template <class T, class TConnection>
class ATL_NO_VTABLE CqxFDT_FdtCommunicationImpl : public ATL::IDispatchImpl<IFdtCommunication>,
                                                  public CqxFDTXMLHandlerImpl<T> {
 public:
  // ---- IFdtCommunication ----
  STDMETHOD(Abort)(BSTR fieldbusFrame) override;
  STDMETHOD(ConnectRequest)(IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR protocolId, BSTR fieldbusFrame,
                            VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(DisconnectRequest)(BSTR invokeId, BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(TransactionRequest)(BSTR invokeId, BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(GetSupportedProtocols)(BSTR* pbsResult) override;
  STDMETHOD(SequenceBegin)(BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) override {
    QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::SequenceBegin");
    return CheckSequence(fieldbusFrame, pvbSuccess);
  }
  STDMETHOD(SequenceStart)(BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) override {
    QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::SequenceStart");
    return CheckSequence(fieldbusFrame, pvbSuccess);
  }
  STDMETHOD(SequenceEnd)(BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) override {
    return CheckSequence(fieldbusFrame, pvbSuccess);
  }

  // ---- the toolkit's own ----
  virtual bool IsSupportedProtocol(const GUID* pProtocolId);
  // dwSecondEvents is compared with 1, the value ConnectRequest stores in the connection when the
  // callback offers IFdtCommunicationEvents2. It has a meaning for a connect alone; the other
  // kinds ignore it.
  virtual HRESULT FireRequestResponse(UINT nKind, IFdtCommunicationEvents* pCallback, BSTR invokeId, BSTR response,
                                      DWORD dwSecondEvents);
  virtual HRESULT FireEventResponse(UINT nKind, IDtmEvents* pEventSink, BSTR invokeId, BSTR response);
  // Each factory returns the new record, or null; a record holds one
  // reference to its connection.
  virtual baseRequestInfo* CreateConnectRequestInfo(BSTR protocolId, BSTR invokeId, TConnection* pConnection,
                                                    IXMLDOMDocument* pDoc) = 0;
  virtual baseRequestInfo* CreateDisconnectRequestInfo(BSTR invokeId, IXMLDOMDocument* pDoc) = 0;
  virtual baseRequestInfo* CreateTransactRequestInfo(BSTR invokeId, IXMLDOMDocument* pDoc) = 0;
  virtual baseRequestInfo* CreateScanRequestInfo(BSTR bsKey) = 0;
  virtual HRESULT ValidateProtocol(IUnknown* pDTM, bool* pbValid);
  // A hook for protocol-specific checks on a child's parameter document. The default accepts, so
  // ValidateProtocol then decides on the bus category alone; a failure code returned by an
  // override becomes ValidateProtocol's result.
  virtual HRESULT ValidateDtmParameters(BSTR /*bsParDoc*/) { return S_OK; }

  // The XML handler, one document at a time: requesters load on their
  // threads while the DTM may set the schema folder.
  HRESULT LoadXMLDocument(BSTR bsXMLDocument, IXMLDOMDocument2** ppXMLDoc, VARIANT_BOOL* pvbParsed) {
    // This method hides the handler's method of the same name, so the call below must stay
    // qualified with the base class or it would call itself. Calls through Owner() arrive here,
    // and so take the lock, unless T declares its own version.
    std::lock_guard<std::recursive_mutex> g(m_lockXmlHandler);
    return CqxFDTXMLHandlerImpl<T>::LoadXMLDocument(bsXMLDocument, ppXMLDoc, pvbParsed);
  }
  HRESULT InitializeSchemaCache(BSTR bsSchemaPath) {
    std::lock_guard<std::recursive_mutex> g(m_lockXmlHandler);
    return CqxFDTXMLHandlerImpl<T>::InitializeSchemaCache(bsSchemaPath);
  }

  // One entry of the supported-protocols document.
  HRESULT BuildBusCategoryEntry(REFGUID protocolId, std::wstring* pEntry);

 protected:
  // Valid because T derives from this class. Calls through it are looked up in T first, so a
  // non-virtual method that T declares again replaces the one here, which a plain call on this
  // would miss.
  T* Owner() { return static_cast<T*>(this); }
  HRESULT QueueConnectionRequest(UINT nKind, BSTR invokeId, BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess);
  // Queues an abort of the connection that the document names at the path.
  HRESULT QueueAbort(BSTR fieldbusFrame, LPCWSTR pszCommRefPath);
  HRESULT CheckSequence(BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess);
  // The document in the trace log, never as a format.
  static void TraceRequestDocument(BSTR bsDocument);
  static void TraceCallbackLine(LPCSTR pszText);
  // Loads a request document; true when it loaded and is valid.
  bool LoadRequestDocument(BSTR bsDocument, IXMLDOMDocument2** ppDoc);
  // The DTM's state, or S_FALSE with the assertion line when it has no
  // IqxFdtBaseDTM.
  HRESULT GetDtmState(EqxFdtDtmState* peState);

  // Recursive, so a thread that already holds it can load a document or set the schema folder
  // again without blocking on itself.
  std::recursive_mutex m_lockXmlHandler;
};

// ---- the request entries -------------------------------------------------------

template <class T, class TConnection>
void CqxFDT_FdtCommunicationImpl<T, TConnection>::TraceRequestDocument(BSTR bsDocument) {
  if (!IsTraceFlagSet(QXFDT_LOG_REQUEST_DOCUMENTS) || !bsDocument) return;
  // The length comes from the BSTR, not from a terminator. The pieces are counted in UTF-8 bytes:
  // a text of 2500 bytes is logged as 999, 999 and 502 bytes, followed by the line end.
  std::string text = qx::WideToUtf8(std::wstring_view(bsDocument, SysStringLen(bsDocument)));
  for (size_t nPos = 0; nPos < text.size(); nPos += QXFDT_TRACE_DOCUMENT_PIECE)
    LogTraceLine(text.substr(nPos, QXFDT_TRACE_DOCUMENT_PIECE).c_str());
  LogTraceLine("\r\n");
}

template <class T, class TConnection>
bool CqxFDT_FdtCommunicationImpl<T, TConnection>::LoadRequestDocument(BSTR bsDocument, IXMLDOMDocument2** ppDoc) {
  VARIANT_BOOL vbRes = VARIANT_FALSE;
  // Both results are needed: the call can succeed while the parsed flag still says that the
  // document was refused. On false the caller must give up the request, whatever ppDoc holds.
  HRESULT hRes = Owner()->LoadXMLDocument(bsDocument, ppDoc, &vbRes);
  return QXFDT_ASSERT(SUCCEEDED(hRes) && (VARIANT_FALSE != vbRes));
}

template <class T, class TConnection>
STDMETHODIMP CqxFDT_FdtCommunicationImpl<T, TConnection>::ConnectRequest(IFdtCommunicationEvents* pCallback,
                                                                        BSTR invokeId, BSTR protocolId,
                                                                        BSTR fieldbusFrame,
                                                                        VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::ConnectRequest");
  T* pT = Owner();
  // With no place for the result there is nothing to report to, hence the error code. From here on
  // a bad argument gives S_FALSE with the result FALSE; as SUCCEEDED is true for S_FALSE, a
  // requester has to look at the result and not just at the sign of the code.
  QXFDT_CHECK(0 != pvbSuccess, E_INVALIDARG);
  *pvbSuccess = VARIANT_FALSE;
  QXFDT_CHECK(0 != invokeId, S_FALSE);
  QXFDT_CHECK(0 != pCallback, S_FALSE);
  QXFDT_CHECK(0 != protocolId, S_FALSE);
  QXFDT_CHECK(0 != fieldbusFrame, S_FALSE);
  TraceRequestDocument(fieldbusFrame);
  QXFDT_CHECK(pT->m_bCommunicationEnabled, S_FALSE);
  UUID uuid;
  // The invoke ID is parsed just to prove that it is a UUID; its value is overwritten by the next
  // line. The protocol must be parsed last, because the support check reads the same variable.
  if (BSTRToUuid(invokeId, &uuid) != RPC_S_OK) return S_FALSE;
  if (BSTRToUuid(protocolId, &uuid) != RPC_S_OK) return S_FALSE;
  QXFDT_CHECK(pT->IsSupportedProtocol(&uuid), S_FALSE);
  CComPtr<IXMLDOMDocument2> spDoc;
  if (!LoadRequestDocument(fieldbusFrame, &spDoc)) return S_FALSE;
  // Started after the arguments and the document have passed, so a request refused up to this
  // point does not start the handler. This is the one refusal here that gives E_FAIL with a valid
  // result pointer.
  if (FAILED(pT->StartRequestHandler())) return E_FAIL;
  auto spConnection = CqxFDT_ConnectionPtr<TConnection>::Attach(new (std::nothrow) TConnection);
  QXFDT_CHECK(spConnection, S_FALSE);
  // The ID has to exist before the record is made and queued: the connection table finds records
  // by m_bsCommReference, and the failure path below removes by it.
  HRESULT hRes = spConnection->CreateConnectionID();
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  // The record takes its own reference to the connection. The local pointer drops its reference on
  // return, so after queueing the connection lives on through the record and later through the
  // table.
  baseRequestInfo* pInfo = pT->CreateConnectRequestInfo(protocolId, invokeId, spConnection.Get(), spDoc);
  QXFDT_CHECK(0 != pInfo, S_FALSE);
  // The callback and the second-events mark must be in place before ExecuteRequest, as the worker
  // may take up the request before this method returns.
  spConnection->SetCallback(pCallback);
  CComPtr<IFdtCommunicationEvents2> spEvents2;
  if (SUCCEEDED(pCallback->QueryInterface(__uuidof(IFdtCommunicationEvents2), reinterpret_cast<void**>(&spEvents2))) &&
      spEvents2)
    spConnection->m_dwSecondEvents = 1;
  spEvents2.Release();
  hRes = pT->ExecuteRequest(reqCONNECT, pInfo);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
    // spConnection still holds a reference here, so the text passed to RemoveConnection stays
    // valid during the call. The result is ignored: a connection that never got into the table is
    // simply not found. The record was not accepted by the worker and is freed here.
    pT->RemoveConnection(spConnection->m_bsCommReference);
    pT->FreeRequest(pInfo);
    return S_FALSE;
  }
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

template <class T, class TConnection>
STDMETHODIMP CqxFDT_FdtCommunicationImpl<T, TConnection>::TransactionRequest(BSTR invokeId, BSTR fieldbusFrame,
                                                                            VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::TransactionRequest");
  return QueueConnectionRequest(reqTRANSACTION, invokeId, fieldbusFrame, pvbSuccess);
}

template <class T, class TConnection>
STDMETHODIMP CqxFDT_FdtCommunicationImpl<T, TConnection>::DisconnectRequest(BSTR invokeId, BSTR fieldbusFrame,
                                                                           VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::DisconnectRequest");
  return QueueConnectionRequest(reqDISCONNECT, invokeId, fieldbusFrame, pvbSuccess);
}

// A transaction or disconnect of an open connection. The disconnect checks
// the channel before it traces the document, the transaction after.
template <class T, class TConnection>
HRESULT CqxFDT_FdtCommunicationImpl<T, TConnection>::QueueConnectionRequest(UINT nKind, BSTR invokeId,
                                                                           BSTR fieldbusFrame,
                                                                           VARIANT_BOOL* pvbSuccess) {
  T* pT = Owner();
  QXFDT_CHECK(0 != pvbSuccess, E_INVALIDARG);
  *pvbSuccess = VARIANT_FALSE;
  QXFDT_CHECK(0 != invokeId, S_FALSE);
  QXFDT_CHECK(0 != fieldbusFrame, S_FALSE);
  if (nKind == reqDISCONNECT) QXFDT_CHECK(pT->m_bCommunicationEnabled, S_FALSE);
  TraceRequestDocument(fieldbusFrame);
  if (nKind != reqDISCONNECT) QXFDT_CHECK(pT->m_bCommunicationEnabled, S_FALSE);
  UUID uuid;
  if (BSTRToUuid(invokeId, &uuid) != RPC_S_OK) {
    // The negated string literal is false, so the assertion always fails here and its text names
    // the reason.
    QXFDT_ASSERT(!"Invalid Argument : invokeId!");
    return S_FALSE;
  }
  CComPtr<IXMLDOMDocument2> spDoc;
  if (!LoadRequestDocument(fieldbusFrame, &spDoc)) return S_FALSE;
  // The connection is not looked up in this method; the factory gets the document and has to find
  // what the record needs. A null record refuses the request before anything is queued.
  baseRequestInfo* pReq = nKind == reqDISCONNECT ? pT->CreateDisconnectRequestInfo(invokeId, spDoc)
                                                 : pT->CreateTransactRequestInfo(invokeId, spDoc);
  QXFDT_CHECK(0 != pReq, S_FALSE);
  HRESULT hRes = pT->ExecuteRequest(nKind, pReq);
  // On failure the record still belongs to this method and is freed. On success it belongs to the
  // worker, which may already have finished with it, so nothing below may use pReq.
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
    pT->FreeRequest(pReq);
    return S_FALSE;
  }
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

// The toolkit's abort reads the reference without a prefix and traces its
// entry and document.
template <class T, class TConnection>
STDMETHODIMP CqxFDT_FdtCommunicationImpl<T, TConnection>::Abort(BSTR fieldbusFrame) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::Abort");
  if (!fieldbusFrame) return S_FALSE;
  TraceRequestDocument(fieldbusFrame);
  // An abort has no invoke ID and no result flag, and FireRequestResponse sends nothing for it, so
  // the return code is all that the requester learns.
  return QueueAbort(fieldbusFrame, L"FDT/Abort/@communicationReference");
}

// From the accepted abort on, the worker drops every other request of the
// connection; the mark stays when the abort cannot be queued.
template <class T, class TConnection>
HRESULT CqxFDT_FdtCommunicationImpl<T, TConnection>::QueueAbort(BSTR fieldbusFrame, LPCWSTR pszCommRefPath) {
  T* pT = Owner();
  if (!fieldbusFrame) return S_FALSE;
  QXFDT_CHECK(pT->m_bCommunicationEnabled, S_FALSE);
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  HRESULT hRes = pT->LoadXMLDocument(fieldbusFrame, &spDoc, &vbSuccess);
  QXFDT_CHECK((SUCCEEDED(hRes)) && (VARIANT_FALSE != vbSuccess), S_FALSE);
  CComVariant vCommRef;
  hRes = GetXMLVariantValue(spDoc, CComBSTR(pszCommRefPath), &vCommRef, VT_BSTR);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  // bstrVal may be read only when the variant really holds a string. Any other type gives an empty
  // text, which the next line refuses in the same way as an empty attribute.
  CComBSTR bsCommRef(vCommRef.vt == VT_BSTR ? vCommRef.bstrVal : nullptr);
  QXFDT_CHECK(0 != bsCommRef.Length(), S_FALSE);
  CqxFDT_ConnectionPtr<TConnection> spConnection;
  // The lookup hands out a counted reference in one step under the table's lock. Going through an
  // index would not do: when the worker removes entry 0, the connection at index 2 moves to 1
  // between two calls.
  hRes = pT->RetrieveConnection(bsCommRef, &spConnection);
  QXFDT_CHECK(SUCCEEDED(hRes), S_FALSE);
  baseRequestInfo* pAbort = new (std::nothrow) baseRequestInfo;
  QXFDT_CHECK(0 != pAbort, S_FALSE);
  // Set after the allocation, so that lack of memory leaves the connection unmarked, and before
  // queueing, so that the worker sees the mark as soon as it can see the abort. It must also come
  // before Detach, which empties spConnection.
  spConnection->m_dwRequestMark = reqABORT;
  pAbort->m_pConnection = spConnection.Detach();  // the record's reference
  hRes = pT->ExecuteRequest(reqABORT, pAbort);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) {
    pT->FreeRequest(pAbort);
    return S_FALSE;
  }
  return S_OK;
}

template <class T, class TConnection>
HRESULT CqxFDT_FdtCommunicationImpl<T, TConnection>::GetDtmState(EqxFdtDtmState* peState) {
  CComPtr<IDtm> spDtm = Owner()->GetDtmPtr();
  CComPtr<IqxFdtBaseDTM> spBaseDtm;
  if (spDtm) spDtm->QueryInterface(__uuidof(IqxFdtBaseDTM), reinterpret_cast<void**>(&spBaseDtm));
  QXFDT_CHECK(spBaseDtm.p != 0, S_FALSE);
  *peState = dsNOTHING;
  HRESULT hRes = spBaseDtm->GetDTMState(peState);
  // Every success code becomes S_OK, which leaves S_FALSE with a single meaning: no IqxFdtBaseDTM.
  // Callers can therefore test for S_OK alone before they trust the state.
  return FAILED(hRes) ? hRes : S_OK;
}

// The channel runs no sequences: every call answers FALSE, S_OK in the
// states of communication and S_FALSE in the others.
template <class T, class TConnection>
HRESULT CqxFDT_FdtCommunicationImpl<T, TConnection>::CheckSequence(BSTR fieldbusFrame, VARIANT_BOOL* pvbSuccess) {
  // Cleared first, so that a null document also leaves a defined result. The order of the checks
  // shows in the codes: with both pointers null the answer is S_FALSE, with just the result
  // pointer null it is E_POINTER.
  if (pvbSuccess) *pvbSuccess = VARIANT_FALSE;
  if (!fieldbusFrame) return S_FALSE;
  if (!pvbSuccess) return E_POINTER;
  EqxFdtDtmState eDtmState = dsNOTHING;
  HRESULT hRes = GetDtmState(&eDtmState);
  if (hRes != S_OK) return S_FALSE;
  // dsCONFIGURED is missing here on purpose of the rule above: it counts for
  // GetSupportedProtocols, which can answer before communication is set, but not for a sequence.
  QXFDT_CHECK(eDtmState == dsCOMMUNICATIONSET || eDtmState == dsGOINGONLINE || eDtmState == dsGOINGOFFLINE ||
                  eDtmState == dsONLINE,
              S_FALSE);
  return S_OK;
}

// ---- protocols -----------------------------------------------------------------

template <class T, class TConnection>
bool CqxFDT_FdtCommunicationImpl<T, TConnection>::IsSupportedProtocol(const GUID* pProtocolId) {
  if (!pProtocolId) return false;
  // The list must end with GUID_NULL or the loop runs past it. As the loop stops at that entry,
  // GUID_NULL itself is never supported, and a null list supports nothing.
  for (const GUID* pEntry = T::GetSupportedProtocolList(); pEntry && *pEntry != GUID_NULL; ++pEntry) {
    RPC_STATUS rpcStat = RPC_S_OK;
    if (UuidCompare(const_cast<GUID*>(pEntry), const_cast<GUID*>(pProtocolId), &rpcStat) == 0) return true;
  }
  return false;
}

// The category name is the registered description after "FDT FIELDBUS ",
// or the whole description; without one a single blank stands in for the
// attribute. Texts are escaped and joined, never cut.
template <class T, class TConnection>
HRESULT CqxFDT_FdtCommunicationImpl<T, TConnection>::BuildBusCategoryEntry(REFGUID protocolId, std::wstring* pEntry) {
  LPOLESTR pszClsid = nullptr;
  HRESULT hRes = StringFromCLSID(protocolId, &pszClsid);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  std::wstring id(pszClsid ? pszClsid : L"");
  CoTaskMemFree(pszClsid);
  // StringFromCLSID writes the braces, the document wants the bare UUID: 38 characters become 36.
  if (id.size() >= 2 && id.front() == L'{' && id.back() == L'}') id = id.substr(1, id.size() - 2);
  std::wstring nameAttribute = L" ";
  CComPtr<ICatInformation> spCatInfo;
  // A missing category manager or description is no error; the entry is still built, with the
  // blank in place of the name.
  if (SUCCEEDED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, 23, IID_ICatInformation,
                                 reinterpret_cast<void**>(&spCatInfo))) &&
      spCatInfo) {
    LPWSTR pszDesc = nullptr;
    if (SUCCEEDED(spCatInfo->GetCategoryDesc(protocolId, 0, &pszDesc)) && pszDesc) {
      static const wchar_t kPrefix[] = L"FDT FIELDBUS ";
      const size_t nPrefix = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
      std::wstring desc(pszDesc);
      size_t nFound = desc.find(kPrefix);
      // The prefix has 13 characters, so "FDT FIELDBUS ABC" gives "ABC". A description that is
      // nothing but the prefix fails the size test and is kept whole, which avoids an empty name.
      std::wstring name =
          (nFound != std::wstring::npos && desc.size() > nPrefix) ? desc.substr(nFound + nPrefix) : desc;
      nameAttribute = L"busCategoryName=\"" + XmlEscape(std::wstring_view(name)) + L"\" ";
    }
    // Outside the inner condition, so the text is freed on each path; CoTaskMemFree accepts null.
    CoTaskMemFree(pszDesc);
  }
  *pEntry = L"<fdt:BusCategory busCategory =\"" + id + L"\" " + nameAttribute +
            L"><fdt:CommunicationTypeEntry communicationType=\"supported\" /></fdt:BusCategory>";
  return S_OK;
}

template <class T, class TConnection>
STDMETHODIMP CqxFDT_FdtCommunicationImpl<T, TConnection>::GetSupportedProtocols(BSTR* pbsResult) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::GetSupportedProtocols");
  EqxFdtDtmState eDtmState = dsNOTHING;
  if (GetDtmState(&eDtmState) != S_OK) return S_FALSE;
  QXFDT_CHECK(eDtmState == dsCONFIGURED || eDtmState == dsCOMMUNICATIONSET || eDtmState == dsGOINGONLINE ||
                  eDtmState == dsGOINGOFFLINE || eDtmState == dsONLINE,
              S_FALSE);
  // Checked after the state, so in a state without protocols even a null pointer gives S_FALSE.
  QXFDT_CHECK(pbsResult != 0, E_POINTER);
  std::wstring entries;
  for (const GUID* pEntry = T::GetSupportedProtocolList(); pEntry && *pEntry != GUID_NULL; ++pEntry) {
    std::wstring entry;
    HRESULT hRes = BuildBusCategoryEntry(*pEntry, &entry);
    // One entry that cannot be built gives up the whole document, and *pbsResult stays as it was.
    if (FAILED(hRes)) return hRes;
    entries += entry;
  }
  std::wstring doc =
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMProtocolsSchema.xml\" \n\t "
      L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n>\n\t<fdt:BusCategories>\n\t\t" +
      entries + L"\n\t</fdt:BusCategories>\n</FDT>\n";
  BSTR bsDoc = SysAllocStringLen(doc.data(), static_cast<UINT>(doc.size()));
  if (!bsDoc) return E_OUTOFMEMORY;
  // The caller's old string is freed once the new one exists, so a failed allocation leaves it
  // intact. It follows that *pbsResult must be null or a valid BSTR on entry.
  SysFreeString(*pbsResult);
  *pbsResult = bsDoc;
  return S_OK;
}

// Whether a child DTM speaks a protocol of the channel: the first required
// bus category of its parameter document that the channel supports decides
// (through ValidateDtmParameters).
template <class T, class TConnection>
HRESULT CqxFDT_FdtCommunicationImpl<T, TConnection>::ValidateProtocol(IUnknown* pDTM, bool* pbValid) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::ValidateProtocol");
  QXFDT_CHECK(0 != pDTM, E_INVALIDARG);
  // *pbValid is written on a match alone. No match also returns S_OK, so the caller has to set it
  // to false beforehand and read it afterwards.
  QXFDT_CHECK(0 != pbValid, E_INVALIDARG);
  CComPtr<IDtmParameter> spDtmParameter;
  pDTM->QueryInterface(__uuidof(IDtmParameter), reinterpret_cast<void**>(&spDtmParameter));
  QXFDT_CHECK(spDtmParameter, E_FAIL);
  CComBSTR bsParDoc;
  HRESULT hRes = spDtmParameter->GetParameters(CComBSTR(L"FDT"), &bsParDoc);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(0 < bsParDoc.Length(), E_FAIL);
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbSuccess = VARIANT_FALSE;
  hRes = Owner()->LoadXMLDocument(bsParDoc, &spDoc, &vbSuccess);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(vbSuccess != VARIANT_FALSE, E_FAIL);
  QXFDT_CHECK(spDoc, E_POINTER);
  CComPtr<IXMLDOMNodeList> spNodeList;
  hRes = spDoc->selectNodes(CComBSTR(L"FDT/fdt:DtmDeviceType/fdt:BusCategories/*"), &spNodeList);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(spNodeList, E_POINTER);
  LONG lCount = 0;
  // If the call fails, lCount stays 0 and the result is the same as for a document without
  // categories.
  spNodeList->get_length(&lCount);
  for (LONG i = 0; i < lCount; ++i) {
    CComPtr<IXMLDOMNode> spNode;
    if (FAILED(spNodeList->get_item(i, &spNode)) || !spNode) continue;
    CComPtr<IXMLDOMNode> spType;
    spNode->selectSingleNode(CComBSTR(L"fdt:CommunicationTypeEntry/@communicationType"), &spType);
    // A category without a communication type counts as required. With one, anything but the exact
    // text "required" is skipped; the null test protects wcscmp.
    if (spType) {
      CComBSTR bsType;
      spType->get_text(&bsType);
      if (!bsType || wcscmp(bsType, L"required") != 0) continue;
    }
    CComPtr<IXMLDOMNode> spAttr;
    spNode->selectSingleNode(CComBSTR(L"@busCategory"), &spAttr);
    QXFDT_CHECK(spAttr, E_POINTER);
    CComVariant vData;
    spAttr->get_nodeValue(&vData);
    QXFDT_CHECK(vData.vt == VT_BSTR, E_FAIL);
    UUID uuid;
    std::string text = qx::WideToUtf8(std::wstring_view(vData.bstrVal, SysStringLen(vData.bstrVal)));
    // UuidFromStringA takes the bare form, so a value in braces ends the validation with E_FAIL
    // instead of moving on to the next category.
    RPC_STATUS rpcStat = UuidFromStringA(reinterpret_cast<RPC_CSTR>(text.data()), &uuid);
    QXFDT_CHECK(rpcStat == 0L, E_FAIL);
    if (!Owner()->IsSupportedProtocol(&uuid)) continue;
    // With A unsupported, and B and C supported, A is skipped and B decides: if this call refuses
    // B, its error is returned and C is never tried.
    hRes = Owner()->ValidateDtmParameters(bsParDoc);
    if (FAILED(hRes)) return hRes;
    *pbValid = true;
    return S_OK;
  }
  return S_OK;
}

// ---- responses -----------------------------------------------------------------

template <class T, class TConnection>
void CqxFDT_FdtCommunicationImpl<T, TConnection>::TraceCallbackLine(LPCSTR pszText) {
  if (IsTraceFlagSet(QXFDT_LOG_CALLBACK_RESULTS)) LogTraceLine(pszText);
}

// Delivers a response to the requester's callback on the worker; a connect
// goes to the second events interface with the parent's FDT version when
// the frame is of FDT 1.2.1 and the callback answers it.
template <class T, class TConnection>
HRESULT CqxFDT_FdtCommunicationImpl<T, TConnection>::FireRequestResponse(UINT nKind,
                                                                        IFdtCommunicationEvents* pCallback,
                                                                        BSTR invokeId, BSTR response,
                                                                        DWORD dwSecondEvents) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::FireRequestResponse");
  if (IsTraceFlagSet(QXFDT_LOG_CALLBACK_RESULTS)) {
    LogTraceFormat("Firing response \"%s\"\r\n", qxfdt_detail::Narrow(response).c_str());
    LogTraceFormat("Firing response for invoke ID \"%s\"\r\n", qxfdt_detail::Narrow(invokeId).c_str());
  }
  QXFDT_CHECK(pCallback != 0 && response != 0, E_POINTER);
  HRESULT hRes = E_FAIL;
  LPCSTR pszMethod = nullptr;
  switch (nKind) {
    case reqCONNECT: {
      TraceCallbackLine("Firing connect response\r\n");
      CComPtr<IFdtCommunicationEvents2> spEvents2;
      // The mark from the connect is not enough: the interface is asked for again on the pointer
      // in hand. If any of the conditions fails, the plain OnConnectResponse below is used.
      if (Owner()->m_lFrameVersion == 1 && dwSecondEvents == 1 &&
          SUCCEEDED(pCallback->QueryInterface(__uuidof(IFdtCommunicationEvents2),
                                              reinterpret_cast<void**>(&spEvents2))) &&
          spEvents2) {
        CComBSTR bsParent;
        hRes = FormatFdtBSTR(
            &bsParent,
            L"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTConnectResponseSchema.xml\" "
            L"xmlns:fdtvers=\"x-schema:DTMInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
            L"xmlns:fdtappid=\"x-schema:FDTApplicationIdSchema.xml\"><ParentVersion><fdtvers:FDTVersion "
            L"major=\"%u\" minor=\"%u\" release=\"%u\" build=\"%u\" /></ParentVersion></FDT>",
            1u, 2u, 1u, 0u);
        if (FAILED(hRes)) return hRes;
        return spEvents2->OnConnectResponse2(invokeId, bsParent, response);
      }
      hRes = pCallback->OnConnectResponse(invokeId, response);
      pszMethod = "OnConnectResponse";
      break;
    }
    case reqDISCONNECT:
      TraceCallbackLine("Firing disconnect response\r\n");
      hRes = pCallback->OnDisconnectResponse(invokeId, response);
      pszMethod = "OnDisconnectResponse";
      break;
    case reqTRANSACTION:
      TraceCallbackLine("Firing transaction response\r\n");
      hRes = pCallback->OnTransactionResponse(invokeId, response);
      pszMethod = "OnTransactionResponse";
      break;
    // Abort and unknown kinds must return here rather than break: pszMethod is still null for
    // them, and the closing trace prints it.
    case reqABORT:
      return S_OK;
    default:
      if (IsTraceFlagSet(QXFDT_LOG_CALLBACK_RESULTS))
        LogTraceFormat("not firing unknown response (%u)\r\n", static_cast<unsigned>(nKind));
      return E_FAIL;
  }
  if (IsTraceFlagSet(QXFDT_LOG_CALLBACK_RESULTS))
    LogTraceFormat("%s returned 0x%08X for invoke ID \"%s\"\r\n", pszMethod, static_cast<unsigned>(hRes),
                   qxfdt_detail::Narrow(invokeId).c_str());
  // The callback's own result, so the caller can tell a failed delivery from a completed one.
  return hRes;
}

// The scan response goes to the frame's IDtmEvents (its scan-response
// method, the 22nd entry of its table).
template <class T, class TConnection>
HRESULT CqxFDT_FdtCommunicationImpl<T, TConnection>::FireEventResponse(UINT nKind, IDtmEvents* pEventSink,
                                                                      BSTR invokeId, BSTR response) {
  QXFDT_TRACE_METHOD(L"CqxFDT_FdtCommunicationImpl::FireEventResponse");
  QXFDT_CHECK(pEventSink != 0 && response != 0, E_POINTER);
  // The counterpart of FireRequestResponse, which answers E_FAIL for a scan just as this method
  // does for the other kinds.
  if (nKind != reqSCAN) return E_FAIL;
  return pEventSink->OnScanResponse(invokeId, response);
}
