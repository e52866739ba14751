// Choices (every alternative is read, the first in declaration order is
// written, none is an error), and lists whose stated count differs from the
// entries they hold.
#include <gtest/gtest.h>

#include <memory>

#include "datamodel_test_support.h"

namespace {

using dmtest::Envelope;
using dmtest::Narrow;
using dmtest::Text;

const wchar_t kDla16[] = L"<fftypes:DataLinkAddress linkId=\"0\" nodeId=\"16\" selector=\"0\" />";

// Reads a transaction element with the record of its kind; null when Init fails.
std::unique_ptr<SqxFDT_TransactTypeFF> ReadTransaction(DWORD dwKind, const std::wstring& element) {
  dmtest::Parsed parsed = dmtest::ParsePlain(Envelope(element));
  EXPECT_TRUE(parsed) << Narrow(parsed.reason);
  if (!parsed) return nullptr;
  const SqxFDT_FFH1_TransactEntry* pEntry = FindTransactEntry(g_qxFFH1_RequestTypes, dwKind);
  if (!pEntry) pEntry = FindTransactEntry(g_qxFFH1_ResponseTypes, dwKind);
  if (!pEntry) {
    ADD_FAILURE() << "no record for transaction kind " << dwKind;
    return nullptr;
  }
  std::unique_ptr<SqxFDT_TransactTypeFF> pRecord(pEntry->Create());
  CComBSTR bsCommRef;
  if (!pRecord->Init(parsed.spDoc, &bsCommRef)) return nullptr;
  EXPECT_EQ(dmtest::kCommRef, Text(bsCommRef));
  return pRecord;
}

struct ChoiceCase {
  DWORD dwKind;
  std::wstring read;     // holding several alternatives
  std::wstring written;  // the first alternative in declaration order
};

TEST(Choices, EveryAlternativeIsReadAndTheFirstIsWritten) {
  const std::wstring query = L"<SmFindTagQuery\n\tfftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n" + std::wstring(kDla16);
  const std::wstring od =
      L"<fms:FmsGetOdRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" allAttributes=\"0\" "
      L"startFlag=\"0\"><fms:AccessSpecificationOd>\n\t";
  const std::wstring reply = L"<SmFindTagReply fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" fftypes:nodeId=\"20\">\n" +
                             std::wstring(kDla16) + L"\n" + kDla16 + L"\n";
  const std::wstring vfd =
      L"<SmReplyVFD fftypes:vfdRef=\"2\" fftypes:versionOd=\"1\">\n<fftypes:IndexList "
      L"listCount=\"1\">\n<fftypes:Index   fdt:index=\"1000\" />\n\n</fftypes:IndexList>\n</SmReplyVFD>";
  const std::wstring fb =
      L"<SmReplyFB fftypes:vfdRef=\"2\" fftypes:versionOd=\"1\">\n<fftypes:Index   fdt:index=\"9\" />\n"
      L"<fftypes:IndexList listCount=\"1\">\n<fftypes:Index   fdt:index=\"1000\" />\n\n"
      L"</fftypes:IndexList>\n</SmReplyFB>";
  const std::wstring common =
      L"<fms:CommonErrorType>\n<fms:ErrorInfo errorClass=\"1\" errorCode=\"2\" >\n\t \n"
      L"</fms:ErrorInfo>\n</fms:CommonErrorType>";
  const std::wstring odError =
      L"<fms:OdErrorType>\n<fms:ErrorInfo errorClass=\"3\" errorCode=\"4\" >\n\t \n"
      L"</fms:ErrorInfo>\n<fftypes:Index   fdt:index=\"5\" />\n</fms:OdErrorType>";
  const std::wstring serviceError = L"<fms:FmsServiceError fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n";
  const ChoiceCase cases[] = {
      {ttSM_FIND_TAG_QUERY,
       query +
           L"\n<SmQueryVFD fdt:tag=\"FT-201\" fftypes:vfdTag=\"V\" />\n<SmQueryFB fdt:tag=\"AI-1\" />\n</SmFindTagQuery>",
       query + L"\n<SmQueryVFD fdt:tag=\"FT-201\" fftypes:vfdTag=\"V\" />\n</SmFindTagQuery>"},
      {ttSM_FIND_TAG_QUERY,
       query + L"\n<SmQueryFB fdt:tag=\"AI-1\" />\n<SmQueryPhysicalDevice fdt:tag=\"FT-201\" />\n</SmFindTagQuery>",
       query + L"\n<SmQueryPhysicalDevice fdt:tag=\"FT-201\" />\n</SmFindTagQuery>"},
      {ttFMS_GET_OD_REQUEST,
       od + L"<fms:VariableName fdt:name=\"OUT\" /><fftypes:Index   fdt:index=\"7\" />\n</fms:AccessSpecificationOd>"
            L"</fms:FmsGetOdRequest>",
       od + L"<fftypes:Index   fdt:index=\"7\" />\n</fms:AccessSpecificationOd></fms:FmsGetOdRequest>"},
      {ttFMS_GET_OD_REQUEST,
       od + L"<fms:StartIndex fdt:index=\"1\" /><fms:PiName fdt:name=\"P\" />\n</fms:AccessSpecificationOd>"
            L"</fms:FmsGetOdRequest>",
       od + L"<fms:PiName fdt:name=\"P\" />\n</fms:AccessSpecificationOd></fms:FmsGetOdRequest>"},
      {ttFMS_GEN_INIT_DLOAD_SEQUENCE_REQUEST,
       L"<fms:FmsGenericInitiateDownloadSequenceRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">"
       L"<fms:AccessSpecificationDomain><fms:DomainName fdt:name=\"D\" /><fftypes:Index fdt:index=\"3\" />"
       L"</fms:AccessSpecificationDomain></fms:FmsGenericInitiateDownloadSequenceRequest>",
       L"<fms:FmsGenericInitiateDownloadSequenceRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">"
       L"<fms:AccessSpecificationDomain>\n\t<fftypes:Index   fdt:index=\"3\" />\n</fms:AccessSpecificationDomain>"
       L"</fms:FmsGenericInitiateDownloadSequenceRequest>"},
      {ttFMS_DELETE_VARIABLE_LIST_REQUEST,
       L"<fms:FmsDeleteVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\"><fms:AccessSpecificationVL>"
       L"<fms:VariableListName fdt:name=\"L\" /><fftypes:Index fdt:index=\"8\" /></fms:AccessSpecificationVL>"
       L"</fms:FmsDeleteVariableListRequest>",
       L"<fms:FmsDeleteVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\"><fms:AccessSpecificationVL>\n\t"
       L"<fftypes:Index   fdt:index=\"8\" />\n</fms:AccessSpecificationVL></fms:FmsDeleteVariableListRequest>"},
      {ttFMS_DEFINE_VARIABLE_LIST_REQUEST,
       L"<fms:FmsDefineVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" accessProtection=\"a\" "
       L"fftypes:listCount=\"1\"><fms:VariableListItem><fms:VariableName fdt:name=\"N\" /><fftypes:Index fdt:index=\"4\" />"
       L"</fms:VariableListItem></fms:FmsDefineVariableListRequest>",
       L"<fms:FmsDefineVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" accessProtection=\"a\"   "
       L"fftypes:listCount=\"1\"> <fms:VariableListItem>\n\t<fftypes:Index   fdt:index=\"4\" />\n</fms:VariableListItem> "
       L"</fms:FmsDefineVariableListRequest>"},
      {ttSM_FIND_TAG_REPLY, reply + fb + L"\n" + vfd + L"\n</SmFindTagReply>", reply + vfd + L"\n</SmFindTagReply>"},
      {ttFMS_SERVICE_ERROR, serviceError + odError + L"\n" + common + L"\n</fms:FmsServiceError>\n",
       serviceError + common + L"\n</fms:FmsServiceError>\n"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(Narrow(c.read));
    std::unique_ptr<SqxFDT_TransactTypeFF> pRecord = ReadTransaction(c.dwKind, c.read);
    ASSERT_NE(nullptr, pRecord);
    EXPECT_EQ(c.written, dmtest::ExportText(*pRecord));
    // The alternatives read cross a packing too, and the first still wins.
    std::unique_ptr<SqxFDT_TransactTypeFF> pCopy(
        FindTransactEntry(g_qxFFH1_RequestTypes, c.dwKind)
            ? FindTransactEntry(g_qxFFH1_RequestTypes, c.dwKind)->Create()
            : FindTransactEntry(g_qxFFH1_ResponseTypes, c.dwKind)->Create());
    ASSERT_TRUE(dmtest::PackInto(*pRecord, *pCopy));
    EXPECT_EQ(c.written, dmtest::ExportText(*pCopy));
  }
}

TEST(Choices, BothFlagsAreSetWhenADocumentHoldsBoth) {
  std::unique_ptr<SqxFDT_TransactTypeFF> pRecord = ReadTransaction(
      ttSM_FIND_TAG_QUERY,
      L"<SmFindTagQuery fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">" + std::wstring(kDla16) +
          L"<SmQueryVFD fdt:tag=\"T\" fftypes:vfdTag=\"V\" /><SmQueryFB fdt:tag=\"B\" /></SmFindTagQuery>");
  ASSERT_NE(nullptr, pRecord);
  auto& query = static_cast<SqxFDT_FFH1_SmFindTagQuery&>(*pRecord);
  EXPECT_FALSE(query.m_bValidSmQueryPhysicalDevice);
  EXPECT_TRUE(query.m_bValidSmQueryVFD);
  EXPECT_TRUE(query.m_bValidSmQueryFB);
}

TEST(Choices, NoAlternativeFailsTheReaderAndTheWriter) {
  const std::wstring reply = L"<SmFindTagReply fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" fftypes:nodeId=\"20\">\n" +
                             std::wstring(kDla16) + L"\n" + kDla16 + L"\n";
  const struct {
    DWORD dwKind;
    std::wstring element;
  } cases[] = {
      {ttSM_FIND_TAG_REPLY, reply + L"</SmFindTagReply>"},
      {ttSM_FIND_TAG_QUERY,
       L"<SmFindTagQuery fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">" + std::wstring(kDla16) + L"</SmFindTagQuery>"},
      {ttFMS_SERVICE_ERROR, L"<fms:FmsServiceError fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" />"},
      {ttFMS_DELETE_VARIABLE_LIST_REQUEST,
       L"<fms:FmsDeleteVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\"><fms:AccessSpecificationVL>"
       L"</fms:AccessSpecificationVL></fms:FmsDeleteVariableListRequest>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.element));
    EXPECT_EQ(nullptr, ReadTransaction(c.dwKind, c.element));
  }
  // Records made with no alternative set cannot be written.
  SqxFDT_FFH1_SmFindTagReply emptyReply;
  SqxFDT_FFH1_SmFindTagQuery emptyQuery;
  SqxFDT_FF_FmsServiceError emptyError;
  SqxFDT_FF_FmsGetOdRequest emptyGetOd;
  SqxFDT_FF_FmsVariableListItem emptyItem;
  CComBSTR bsOut;
  EXPECT_FALSE(emptyReply.Export(CComBSTR(dmtest::kCommRef), &bsOut));
  EXPECT_FALSE(emptyQuery.Export(CComBSTR(dmtest::kCommRef), &bsOut));
  EXPECT_FALSE(emptyError.Export(CComBSTR(dmtest::kCommRef), &bsOut));
  EXPECT_FALSE(emptyGetOd.Export(CComBSTR(dmtest::kCommRef), &bsOut));
  EXPECT_FALSE(emptyItem.Export(&bsOut));
  EXPECT_EQ(nullptr, bsOut.m_str);
}

TEST(Counts, AnIndexListKeepsTheCountItStates) {
  std::unique_ptr<SqxFDT_TransactTypeFF> pRecord = ReadTransaction(
      ttSM_FIND_TAG_REPLY,
      L"<SmFindTagReply fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" fftypes:nodeId=\"20\">" + std::wstring(kDla16) +
          kDla16 +
          L"<SmReplyVFD fftypes:vfdRef=\"2\" fftypes:versionOd=\"1\"><fftypes:IndexList listCount=\"3\">"
          L"<fftypes:Index fdt:index=\"1\" /><fftypes:Index fdt:index=\"2\" /></fftypes:IndexList></SmReplyVFD>"
          L"</SmFindTagReply>");
  ASSERT_NE(nullptr, pRecord);
  SqxFDT_FFH1_SmFindTagReply copy;
  ASSERT_TRUE(dmtest::PackInto(static_cast<SqxFDT_FFH1_SmFindTagReply&>(*pRecord), copy));
  const SqxFDT_FF_IndexList& list = copy.m_sSmReplyVFD.m_sIndexList;
  EXPECT_EQ(3u, list.m_dwListCount);
  EXPECT_EQ(2u, list.m_dwVectorCount);
  ASSERT_EQ(2u, list.m_vIndexList.size());
  EXPECT_EQ(2u, list.m_vIndexList[1].m_dwIndex);
  // An empty list has nothing to write.
  SqxFDT_FF_IndexList empty;
  CComBSTR bsOut;
  EXPECT_FALSE(empty.Export(&bsOut));
}

TEST(Counts, AVariableListIsWrittenWithItsStatedCountAndEveryItem) {
  const std::wstring item = L"<fms:VariableListItem>\n\t<fftypes:Index   fdt:index=\"1\" />\n</fms:VariableListItem>";
  const std::wstring head =
      L"<fms:FmsDefineVariableListRequest fftypes:communicationReference=\"" DMTEST_COMM_REF L"\" "
      L"accessProtection=\"a\"   fftypes:listCount=\"2\"> ";
  const std::wstring element = head + item + item + item + L" </fms:FmsDefineVariableListRequest>";
  std::unique_ptr<SqxFDT_TransactTypeFF> pRecord = ReadTransaction(ttFMS_DEFINE_VARIABLE_LIST_REQUEST, element);
  ASSERT_NE(nullptr, pRecord);
  auto& request = static_cast<SqxFDT_FF_FmsDefineVariableListRequest&>(*pRecord);
  EXPECT_EQ(2u, request.m_dwListCount);
  EXPECT_EQ(3u, request.m_dwVectorCount);
  EXPECT_EQ(element, dmtest::ExportText(request));
  SqxFDT_FF_FmsDefineVariableListRequest copy;
  ASSERT_TRUE(dmtest::PackInto(request, copy));
  EXPECT_EQ(element, dmtest::ExportText(copy));

  // Without items it reads, but cannot be written.
  std::unique_ptr<SqxFDT_TransactTypeFF> pEmpty =
      ReadTransaction(ttFMS_DEFINE_VARIABLE_LIST_REQUEST, head + L"</fms:FmsDefineVariableListRequest>");
  ASSERT_NE(nullptr, pEmpty);
  EXPECT_EQ(0u, static_cast<SqxFDT_FF_FmsDefineVariableListRequest&>(*pEmpty).m_dwVectorCount);
  CComBSTR bsOut;
  EXPECT_FALSE(pEmpty->Export(CComBSTR(dmtest::kCommRef), &bsOut));
}

TEST(Counts, AnIdentifyResponseWritesTheEntriesItCounts) {
  SqxFDT_FFH1_SmIdentifyResponse response;
  response.m_vRespEntries.resize(2);
  response.m_vRespEntries[0].m_bsTag = L"A";
  response.m_vRespEntries[0].m_bsDevID = L"1";
  response.m_vRespEntries[1].m_bsTag = L"B";
  response.m_vRespEntries[1].m_bsDevID = L"2";
  const std::wstring head = L"<SmIdentifyResponse fftypes:communicationReference=\"" DMTEST_COMM_REF L"\">\n";
  const std::wstring a = L"<SmIdentifyResponseEntry fdt:tag=\"A\" fftypes:devID=\"1\" />\n";
  const std::wstring b = L"<SmIdentifyResponseEntry fdt:tag=\"B\" fftypes:devID=\"2\" />\n";
  const struct {
    DWORD dwCount;
    std::wstring written;
  } cases[] = {{0, head + L"</SmIdentifyResponse>"},
               {1, head + a + L"</SmIdentifyResponse>"},
               {2, head + a + b + L"</SmIdentifyResponse>"},
               {7, head + a + b + L"</SmIdentifyResponse>"}};  // never beyond the entries held
  for (const auto& c : cases) {
    response.m_dwEntryCount = c.dwCount;
    EXPECT_EQ(c.written, dmtest::ExportText(response)) << c.dwCount;
  }
  // Packing carries the entries held, and the count follows them.
  response.m_dwEntryCount = 1;
  SqxFDT_FFH1_SmIdentifyResponse copy;
  ASSERT_TRUE(dmtest::PackInto(response, copy));
  EXPECT_EQ(2u, copy.m_dwEntryCount);
  EXPECT_EQ(head + a + b + L"</SmIdentifyResponse>", dmtest::ExportText(copy));
}

TEST(Counts, AnErrorDescriptionNeedsExactlyTwoEntries) {
  const std::wstring entry = L"<fdt:EnumeratorEntry index=\"1\" name=\"n\" />";
  for (int nEntries = 0; nEntries <= 3; ++nEntries) {
    std::wstring body;
    for (int i = 0; i < nEntries; ++i) body += entry;
    dmtest::Parsed parsed = dmtest::ParsePlain(Envelope(L"<fms:ErrorDescription>" + body + L"</fms:ErrorDescription>"));
    ASSERT_TRUE(parsed);
    CComPtr<IXMLDOMElement> spRoot;
    parsed.spDoc->get_documentElement(&spRoot);
    SqxFDT_FF_FmsErrorDescription description;
    EXPECT_EQ(2 == nEntries, description.Init(spRoot)) << nEntries;
  }
}

}  // namespace
