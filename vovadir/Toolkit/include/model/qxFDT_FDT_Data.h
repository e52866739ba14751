// Records of the FDT data-types namespace used in FF H1 documents: the
// communication error that stands in for a response, the enumerator entry of
// an FMS error description, and the progress report that the channel sends
// to its DTM. Also the names of the communication errors and the document
// that carries one error on its own.
#pragma once

#include "qxFDT_FF_Layout.h"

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
// Never read; its six members are always packed.
struct SqxFDT_FDT_CommunicationError : public CqxFDT_RecordPacker, public SqxFDT_FF_Layout {
  using Self = SqxFDT_FDT_CommunicationError;
  CComBSTR m_bsCommunicationError;
  CComBSTR m_bsTag;
  bool m_bValidErrorCode = false;
  CComBSTR m_bsErrorCode;
  bool m_bValidDescriptor = false;
  CComBSTR m_bsDescriptor;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fdt:CommunicationError"), Attr<&Self::m_bsCommunicationError>(L" ", L"communicationError"),
      Attr<&Self::m_bsTag>(L" ", L"tag"),
      Opt<&Self::m_bValidErrorCode, &Self::m_bsErrorCode>(L" ", L"errorCode", L"", fpALWAYS),
      Opt<&Self::m_bValidDescriptor, &Self::m_bsDescriptor>(L" ", L"descriptor", L"", fpALWAYS), End(L" />")};

  bool Serialize() override { return PackRecord(kFields, *this); }

  // E_FAIL without an error name. Unlike the formatted records, the text
  // has no length limit.
  HRESULT Export(BSTR* pbsReturn) {
    QXFDT_CHECK(0 != pbsReturn, E_POINTER);
    QXFDT_CHECK(0 < m_bsCommunicationError.Length(), E_FAIL);
    std::wstring text;
    qxff_layout::WriteFields(kFields, *this, nullptr, text);
    *pbsReturn = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!*pbsReturn) AtlThrow(E_OUTOFMEMORY);
    return S_OK;
  }
};

// fdt:EnumeratorEntry: an index and its name, with an optional descriptor.
struct SqxFDT_FDT_EnumeratorEntry : public CqxFDT_RecordPacker, public SqxFDT_FF_Layout {
  using Self = SqxFDT_FDT_EnumeratorEntry;
  DWORD m_dwIndex = 0;
  CComBSTR m_bsName;
  bool m_bValidDescriptor = false;
  CComBSTR m_bsDescriptor;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fdt:EnumeratorEntry"), Attr<&Self::m_dwIndex>(L" ", L"index"), Attr<&Self::m_bsName>(L" ", L"name"),
      Text(L" "), Opt<&Self::m_bValidDescriptor, &Self::m_bsDescriptor>(L"", L"descriptor", L"", fpIF_SET),
      End(L" />")};

  bool Serialize() override { return PackRecord(kFields, *this); }
  HRESULT Export(BSTR* pbsReturn) {
    QXFDT_CHECK(0 != pbsReturn, E_POINTER);
    return WriteRecord(kFields, *this, nullptr, pbsReturn) ? S_OK : E_FAIL;
  }
  // Reads the entry from its own node, the descriptor from where Export
  // writes it.
  bool InitFromOwnNode(IXMLDOMNode* pNode) { return ReadFields(kFields, *this, pNode, nullptr); }
};

}  // namespace FDT

// A progress report of the channel, sent packed to its DTM.
struct SProgressEvent : public CqxFDT_RecordPacker {
  CComBSTR m_bsText;
  int m_nPercent = 0;
  bool m_bRunning = false;

  bool Serialize() override { return PackAll(m_bsText, m_nPercent, m_bRunning); }
};
