// The request executors: what the channel's worker does with each request
// of a device DTM (connect, disconnect, abort, the FF H1 transactions) and
// the answer it sends back through the requester's callback.
//
// Every request the channel accepted ends with an answer or with an OnAbort
// of its connection: an interface failure becomes an FMS error document, a
// request the channel cannot serve (an unsupported transaction, an
// association gone meanwhile, a channel that stops) a communication-error
// document. Only a connection the requester aborted itself, and requests of
// an interface that was lost or given up (whose requesters were all told by
// OnAbort), go unanswered.
#include <cstdio>
#include <cstring>
#include <string>

#include "FFH1Channel.h"
#include "kernel/threads.h"
#include "qxFDT_FFH1_ResponseInfo.h"
#include "qxFDT_HexText.h"

namespace {

// The communication errors the executors answer with (indexes of the
// communication-error names).
enum : DWORD {
  ceINVALID_COMMUNICATION_REFERENCE = 2,
  ceNO_CONNECTION = 3,
  ceUNKNOWN_ERROR = 6,
  ceNOT_SUPPORTED_FEATURE = 9,
};
// The error code of "noConnection" when the interface cannot be opened.
const DWORD kNoConnectionCode = 42;

HRESULT CommErrorDoc(DWORD dwError, DWORD dwCode, LPCWSTR pszDescriptor, BSTR* pbsReturn) {
  CComBSTR bsDescriptor(pszDescriptor);
  return PrepareCommErrorDoc(pbsReturn, dwError, CComBSTR(L"tag"), dwCode, bsDescriptor);
}

// A response record of that kind for the reference; its struct, or null.
template <class TStruct>
TStruct* StartResponse(FFH1TransactResponseInfo& response, BSTR bsCommRef, DWORD dwKind) {
  response.m_bsCommReference = bsCommRef;
  response.m_dwTransactType = dwKind;
  if (FAILED(response.InitRspStructForType())) return nullptr;
  return dynamic_cast<TStruct*>(response.m_pRespStruct);
}

// fms:FmsServiceError with its common error.
HRESULT ServiceError(BSTR bsCommRef, signed char cClass, signed char cCode, const std::wstring* pDescription,
                     BSTR* pbsReturn) {
  FFH1TransactResponseInfo response;
  auto* pError = StartResponse<SqxFDT_FF_FmsServiceError>(response, bsCommRef, ttFMS_SERVICE_ERROR);
  QXFDT_CHECK(pError, E_OUTOFMEMORY);
  pError->m_bValidCommonErrorType = true;
  SqxFDT_FF_FmsErrorInfo& info = pError->m_sCommonErrorType.m_sErrorInfo;
  info.m_cErrorClass = cClass;
  info.m_cErrorCode = cCode;
  if (pDescription) {
    info.m_bValidAdditionalDescription = true;
    info.m_bsAdditionalDescription = pDescription->c_str();
  }
  return response.CreateResponseDoc(pbsReturn);
}

// fms:FmsStandardResponse confirming a service of that kind.
HRESULT StandardResponse(BSTR bsCommRef, EqxFms_ResponseType eType, BSTR* pbsReturn) {
  FFH1TransactResponseInfo response;
  auto* pStandard = StartResponse<SqxFDT_FF_FmsStandardResponse>(response, bsCommRef, ttFMS_STANDARD_RESPONSE);
  QXFDT_CHECK(pStandard, E_OUTOFMEMORY);
  pStandard->m_eResponseType = eType;
  return response.CreateResponseDoc(pbsReturn);
}

// The one failure of a write, an abort and an initiate: class 0, code 7.
const signed char kFailedClass = 0;
const signed char kFailedCode = 7;
// A read or an object description that could not be had: class 47, code 11.
const signed char kReadClass = 47;
const signed char kReadCode = 11;

// An FMS service whose association went between queueing and running.
HRESULT AssociationGone(BSTR* pbsReturn) {
  return CommErrorDoc(ceINVALID_COMMUNICATION_REFERENCE, 0, L"no FMS association with this reference", pbsReturn);
}

std::wstring Formatted(const char* pszFormat, unsigned a, unsigned b = 0) {
  char szText[96];
  std::snprintf(szText, sizeof szText, pszFormat, a, b);
  return std::wstring(szText, szText + std::strlen(szText));
}

}  // namespace

