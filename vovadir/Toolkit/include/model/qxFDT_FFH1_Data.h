// System-management (SM) services of an FF H1 link, the sequence brackets
// and the abort: the transactions and their query and reply parts, all in
// the default namespace of the FF H1 communication documents.
#pragma once

#include "qxFDT_FF_Data.h"

// ---- query and reply parts ----

// SmIdentifyResponseEntry: one station's PD tag and device id.
struct SqxFDT_FFH1_SmIdentifyResponseEntry : public SqxFDT_FF_PartT<SqxFDT_FFH1_SmIdentifyResponseEntry> {
  CComBSTR m_bsTag;
  CComBSTR m_bsDevID;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"SmIdentifyResponseEntry"),
                                                Attr<&Self::m_bsTag>(L" ", L"fdt:tag"),
                                                Attr<&Self::m_bsDevID>(L" ", L"fftypes:devID"), End(L" />")};
};

// SmQueryPhysicalDevice: find a station by its PD tag.
struct SqxFDT_FFH1_SmQueryPhysicalDevice : public SqxFDT_FF_PartT<SqxFDT_FFH1_SmQueryPhysicalDevice> {
  CComBSTR m_bsTag;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"SmQueryPhysicalDevice"),
                                                Attr<&Self::m_bsTag>(L" ", L"fdt:tag"), End(L" />")};
};

// SmQueryVFD: find a VFD by the station's PD tag and the VFD's tag.
struct SqxFDT_FFH1_SmQueryVFD : public SqxFDT_FF_PartT<SqxFDT_FFH1_SmQueryVFD> {
  CComBSTR m_bsTag;
  CComBSTR m_bsVfdTag;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"SmQueryVFD"), Attr<&Self::m_bsTag>(L" ", L"fdt:tag"),
                                                Attr<&Self::m_bsVfdTag>(L" ", L"fftypes:vfdTag"), End(L" />")};
};

// SmQueryFB: find a function block by its tag, optionally one element of it.
struct SqxFDT_FFH1_SmQueryFB : public SqxFDT_FF_PartT<SqxFDT_FFH1_SmQueryFB> {
  CComBSTR m_bsTag;
  bool m_bValidElementID = false;
  DWORD m_dwElementID = 0;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"SmQueryFB"), Attr<&Self::m_bsTag>(L" ", L"fdt:tag"), Text(L" "),
      Opt<&Self::m_bValidElementID, &Self::m_dwElementID>(L"", L"elementID", L" ", fpALWAYS), End(L"/>")};
};

// SmReplyPhysicalDevice: the device id of the station found.
struct SqxFDT_FFH1_SmReplyPhysicalDevice : public SqxFDT_FF_PartT<SqxFDT_FFH1_SmReplyPhysicalDevice> {
  CComBSTR m_bsDevID;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"SmReplyPhysicalDevice"),
                                                Attr<&Self::m_bsDevID>(L" ", L"fftypes:devID"), End(L" />")};
};

// SmReplyVFD and SmReplyFB: the VFD found, with its object-dictionary
// version and index list; SmReplyFB adds the index of the block.
struct SqxFDT_FFH1_SmReplyVFD : public SqxFDT_FF_PartT<SqxFDT_FFH1_SmReplyVFD> {
  DWORD m_dwVfdRef = 0;
  bool m_bValidMoreVCRL = false;
  bool m_bMoreVCRL = false;
  short m_nVersionOd = 0;
  SqxFDT_FF_IndexList m_sIndexList;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"SmReplyVFD"), Attr<&Self::m_dwVfdRef>(L" ", L"fftypes:vfdRef"),
      Opt<&Self::m_bValidMoreVCRL, &Self::m_bMoreVCRL>(L" ", L"moreVCRL", L"", fpALWAYS),
      Attr<&Self::m_nVersionOd>(L" ", L"fftypes:versionOd"), Text(L">"), Child<&Self::m_sIndexList>(L"\n"),
      EndTag(L"\n")};
};

struct SqxFDT_FFH1_SmReplyFB : public SqxFDT_FF_PartT<SqxFDT_FFH1_SmReplyFB, SqxFDT_FFH1_SmReplyVFD> {
  SqxFDT_FF_Index m_sIndex;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"SmReplyFB"), Attr<&Self::m_dwVfdRef>(L" ", L"fftypes:vfdRef"),
      Opt<&Self::m_bValidMoreVCRL, &Self::m_bMoreVCRL>(L" ", L"moreVCRL", L"", fpALWAYS),
      Attr<&Self::m_nVersionOd>(L" ", L"fftypes:versionOd"), Text(L">"), Child<&Self::m_sIndex>(L"\n"),
      Child<&Self::m_sIndexList>(L"\n"), EndTag(L"\n")};
};

