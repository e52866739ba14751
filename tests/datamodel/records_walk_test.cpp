// Every record of the data model, filled with values that differ from its
// defaults (texts with the characters XML must escape), walks the whole
// road: pack, unpack, export (both the same), read back from the exported
// text, and export again to the same text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datamodel_test_support.h"

namespace {

using dmtest::Envelope;
using dmtest::Narrow;
using dmtest::Text;

// Texts a tag or name may hold.
const wchar_t kOdd[] = L"A\"&<>'\t\n\r B \u00FC\u20AC";
const wchar_t kOddRef[] = L"CR \"1\" & <2>";

template <class TRecord>
using Filler = std::function<void(TRecord&)>;

// A data record: read from its element under the document element.
template <class TRecord>
void WalkPart(const Filler<TRecord>& fill) {
  TRecord record;
  fill(record);
  TRecord unpacked;
  ASSERT_TRUE(dmtest::PackInto(record, unpacked));
  const std::wstring text = dmtest::ExportPart(record);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text, dmtest::ExportPart(unpacked));
  dmtest::Parsed parsed = dmtest::ParsePlain(Envelope(text));
  ASSERT_TRUE(parsed) << Narrow(parsed.reason) << "\n" << Narrow(text);
  CComPtr<IXMLDOMElement> spRoot;
  ASSERT_EQ(S_OK, parsed.spDoc->get_documentElement(&spRoot));
  TRecord read;
  ASSERT_TRUE(read.Init(spRoot)) << Narrow(text);
  EXPECT_EQ(text, dmtest::ExportPart(read));
  // Without a node or an output there is nothing to do.
  EXPECT_FALSE(read.Init(nullptr));
  EXPECT_FALSE(read.Export(nullptr));
}

// A transaction: its document is valid for a reference of the system (a
// UUID), and any reference is written so that it reads back.
template <class TRecord>
void WalkTransaction(const Filler<TRecord>& fill) {
  TRecord record;
  fill(record);
  TRecord unpacked;
  ASSERT_TRUE(dmtest::PackInto(record, unpacked));
  const std::wstring valid = dmtest::ExportText(record);
  EXPECT_TRUE(dmtest::ParseValidated(Envelope(valid))) << Narrow(valid);
  const std::wstring text = dmtest::ExportText(record, kOddRef);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text, dmtest::ExportText(unpacked, kOddRef));
  dmtest::Parsed parsed = dmtest::ParsePlain(Envelope(text));
  ASSERT_TRUE(parsed) << Narrow(parsed.reason) << "\n" << Narrow(text);
  TRecord read;
  CComBSTR bsCommRef;
  ASSERT_TRUE(read.Init(parsed.spDoc, &bsCommRef)) << Narrow(text);
  EXPECT_EQ(kOddRef, Text(bsCommRef));
  EXPECT_EQ(text, dmtest::ExportText(read, kOddRef));
  // A transaction is written only for a reference, and read only with somewhere to put it.
  CComBSTR bsOut;
  EXPECT_FALSE(read.Export(nullptr, &bsOut));
  EXPECT_FALSE(read.Export(CComBSTR(L""), &bsOut));
  EXPECT_FALSE(read.Export(CComBSTR(kOddRef), nullptr));
  EXPECT_EQ(nullptr, bsOut.m_str);
  EXPECT_FALSE(read.Init(nullptr, &bsCommRef));
  EXPECT_FALSE(read.Init(parsed.spDoc, nullptr));
}

struct Walk {
  const char* pszRecord;
  std::function<void()> walk;
};