// ---- the worker's request handling ------------------------------------------------------

HRESULT CFFH1Channel::RunRequest(UINT nKind, baseRequestInfo* pRequestInfo, IFdtCommunicationEvents* pCallback) {
  QXFDT_CHECK(pRequestInfo, E_INVALIDARG);
  CComBSTR bsInvokeId(pRequestInfo->m_bsKey);
  // Read once, before anything runs: an abort accepted meanwhile does not
  // hold back this request's answer.
  baseConnReferenceInfo* pConnection = pRequestInfo->m_pConnection;
  const DWORD dwMark = pConnection ? pConnection->m_dwRequestMark.load() : static_cast<DWORD>(reqABORT);
  const DWORD dwSecondEvents = pConnection ? pConnection->m_dwSecondEvents : 0;
  if (pConnection && dwMark == reqABORT && nKind != reqABORT) return S_FALSE;
  CComBSTR bsResponse;
  HRESULT hRes = E_FAIL;
  switch (nKind) {
    case reqCONNECT:
      hRes = ExecuteConnect(nKind, pRequestInfo, &bsResponse);
      if (FAILED(hRes)) LogTraceAssertion(__FILE__, __LINE__, "ExecuteConnect(reqCONNECT, pReqInfo, &bstrResponse)");
      break;
    case reqDISCONNECT:
      hRes = ExecuteDisconnect(nKind, pRequestInfo, &bsResponse);
      if (FAILED(hRes))
        LogTraceAssertion(__FILE__, __LINE__, "ExecuteDisconnect(reqDISCONNECT, pReqInfo, &bstrResponse)");
      break;
    case reqTRANSACTION:
      hRes = ExecuteTransact(nKind, pRequestInfo, &bsResponse);
      if (FAILED(hRes))
        LogTraceAssertion(__FILE__, __LINE__, "ExecuteTransact(reqTRANSACTION, pReqInfo, &bstrResponse)");
      break;
    case reqABORT:
      hRes = ExecuteAbort(nKind, pRequestInfo, &bsResponse);
      if (FAILED(hRes)) LogTraceAssertion(__FILE__, __LINE__, "ExecuteAbort(reqABORT, pReqInfo, &bstrResponse)");
      break;
    default:
      LogTraceAssertion(__FILE__, __LINE__, "!\"unknown request!\"");
      return E_FAIL;
  }
  if (FAILED(hRes)) return hRes;
  if (dwMark == reqABORT) return S_OK;
  // An aborted channel answers nothing but a connect: its requesters were
  // told by OnAbort, and the connect's answer says whether it opened again.
  if (m_eChannelState == CS_ABORTED && nKind != reqCONNECT) return S_FALSE;
  return FireRequestResponse(nKind, pCallback, bsInvokeId, bsResponse, dwSecondEvents);
}

// A scan that cannot be had gives the frame the communication error rather
// than a document without devices.
HRESULT CFFH1Channel::RunScanRequest(UINT nKind, baseRequestInfo* pRequestInfo, IDtmEvents* pEventSink) {
  if (nKind != reqSCAN || !pRequestInfo) return E_FAIL;
  CComBSTR bsDocument;
  HRESULT hRes = ExecuteScan(nKind, pRequestInfo, &bsDocument);
  if (hRes != S_OK) {
    bsDocument.Empty();
    HRESULT hDoc = m_eChannelState == CS_ABORTED
                       ? CommErrorDoc(ceNO_CONNECTION, kNoConnectionCode, nullptr, &bsDocument)
                       : CommErrorDoc(ceUNKNOWN_ERROR, static_cast<DWORD>(hRes), L"scan failed", &bsDocument);
    if (FAILED(hDoc)) return hDoc;
  }
  return FireEventResponse(nKind, pEventSink, pRequestInfo->m_bsKey, bsDocument);
}

