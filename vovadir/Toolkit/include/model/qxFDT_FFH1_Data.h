// System-management (SM) services of an FF H1 link, the sequence brackets
// and the abort: the transactions and their query and reply parts, all in
// the default namespace of the FF H1 communication documents.
#pragma once

#include "qxFDT_FF_Data.h"

// ---- query and reply parts ----

// SmIdentifyResponseEntry: one station's PD tag and device id.
struct SqxFDT_FFH1_SmIdentifyResponseEntry : public SqxFDT_BaseFF {
  CComBSTR m_bsTag;
  CComBSTR m_bsDevID;

  bool Serialize() override { return PackAll(m_bsTag, m_bsDevID); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    return FormatFFText(pbsReturn, L"<SmIdentifyResponseEntry fdt:tag=\"%s\" fftypes:devID=\"%s\" />",
                        XmlEscape(m_bsTag), XmlEscape(m_bsDevID));
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    return FindChild(pParent, L"SmIdentifyResponseEntry", spNode) && InitFromOwnNode(spNode);
  }

  bool InitFromOwnNode(IXMLDOMNode* pNode) {
    QXFDT_CHECK(0 != pNode, false);
    m_bsTag.Empty();
    m_bsDevID.Empty();
    QXFF_READ(&m_bsTag, pNode, L"@fdt:tag");
    QXFF_READ(&m_bsDevID, pNode, L"@fftypes:devID");
    return true;
  }
};

// SmQueryPhysicalDevice: find a station by its PD tag.
struct SqxFDT_FFH1_SmQueryPhysicalDevice : public SqxFDT_BaseFF {
  CComBSTR m_bsTag;

  bool Serialize() override { return Pack(m_bsTag); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    return FormatFFText(pbsReturn, L"<SmQueryPhysicalDevice fdt:tag=\"%s\" />", XmlEscape(m_bsTag));
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"SmQueryPhysicalDevice", spNode)) return false;
    m_bsTag.Empty();
    QXFF_READ(&m_bsTag, spNode, L"@fdt:tag");
    return true;
  }
};

// SmQueryVFD: find a VFD by the station's PD tag and the VFD's tag.
struct SqxFDT_FFH1_SmQueryVFD : public SqxFDT_BaseFF {
  CComBSTR m_bsTag;
  CComBSTR m_bsVfdTag;

  bool Serialize() override { return PackAll(m_bsTag, m_bsVfdTag); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    return FormatFFText(pbsReturn, L"<SmQueryVFD fdt:tag=\"%s\" fftypes:vfdTag=\"%s\" />", XmlEscape(m_bsTag),
                        XmlEscape(m_bsVfdTag));
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"SmQueryVFD", spNode)) return false;
    m_bsTag.Empty();
    m_bsVfdTag.Empty();
    QXFF_READ(&m_bsTag, spNode, L"@fdt:tag");
    QXFF_READ(&m_bsVfdTag, spNode, L"@fftypes:vfdTag");
    return true;
  }
};

// SmQueryFB: find a function block by its tag, optionally one element of it.
struct SqxFDT_FFH1_SmQueryFB : public SqxFDT_BaseFF {
  CComBSTR m_bsTag;
  bool m_bValidElementID = false;
  DWORD m_dwElementID = 0;

  bool Serialize() override { return PackAll(m_bsTag, m_bValidElementID, m_dwElementID); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    std::wstring optional;
    if (m_bValidElementID) optional = L"elementID=\"" + std::to_wstring(m_dwElementID) + L"\" ";
    return FormatFFText(pbsReturn, L"<SmQueryFB fdt:tag=\"%s\" %s/>", XmlEscape(m_bsTag), optional);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"SmQueryFB", spNode)) return false;
    m_bsTag.Empty();
    QXFF_READ(&m_bsTag, spNode, L"@fdt:tag");
    QXFF_READ_OPT(&m_dwElementID, &m_bValidElementID, spNode, L"@elementID");
    return true;
  }
};

// SmReplyPhysicalDevice: the device id of the station found.
struct SqxFDT_FFH1_SmReplyPhysicalDevice : public SqxFDT_BaseFF {
  CComBSTR m_bsDevID;

