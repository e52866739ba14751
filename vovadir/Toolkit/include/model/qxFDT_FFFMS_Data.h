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
struct SqxFDT_FF_FmsNameT : public SqxFDT_BaseFF {
  CComBSTR m_bsName;

  bool Serialize() override { return Pack(m_bsName); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    return FormatFFText(pbsReturn, L"<%s fdt:name=\"%s\" />", TElement::kName, XmlEscape(m_bsName));
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, TElement::kName, spNode)) return false;
    m_bsName.Empty();
    QXFF_READ(&m_bsName, spNode, L"@fdt:name");
    return true;
  }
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
struct SqxFDT_FF_FmsStartIndex : public SqxFDT_BaseFF {
  DWORD m_dwIndex = 0;

  bool Serialize() override { return Pack(m_dwIndex); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    return FormatFFText(pbsReturn, L"<fms:StartIndex fdt:index=\"%u\" />", static_cast<unsigned>(m_dwIndex));
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"fms:StartIndex", spNode)) return false;
    QXFF_READ(&m_dwIndex, spNode, L"@fdt:index");
    return true;
  }
};

// ---- access specifications ----

// Formats "<element>\n\t<alternative>\n</element>" around a non-empty text.
inline bool ExportWrapped(BSTR* pbsReturn, LPCWSTR pszElement, const CComBSTR& bsInner) {
  QXFDT_CHECK(0 != pbsReturn, false);
  return FormatFFText(pbsReturn, L"<%s>\n\t%s\n</%s>", pszElement, bsInner, pszElement);
}

// fms:AccessSpecificationVar: a variable, always by index.
struct SqxFDT_FF_FmsAccessSpecificationVar : public SqxFDT_BaseFF {
  SqxFDT_FF_Index m_sIndex;

  bool Serialize() override { return Pack(m_sIndex); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    CComBSTR bsIndex;
    QXFDT_CHECK(m_sIndex.Export(&bsIndex), false);
    QXFDT_CHECK(0 < bsIndex.Length(), false);
    return ExportWrapped(pbsReturn, L"fms:AccessSpecificationVar", bsIndex);
  }

  // The element must be there: its absence is written to the trace log.
  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!GetChild(pParent, L"fms:AccessSpecificationVar", spNode)) return false;
    return QXFDT_ASSERT(m_sIndex.Init(spNode));
  }
};

// fms:AccessSpecificationVL: a variable list by index or by name.
struct SqxFDT_FF_FmsAccessSpecificationVL : public SqxFDT_BaseFF {
  bool m_bValidIndex = false;
  SqxFDT_FF_Index m_sIndex;
  bool m_bValidVariableListName = false;
  SqxFDT_FF_FmsVariableListName m_sVariableListName;

  SqxFDT_FF_Choice<2> Choice() {
    return {{{m_bValidIndex, m_sIndex, L"fftypes:Index"},
             {m_bValidVariableListName, m_sVariableListName, L"fms:VariableListName"}}};
  }
  bool Serialize() override { return PackChoice(*this, Choice()); }

  bool Export(BSTR* pbsReturn) override {
    CComBSTR bsInner;
    return ExportChoice(Choice(), bsInner) && ExportWrapped(pbsReturn, L"fms:AccessSpecificationVL", bsInner);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"fms:AccessSpecificationVL", spNode)) return false;
    return InitChoice(spNode, Choice());
  }
};

// fms:AccessSpecificationDomain: a domain by index or by name.
struct SqxFDT_FF_FmsAccessSpecificationDomain : public SqxFDT_BaseFF {
  bool m_bValidIndex = false;
  SqxFDT_FF_Index m_sIndex;
  bool m_bValidDomainName = false;
  SqxFDT_FF_FmsDomainName m_sDomainName;

  SqxFDT_FF_Choice<2> Choice() {
    return {{{m_bValidIndex, m_sIndex, L"fftypes:Index"}, {m_bValidDomainName, m_sDomainName, L"fms:DomainName"}}};
  }
  bool Serialize() override { return PackChoice(*this, Choice()); }