HRESULT CFFH1Channel::HandleDroppedRequest(UINT nKind, baseRequestInfo* pRequestInfo,
                                           IFdtCommunicationEvents* pCallback, IDtmEvents* pEventSink) {
  if (!pRequestInfo || nKind == reqABORT) return S_FALSE;
  baseConnReferenceInfo* pConnection = pRequestInfo->m_pConnection;
  if (pConnection && pConnection->m_dwRequestMark == reqABORT) return S_FALSE;
  CComBSTR bsResponse;
  HRESULT hRes = CommErrorDoc(ceNO_CONNECTION, kNoConnectionCode, nullptr, &bsResponse);
  if (FAILED(hRes)) return hRes;
  if (nKind == reqSCAN) return pEventSink ? FireEventResponse(nKind, pEventSink, pRequestInfo->m_bsKey, bsResponse)
                                          : S_FALSE;
  if (!pCallback) return S_FALSE;
  return FireRequestResponse(nKind, pCallback, pRequestInfo->m_bsKey, bsResponse,
                             pConnection ? pConnection->m_dwSecondEvents : 0);
}

// ---- connect, disconnect, abort ---------------------------------------------------------

HRESULT CFFH1Channel::ExecuteConnect(UINT uRequestID, baseRequestInfo* pRequestInfo, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteConnect");
  QXFDT_CHECK(uRequestID == reqCONNECT, E_INVALIDARG);
  QXFDT_CHECK(pRequestInfo != 0, E_INVALIDARG);
  QXFDT_CHECK(pbsReturn != 0, E_INVALIDARG);
  auto* pConnection = static_cast<CFFH1ChannelConnection*>(pRequestInfo->m_pConnection);
  QXFDT_CHECK(pConnection != 0, E_INVALIDARG);
  if (m_eChannelState == CS_ABORTED && !ReopenInterface())
    return CommErrorDoc(ceNO_CONNECTION, kNoConnectionCode, nullptr, pbsReturn);
  // A connection that does not enter the table goes with its request.
  if (InsertConnection(pConnection) < 0)
    return CommErrorDoc(ceUNKNOWN_ERROR, static_cast<DWORD>(E_OUTOFMEMORY), L"connection not kept", pbsReturn);
  return CreateConnectResponseDoc(pConnection->m_bsCommReference, pbsReturn);
}

// Only an interface the reader lost is opened again: closed (no handle) while
// the driver library stays bound. One the channel gave up while it stays
// open, or closed by the worker's stop, is not.
bool CFFH1Channel::ReopenInterface() {
  if (m_Interface.IsOpen() || !m_Interface.m_Funcs.IsBound()) return false;
  // The reader finishes its handling of the loss first; then whoever had a
  // connection on the lost interface hears of it before the new one starts.
  m_Interface.StopReaderThread();
  AbortConnectionsOfLostInterface();
  if (FAILED(DoOpenDevice())) return false;
  m_eChannelState = CS_RUNNING;
  ShowStartupProgress();
  return true;
}

void CFFH1Channel::AbortConnectionsOfLostInterface() {
  if (m_bLossPending.exchange(false)) AbortConnections();
}

HRESULT CFFH1Channel::ExecuteDisconnect(UINT uRequestID, baseRequestInfo* pRequestInfo, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteDisconnect");
  QXFDT_CHECK(uRequestID == reqDISCONNECT, E_INVALIDARG);
  CFFH1ChannelConnection* pConnection = nullptr;
  HRESULT hRes = CloseConnection(pRequestInfo, pbsReturn, &pConnection);
  if (FAILED(hRes)) return hRes;
  return CreateDisconnectResponseDoc(pConnection->m_bsCommReference, pbsReturn);
}

