// The FMS responses, errors and indications that the channel writes back to
// a device DTM. Each also reads itself from a document of the same form.
#pragma once

#include "qxFDT_FFFMS_Data.h"

// fms:FmsInitiateResponse (transaction 6): the new FMS connection; it keeps
// the communication reference it was written or read with, packed last. The
// optional values are packed whether or not they are given.
struct SqxFDT_FF_FmsInitiateResponse : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsInitiateResponse> {
  // When this flag is clear the writer adds nothing for the attribute, neither its text nor its
  // trailing blank, so a value set without its flag does not reach the document.
  bool m_bValidVersionOd = false;
  // Signed, so it is written with its sign: -1 becomes versionOd="-1".
  short m_nVersionOd = 0;
  bool m_bValidProfileNumberCalled = false;
  WORD m_wProfileNumberCalled = 0;
  bool m_bValidAccessProtectionSupportedCalled = false;
  bool m_bAccessProtectionSupportedCalled = false;
  bool m_bValidPasswordAndAccessGroupsCalled = false;
  // A number here, where the initiate request holds hex text: 0x1234 is written in decimal as
  // 4660.
  WORD m_wPasswordAndAccessGroupsCalled = 0;
  // Writing also changes the record: the reference passed in is stored here, unless it is this
  // member's own string. Reading fills this member first and then gives the caller a separate
  // copy.
  CComBSTR m_bsFmsCommRef;

  // The order of entries is both the order of the text and, within a rank, the order of packing,
  // so moving one changes both forms. The Text entry supplies the blank before the first optional,
  // as the optionals have no lead of their own and bring only a trailing blank.
  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"\t", L"fms:FmsInitiateResponse"),
      RefIn<&Self::m_bsFmsCommRef>(L"\n\t\t"),
      Text(L"\n\t\t "),
      Opt<&Self::m_bValidVersionOd, &Self::m_nVersionOd>(L"", L"fftypes:versionOd", L" ", fpALWAYS),
      Opt<&Self::m_bValidProfileNumberCalled, &Self::m_wProfileNumberCalled>(L"", L"profileNumberCalled", L" ",
                                                                           fpALWAYS),
      Opt<&Self::m_bValidAccessProtectionSupportedCalled, &Self::m_bAccessProtectionSupportedCalled>(
          L"", L"accessProtectionSupportedCalled", L" ", fpALWAYS),
      Opt<&Self::m_bValidPasswordAndAccessGroupsCalled, &Self::m_wPasswordAndAccessGroupsCalled>(
          L"", L"passwordAndAccessGroupsCalled", L" ", fpALWAYS),
      End(L"\n\t/>\n")};
};

// fms:FmsInitiateError (transaction 7): the connection was refused. The
// sizes are packed whether or not they are given, the features after the
// error type.
struct SqxFDT_FF_FmsInitiateError : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsInitiateError> {
  bool m_bValidMaxFmsPduSendingCalled = false;
  BYTE m_byMaxFmsPduSendingCalled = 0;
  bool m_bValidMaxFmsPduReceivingCalled = false;
  BYTE m_byMaxFmsPduReceivingCalled = 0;
  bool m_bValidFmsFeaturesSupported = false;
  // Must be hex text when its flag is set; otherwise the write fails and no document is returned.
  CComBSTR m_bsFmsFeaturesSupported;
  // Required when reading: without a readable error element the whole record fails to read.
  SqxFDT_FF_FmsCommonErrorType m_sCommonErrorType;

  // Packed order differs from written order. The features' flag goes in the first rank, then the
  // error type, and the features' text follows in the second rank. When unpacking, the flag is
  // thus already restored when it decides whether the text is there.
  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsInitiateError"), Ref(L" "), Text(L" "),
      Opt<&Self::m_bValidMaxFmsPduSendingCalled, &Self::m_byMaxFmsPduSendingCalled>(L"", L"maxFmsPduSendingCalled",
                                                                                    L" ", fpALWAYS),
      Opt<&Self::m_bValidMaxFmsPduReceivingCalled, &Self::m_byMaxFmsPduReceivingCalled>(
          L"", L"maxFmsPduReceivingCalled", L" ", fpALWAYS),
      OptHex<&Self::m_bValidFmsFeaturesSupported, &Self::m_bsFmsFeaturesSupported>(
          L"", L"fftypes:fmsFeaturesSupported", L"", fpFLAG_FIRST),
      Text(L">"), Child<&Self::m_sCommonErrorType>(L"\n"), EndTag(L"\n", L"\n")};
};

// fms:FmsAbortIndication (transaction 9): the connection was closed.
struct SqxFDT_FF_FmsAbortIndication : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsAbortIndication> {
  bool m_bLocallyGenerated = false;
  // Written as a word from the table; a value outside the table fails the write, and an unknown
  // word fails the read.
  EqxFms_AbortIdentifier m_eAbortIdentifier = aiFMSUSER;
  BYTE m_byAbortReason = 0;
  bool m_bValidAbortDetail = false;
  CComBSTR m_bsAbortDetail;

