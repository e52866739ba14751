// Golden FF H1 transaction documents: each is a valid document of our
// schemas whose element stands exactly as its record writes it. Requests are
// read through the request record, responses through their own records;
// both cross a pack and unpack and are written back to the same text.
#include <gtest/gtest.h>

#include <vector>

#include "datamodel_test_support.h"
#include "golden_elements.h"

namespace {

using dmtest::Envelope;
using dmtest::GoldenTransaction;
using dmtest::kCommRef;
using dmtest::kRequests;
using dmtest::kResponses;
using dmtest::Narrow;
using dmtest::Text;

TEST(GoldenRequests, OneDocumentPerTransactionKindInProbeOrder) {
  ASSERT_EQ(std::size(g_qxFFH1_RequestTypes), kRequests.size());
  for (size_t i = 0; i < kRequests.size(); ++i) EXPECT_EQ(g_qxFFH1_RequestTypes[i].dwTransactType, kRequests[i].dwKind);
}

std::vector<GoldenTransaction> Both(const std::vector<GoldenTransaction>& a, const std::vector<GoldenTransaction>& b) {
  std::vector<GoldenTransaction> all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

TEST(GoldenRequests, ReadPackUnpackAndWriteBackTheSameElement) {
  for (const GoldenTransaction& golden : Both(kRequests, dmtest::kRequestVariants)) {
    SCOPED_TRACE(Narrow(golden.pszElement));
    const std::wstring document = Envelope(golden.pszElement);
    dmtest::Parsed parsed = dmtest::ParseValidated(document);
    ASSERT_TRUE(parsed) << Narrow(parsed.reason) << "\n" << Narrow(document);

    FFH1TransactRequestInfo request;
    CComBSTR bsCommRef;
    ASSERT_EQ(S_OK, request.ReadRequestDoc(CComBSTR(L"invoke-1"), parsed.spDoc, &bsCommRef));
    EXPECT_EQ(kCommRef, Text(bsCommRef));
    EXPECT_EQ(golden.dwKind, request.m_dwTransactType);
    EXPECT_EQ(L"invoke-1", Text(request.m_bsKey));

    FFH1TransactRequestInfo unpacked;
    ASSERT_TRUE(dmtest::PackInto(request, unpacked));
    EXPECT_EQ(golden.dwKind, unpacked.m_dwTransactType);
    EXPECT_EQ(kCommRef, Text(unpacked.m_bsCommReference));
    ASSERT_NE(nullptr, unpacked.m_pReqStruct);
    EXPECT_EQ(std::wstring(golden.pszReadBack ? golden.pszReadBack : golden.pszElement),
              dmtest::ExportText(*unpacked.m_pReqStruct));
  }
}

TEST(GoldenResponses, ReadPackUnpackAndWriteTheSameDocument) {
  for (const GoldenTransaction& golden : Both(kResponses, dmtest::kResponseVariants)) {
    SCOPED_TRACE(Narrow(golden.pszElement));
    const std::wstring document = Envelope(golden.pszElement);
    dmtest::Parsed parsed = dmtest::ParseValidated(document);
    ASSERT_TRUE(parsed) << Narrow(parsed.reason) << "\n" << Narrow(document);

    FFH1TransactResponseInfo response;
    response.m_dwTransactType = golden.dwKind;
    ASSERT_EQ(S_OK, response.InitRspStructForType());
    ASSERT_TRUE(response.m_pRespStruct->Init(parsed.spDoc, &response.m_bsCommReference));
    EXPECT_EQ(kCommRef, Text(response.m_bsCommReference));

    FFH1TransactResponseInfo unpacked;
    ASSERT_TRUE(dmtest::PackInto(response, unpacked));
    CComBSTR bsDoc;
    ASSERT_EQ(S_OK, unpacked.CreateResponseDoc(&bsDoc));
    EXPECT_EQ(document, Text(bsDoc));
  }
}

TEST(GoldenResponses, TheCommunicationErrorStandsInForAResponse) {
  FFH1TransactResponseInfo response;
  response.m_dwTransactType = ttFDT_COMMUNICATION_ERROR;
  response.m_FdtCommError.m_bsCommunicationError = L"timeout";
  response.m_FdtCommError.m_bsTag = L"TT-1";
  response.m_FdtCommError.m_bValidErrorCode = true;
  response.m_FdtCommError.m_bsErrorCode = L"00000007";
  response.m_FdtCommError.m_bValidDescriptor = true;
  response.m_FdtCommError.m_bsDescriptor = L"no answer";
  FFH1TransactResponseInfo unpacked;
  ASSERT_TRUE(dmtest::PackInto(response, unpacked));
  EXPECT_EQ(nullptr, unpacked.m_pRespStruct);
  CComBSTR bsDoc;
  ASSERT_EQ(S_OK, unpacked.CreateResponseDoc(&bsDoc));
  const std::wstring expected = Envelope(
      L"<fdt:CommunicationError communicationError=\"timeout\" tag=\"TT-1\" errorCode=\"00000007\" "
      L"descriptor=\"no answer\" />");
  EXPECT_EQ(expected, Text(bsDoc));
  EXPECT_TRUE(dmtest::ParseValidated(Text(bsDoc)));
}

TEST(GoldenConnection, ConnectRequestAndResponse) {
  FFH1ConnectRequestInfo connect;
  CComBSTR bsRequest;
  ASSERT_EQ(S_OK, connect.GetRequestDoc(&bsRequest));
  EXPECT_EQ(
      L"<?xml version=\"1.0\" ?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\">\n\t<ConnectRequest/>\n</FDT>",
      Text(bsRequest));
  EXPECT_TRUE(dmtest::ParseValidated(Text(bsRequest)));

  dmtest::Parsed parsed = dmtest::ParseValidated(
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n"
      L"    xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n    xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n"
      L"    xmlns:fms=\"x-schema:FdtFFFmsSchema.xml\">\n\t<ConnectRequest fdt:systemTag=\"DTM &amp; 7\"/>\n</FDT>\n");
  ASSERT_TRUE(parsed) << Narrow(parsed.reason);
  int connection = 0;
  auto* pConnection = reinterpret_cast<baseConnReferenceInfo*>(&connection);
  ASSERT_EQ(S_OK, connect.Init(CComBSTR(L"invoke-2"), pConnection, parsed.spDoc));
  EXPECT_EQ(L"DTM & 7", Text(connect.m_bsSystemTag));
  EXPECT_EQ(pConnection, connect.m_pConnection);

  CComBSTR bsResponse;
  ASSERT_EQ(S_OK, CreateConnectResponseDoc(CComBSTR(kCommRef), &bsResponse));
  EXPECT_EQ(
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n\t"
      L"xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t"
      L"<ConnectResponse fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />\n</FDT>\n",
      Text(bsResponse));
  EXPECT_TRUE(dmtest::ParseValidated(Text(bsResponse)));
}

TEST(GoldenConnection, DisconnectRequestAndResponse) {
  dmtest::Parsed parsed =
      dmtest::ParseValidated(Envelope(L"<DisconnectRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />"));
  ASSERT_TRUE(parsed) << Narrow(parsed.reason);
  FFH1DisconnectRequestInfo disconnect;
  CComBSTR bsCommRef;
  ASSERT_EQ(S_OK, disconnect.ReadRequestDoc(CComBSTR(L"invoke-3"), parsed.spDoc, &bsCommRef));
  EXPECT_EQ(kCommRef, Text(bsCommRef));
  EXPECT_EQ(L"invoke-3", Text(disconnect.m_bsKey));

  CComBSTR bsResponse;
  ASSERT_EQ(S_OK, CreateDisconnectResponseDoc(CComBSTR(kCommRef), &bsResponse));
  EXPECT_EQ(
      L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n\t"
      L"xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t"
      L"<DisconnectResponse fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />\n</FDT>\n",
      Text(bsResponse));
  EXPECT_TRUE(dmtest::ParseValidated(Text(bsResponse)));
}

}  // namespace