HRESULT CFFH1Channel::ExecuteAbort(UINT uRequestID, baseRequestInfo* pRequestInfo, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteAbort");
  QXFDT_CHECK(uRequestID == reqABORT, E_INVALIDARG);
  CFFH1ChannelConnection* pConnection = nullptr;
  return CloseConnection(pRequestInfo, pbsReturn, &pConnection);
}

// Disconnect and abort alike: the connection's associations are released
// and the connection leaves the table (the request keeps its record).
HRESULT CFFH1Channel::CloseConnection(baseRequestInfo* pRequestInfo, BSTR* pbsReturn,
                                      CFFH1ChannelConnection** ppConnection) {
  QXFDT_CHECK(pRequestInfo != 0, E_INVALIDARG);
  QXFDT_CHECK(pbsReturn != 0, E_INVALIDARG);
  QXFDT_CHECK(CS_ABORTED != m_eChannelState, E_UNEXPECTED);
  auto* pConnection = static_cast<CFFH1ChannelConnection*>(pRequestInfo->m_pConnection);
  QXFDT_CHECK(pConnection != 0, E_INVALIDARG);
  DropFmsConnections(pConnection);
  RemoveConnection(pConnection->m_bsCommReference);
  *ppConnection = pConnection;
  return S_OK;
}

// ---- transactions -------------------------------------------------------------------------

HRESULT CFFH1Channel::ExecuteTransact(UINT uRequestID, baseRequestInfo* pRequestInfo, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteTransact");
  QXFDT_CHECK(uRequestID == reqTRANSACTION, E_INVALIDARG);
  QXFDT_CHECK(pRequestInfo != 0, E_INVALIDARG);
  QXFDT_CHECK(pbsReturn != 0, E_INVALIDARG);
  QXFDT_CHECK(CS_ABORTED != m_eChannelState, E_UNEXPECTED);
  auto* pRequest = static_cast<FFH1TransactRequestInfo*>(pRequestInfo);
  QXFDT_CHECK(pRequest->m_pReqStruct != 0, E_INVALIDARG);
  SqxFDT_TransactTypeFF* pStruct = pRequest->m_pReqStruct;
  BSTR bsCommRef = pRequest->m_bsCommReference;
  switch (pRequest->m_dwTransactType) {
    case ttFMS_INITIATE_REQUEST:
      return ExecuteFmsInitiate(pStruct, bsCommRef, static_cast<CFFH1ChannelConnection*>(pRequest->m_pConnection),
                                pbsReturn);
    case ttFMS_ABORT_REQUEST:
      return ExecuteFmsAbort(pStruct, bsCommRef, pbsReturn);
    case ttFMS_READ_REQUEST:
      return ExecuteFmsRead(pStruct, bsCommRef, pbsReturn);
    case ttFMS_WRITE_REQUEST:
      return ExecuteFmsWrite(pStruct, bsCommRef, pbsReturn);
    case ttFMS_GET_OD_REQUEST:
      return ExecuteFmsGetOD(pStruct, bsCommRef, pbsReturn);
    case ttSM_IDENTIFY_REQUEST:
      return ExecuteSmIdentify(pStruct, bsCommRef, pbsReturn);
    default:
      // Read from the document and accepted, but not served by this channel.
      LogTraceAssertion(__FILE__, __LINE__, "!\"unhandled transaction type!\"");
      return CommErrorDoc(ceNOT_SUPPORTED_FEATURE, pRequest->m_dwTransactType, L"transaction not supported",
                          pbsReturn);
  }
}

