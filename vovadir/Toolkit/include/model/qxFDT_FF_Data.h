// The enumeration tables of the FF H1 communication documents and the FF
// data types (prefix fftypes) that the transactions are built from: the
// data-link address, the index, the index list, the subindex and the VFD tag.
#pragma once

#include "qxFDT_FF_Record.h"

// ---- enumerations ----

// reasonCode of the SM standard response. The misspelt name of 13 is the
// word of the schema and of every device DTM that writes it.
enum EqxFFH1_ReasonCode : DWORD {
  // Only this first value is written out and the rest count up from it, so
  // rcREMOTE_STARTING_SM_OPERATIONAL comes to 21. The table below repeats the numbers as literals:
  // an enumerator inserted in the middle would shift all later ones while their words kept the old
  // numbers. Being 0, success is also what a new SqxFDT_FFH1_SmStandardResponse states until its
  // writer sets another code.
  rcSUCCESS = 0,
  rcSERVICE_NOT_SUPPORTED,
  rcINVALID_PARAMETER,
  rcDLL_INSUFFICIENT_RESOURCES,
  rcDLL_SENDING_QUEUE_FULL,
  rcDLL_TIMEOUT_BEFORE_TRANSMISSION,
  rcDLL_REASON_UNSPECIFIED,
  rcNO_RESPONSE_SET_PD_TAG,
  rcNO_RESPONSE_WHO_HAS_PD_TAG,
  rcNO_RESPONSE_SET_ADDRESS,
  rcNO_RESPONSE_IDENTIFY,
  rcNO_RESPONSE_ENABLE_SM_OP,
  rcNO_RESPONSE_CLEAR_ADDRESS,
  rcMULTIPLE_RESPONSE_WHO_HAS_PD_TAG,
  rcNON_MATCHING_PD_TAG_WHO_HAS_PD_TAG,
  rcNON_MATCHING_PD_TAG_IDENTIFY,
  rcNON_MATCHING_DEV_ID_IDENTIFY,
  rcREMOTE_INVALID_STATE,
  rcREMOTE_PD_TAG_MATCH,
  rcREMOTE_DEV_ID_MATCH,
  rcREMOTE_SMIB_WRITE_FAILED,
  rcREMOTE_STARTING_SM_OPERATIONAL
};
// Pairs each word of the document with its number, in both directions of the exchange. The last
// entry carries 0, the same number as success, so the end of the table can be told only by the
// null name, not by the value.
inline constexpr SqxFDT_FF_EnumEntry xml_FFH1_ReasonCode[] = {{L"success", 0},
                                                              {L"serviceNotSupported", 1},
                                                              {L"invalidParameter", 2},
                                                              {L"errorDLLInsufficientResources", 3},
                                                              {L"errorDLLSendingQueueFull", 4},
                                                              {L"errorDLLErrorTimeOutBeforeTransmission", 5},
                                                              {L"errorDLLReasonUnspecified", 6},
                                                              {L"deviceFailedRespondSetPDTag", 7},
                                                              {L"deviceFailedRespondWhoHasPDTag", 8},
                                                              {L"deviceFailedRespondSetAddress", 9},
                                                              {L"deviceFailedRespondIdentify", 10},
                                                              {L"deviceFailedRespondEnableSMOp", 11},
                                                              {L"deviceFailedRespondClearAddress", 12},
                                                              {L"mutipleResponsefromWhoHasPDTag", 13},
                                                              {L"nonMatchingPDTagfromWhoHasPDTag", 14},
                                                              {L"nonMatchingPDTagfromIdentify", 15},
                                                              {L"nonMatchingdevIDfromIdentify", 16},
                                                              {L"remoteErrorInvalidState", 17},
                                                              {L"remoteErrorPDTagMatch", 18},
                                                              {L"remoteErrordevIDMatch", 19},
                                                              {L"remoteErrorSMIBWriteFailed", 20},
                                                              {L"remoteErrorStartingSMOperational", 21},
                                                              {nullptr, 0}};

