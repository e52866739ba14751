// Places where the data model chose the sound behaviour, and the quirks of
// the documents that it keeps on purpose.
#include <gtest/gtest.h>

#include <memory>

#include "FFH1ScanData.h"
#include "FdtDtmDeviceListData.h"
#include "datamodel_test_support.h"

namespace {

using dmtest::Envelope;
using dmtest::Narrow;
using dmtest::Text;

TEST(MendedFaults, ATagWithMarkupCharactersGivesAWellFormedDocumentThatReadsBack) {
  for (const wchar_t* pszTag : {L"a\"b", L"a&b", L"a<b", L"<\"&\">", L"&amp;", L"]]>", L"\t \n"}) {
    SqxFDT_FFH1_SmSetPDTagRequest request;
    request.m_bsTag = pszTag;
    request.m_bsDevID = pszTag;
    const std::wstring document = Envelope(dmtest::ExportText(request, pszTag));
    EXPECT_TRUE(dmtest::ParseValidated(Envelope(dmtest::ExportText(request))));
    dmtest::Parsed parsed = dmtest::ParsePlain(document);
    ASSERT_TRUE(parsed) << Narrow(parsed.reason) << "\n" << Narrow(document);
    FFH1TransactRequestInfo read;
    CComBSTR bsCommRef;
    ASSERT_EQ(S_OK, read.ReadRequestDoc(nullptr, parsed.spDoc, &bsCommRef));
    auto& back = static_cast<SqxFDT_FFH1_SmSetPDTagRequest&>(*read.m_pReqStruct);
    EXPECT_EQ(pszTag, Text(back.m_bsTag));
    EXPECT_EQ(pszTag, Text(back.m_bsDevID));
    EXPECT_EQ(pszTag, Text(bsCommRef));
  }
}

TEST(MendedFaults, CharactersXmlCannotCarryAreReplacedNotWritten) {
  SqxFDT_FFH1_SmQueryPhysicalDevice query;
  const wchar_t raw[] = {L'a', 0x1, L'b', 0xFFFE, L'c', 0};
  query.m_bsTag = raw;
  const std::wstring text = dmtest::ExportPart(query);
  EXPECT_EQ(L"<SmQueryPhysicalDevice fdt:tag=\"a\uFFFDb\uFFFDc\" />", text);
  EXPECT_TRUE(dmtest::ParsePlain(Envelope(text)));
}

TEST(MendedFaults, AnEnumerationValueOutsideItsTableFailsTheWriter) {
  SqxFDT_FF_FmsStandardResponse standard;
  standard.m_eResponseType = static_cast<EqxFms_ResponseType>(5);
  SqxFDT_FF_FmsAbortRequest abortRequest;
  abortRequest.m_eAbortIdentifier = static_cast<EqxFms_AbortIdentifier>(4);
  SqxFDT_FF_FmsAbortIndication indication;
  indication.m_eAbortIdentifier = static_cast<EqxFms_AbortIdentifier>(100);
  SqxFDT_FF_FmsStatusResponse logical;
  logical.m_eLogicalStatus = static_cast<EqxFms_LogicalStatus>(4);
  SqxFDT_FF_FmsStatusResponse physical;
  physical.m_ePhysicalStatus = static_cast<EqxFms_PhysicalStatus>(0xFFFFFFFF);
  SqxFDT_FFH1_SmStandardResponse reason;
  reason.m_eReasonCode = static_cast<EqxFFH1_ReasonCode>(22);
  SqxFDT_FFH1_SmStandardResponse service;
  service.m_eSmServiceID = static_cast<EqxFF_SmServiceID>(7);
  SqxFDT_FF_FmsInitiateRequest initiate;
  initiate.m_connectOption = static_cast<EqxFms_ConnectOption>(3);
  SqxFDT_TransactTypeFF* records[] = {&standard,   &logical, &physical, &abortRequest,
                                      &indication, &reason,  &service,  &initiate};
  for (SqxFDT_TransactTypeFF* pRecord : records) {
    CComBSTR bsOut;
    EXPECT_FALSE(pRecord->Export(CComBSTR(dmtest::kCommRef), &bsOut));
    EXPECT_EQ(nullptr, bsOut.m_str);
  }
  // The response envelope fails with it.
  FFH1TransactResponseInfo response;
  response.m_dwTransactType = ttFMS_STANDARD_RESPONSE;
  ASSERT_EQ(S_OK, response.InitRspStructForType());
  static_cast<SqxFDT_FF_FmsStandardResponse*>(response.m_pRespStruct)->m_eResponseType =
      static_cast<EqxFms_ResponseType>(9);
  CComBSTR bsDoc;
  EXPECT_EQ(E_FAIL, response.CreateResponseDoc(&bsDoc));
}

// Octet strings are hex text: a record holding other text writes nothing.
TEST(MendedFaults, TextThatIsNotHexFailsTheWriterOfAnOctetString) {
  SqxFDT_FF_FmsInitiateRequest initiate;
  initiate.m_bValidPasswordAndAccessGroupsCalling = true;
  initiate.m_sVfdTag.m_bsVfdTag = L"FBAP";
  SqxFDT_FF_FmsDefineVariableListRequest define;
  define.m_bValidByteArray = true;
  define.m_dwListCount = 1;
  define.m_dwVectorCount = 1;
  define.m_vVariableListItems.resize(1);
  define.m_vVariableListItems[0].m_bValidIndex = true;
  SqxFDT_FF_FmsWriteRequest write;
  SqxFDT_FF_FmsGenDloadSegmentReq segment;
  segment.m_sAccessSpecificationDomain.m_bValidIndex = true;
  SqxFDT_FF_FmsInitiateError initiateError;
  initiateError.m_bValidFmsFeaturesSupported = true;
  SqxFDT_FF_FmsReadResponse read;
  SqxFDT_FF_FmsGetOdResponse getOd;
  struct Case {
    SqxFDT_TransactTypeFF* pRecord;
    CComBSTR* pbsOctets;
  } cases[] = {{&initiate, std::addressof(initiate.m_bsPasswordAndAccessGroupsCalling)},
               {&define, std::addressof(define.m_bsByteArray)},
               {&write, std::addressof(write.m_bsCommunicationData)},
               {&segment, std::addressof(segment.m_bsCommunicationData)},
               {&initiateError, std::addressof(initiateError.m_bsFmsFeaturesSupported)},
               {&read, std::addressof(read.m_bsByteArray)},
               {&getOd, std::addressof(getOd.m_bsCommunicationData)}};
  for (const Case& c : cases) {
    // Either case, and no bytes at all, are hex text.
    for (const wchar_t* pszGood : {L"0aFf", L""}) {
      *c.pbsOctets = pszGood;
      CComBSTR bsOut;
      ASSERT_TRUE(c.pRecord->Export(CComBSTR(dmtest::kCommRef), &bsOut)) << Narrow(pszGood);
      EXPECT_TRUE(dmtest::ParseValidated(Envelope(Text(bsOut)))) << Narrow(Text(bsOut));
    }
    for (const wchar_t* pszBad : {L"7", L"0x12", L"0A0G", L"01 02", L"\u00C401"}) {
      *c.pbsOctets = pszBad;
      CComBSTR bsOut;
      EXPECT_FALSE(c.pRecord->Export(CComBSTR(dmtest::kCommRef), &bsOut)) << Narrow(pszBad);
      EXPECT_EQ(nullptr, bsOut.m_str);
    }
  }
}

TEST(MendedFaults, AFindTagReplyTellsItsTwoAddressesApart) {
  const std::wstring element =
      L"<SmFindTagReply fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" fftypes:nodeId=\"20\">\n"
      L"<fftypes:DataLinkAddress linkId=\"1\" nodeId=\"20\" selector=\"2\" />\n"
      L"<fftypes:DataLinkAddress linkId=\"3\" nodeId=\"16\" selector=\"4\" />\n"
      L"<SmReplyPhysicalDevice fftypes:devID=\"X\" />\n</SmFindTagReply>";
  dmtest::Parsed parsed = dmtest::ParseValidated(Envelope(element));
  ASSERT_TRUE(parsed) << Narrow(parsed.reason);
  SqxFDT_FFH1_SmFindTagReply reply;
  CComBSTR bsCommRef;
  ASSERT_TRUE(reply.Init(parsed.spDoc, &bsCommRef));
  EXPECT_EQ(1, reply.m_sDestAddr.m_wLinkId);
  EXPECT_EQ(20, reply.m_sDestAddr.m_wNodeId);
  EXPECT_EQ(2, reply.m_sDestAddr.m_wSelector);
  EXPECT_EQ(3, reply.m_sSrcAddr.m_wLinkId);
  EXPECT_EQ(16, reply.m_sSrcAddr.m_wNodeId);
  EXPECT_EQ(4, reply.m_sSrcAddr.m_wSelector);
  EXPECT_EQ(element, dmtest::ExportText(reply));
  // A reply with one address lacks its source.
  dmtest::Parsed single = dmtest::ParsePlain(Envelope(
      dmtest::Replaced(element, L"<fftypes:DataLinkAddress linkId=\"3\" nodeId=\"16\" selector=\"4\" />\n", L"")));
  ASSERT_TRUE(single);
  EXPECT_FALSE(reply.Init(single.spDoc, &bsCommRef));
}

TEST(MendedFaults, AnEnumeratorEntryReadsItsDescriptorWhereItIsWritten) {
  FDT::SqxFDT_FDT_EnumeratorEntry entry;
  entry.m_dwIndex = 47;
  entry.m_bsName = L"access";
  entry.m_bValidDescriptor = true;
  entry.m_bsDescriptor = L"access denied";
  CComBSTR bsEntry;
  ASSERT_EQ(S_OK, entry.Export(&bsEntry));
  EXPECT_EQ(L"<fdt:EnumeratorEntry index=\"47\" name=\"access\" descriptor=\"access denied\" />", Text(bsEntry));
  dmtest::Parsed parsed = dmtest::ParsePlain(Envelope(Text(bsEntry)));
  ASSERT_TRUE(parsed);
  CComPtr<IXMLDOMNode> spNode;
  ASSERT_EQ(S_OK, parsed.spDoc->selectSingleNode(CComBSTR(L"FDT/fdt:EnumeratorEntry"), &spNode));
  FDT::SqxFDT_FDT_EnumeratorEntry read;
  ASSERT_TRUE(read.InitFromOwnNode(spNode));
  EXPECT_TRUE(read.m_bValidDescriptor);
  EXPECT_EQ(L"access denied", Text(read.m_bsDescriptor));
  CComBSTR bsAgain;
  ASSERT_EQ(S_OK, read.Export(&bsAgain));
  EXPECT_EQ(Text(bsEntry), Text(bsAgain));
}

TEST(EnumeratorEntries, AnEntryNeedsItsIndexAndItsName) {
  for (const wchar_t* pszEntry : {L"<fdt:EnumeratorEntry name=\"n\" />", L"<fdt:EnumeratorEntry index=\"1\" />",
                                  L"<fdt:EnumeratorEntry index=\"-1\" name=\"n\" />"}) {
    dmtest::Parsed parsed = dmtest::ParsePlain(Envelope(pszEntry));
    ASSERT_TRUE(parsed);
    CComPtr<IXMLDOMNode> spNode;
    ASSERT_EQ(S_OK, parsed.spDoc->selectSingleNode(CComBSTR(L"FDT/fdt:EnumeratorEntry"), &spNode));
    FDT::SqxFDT_FDT_EnumeratorEntry entry;
    EXPECT_FALSE(entry.InitFromOwnNode(spNode)) << Narrow(pszEntry);
  }
  FDT::SqxFDT_FDT_EnumeratorEntry entry;
  EXPECT_FALSE(entry.InitFromOwnNode(nullptr));
  EXPECT_EQ(E_POINTER, entry.Export(nullptr));
  // A communication error needs its name.
  FDT::SqxFDT_FDT_CommunicationError error;
  CComBSTR bsError;
  EXPECT_EQ(E_FAIL, error.Export(&bsError));
  EXPECT_EQ(E_POINTER, error.Export(nullptr));
  error.m_bsCommunicationError = L"busy";
  ASSERT_EQ(S_OK, error.Export(&bsError));
  EXPECT_EQ(L"<fdt:CommunicationError communicationError=\"busy\" tag=\"\" />", Text(bsError));
}

TEST(MendedFaults, AnOdErrorCarriesItsIndexAcrossThreads) {
  SqxFDT_FF_FmsOdErrorType error;
  error.m_sErrorInfo.m_cErrorClass = 5;
  error.m_sIndex.m_dwIndex = 1200;
  error.m_sIndex.m_bValidReadAccess = true;
  SqxFDT_FF_FmsOdErrorType copy;
  ASSERT_TRUE(dmtest::PackInto(error, copy));
  EXPECT_EQ(1200u, copy.m_sIndex.m_dwIndex);
  EXPECT_TRUE(copy.m_sIndex.m_bValidReadAccess);
  EXPECT_EQ(dmtest::ExportPart(error), dmtest::ExportPart(copy));
}

TEST(MendedFaults, AScanIdentificationWithAnExtensionDeclaresItsPrefix) {
  FFH1ScanData scan;
  scan.m_bsBusCategory = L"036D1691-387B-11D4-86E1-00E0987270B9";
  scan.m_dwResultState = srsPROVISIONAL;
  scan.m_vEntries.push_back(std::make_unique<FFH1ScanIdentification>());
  scan.m_vEntries[0]->m_bValidManSpec = true;
  scan.m_vEntries[0]->m_bsManSpec = L"x\"&<y";
  CComBSTR bsDoc;
  ASSERT_EQ(S_OK, scan.Export(&bsDoc));
  dmtest::Parsed plain = dmtest::ParsePlain(Text(bsDoc));
  ASSERT_TRUE(plain) << Narrow(plain.reason);
  CComPtr<IXMLDOMNode> spExtension;
  ASSERT_EQ(S_OK, plain.spDoc->selectSingleNode(
                      CComBSTR(L"FDT/ScanIdentifications/ScanIdentification_FF_H1/ManufacturerSpecificExtension/"
                               L"@profibusident:manufacturerSpecificExtension"),
                      &spExtension));
  CComBSTR bsExtension;
  spExtension->get_text(&bsExtension);
  EXPECT_EQ(L"x\"&<y", Text(bsExtension));
  dmtest::Parsed valid = dmtest::ParseValidated(Text(bsDoc));
  EXPECT_TRUE(valid) << Narrow(valid.reason);
}

TEST(MendedFaults, ACommunicationErrorOutsideTheTableIsAnUnknownError) {
  struct Case {
    DWORD dwIndex;
    const wchar_t* pszName;
  };
  const Case cases[] = {{0, L"abort"},         {3, L"noConnection"},         {6, L"unknownError"},
                        {8, L"dtmSpecific"},   {9, L"notSupportedFeature"},  {10, L"dtmSpecific"},
                        {11, L"unknownError"}, {0xFFFFFFFF, L"unknownError"}};
  for (const Case& c : cases) {
    CComBSTR bsDoc;
    ASSERT_EQ(S_OK, PrepareCommErrorDoc(&bsDoc, c.dwIndex, CComBSTR(L"a&b"), 0xDEADBEEF, CComBSTR(L"<d>")));
    dmtest::Parsed parsed = dmtest::ParseValidated(Text(bsDoc));
    ASSERT_TRUE(parsed) << Narrow(parsed.reason);
    CComPtr<IXMLDOMNode> spName, spTag, spCode, spDescriptor;
    parsed.spDoc->selectSingleNode(CComBSTR(L"FDT/fdt:CommunicationError/@communicationError"), &spName);
    parsed.spDoc->selectSingleNode(CComBSTR(L"FDT/fdt:CommunicationError/@tag"), &spTag);
    parsed.spDoc->selectSingleNode(CComBSTR(L"FDT/fdt:CommunicationError/@errorCode"), &spCode);
    parsed.spDoc->selectSingleNode(CComBSTR(L"FDT/fdt:CommunicationError/@descriptor"), &spDescriptor);
    ASSERT_TRUE(spName && spTag && spCode && spDescriptor);
    CComBSTR bsName, bsTag, bsCode, bsDescriptor;
    spName->get_text(&bsName);
    spTag->get_text(&bsTag);
    spCode->get_text(&bsCode);
    spDescriptor->get_text(&bsDescriptor);
    EXPECT_EQ(c.pszName, Text(bsName)) << c.dwIndex;
    EXPECT_EQ(L"a&b", Text(bsTag));
    EXPECT_EQ(L"DEADBEEF", Text(bsCode));
    EXPECT_EQ(L"<d>", Text(bsDescriptor));
  }
}

// Quirks the documents keep, since frames and device DTMs rely on them.
TEST(KeptQuirks, TheDocumentsKeepTheirOddities) {
  SqxFDT_FF_FmsErrorInfo info;
  info.m_cErrorClass = static_cast<signed char>(200);
  EXPECT_EQ(L"<fms:ErrorInfo errorClass=\"-56\" errorCode=\"0\" >\n\t \n</fms:ErrorInfo>", dmtest::ExportPart(info));

  SqxFDT_FFH1_SmStandardResponse standard;
  standard.m_eReasonCode = rcMULTIPLE_RESPONSE_WHO_HAS_PD_TAG;
  EXPECT_NE(std::wstring::npos, dmtest::ExportText(standard).find(L"reasonCode=\"mutipleResponsefromWhoHasPDTag\""));

  FFH1ScanIdentification station;
  station.m_wHardwareRevision = 1;
  station.m_wSoftwareRevision = 2;
  CComBSTR bsStation;
  ASSERT_EQ(S_OK, station.Export(&bsStation));
  EXPECT_NE(std::wstring::npos,
            Text(bsStation).find(L"<IdHardwareRevision fieldbusident:device_dd_Revision=\"1\"/>\n"
                                 L"    <IdSoftwareRevision fieldbusident:device_dd_Revision=\"2\"/>"));

  EXPECT_EQ(std::wstring(L"dtmSpecific"), GetCommunicationErrorName(8));
  EXPECT_EQ(std::wstring(L"dtmSpecific"), GetCommunicationErrorName(10));
}

TEST(KeptQuirks, AnUnknownErrorInfoKeepsTheOldValue) {
  const std::wstring list =
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" "
      L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DeviceList errorInfo=\"weird\">\n"
      L"<Device fdt:systemTag=\"D\" errorInfo=\"odd\"><BusAddressList /></Device>\n</DeviceList>\n</FDT>";
  dmtest::Parsed parsed = dmtest::ParsePlain(list);
  ASSERT_TRUE(parsed);
  FdtDtmDeviceListData data;
  data.m_dwErrorInfo = dleCANCELLED;
  ASSERT_EQ(S_OK, data.Init(parsed.spDoc));
  EXPECT_TRUE(data.m_bValidErrorInfo);
  EXPECT_EQ(dleCANCELLED, data.m_dwErrorInfo);
  ASSERT_EQ(1u, data.m_vDevices.size());
  EXPECT_TRUE(data.m_vDevices[0]->m_bValidErrorInfo);
  EXPECT_EQ(dleOK, data.m_vDevices[0]->m_dwErrorInfo);
}

}  // namespace
