// Every required part of a request: a golden request with the part taken
// away (or spoilt) is refused by ReadRequestDoc with the code the request
// record gives, and leaves no reference behind.
#include <gtest/gtest.h>

#include "datamodel_test_support.h"
#include "golden_elements.h"

namespace {

using dmtest::Narrow;
using dmtest::Text;

const wchar_t* GoldenRequest(DWORD dwKind) {
  for (const dmtest::GoldenTransaction& golden : dmtest::kRequests)
    if (golden.dwKind == dwKind) return golden.pszElement;
  ADD_FAILURE() << "no golden request " << dwKind;
  return L"";
}

struct Spoilt {
  DWORD dwKind;
  const wchar_t* pszFrom;
  const wchar_t* pszTo;
  HRESULT hrExpected;
};

const Spoilt kSpoilt[] = {
    // Every transaction needs its reference, and a non-empty one.
    {ttFMS_STATUS_REQUEST, L" fftypes:communicationReference=\"" DMTEST_COMM_REF L"\"", L"", E_FAIL},
    {ttFMS_STATUS_REQUEST, L"\"" DMTEST_COMM_REF L"\"", L"\"\"", E_UNEXPECTED},
    {ttSEQUENCE_END, L" fftypes:communicationReference=\"" DMTEST_COMM_REF L"\"", L"", E_FAIL},
    {ttSEQUENCE_START, L"\"" DMTEST_COMM_REF L"\"", L"\"\"", E_UNEXPECTED},
    {ttABORT, L"fftypes:communicationReference", L"communicationReference", E_FAIL},
    {ttSM_IDENTIFY_REQUEST, L"\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\"", L"", E_FAIL},
    // An element that is no transaction.
    {ttABORT, L"<Abort ", L"<Abortion ", E_FAIL},
    {ttFMS_IDENTIFY_REQUEST, L"fms:FmsIdentifyRequest", L"fms:FmsIdentifyReq", E_FAIL},
    // Initiate: the strictest reader.
    {ttFMS_INITIATE_REQUEST, L" connectOption=\"FBAPConnect\"", L"", E_FAIL},
    {ttFMS_INITIATE_REQUEST, L"FBAPConnect", L"fbapConnect", E_FAIL},
    {ttFMS_INITIATE_REQUEST, L"\n\tfdt:tag=\"PT-101\"", L"", E_FAIL},
    {ttFMS_INITIATE_REQUEST, L"<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" selector=\"248\" />", L"", E_FAIL},
    {ttFMS_INITIATE_REQUEST, L" selector=\"248\"", L"", E_FAIL},
    {ttFMS_INITIATE_REQUEST, L"nodeId=\"20\"", L"nodeId=\"70000\"", E_FAIL},
    {ttFMS_INITIATE_REQUEST, L"<fftypes:VfdTag  fdt:readAccess=\"1\" fdt:writeAccess=\"0\" vfdTag=\"FBAP VFD\" />", L"",
     E_FAIL},
    {ttFMS_INITIATE_REQUEST, L" vfdTag=\"FBAP VFD\"", L"", E_FAIL},
    {ttFMS_INITIATE_REQUEST, L"versionOdCalling=\"1\"", L"versionOdCalling=\"one\"", E_FAIL},
    {ttFMS_INITIATE_REQUEST, L"profileNumberCalling=\"4660\"", L"profileNumberCalling=\"-1\"", E_FAIL},
    // Variable access.
    {ttFMS_READ_REQUEST, L"<fftypes:Index   fdt:index=\"1200\" />", L"", E_FAIL},
    {ttFMS_READ_REQUEST,
     L"<fms:AccessSpecificationVar>\n\t<fftypes:Index   fdt:index=\"1200\" />\n</fms:AccessSpecificationVar>\n", L"",
     E_FAIL},
    {ttFMS_READ_REQUEST, L" fdt:index=\"1200\"", L"", E_FAIL},
    {ttFMS_READ_REQUEST, L"subIndex=\"2\"", L"subIndex=\"two\"", E_FAIL},
    {ttFMS_WRITE_REQUEST, L"<fdt:CommunicationData byteArray=\"0A0B0C\" />", L"", E_FAIL},
    {ttFMS_WRITE_REQUEST, L"fdt:readAccess=\"1\"", L"fdt:readAccess=\"maybe\"", E_FAIL},
    {ttFMS_DEFINE_VARIABLE_LIST_REQUEST, L" accessProtection=\"none\"", L"", E_FAIL},
    {ttFMS_DEFINE_VARIABLE_LIST_REQUEST, L" fftypes:listCount=\"2\"", L"", E_FAIL},
    {ttFMS_DEFINE_VARIABLE_LIST_REQUEST, L"<fms:VariableName fdt:name=\"OUT\" />", L"", E_FAIL},
    {ttFMS_DEFINE_VARIABLE_LIST_REQUEST, L"<fms:VariableName fdt:name=\"OUT\" />", L"<fms:VariableName />", E_FAIL},
    {ttFMS_DELETE_VARIABLE_LIST_REQUEST, L"<fms:VariableListName fdt:name=\"List1\" />", L"", E_FAIL},
    {ttFMS_GET_OD_REQUEST, L" allAttributes=\"1\"", L"", E_FAIL},
    {ttFMS_GET_OD_REQUEST, L" startFlag=\"0\"", L"", E_FAIL},
    {ttFMS_GET_OD_REQUEST, L"<fms:StartIndex fdt:index=\"1000\" />", L"", E_FAIL},
    {ttFMS_GET_OD_REQUEST, L"<fms:StartIndex fdt:index=\"1000\" />", L"<fms:StartIndex />", E_FAIL},
    // A part that is there but cannot be read is not taken for absent.
    {ttFMS_GET_OD_REQUEST, L"<fms:StartIndex fdt:index=\"1000\" />",
     L"<fms:StartIndex fdt:index=\"1000\" /><fms:PiName fdt:nom=\"P\" />", E_FAIL},
    {ttFMS_DEFINE_VARIABLE_LIST_REQUEST, L"<fms:VariableListName fdt:name=\"List1\" />", L"<fms:VariableListName />",
     E_FAIL},
    // Generic download.
    {ttFMS_GEN_INIT_DLOAD_SEQUENCE_REQUEST, L"<fms:DomainName fdt:name=\"Firmware\" />", L"", E_FAIL},
    {ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_REQUEST,
     L"<fms:AccessSpecificationDomain>\n\t<fms:DomainName fdt:name=\"Firmware\" />\n</fms:AccessSpecificationDomain>",
     L"", E_FAIL},
    {ttFMS_GEN_DLOAD_SEGMENT_REQUEST, L" moreFollows=\"1\"", L"", E_FAIL},
    {ttFMS_GEN_DLOAD_SEGMENT_REQUEST, L"<fdt:CommunicationData byteArray=\"DEADBEEF\" />", L"", E_FAIL},
    {ttFMS_GEN_DLOAD_SEGMENT_REQUEST, L"<fftypes:Index   fdt:index=\"300\" />", L"", E_FAIL},
    // Abort.
    {ttFMS_ABORT_REQUEST, L" abortIdentifier=\"FMSUSER\"", L"", E_FAIL},
    {ttFMS_ABORT_REQUEST, L"FMSUSER", L"fmsuser", E_FAIL},
    {ttFMS_ABORT_REQUEST, L" abortReason=\"3\"", L"", E_FAIL},
    {ttFMS_ABORT_REQUEST, L"abortReason=\"3\"", L"abortReason=\"300\"", E_FAIL},
    // System management.
    {ttSM_SET_PD_TAG_REQUEST, L" \tfdt:tag=\"FT-201\"", L"", E_FAIL},
    {ttSM_SET_PD_TAG_REQUEST, L" fftypes:nodeId=\"20\"", L"", E_FAIL},
    {ttSM_SET_PD_TAG_REQUEST, L" \tfftypes:devID=\"0011223344-ABC\"", L"", E_FAIL},
    {ttSM_SET_PD_TAG_REQUEST, L"clearPDTag=\"0\"", L"clearPDTag=\"maybe\"", E_FAIL},
    {ttSM_SET_ADDRESS_REQUEST, L" \tsmAPClockSyncInterval=\"4\"", L"", E_FAIL},
    {ttSM_SET_ADDRESS_REQUEST, L" \tsmPrimaryAPTimePublisher=\"16\"", L"", E_FAIL},
    {ttSM_CLEAR_ADDRESS_REQUEST, L" \tfftypes:devID=\"0011223344-ABC\"", L"", E_FAIL},
    {ttSM_IDENTIFY_REQUEST, L"<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"20\" selector=\"0\" />", L"", E_FAIL},
    {ttSM_IDENTIFY_REQUEST, L"linkId=\"0\" ", L"", E_FAIL},
    {ttSM_FIND_TAG_QUERY, L"<SmQueryFB fdt:tag=\"AI-1\" elementID=\"7\" />", L"", E_FAIL},
    {ttSM_FIND_TAG_QUERY, L"<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"16\" selector=\"0\" />", L"", E_FAIL},
    {ttSM_FIND_TAG_QUERY, L"fdt:tag=\"AI-1\" ", L"", E_FAIL},
    {ttSEQUENCE_BEGIN, L"sequenceTime=\"500\"", L"sequenceTime=\"-500\"", E_FAIL},
};

TEST(RequiredParts, ASpoiltRequestIsRefusedWithItsCode) {
  for (const Spoilt& spoilt : kSpoilt) {
    const std::wstring element = dmtest::Replaced(GoldenRequest(spoilt.dwKind), spoilt.pszFrom, spoilt.pszTo);
    SCOPED_TRACE(Narrow(element));
    dmtest::Parsed parsed = dmtest::ParsePlain(dmtest::Envelope(element));
    ASSERT_TRUE(parsed) << Narrow(parsed.reason);
    FFH1TransactRequestInfo request;
    CComBSTR bsCommRef;
    EXPECT_EQ(spoilt.hrExpected, request.ReadRequestDoc(CComBSTR(L"invoke"), parsed.spDoc, &bsCommRef));
    EXPECT_EQ(nullptr, bsCommRef.m_str);
  }
}

// The response readers and the parts nested in them. A row's text picks the
// first golden response of its kind that holds it (variants included).
const wchar_t* GoldenResponseHolding(DWORD dwKind, const wchar_t* pszText) {
  for (const auto* pList : {&dmtest::kResponses, &dmtest::kResponseVariants})
    for (const dmtest::GoldenTransaction& golden : *pList)
      if (golden.dwKind == dwKind && std::wstring(golden.pszElement).find(pszText) != std::wstring::npos)
        return golden.pszElement;
  ADD_FAILURE() << "no golden response " << dwKind << " holding " << Narrow(pszText);
  return L"";
}

struct SpoiltResponse {
  DWORD dwKind;
  const wchar_t* pszFrom;
  const wchar_t* pszTo;
};

const SpoiltResponse kSpoiltResponses[] = {
    // The reference of every response.
    {ttFMS_IDENTIFY_RESPONSE, L" fftypes:communicationReference=\"" DMTEST_COMM_REF L"\"", L""},
    {ttSM_STANDARD_RESPONSE, L"fftypes:communicationReference=", L"communicationReference="},
    {ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE, L"\nfftypes:communicationReference=\"" DMTEST_COMM_REF L"\"", L""},
    {ttFMS_INITIATE_RESPONSE, L"\n\t\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\"", L""},
    // Identify: vendor, model and revision.
    {ttFMS_IDENTIFY_RESPONSE, L" fdt:vendor=\"Velkor\"", L""},
    {ttFMS_IDENTIFY_RESPONSE, L"fdt:vendor=", L"vendor="},
    {ttFMS_IDENTIFY_RESPONSE, L" modelName=\"TT-300\"", L""},
    {ttFMS_IDENTIFY_RESPONSE, L" revision=\"2.1\"", L""},
    // Words outside their tables, and words missing.
    {ttSM_STANDARD_RESPONSE, L"mutipleResponsefromWhoHasPDTag", L"multipleResponsefromWhoHasPDTag"},
    {ttSM_STANDARD_RESPONSE, L"reasonCode=\"mutipleResponsefromWhoHasPDTag\"", L"reasonCode=\"\""},
    {ttSM_STANDARD_RESPONSE, L" reasonCode=\"mutipleResponsefromWhoHasPDTag\"", L""},
    {ttSM_STANDARD_RESPONSE, L"\"SmFindTagQuery\"", L"\"SmFindTag\""},
    {ttSM_STANDARD_RESPONSE, L" fftypes:smServiceID=\"SmFindTagQuery\"", L""},
    {ttFMS_STANDARD_RESPONSE, L"\"FmsWrite\"", L"\"FmsRead\""},
    {ttFMS_STANDARD_RESPONSE, L"\"FmsWrite\"", L"\"fmsWrite\""},
    {ttFMS_STANDARD_RESPONSE, L" responseType=\"FmsWrite\"", L""},
    {ttFMS_STATUS_RESPONSE, L"\"odLoadingInteracting\"", L"\"loading\""},
    {ttFMS_STATUS_RESPONSE, L" physicalStatus=\"needsCommissioning\"", L""},
    {ttFMS_ABORT_INDICATION, L"\"DLL\"", L"\"dll\""},
    {ttFMS_ABORT_INDICATION, L" locallyGenerated=\"1\"", L""},
    {ttFMS_ABORT_INDICATION, L"abortReason=\"9\"", L"abortReason=\"256\""},
    // Octet data and its element.
    {ttFMS_READ_RESPONSE, L"\n\t\t<fdt:CommunicationData byteArray=\"0A0B0C\" />", L""},
    {ttFMS_READ_RESPONSE, L" byteArray=\"0A0B0C\"", L""},
    {ttFMS_READ_RESPONSE, L"<fdt:CommunicationData ", L"<CommunicationData "},
    {ttFMS_GET_OD_RESPONSE, L"<fdt:CommunicationData byteArray=\"0102030405\" />", L""},
    {ttFMS_GET_OD_RESPONSE, L" byteArray=\"0102030405\"", L""},
    {ttFMS_GET_OD_RESPONSE, L" moreFollows=\"0\"", L""},
    {ttFMS_GET_OD_RESPONSE, L"moreFollows=\"0\"", L"moreFollows=\"maybe\""},
    {ttFMS_GET_OD_RESPONSE, L"numberOfObjectDescriptions=\"1\"", L"numberOfObjectDescriptions=\"256\""},
    {ttFMS_DEFINE_VARIABLE_LIST_RESPONSE, L"<fftypes:Index   fdt:index=\"2000\" />\n", L""},
    {ttFMS_DEFINE_VARIABLE_LIST_RESPONSE, L"fdt:index=\"2000\"", L"fdt:index=\"-1\""},
    // Optional values that are there must read.
    {ttFMS_INITIATE_RESPONSE, L"fftypes:versionOd=\"1\"", L"fftypes:versionOd=\"one\""},
    {ttFMS_INITIATE_ERROR, L"maxFmsPduSendingCalled=\"64\"", L"maxFmsPduSendingCalled=\"640\""},
    {ttFMS_GEN_TERMINATE_DLOAD_SEQUENCE_RESPONSE, L"finalResult=\"1\"", L"finalResult=\"maybe\""},
    // Errors: the common error type and its error info.
    {ttFMS_INITIATE_ERROR,
     L"<fms:CommonErrorType>\n<fms:ErrorInfo errorClass=\"0\" errorCode=\"7\" >\n\t \n</fms:ErrorInfo>\n"
     L"</fms:CommonErrorType>\n",
     L""},
    {ttFMS_INITIATE_ERROR, L"<fms:ErrorInfo errorClass=\"0\" errorCode=\"7\" >\n\t \n</fms:ErrorInfo>\n", L""},
    {ttFMS_INITIATE_ERROR, L" errorClass=\"0\"", L""},
    {ttFMS_INITIATE_ERROR, L" errorCode=\"7\"", L""},
    {ttFMS_SERVICE_ERROR, L" errorClass=\"47\"", L""},
    {ttFMS_SERVICE_ERROR, L"errorClass=\"47\"", L"errorClass=\"300\""},
    {ttFMS_SERVICE_ERROR, L"additionalCode=\"5\"", L"additionalCode=\"-5\""},
    {ttFMS_SERVICE_ERROR, L" name=\"access\"", L""},
    {ttFMS_SERVICE_ERROR, L"<fdt:EnumeratorEntry index=\"11\" name=\"objectAccessDenied\"  />\n", L""},
    {ttFMS_SERVICE_ERROR, L"<fms:ErrorInfo errorClass=\"5\" errorCode=\"2\" >\n\t \n</fms:ErrorInfo>\n", L""},
    {ttFMS_SERVICE_ERROR, L"</fms:ErrorInfo>\n<fftypes:Index   fdt:index=\"1200\" />\n", L"</fms:ErrorInfo>\n"},
    // Find-tag replies: the reply parts and what they hold.
    {ttSM_FIND_TAG_REPLY, L" fftypes:nodeId=\"20\"", L""},
    {ttSM_FIND_TAG_REPLY, L"<SmReplyFB fftypes:vfdRef=\"2\"", L"<SmReplyFB"},
    {ttSM_FIND_TAG_REPLY, L"moreVCRL=\"1\" fftypes:versionOd=\"1\"", L"moreVCRL=\"1\""},
    {ttSM_FIND_TAG_REPLY, L"moreVCRL=\"1\"", L"moreVCRL=\"yes\""},
    {ttSM_FIND_TAG_REPLY,
     L"<fftypes:IndexList listCount=\"2\">\n<fftypes:Index  fdt:readAccess=\"1\" fdt:writeAccess=\"0\" "
     L"fdt:index=\"1000\" />\n<fftypes:Index   fdt:index=\"1200\" />\n\n</fftypes:IndexList>\n",
     L""},
    {ttSM_FIND_TAG_REPLY,
     L"<fftypes:Index  fdt:readAccess=\"1\" fdt:writeAccess=\"0\" fdt:index=\"1000\" />\n<fftypes:IndexList",
     L"<fftypes:IndexList"},
    {ttSM_FIND_TAG_REPLY, L"<fftypes:IndexList listCount=\"2\">", L"<fftypes:IndexList>"},
    {ttSM_FIND_TAG_REPLY, L"<fftypes:Index   fdt:index=\"1200\" />\n\n</fftypes:IndexList>\n</SmReplyFB>",
     L"<fftypes:Index />\n\n</fftypes:IndexList>\n</SmReplyFB>"},
    {ttSM_FIND_TAG_REPLY, L"<SmReplyVFD fftypes:vfdRef=\"2\"", L"<SmReplyVFD"},
    {ttSM_FIND_TAG_REPLY, L" fftypes:versionOd=\"-3\"", L""},
    {ttSM_FIND_TAG_REPLY,
     L"<fftypes:IndexList listCount=\"3\">\n<fftypes:Index   fdt:index=\"1000\" />\n"
     L"<fftypes:Index   fdt:index=\"1200\" />\n\n</fftypes:IndexList>\n",
     L""},
    {ttSM_FIND_TAG_REPLY, L"<SmReplyPhysicalDevice fftypes:devID=\"0011223344-ABC\" />",
     L"<SmReplyPhysicalDevice />"},
    // Identify responses: every entry needs its tag and its device id.
    {ttSM_IDENTIFY_RESPONSE, L"<SmIdentifyResponseEntry fdt:tag=\"FT-201\"", L"<SmIdentifyResponseEntry"},
    {ttSM_IDENTIFY_RESPONSE, L" fftypes:devID=\"5566778899-XYZ\"", L""},
    {ttSM_IDENTIFY_RESPONSE, L"fdt:tag=\"PT-101\"", L"tag=\"PT-101\""},
};

TEST(RequiredParts, ASpoiltResponseIsRefusedByItsReader) {
  for (const SpoiltResponse& spoilt : kSpoiltResponses) {
    const std::wstring element =
        dmtest::Replaced(GoldenResponseHolding(spoilt.dwKind, spoilt.pszFrom), spoilt.pszFrom, spoilt.pszTo);
    SCOPED_TRACE(Narrow(element));
    dmtest::Parsed parsed = dmtest::ParsePlain(dmtest::Envelope(element));
    ASSERT_TRUE(parsed) << Narrow(parsed.reason);
    FFH1TransactResponseInfo response;
    response.m_dwTransactType = spoilt.dwKind;
    ASSERT_EQ(S_OK, response.InitRspStructForType());
    CComBSTR bsCommRef;
    EXPECT_FALSE(response.m_pRespStruct->Init(parsed.spDoc, &bsCommRef));
  }
}

TEST(RequiredParts, ADocumentWithoutAKnownTransactionLeavesNoRecord) {
  for (const wchar_t* pszElement :
       {L"<ConnectRequest />", L"<fms:FmsReadResponse fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />", L"<Unknown />"}) {
    dmtest::Parsed parsed = dmtest::ParsePlain(dmtest::Envelope(pszElement));
    ASSERT_TRUE(parsed);
    FFH1TransactRequestInfo request;
    EXPECT_EQ(E_FAIL, request.ParseRequest(parsed.spDoc));
    EXPECT_EQ(DWORD{ttNONE}, request.m_dwTransactType);
    EXPECT_EQ(nullptr, request.m_pReqStruct);
  }
}

TEST(RequiredParts, TheEarlierRowWinsWhenADocumentHoldsTwoTransactions) {
  const std::wstring document =
      dmtest::Envelope(std::wstring(GoldenRequest(ttSM_IDENTIFY_REQUEST)) + L"\n" + GoldenRequest(ttFMS_READ_REQUEST));
  dmtest::Parsed parsed = dmtest::ParsePlain(document);
  ASSERT_TRUE(parsed);
  FFH1TransactRequestInfo request;
  CComBSTR bsCommRef;
  ASSERT_EQ(S_OK, request.ReadRequestDoc(CComBSTR(L"invoke"), parsed.spDoc, &bsCommRef));
  EXPECT_EQ(DWORD{ttFMS_READ_REQUEST}, request.m_dwTransactType);
}

}  // namespace