  bool Export(BSTR* pbsReturn) override {
    CComBSTR bsInner;
    return ExportChoice(Choice(), bsInner) && ExportWrapped(pbsReturn, L"fms:AccessSpecificationDomain", bsInner);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"fms:AccessSpecificationDomain", spNode)) return false;
    return InitChoice(spNode, Choice());
  }
};

// fms:AccessSpecificationOd: the object descriptions to read, one of seven ways.
struct SqxFDT_FF_FmsAccessSpecificationOd : public SqxFDT_BaseFF {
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

  SqxFDT_FF_Choice<7> Choice() {
    return {{{m_bValidIndex, m_sIndex, L"fftypes:Index"},
             {m_bValidVariableName, m_sVariableName, L"fms:VariableName"},
             {m_bValidVariableListName, m_sVariableListName, L"fms:VariableListName"},
             {m_bValidDomainName, m_sDomainName, L"fms:DomainName"},
             {m_bValidEventName, m_sEventName, L"fms:EventName"},
             {m_bValidPiName, m_sPiName, L"fms:PiName"},
             {m_bValidStartIndex, m_sStartIndex, L"fms:StartIndex"}}};
  }
  bool Serialize() override { return PackChoice(*this, Choice()); }

  bool Export(BSTR* pbsReturn) override {
    CComBSTR bsInner;
    return ExportChoice(Choice(), bsInner) && ExportWrapped(pbsReturn, L"fms:AccessSpecificationOd", bsInner);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"fms:AccessSpecificationOd", spNode)) return false;
    return InitChoice(spNode, Choice());
  }
};

// ---- errors ----

// fms:ErrorDescription: the error class and the error code as two entries.
struct SqxFDT_FF_FmsErrorDescription : public SqxFDT_BaseFF {
  FDT::SqxFDT_FDT_EnumeratorEntry m_sEnumEntryErrorClass;
  FDT::SqxFDT_FDT_EnumeratorEntry m_sEnumEntryErrorCode;

  bool Serialize() override { return PackAll(m_sEnumEntryErrorClass, m_sEnumEntryErrorCode); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    CComBSTR bsClass, bsCode;
    QXFDT_CHECK(SUCCEEDED(m_sEnumEntryErrorClass.Export(&bsClass)) && 0 < bsClass.Length(), false);
    QXFDT_CHECK(SUCCEEDED(m_sEnumEntryErrorCode.Export(&bsCode)) && 0 < bsCode.Length(), false);
    return FormatFFText(pbsReturn, L"<fms:ErrorDescription>\n\t%s\n\t%s\n</fms:ErrorDescription>", bsClass, bsCode);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"fms:ErrorDescription", spNode)) return false;
    CComPtr<IXMLDOMNodeList> spList;
    HRESULT hRes = spNode->selectNodes(CComBSTR(L"fdt:EnumeratorEntry"), &spList);
    QXFDT_CHECK(SUCCEEDED(hRes) && spList, false);
    LONG lCount = 0;
    QXFDT_CHECK(SUCCEEDED(spList->get_length(&lCount)) && 2 == lCount, false);
    CComPtr<IXMLDOMNode> spClass, spCode;
    QXFDT_CHECK(SUCCEEDED(spList->get_item(0, &spClass)) && SUCCEEDED(spList->get_item(1, &spCode)), false);
    QXFDT_CHECK(m_sEnumEntryErrorClass.InitFromOwnNode(spClass), false);
    QXFDT_CHECK(m_sEnumEntryErrorCode.InitFromOwnNode(spCode), false);
    return true;
  }
};

