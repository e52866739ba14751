// FMS data types (prefix fms) shared by the FMS transactions: object names,
// access specifications, the error records, the variable-list item, and the
// two responses that many FMS services answer with: fms:FmsServiceError and
// fms:FmsStandardResponse.
#pragma once

#include "qxFDT_FDT_Data.h"
#include "qxFDT_FF_Data.h"

// ---- names ----

// An FMS object name: one element with a required fdt:name.
template <class TElement>
struct SqxFDT_FF_FmsNameT : public SqxFDT_FF_PartT<SqxFDT_FF_FmsNameT<TElement>> {
  CComBSTR m_bsName;

  static constexpr SqxFDT_FF_Field kFields[] = {SqxFDT_FF_Layout::Element(L"", TElement::kName),
                                                SqxFDT_FF_Layout::Attr<&SqxFDT_FF_FmsNameT::m_bsName>(L" ", L"fdt:name"),
                                                SqxFDT_FF_Layout::End(L" />")};
};

struct SqxFDT_FF_FmsVariableNameElement {
  static constexpr LPCWSTR kName = L"fms:VariableName";
};
struct SqxFDT_FF_FmsVariableListNameElement {
  static constexpr LPCWSTR kName = L"fms:VariableListName";
};
struct SqxFDT_FF_FmsDomainNameElement {
  static constexpr LPCWSTR kName = L"fms:DomainName";
};
struct SqxFDT_FF_FmsEventNameElement {
  static constexpr LPCWSTR kName = L"fms:EventName";
};
struct SqxFDT_FF_FmsPiNameElement {
  static constexpr LPCWSTR kName = L"fms:PiName";
};
using SqxFDT_FF_FmsVariableName = SqxFDT_FF_FmsNameT<SqxFDT_FF_FmsVariableNameElement>;
using SqxFDT_FF_FmsVariableListName = SqxFDT_FF_FmsNameT<SqxFDT_FF_FmsVariableListNameElement>;
using SqxFDT_FF_FmsDomainName = SqxFDT_FF_FmsNameT<SqxFDT_FF_FmsDomainNameElement>;
using SqxFDT_FF_FmsEventName = SqxFDT_FF_FmsNameT<SqxFDT_FF_FmsEventNameElement>;
using SqxFDT_FF_FmsPiName = SqxFDT_FF_FmsNameT<SqxFDT_FF_FmsPiNameElement>;

// fms:StartIndex: the first index of an object-description read.
struct SqxFDT_FF_FmsStartIndex : public SqxFDT_FF_PartT<SqxFDT_FF_FmsStartIndex> {
  DWORD m_dwIndex = 0;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"fms:StartIndex"),
                                                Attr<&Self::m_dwIndex>(L" ", L"fdt:index"), End(L" />")};
};

// ---- access specifications ----

// fms:AccessSpecificationVar: a variable, always by index. The element must
// be there: its absence is written to the trace log.
struct SqxFDT_FF_FmsAccessSpecificationVar : public SqxFDT_FF_PartT<SqxFDT_FF_FmsAccessSpecificationVar> {
  SqxFDT_FF_Index m_sIndex;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"fms:AccessSpecificationVar", ffREQUIRED),
                                                Text(L">\n\t"), Child<&Self::m_sIndex>(L""), EndTag(L"\n")};
};

// fms:AccessSpecificationVL: a variable list by index or by name.
struct SqxFDT_FF_FmsAccessSpecificationVL : public SqxFDT_FF_PartT<SqxFDT_FF_FmsAccessSpecificationVL> {
  bool m_bValidIndex = false;
  SqxFDT_FF_Index m_sIndex;
  bool m_bValidVariableListName = false;
  SqxFDT_FF_FmsVariableListName m_sVariableListName;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:AccessSpecificationVL"), Text(L">\n\t"), Alt<&Self::m_bValidIndex, &Self::m_sIndex>(),
      Alt<&Self::m_bValidVariableListName, &Self::m_sVariableListName>(), EndTag(L"\n")};
};

