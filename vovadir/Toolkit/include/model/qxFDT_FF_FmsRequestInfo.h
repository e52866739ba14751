// The FMS requests that a device DTM sends the channel: initiate, abort,
// status and identify; read, write, variable lists and object descriptions;
// the generic download sequence. Each reads itself from the request
// document and writes itself back in the same form.
#pragma once

#include "qxFDT_FFFMS_Data.h"

// fms:FmsInitiateRequest (transaction 5): opens an FMS connection to a VFD.
struct SqxFDT_FF_FmsInitiateRequest : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsInitiateRequest> {
  EqxFms_ConnectOption m_connectOption = coVCR_SELECTOR;
  CComBSTR m_bsTag;
  bool m_bValidVersionOdCalling = false;
  short m_nVersionOdCalling = 0;
  bool m_bValidProfileNumberCalling = false;
  WORD m_wProfileNumberCalling = 0;
  bool m_bValidAccessProtectionSupportedCalling = false;
  bool m_bAccessProtectionSupportedCalling = false;
  bool m_bValidPasswordAndAccessGroupsCalling = false;
  CComBSTR m_bsPasswordAndAccessGroupsCalling;
  SqxFDT_FF_DataLinkAddress m_sDataLinkAddress;
  SqxFDT_FF_VfdTag m_sVfdTag;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsInitiateRequest"),
      Attr<&Self::m_connectOption>(L" ", L"connectOption", xml_Fms_ConnectOption),
      Ref(L"\n\t"),
      Attr<&Self::m_bsTag>(L"\n\t", L"fdt:tag"),
      Text(L"\n "),
      Opt<&Self::m_bValidVersionOdCalling, &Self::m_nVersionOdCalling>(L"", L"versionOdCalling", L" ", fpIF_SET),
      Opt<&Self::m_bValidProfileNumberCalling, &Self::m_wProfileNumberCalling>(L"", L"profileNumberCalling", L" ",
                                                                             fpIF_SET),
      Opt<&Self::m_bValidAccessProtectionSupportedCalling, &Self::m_bAccessProtectionSupportedCalling>(
          L"", L"accessProtectionSupportedCalling", L" ", fpIF_SET),
      OptHex<&Self::m_bValidPasswordAndAccessGroupsCalling, &Self::m_bsPasswordAndAccessGroupsCalling>(
          L"", L"passwordAndAccessGroupsCalling", L"", fpIF_SET),
      Text(L">"),
      Child<&Self::m_sDataLinkAddress>(L"\n"),
      Child<&Self::m_sVfdTag>(L"\n"),
      EndTag(L"\n")};
};

// fms:FmsAbortRequest (transaction 8): closes an FMS connection.
struct SqxFDT_FF_FmsAbortRequest : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsAbortRequest> {
  EqxFms_AbortIdentifier m_eAbortIdentifier = aiFMSUSER;
  BYTE m_byAbortReason = 0;
  bool m_bValidAbortDetail = false;
  CComBSTR m_bsAbortDetail;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsAbortRequest"), Ref(L" "),
      Attr<&Self::m_eAbortIdentifier>(L" ", L"abortIdentifier", xml_Fms_AbortIdentifier),
      Attr<&Self::m_byAbortReason>(L" ", L"abortReason"), Text(L" "),
      Opt<&Self::m_bValidAbortDetail, &Self::m_bsAbortDetail>(L"", L"abortDetail", L"", fpIF_SET), End(L" />")};
};

struct SqxFDT_FF_FmsStatusRequestElement {
  static constexpr LPCWSTR kName = L"fms:FmsStatusRequest";
};
struct SqxFDT_FF_FmsIdentifyRequestElement {
  static constexpr LPCWSTR kName = L"fms:FmsIdentifyRequest";
};
// fms:FmsStatusRequest (transaction 11) and fms:FmsIdentifyRequest (14).
using SqxFDT_FF_FmsStatusRequest = SqxFDT_BareTransactionT<SqxFDT_FF_FmsStatusRequestElement>;
using SqxFDT_FF_FmsIdentifyRequest = SqxFDT_BareTransactionT<SqxFDT_FF_FmsIdentifyRequestElement>;

// fms:FmsReadRequest (transaction 16): reads a variable by index, with a
// single blank where the subindex is not given.
struct SqxFDT_FF_FmsReadRequest : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsReadRequest> {
  SqxFDT_FF_FmsAccessSpecificationVar m_sAccessSpecificationVar;
  bool m_bValidSubIndex = false;
  SqxFDT_FF_SubIndex m_sSubIndex;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsReadRequest"), Ref(L"\n\t"), Text(L">"), Child<&Self::m_sAccessSpecificationVar>(L"\n"),
      OptChild<&Self::m_bValidSubIndex, &Self::m_sSubIndex>(L"\n", L"\n ", fpIF_SET), EndTag(L"\n")};
};

// fms:FmsWriteRequest (transaction 18): writes a variable by index; the
// value is hex text, kept as it stands.
struct SqxFDT_FF_FmsWriteRequest
    : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsWriteRequest, SqxFDT_FF_FmsReadRequest> {
  CComBSTR m_bsCommunicationData;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"\t", L"fms:FmsWriteRequest"), Ref(L"\n\t\t"), Text(L">"),
      Child<&Self::m_sAccessSpecificationVar>(L"\n"),
      OptChild<&Self::m_bValidSubIndex, &Self::m_sSubIndex>(L"\n", L"\n ", fpIF_SET),
      Hex<&Self::m_bsCommunicationData>(L"\n\t\t", L"fdt:CommunicationData/@byteArray"), EndTag(L"\n\t")};
};