// fms:ErrorInfo: class and code (signed bytes; a class of 200 is written
// as -56), optional additional code and text, optional description.
struct SqxFDT_FF_FmsErrorInfo : public SqxFDT_BaseFF {
  signed char m_cErrorClass = 0;
  signed char m_cErrorCode = 0;
  bool m_bValidAdditionalCode = false;
  WORD m_wAdditionalCode = 0;
  bool m_bValidAdditionalDescription = false;
  CComBSTR m_bsAdditionalDescription;
  bool m_bValidErrorDescription = false;
  SqxFDT_FF_FmsErrorDescription m_sErrorDescription;

  bool Serialize() override {
    return PackAll(m_cErrorClass, m_cErrorCode, m_bValidAdditionalCode, m_bValidAdditionalDescription,
                   m_bValidErrorDescription) &&
           PackIf(m_bValidAdditionalCode, m_wAdditionalCode) &&
           PackIf(m_bValidAdditionalDescription, m_bsAdditionalDescription) &&
           PackIf(m_bValidErrorDescription, m_sErrorDescription);
  }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    std::wstring optional = L" ";
    if (m_bValidAdditionalCode) optional += L"additionalCode=\"" + std::to_wstring(m_wAdditionalCode) + L"\" ";
    if (m_bValidAdditionalDescription)
      optional += L"additionalDescription=\"" + XmlEscape(m_bsAdditionalDescription) + L"\"";
    CComBSTR bsDescription;
    if (m_bValidErrorDescription) {
      QXFDT_CHECK(m_sErrorDescription.Export(&bsDescription), false);
      QXFDT_CHECK(0 < bsDescription.Length(), false);
    } else {
      bsDescription = L" ";
    }
    return FormatFFText(pbsReturn, L"<fms:ErrorInfo errorClass=\"%d\" errorCode=\"%d\"%s>\n\t%s\n</fms:ErrorInfo>",
                        int{m_cErrorClass}, int{m_cErrorCode}, optional, bsDescription);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"fms:ErrorInfo", spNode)) return false;
    m_bValidAdditionalCode = m_bValidAdditionalDescription = m_bValidErrorDescription = false;
    m_bsAdditionalDescription.Empty();
    BYTE byClass = 0, byCode = 0;
    QXFF_READ(&byClass, spNode, L"@errorClass");
    QXFF_READ(&byCode, spNode, L"@errorCode");
    m_cErrorClass = static_cast<signed char>(byClass);
    m_cErrorCode = static_cast<signed char>(byCode);
    QXFF_READ_OPT(&m_wAdditionalCode, &m_bValidAdditionalCode, spNode, L"@additionalCode");
    QXFF_READ_OPT(&m_bsAdditionalDescription, &m_bValidAdditionalDescription, spNode, L"@additionalDescription");
    return InitOptionalPart(spNode, L"fms:ErrorDescription", m_sErrorDescription, m_bValidErrorDescription);
  }
};

// fms:CommonErrorType: an error of any FMS service.
struct SqxFDT_FF_FmsCommonErrorType : public SqxFDT_BaseFF {
  SqxFDT_FF_FmsErrorInfo m_sErrorInfo;

  bool Serialize() override { return Pack(m_sErrorInfo); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    CComBSTR bsInfo;
    QXFDT_CHECK(m_sErrorInfo.Export(&bsInfo), false);
    return FormatFFText(pbsReturn, L"<fms:CommonErrorType>\n%s\n</fms:CommonErrorType>", bsInfo);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"fms:CommonErrorType", spNode)) return false;
    return QXFDT_ASSERT(m_sErrorInfo.Init(spNode));
  }
};

// fms:OdErrorType: an error of an object-dictionary service, with the
// index it concerns (packed too, so that it crosses threads).
struct SqxFDT_FF_FmsOdErrorType : public SqxFDT_BaseFF {
  SqxFDT_FF_FmsErrorInfo m_sErrorInfo;
  SqxFDT_FF_Index m_sIndex;