// fms:AccessSpecificationDomain: a domain by index or by name.
struct SqxFDT_FF_FmsAccessSpecificationDomain : public SqxFDT_FF_PartT<SqxFDT_FF_FmsAccessSpecificationDomain> {
  bool m_bValidIndex = false;
  SqxFDT_FF_Index m_sIndex;
  bool m_bValidDomainName = false;
  SqxFDT_FF_FmsDomainName m_sDomainName;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:AccessSpecificationDomain"), Text(L">\n\t"), Alt<&Self::m_bValidIndex, &Self::m_sIndex>(),
      Alt<&Self::m_bValidDomainName, &Self::m_sDomainName>(), EndTag(L"\n")};
};

// fms:AccessSpecificationOd: the object descriptions to read, one of seven ways.
struct SqxFDT_FF_FmsAccessSpecificationOd : public SqxFDT_FF_PartT<SqxFDT_FF_FmsAccessSpecificationOd> {
  bool m_bValidIndex = false;
  SqxFDT_FF_Index m_sIndex;
  bool m_bValidVariableName = false;
  SqxFDT_FF_FmsVariableName m_sVariableName;
  bool m_bValidVariableListName = false;
  SqxFDT_FF_FmsVariableListName m_sVariableListName;
  bool m_bValidDomainName = false;
  SqxFDT_FF_FmsDomainName m_sDomainName;
  bool m_bValidEventName = false;
  SqxFDT_FF_FmsEventName m_sEventName;
  bool m_bValidPiName = false;
  SqxFDT_FF_FmsPiName m_sPiName;
  bool m_bValidStartIndex = false;
  SqxFDT_FF_FmsStartIndex m_sStartIndex;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"fms:AccessSpecificationOd"),
                                                Text(L">\n\t"),
                                                Alt<&Self::m_bValidIndex, &Self::m_sIndex>(),
                                                Alt<&Self::m_bValidVariableName, &Self::m_sVariableName>(),
                                                Alt<&Self::m_bValidVariableListName, &Self::m_sVariableListName>(),
                                                Alt<&Self::m_bValidDomainName, &Self::m_sDomainName>(),
                                                Alt<&Self::m_bValidEventName, &Self::m_sEventName>(),
                                                Alt<&Self::m_bValidPiName, &Self::m_sPiName>(),
                                                Alt<&Self::m_bValidStartIndex, &Self::m_sStartIndex>(),
                                                EndTag(L"\n")};
};

// ---- errors ----

// fms:ErrorDescription: the error class and the error code as its two
// fdt:EnumeratorEntry children, no more.
struct SqxFDT_FF_FmsErrorDescription : public SqxFDT_FF_PartT<SqxFDT_FF_FmsErrorDescription> {
  FDT::SqxFDT_FDT_EnumeratorEntry m_sEnumEntryErrorClass;
  FDT::SqxFDT_FDT_EnumeratorEntry m_sEnumEntryErrorCode;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:ErrorDescription"), Text(L">\n\t"), Child<&Self::m_sEnumEntryErrorClass>(L""),
      Child<&Self::m_sEnumEntryErrorCode>(L"\n\t", ffLAST_OF_NAME), EndTag(L"\n")};
};