  bool Serialize() override { return Pack(m_bsDevID); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    return FormatFFText(pbsReturn, L"<SmReplyPhysicalDevice fftypes:devID=\"%s\" />", XmlEscape(m_bsDevID));
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"SmReplyPhysicalDevice", spNode)) return false;
    m_bsDevID.Empty();
    QXFF_READ(&m_bsDevID, spNode, L"@fftypes:devID");
    return true;
  }
};

// SmReplyVFD and SmReplyFB: the VFD found, with its object-dictionary
// version and index list; SmReplyFB adds the index of the block.
struct SqxFDT_FFH1_SmReplyVFD : public SqxFDT_BaseFF {
  DWORD m_dwVfdRef = 0;
  bool m_bValidMoreVCRL = false;
  bool m_bMoreVCRL = false;
  short m_nVersionOd = 0;
  SqxFDT_FF_IndexList m_sIndexList;

  bool Serialize() override { return PackAll(m_dwVfdRef, m_bValidMoreVCRL, m_bMoreVCRL, m_nVersionOd, m_sIndexList); }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    CComBSTR bsList;
    QXFDT_CHECK(m_sIndexList.Export(&bsList), false);
    return FormatFFText(pbsReturn, L"<SmReplyVFD fftypes:vfdRef=\"%u\"%s fftypes:versionOd=\"%d\">\n%s\n</SmReplyVFD>",
                        static_cast<unsigned>(m_dwVfdRef), MoreVCRLFragment(), int{m_nVersionOd}, bsList);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    return FindChild(pParent, L"SmReplyVFD", spNode) && InitReply(spNode);
  }

 protected:
  LPCWSTR MoreVCRLFragment() const {
    if (!m_bValidMoreVCRL) return L"";
    return m_bMoreVCRL ? L" moreVCRL=\"1\"" : L" moreVCRL=\"0\"";
  }
  bool InitReply(IXMLDOMNode* pNode) {
    QXFF_READ(&m_dwVfdRef, pNode, L"@fftypes:vfdRef");
    QXFF_READ(&m_nVersionOd, pNode, L"@fftypes:versionOd");
    QXFF_READ_OPT(&m_bMoreVCRL, &m_bValidMoreVCRL, pNode, L"@moreVCRL");
    return QXFDT_ASSERT(m_sIndexList.Init(pNode));
  }
};

struct SqxFDT_FFH1_SmReplyFB : public SqxFDT_FFH1_SmReplyVFD {
  SqxFDT_FF_Index m_sIndex;

  bool Serialize() override {
    return PackAll(m_dwVfdRef, m_bValidMoreVCRL, m_bMoreVCRL, m_nVersionOd, m_sIndex, m_sIndexList);
  }

  bool Export(BSTR* pbsReturn) override {
    QXFDT_CHECK(0 != pbsReturn, false);
    CComBSTR bsIndex, bsList;
    QXFDT_CHECK(m_sIndex.Export(&bsIndex), false);
    QXFDT_CHECK(m_sIndexList.Export(&bsList), false);
    return FormatFFText(pbsReturn,
                        L"<SmReplyFB fftypes:vfdRef=\"%u\"%s fftypes:versionOd=\"%d\">\n%s\n%s\n</SmReplyFB>",
                        static_cast<unsigned>(m_dwVfdRef), MoreVCRLFragment(), int{m_nVersionOd}, bsIndex, bsList);
  }

  bool Init(IXMLDOMNode* pParent) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindChild(pParent, L"SmReplyFB", spNode)) return false;
    if (!InitReply(spNode)) return false;
    return QXFDT_ASSERT(m_sIndex.Init(spNode));
  }
};

// ---- SM transactions ----

// SmSetPDTagRequest (transaction 29): gives a station a PD tag, or clears it.
struct SqxFDT_FFH1_SmSetPDTagRequest : public SqxFDT_TransactTypeFF {
  CComBSTR m_bsTag;
  WORD m_wNodeId = 0;
  CComBSTR m_bsDevID;
  bool m_bValidClearPDTag = false;
  bool m_bClearPDTag = false;

