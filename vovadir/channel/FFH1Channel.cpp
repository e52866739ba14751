#include "FFH1Channel.h"

#include "qxFDT_OwnerParameters.h"

HRESULT CFFH1Channel::FinalConstruct() { return InitializeParameters(); }

void CFFH1Channel::FinalRelease() {
  EndThread();
  // The worker closed the interface; whatever a failed stop left is ended
  // here, before any part of the channel goes.
  CloseInterface();
  m_Interface.m_Funcs.FreeDriverLibrary();
  ForgetAbortCompleteEvent();
  ClearFmsConnections();
}

void CFFH1Channel::ClearFmsConnections() {
  std::lock_guard<std::mutex> g(m_lockFmsConnections);
  m_vecFmsConnections.clear();
}

const GUID* CFFH1Channel::GetSupportedProtocolList() {
  static const GUID kProtocols[] = {QXFDT_PROTOCOL_FF_H1, GUID_NULL};
  return kProtocols;
}

HRESULT CFFH1Channel::InitializeParameters() {
  HRESULT hRes = qxFDT_DefineChannelParameters(this, &m_ParCollection);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

// ---- the requests ----------------------------------------------------------------------

HRESULT CFFH1Channel::HandleRequest(UINT nKind, baseRequestInfo* pRequestInfo, IFdtCommunicationEvents* pCallback) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::HandleRequest");
  std::shared_ptr<IFFH1ChannelWork> spWork = Work();
  if (spWork) return spWork->HandleRequest(*this, nKind, pRequestInfo, pCallback);
  return RunRequest(nKind, pRequestInfo, pCallback);
}

HRESULT CFFH1Channel::HandleScanRequest(UINT nKind, baseRequestInfo* pRequestInfo, IDtmEvents* pEventSink) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::HandleScanRequest");
  std::shared_ptr<IFFH1ChannelWork> spWork = Work();
  if (spWork) return spWork->HandleScanRequest(*this, nKind, pRequestInfo, pEventSink);
  return RunScanRequest(nKind, pRequestInfo, pEventSink);
}

// ---- channel messages ----------------------------------------------------------------

HRESULT CFFH1Channel::DispatchChannelMessage(VARIANT vMessage, VARIANT vData) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ChannelMessage");
  CComVariant vCode;
  HRESULT hRes = VariantChangeType(&vCode, &vMessage, 0, VT_UI4);
  if (FAILED(hRes)) return hRes;
  if (vCode.vt != VT_UI4) return E_FAIL;
  switch (vCode.ulVal) {
    case QXFDT_CHMSG_ASYNC_SCAN:
      hRes = AsyncScan(vData);
      QXFDT_ASSERT(SUCCEEDED(hRes));
      return hRes;
    case QXFDT_CHMSG_LIVE_LIST_CHANGED:
      OnLiveListChanged();
      return S_OK;
    case QXFDT_CHMSG_REFRESH_CHILD_TAGS:
      InitChildTags();
      return S_OK;
    case QXFFH1_CHMSG_INTERFACE_LOST:
      // The reader thread ended the identify thread and closed the device;
      // every requester hears of it here, once.
      AbortConnectionsOfLostInterface();
      return S_OK;
    default:
      return BaseCommChannelMessage(vCode, vData);
  }
}

// ---- IFdtCommunication ---------------------------------------------------------------

// The channel's abort names the connection by its fftypes reference and
// writes no entry line.
STDMETHODIMP CFFH1Channel::Abort(BSTR fieldbusFrame) {
  if (!fieldbusFrame) return S_FALSE;
  QXFDT_CHECK(m_bCommunicationEnabled, S_FALSE);
  return QueueAbort(fieldbusFrame, L"FDT/Abort/@fftypes:communicationReference");
}

baseRequestInfo* CFFH1Channel::CreateConnectRequestInfo(BSTR /*protocolId*/, BSTR invokeId,
                                                        CFFH1ChannelConnection* pConnection, IXMLDOMDocument* pDoc) {
  std::unique_ptr<FFH1ConnectRequestInfo> spCR(new (std::nothrow) FFH1ConnectRequestInfo);
  QXFDT_CHECK(0 != spCR.get(), nullptr);
  if (FAILED(spCR->Init(invokeId, pConnection, pDoc))) return nullptr;
  pConnection->AddRef();  // the record's reference
  return spCR.release();
}