// fms:ErrorInfo: class and code (signed bytes; a class of 200 is written
// as -56), optional additional code and text, optional description; the
// three flags are packed before the values.
struct SqxFDT_FF_FmsErrorInfo : public SqxFDT_FF_PartT<SqxFDT_FF_FmsErrorInfo> {
  signed char m_cErrorClass = 0;
  signed char m_cErrorCode = 0;
  bool m_bValidAdditionalCode = false;
  WORD m_wAdditionalCode = 0;
  bool m_bValidAdditionalDescription = false;
  CComBSTR m_bsAdditionalDescription;
  bool m_bValidErrorDescription = false;
  SqxFDT_FF_FmsErrorDescription m_sErrorDescription;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:ErrorInfo"), Attr<&Self::m_cErrorClass>(L" ", L"errorClass"),
      Attr<&Self::m_cErrorCode>(L" ", L"errorCode"), Text(L" "),
      Opt<&Self::m_bValidAdditionalCode, &Self::m_wAdditionalCode>(L"", L"additionalCode", L" ", fpFLAG_FIRST),
      Opt<&Self::m_bValidAdditionalDescription, &Self::m_bsAdditionalDescription>(L"", L"additionalDescription", L"",
                                                                                   fpFLAG_FIRST),
      Text(L">\n\t"), OptChild<&Self::m_bValidErrorDescription, &Self::m_sErrorDescription>(L"", L" ", fpFLAG_FIRST),
      EndTag(L"\n")};
};

// fms:CommonErrorType: an error of any FMS service.
struct SqxFDT_FF_FmsCommonErrorType : public SqxFDT_FF_PartT<SqxFDT_FF_FmsCommonErrorType> {
  SqxFDT_FF_FmsErrorInfo m_sErrorInfo;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"fms:CommonErrorType"), Text(L">\n"),
                                                Child<&Self::m_sErrorInfo>(L""), EndTag(L"\n")};
};

// fms:OdErrorType: an error of an object-dictionary service, with the
// index it concerns (packed too, so that it crosses threads).
struct SqxFDT_FF_FmsOdErrorType : public SqxFDT_FF_PartT<SqxFDT_FF_FmsOdErrorType> {
  SqxFDT_FF_FmsErrorInfo m_sErrorInfo;
  SqxFDT_FF_Index m_sIndex;

  static constexpr SqxFDT_FF_Field kFields[] = {Element(L"", L"fms:OdErrorType"), Text(L">\n"),
                                                Child<&Self::m_sErrorInfo>(L""), Child<&Self::m_sIndex>(L"\n"),
                                                EndTag(L"\n")};
};

// ---- shared responses ----

// fms:FmsServiceError (transaction 13): a common or an OD error.
struct SqxFDT_FF_FmsServiceError : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsServiceError> {
  bool m_bValidCommonErrorType = false;
  SqxFDT_FF_FmsCommonErrorType m_sCommonErrorType;
  bool m_bValidOdErrorType = false;
  SqxFDT_FF_FmsOdErrorType m_sOdErrorType;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsServiceError"), Ref(L" "), Text(L">\n"),
      Alt<&Self::m_bValidCommonErrorType, &Self::m_sCommonErrorType>(),
      Alt<&Self::m_bValidOdErrorType, &Self::m_sOdErrorType>(), EndTag(L"\n", L"\n")};
};

// fms:FmsStandardResponse (transaction 10): the positive answer of the
// services that return nothing else.
struct SqxFDT_FF_FmsStandardResponse : public SqxFDT_FF_TransactionT<SqxFDT_FF_FmsStandardResponse> {
  EqxFms_ResponseType m_eResponseType = rtFMS_WRITE;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:FmsStandardResponse"), Ref(L"\n"),
      Attr<&Self::m_eResponseType>(L" ", L"responseType", xml_Fms_ResponseType), End(L" />")};
};

// ---- variable lists ----

// fms:VariableListItem: one variable of a list, by index or by name.
struct SqxFDT_FF_FmsVariableListItem : public SqxFDT_FF_PartT<SqxFDT_FF_FmsVariableListItem> {
  bool m_bValidIndex = false;
  SqxFDT_FF_Index m_sIndex;
  bool m_bValidVariableName = false;
  SqxFDT_FF_FmsVariableName m_sVariableName;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"fms:VariableListItem"), Text(L">\n\t"), Alt<&Self::m_bValidIndex, &Self::m_sIndex>(),
      Alt<&Self::m_bValidVariableName, &Self::m_sVariableName>(), EndTag(L"\n")};
};