  bool Serialize() override { return PackAll(m_bsTag, m_wNodeId, m_bsDevID, m_bValidClearPDTag, m_bClearPDTag); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    LPCWSTR pszClear = L"";
    if (m_bValidClearPDTag) pszClear = m_bClearPDTag ? L" clearPDTag=\"1\"" : L" clearPDTag=\"0\"";
    return FormatFFText(pbsReturn,
                        L"<SmSetPDTagRequest\n\tfftypes:communicationReference=\"%s\" \tfdt:tag=\"%s\" "
                        L"fftypes:nodeId=\"%u\" \tfftypes:devID=\"%s\"%s />",
                        XmlEscape(bsCommRef), XmlEscape(m_bsTag), unsigned{m_wNodeId}, XmlEscape(m_bsDevID), pszClear);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/SmSetPDTagRequest", pbsCommRef, spNode)) return false;
    m_bsTag.Empty();
    m_bsDevID.Empty();
    QXFF_READ(&m_bsTag, spNode, L"@fdt:tag");
    QXFF_READ(&m_wNodeId, spNode, L"@fftypes:nodeId");
    QXFF_READ(&m_bsDevID, spNode, L"@fftypes:devID");
    QXFF_READ_OPT(&m_bClearPDTag, &m_bValidClearPDTag, spNode, L"@clearPDTag");
    return true;
  }
};

// SmSetAddressRequest (transaction 30): gives a station a node address.
struct SqxFDT_FFH1_SmSetAddressRequest : public SqxFDT_TransactTypeFF {
  CComBSTR m_bsTag;
  WORD m_wNodeId = 0;
  BYTE m_bySmAPClockSyncInterval = 0;
  BYTE m_bySmPrimaryAPTimePublisher = 0;

  bool Serialize() override {
    return PackAll(m_bsTag, m_wNodeId, m_bySmAPClockSyncInterval, m_bySmPrimaryAPTimePublisher);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    return FormatFFText(pbsReturn,
                        L"<SmSetAddressRequest\n\tfftypes:communicationReference=\"%s\" \tfdt:tag=\"%s\" "
                        L"fftypes:nodeId=\"%u\" \tsmAPClockSyncInterval=\"%u\" \tsmPrimaryAPTimePublisher=\"%u\" />",
                        XmlEscape(bsCommRef), XmlEscape(m_bsTag), unsigned{m_wNodeId},
                        unsigned{m_bySmAPClockSyncInterval}, unsigned{m_bySmPrimaryAPTimePublisher});
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/SmSetAddressRequest", pbsCommRef, spNode)) return false;
    m_bsTag.Empty();
    QXFF_READ(&m_bsTag, spNode, L"@fdt:tag");
    QXFF_READ(&m_wNodeId, spNode, L"@fftypes:nodeId");
    QXFF_READ(&m_bySmAPClockSyncInterval, spNode, L"@smAPClockSyncInterval");
    QXFF_READ(&m_bySmPrimaryAPTimePublisher, spNode, L"@smPrimaryAPTimePublisher");
    return true;
  }
};

// SmClearAddressRequest (transaction 31): takes a station's node address away.
struct SqxFDT_FFH1_SmClearAddressRequest : public SqxFDT_TransactTypeFF {
  CComBSTR m_bsTag;
  WORD m_wNodeId = 0;
  CComBSTR m_bsDevID;

  bool Serialize() override { return PackAll(m_bsTag, m_wNodeId, m_bsDevID); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    return FormatFFText(pbsReturn,
                        L"<SmClearAddressRequest\n\tfftypes:communicationReference=\"%s\" \tfdt:tag=\"%s\" "
                        L"fftypes:nodeId=\"%u\" \tfftypes:devID=\"%s\" />",
                        XmlEscape(bsCommRef), XmlEscape(m_bsTag), unsigned{m_wNodeId}, XmlEscape(m_bsDevID));
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/SmClearAddressRequest", pbsCommRef, spNode)) return false;
    m_bsTag.Empty();
    m_bsDevID.Empty();
    QXFF_READ(&m_bsTag, spNode, L"@fdt:tag");
    QXFF_READ(&m_wNodeId, spNode, L"@fftypes:nodeId");
    QXFF_READ(&m_bsDevID, spNode, L"@fftypes:devID");
    return true;
  }
};