  bool Serialize() override { return PackAll(m_sErrorInfo, m_sIndex); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    CComBSTR bsInfo, bsIndex;
    QXFDT_CHECK(m_sErrorInfo.Export(&bsInfo), false);
    QXFDT_CHECK(m_sIndex.Export(&bsIndex), false);
    return FormatFFText(pbsReturn, L"<fms:OdErrorType>\n%s\n%s\n</fms:OdErrorType>", bsInfo, bsIndex);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"fms:OdErrorType", spNode)) return false;
    QXFDT_CHECK(m_sErrorInfo.Init(spNode), false);
    QXFDT_CHECK(m_sIndex.Init(spNode), false);
    return true;
  }
};

// ---- shared responses ----

// fms:FmsServiceError (transaction 13): a common or an OD error.
struct SqxFDT_FF_FmsServiceError : public SqxFDT_TransactTypeFF {
  bool m_bValidCommonErrorType = false;
  SqxFDT_FF_FmsCommonErrorType m_sCommonErrorType;
  bool m_bValidOdErrorType = false;
  SqxFDT_FF_FmsOdErrorType m_sOdErrorType;

  SqxFDT_FF_Choice<2> Choice() {
    return {{{m_bValidCommonErrorType, m_sCommonErrorType, L"fms:CommonErrorType"},
             {m_bValidOdErrorType, m_sOdErrorType, L"fms:OdErrorType"}}};
  }
  bool Serialize() override { return PackChoice(*this, Choice()); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsError;
    if (!ExportChoice(Choice(), bsError)) return false;
    return FormatFFText(pbsReturn,
                        L"<fms:FmsServiceError fftypes:communicationReference=\"%s\">\n%s\n</fms:FmsServiceError>\n",
                        XmlEscape(bsCommRef), bsError);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    ClearChoice(Choice());
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsServiceError", pbsCommRef, spNode)) return false;
    return InitChoice(spNode, Choice());
  }
};

// fms:FmsStandardResponse (transaction 10): the positive answer of the
// services that return nothing else.
struct SqxFDT_FF_FmsStandardResponse : public SqxFDT_TransactTypeFF {
  EqxFms_ResponseType m_eResponseType = rtFMS_WRITE;

  bool Serialize() override { return Pack(m_eResponseType); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsType;
    QXFDT_CHECK(ConvertXMLValueToString2(xml_Fms_ResponseType, m_eResponseType, &bsType), false);
    return FormatFFText(pbsReturn,
                        L"<fms:FmsStandardResponse\nfftypes:communicationReference=\"%s\" responseType=\"%s\" />",
                        XmlEscape(bsCommRef), bsType);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsStandardResponse", pbsCommRef, spNode)) return false;
    QXFF_READ_ENUM(xml_Fms_ResponseType, &m_eResponseType, spNode, L"@responseType");
    return true;
  }
};

// ---- variable lists ----

// fms:VariableListItem: one variable of a list, by index or by name.
struct SqxFDT_FF_FmsVariableListItem : public SqxFDT_BaseFF {
  bool m_bValidIndex = false;
  SqxFDT_FF_Index m_sIndex;
  bool m_bValidVariableName = false;
  SqxFDT_FF_FmsVariableName m_sVariableName;

  SqxFDT_FF_Choice<2> Choice() {
    return {
        {{m_bValidIndex, m_sIndex, L"fftypes:Index"}, {m_bValidVariableName, m_sVariableName, L"fms:VariableName"}}};
  }
  bool Serialize() override { return PackChoice(*this, Choice()); }

  bool Export(BSTR* pbsReturn) override {
    CComBSTR bsInner;
    return ExportChoice(Choice(), bsInner) && ExportWrapped(pbsReturn, L"fms:VariableListItem", bsInner);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"fms:VariableListItem", spNode)) return false;
    ClearChoice(Choice());
    return InitFromOwnNode(spNode);
  }

  bool InitFromOwnNode(IXMLDOMNode* pNode) {
    QXFDT_CHECK(0 != pNode, false);
    return InitChoice(pNode, Choice());
  }
};
