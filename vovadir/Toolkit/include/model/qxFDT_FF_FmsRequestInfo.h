// The FMS requests that a device DTM sends the channel: initiate, abort,
// status and identify; read, write, variable lists and object descriptions;
// the generic download sequence. Each reads itself from the request
// document and writes itself back in the same form.
#pragma once

#include "qxFDT_FFFMS_Data.h"

// fms:FmsInitiateRequest (transaction 5): opens an FMS connection to a VFD.
struct SqxFDT_FF_FmsInitiateRequest : public SqxFDT_TransactTypeFF {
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

  bool Serialize() override {
    return PackAll(m_connectOption, m_bsTag, m_bValidVersionOdCalling) &&
           PackIf(m_bValidVersionOdCalling, m_nVersionOdCalling) && Pack(m_bValidProfileNumberCalling) &&
           PackIf(m_bValidProfileNumberCalling, m_wProfileNumberCalling) &&
           Pack(m_bValidAccessProtectionSupportedCalling) &&
           PackIf(m_bValidAccessProtectionSupportedCalling, m_bAccessProtectionSupportedCalling) &&
           Pack(m_bValidPasswordAndAccessGroupsCalling) &&
           PackIf(m_bValidPasswordAndAccessGroupsCalling, m_bsPasswordAndAccessGroupsCalling) &&
           PackAll(m_sDataLinkAddress, m_sVfdTag);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsDLAddress, bsVfdTag, bsConnOpt;
    QXFDT_CHECK(m_sDataLinkAddress.Export(&bsDLAddress), false);
    QXFDT_CHECK(m_sVfdTag.Export(&bsVfdTag), false);
    QXFDT_CHECK(ConvertXMLValueToString2(xml_Fms_ConnectOption, m_connectOption, &bsConnOpt), false);
    std::wstring optional = L" ";
    if (m_bValidVersionOdCalling) optional += L"versionOdCalling=\"" + std::to_wstring(m_nVersionOdCalling) + L"\" ";
    if (m_bValidProfileNumberCalling)
      optional += L"profileNumberCalling=\"" + std::to_wstring(m_wProfileNumberCalling) + L"\" ";
    if (m_bValidAccessProtectionSupportedCalling)
      optional += m_bAccessProtectionSupportedCalling ? L"accessProtectionSupportedCalling=\"1\" "
                                                      : L"accessProtectionSupportedCalling=\"0\" ";
    if (m_bValidPasswordAndAccessGroupsCalling) {
      QXFDT_CHECK(IsHexText(m_bsPasswordAndAccessGroupsCalling), false);
      optional += L"passwordAndAccessGroupsCalling=\"" + XmlEscape(m_bsPasswordAndAccessGroupsCalling) + L"\"";
    }
    return FormatFFText(pbsReturn,
                        L"<fms:FmsInitiateRequest connectOption=\"%s\"\n\tfftypes:communicationReference=\"%s\"\n\t"
                        L"fdt:tag=\"%s\"\n%s>\n%s\n%s\n</fms:FmsInitiateRequest>",
                        bsConnOpt, XmlEscape(bsCommRef), XmlEscape(m_bsTag), optional, bsDLAddress, bsVfdTag);
  }

  // The connect option is read before the reference.
  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    QXFDT_CHECK(0 != pbsCommRef, false);
    QXFDT_CHECK(0 != pDoc, false);
    CComPtr<IXMLDOMNode> spNode;
    if (!GetNode(pDoc, CComBSTR(L"FDT/fms:FmsInitiateRequest"), &spNode)) return false;
    QXFDT_CHECK(spNode, false);
    m_bValidVersionOdCalling = m_bValidProfileNumberCalling = false;
    m_bValidAccessProtectionSupportedCalling = m_bValidPasswordAndAccessGroupsCalling = false;
    m_bsPasswordAndAccessGroupsCalling.Empty();
    QXFF_READ_ENUM(xml_Fms_ConnectOption, &m_connectOption, spNode, L"@connectOption");
    SysFreeString(*pbsCommRef);
    *pbsCommRef = nullptr;
    QXFF_READ(pbsCommRef, spNode, L"@fftypes:communicationReference");
    m_bsTag.Empty();
    QXFF_READ(&m_bsTag, spNode, L"@fdt:tag");
    QXFDT_CHECK(m_sDataLinkAddress.Init(spNode), false);
    QXFDT_CHECK(m_sVfdTag.Init(spNode), false);
    QXFF_READ_OPT(&m_nVersionOdCalling, &m_bValidVersionOdCalling, spNode, L"@versionOdCalling");
    QXFF_READ_OPT(&m_wProfileNumberCalling, &m_bValidProfileNumberCalling, spNode, L"@profileNumberCalling");
    QXFF_READ_OPT(&m_bAccessProtectionSupportedCalling, &m_bValidAccessProtectionSupportedCalling, spNode,
                  L"@accessProtectionSupportedCalling");
    QXFF_READ_OPT(&m_bsPasswordAndAccessGroupsCalling, &m_bValidPasswordAndAccessGroupsCalling, spNode,
                  L"@passwordAndAccessGroupsCalling");
    return true;
  }
};