// Small fillers shared by records that nest them.
void FillIndex(SqxFDT_FF_Index& r, DWORD dwIndex) {
  r.m_bValidReadAccess = true;
  r.m_bReadAccess = false;
  r.m_bValidWriteAccess = true;
  r.m_bWriteAccess = true;
  r.m_dwIndex = dwIndex;
}
void FillList(SqxFDT_FF_IndexList& r) {
  r.m_dwListCount = 5;
  r.m_vIndexList.resize(2);
  FillIndex(r.m_vIndexList[0], 10);
  r.m_vIndexList[1].m_dwIndex = 4294967295u;
}
void FillAddress(SqxFDT_FF_DataLinkAddress& r, WORD wNode) {
  r.m_wLinkId = 4660;
  r.m_wNodeId = wNode;
  r.m_wSelector = 65535;
}
void FillErrorInfo(SqxFDT_FF_FmsErrorInfo& r) {
  r.m_cErrorClass = 47;
  r.m_cErrorCode = 127;
  r.m_bValidAdditionalCode = true;
  r.m_wAdditionalCode = 65535;
  r.m_bValidAdditionalDescription = true;
  r.m_bsAdditionalDescription = kOdd;
  r.m_bValidErrorDescription = true;
  r.m_sErrorDescription.m_sEnumEntryErrorClass.m_dwIndex = 47;
  r.m_sErrorDescription.m_sEnumEntryErrorClass.m_bsName = kOdd;
  r.m_sErrorDescription.m_sEnumEntryErrorClass.m_bValidDescriptor = true;
  r.m_sErrorDescription.m_sEnumEntryErrorClass.m_bsDescriptor = kOdd;
  r.m_sErrorDescription.m_sEnumEntryErrorCode.m_dwIndex = 3;
  r.m_sErrorDescription.m_sEnumEntryErrorCode.m_bsName = L"code";
}

std::vector<Walk> PartWalks() {
  return {
      {"DataLinkAddress", [] { WalkPart<SqxFDT_FF_DataLinkAddress>([](auto& r) { FillAddress(r, 248); }); }},
      {"Index", [] { WalkPart<SqxFDT_FF_Index>([](auto& r) { FillIndex(r, 77); }); }},
      {"IndexList", [] { WalkPart<SqxFDT_FF_IndexList>(FillList); }},
      {"SubIndex", [] { WalkPart<SqxFDT_FF_SubIndex>([](auto& r) { r.m_dwSubIndex = 9; }); }},
      {"VfdTag",
       [] {
         WalkPart<SqxFDT_FF_VfdTag>([](auto& r) {
           r.m_bValidWriteAccess = true;
           r.m_bsVfdTag = kOdd;
         });
       }},
      {"VariableName", [] { WalkPart<SqxFDT_FF_FmsVariableName>([](auto& r) { r.m_bsName = kOdd; }); }},
      {"VariableListName", [] { WalkPart<SqxFDT_FF_FmsVariableListName>([](auto& r) { r.m_bsName = kOdd; }); }},
      {"DomainName", [] { WalkPart<SqxFDT_FF_FmsDomainName>([](auto& r) { r.m_bsName = kOdd; }); }},
      {"EventName", [] { WalkPart<SqxFDT_FF_FmsEventName>([](auto& r) { r.m_bsName = kOdd; }); }},
      {"PiName", [] { WalkPart<SqxFDT_FF_FmsPiName>([](auto& r) { r.m_bsName = kOdd; }); }},
      {"StartIndex", [] { WalkPart<SqxFDT_FF_FmsStartIndex>([](auto& r) { r.m_dwIndex = 1000; }); }},
      {"AccessSpecificationVar",
       [] { WalkPart<SqxFDT_FF_FmsAccessSpecificationVar>([](auto& r) { FillIndex(r.m_sIndex, 5); }); }},
      {"AccessSpecificationVL",
       [] {
         WalkPart<SqxFDT_FF_FmsAccessSpecificationVL>([](auto& r) {
           r.m_bValidVariableListName = true;
           r.m_sVariableListName.m_bsName = kOdd;
         });
       }},
      {"AccessSpecificationDomain",
       [] {
         WalkPart<SqxFDT_FF_FmsAccessSpecificationDomain>([](auto& r) {
           r.m_bValidIndex = true;
           FillIndex(r.m_sIndex, 6);
         });
       }},
      {"AccessSpecificationOd",
       [] {
         WalkPart<SqxFDT_FF_FmsAccessSpecificationOd>([](auto& r) {
           r.m_bValidEventName = true;
           r.m_sEventName.m_bsName = kOdd;
         });
       }},
      {"ErrorDescription",
       [] {
         WalkPart<SqxFDT_FF_FmsErrorDescription>([](auto& r) {
           r.m_sEnumEntryErrorClass.m_dwIndex = 1;
           r.m_sEnumEntryErrorClass.m_bsName = kOdd;
           r.m_sEnumEntryErrorCode.m_bValidDescriptor = true;
           r.m_sEnumEntryErrorCode.m_bsDescriptor = kOdd;
         });
       }},
      {"ErrorInfo", [] { WalkPart<SqxFDT_FF_FmsErrorInfo>(FillErrorInfo); }},
      {"CommonErrorType",
       [] { WalkPart<SqxFDT_FF_FmsCommonErrorType>([](auto& r) { FillErrorInfo(r.m_sErrorInfo); }); }},
      {"OdErrorType",
       [] {
         WalkPart<SqxFDT_FF_FmsOdErrorType>([](auto& r) {
           FillErrorInfo(r.m_sErrorInfo);
           FillIndex(r.m_sIndex, 33);
         });
       }},
      {"VariableListItem",
       [] {
         WalkPart<SqxFDT_FF_FmsVariableListItem>([](auto& r) {
           r.m_bValidVariableName = true;
           r.m_sVariableName.m_bsName = kOdd;
         });
       }},
      {"SmIdentifyResponseEntry",
       [] {
         WalkPart<SqxFDT_FFH1_SmIdentifyResponseEntry>([](auto& r) {
           r.m_bsTag = kOdd;
           r.m_bsDevID = kOdd;
         });
       }},
      {"SmQueryPhysicalDevice", [] { WalkPart<SqxFDT_FFH1_SmQueryPhysicalDevice>([](auto& r) { r.m_bsTag = kOdd; }); }},
      {"SmQueryVFD",
       [] {
         WalkPart<SqxFDT_FFH1_SmQueryVFD>([](auto& r) {
           r.m_bsTag = kOdd;
           r.m_bsVfdTag = kOdd;
         });
       }},
      {"SmQueryFB",
       [] {
         WalkPart<SqxFDT_FFH1_SmQueryFB>([](auto& r) {
           r.m_bsTag = kOdd;
           r.m_bValidElementID = true;
           r.m_dwElementID = 12;
         });
       }},
      {"SmReplyPhysicalDevice",
       [] { WalkPart<SqxFDT_FFH1_SmReplyPhysicalDevice>([](auto& r) { r.m_bsDevID = kOdd; }); }},
      {"SmReplyVFD",
       [] {
         WalkPart<SqxFDT_FFH1_SmReplyVFD>([](auto& r) {
           r.m_dwVfdRef = 3;
           r.m_bValidMoreVCRL = true;
           r.m_nVersionOd = -32768;
           FillList(r.m_sIndexList);
         });
       }},
      {"SmReplyFB",
       [] {
         WalkPart<SqxFDT_FFH1_SmReplyFB>([](auto& r) {
           r.m_dwVfdRef = 4;
           r.m_nVersionOd = 32767;
           FillIndex(r.m_sIndex, 8);
           FillList(r.m_sIndexList);
         });
       }},
  };
}