bool CFFH1Channel::FindVfd(BSTR bsVfdTag, WORD* pwAddress) {
  if (!bsVfdTag) return false;
  return m_Interface.WithLiveList([&](std::list<SSlaveProp>& live) {
    for (const SSlaveProp& prop : live)
      for (const SVfdEntry& vfd : prop.vecVfds)
        if (vfd.bsTag && _wcsicmp(vfd.bsTag, bsVfdTag) == 0) {
          *pwAddress = vfd.wAddress;
          return true;
        }
    return false;
  });
}

HRESULT CFFH1Channel::ExecuteFmsInitiate(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef,
                                         CFFH1ChannelConnection* pConnection, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteFmsInitiate");
  auto* pRequest = dynamic_cast<SqxFDT_FF_FmsInitiateRequest*>(pReqStruct);
  QXFDT_CHECK(pRequest != 0 && pbsReturn != 0 && pConnection != 0, E_INVALIDARG);
  const SFFH1Timings& timings = m_Interface.m_Timings;
  BSTR bsVfdTag = pRequest->m_sVfdTag.m_bsVfdTag;
  const WORD wNodeId = pRequest->m_sDataLinkAddress.m_wNodeId;
  WORD wAddress = 0;
  bool bFound = false;
  for (int nPass = 0; nPass < 3 && !bFound; ++nPass) {
    bFound = FindVfd(bsVfdTag, &wAddress);
    if (!bFound) Sleep(timings.dwVfdSearchPause);
  }
  // Not (yet) in the live list: the station's management VFD knows.
  if (!bFound && wNodeId <= 0xFF) {
    const BYTE byNode = static_cast<BYTE>(wNodeId);
    const BYTE byMibCR = m_Interface.NewCrNumber();
    if (byMibCR != 255 && m_Interface.FasConnect(byMibCR, qxff::kMibSelector, byNode, qxff::kConnectParameter)) {
      bFound = m_Interface.ReadMibDirectory(byMibCR, byNode, bsVfdTag, &wAddress);
      m_Interface.FasDisconnect(byMibCR);
      Sleep(timings.dwReleasePause);
    }
  }
  const BYTE byNode = static_cast<BYTE>(wAddress >> 8);
  const BYTE bySelector = static_cast<BYTE>(wAddress & 0xFF);
  BYTE byCR = 255;
  if (bFound) {
    byCR = m_Interface.NewCrNumber();
    if (byCR != 255) {
      // The device strings come from the station at that node, when listed.
      CComBSTR bsPdTag, bsDeviceId;
      m_Interface.WithLiveList([&](std::list<SSlaveProp>& live) {
        for (const SSlaveProp& prop : live)
          if (prop.byNodeAddress == byNode) {
            bsPdTag = prop.bsPdTag;
            bsDeviceId = prop.bsDeviceID;
            break;
          }
        return 0;
      });
      // The station is in use once an association to it stands, not before.
      if (m_Interface.FasConnect(byCR, bySelector, byNode, qxff::kConnectParameter))
        pConnection->SetDevice(byNode, bySelector, bsPdTag, bsDeviceId);
      else
        byCR = 255;
    }
  }
  FFH1TransactResponseInfo response;
  if (byCR == 255) {
    auto* pError = StartResponse<SqxFDT_FF_FmsInitiateError>(response, bsCommRef, ttFMS_INITIATE_ERROR);
    QXFDT_CHECK(pError, E_OUTOFMEMORY);
    pError->m_sCommonErrorType.m_sErrorInfo.m_cErrorClass = kFailedClass;
    pError->m_sCommonErrorType.m_sErrorInfo.m_cErrorCode = kFailedCode;
    return response.CreateResponseDoc(pbsReturn);
  }
  CComBSTR bsFmsRef;
  HRESULT hRes = CreateInvokeId(&bsFmsRef);
  auto* pInitiate = SUCCEEDED(hRes)
                        ? StartResponse<SqxFDT_FF_FmsInitiateResponse>(response, bsFmsRef, ttFMS_INITIATE_RESPONSE)
                        : nullptr;
  if (!pInitiate) {
    m_Interface.FasDisconnect(byCR);
    return FAILED(hRes) ? hRes : E_OUTOFMEMORY;
  }
  pInitiate->m_bsFmsCommRef = bsFmsRef;
  AddFmsConnection(byCR, bsFmsRef, pConnection, byNode, bySelector);
  return response.CreateResponseDoc(pbsReturn);
}