// fms:FmsAbortRequest (transaction 8): closes an FMS connection.
struct SqxFDT_FF_FmsAbortRequest : public SqxFDT_TransactTypeFF {
  EqxFms_AbortIdentifier m_eAbortIdentifier = aiFMSUSER;
  BYTE m_byAbortReason = 0;
  bool m_bValidAbortDetail = false;
  CComBSTR m_bsAbortDetail;

  bool Serialize() override {
    return PackAll(m_eAbortIdentifier, m_byAbortReason, m_bValidAbortDetail) &&
           PackIf(m_bValidAbortDetail, m_bsAbortDetail);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsIdentifier;
    QXFDT_CHECK(ConvertXMLValueToString2(xml_Fms_AbortIdentifier, m_eAbortIdentifier, &bsIdentifier), false);
    std::wstring optional;
    if (m_bValidAbortDetail) optional = L"abortDetail=\"" + XmlEscape(m_bsAbortDetail) + L"\"";
    return FormatFFText(pbsReturn,
                        L"<fms:FmsAbortRequest fftypes:communicationReference=\"%s\" abortIdentifier=\"%s\" "
                        L"abortReason=\"%u\" %s />",
                        XmlEscape(bsCommRef), bsIdentifier, unsigned{m_byAbortReason}, optional);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    m_bValidAbortDetail = false;
    m_bsAbortDetail.Empty();
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsAbortRequest", pbsCommRef, spNode)) return false;
    QXFF_READ_ENUM(xml_Fms_AbortIdentifier, &m_eAbortIdentifier, spNode, L"@abortIdentifier");
    QXFF_READ(&m_byAbortReason, spNode, L"@abortReason");
    QXFF_READ_OPT(&m_bsAbortDetail, &m_bValidAbortDetail, spNode, L"@abortDetail");
    return true;
  }
};

struct SqxFDT_FF_FmsStatusRequestElement {
  static constexpr LPCWSTR kName = L"fms:FmsStatusRequest";
  static constexpr LPCWSTR kPath = L"FDT/fms:FmsStatusRequest";
};
struct SqxFDT_FF_FmsIdentifyRequestElement {
  static constexpr LPCWSTR kName = L"fms:FmsIdentifyRequest";
  static constexpr LPCWSTR kPath = L"FDT/fms:FmsIdentifyRequest";
};
// fms:FmsStatusRequest (transaction 11) and fms:FmsIdentifyRequest (14).
using SqxFDT_FF_FmsStatusRequest = SqxFDT_BareTransactionT<SqxFDT_FF_FmsStatusRequestElement>;
using SqxFDT_FF_FmsIdentifyRequest = SqxFDT_BareTransactionT<SqxFDT_FF_FmsIdentifyRequestElement>;

// fms:FmsReadRequest (transaction 16): reads a variable by index.
struct SqxFDT_FF_FmsReadRequest : public SqxFDT_TransactTypeFF {
  SqxFDT_FF_FmsAccessSpecificationVar m_sAccessSpecificationVar;
  bool m_bValidSubIndex = false;
  SqxFDT_FF_SubIndex m_sSubIndex;