// SmIdentifyRequest (transaction 32): asks the station at an address who it is.
struct SqxFDT_FFH1_SmIdentifyRequest : public SqxFDT_TransactTypeFF {
  SqxFDT_FF_DataLinkAddress m_sDataLinkAddress;

  bool Serialize() override { return Pack(m_sDataLinkAddress); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsDLA;
    QXFDT_CHECK(m_sDataLinkAddress.Export(&bsDLA), false);
    return FormatFFText(pbsReturn,
                        L"<SmIdentifyRequest\n\tfftypes:communicationReference=\"%s\">%s\t</SmIdentifyRequest>",
                        XmlEscape(bsCommRef), bsDLA);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/SmIdentifyRequest", pbsCommRef, spNode)) return false;
    return QXFDT_ASSERT(m_sDataLinkAddress.Init(spNode));
  }
};

// SmIdentifyResponse (transaction 33): the stations that answered. The
// count always equals the entries held; a writer that appends an entry
// increments it.
struct SqxFDT_FFH1_SmIdentifyResponse : public SqxFDT_TransactTypeFF {
  DWORD m_dwEntryCount = 0;
  std::vector<SqxFDT_FFH1_SmIdentifyResponseEntry> m_vRespEntries;

  bool Serialize() override { return PackList(m_dwEntryCount, m_vRespEntries); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsEntries;
    const size_t nEntries = std::min<size_t>(m_dwEntryCount, m_vRespEntries.size());
    for (size_t d = 0; d < nEntries; ++d) {
      CComBSTR bsTemp;
      QXFDT_CHECK(m_vRespEntries[d].Export(&bsTemp), false);
      bsEntries += bsTemp;
      bsEntries += L"\n";
    }
    return FormatFFText(pbsReturn,
                        L"<SmIdentifyResponse fftypes:communicationReference=\"%s\">\n%s</SmIdentifyResponse>",
                        XmlEscape(bsCommRef), bsEntries);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    m_vRespEntries.clear();
    m_dwEntryCount = 0;
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/SmIdentifyResponse", pbsCommRef, spNode)) return false;
    bool bRead = ForEachSelectedNode(spNode, L"SmIdentifyResponseEntry", [this](IXMLDOMNode* s) {
      SqxFDT_FFH1_SmIdentifyResponseEntry sIRE;
      if (!QXFDT_ASSERT(sIRE.InitFromOwnNode(s))) return false;
      m_vRespEntries.push_back(sIRE);
      return true;
    });
    m_dwEntryCount = static_cast<DWORD>(m_vRespEntries.size());
    return bRead;
  }
};

// SmFindTagQuery (transaction 34): looks for a device, a VFD or a block by tag.
struct SqxFDT_FFH1_SmFindTagQuery : public SqxFDT_TransactTypeFF {
  SqxFDT_FF_DataLinkAddress m_sDataLinkAddress;
  bool m_bValidSmQueryPhysicalDevice = false;
  SqxFDT_FFH1_SmQueryPhysicalDevice m_sSmQueryPhysicalDevice;
  bool m_bValidSmQueryVFD = false;
  SqxFDT_FFH1_SmQueryVFD m_sSmQueryVFD;
  bool m_bValidSmQueryFB = false;
  SqxFDT_FFH1_SmQueryFB m_sSmQueryFB;

  SqxFDT_FF_Choice<3> Choice() {
    return {{{m_bValidSmQueryPhysicalDevice, m_sSmQueryPhysicalDevice, L"SmQueryPhysicalDevice"},
             {m_bValidSmQueryVFD, m_sSmQueryVFD, L"SmQueryVFD"},
             {m_bValidSmQueryFB, m_sSmQueryFB, L"SmQueryFB"}}};
  }
  bool Serialize() override { return Pack(m_sDataLinkAddress) && PackChoice(*this, Choice()); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsDLA, bsBuf;
    QXFDT_CHECK(m_sDataLinkAddress.Export(&bsDLA), false);
    if (!ExportChoice(Choice(), bsBuf)) return false;
    return FormatFFText(pbsReturn,
                        L"<SmFindTagQuery\n\tfftypes:communicationReference=\"%s\">\n%s\n%s\n</SmFindTagQuery>",
                        XmlEscape(bsCommRef), bsDLA, bsBuf);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    ClearChoice(Choice());
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/SmFindTagQuery", pbsCommRef, spNode)) return false;
    QXFDT_CHECK(m_sDataLinkAddress.Init(spNode), false);
    return InitChoice(spNode, Choice());
  }
};