bool CFFH1Channel::GetFmsConnection(BSTR bsCommReference, SFmsConnection* pFms) {
  std::lock_guard<std::mutex> g(m_lockFmsConnections);
  for (const SFmsConnection& entry : m_vecFmsConnections)
    if (VarBstrCmp(entry.bsCommReference, bsCommReference, 0x400, 0) == VARCMP_EQ) {
      *pFms = entry;
      return true;
    }
  return false;
}

void CFFH1Channel::ForgetFmsConnection(BYTE byCRNumber, BSTR bsCommReference) {
  std::lock_guard<std::mutex> g(m_lockFmsConnections);
  for (auto it = m_vecFmsConnections.begin(); it != m_vecFmsConnections.end(); ++it)
    if (it->byCRNumber == byCRNumber && VarBstrCmp(it->bsCommReference, bsCommReference, 0x400, 0) == VARCMP_EQ) {
      m_vecFmsConnections.erase(it);
      return;
    }
}

void CFFH1Channel::DropFmsConnections(CFFH1ChannelConnection* pConnection) {
  for (;;) {
    SFmsConnection entry;
    {
      std::lock_guard<std::mutex> g(m_lockFmsConnections);
      auto it = m_vecFmsConnections.begin();
      while (it != m_vecFmsConnections.end() && it->spConnection.Get() != pConnection) ++it;
      if (it == m_vecFmsConnections.end()) return;
      entry = std::move(*it);
      m_vecFmsConnections.erase(it);
    }
    m_Interface.FasDisconnect(entry.byCRNumber);  // the bus's answer changes nothing here
  }
}

// The association released and opened again at the VFD it was opened to,
// its number held all the while; a failed open drops the association (the
// number is free again).
bool CFFH1Channel::Reassociate(const SFmsConnection& fms) {
  if (!fms.spConnection) return false;
  m_Interface.FasDisconnect(fms.byCRNumber, true);
  Sleep(m_Interface.m_Timings.dwFmsRetryPause);
  if (m_Interface.FasConnect(fms.byCRNumber, fms.bySelector, fms.byNodeAddress, qxff::kConnectParameter)) return true;
  ForgetFmsConnection(fms.byCRNumber, fms.bsCommReference);
  return false;
}

