// What a frame asks of a scan, and the topology-scan document the channel
// answers a topology scan with. The scan request holds either address
// ranges or a scan mode; addresses stay text as the frame wrote them.
#pragma once

#include "qxFDT_FF_Layout.h"

// One address range (a BusAddressRange element): its first address and,
// optionally, its last; all three members are packed.
struct SqxFdtBusAddrRange : public CqxFDT_RecordPacker, public SqxFDT_FF_Layout {
  using Self = SqxFdtBusAddrRange;
  bool Serialize() override { return PackRecord(kFields, *this); }

  CComBSTR m_bsBusAddressBegin;
  bool m_bValidBusAddressEnd = false;
  CComBSTR m_bsBusAddressEnd;

  static constexpr SqxFDT_FF_Field kFields[] = {
      Element(L"", L"BusAddressRange"), Attr<&Self::m_bsBusAddressBegin>(L" ", L"busAddressBegin"),
      Opt<&Self::m_bValidBusAddressEnd, &Self::m_bsBusAddressEnd>(L" ", L"busAddressEnd", L"", fpALWAYS), End(L" />")};
};

// The address ranges of a bus category.
struct SqxFdtBusAddressRanges : public CqxFDT_RecordPacker {
  SqxFdtBusAddressRanges() = default;
  SqxFdtBusAddressRanges(const SqxFdtBusAddressRanges&) = delete;
  SqxFdtBusAddressRanges& operator=(const SqxFdtBusAddressRanges&) = delete;
  ~SqxFdtBusAddressRanges() override { FreeRanges(); }

  bool Serialize() override;
  // Replaces the ranges by dwCount fresh ones; false when they cannot be made.
  bool AllocateRanges(DWORD dwCount);
  void FreeRanges();

  CComBSTR m_bsBusCategory;
  DWORD m_dwCount = 0;
  SqxFdtBusAddrRange* m_pRanges = nullptr;  // owned array of m_dwCount
};

// The scan mode of a bus category.
enum EqxFdtScanMode : int { smNONE = 0, smALL_ADDRESSES = 1, smOPEN_GUI = 2 };

struct SqxFdtScanMode : public CqxFDT_RecordPacker {
  bool Serialize() override { return PackAll(m_eScanMode, m_bsBusCategory); }

  int m_eScanMode = smNONE;
  CComBSTR m_bsBusCategory;
};

// The frame's scan request: exactly one of ranges and mode after Init.
struct SqxFdtScanRequest : public CqxFDT_RecordPacker {
  bool Serialize() override {
    return PackAll(m_bValidBusAddressRanges, m_sBusAddressRanges, m_bValidScanMode, m_sScanMode);
  }
  HRESULT Init(IXMLDOMDocument* pDoc);

  bool m_bValidBusAddressRanges = false;
  SqxFdtBusAddressRanges m_sBusAddressRanges;
  bool m_bValidScanMode = false;
  SqxFdtScanMode m_sScanMode;

 private:
  HRESULT InitRanges(IXMLDOMDocument* pDoc);
  HRESULT InitScanMode(IXMLDOMDocument* pDoc);
};

// One FoundationFieldbusH1Device element, formatted from the device template
// (resource 2016): device type, PD tag, device id, inner elements (written
// as they stand), link id, node id and selector. Without inner elements
// (the device's VFD identifications) there is no element: S_FALSE and a
// null text, which adds nothing to the scan.
HRESULT FormatTopologyScanDevice(BSTR bsTemplate, LPCWSTR pszDeviceType, BSTR bsTag, BSTR bsDevID, BSTR bsInner,
                                 UINT nLinkId, UINT nNodeId, UINT nSelector, BSTR* pbsDevice);

// The topology-scan document, formatted from the document template
// (resource 2015) around the device elements; none become a single blank.
HRESULT FormatTopologyScanDocument(BSTR bsTemplate, BSTR bsDevices, BSTR* pbsDoc);
