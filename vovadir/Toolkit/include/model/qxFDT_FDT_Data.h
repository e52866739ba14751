// Records of the FDT data-types namespace used in FF H1 documents: the
// communication error that stands in for a response, the enumerator entry of
// an FMS error description, and the progress report that the channel sends
// to its DTM. Also the names of the communication errors and the document
// that carries one error on its own.
#pragma once

#include "qxFDT_Serialization.h"
#include "qxFDT_XmlFunctions.h"

// The communication errors by the channel's failure code 0-10.
inline constexpr LPCWSTR g_qxFDT_CommErrorNames[] = {L"abort",
                                                     L"busy",
                                                     L"invalidCommunicationReference",
                                                     L"noConnection",
                                                     L"noParallelServices",
                                                     L"noPendingRequest",
                                                     L"unknownError",
                                                     L"timeout",
                                                     L"dtmSpecific",
                                                     L"notSupportedFeature",
                                                     L"dtmSpecific"};
inline constexpr DWORD QXFDT_COMM_ERROR_COUNT = sizeof(g_qxFDT_CommErrorNames) / sizeof(g_qxFDT_CommErrorNames[0]);

// The name of a failure code; a code outside the table is an unknown error.
inline LPCWSTR GetCommunicationErrorName(DWORD dwErrorIndex) {
  if (!QXFDT_ASSERT(dwErrorIndex < QXFDT_COMM_ERROR_COUNT)) return L"unknownError";
  return g_qxFDT_CommErrorNames[dwErrorIndex];
}

// A whole document holding one communication error, for a request that
// cannot be served; the error code as eight upper-case hex digits.
inline HRESULT PrepareCommErrorDoc(BSTR* pbsResponse, DWORD dwErrorIndex, BSTR bsTag, DWORD dwErrorCode,
                                   BSTR bsDescriptor) {
  QXFDT_TRACE_METHOD(L"PrepareCommErrorDoc");
  QXFDT_CHECK(pbsResponse, E_POINTER);
  CComBSTR bsDoc;
  HRESULT hRes = FormatFdtBSTR(
      &bsDoc,
      L"<?xml version=\"1.0\"?><FDT \txmlns:fdt\t\t=\"x-schema:FDTDataTypesSchema.xml\" \txmlns:fdtappid\t"
      L"=\"x-schema:FDTApplicationIdSchema.xml\"> \t<fdt:CommunicationError \t\tcommunicationError\t=\"%s\" "
      L"\t\ttag\t\t\t\t\t=\"%s\" \t\terrorCode\t\t\t=\"%08X\" \t\tdescriptor\t\t\t=\"%s\" \t/> </FDT>",
      GetCommunicationErrorName(dwErrorIndex), XmlEscape(bsTag).c_str(), static_cast<unsigned>(dwErrorCode),
      XmlEscape(bsDescriptor).c_str());
  if (FAILED(hRes)) return hRes;
  SysFreeString(*pbsResponse);
  *pbsResponse = bsDoc.Detach();
  return S_OK;
}

namespace FDT {

// fdt:CommunicationError: the error a channel sends in place of a response.
struct SqxFDT_FDT_CommunicationError : public CqxFDT_RecordPacker {
  CComBSTR m_bsCommunicationError;
  CComBSTR m_bsTag;
  bool m_bValidErrorCode = false;
  CComBSTR m_bsErrorCode;
  bool m_bValidDescriptor = false;
  CComBSTR m_bsDescriptor;

  bool Serialize() override {
    return PackAll(m_bsCommunicationError, m_bsTag, m_bValidErrorCode, m_bsErrorCode, m_bValidDescriptor,
                   m_bsDescriptor);
  }

  // E_FAIL without an error name.
  HRESULT Export(BSTR* pbsReturn) {
    QXFDT_CHECK(0 != pbsReturn, E_POINTER);
    QXFDT_CHECK(0 < m_bsCommunicationError.Length(), E_FAIL);
    std::wstring text = L"<fdt:CommunicationError communicationError=\"" + XmlEscape(m_bsCommunicationError) +
                        L"\" tag=\"" + XmlEscape(m_bsTag) + L"\"";
    if (m_bValidErrorCode) text += L" errorCode=\"" + XmlEscape(m_bsErrorCode) + L"\"";
    if (m_bValidDescriptor) text += L" descriptor=\"" + XmlEscape(m_bsDescriptor) + L"\"";
    text += L" />";
    *pbsReturn = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!*pbsReturn) AtlThrow(E_OUTOFMEMORY);
    return S_OK;
  }
};

// fdt:EnumeratorEntry: an index and its name, with an optional descriptor.
struct SqxFDT_FDT_EnumeratorEntry : public CqxFDT_RecordPacker {
  DWORD m_dwIndex = 0;
  CComBSTR m_bsName;
  bool m_bValidDescriptor = false;
  CComBSTR m_bsDescriptor;

  bool Serialize() override {
    return PackAll(m_dwIndex, m_bsName, m_bValidDescriptor) && PackIf(m_bValidDescriptor, m_bsDescriptor);
  }

  HRESULT Export(BSTR* pbsReturn) {
    QXFDT_CHECK(0 != pbsReturn, E_POINTER);
    std::wstring optional = L" ";
    if (m_bValidDescriptor) optional += L"descriptor=\"" + XmlEscape(m_bsDescriptor) + L"\"";
    return FormatFFText(pbsReturn, L"<fdt:EnumeratorEntry index=\"%u\" name=\"%s\"%s />",
                        static_cast<unsigned>(m_dwIndex), XmlEscape(m_bsName), optional)
               ? S_OK
               : E_FAIL;
  }

  // Reads the entry from its own node; the descriptor is read from where
  // Export writes it.
  bool InitFromOwnNode(IXMLDOMNode* pNode) {
    QXFDT_CHECK(0 != pNode, false);
    m_bsName.Empty();
    m_bsDescriptor.Empty();
    m_bValidDescriptor = false;
    QXFF_READ(&m_dwIndex, pNode, L"@index");
    QXFF_READ(&m_bsName, pNode, L"@name");
    QXFF_READ_OPT(&m_bsDescriptor, &m_bValidDescriptor, pNode, L"@descriptor");
    return true;
  }
};

}  // namespace FDT

// A progress report of the channel, sent packed to its DTM.
struct SProgressEvent : public CqxFDT_RecordPacker {
  CComBSTR m_bsText;
  int m_nPercent = 0;
  bool m_bRunning = false;

  bool Serialize() override { return PackAll(m_bsText, m_nPercent, m_bRunning); }
};