  bool Serialize() override {
    return PackAll(m_sAccessSpecificationVar, m_bValidSubIndex) && PackIf(m_bValidSubIndex, m_sSubIndex);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsAcSpec, bsOptional;
    if (!ExportAccessAndSubIndex(bsAcSpec, bsOptional)) return false;
    return FormatFFText(pbsReturn,
                        L"<fms:FmsReadRequest\n\tfftypes:communicationReference=\"%s\">\n%s\n%s\n</fms:FmsReadRequest>",
                        XmlEscape(bsCommRef), bsAcSpec, bsOptional);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    return FindElement(pDoc, L"FDT/fms:FmsReadRequest", pbsCommRef, spNode) && InitAccessAndSubIndex(spNode);
  }

 protected:
  // The variable (its AccessSpecificationVar), and the subindex or a single blank.
  bool ExportAccessAndSubIndex(CComBSTR& bsAcSpec, CComBSTR& bsOptional) {
    QXFDT_CHECK(m_sAccessSpecificationVar.Export(&bsAcSpec), false);
    if (!m_bValidSubIndex) {
      bsOptional = L" ";
      return true;
    }
    return QXFDT_ASSERT(m_sSubIndex.Export(&bsOptional));
  }
  bool InitAccessAndSubIndex(IXMLDOMNode* pNode) {
    m_bValidSubIndex = false;
    QXFDT_CHECK(m_sAccessSpecificationVar.Init(pNode), false);
    return InitOptionalPart(pNode, L"fftypes:SubIndex", m_sSubIndex, m_bValidSubIndex);
  }
};

// fms:FmsWriteRequest (transaction 18): writes a variable by index; the
// value is hex text, kept as it stands.
struct SqxFDT_FF_FmsWriteRequest : public SqxFDT_FF_FmsReadRequest {
  CComBSTR m_bsCommunicationData;

  bool Serialize() override { return SqxFDT_FF_FmsReadRequest::Serialize() && Pack(m_bsCommunicationData); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    QXFDT_CHECK(IsHexText(m_bsCommunicationData), false);
    CComBSTR bsAcSpec, bsOptional;
    if (!ExportAccessAndSubIndex(bsAcSpec, bsOptional)) return false;
    return FormatFFText(pbsReturn,
                        L"\t<fms:FmsWriteRequest\n\t\tfftypes:communicationReference=\"%s\">\n%s\n%s\n\t\t"
                        L"<fdt:CommunicationData byteArray=\"%s\" />\n\t</fms:FmsWriteRequest>",
                        XmlEscape(bsCommRef), bsAcSpec, bsOptional, XmlEscape(m_bsCommunicationData));
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsWriteRequest", pbsCommRef, spNode)) return false;
    if (!InitAccessAndSubIndex(spNode)) return false;
    m_bsCommunicationData.Empty();
    QXFF_READ(&m_bsCommunicationData, spNode, L"fdt:CommunicationData/@byteArray");
    return true;
  }
};

// fms:FmsDefineVariableListRequest (transaction 19): the stated count and
// the items held may differ; that is traced and accepted.
struct SqxFDT_FF_FmsDefineVariableListRequest : public SqxFDT_TransactTypeFF {
  CComBSTR m_bsAccessProtection;
  bool m_bValidByteArray = false;
  CComBSTR m_bsByteArray;
  DWORD m_dwListCount = 0;
  std::vector<SqxFDT_FF_FmsVariableListItem> m_vVariableListItems;
  bool m_bValidVariableListName = false;
  SqxFDT_FF_FmsVariableListName m_sVariableListName;
  DWORD m_dwVectorCount = 0;