// SmFindTagReply (transaction 35): where the tag was found. The reply holds
// two data-link addresses of the same name: the first is the destination,
// the second the source.
struct SqxFDT_FFH1_SmFindTagReply : public SqxFDT_TransactTypeFF {
  SqxFDT_FF_DataLinkAddress m_sDestAddr;
  SqxFDT_FF_DataLinkAddress m_sSrcAddr;
  WORD m_wNodeId = 0;
  bool m_bValidSmReplyPhysicalDevice = false;
  SqxFDT_FFH1_SmReplyPhysicalDevice m_sSmReplyPhysicalDevice;
  bool m_bValidSmReplyVFD = false;
  SqxFDT_FFH1_SmReplyVFD m_sSmReplyVFD;
  bool m_bValidSmReplyFB = false;
  SqxFDT_FFH1_SmReplyFB m_sSmReplyFB;

  SqxFDT_FF_Choice<3> Choice() {
    return {{{m_bValidSmReplyPhysicalDevice, m_sSmReplyPhysicalDevice, L"SmReplyPhysicalDevice"},
             {m_bValidSmReplyVFD, m_sSmReplyVFD, L"SmReplyVFD"},
             {m_bValidSmReplyFB, m_sSmReplyFB, L"SmReplyFB"}}};
  }
  bool Serialize() override { return PackAll(m_sDestAddr, m_sSrcAddr, m_wNodeId) && PackChoice(*this, Choice()); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsDestAddr, bsSrcAddr, bsRep;
    QXFDT_CHECK(m_sDestAddr.Export(&bsDestAddr) && 0 < bsDestAddr.Length(), false);
    QXFDT_CHECK(m_sSrcAddr.Export(&bsSrcAddr) && 0 < bsSrcAddr.Length(), false);
    if (!ExportChoice(Choice(), bsRep)) return false;
    return FormatFFText(pbsReturn,
                        L"<SmFindTagReply fftypes:communicationReference=\"%s\" fftypes:nodeId=\"%u\">\n%s\n%s\n%s\n"
                        L"</SmFindTagReply>",
                        XmlEscape(bsCommRef), unsigned{m_wNodeId}, bsDestAddr, bsSrcAddr, bsRep);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    ClearChoice(Choice());
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/SmFindTagReply", pbsCommRef, spNode)) return false;
    QXFF_READ(&m_wNodeId, spNode, L"@fftypes:nodeId");
    if (!InitAddresses(spNode)) return false;
    return InitChoice(spNode, Choice());
  }

 private:
  bool InitAddresses(IXMLDOMNode* pNode) {
    CComPtr<IXMLDOMNodeList> spList;
    HRESULT hRes = pNode->selectNodes(CComBSTR(L"fftypes:DataLinkAddress"), &spList);
    QXFDT_CHECK(SUCCEEDED(hRes) && spList, false);
    CComPtr<IXMLDOMNode> spDest, spSrc;
    QXFDT_CHECK(SUCCEEDED(spList->get_item(0, &spDest)) && spDest, false);
    QXFDT_CHECK(SUCCEEDED(spList->get_item(1, &spSrc)) && spSrc, false);
    QXFDT_CHECK(m_sDestAddr.InitFromOwnNode(spDest), false);
    QXFDT_CHECK(m_sSrcAddr.InitFromOwnNode(spSrc), false);
    return true;
  }
};

