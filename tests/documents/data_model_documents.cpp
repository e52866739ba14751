// Rows of the data model: every FF H1 transaction record (with the values
// of the document files, and every word of its enumerations), the
// connection and error documents, the scan identification, the device
// list, the topology scan and the fdt:Variant of each value type.
#include <gtest/gtest.h>

#include <memory>

#include "FFH1ScanData.h"
#include "FdtDtmDeviceListData.h"
#include "FdtTopologyScanRequestData.h"
#include "qxFDT_FFH1_RequestInfo.h"
#include "qxFDT_FFH1_ResponseInfo.h"
#include "qxFDT_Resources.h"
#include "written_documents.h"

namespace doctest {
namespace {

// Requests a device DTM writes.
const char* const kRequestFiles[] = {
    "ffh1_abort.xml",
    "ffh1_fms_abort_request.xml",
    "ffh1_fms_define_variable_list_request.xml",
    "ffh1_fms_delete_variable_list_request.xml",
    "ffh1_fms_generic_download_segment_request.xml",
    "ffh1_fms_generic_initiate_download_request.xml",
    "ffh1_fms_generic_terminate_download_request.xml",
    "ffh1_fms_get_od_request.xml",
    "ffh1_fms_identify_request.xml",
    "ffh1_fms_initiate_request.xml",
    "ffh1_fms_initiate_request_minimal.xml",
    "ffh1_fms_read_request.xml",
    "ffh1_fms_read_request_without_subindex.xml",
    "ffh1_fms_status_request.xml",
    "ffh1_fms_write_request.xml",
    "ffh1_sequence_begin.xml",
    "ffh1_sequence_begin_plain.xml",
    "ffh1_sequence_end.xml",
    "ffh1_sequence_start.xml",
    "ffh1_sm_clear_address_request.xml",
    "ffh1_sm_find_tag_query_device.xml",
    "ffh1_sm_find_tag_query_fb.xml",
    "ffh1_sm_find_tag_query_vfd.xml",
    "ffh1_sm_identify_request.xml",
    "ffh1_sm_set_address_request.xml",
    "ffh1_sm_set_pd_tag_request.xml",
};

// Responses, errors and indications the channel writes.
struct ResponseFile {
  const char* name;
  DWORD dwKind;
};
const ResponseFile kResponseFiles[] = {
    {"ffh1_fms_abort_indication.xml", ttFMS_ABORT_INDICATION},
    {"ffh1_fms_define_variable_list_response.xml", ttFMS_DEFINE_VARIABLE_LIST_RESPONSE},
    {"ffh1_fms_generic_terminate_download_response.xml", ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE},
    {"ffh1_fms_generic_terminate_download_response_plain.xml", ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE},
    {"ffh1_fms_get_od_response.xml", ttFMS_GET_OD_RESPONSE},
    {"ffh1_fms_identify_response.xml", ttFMS_IDENTIFY_RESPONSE},
    {"ffh1_fms_initiate_response.xml", ttFMS_INITIATE_RESPONSE},
    {"ffh1_fms_read_response.xml", ttFMS_READ_RESPONSE},
    {"ffh1_fms_service_error_od.xml", ttFMS_SERVICE_ERROR},
    {"ffh1_fms_standard_response.xml", ttFMS_STANDARD_RESPONSE},
    {"ffh1_fms_status_response.xml", ttFMS_STATUS_RESPONSE},
    {"ffh1_sm_find_tag_reply_device.xml", ttSM_FIND_TAG_REPLY},
    {"ffh1_sm_find_tag_reply_fb.xml", ttSM_FIND_TAG_REPLY},
    {"ffh1_sm_find_tag_reply_vfd.xml", ttSM_FIND_TAG_REPLY},
    {"ffh1_sm_identify_response.xml", ttSM_IDENTIFY_RESPONSE},
    {"ffh1_sm_identify_response_empty.xml", ttSM_IDENTIFY_RESPONSE},
    {"ffh1_sm_standard_response.xml", ttSM_STANDARD_RESPONSE},
};

// The request document a device DTM sends: its record written into the
// FF H1 envelope, with a reference of its connection.
std::wstring RequestDocument(SqxFDT_TransactTypeFF& request) {
  CComBSTR bsElement;
  EXPECT_TRUE(request.Export(NewCommunicationReference(), &bsElement));
  if (!bsElement) return L"";
  return std::wstring(QXFFH1_DOCUMENT_HEAD) + Text(bsElement) + L"\n</FDT>\n";
}

std::wstring ResponseDocument(FFH1TransactResponseInfo& response) {
  response.m_bsCommReference = NewCommunicationReference();
  CComBSTR bsDoc;
  EXPECT_EQ(S_OK, response.CreateResponseDoc(&bsDoc));
  return Text(bsDoc);
}

// The request record read from a document file.
std::shared_ptr<FFH1TransactRequestInfo> ReadRequest(const std::string& file) {
  auto request = std::make_shared<FFH1TransactRequestInfo>();
  CComPtr<IXMLDOMDocument2> spDoc = ReadDocumentFile(file);
  CComBSTR bsCommRef;
  EXPECT_TRUE(spDoc && request->ReadRequestDoc(CComBSTR(L"invoke"), spDoc, &bsCommRef) == S_OK) << file;
  return request;
}

// The response record of that kind read from a document file.
std::shared_ptr<FFH1TransactResponseInfo> ReadResponse(const std::string& file, DWORD dwKind) {
  auto response = std::make_shared<FFH1TransactResponseInfo>();
  response->m_dwTransactType = dwKind;
  CComPtr<IXMLDOMDocument2> spDoc = ReadDocumentFile(file);
  CComBSTR bsCommRef;
  EXPECT_TRUE(spDoc && response->InitRspStructForType() == S_OK &&
              response->m_pRespStruct->Init(spDoc, &bsCommRef))
      << file;
  return response;
}

template <class TRecord>
TRecord& Record(const std::shared_ptr<FFH1TransactResponseInfo>& response) {
  return static_cast<TRecord&>(*response->m_pRespStruct);
}
template <class TRecord>
TRecord& Record(const std::shared_ptr<FFH1TransactRequestInfo>& request) {
  return static_cast<TRecord&>(*request->m_pReqStruct);
}

// An error as the channel makes it from a device's answer: class and code
// bytes, the higher ones written signed.
void FillErrorInfo(SqxFDT_FF_FmsErrorInfo& info, BYTE byClass, BYTE byCode, const wchar_t* pszDescription) {
  info.m_cErrorClass = static_cast<signed char>(byClass);
  info.m_cErrorCode = static_cast<signed char>(byCode);
  info.m_bValidAdditionalDescription = pszDescription != nullptr;
  info.m_bsAdditionalDescription = pszDescription;
}

void AddTransactions(std::vector<WrittenDocument>& rows) {
  for (const char* file : kRequestFiles)
    rows.push_back({std::string("request of ") + file, [file] {
                      auto request = ReadRequest(file);
                      return request->m_pReqStruct ? RequestDocument(*request->m_pReqStruct) : L"";
                    }});
  for (const ResponseFile& file : kResponseFiles)
    rows.push_back({std::string("response of ") + file.name, [file] {
                      auto response = ReadResponse(file.name, file.dwKind);
                      return response->m_pRespStruct ? ResponseDocument(*response) : L"";
                    }});
  for (BYTE byClass : {BYTE{6}, BYTE{200}}) {
    rows.push_back({"FMS initiate error of class " + std::to_string(byClass), [byClass] {
                      FFH1TransactResponseInfo response;
                      response.m_dwTransactType = ttFMS_INITIATE_ERROR;
                      EXPECT_EQ(S_OK, response.InitRspStructForType());
                      auto& error = static_cast<SqxFDT_FF_FmsInitiateError&>(*response.m_pRespStruct);
                      FillErrorInfo(error.m_sCommonErrorType.m_sErrorInfo, byClass, 2, nullptr);
                      return ResponseDocument(response);
                    }});
    rows.push_back({"FMS service error of class " + std::to_string(byClass), [byClass] {
                      FFH1TransactResponseInfo response;
                      response.m_dwTransactType = ttFMS_SERVICE_ERROR;
                      EXPECT_EQ(S_OK, response.InitRspStructForType());
                      auto& error = static_cast<SqxFDT_FF_FmsServiceError&>(*response.m_pRespStruct);
                      error.m_bValidCommonErrorType = true;
                      FillErrorInfo(error.m_sCommonErrorType.m_sErrorInfo, byClass, 255, L"error reading <index> 1200");
                      return ResponseDocument(response);
                    }});
  }
}

// Every word of an enumeration table, each written by the record of a
// document file with its member set to the word.
template <class TRecord, class TEnum>
void AddWords(std::vector<WrittenDocument>& rows, const char* what, const SqxFDT_FF_EnumEntry* pTable,
              const char* file, DWORD dwKind, TEnum TRecord::*member) {
  for (const SqxFDT_FF_EnumEntry* pEntry = pTable; pEntry->pszName; ++pEntry) {
    const TEnum eValue = static_cast<TEnum>(pEntry->dwValue);
    rows.push_back({std::string(what) + " " + Narrow(pEntry->pszName), [=] {
                      if (dwKind == ttNONE) {
                        auto request = ReadRequest(file);
                        Record<TRecord>(request).*member = eValue;
                        return RequestDocument(*request->m_pReqStruct);
                      }
                      auto response = ReadResponse(file, dwKind);
                      Record<TRecord>(response).*member = eValue;
                      return ResponseDocument(*response);
                    }});
  }
}

void AddEnumerations(std::vector<WrittenDocument>& rows) {
  AddWords(rows, "SM reason code", xml_FFH1_ReasonCode, "ffh1_sm_standard_response.xml", ttSM_STANDARD_RESPONSE,
           &SqxFDT_FFH1_SmStandardResponse::m_eReasonCode);
  AddWords(rows, "SM service", xml_FF_SmServiceID, "ffh1_sm_standard_response.xml", ttSM_STANDARD_RESPONSE,
           &SqxFDT_FFH1_SmStandardResponse::m_eSmServiceID);
  AddWords(rows, "FMS response type", xml_Fms_ResponseType, "ffh1_fms_standard_response.xml", ttFMS_STANDARD_RESPONSE,
           &SqxFDT_FF_FmsStandardResponse::m_eResponseType);
  AddWords(rows, "FMS logical status", xml_Fms_LogicalStatus, "ffh1_fms_status_response.xml", ttFMS_STATUS_RESPONSE,
           &SqxFDT_FF_FmsStatusResponse::m_eLogicalStatus);
  AddWords(rows, "FMS physical status", xml_Fms_PhysicalStatus, "ffh1_fms_status_response.xml", ttFMS_STATUS_RESPONSE,
           &SqxFDT_FF_FmsStatusResponse::m_ePhysicalStatus);
  AddWords(rows, "FMS abort indication", xml_Fms_AbortIdentifier, "ffh1_fms_abort_indication.xml",
           ttFMS_ABORT_INDICATION, &SqxFDT_FF_FmsAbortIndication::m_eAbortIdentifier);
  // Requests (no response kind).
  AddWords(rows, "FMS abort request", xml_Fms_AbortIdentifier, "ffh1_fms_abort_request.xml", ttNONE,
           &SqxFDT_FF_FmsAbortRequest::m_eAbortIdentifier);
  AddWords(rows, "FMS connect option", xml_Fms_ConnectOption, "ffh1_fms_initiate_request.xml", ttNONE,
           &SqxFDT_FF_FmsInitiateRequest::m_connectOption);
}

void AddConnectionsAndErrors(std::vector<WrittenDocument>& rows) {
  rows.push_back({"connect request", [] {
                    FFH1ConnectRequestInfo connect;
                    CComBSTR bsDoc;
                    EXPECT_EQ(S_OK, connect.GetRequestDoc(&bsDoc));
                    return Text(bsDoc);
                  }});
  rows.push_back({"connect response", [] {
                    CComBSTR bsDoc;
                    EXPECT_EQ(S_OK, CreateConnectResponseDoc(NewCommunicationReference(), &bsDoc));
                    return Text(bsDoc);
                  }});
  rows.push_back({"disconnect response", [] {
                    CComBSTR bsDoc;
                    EXPECT_EQ(S_OK, CreateDisconnectResponseDoc(NewCommunicationReference(), &bsDoc));
                    return Text(bsDoc);
                  }});
  for (DWORD dwError = 0; dwError < QXFDT_COMM_ERROR_COUNT; ++dwError) {
    const std::string word = std::to_string(dwError) + " " + Narrow(GetCommunicationErrorName(dwError));
    rows.push_back({"communication error " + word, [dwError] {
                      CComBSTR bsDoc;
                      EXPECT_EQ(S_OK, PrepareCommErrorDoc(&bsDoc, dwError, CComBSTR(L"TT-1 <&>"), 0x80004005,
                                                          CComBSTR(L"no \"answer\"")));
                      return Text(bsDoc);
                    }});
    rows.push_back({"communication error response " + word, [dwError] {
                      FFH1TransactResponseInfo response;
                      response.m_dwTransactType = ttFDT_COMMUNICATION_ERROR;
                      response.m_FdtCommError.m_bsCommunicationError = GetCommunicationErrorName(dwError);
                      response.m_FdtCommError.m_bsTag = L"TT-1";
                      response.m_FdtCommError.m_bValidErrorCode = true;
                      response.m_FdtCommError.m_bsErrorCode = L"00000007";
                      response.m_FdtCommError.m_bValidDescriptor = true;
                      response.m_FdtCommError.m_bsDescriptor = L"no answer";
                      return ResponseDocument(response);
                    }});
  }
}

std::unique_ptr<FFH1ScanIdentification> Station(const wchar_t* pszAddress, const wchar_t* pszTag) {
  auto pEntry = std::make_unique<FFH1ScanIdentification>();
  pEntry->m_bsDeviceAddress = pszAddress;
  pEntry->m_wDeviceType = 257;
  pEntry->m_dwManufacturerID = 0x001151;
  pEntry->m_wHardwareRevision = 3 * 256 + 1;
  pEntry->m_wSoftwareRevision = 3 * 256 + 1;
  pEntry->m_bsPDTag = pszTag;
  pEntry->m_bsDeviceID = L"0011513A2B-FT201-0001";
  return pEntry;
}

std::wstring ScanDocument(DWORD dwResultState, bool bStations) {
  FFH1ScanData scan;
  scan.m_bsBusCategory = L"036D1691-387B-11D4-86E1-00E0987270B9";
  scan.m_dwResultState = dwResultState;
  if (bStations) {
    scan.m_vEntries.push_back(Station(L"20", L"FT-201"));
    scan.m_vEntries.back()->m_bValidConfiguredState = true;
    scan.m_vEntries.back()->m_dwConfiguredState = 1;
    scan.m_vEntries.back()->m_bValidManSpec = true;
    scan.m_vEntries.back()->m_bsManSpec = L"A5 & <B6>";
    scan.m_vEntries.push_back(Station(L"21", L"PT \"101\""));
    scan.m_vEntries.back()->m_bValidCommError = true;
    scan.m_vEntries.back()->m_sCommError.m_bsCommunicationError = L"timeout";
    scan.m_vEntries.back()->m_sCommError.m_bsTag = L"PT \"101\"";
    scan.m_vEntries.push_back(Station(L"22", L"LT-7"));
  }
  CComBSTR bsDoc;
  EXPECT_EQ(S_OK, scan.Export(&bsDoc));
  return Text(bsDoc);
}

std::wstring DeviceListDocument(bool bAddresses) {
  FdtDtmDeviceListData list;
  list.m_bValidErrorInfo = true;
  list.m_dwErrorInfo = dleFAILED_TO_SET;
  list.m_bValidErrorDescription = true;
  list.m_bsErrorDescription = L"address <20> in use";
  list.m_bValidShowUI = true;
  list.m_dwShowUserInterface = dluSET_NEXT_VALID_ADDRESS;
  for (const wchar_t* pszTag : {L"DTM 1", L"DTM & 2"}) {
    auto pDevice = std::make_unique<FdtDtmDeviceData>();
    pDevice->m_bsSystemTag = pszTag;
    pDevice->m_bValidErrorInfo = true;
    pDevice->m_dwErrorInfo = dleFAILED_DUPLICATE_ADDRESS;
    if (bAddresses)
      for (const wchar_t* pszAddress : {L"20", L"21"}) {
        pDevice->m_vAddresses.push_back(std::make_unique<FdtDtmBusAddressData>());
        pDevice->m_vAddresses.back()->m_bsAddress = pszAddress;
      }
    list.m_vDevices.push_back(std::move(pDevice));
  }
  CComBSTR bsDoc;
  EXPECT_EQ(S_OK, list.Export(&bsDoc));
  return Text(bsDoc);
}

// The scan as the channel gathers it: a device with two VFDs, one whose
// identification could not be read, and one with one VFD.
std::wstring TopologyScanDocument(bool bDevices) {
  const HINSTANCE hModule = GetModuleHandleW(nullptr);
  CComBSTR bsDocTemplate, bsDeviceTemplate;
  EXPECT_EQ(S_OK, GetHtmlResource(2015, &bsDocTemplate, hModule));
  EXPECT_EQ(S_OK, GetHtmlResource(2016, &bsDeviceTemplate, hModule));
  CComBSTR bsDevices;
  struct Device {
    const wchar_t* pszTag;
    const wchar_t* pszVfds;
    UINT nNode;
  } devices[] = {
      {L"FT-201 <A&B>",
       L"\t<fftypes:VfdIdentification deviceRevision=\"3\" ddRevision=\"1\" devType=\"257\" vfdTag=\"FBAP VFD\" />"
       L"\t<fftypes:VfdIdentification deviceRevision=\"3\" ddRevision=\"1\" devType=\"257\" vfdTag=\"FB 2\" />",
       20},
      {L"PT-101", L"", 21},
      {L"LT-7", L"\t<fftypes:VfdIdentification deviceRevision=\"1\" ddRevision=\"2\" devType=\"4\" vfdTag=\"LT\" />",
       22},
  };
  if (bDevices)
    for (const Device& d : devices) {
      CComBSTR bsDevice;
      EXPECT_TRUE(SUCCEEDED(FormatTopologyScanDevice(bsDeviceTemplate, L"h1Device", CComBSTR(d.pszTag),
                                                     CComBSTR(L"0011513A2B-DEV-0001"), CComBSTR(d.pszVfds), 0,
                                                     d.nNode, 0, &bsDevice)));
      bsDevices += bsDevice;
    }
  CComBSTR bsDoc;
  EXPECT_EQ(S_OK, FormatTopologyScanDocument(bsDocTemplate, bsDevices, &bsDoc));
  return Text(bsDoc);
}

CComVariant Bytes() {
  CComVariant v;
  const BYTE bytes[] = {0x0A, 0xFF, 0x00};
  EXPECT_EQ(S_OK, BytesToVariantArray(bytes, 3, &v));
  return v;
}

void AddProjectDocuments(std::vector<WrittenDocument>& rows) {
  for (DWORD dwState : {DWORD{srsPROVISIONAL}, DWORD{srsFINAL}})
    rows.push_back({"scan identification " + std::to_string(dwState), [dwState] { return ScanDocument(dwState, true); }});
  rows.push_back({"scan identification error", [] { return ScanDocument(0, false); }});
  rows.push_back({"device list", [] { return DeviceListDocument(true); }});
  rows.push_back({"device list without addresses", [] { return DeviceListDocument(false); }});
  rows.push_back({"topology scan", [] { return TopologyScanDocument(true); }});
  rows.push_back({"topology scan without devices", [] { return TopologyScanDocument(false); }});
  const std::pair<const char*, CComVariant> values[] = {
      {"int", CComVariant(-7)},
      {"float", CComVariant(2.5f)},
      {"double", CComVariant(-1.25e10)},
      {"byte", CComVariant(BYTE{200})},
      {"unsigned", CComVariant(4000000000u, VT_UI4)},
      {"dateAndTime", CComVariant(45000.5, VT_DATE)},
      {"ascii", CComVariant(L"a \"b\" & <c>")},
      {"hexString", Bytes()},
  };
  for (const auto& value : values)
    rows.push_back({std::string("fdt:Variant ") + value.first, [v = value.second] {
                      CFdtVariant variant(v);
                      CComBSTR bsXml;
                      EXPECT_EQ(S_OK, variant.ToFdtVariantXml(&bsXml));
                      return Text(bsXml);
                    }});
}

}  // namespace

std::vector<WrittenDocument> DataModelDocuments() {
  std::vector<WrittenDocument> rows;
  AddTransactions(rows);
  AddEnumerations(rows);
  AddConnectionsAndErrors(rows);
  AddProjectDocuments(rows);
  return rows;
}

}  // namespace doctest
