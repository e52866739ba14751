// The FMS responses, errors and indications that the channel writes back to
// a device DTM. Each also reads itself from a document of the same form.
#pragma once

#include "qxFDT_FFFMS_Data.h"

// fms:FmsInitiateResponse (transaction 6): the new FMS connection; it keeps
// the communication reference it was written or read with.
struct SqxFDT_FF_FmsInitiateResponse : public SqxFDT_TransactTypeFF {
  bool m_bValidVersionOd = false;
  short m_nVersionOd = 0;
  bool m_bValidProfileNumberCalled = false;
  WORD m_wProfileNumberCalled = 0;
  bool m_bValidAccessProtectionSupportedCalled = false;
  bool m_bAccessProtectionSupportedCalled = false;
  bool m_bValidPasswordAndAccessGroupsCalled = false;
  WORD m_wPasswordAndAccessGroupsCalled = 0;
  CComBSTR m_bsFmsCommRef;

  bool Serialize() override {
    return PackAll(m_bValidVersionOd, m_nVersionOd, m_bValidProfileNumberCalled, m_wProfileNumberCalled,
                   m_bValidAccessProtectionSupportedCalled, m_bAccessProtectionSupportedCalled,
                   m_bValidPasswordAndAccessGroupsCalled, m_wPasswordAndAccessGroupsCalled, m_bsFmsCommRef);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    if (m_bsFmsCommRef.m_str != bsCommRef) m_bsFmsCommRef = bsCommRef;
    std::wstring optional = L" ";
    if (m_bValidVersionOd) optional += L"fftypes:versionOd=\"" + std::to_wstring(m_nVersionOd) + L"\" ";
    if (m_bValidProfileNumberCalled)
      optional += L"profileNumberCalled=\"" + std::to_wstring(m_wProfileNumberCalled) + L"\" ";
    if (m_bValidAccessProtectionSupportedCalled)
      optional += m_bAccessProtectionSupportedCalled ? L"accessProtectionSupportedCalled=\"1\" "
                                                     : L"accessProtectionSupportedCalled=\"0\" ";
    if (m_bValidPasswordAndAccessGroupsCalled)
      optional += L"passwordAndAccessGroupsCalled=\"" + std::to_wstring(m_wPasswordAndAccessGroupsCalled) + L"\" ";
    return FormatFFText(pbsReturn,
                        L"\t<fms:FmsInitiateResponse\n\t\tfftypes:communicationReference=\"%s\"\n\t\t%s\n\t/>\n",
                        XmlEscape(m_bsFmsCommRef), optional);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    QXFDT_CHECK(0 != pbsCommRef, false);
    m_bValidVersionOd = m_bValidProfileNumberCalled = false;
    m_bValidAccessProtectionSupportedCalled = m_bValidPasswordAndAccessGroupsCalled = false;
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsInitiateResponse", &m_bsFmsCommRef, spNode)) return false;
    SysFreeString(*pbsCommRef);
    *pbsCommRef = nullptr;
    QXFDT_CHECK(SUCCEEDED(m_bsFmsCommRef.CopyTo(pbsCommRef)), false);
    QXFF_READ_OPT(&m_nVersionOd, &m_bValidVersionOd, spNode, L"@fftypes:versionOd");
    QXFF_READ_OPT(&m_wProfileNumberCalled, &m_bValidProfileNumberCalled, spNode, L"@profileNumberCalled");
    QXFF_READ_OPT(&m_bAccessProtectionSupportedCalled, &m_bValidAccessProtectionSupportedCalled, spNode,
                  L"@accessProtectionSupportedCalled");
    QXFF_READ_OPT(&m_wPasswordAndAccessGroupsCalled, &m_bValidPasswordAndAccessGroupsCalled, spNode,
                  L"@passwordAndAccessGroupsCalled");
    return true;
  }
};

// fms:FmsInitiateError (transaction 7): the connection was refused.
struct SqxFDT_FF_FmsInitiateError : public SqxFDT_TransactTypeFF {
  bool m_bValidMaxFmsPduSendingCalled = false;
  BYTE m_byMaxFmsPduSendingCalled = 0;
  bool m_bValidMaxFmsPduReceivingCalled = false;
  BYTE m_byMaxFmsPduReceivingCalled = 0;
  bool m_bValidFmsFeaturesSupported = false;
  CComBSTR m_bsFmsFeaturesSupported;
  SqxFDT_FF_FmsCommonErrorType m_sCommonErrorType;