HRESULT CFFH1Channel::ExecuteFmsRead(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteFmsRead");
  auto* pRequest = dynamic_cast<SqxFDT_FF_FmsReadRequest*>(pReqStruct);
  QXFDT_CHECK(pRequest != 0 && pbsReturn != 0, E_INVALIDARG);
  SFmsConnection fms;
  if (!GetFmsConnection(bsCommRef, &fms)) return AssociationGone(pbsReturn);
  const DWORD dwIndex = pRequest->m_sAccessSpecificationVar.m_sIndex.m_dwIndex;
  const bool bSubindex = pRequest->m_bValidSubIndex;
  const DWORD dwSubindex = pRequest->m_sSubIndex.m_dwSubIndex;
  BYTE data[qxff::kMaxPdu];
  BYTE byLength = 0;
  bool bRead = false;
  // An index or subindex the PDU cannot carry is not asked for.
  if (dwIndex <= 0xFFFF && dwSubindex <= 0xFF) {
    const WORD wIndex = static_cast<WORD>(dwIndex);
    auto read = [&] {
      return bSubindex ? m_Interface.FasReadWithSubindex(fms.byCRNumber, wIndex, static_cast<BYTE>(dwSubindex),
                                                         &byLength, data)
                       : m_Interface.FasRead(fms.byCRNumber, wIndex, &byLength, data);
    };
    bRead = read();
    if (!bRead && byLength == 1 && Reassociate(fms)) bRead = read();
  }
  FFH1TransactResponseInfo response;
  if (bRead && byLength >= 2) {
    const BYTE* pValue = nullptr;
    size_t nValue = 0;
    if (data[0] == 0x2F) {
      if (data[1] == byLength - 2) {
        pValue = data + 2;
        nValue = data[1];
      }
    } else if ((data[0] & 0x0F) == byLength - 1) {
      pValue = data + 1;
      nValue = byLength - 1u;
    }
    if (pValue) {
      auto* pRead = StartResponse<SqxFDT_FF_FmsReadResponse>(response, bsCommRef, ttFMS_READ_RESPONSE);
      QXFDT_CHECK(pRead, E_OUTOFMEMORY);
      pRead->m_bsByteArray.Attach(qxfdt_detail::EncodeHex(pValue, nValue));
      QXFDT_CHECK(pRead->m_bsByteArray, E_OUTOFMEMORY);
      return response.CreateResponseDoc(pbsReturn);
    }
  }
  const std::wstring description =
      bSubindex ? Formatted("error reading index %u, subindex %u", static_cast<WORD>(dwIndex),
                            static_cast<BYTE>(dwSubindex))
                : Formatted("error reading index %u", static_cast<WORD>(dwIndex));
  return ServiceError(bsCommRef, kReadClass, kReadCode, &description, pbsReturn);
}

HRESULT CFFH1Channel::ExecuteFmsWrite(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteFmsWrite");
  auto* pRequest = dynamic_cast<SqxFDT_FF_FmsWriteRequest*>(pReqStruct);
  QXFDT_CHECK(pRequest != 0 && pbsReturn != 0, E_INVALIDARG);
  SFmsConnection fms;
  if (!GetFmsConnection(bsCommRef, &fms)) return AssociationGone(pbsReturn);
  const DWORD dwIndex = pRequest->m_sAccessSpecificationVar.m_sIndex.m_dwIndex;
  const bool bSubindex = pRequest->m_bValidSubIndex;
  const DWORD dwSubindex = pRequest->m_sSubIndex.m_dwSubIndex;
  BSTR bsData = pRequest->m_bsCommunicationData;
  const UINT nChars = SysStringLen(bsData);
  // The value must fit the write PDU before anything is sent: what cannot be
  // sent is not retried.
  bool bWritten = false;
  BYTE data[qxff::kMaxPdu];
  BYTE pdu[qxff::kMaxPdu];
  const size_t nData = nChars / 2;
  if (bsData && nChars < 502 && nChars % 2 == 0 && nData <= sizeof data && dwIndex <= 0xFFFF &&
      dwSubindex <= 0xFF && qxfdt_detail::DecodeHex(bsData, data, nData) &&
      BuildWritePdu(pdu, static_cast<WORD>(dwIndex), bSubindex, static_cast<BYTE>(dwSubindex), data, nData) != 0) {
    const WORD wIndex = static_cast<WORD>(dwIndex);
    auto write = [&] {
      return bSubindex ? m_Interface.FasWriteWithSubindex(fms.byCRNumber, wIndex, static_cast<BYTE>(dwSubindex),
                                                          nData, data)
                       : m_Interface.FasWrite(fms.byCRNumber, wIndex, nData, data);
    };
    bWritten = write();
    if (!bWritten && Reassociate(fms)) bWritten = write();
  }
  if (!bWritten) return ServiceError(bsCommRef, kFailedClass, kFailedCode, nullptr, pbsReturn);
  return StandardResponse(bsCommRef, rtFMS_WRITE, pbsReturn);
}