// SmStandardResponse (transaction 28): the outcome of an SM service.
struct SqxFDT_FFH1_SmStandardResponse : public SqxFDT_TransactTypeFF {
  EqxFFH1_ReasonCode m_eReasonCode = rcSUCCESS;
  EqxFF_SmServiceID m_eSmServiceID = smsSET_PD_TAG;

  bool Serialize() override { return PackAll(m_eReasonCode, m_eSmServiceID); }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    CComBSTR bsReason, bsService;
    QXFDT_CHECK(ConvertXMLValueToString2(xml_FFH1_ReasonCode, m_eReasonCode, &bsReason), false);
    QXFDT_CHECK(ConvertXMLValueToString2(xml_FF_SmServiceID, m_eSmServiceID, &bsService), false);
    return FormatFFText(pbsReturn,
                        L"<SmStandardResponse\nfftypes:communicationReference=\"%s\" reasonCode=\"%s\" "
                        L"fftypes:smServiceID=\"%s\" />\n",
                        XmlEscape(bsCommRef), bsReason, bsService);
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/SmStandardResponse", pbsCommRef, spNode)) return false;
    QXFF_READ_ENUM(xml_FFH1_ReasonCode, &m_eReasonCode, spNode, L"@reasonCode");
    QXFF_READ_ENUM(xml_FF_SmServiceID, &m_eSmServiceID, spNode, L"@fftypes:smServiceID");
    return true;
  }
};

// ---- sequences and abort ----

// SequenceBegin (transaction 39): opens a sequence, with optional times.
struct SqxFDT_FFH1_SequenceBegin : public SqxFDT_TransactTypeFF {
  bool m_bValidSequenceTime = false;
  DWORD m_dwSequenceTime = 0;
  bool m_bValidDelayTime = false;
  DWORD m_dwDelayTime = 0;

  bool Serialize() override {
    return PackAll(m_bValidSequenceTime, m_dwSequenceTime, m_bValidDelayTime, m_dwDelayTime);
  }

  bool Export(BSTR bsCommRef, BSTR* pbsReturn) override {
    if (!CheckExportArgs(bsCommRef, pbsReturn)) return false;
    std::wstring optional = L" ";
    if (m_bValidSequenceTime) optional += L"sequenceTime=\"" + std::to_wstring(m_dwSequenceTime) + L"\" ";
    if (m_bValidDelayTime) optional += L"delayTime=\"" + std::to_wstring(m_dwDelayTime) + L"\"";
    return FormatFFText(pbsReturn, L"\t<SequenceBegin%s \n\t\tfftypes:communicationReference=\"%s\" />\n", optional,
                        XmlEscape(bsCommRef));
  }

  bool Init(IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override {
    CComPtr<IXMLDOMNode> spNode;
    if (!FindElement(pDoc, L"FDT/SequenceBegin", pbsCommRef, spNode)) return false;
    QXFF_READ_OPT(&m_dwSequenceTime, &m_bValidSequenceTime, spNode, L"@sequenceTime");
    QXFF_READ_OPT(&m_dwDelayTime, &m_bValidDelayTime, spNode, L"@delayTime");
    return true;
  }
};

struct SqxFDT_FFH1_SequenceEndElement {
  static constexpr LPCWSTR kName = L"SequenceEnd";
  static constexpr LPCWSTR kPath = L"FDT/SequenceEnd";
};
struct SqxFDT_FFH1_SequenceStartElement {
  static constexpr LPCWSTR kName = L"SequenceStart";
  static constexpr LPCWSTR kPath = L"FDT/SequenceStart";
};
struct SqxFDT_FFH1_AbortElement {
  static constexpr LPCWSTR kName = L"Abort";
  static constexpr LPCWSTR kPath = L"FDT/Abort";
};

// SequenceEnd (40), SequenceStart (41) and Abort (42).
struct SqxFDT_FFH1_SequenceEnd : public SqxFDT_BareTransactionT<SqxFDT_FFH1_SequenceEndElement> {};
struct SqxFDT_FFH1_SequenceStart : public SqxFDT_BareTransactionT<SqxFDT_FFH1_SequenceStartElement> {};
struct SqxFDT_FFH1_Abort : public SqxFDT_BareTransactionT<SqxFDT_FFH1_AbortElement> {};