  bool Serialize() override {
    return PackAll(m_bValidMaxFmsPduSendingCalled, m_byMaxFmsPduSendingCalled, m_bValidMaxFmsPduReceivingCalled,
                   m_byMaxFmsPduReceivingCalled, m_bValidFmsFeaturesSupported, m_sCommonErrorType) &&
           PackIf(m_bValidFmsFeaturesSupported, m_bsFmsFeaturesSupported);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    std::wstring optional;
    if (m_bValidMaxFmsPduSendingCalled)
      optional += L"maxFmsPduSendingCalled=\"" + std::to_wstring(m_byMaxFmsPduSendingCalled) + L"\" ";
    if (m_bValidMaxFmsPduReceivingCalled)
      optional += L"maxFmsPduReceivingCalled=\"" + std::to_wstring(m_byMaxFmsPduReceivingCalled) + L"\" ";
    if (m_bValidFmsFeaturesSupported) {
      QXFDT_CHECK(IsHexText(m_bsFmsFeaturesSupported), false);
      optional += L"fftypes:fmsFeaturesSupported=\"" + XmlEscape(m_bsFmsFeaturesSupported) + L"\"";
    }
    CComBSTR bsErr;
    QXFDT_CHECK(m_sCommonErrorType.Export(&bsErr), false);
    QXFDT_CHECK(0 < bsErr.Length(), false);
    return FormatFFText(
        pbsReturn, L"<fms:FmsInitiateError fftypes:communicationReference=\"%s\" %s>\n%s\n</fms:FmsInitiateError>\n",
        XmlEscape(bsCommRef), optional, bsErr);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    m_bValidMaxFmsPduSendingCalled = m_bValidMaxFmsPduReceivingCalled = m_bValidFmsFeaturesSupported = false;
    m_bsFmsFeaturesSupported.Empty();
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsInitiateError", pbsCommRef, spNode)) return false;
    QXFDT_CHECK(m_sCommonErrorType.Init(spNode), false);
    QXFF_READ_OPT(&m_byMaxFmsPduSendingCalled, &m_bValidMaxFmsPduSendingCalled, spNode, L"@maxFmsPduSendingCalled");
    QXFF_READ_OPT(&m_byMaxFmsPduReceivingCalled, &m_bValidMaxFmsPduReceivingCalled, spNode,
                  L"@maxFmsPduReceivingCalled");
    QXFF_READ_OPT(&m_bsFmsFeaturesSupported, &m_bValidFmsFeaturesSupported, spNode, L"@fftypes:fmsFeaturesSupported");
    return true;
  }
};

// fms:FmsAbortIndication (transaction 9): the connection was closed.
struct SqxFDT_FF_FmsAbortIndication : public SqxFDT_TransactTypeFF {
  bool m_bLocallyGenerated = false;
  EqxFms_AbortIdentifier m_eAbortIdentifier = aiFMSUSER;
  BYTE m_byAbortReason = 0;
  bool m_bValidAbortDetail = false;
  CComBSTR m_bsAbortDetail;

  bool Serialize() override {
    return PackAll(m_bLocallyGenerated, m_eAbortIdentifier, m_byAbortReason, m_bValidAbortDetail) &&
           PackIf(m_bValidAbortDetail, m_bsAbortDetail);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsIdentifier;
    QXFDT_CHECK(ConvertXMLValueToString2(xml_Fms_AbortIdentifier, m_eAbortIdentifier, &bsIdentifier), false);
    std::wstring optional;
    if (m_bValidAbortDetail) optional = L"abortDetail=\"" + XmlEscape(m_bsAbortDetail) + L"\"";
    return FormatFFText(pbsReturn,
                        L"<fms:FmsAbortIndication\nfftypes:communicationReference=\"%s\" locallyGenerated=\"%u\" "
                        L"abortIdentifier=\"%s\" abortReason=\"%u\" %s />",
                        XmlEscape(bsCommRef), m_bLocallyGenerated, bsIdentifier, unsigned{m_byAbortReason}, optional);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    m_bValidAbortDetail = false;
    m_bsAbortDetail.Empty();
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsAbortIndication", pbsCommRef, spNode)) return false;
    QXFF_READ(&m_bLocallyGenerated, spNode, L"@locallyGenerated");
    QXFF_READ_ENUM(xml_Fms_AbortIdentifier, &m_eAbortIdentifier, spNode, L"@abortIdentifier");
    QXFF_READ(&m_byAbortReason, spNode, L"@abortReason");
    QXFF_READ_OPT(&m_bsAbortDetail, &m_bValidAbortDetail, spNode, L"@abortDetail");
    return true;
  }
};