HRESULT CFFH1Channel::ExecuteFmsAbort(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteFmsAbort");
  QXFDT_CHECK(dynamic_cast<SqxFDT_FF_FmsAbortRequest*>(pReqStruct) != 0 && pbsReturn != 0, E_INVALIDARG);
  SFmsConnection fms;
  if (!GetFmsConnection(bsCommRef, &fms)) return AssociationGone(pbsReturn);
  if (!m_Interface.FasDisconnect(fms.byCRNumber))
    return ServiceError(bsCommRef, kFailedClass, kFailedCode, nullptr, pbsReturn);
  ForgetFmsConnection(fms.byCRNumber, fms.bsCommReference);
  return StandardResponse(bsCommRef, rtFMS_ABORT, pbsReturn);
}

HRESULT CFFH1Channel::ExecuteFmsGetOD(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteFmsGetOD");
  auto* pRequest = dynamic_cast<SqxFDT_FF_FmsGetOdRequest*>(pReqStruct);
  QXFDT_CHECK(pRequest != 0 && pbsReturn != 0, E_INVALIDARG);
  SFmsConnection fms;
  if (!GetFmsConnection(bsCommRef, &fms)) return AssociationGone(pbsReturn);
  const SqxFDT_FF_FmsAccessSpecificationOd& spec = pRequest->m_sAccessSpecificationOd;
  BYTE data[qxff::kMaxPdu];
  BYTE byLength = 0;
  if (spec.m_bValidIndex && spec.m_sIndex.m_dwIndex <= 0xFFFF &&
      m_Interface.FasReadOD(fms.byCRNumber, static_cast<WORD>(spec.m_sIndex.m_dwIndex), &byLength, data,
                            pRequest->m_bAllAttributes) &&
      byLength >= 2) {
    FFH1TransactResponseInfo response;
    auto* pOd = StartResponse<SqxFDT_FF_FmsGetOdResponse>(response, bsCommRef, ttFMS_GET_OD_RESPONSE);
    QXFDT_CHECK(pOd, E_OUTOFMEMORY);
    pOd->m_bMoreFollows = false;
    pOd->m_byNumberOfObjectDescriptions = 1;
    pOd->m_bsCommunicationData.Attach(qxfdt_detail::EncodeHex(data + 2, byLength - 2u));
    QXFDT_CHECK(pOd->m_bsCommunicationData, E_OUTOFMEMORY);
    return response.CreateResponseDoc(pbsReturn);
  }
  // Unanswered, its answer stays owed and would hold every later request of
  // the association: the association is released and opened again, which
  // clears the debt, as a read's or write's retry does.
  if (m_Interface.FmsAnswerOwed(fms.byCRNumber)) Reassociate(fms);
  return ServiceError(bsCommRef, kReadClass, kReadCode, nullptr, pbsReturn);
}

HRESULT CFFH1Channel::ExecuteSmIdentify(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ExecuteSmIdentify");
  auto* pRequest = dynamic_cast<SqxFDT_FFH1_SmIdentifyRequest*>(pReqStruct);
  QXFDT_CHECK(pRequest != 0 && pbsReturn != 0, E_INVALIDARG);
  FFH1TransactResponseInfo response;
  auto* pIdentify = StartResponse<SqxFDT_FFH1_SmIdentifyResponse>(response, bsCommRef, ttSM_IDENTIFY_RESPONSE);
  QXFDT_CHECK(pIdentify, E_OUTOFMEMORY);
  const WORD wNodeId = pRequest->m_sDataLinkAddress.m_wNodeId;
  // A station record of its own: the live list is not changed.
  SSlaveProp prop;
  if (wNodeId <= 0xFF && m_Interface.SmIdentify(static_cast<BYTE>(wNodeId), &prop)) {
    SqxFDT_FFH1_SmIdentifyResponseEntry entry;
    entry.m_bsTag = prop.bsPdTag;
    entry.m_bsDevID = prop.bsDeviceID;
    pIdentify->m_vRespEntries.push_back(entry);
    pIdentify->m_dwEntryCount = 1;
  }
  return response.CreateResponseDoc(pbsReturn);
}
