// The response record of the channel: the typed FF H1 response to a
// transaction, or the FDT communication error that stands in for one, with
// the communication reference it answers; and the response documents.
#pragma once

#include "qxFDT_FDT_Data.h"
#include "qxFDT_FFH1_TransactTypes.h"

class FFH1TransactResponseInfo : public CqxFDT_RecordPacker {
 public:
  FFH1TransactResponseInfo() = default;
  FFH1TransactResponseInfo(const FFH1TransactResponseInfo&) = delete;
  FFH1TransactResponseInfo& operator=(const FFH1TransactResponseInfo&) = delete;
  ~FFH1TransactResponseInfo() override { delete m_pRespStruct; }

  // Creates the record of the current kind (none for the communication error).
  // Declared inline, so that no member is the key function (see
  // FFH1TransactRequestInfo).
  inline HRESULT InitRspStructForType();
  // The whole response document.
  inline HRESULT CreateResponseDoc(BSTR* pbsReturn);

  inline bool Serialize() override;

  CComBSTR m_bsCommReference;
  DWORD m_dwTransactType = ttNONE;
  FDT::SqxFDT_FDT_CommunicationError m_FdtCommError;
  SqxFDT_TransactTypeFF* m_pRespStruct = nullptr;  // owned
  CComVariant m_vData;
};

inline HRESULT FFH1TransactResponseInfo::InitRspStructForType() {
  QXFDT_CHECK(0 == m_pRespStruct, E_UNEXPECTED);
  if (ttFDT_COMMUNICATION_ERROR == m_dwTransactType) return S_OK;
  const SqxFDT_FFH1_TransactEntry* pEntry = FindTransactEntry(g_qxFFH1_ResponseTypes, m_dwTransactType);
  QXFDT_CHECK(0 != pEntry || !"unexpected transaction type!", E_UNEXPECTED);
  m_pRespStruct = pEntry->Create();
  QXFDT_CHECK(0 != m_pRespStruct, E_OUTOFMEMORY);
  return S_OK;
}

inline HRESULT FFH1TransactResponseInfo::CreateResponseDoc(BSTR* pbsReturn) {
  QXFDT_TRACE_METHOD(L"FFH1TransactResponseInfo::CreateResponseDoc");
  QXFDT_CHECK(0 != pbsReturn, E_INVALIDARG);
  CComBSTR bsBuf;
  if (ttFDT_COMMUNICATION_ERROR == m_dwTransactType) {
    QXFDT_CHECK(SUCCEEDED(m_FdtCommError.Export(&bsBuf)), E_FAIL);
  } else {
    QXFDT_CHECK(0 != m_pRespStruct, E_UNEXPECTED);
    QXFDT_CHECK(m_pRespStruct->Export(m_bsCommReference, &bsBuf), E_FAIL);
  }
  return FormatFdtBSTR(pbsReturn, QXFFH1_DOCUMENT_HEAD L"%s\n</FDT>\n", qxff_detail::VarArg(bsBuf));
}

inline bool FFH1TransactResponseInfo::Serialize() {
  if (!PackAll(m_bsCommReference, m_dwTransactType, m_FdtCommError, m_vData)) return false;
  if (IsUnpacking()) {
    delete m_pRespStruct;
    m_pRespStruct = nullptr;
    QXFDT_CHECK(SUCCEEDED(InitRspStructForType()), false);
  }
  return !m_pRespStruct || Pack(*m_pRespStruct);
}

// The answer to a connect request: the new connection's reference.
inline HRESULT CreateConnectResponseDoc(BSTR bsCommRef, BSTR* pbsReturn) {
  QXFDT_CHECK(0 != pbsReturn, E_INVALIDARG);
  return FormatFdtBSTR(
      pbsReturn,
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n\t"
      L"xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
      L"\n\t<ConnectResponse fftypes:communicationReference=\"%s\" />\n</FDT>\n",
      XmlEscape(bsCommRef).c_str());
}

// The answer to a disconnect request.
inline HRESULT CreateDisconnectResponseDoc(BSTR bsCommRef, BSTR* pbsReturn) {
  QXFDT_CHECK(0 != pbsReturn, E_INVALIDARG);
  return FormatFdtBSTR(
      pbsReturn,
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n\t"
      L"xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
      L"\n\t<DisconnectResponse fftypes:communicationReference=\"%s\" />\n</FDT>\n",
      XmlEscape(bsCommRef).c_str());
}