std::vector<Walk> RequestWalks() {
  return {
      {"FmsInitiateRequest",
       [] {
         WalkTransaction<SqxFDT_FF_FmsInitiateRequest>([](auto& r) {
           r.m_connectOption = coVCR_SELECTOR;
           r.m_bsTag = kOdd;
           r.m_bValidVersionOdCalling = true;
           r.m_nVersionOdCalling = -2;
           r.m_bValidPasswordAndAccessGroupsCalling = true;
           r.m_bsPasswordAndAccessGroupsCalling = L"a1B2";
           FillAddress(r.m_sDataLinkAddress, 20);
           r.m_sVfdTag.m_bsVfdTag = kOdd;
         });
       }},
      {"FmsReadRequest",
       [] {
         WalkTransaction<SqxFDT_FF_FmsReadRequest>([](auto& r) {
           FillIndex(r.m_sAccessSpecificationVar.m_sIndex, 1);
           r.m_bValidSubIndex = true;
           r.m_sSubIndex.m_dwSubIndex = 255;
         });
       }},
      {"FmsWriteRequest",
       [] {
         WalkTransaction<SqxFDT_FF_FmsWriteRequest>([](auto& r) {
           r.m_sAccessSpecificationVar.m_sIndex.m_dwIndex = 2;
           r.m_bsCommunicationData = L"00FF";
         });
       }},
      {"FmsAbortRequest",
       [] {
         WalkTransaction<SqxFDT_FF_FmsAbortRequest>([](auto& r) {
           r.m_eAbortIdentifier = aiDLL;
           r.m_byAbortReason = 255;
           r.m_bValidAbortDetail = true;
           r.m_bsAbortDetail = kOdd;
         });
       }},
      {"FmsStatusRequest", [] { WalkTransaction<SqxFDT_FF_FmsStatusRequest>([](auto&) {}); }},
      {"FmsIdentifyRequest", [] { WalkTransaction<SqxFDT_FF_FmsIdentifyRequest>([](auto&) {}); }},
      {"FmsDefineVariableListRequest",
       [] {
         WalkTransaction<SqxFDT_FF_FmsDefineVariableListRequest>([](auto& r) {
           r.m_bsAccessProtection = kOdd;
           r.m_bValidByteArray = true;
           r.m_bsByteArray = L"ABCD";
           r.m_dwListCount = 9;
           r.m_vVariableListItems.resize(2);
           r.m_vVariableListItems[0].m_bValidIndex = true;
           r.m_vVariableListItems[1].m_bValidVariableName = true;
           r.m_vVariableListItems[1].m_sVariableName.m_bsName = kOdd;
           r.m_dwVectorCount = 2;
           r.m_bValidVariableListName = true;
           r.m_sVariableListName.m_bsName = kOdd;
         });
       }},
      {"FmsDeleteVariableListRequest",
       [] {
         WalkTransaction<SqxFDT_FF_FmsDeleteVariableListRequest>([](auto& r) {
           r.m_sAccessSpecificationVL.m_bValidIndex = true;
           FillIndex(r.m_sAccessSpecificationVL.m_sIndex, 11);
         });
       }},
      {"FmsGetOdRequest",
       [] {
         WalkTransaction<SqxFDT_FF_FmsGetOdRequest>([](auto& r) {
           r.m_bAllAttributes = true;
           r.m_bStartFlag = true;
           r.m_sAccessSpecificationOd.m_bValidDomainName = true;
           r.m_sAccessSpecificationOd.m_sDomainName.m_bsName = kOdd;
         });
       }},
      {"FmsGenInitDloadSequenceReq",
       [] {
         WalkTransaction<SqxFDT_FF_FmsGenInitDloadSequenceReq>([](auto& r) {
           r.m_sAccessSpecificationDomain.m_bValidDomainName = true;
           r.m_sAccessSpecificationDomain.m_sDomainName.m_bsName = kOdd;
         });
       }},
      {"FmsGenDloadSegmentReq",
       [] {
         WalkTransaction<SqxFDT_FF_FmsGenDloadSegmentReq>([](auto& r) {
           r.m_bMoreFollows = true;
           r.m_sAccessSpecificationDomain.m_bValidIndex = true;
           r.m_bsCommunicationData = L"0102";
         });
       }},
      {"FmsGenTerminateDloadSequenceReq",
       [] {
         WalkTransaction<SqxFDT_FF_FmsGenTerminateDloadSequenceReq>([](auto& r) {
           r.m_sAccessSpecificationDomain.m_bValidIndex = true;
           r.m_sAccessSpecificationDomain.m_sIndex.m_dwIndex = 99;
         });
       }},
      {"SmSetPDTagRequest",
       [] {
         WalkTransaction<SqxFDT_FFH1_SmSetPDTagRequest>([](auto& r) {
           r.m_bsTag = kOdd;
           r.m_wNodeId = 65535;
           r.m_bsDevID = kOdd;
           r.m_bValidClearPDTag = true;
           r.m_bClearPDTag = true;
         });
       }},
      {"SmSetAddressRequest",
       [] {
         WalkTransaction<SqxFDT_FFH1_SmSetAddressRequest>([](auto& r) {
           r.m_bsTag = kOdd;
           r.m_wNodeId = 1;
           r.m_bySmAPClockSyncInterval = 255;
           r.m_bySmPrimaryAPTimePublisher = 1;
         });
       }},
      {"SmClearAddressRequest",
       [] {
         WalkTransaction<SqxFDT_FFH1_SmClearAddressRequest>([](auto& r) {
           r.m_bsTag = kOdd;
           r.m_bsDevID = kOdd;
         });
       }},
      {"SmIdentifyRequest",
       [] { WalkTransaction<SqxFDT_FFH1_SmIdentifyRequest>([](auto& r) { FillAddress(r.m_sDataLinkAddress, 35); }); }},
      {"SmFindTagQuery",
       [] {
         WalkTransaction<SqxFDT_FFH1_SmFindTagQuery>([](auto& r) {
           FillAddress(r.m_sDataLinkAddress, 16);
           r.m_bValidSmQueryVFD = true;
           r.m_sSmQueryVFD.m_bsTag = kOdd;
           r.m_sSmQueryVFD.m_bsVfdTag = kOdd;
         });
       }},
      {"SequenceBegin",
       [] {
         WalkTransaction<SqxFDT_FFH1_SequenceBegin>([](auto& r) {
           r.m_bValidSequenceTime = true;
           r.m_dwSequenceTime = 4294967295u;
         });
       }},
      {"SequenceEnd", [] { WalkTransaction<SqxFDT_FFH1_SequenceEnd>([](auto&) {}); }},
      {"SequenceStart", [] { WalkTransaction<SqxFDT_FFH1_SequenceStart>([](auto&) {}); }},
      {"Abort", [] { WalkTransaction<SqxFDT_FFH1_Abort>([](auto&) {}); }},
  };
}