// fftypes:smServiceID of the SM standard response.
enum EqxFF_SmServiceID : DWORD {
  // These numbers are separate from EqxFFH1_TransactType and cannot be had from it by subtraction.
  // Set PD tag is 0 here and 29 there, and identify is 3 against 32, but the find tag query is 4
  // against 34: 34 - 29 gives 5, which is smsCLEAR_ASSIGNMENT_INFO.
  smsSET_PD_TAG = 0,
  smsSET_ADDRESS,
  smsCLEAR_ADDRESS,
  smsIDENTIFY,
  smsFIND_TAG_QUERY,
  smsCLEAR_ASSIGNMENT_INFO,
  smsSET_ASSIGNMENT_INFO
};
// The literals must follow the enumerators above by hand; nothing ties the two at compile time.
inline constexpr SqxFDT_FF_EnumEntry xml_FF_SmServiceID[] = {
    {L"SmSetPDTag", 0},     {L"SmSetAddress", 1},          {L"SmClearAddress", 2},      {L"SmIdentify", 3},
    {L"SmFindTagQuery", 4}, {L"SmClearAssignmentInfo", 5}, {L"SmSetAssignmentInfo", 6}, {nullptr, 0}};

// connectOption of fms:FmsInitiateRequest.
enum EqxFms_ConnectOption : DWORD { coVCR_SELECTOR = 0, coNMA_ACCESS, coFBAP_CONNECT };
inline constexpr SqxFDT_FF_EnumEntry xml_Fms_ConnectOption[] = {
    {L"VCRSelector", 0}, {L"NMAAccess", 1}, {L"FBAPConnect", 2}, {nullptr, 0}};

// logicalStatus of fms:FmsStatusResponse.
enum EqxFms_LogicalStatus : DWORD {
  // Logical and physical status each have their own numbering from 0, so a bare number means
  // nothing without its table: 2 is odLoadingNonInteracting here and inoperable in
  // xml_Fms_PhysicalStatus.
  lsSTATE_CHANGES_ALLOWED = 0,
  lsLIMITED_SERVICES_PERMITTED,
  lsOD_LOADING_NON_INTERACTING,
  lsOD_LOADING_INTERACTING
};
inline constexpr SqxFDT_FF_EnumEntry xml_Fms_LogicalStatus[] = {{L"stateChangesAllowed", 0},
                                                                {L"limitedServicesPermitted", 1},
                                                                {L"odLoadingNonInteracting", 2},
                                                                {L"odLoadingInteracting", 3},
                                                                {nullptr, 0}};

// physicalStatus of fms:FmsStatusResponse.
enum EqxFms_PhysicalStatus : DWORD { psOPERATIONAL = 0, psPARTIALLY_OPERATIONAL, psINOPERABLE, psNEEDS_COMMISSIONING };
inline constexpr SqxFDT_FF_EnumEntry xml_Fms_PhysicalStatus[] = {
    {L"operational", 0}, {L"partiallyOperational", 1}, {L"inoperable", 2}, {L"needsCommissioning", 3}, {nullptr, 0}};

// responseType of fms:FmsStandardResponse.
enum EqxFms_ResponseType : DWORD {
  // The five services listed are those whose requests have no response record of their own in
  // SqxFDT_FFH1_ResponseTable. They share the standard response, and this value tells which of
  // them it answers; a read, by contrast, is answered by ttFMS_READ_RESPONSE.
  rtFMS_WRITE = 0,
  rtFMS_DELETE_VARIABLE_LIST,
  rtFMS_GENERIC_INITIATE_DOWNLOAD_SEQUENCE,
  rtFMS_GENERIC_DOWNLOAD_SEGMENT,
  rtFMS_ABORT
};
inline constexpr SqxFDT_FF_EnumEntry xml_Fms_ResponseType[] = {{L"FmsWrite", 0},
                                                               {L"FmsDeleteVariableList", 1},
                                                               {L"FmsGenericInitiateDownloadSequence", 2},
                                                               {L"FmsGenericDownloadSegment", 3},
                                                               {L"FmsAbort", 4},
                                                               {nullptr, 0}};

// abortIdentifier of fms:FmsAbortRequest and fms:FmsAbortIndication.
enum EqxFms_AbortIdentifier : DWORD { aiFMSUSER = 0, aiFMS, aiFAS, aiDLL };
inline constexpr SqxFDT_FF_EnumEntry xml_Fms_AbortIdentifier[] = {
    {L"FMSUSER", 0}, {L"FMS", 1}, {L"FAS", 2}, {L"DLL", 3}, {nullptr, 0}};

// ---- FF data types ----

// fftypes:DataLinkAddress: link, node and selector of a station's VFD. The
// element must be there: its absence is written to the trace log.
struct SqxFDT_FF_DataLinkAddress : public SqxFDT_FF_PartT<SqxFDT_FF_DataLinkAddress> {
  // None of the three parts has a validity flag, so a 0 held here does not show whether the
  // document gave 0 or the record was never filled.
  WORD m_wLinkId = 0;
  WORD m_wNodeId = 0;
  WORD m_wSelector = 0;