// fms:FmsDefineVariableListRequest (transaction 19): the stated count and
// the items held may differ; that is traced and accepted. The items written
// are the first of the count held, at least one.
struct SqxFDT_FF_FmsDefineVariableListRequest : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsDefineVariableListRequest> {
  CComBSTR m_bsAccessProtection;
  bool m_bValidByteArray = false;
  CComBSTR m_bsByteArray;
  DWORD m_dwListCount = 0;
  std::vector<SqxFDT_FF_FmsVariableListItem> m_vVariableListItems;
  bool m_bValidVariableListName = false;
  SqxFDT_FF_FmsVariableListName m_sVariableListName;
  DWORD m_dwVectorCount = 0;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsDefineVariableListRequest"), Ref(L" "),
      Attr<&Self::m_bsAccessProtection>(L" ", L"accessProtection"), Text(L"  "),
      OptHex<&Self::m_bValidByteArray, &Self::m_bsByteArray>(L"", L"fdt:byteArray", L"", fpIF_SET),
      Attr<&Self::m_dwListCount>(L" ", L"fftypes:listCount"), Text(L"> "),
      List<&Self::m_dwVectorCount, &Self::m_vVariableListItems, &Self::m_dwListCount>(L"", ffSOME_ENTRY),
      OptChild<&Self::m_bValidVariableListName, &Self::m_sVariableListName>(L"", L" ", fpIF_SET), EndTag(L"")};
};

// fms:FmsDeleteVariableListRequest (transaction 21).
struct SqxFDT_FF_FmsDeleteVariableListRequest : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsDeleteVariableListRequest> {
  SqxFDT_FF_FmsAccessSpecificationVL m_sAccessSpecificationVL;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"fms:FmsDeleteVariableListRequest"), Ref(L" "),
                                                Text(L">"), Child<&Self::m_sAccessSpecificationVL>(L""), EndTag(L"")};
};

// The requests that open and close a generic download: only the domain.
template <class TElement>
struct SqxFDT_FF_FmsDloadSequenceReqT : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsDloadSequenceReqT<TElement>> {
  SqxFDT_FF_FmsAccessSpecificationDomain m_sAccessSpecificationDomain;

  static constexpr SqxFDT_FF_Field kFields[] = {
      SqxFDT_FF_Layout::Element(L"", TElement::kName), SqxFDT_FF_Layout::Ref(L" "), SqxFDT_FF_Layout::Text(L">"),
      SqxFDT_FF_Layout::Child<&SqxFDT_FF_FmsDloadSequenceReqT::m_sAccessSpecificationDomain>(L""),
      SqxFDT_FF_Layout::EndTag(L"")};
};

struct SqxFDT_FF_FmsGenInitDloadSequenceReqElement {
  static constexpr LPCWSTR kName = L"fms:FmsGenericInitiateDownloadSequenceRequest";
};
struct SqxFDT_FF_FmsGenTerminateDloadSequenceReqElement {
  static constexpr LPCWSTR kName = L"fms:FmsGenericTerminateDownloadSequenceRequest";
};

// fms:FmsGenericInitiateDownloadSequenceRequest (transaction 24).
struct SqxFDT_FF_FmsGenInitDloadSequenceReq
    : public SqxFDT_FF_FmsDloadSequenceReqT<SqxFDT_FF_FmsGenInitDloadSequenceReqElement> {};

// fms:FmsGenericTerminateDownloadSequenceRequest (transaction 26).
struct SqxFDT_FF_FmsGenTerminateDloadSequenceReq
    : public SqxFDT_FF_FmsDloadSequenceReqT<SqxFDT_FF_FmsGenTerminateDloadSequenceReqElement> {};

// fms:FmsGetOdRequest (transaction 22): reads object descriptions.
struct SqxFDT_FF_FmsGetOdRequest : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsGetOdRequest> {
  bool m_bAllAttributes = false;
  bool m_bStartFlag = false;
  SqxFDT_FF_FmsAccessSpecificationOd m_sAccessSpecificationOd;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsGetOdRequest"), Ref(L" "), Attr<&Self::m_bAllAttributes>(L" ", L"allAttributes"),
      Attr<&Self::m_bStartFlag>(L" ", L"startFlag"), Text(L">"), Child<&Self::m_sAccessSpecificationOd>(L""),
      EndTag(L"")};
};

// fms:FmsGenericDownloadSegmentRequest (transaction 25): one segment of a
// domain download, as hex text.
struct SqxFDT_FF_FmsGenDloadSegmentReq : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsGenDloadSegmentReq> {
  bool m_bMoreFollows = false;
  SqxFDT_FF_FmsAccessSpecificationDomain m_sAccessSpecificationDomain;
  CComBSTR m_bsCommunicationData;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsGenericDownloadSegmentRequest"), Ref(L" "),
      Attr<&Self::m_bMoreFollows>(L" ", L"moreFollows"), Text(L">"), Child<&Self::m_sAccessSpecificationDomain>(L""),
      Hex<&Self::m_bsCommunicationData>(L"", L"fdt:CommunicationData/@byteArray"), EndTag(L"")};
};