// ---- SM transactions ----

// SmSetPDTagRequest (transaction 29): gives a station a PD tag, or clears it.
struct SqxFDT_FFH1_SmSetPDTagRequest : public SqxFDT_FF_TransactionT<SqxFDT_FFH1_SmSetPDTagRequest> {
  CComBSTR m_bsTag;
  WORD m_wNodeId = 0;
  CComBSTR m_bsDevID;
  bool m_bValidClearPDTag = false;
  bool m_bClearPDTag = false;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"SmSetPDTagRequest"), Ref(L"\n\t"), Attr<&Self::m_bsTag>(L" \t", L"fdt:tag"),
      Attr<&Self::m_wNodeId>(L" ", L"fftypes:nodeId"), Attr<&Self::m_bsDevID>(L" \t", L"fftypes:devID"),
      Opt<&Self::m_bValidClearPDTag, &Self::m_bClearPDTag>(L" ", L"clearPDTag", L"", fpALWAYS), End(L" />")};
};

// SmSetAddressRequest (transaction 30): gives a station a node address.
struct SqxFDT_FFH1_SmSetAddressRequest : public SqxFDT_FF_TransactionT<SqxFDT_FFH1_SmSetAddressRequest> {
  CComBSTR m_bsTag;
  WORD m_wNodeId = 0;
  BYTE m_bySmAPClockSyncInterval = 0;
  BYTE m_bySmPrimaryAPTimePublisher = 0;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"SmSetAddressRequest"), Ref(L"\n\t"), Attr<&Self::m_bsTag>(L" \t", L"fdt:tag"),
      Attr<&Self::m_wNodeId>(L" ", L"fftypes:nodeId"),
      Attr<&Self::m_bySmAPClockSyncInterval>(L" \t", L"smAPClockSyncInterval"),
      Attr<&Self::m_bySmPrimaryAPTimePublisher>(L" \t", L"smPrimaryAPTimePublisher"), End(L" />")};
};

// SmClearAddressRequest (transaction 31): takes a station's node address away.
struct SqxFDT_FFH1_SmClearAddressRequest : public SqxFDT_FF_TransactionT<SqxFDT_FFH1_SmClearAddressRequest> {
  CComBSTR m_bsTag;
  WORD m_wNodeId = 0;
  CComBSTR m_bsDevID;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"SmClearAddressRequest"), Ref(L"\n\t"), Attr<&Self::m_bsTag>(L" \t", L"fdt:tag"),
      Attr<&Self::m_wNodeId>(L" ", L"fftypes:nodeId"), Attr<&Self::m_bsDevID>(L" \t", L"fftypes:devID"), End(L" />")};
};

// SmIdentifyRequest (transaction 32): asks the station at an address who it is.
struct SqxFDT_FFH1_SmIdentifyRequest : public SqxFDT_FF_TransactionT<SqxFDT_FFH1_SmIdentifyRequest> {
  SqxFDT_FF_DataLinkAddress m_sDataLinkAddress;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"SmIdentifyRequest"), Ref(L"\n\t"), Text(L">"),
                                                Child<&Self::m_sDataLinkAddress>(L""), EndTag(L"\t")};
};

// SmIdentifyResponse (transaction 33): the stations that answered. The
// count always equals the entries held; a writer that appends an entry
// increments it.
struct SqxFDT_FFH1_SmIdentifyResponse : public SqxFDT_FF_TransactionT<SqxFDT_FFH1_SmIdentifyResponse> {
  DWORD m_dwEntryCount = 0;
  std::vector<SqxFDT_FFH1_SmIdentifyResponseEntry> m_vRespEntries;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"SmIdentifyResponse"), Ref(L" "), Text(L">\n"),
                                                List<&Self::m_dwEntryCount, &Self::m_vRespEntries>(L"\n", 0),
                                                EndTag(L"")};
};

// SmFindTagQuery (transaction 34): looks for a device, a VFD or a block by tag.
struct SqxFDT_FFH1_SmFindTagQuery : public SqxFDT_FF_TransactionT<SqxFDT_FFH1_SmFindTagQuery> {
  SqxFDT_FF_DataLinkAddress m_sDataLinkAddress;
  bool m_bValidSmQueryPhysicalDevice = false;
  SqxFDT_FFH1_SmQueryPhysicalDevice m_sSmQueryPhysicalDevice;
  bool m_bValidSmQueryVFD = false;
  SqxFDT_FFH1_SmQueryVFD m_sSmQueryVFD;
  bool m_bValidSmQueryFB = false;
  SqxFDT_FFH1_SmQueryFB m_sSmQueryFB;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"SmFindTagQuery"), Ref(L"\n\t"), Text(L">"), Child<&Self::m_sDataLinkAddress>(L"\n"), Text(L"\n"),
      Alt<&Self::m_bValidSmQueryPhysicalDevice, &Self::m_sSmQueryPhysicalDevice>(),
      Alt<&Self::m_bValidSmQueryVFD, &Self::m_sSmQueryVFD>(), Alt<&Self::m_bValidSmQueryFB, &Self::m_sSmQueryFB>(),
      EndTag(L"\n")};
};