  bool Serialize() override {
    return PackAll(m_bsAccessProtection, m_bValidByteArray) && PackIf(m_bValidByteArray, m_bsByteArray) &&
           Pack(m_dwListCount) && PackList(m_dwVectorCount, m_vVariableListItems) && Pack(m_bValidVariableListName) &&
           PackIf(m_bValidVariableListName, m_sVariableListName);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    std::wstring byteArray = L" ";
    if (m_bValidByteArray) {
      QXFDT_CHECK(IsHexText(m_bsByteArray), false);
      byteArray += L"fdt:byteArray=\"" + XmlEscape(m_bsByteArray) + L"\"";
    }
    CComBSTR bsOptVarListName;
    if (m_bValidVariableListName)
      QXFDT_CHECK(m_sVariableListName.Export(&bsOptVarListName), false);
    else
      bsOptVarListName = L" ";
    CComBSTR bsVarListItems;
    const size_t nItems = std::min<size_t>(m_dwVectorCount, m_vVariableListItems.size());
    for (size_t d = 0; d < nItems; ++d) {
      CComBSTR bsTemp;
      QXFDT_CHECK(m_vVariableListItems[d].Export(&bsTemp), false);
      bsVarListItems += bsTemp;
    }
    QXFDT_CHECK(0 < bsVarListItems.Length(), false);
    return FormatFFText(pbsReturn,
                        L"<fms:FmsDefineVariableListRequest fftypes:communicationReference=\"%s\" "
                        L"accessProtection=\"%s\" %s fftypes:listCount=\"%u\"> %s%s</fms:FmsDefineVariableListRequest>",
                        XmlEscape(bsCommRef), XmlEscape(m_bsAccessProtection), byteArray,
                        static_cast<unsigned>(m_dwListCount), bsVarListItems, bsOptVarListName);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    m_bValidByteArray = m_bValidVariableListName = false;
    m_bsAccessProtection.Empty();
    m_bsByteArray.Empty();
    m_dwVectorCount = 0;
    m_vVariableListItems.clear();
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsDefineVariableListRequest", pbsCommRef, spNode)) return false;
    QXFF_READ(&m_bsAccessProtection, spNode, L"@accessProtection");
    QXFF_READ_OPT(&m_bsByteArray, &m_bValidByteArray, spNode, L"@fdt:byteArray");
    QXFF_READ(&m_dwListCount, spNode, L"@fftypes:listCount");
    bool bRead = ForEachSelectedNode(spNode, L"fms:VariableListItem", [this](IXMLDOMNode* s) {
      SqxFDT_FF_FmsVariableListItem li;
      if (!QXFDT_ASSERT(li.InitFromOwnNode(s))) return false;
      m_vVariableListItems.push_back(li);
      return true;
    });
    if (!bRead) return false;
    m_dwVectorCount = static_cast<DWORD>(m_vVariableListItems.size());
    QXFDT_ASSERT(m_dwListCount == m_dwVectorCount);
    return InitOptionalPart(spNode, L"fms:VariableListName", m_sVariableListName, m_bValidVariableListName);
  }
};

// The element of a request whose only part is which domain or list it concerns.
template <class TAccessSpec>
bool ExportAccessRequest(BSTR* pbsReturn, LPCWSTR pszElement, BSTR bsCommRef, TAccessSpec& sAccessSpec) {
  CComBSTR bsAccSpec;
  QXFDT_CHECK(sAccessSpec.Export(&bsAccSpec), false);
  QXFDT_CHECK(0 < bsAccSpec.Length(), false);
  return FormatFFText(pbsReturn, L"<%s fftypes:communicationReference=\"%s\">%s</%s>", pszElement, XmlEscape(bsCommRef),
                      bsAccSpec, pszElement);
}

// fms:FmsDeleteVariableListRequest (transaction 21).
struct SqxFDT_FF_FmsDeleteVariableListRequest : public SqxFDT_TransactTypeFF {
  SqxFDT_FF_FmsAccessSpecificationVL m_sAccessSpecificationVL;

  bool Serialize() override { return Pack(m_sAccessSpecificationVL); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    return CheckExportArgs(bsCommRef, pbsReturn) &&
           ExportAccessRequest(pbsReturn, L"fms:FmsDeleteVariableListRequest", bsCommRef, m_sAccessSpecificationVL);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsDeleteVariableListRequest", pbsCommRef, spNode)) return false;
    return QXFDT_ASSERT(m_sAccessSpecificationVL.Init(spNode));
  }
};

// The requests that open and close a generic download: only the domain.
template <class TElement>
struct SqxFDT_FF_FmsDloadSequenceReqT : public SqxFDT_TransactTypeFF {
  SqxFDT_FF_FmsAccessSpecificationDomain m_sAccessSpecificationDomain;

  bool Serialize() override { return Pack(m_sAccessSpecificationDomain); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    return CheckExportArgs(bsCommRef, pbsReturn) &&
           ExportAccessRequest(pbsReturn, TElement::kName, bsCommRef, m_sAccessSpecificationDomain);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, TElement::kPath, pbsCommRef, spNode)) return false;
    return QXFDT_ASSERT(m_sAccessSpecificationDomain.Init(spNode));
  }
};

