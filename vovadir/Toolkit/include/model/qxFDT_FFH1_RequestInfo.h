// The request records of the channel: what a device DTM's call becomes
// before it is queued to the channel's worker thread. A request keeps the
// caller's key and the connection it belongs to; a transaction request also
// finds out which FF H1 transaction its document holds and reads it.
#pragma once

#include "qxFDT_FFH1_TransactTypes.h"

// The channel's connection record; a request only points at it.
class baseConnReferenceInfo;

// The channel's dispatch value of a request.
enum EqxFDT_RequestKind : UINT { reqCONNECT = 1, reqDISCONNECT = 2, reqTRANSACTION = 3, reqSCAN = 4, reqABORT = 5 };

class baseRequestInfo {
 public:
  baseRequestInfo() = default;
  baseRequestInfo(const baseRequestInfo&) = delete;
  baseRequestInfo& operator=(const baseRequestInfo&) = delete;
  virtual ~baseRequestInfo() {}

  // Replaces the key by a copy.
  virtual HRESULT SetKey(BSTR bsKey) {
    if (bsKey != m_bsKey.m_str) m_bsKey = bsKey;
    return S_OK;
  }
  // Sets the key and the connection; the document is not kept.
  virtual HRESULT Init(BSTR bsKey, baseConnReferenceInfo* pConnection, IXMLDOMDocument* pDoc) {
    QXFDT_CHECK(0 != pConnection, E_INVALIDARG);
    QXFDT_CHECK(0 != pDoc, E_INVALIDARG);
    SetKey(bsKey);
    m_pConnection = pConnection;
    return S_OK;
  }
  // Ends the request: forgets the connection and deletes the record.
  virtual HRESULT Release() {
    m_pConnection = nullptr;
    m_bsKey.Empty();
    delete this;
    return S_OK;
  }

  // The invoke id or communication reference the caller knows the request by.
  CComBSTR m_bsKey;
  baseConnReferenceInfo* m_pConnection = nullptr;  // not owned
};

class baseConnectRequestInfo {
 public:
  virtual ~baseConnectRequestInfo() {}
  // The connect request the channel passes on.
  virtual HRESULT GetRequestDoc(BSTR* pbsReturn) {
    QXFDT_CHECK(0 != pbsReturn, E_INVALIDARG);
    *pbsReturn = SysAllocString(
        L"<?xml version=\"1.0\" ?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\">\n"
        L"\t<ConnectRequest/>\n</FDT>");
    return *pbsReturn ? S_OK : E_OUTOFMEMORY;
  }
};

class baseDisconnectRequestInfo {
 public:
  virtual ~baseDisconnectRequestInfo() {}
  virtual HRESULT ReadRequestDoc(BSTR bsKey, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) = 0;
};

class baseTransactRequestInfo {
 public:
  virtual ~baseTransactRequestInfo() {}
  virtual HRESULT ReadRequestDoc(BSTR bsKey, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) = 0;
};

class baseScanRequestInfo {
 public:
  virtual ~baseScanRequestInfo() {}
  virtual HRESULT ReadRequestDoc(BSTR bsKey, IXMLDOMDocument* pDoc) = 0;
};

// A connect request, with the system tag of the device DTM when it gives one.
class FFH1ConnectRequestInfo : public baseConnectRequestInfo, public baseRequestInfo, public CqxFDT_RecordPacker {
 public:
  HRESULT Init(BSTR bsKey, baseConnReferenceInfo* pConnection, IXMLDOMDocument* pDoc) override {
    HRESULT hRes = baseRequestInfo::Init(bsKey, pConnection, pDoc);
    QXFDT_CHECK(S_OK == hRes, hRes);
    m_bsSystemTag.Empty();
    bool bValid = false;
    GetOptXMLValue(&m_bsSystemTag, &bValid, pDoc, CComBSTR(L"//FDT/ConnectRequest/@fdt:systemTag"));
    return S_OK;
  }
  bool Serialize() override { return true; }

  CComBSTR m_bsSystemTag;
};

// A disconnect request: the reference of the connection to close.
class FFH1DisconnectRequestInfo : public baseDisconnectRequestInfo, public baseRequestInfo, public CqxFDT_RecordPacker {
 public:
  HRESULT ReadRequestDoc(BSTR bsKey, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    QXFDT_CHECK((0 != pDoc) && (0 != pbsCommRef), E_POINTER);
    SetKey(bsKey);
    SysFreeString(*pbsCommRef);
    *pbsCommRef = nullptr;
    HRESULT hRes = GetXMLValue(pbsCommRef, pDoc, CComBSTR(L"FDT/DisconnectRequest/@fftypes:communicationReference"));
    QXFDT_CHECK(SUCCEEDED(hRes), hRes);
    return S_OK;
  }
  bool Serialize() override { return true; }
};