// fms:FmsStatusResponse (transaction 12): the device's logical and
// physical state.
struct SqxFDT_FF_FmsStatusResponse : public SqxFDT_TransactTypeFF {
  EqxFms_LogicalStatus m_eLogicalStatus = lsSTATE_CHANGES_ALLOWED;
  EqxFms_PhysicalStatus m_ePhysicalStatus = psOPERATIONAL;
  bool m_bValidLocalDetail = false;
  CComBSTR m_bsLocalDetail;

  bool Serialize() override {
    return PackAll(m_eLogicalStatus, m_ePhysicalStatus, m_bValidLocalDetail) &&
           PackIf(m_bValidLocalDetail, m_bsLocalDetail);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsLogical, bsPhysical;
    QXFDT_CHECK(ConvertXMLValueToString2(xml_Fms_LogicalStatus, m_eLogicalStatus, &bsLogical), false);
    QXFDT_CHECK(ConvertXMLValueToString2(xml_Fms_PhysicalStatus, m_ePhysicalStatus, &bsPhysical), false);
    std::wstring optional;
    if (m_bValidLocalDetail) optional = L"localDetail=\"" + XmlEscape(m_bsLocalDetail) + L"\"";
    return FormatFFText(pbsReturn,
                        L"<fms:FmsStatusResponse\nfftypes:communicationReference=\"%s\" logicalStatus=\"%s\" "
                        L"physicalStatus=\"%s\" %s />",
                        XmlEscape(bsCommRef), bsLogical, bsPhysical, optional);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    m_bValidLocalDetail = false;
    m_bsLocalDetail.Empty();
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsStatusResponse", pbsCommRef, spNode)) return false;
    QXFF_READ_ENUM(xml_Fms_LogicalStatus, &m_eLogicalStatus, spNode, L"@logicalStatus");
    QXFF_READ_ENUM(xml_Fms_PhysicalStatus, &m_ePhysicalStatus, spNode, L"@physicalStatus");
    QXFF_READ_OPT(&m_bsLocalDetail, &m_bValidLocalDetail, spNode, L"@localDetail");
    return true;
  }
};

// fms:FmsIdentifyResponse (transaction 15): vendor, model and revision.
struct SqxFDT_FF_FmsIdentifyResponse : public SqxFDT_TransactTypeFF {
  CComBSTR m_bsVendor;
  CComBSTR m_bsModelName;
  CComBSTR m_bsRevision;

  bool Serialize() override { return PackAll(m_bsVendor, m_bsModelName, m_bsRevision); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    return FormatFFText(pbsReturn,
                        L"<fms:FmsIdentifyResponse fftypes:communicationReference=\"%s\" fdt:vendor=\"%s\" "
                        L"modelName=\"%s\" revision=\"%s\" />\n",
                        XmlEscape(bsCommRef), XmlEscape(m_bsVendor), XmlEscape(m_bsModelName), XmlEscape(m_bsRevision));
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    m_bsVendor.Empty();
    m_bsModelName.Empty();
    m_bsRevision.Empty();
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsIdentifyResponse", pbsCommRef, spNode)) return false;
    QXFF_READ(&m_bsVendor, spNode, L"@fdt:vendor");
    QXFF_READ(&m_bsModelName, spNode, L"@modelName");
    QXFF_READ(&m_bsRevision, spNode, L"@revision");
    return true;
  }
};

// fms:FmsReadResponse (transaction 17): the value read, as hex text.
struct SqxFDT_FF_FmsReadResponse : public SqxFDT_TransactTypeFF {
  CComBSTR m_bsByteArray;