  // The abort detail is packed only when its flag is set, so a clear flag is the last thing
  // packed.
  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsAbortIndication"), Ref(L"\n"),
      Attr<&Self::m_bLocallyGenerated>(L" ", L"locallyGenerated"),
      Attr<&Self::m_eAbortIdentifier>(L" ", L"abortIdentifier", xml_Fms_AbortIdentifier),
      Attr<&Self::m_byAbortReason>(L" ", L"abortReason"), Text(L" "),
      Opt<&Self::m_bValidAbortDetail, &Self::m_bsAbortDetail>(L"", L"abortDetail", L"", fpIF_SET), End(L" />")};
};

// fms:FmsStatusResponse (transaction 12): the device's logical and
// physical state.
struct SqxFDT_FF_FmsStatusResponse : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsStatusResponse> {
  // The words for both states are matched exactly, case included, when read.
  EqxFms_LogicalStatus m_eLogicalStatus = lsSTATE_CHANGES_ALLOWED;
  EqxFms_PhysicalStatus m_ePhysicalStatus = psOPERATIONAL;
  bool m_bValidLocalDetail = false;
  CComBSTR m_bsLocalDetail;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsStatusResponse"), Ref(L"\n"),
      Attr<&Self::m_eLogicalStatus>(L" ", L"logicalStatus", xml_Fms_LogicalStatus),
      Attr<&Self::m_ePhysicalStatus>(L" ", L"physicalStatus", xml_Fms_PhysicalStatus), Text(L" "),
      Opt<&Self::m_bValidLocalDetail, &Self::m_bsLocalDetail>(L"", L"localDetail", L"", fpIF_SET), End(L" />")};
};

// fms:FmsIdentifyResponse (transaction 15): vendor, model and revision.
struct SqxFDT_FF_FmsIdentifyResponse : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsIdentifyResponse> {
  // All three texts are required. Reading stops at the first that fails, so the members after it
  // keep what they held before.
  CComBSTR m_bsVendor;
  CComBSTR m_bsModelName;
  CComBSTR m_bsRevision;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsIdentifyResponse"), Ref(L" "), Attr<&Self::m_bsVendor>(L" ", L"fdt:vendor"),
      Attr<&Self::m_bsModelName>(L" ", L"modelName"), Attr<&Self::m_bsRevision>(L" ", L"revision"), End(L" />\n")};
};

// fms:FmsReadResponse (transaction 17): the value read, as hex text.
struct SqxFDT_FF_FmsReadResponse : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsReadResponse> {
  CComBSTR m_bsByteArray;

  // The slash in the name makes the value an attribute of an empty child: 0A1B is written as
  // <fdt:CommunicationData byteArray="0A1B" />. The Text entry must come first, since it closes
  // the start tag.
  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"\t", L"fms:FmsReadResponse"), Ref(L"\n\t\t"), Text(L">"),
      Hex<&Self::m_bsByteArray>(L"\n\t\t", L"fdt:CommunicationData/@byteArray"), EndTag(L"\n\t", L"\n")};
};

// fms:FmsDefineVariableListResponse (transaction 20): the index of the new list.
struct SqxFDT_FF_FmsDefineVariableListResponse
    : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsDefineVariableListResponse> {
  SqxFDT_FF_Index m_sIndex;

  // The index is a nested record written by its own description, without a reference, and it must
  // be there when read.
  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"fms:FmsDefineVariableListResponse"), Ref(L"\n"),
                                                Text(L">"), Child<&Self::m_sIndex>(L"\n"), EndTag(L"\n\t", L"\n")};
};

// fms:FmsGetOdResponse (transaction 23): object descriptions as hex text.
struct SqxFDT_FF_FmsGetOdResponse : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsGetOdResponse> {
  bool m_bMoreFollows = false;
  // Written as stated; nothing in the description compares it with the data below.
  BYTE m_byNumberOfObjectDescriptions = 0;
  CComBSTR m_bsCommunicationData;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsGetOdResponse"), Ref(L" "), Attr<&Self::m_bMoreFollows>(L" ", L"moreFollows"),
      Attr<&Self::m_byNumberOfObjectDescriptions>(L" ", L"numberOfObjectDescriptions"), Text(L">"),
      Hex<&Self::m_bsCommunicationData>(L"", L"fdt:CommunicationData/@byteArray"), EndTag(L"")};
};

// fms:FmsGenericTerminateDownloadSequenceResponse (transaction 27).
struct SqxFDT_FF_FmsGenTerminateDloadSequenceResp
    : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsGenTerminateDloadSequenceResp> {
  // Tells a missing result from a negative one: set with a false result it gives finalResult="0",
  // clear it gives no attribute.
  bool m_bValidFinalResult = false;
  bool m_bFinalResult = false;

  // The blank before finalResult is the optional's lead, so it disappears together with the
  // attribute.
  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsGenericTerminateDownloadSequenceResponse"), Ref(L"\n"),
      Opt<&Self::m_bValidFinalResult, &Self::m_bFinalResult>(L" ", L"finalResult", L"", fpIF_SET), End(L" />\n")};
};