// SmFindTagReply (transaction 35): where the tag was found. The reply holds
// two data-link addresses of the same name: the first is the destination,
// the second the source. The node id is packed after both.
struct SqxFDT_FFH1_SmFindTagReply : public SqxFDT_FF_TransactionT<SqxFDT_FFH1_SmFindTagReply> {
  SqxFDT_FF_DataLinkAddress m_sDestAddr;
  SqxFDT_FF_DataLinkAddress m_sSrcAddr;
  WORD m_wNodeId = 0;
  bool m_bValidSmReplyPhysicalDevice = false;
  SqxFDT_FFH1_SmReplyPhysicalDevice m_sSmReplyPhysicalDevice;
  bool m_bValidSmReplyVFD = false;
  SqxFDT_FFH1_SmReplyVFD m_sSmReplyVFD;
  bool m_bValidSmReplyFB = false;
  SqxFDT_FFH1_SmReplyFB m_sSmReplyFB;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"SmFindTagReply"), Ref(L" "), Later(Attr<&Self::m_wNodeId>(L" ", L"fftypes:nodeId")),
      Text(L">"), Child<&Self::m_sDestAddr>(L"\n"), Child<&Self::m_sSrcAddr>(L"\n"), Text(L"\n"),
      Later(Alt<&Self::m_bValidSmReplyPhysicalDevice, &Self::m_sSmReplyPhysicalDevice>()),
      Later(Alt<&Self::m_bValidSmReplyVFD, &Self::m_sSmReplyVFD>()),
      Later(Alt<&Self::m_bValidSmReplyFB, &Self::m_sSmReplyFB>()), EndTag(L"\n")};
};

// SmStandardResponse (transaction 28): the outcome of an SM service.
struct SqxFDT_FFH1_SmStandardResponse : public SqxFDT_FF_TransactionT<SqxFDT_FFH1_SmStandardResponse> {
  EqxFFH1_ReasonCode m_eReasonCode = rcSUCCESS;
  EqxFF_SmServiceID m_eSmServiceID = smsSET_PD_TAG;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"SmStandardResponse"), Ref(L"\n"),
      Attr<&Self::m_eReasonCode>(L" ", L"reasonCode", xml_FFH1_ReasonCode),
      Attr<&Self::m_eSmServiceID>(L" ", L"fftypes:smServiceID", xml_FF_SmServiceID), End(L" />\n")};
};

// ---- sequences and abort ----

// SequenceBegin (transaction 39): opens a sequence, with optional times.
struct SqxFDT_FFH1_SequenceBegin : public SqxFDT_FF_TransactionT<SqxFDT_FFH1_SequenceBegin> {
  bool m_bValidSequenceTime = false;
  DWORD m_dwSequenceTime = 0;
  bool m_bValidDelayTime = false;
  DWORD m_dwDelayTime = 0;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"\t", L"SequenceBegin"), Text(L" "),
      Opt<&Self::m_bValidSequenceTime, &Self::m_dwSequenceTime>(L"", L"sequenceTime", L" ", fpALWAYS),
      Opt<&Self::m_bValidDelayTime, &Self::m_dwDelayTime>(L"", L"delayTime", L"", fpALWAYS), Ref(L" \n\t\t"),
      End(L" />\n")};
};

struct SqxFDT_FFH1_SequenceEndElement {
  static constexpr LPCWSTR kName = L"SequenceEnd";
};
struct SqxFDT_FFH1_SequenceStartElement {
  static constexpr LPCWSTR kName = L"SequenceStart";
};
struct SqxFDT_FFH1_AbortElement {
  static constexpr LPCWSTR kName = L"Abort";
};

// SequenceEnd (40), SequenceStart (41) and Abort (42).
struct SqxFDT_FFH1_SequenceEnd : public SqxFDT_BareTransactionT<SqxFDT_FFH1_SequenceEndElement> {};
struct SqxFDT_FFH1_SequenceStart : public SqxFDT_BareTransactionT<SqxFDT_FFH1_SequenceStartElement> {};
struct SqxFDT_FFH1_Abort : public SqxFDT_BareTransactionT<SqxFDT_FFH1_AbortElement> {};