  // The table has to stand after the members: its initializer is compiled where it appears, and
  // &Self::m_wLinkId can name only a member already declared. The attributes carry no prefix
  // because they belong to the fftypes element itself; on elements of the default namespace, such
  // as SmSetAddressRequest, the node id is written fftypes:nodeId.
  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fftypes:DataLinkAddress", ffREQUIRED), Attr<&Self::m_wLinkId>(L" ", L"linkId"),
      Attr<&Self::m_wNodeId>(L" ", L"nodeId"), Attr<&Self::m_wSelector>(L" ", L"selector"), End(L" />")};
};

// fftypes:Index: an object index with optional read and write access.
struct SqxFDT_FF_Index : public SqxFDT_FF_PartT<SqxFDT_FF_Index> {
  // Tells whether the document holds the attribute. Test it before using m_bReadAccess, whose
  // initial true would otherwise pass for a statement of the document.
  bool m_bValidReadAccess = false;
  bool m_bReadAccess = true;
  bool m_bValidWriteAccess = false;
  bool m_bWriteAccess = true;
  DWORD m_dwIndex = 0;

  // The space between the two access attributes is the last text of the first Opt, since the
  // second starts with none. Changing one of these strings means checking its neighbours, or two
  // attributes could run together and the XML would be malformed.
  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fftypes:Index"), Text(L"  "),
      Opt<&Self::m_bValidReadAccess, &Self::m_bReadAccess>(L"", L"fdt:readAccess", L" ", fpALWAYS),
      Opt<&Self::m_bValidWriteAccess, &Self::m_bWriteAccess>(L"", L"fdt:writeAccess", L"", fpALWAYS),
      Attr<&Self::m_dwIndex>(L" ", L"fdt:index"), End(L" />")};
};

// fftypes:IndexList: the indexes held and the count the document states;
// the two may differ, which is traced and accepted. Written whole, never
// without an index.
struct SqxFDT_FF_IndexList : public SqxFDT_FF_PartT<SqxFDT_FF_IndexList> {
  // Number of entries in m_vIndexList; code that appends an index has to raise it too.
  DWORD m_dwVectorCount = 0;
  // The number bound to the listCount attribute, kept apart from the entries really held. A
  // document that states listCount 3 but holds two indexes leaves 3 here and 2 in m_dwVectorCount,
  // so loops over the list must not be bounded by this member.
  DWORD m_dwListCount = 0;
  std::vector<SqxFDT_FF_Index> m_vIndexList;

  // The count is an attribute and so must come before the text that closes the start tag, with the
  // entries after it. The two flags make this list stricter than the one in
  // SqxFDT_FFH1_SmIdentifyResponse, which passes 0 and no stated count.
  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fftypes:IndexList"), Attr<&Self::m_dwListCount>(L" ", L"listCount"), Text(L">\n"),
      List<&Self::m_dwVectorCount, &Self::m_vIndexList, &Self::m_dwListCount>(L"\n", ffALL_ENTRIES | ffSOME_ENTRY),
      EndTag(L"\n")};
};

// fftypes:SubIndex.
struct SqxFDT_FF_SubIndex : public SqxFDT_FF_PartT<SqxFDT_FF_SubIndex> {
  DWORD m_dwSubIndex = 0;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"fftypes:SubIndex"),
                                                Attr<&Self::m_dwSubIndex>(L" ", L"subIndex"), End(L" />")};
};

// fftypes:VfdTag: a VFD's tag with optional read and write access.
struct SqxFDT_FF_VfdTag : public SqxFDT_FF_PartT<SqxFDT_FF_VfdTag> {
  bool m_bValidReadAccess = false;
  // Starts as false, unlike the access members of SqxFDT_FF_Index, so the two types differ when
  // the flags are ignored.
  bool m_bReadAccess = false;
  bool m_bValidWriteAccess = false;
  bool m_bWriteAccess = false;
  CComBSTR m_bsVfdTag;

  // The tag has no validity flag and is written without a prefix here, while SmQueryVFD, an
  // element of the default namespace, writes it as fftypes:vfdTag.
  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fftypes:VfdTag"), Text(L"  "),
      Opt<&Self::m_bValidReadAccess, &Self::m_bReadAccess>(L"", L"fdt:readAccess", L" ", fpALWAYS),
      Opt<&Self::m_bValidWriteAccess, &Self::m_bWriteAccess>(L"", L"fdt:writeAccess", L"", fpALWAYS),
      Attr<&Self::m_bsVfdTag>(L" ", L"vfdTag"), End(L" />")};
};