  bool Serialize() override { return Pack(m_bsByteArray); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    QXFDT_CHECK(IsHexText(m_bsByteArray), false);
    return FormatFFText(pbsReturn,
                        L"\t<fms:FmsReadResponse\n\t\tfftypes:communicationReference=\"%s\">\n\t\t"
                        L"<fdt:CommunicationData byteArray=\"%s\" />\n\t</fms:FmsReadResponse>\n",
                        XmlEscape(bsCommRef), XmlEscape(m_bsByteArray));
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsReadResponse", pbsCommRef, spNode)) return false;
    m_bsByteArray.Empty();
    QXFF_READ(&m_bsByteArray, spNode, L"fdt:CommunicationData/@byteArray");
    return true;
  }
};

// fms:FmsDefineVariableListResponse (transaction 20): the index of the new list.
struct SqxFDT_FF_FmsDefineVariableListResponse : public SqxFDT_TransactTypeFF {
  SqxFDT_FF_Index m_sIndex;

  bool Serialize() override { return Pack(m_sIndex); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsIndex;
    QXFDT_CHECK(m_sIndex.Export(&bsIndex), false);
    return FormatFFText(pbsReturn,
                        L"<fms:FmsDefineVariableListResponse\nfftypes:communicationReference=\"%s\">\n%s\n\t"
                        L"</fms:FmsDefineVariableListResponse>\n",
                        XmlEscape(bsCommRef), bsIndex);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsDefineVariableListResponse", pbsCommRef, spNode)) return false;
    return QXFDT_ASSERT(m_sIndex.Init(spNode));
  }
};

// fms:FmsGetOdResponse (transaction 23): object descriptions as hex text.
struct SqxFDT_FF_FmsGetOdResponse : public SqxFDT_TransactTypeFF {
  bool m_bMoreFollows = false;
  BYTE m_byNumberOfObjectDescriptions = 0;
  CComBSTR m_bsCommunicationData;

  bool Serialize() override { return PackAll(m_bMoreFollows, m_byNumberOfObjectDescriptions, m_bsCommunicationData); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    QXFDT_CHECK(IsHexText(m_bsCommunicationData), false);
    return FormatFFText(pbsReturn,
                        L"<fms:FmsGetOdResponse fftypes:communicationReference=\"%s\" moreFollows=\"%u\" "
                        L"numberOfObjectDescriptions=\"%u\"><fdt:CommunicationData byteArray=\"%s\" />"
                        L"</fms:FmsGetOdResponse>",
                        XmlEscape(bsCommRef), m_bMoreFollows, unsigned{m_byNumberOfObjectDescriptions},
                        XmlEscape(m_bsCommunicationData));
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    m_bsCommunicationData.Empty();
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsGetOdResponse", pbsCommRef, spNode)) return false;
    QXFF_READ(&m_bMoreFollows, spNode, L"@moreFollows");
    QXFF_READ(&m_byNumberOfObjectDescriptions, spNode, L"@numberOfObjectDescriptions");
    QXFF_READ(&m_bsCommunicationData, spNode, L"fdt:CommunicationData/@byteArray");
    return true;
  }
};

// fms:FmsGenericTerminateDownloadSequenceResponse (transaction 27).
struct SqxFDT_FF_FmsGenTerminateDloadSequenceResp : public SqxFDT_TransactTypeFF {
  bool m_bValidFinalResult = false;
  bool m_bFinalResult = false;

  bool Serialize() override { return Pack(m_bValidFinalResult) && PackIf(m_bValidFinalResult, m_bFinalResult); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    LPCWSTR pszOptional = L"";
    if (m_bValidFinalResult) pszOptional = m_bFinalResult ? L" finalResult=\"1\"" : L" finalResult=\"0\"";
    return FormatFFText(
        pbsReturn, L"<fms:FmsGenericTerminateDownloadSequenceResponse\nfftypes:communicationReference=\"%s\"%s />\n",
        XmlEscape(bsCommRef), pszOptional);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    m_bValidFinalResult = false;
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/fms:FmsGenericTerminateDownloadSequenceResponse", pbsCommRef, spNode)) return false;
    QXFF_READ_OPT(&m_bFinalResult, &m_bValidFinalResult, spNode, L"@finalResult");
    return true;
  }
};