std::vector<Walk> ResponseWalks() {
  return {
      {"FmsInitiateResponse",
       [] {
         WalkTransaction<SqxFDT_FF_FmsInitiateResponse>([](auto& r) {
           r.m_bValidProfileNumberCalled = true;
           r.m_wProfileNumberCalled = 65535;
           r.m_bValidAccessProtectionSupportedCalled = true;
           r.m_bAccessProtectionSupportedCalled = true;
         });
       }},
      {"FmsInitiateError",
       [] {
         WalkTransaction<SqxFDT_FF_FmsInitiateError>([](auto& r) {
           r.m_bValidMaxFmsPduSendingCalled = true;
           r.m_byMaxFmsPduSendingCalled = 255;
           r.m_bValidFmsFeaturesSupported = true;
           r.m_bsFmsFeaturesSupported = L"0F1e";
           FillErrorInfo(r.m_sCommonErrorType.m_sErrorInfo);
         });
       }},
      {"FmsAbortIndication",
       [] {
         WalkTransaction<SqxFDT_FF_FmsAbortIndication>([](auto& r) {
           r.m_bLocallyGenerated = true;
           r.m_eAbortIdentifier = aiFAS;
           r.m_bValidAbortDetail = true;
           r.m_bsAbortDetail = kOdd;
         });
       }},
      {"FmsStandardResponse",
       [] {
         WalkTransaction<SqxFDT_FF_FmsStandardResponse>(
             [](auto& r) { r.m_eResponseType = rtFMS_GENERIC_DOWNLOAD_SEGMENT; });
       }},
      {"FmsStatusResponse",
       [] {
         WalkTransaction<SqxFDT_FF_FmsStatusResponse>([](auto& r) {
           r.m_eLogicalStatus = lsLIMITED_SERVICES_PERMITTED;
           r.m_ePhysicalStatus = psINOPERABLE;
           r.m_bValidLocalDetail = true;
           r.m_bsLocalDetail = kOdd;
         });
       }},
      {"FmsServiceError",
       [] {
         WalkTransaction<SqxFDT_FF_FmsServiceError>([](auto& r) {
           r.m_bValidOdErrorType = true;
           FillErrorInfo(r.m_sOdErrorType.m_sErrorInfo);
           FillIndex(r.m_sOdErrorType.m_sIndex, 1200);
         });
       }},
      {"FmsIdentifyResponse",
       [] {
         WalkTransaction<SqxFDT_FF_FmsIdentifyResponse>([](auto& r) {
           r.m_bsVendor = kOdd;
           r.m_bsModelName = kOdd;
           r.m_bsRevision = kOdd;
         });
       }},
      {"FmsReadResponse",
       [] { WalkTransaction<SqxFDT_FF_FmsReadResponse>([](auto& r) { r.m_bsByteArray = L"0A0B"; }); }},
      {"FmsDefineVariableListResponse",
       [] { WalkTransaction<SqxFDT_FF_FmsDefineVariableListResponse>([](auto& r) { FillIndex(r.m_sIndex, 2000); }); }},
      {"FmsGetOdResponse",
       [] {
         WalkTransaction<SqxFDT_FF_FmsGetOdResponse>([](auto& r) {
           r.m_bMoreFollows = true;
           r.m_byNumberOfObjectDescriptions = 255;
           r.m_bsCommunicationData = L"FF";
         });
       }},
      {"FmsGenTerminateDloadSequenceResp",
       [] {
         WalkTransaction<SqxFDT_FF_FmsGenTerminateDloadSequenceResp>([](auto& r) { r.m_bValidFinalResult = true; });
       }},
      {"SmStandardResponse",
       [] {
         WalkTransaction<SqxFDT_FFH1_SmStandardResponse>([](auto& r) {
           r.m_eReasonCode = rcREMOTE_STARTING_SM_OPERATIONAL;
           r.m_eSmServiceID = smsSET_ASSIGNMENT_INFO;
         });
       }},
      {"SmIdentifyResponse",
       [] {
         WalkTransaction<SqxFDT_FFH1_SmIdentifyResponse>([](auto& r) {
           r.m_vRespEntries.resize(3);
           r.m_vRespEntries[1].m_bsTag = kOdd;
           r.m_vRespEntries[2].m_bsDevID = kOdd;
           r.m_dwEntryCount = 3;
         });
       }},
      {"SmFindTagReply",
       [] {
         WalkTransaction<SqxFDT_FFH1_SmFindTagReply>([](auto& r) {
           FillAddress(r.m_sDestAddr, 20);
           FillAddress(r.m_sSrcAddr, 16);
           r.m_wNodeId = 20;
           r.m_bValidSmReplyFB = true;
           FillIndex(r.m_sSmReplyFB.m_sIndex, 7);
           FillList(r.m_sSmReplyFB.m_sIndexList);
         });
       }},
  };
}