struct SqxFDT_FF_FmsGenInitDloadSequenceReqElement {
  static constexpr LPCWSTR kName = L"fms:FmsGenericInitiateDownloadSequenceRequest";
  static constexpr LPCWSTR kPath = L"FDT/fms:FmsGenericInitiateDownloadSequenceRequest";
};
struct SqxFDT_FF_FmsGenTerminateDloadSequenceReqElement {
  static constexpr LPCWSTR kName = L"fms:FmsGenericTerminateDownloadSequenceRequest";
  static constexpr LPCWSTR kPath = L"FDT/fms:FmsGenericTerminateDownloadSequenceRequest";
};

// fms:FmsGenericInitiateDownloadSequenceRequest (transaction 24).
struct SqxFDT_FF_FmsGenInitDloadSequenceReq
    : public SqxFDT_FF_FmsDloadSequenceReqT<SqxFDT_FF_FmsGenInitDloadSequenceReqElement> {};

// fms:FmsGenericTerminateDownloadSequenceRequest (transaction 26).
struct SqxFDT_FF_FmsGenTerminateDloadSequenceReq
    : public SqxFDT_FF_FmsDloadSequenceReqT<SqxFDT_FF_FmsGenTerminateDloadSequenceReqElement> {};

// fms:FmsGetOdRequest (transaction 22): reads object descriptions.
struct SqxFDT_FF_FmsGetOdRequest : public SqxFDT_TransactTypeFF {
  bool m_bAllAttributes = false;
  bool m_bStartFlag = false;
  SqxFDT_FF_FmsAccessSpecificationOd m_sAccessSpecificationOd;

  bool Serialize() override { return PackAll(m_bAllAttributes, m_bStartFlag, m_sAccessSpecificationOd); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsAccSpec;
    QXFDT_CHECK(m_sAccessSpecificationOd.Export(&bsAccSpec), false);
    QXFDT_CHECK(0 < bsAccSpec.Length(), false);
    return FormatFFText(pbsReturn,
                        L"<fms:FmsGetOdRequest fftypes:communicationReference=\"%s\" allAttributes=\"%u\" "
                        L"startFlag=\"%u\">%s</fms:FmsGetOdRequest>",
                        XmlEscape(bsCommRef), m_bAllAttributes, m_bStartFlag, bsAccSpec);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsGetOdRequest", pbsCommRef, spNode)) return false;
    QXFF_READ(&m_bAllAttributes, spNode, L"@allAttributes");
    QXFF_READ(&m_bStartFlag, spNode, L"@startFlag");
    return QXFDT_ASSERT(m_sAccessSpecificationOd.Init(spNode));
  }
};

// fms:FmsGenericDownloadSegmentRequest (transaction 25): one segment of a
// domain download, as hex text.
struct SqxFDT_FF_FmsGenDloadSegmentReq : public SqxFDT_TransactTypeFF {
  bool m_bMoreFollows = false;
  SqxFDT_FF_FmsAccessSpecificationDomain m_sAccessSpecificationDomain;
  CComBSTR m_bsCommunicationData;

  bool Serialize() override { return PackAll(m_bMoreFollows, m_sAccessSpecificationDomain, m_bsCommunicationData); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    QXFDT_CHECK(IsHexText(m_bsCommunicationData), false);
    CComBSTR bsAccSpec;
    QXFDT_CHECK(m_sAccessSpecificationDomain.Export(&bsAccSpec), false);
    QXFDT_CHECK(0 < bsAccSpec.Length(), false);
    return FormatFFText(pbsReturn,
                        L"<fms:FmsGenericDownloadSegmentRequest fftypes:communicationReference=\"%s\" "
                        L"moreFollows=\"%u\">%s<fdt:CommunicationData byteArray=\"%s\" />"
                        L"</fms:FmsGenericDownloadSegmentRequest>",
                        XmlEscape(bsCommRef), m_bMoreFollows, bsAccSpec, XmlEscape(m_bsCommunicationData));
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsGenericDownloadSegmentRequest", pbsCommRef, spNode)) return false;
    QXFDT_CHECK(m_sAccessSpecificationDomain.Init(spNode), false);
    QXFF_READ(&m_bMoreFollows, spNode, L"@moreFollows");
    m_bsCommunicationData.Empty();
    QXFF_READ(&m_bsCommunicationData, spNode, L"fdt:CommunicationData/@byteArray");
    return true;
  }
};