baseRequestInfo* CFFH1Channel::CreateDisconnectRequestInfo(BSTR invokeId, IXMLDOMDocument* pDoc) {
  std::unique_ptr<FFH1DisconnectRequestInfo> spDR(new (std::nothrow) FFH1DisconnectRequestInfo);
  QXFDT_CHECK(0 != spDR.get(), nullptr);
  CComBSTR bsCommRef;
  if (FAILED(spDR->ReadRequestDoc(invokeId, pDoc, &bsCommRef))) return nullptr;
  CqxFDT_ConnectionPtr<CFFH1ChannelConnection> spConnection;
  if (FAILED(RetrieveConnection(bsCommRef, &spConnection))) return nullptr;
  spDR->m_pConnection = spConnection.Detach();
  return spDR.release();
}

baseRequestInfo* CFFH1Channel::CreateTransactRequestInfo(BSTR invokeId, IXMLDOMDocument* pDoc) {
  std::unique_ptr<FFH1TransactRequestInfo> spTR(new (std::nothrow) FFH1TransactRequestInfo);
  QXFDT_CHECK(0 != spTR.get(), nullptr);
  CComBSTR bsCommRef;
  if (FAILED(spTR->ReadRequestDoc(invokeId, pDoc, &bsCommRef))) return nullptr;
  CqxFDT_ConnectionPtr<CFFH1ChannelConnection> spConnection;
  switch (spTR->m_dwTransactType) {
    case ttFMS_ABORT_REQUEST:
    case ttFMS_READ_REQUEST:
    case ttFMS_WRITE_REQUEST:
    case ttFMS_GET_OD_REQUEST:
      // An FMS service runs on an association the initiate set up.
      spConnection = FindFmsConnection(bsCommRef);
      break;
    default:
      RetrieveConnection(bsCommRef, &spConnection);
      break;
  }
  if (!spConnection) return nullptr;
  spTR->m_pConnection = spConnection.Detach();
  return spTR.release();
}

baseRequestInfo* CFFH1Channel::CreateScanRequestInfo(BSTR bsKey) {
  FFH1ScanRequestInfo* pSR = new (std::nothrow) FFH1ScanRequestInfo;
  QXFDT_CHECK(0 != pSR, nullptr);
  pSR->SetKey(bsKey);
  return pSR;
}

// ---- connections ---------------------------------------------------------------------

bool CFFH1Channel::IsDeviceInUse(BYTE byNodeAddress, BYTE /*byLinkId*/, BSTR bsPdTag, BSTR bsDeviceID) {
  const int nCount = GetConnectionCount();
  for (int i = 0; i < nCount; ++i) {
    CqxFDT_ConnectionPtr<CFFH1ChannelConnection> spConnection;
    if (SUCCEEDED(GetConnection(i, &spConnection)) && spConnection->IsDevice(byNodeAddress, bsPdTag, bsDeviceID))
      return true;
  }
  return false;
}

void CFFH1Channel::AddFmsConnection(BYTE byCRNumber, BSTR bsCommReference, CFFH1ChannelConnection* pConnection,
                                    BYTE byNodeAddress, BYTE bySelector) {
  SFmsConnection entry;
  entry.byCRNumber = byCRNumber;
  entry.bsCommReference = bsCommReference;
  entry.byNodeAddress = byNodeAddress;
  entry.bySelector = bySelector;
  if (pConnection) {
    pConnection->AddRef();
    entry.spConnection = CqxFDT_ConnectionPtr<CFFH1ChannelConnection>::Attach(pConnection);
  }
  std::lock_guard<std::mutex> g(m_lockFmsConnections);
  m_vecFmsConnections.push_back(std::move(entry));
}

CqxFDT_ConnectionPtr<CFFH1ChannelConnection> CFFH1Channel::FindFmsConnection(BSTR bsCommReference) {
  std::lock_guard<std::mutex> g(m_lockFmsConnections);
  for (const SFmsConnection& entry : m_vecFmsConnections)
    if (VarBstrCmp(entry.bsCommReference, bsCommReference, 0x400, 0) == VARCMP_EQ) return entry.spConnection;
  return {};
}