// A scan request: only its key; the scan document is read by the scan.
class FFH1ScanRequestInfo : public baseScanRequestInfo, public baseRequestInfo {
 public:
  HRESULT ReadRequestDoc(BSTR bsKey, IXMLDOMDocument*) override { return SetKey(bsKey); }
};

// A transaction request: the transaction its document holds, read into the
// record of its kind.
class FFH1TransactRequestInfo : public baseTransactRequestInfo, public baseRequestInfo, public CqxFDT_RecordPacker {
 public:
  FFH1TransactRequestInfo() = default;
  ~FFH1TransactRequestInfo() override { delete m_pReqStruct; }

  // Declared inline, so that no member is the key function that would
  // compile the class and every record in each unit that includes it.
  inline HRESULT ReadRequestDoc(BSTR bsKey, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override;
  // Finds the transaction the document holds and creates its record.
  inline HRESULT ParseRequest(IXMLDOMDocument* pDoc);
  // Creates the record of the current kind.
  inline HRESULT InitReqStructForType();

  inline bool Serialize() override;

  DWORD m_dwTransactType = ttNONE;
  SqxFDT_TransactTypeFF* m_pReqStruct = nullptr;  // owned
  CComVariant m_vData1;
  CComVariant m_vData2;
  CComBSTR m_bsCommReference;
};

inline HRESULT FFH1TransactRequestInfo::ReadRequestDoc(BSTR bsKey, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) {
  QXFDT_TRACE_METHOD(L"FFH1TransactRequestInfo::ReadRequestDoc");
  QXFDT_CHECK(pDoc != 0, E_INVALIDARG);
  QXFDT_CHECK(pbsCommRef != 0, E_INVALIDARG);
  SetKey(bsKey);
  HRESULT hRes = ParseRequest(pDoc);
  QXFDT_CHECK(SUCCEEDED(hRes), hRes);
  QXFDT_CHECK(0 != m_pReqStruct, E_UNEXPECTED);
  QXFDT_CHECK(m_pReqStruct->Init(pDoc, &m_bsCommReference), E_FAIL);
  QXFDT_CHECK(0 < m_bsCommReference.Length(), E_UNEXPECTED);
  SysFreeString(*pbsCommRef);
  *pbsCommRef = nullptr;
  return m_bsCommReference.CopyTo(pbsCommRef);
}

inline HRESULT FFH1TransactRequestInfo::ParseRequest(IXMLDOMDocument* pDoc) {
  QXFDT_CHECK(0 != pDoc, E_INVALIDARG);
  delete m_pReqStruct;
  m_pReqStruct = nullptr;
  m_dwTransactType = ttNONE;
  for (const SqxFDT_FFH1_TransactEntry& entry : g_qxFFH1_RequestTypes) {
    CComPtr<IXMLDOMNode> spNode;
    const std::wstring path = L"FDT/" + std::wstring(entry.pszElement);
    if (SUCCEEDED(pDoc->selectSingleNode(CComBSTR(path.c_str()), &spNode)) && spNode) {
      m_dwTransactType = entry.dwTransactType;
      break;
    }
  }
  QXFDT_CHECK(ttNONE != m_dwTransactType || !"unknown/unsupported transaction!", E_FAIL);
  return InitReqStructForType();
}

inline HRESULT FFH1TransactRequestInfo::InitReqStructForType() {
  QXFDT_CHECK(0 == m_pReqStruct, E_UNEXPECTED);
  const SqxFDT_FFH1_TransactEntry* pEntry = FindTransactEntry(g_qxFFH1_RequestTypes, m_dwTransactType);
  if (pEntry) m_pReqStruct = pEntry->Create();
  QXFDT_CHECK(0 != m_pReqStruct, E_POINTER);
  return S_OK;
}

inline bool FFH1TransactRequestInfo::Serialize() {
  if (!PackAll(m_vData1, m_vData2, m_bsCommReference, m_dwTransactType)) return false;
  if (IsUnpacking()) {
    delete m_pReqStruct;
    m_pReqStruct = nullptr;
    QXFDT_CHECK(SUCCEEDED(InitReqStructForType()), false);
  }
  QXFDT_CHECK(0 != m_pReqStruct || !IsUnpacking(), false);
  return CqxVAPacker::Serialize(static_cast<CqxVAPacker*>(m_pReqStruct));
}