void RunWalks(const std::vector<Walk>& walks) {
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.pszRecord);
    w.walk();
  }
}

TEST(RecordsWalk, EveryPartRecord) { RunWalks(PartWalks()); }
TEST(RecordsWalk, EveryRequestRecord) { RunWalks(RequestWalks()); }
TEST(RecordsWalk, EveryResponseRecord) { RunWalks(ResponseWalks()); }

TEST(RecordsWalk, TheFdtRecordsWithoutADocumentOfTheirOwn) {
  FDT::SqxFDT_FDT_CommunicationError error;
  error.m_bsCommunicationError = L"busy";
  error.m_bsTag = kOdd;
  error.m_bValidDescriptor = true;
  error.m_bsDescriptor = kOdd;
  FDT::SqxFDT_FDT_CommunicationError errorCopy;
  ASSERT_TRUE(dmtest::PackInto(error, errorCopy));
  CComBSTR bsError, bsCopy;
  ASSERT_EQ(S_OK, error.Export(&bsError));
  ASSERT_EQ(S_OK, errorCopy.Export(&bsCopy));
  EXPECT_EQ(Text(bsError), Text(bsCopy));
  dmtest::Parsed parsed = dmtest::ParseValidated(Envelope(Text(bsError)));
  ASSERT_TRUE(parsed) << Narrow(parsed.reason);
  CComPtr<IXMLDOMNode> spTag;
  ASSERT_EQ(S_OK, parsed.spDoc->selectSingleNode(CComBSTR(L"FDT/fdt:CommunicationError/@tag"), &spTag));
  CComBSTR bsTag;
  spTag->get_text(&bsTag);
  EXPECT_EQ(kOdd, Text(bsTag));

  SProgressEvent progress;
  progress.m_bsText = kOdd;
  progress.m_nPercent = -1;
  progress.m_bRunning = true;
  SProgressEvent progressCopy;
  ASSERT_TRUE(dmtest::PackInto(progress, progressCopy));
  EXPECT_EQ(kOdd, Text(progressCopy.m_bsText));
  EXPECT_EQ(-1, progressCopy.m_nPercent);
  EXPECT_TRUE(progressCopy.m_bRunning);
}

}  // namespace
